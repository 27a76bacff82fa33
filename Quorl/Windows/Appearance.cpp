/*
 * Builds a QPalette from the theme colours for light or dark mode and installs it on the
 * application together with the Fusion style. appearancePalette only constructs the palette and
 * has no side effects. applyAppearance switches the style only when the current one is not already
 * Fusion, then sets the palette.
 */
#include "Quorl/Windows/Appearance.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

#include "Quorl/Windows/Theme.h"

namespace quorl::app {
namespace {

constexpr auto kStyleName = "Fusion";

// Fields and buttons sit a step away from the window colour: lighter in light mode, lighter still
// (but still dark) in dark mode.
struct Surfaces {
    QColor base;
    QColor alternateBase;
    QColor button;
};

Surfaces surfaces(bool dark) {
    // Each triple is ordered base, alternate base, button, matching the struct's fields.
    if (dark) return {QColor(48, 40, 31), QColor(56, 46, 35), QColor(58, 48, 37)};
    return {QColor(252, 251, 248), QColor(234, 231, 222), QColor(230, 226, 215)};
}

void setDisabled(QPalette& palette, const QColor& muted) {
    QColor text = muted;
    // Disabled text in all three text roles is the muted colour at 60% opacity, while the disabled
    // highlight uses the muted colour unblended.
    text.setAlphaF(0.6f);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, text);
    }
    palette.setColor(QPalette::Disabled, QPalette::Highlight, muted);
}

}  // namespace

QPalette appearancePalette(bool dark) {
    const QColor window = Theme::background.resolve(dark);
    const QColor ink = Theme::ink.resolve(dark);
    const QColor muted = Theme::muted.resolve(dark);
    const QColor accent = Theme::accent.resolve(dark);
    const Surfaces surface = surfaces(dark);

    // The constructor derives light, mid, dark and shadow from the button colour.
    QPalette palette(ink, surface.button, surface.button.lighter(120), surface.button.darker(160),
                     surface.button.darker(130), ink, dark ? Qt::white : Qt::black, surface.base, window);
    palette.setColor(QPalette::AlternateBase, surface.alternateBase);
    palette.setColor(QPalette::ButtonText, ink);
    palette.setColor(QPalette::Highlight, accent);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, accent);
    palette.setColor(QPalette::LinkVisited, accent.darker(120));
    palette.setColor(QPalette::PlaceholderText, muted);
    palette.setColor(QPalette::ToolTipBase, surface.base);
    palette.setColor(QPalette::ToolTipText, ink);
    // Runs last because the setColor calls above set every colour group, the disabled group
    // included, and this must overwrite them.
    setDisabled(palette, muted);
    return palette;
}

void applyAppearance(bool dark) {
    // The case-insensitive name check avoids recreating the style, and repolishing every widget,
    // on each switch of appearance.
    if (QApplication::style()->name().compare(QLatin1String(kStyleName), Qt::CaseInsensitive) != 0) {
        QApplication::setStyle(QStyleFactory::create(QLatin1String(kStyleName)));
    }
    QApplication::setPalette(appearancePalette(dark));
}

}  // namespace quorl::app
