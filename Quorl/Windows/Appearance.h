// Light and dark for the whole application. Qt 6.4 has no colour-scheme setter, so the application
// uses the Fusion style and installs a palette built from the theme colours. GUI thread only.
#pragma once

#include <QPalette>

namespace quorl::app {

// The palette of one appearance: the theme's background as window colour, its ink as text, its
// accent as highlight and link colour.
QPalette appearancePalette(bool dark);

// Switches the application to Fusion (once) and installs the palette of the effective appearance.
// Every widget gets a palette-change event and repaints in the new colours.
void applyAppearance(bool dark);

}  // namespace quorl::app
