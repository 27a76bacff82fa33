/*
 * Resolves a Tint against a palette. A dynamic colour takes its dark or light variant, depending
 * on the lightness of the palette's Window colour. A foreground level takes WindowText and scales
 * its alpha. A fixed colour is returned as it is.
 */
#include "Quorl/Windows/Theme.h"

namespace quorl::app::Theme {
namespace {

QColor toQColor(const kit::QuorlPalette::RGB& rgb) {
    // The alpha is left at its default, fully opaque.
    return QColor(static_cast<int>(rgb.r), static_cast<int>(rgb.g), static_cast<int>(rgb.b));
}

// Close to the levels a desktop uses for secondary and tertiary labels.
constexpr double kSecondaryAlpha = 0.55;
constexpr double kTertiaryAlpha = 0.3;

}  // namespace

QColor DynamicColor::resolve(bool isDark) const {
    return toQColor(isDark ? dark : light);
}

QColor DynamicColor::resolve(const QPalette& palette) const {
    return resolve(isDark(palette));
}

bool isDark(const QPalette& palette) {
    // Lightness runs from 0 to 255, so a window colour of lightness 32 counts as dark and one of
    // 200 as light.
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor foreground(const QPalette& palette, Foreground level) {
    QColor colour = palette.color(QPalette::WindowText);
    switch (level) {
        case Foreground::primary:
            break;
        case Foreground::secondary:
            // Multiplies the existing alpha: an opaque text gets 0.55, and a text at 0.5 gets
            // 0.275.
            colour.setAlphaF(static_cast<float>(colour.alphaF() * kSecondaryAlpha));
            break;
        case Foreground::tertiary:
            colour.setAlphaF(static_cast<float>(colour.alphaF() * kTertiaryAlpha));
            break;
    }
    return colour;
}

QColor resolve(const Tint& tint, const QPalette& palette) {
    if (const auto* dynamic = std::get_if<DynamicColor>(&tint)) return dynamic->resolve(palette);
    if (const auto* level = std::get_if<Foreground>(&tint)) return foreground(palette, *level);
    // The other two alternatives were tested above, so this get cannot throw.
    return std::get<QColor>(tint);
}

}  // namespace quorl::app::Theme
