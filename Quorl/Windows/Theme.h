// The windows' colours: four that follow the light or dark appearance, the foreground levels of text
// and symbols, and the test that tells a dark palette from a light one. Constants and pure functions;
// GUI thread only, like everything that paints.
#pragma once

#include <QColor>
#include <QPalette>
#include <variant>

#include "QuorlKit/Theme/QuorlPalette.h"

namespace quorl::app::Theme {

// A colour with one value for a dark appearance and one for a light one, chosen when it is painted.
struct DynamicColor {
    kit::QuorlPalette::RGB dark;
    kit::QuorlPalette::RGB light;

    QColor resolve(bool isDark) const;
    QColor resolve(const QPalette& palette) const;
};

constexpr DynamicColor dynamicColor(kit::QuorlPalette::Variants variants) {
    return {variants.dark, variants.light};
}

inline constexpr DynamicColor accent = dynamicColor(kit::QuorlPalette::accent);
inline constexpr DynamicColor background = dynamicColor(kit::QuorlPalette::bg);
inline constexpr DynamicColor grain = dynamicColor(kit::QuorlPalette::grain);
inline constexpr DynamicColor green = dynamicColor(kit::QuorlPalette::green);
inline constexpr DynamicColor ink = dynamicColor(kit::QuorlPalette::ink);
inline constexpr DynamicColor muted = dynamicColor(kit::QuorlPalette::muted);

// Whether a palette is a dark one: its window colour is closer to black than to white. The palettes
// the application installs put the background colour there.
bool isDark(const QPalette& palette);

// Text and symbol levels: primary is the palette's window text, the others are it with less alpha.
enum class Foreground { primary, secondary, tertiary };
QColor foreground(const QPalette& palette, Foreground level);

// How something is coloured: a theme colour, a foreground level or a fixed colour.
using Tint = std::variant<DynamicColor, Foreground, QColor>;
QColor resolve(const Tint& tint, const QPalette& palette);

}  // namespace quorl::app::Theme
