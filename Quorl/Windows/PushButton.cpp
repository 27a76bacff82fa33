/*
 * Paints the three kinds of button directly. fill and textColour choose colours from the kind, the
 * palette and the enabled, pressed and hover states. paintEvent then draws the rounded box, a
 * focus ring when wanted and the centred label. The size comes from the label width alone, at a
 * fixed height.
 */
#include "Quorl/Windows/PushButton.h"

#include <QPainter>

#include "Quorl/Windows/Surfaces.h"
#include "Quorl/Windows/TextStyle.h"
#include "Quorl/Windows/Theme.h"

namespace quorl::app {
namespace {

constexpr int kHeight = 24;
constexpr int kPadding = 12;
constexpr int kBorderlessPadding = 6;
constexpr double kRadius = 6;

// Multiplies the alpha rather than replacing it: a colour already at 0.5 alpha given 0.4 ends at
// 0.2.
QColor withAlpha(QColor colour, double alpha) {
    colour.setAlphaF(static_cast<float>(colour.alphaF() * alpha));
    return colour;
}

}  // namespace

PushButton::PushButton(const QString& text, Kind kind, QWidget* parent)
    : QAbstractButton(parent), m_kind(kind) {
    setText(text);
    setFont(textFont(TextStyle::body, kind == Kind::prominent ? QFont::Medium : QFont::Normal));
    // Tab focus only, so clicking leaves focus where it was; WA_Hover makes entering and leaving
    // repaint, so fill can react to underMouse.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize PushButton::sizeHint() const {
    const int padding = m_kind == Kind::borderless ? kBorderlessPadding : kPadding;
    // For a label 40 pixels wide this gives 64 by 24 for prominent and bordered buttons, and 52 by
    // 24 for borderless ones.
    return {fontMetrics().horizontalAdvance(text()) + 2 * padding, kHeight};
}

QColor PushButton::fill() const {
    const QPalette& colours = palette();
    const bool dark = Theme::isDark(colours);
    const bool pressed = isDown();
    // Hover counts only on an enabled button; each kind checks pressed first, then hover, then
    // rest.
    const bool hovered = underMouse() && isEnabled();
    switch (m_kind) {
        case Kind::prominent: {
            QColor accent = Theme::accent.resolve(colours);
            if (!isEnabled()) return withAlpha(accent, 0.4);
            if (pressed) return accent.darker(125);
            if (hovered) return dark ? accent.lighter(112) : accent.darker(110);
            return accent;
        }
        case Kind::bordered: {
            QColor surface = colours.color(QPalette::Button);
            // A factor under 100 makes darker lighten, so in dark mode a pressed surface brightens
            // by about 11%, while in light mode it dims.
            if (pressed) return surface.darker(dark ? 90 : 112);
            if (hovered) return surface.lighter(dark ? 115 : 104);
            return surface;
        }
        case Kind::borderless:
            if (pressed) return withAlpha(Theme::accent.resolve(colours), 0.2);
            if (hovered) return withAlpha(Theme::accent.resolve(colours), 0.1);
            return Qt::transparent;
    }
    // Reached only for a Kind value outside the three listed.
    return Qt::transparent;
}

QColor PushButton::textColour() const {
    const QPalette& colours = palette();
    switch (m_kind) {
        case Kind::prominent:
            return isEnabled() ? QColor(Qt::white) : withAlpha(QColor(Qt::white), 0.7);
        case Kind::bordered:
            return Theme::foreground(colours,
                                     isEnabled() ? Theme::Foreground::primary : Theme::Foreground::tertiary);
        case Kind::borderless:
            return isEnabled() ? Theme::accent.resolve(colours)
                               : Theme::foreground(colours, Theme::Foreground::tertiary);
    }
    return Theme::foreground(colours, Theme::Foreground::primary);
}

void PushButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so the 1-pixel border of a bordered button falls on whole pixels
    // instead of blurring across two.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(m_kind == Kind::bordered ? QPen(Surfaces::separator(palette()), 1) : Qt::NoPen);
    painter.setBrush(fill());
    painter.drawPath(Surfaces::rounded(box, kRadius));
    if (Surfaces::showsFocus(*this)) {
        painter.setPen(QPen(withAlpha(Theme::accent.resolve(palette()), 0.6), 2));
        painter.setBrush(Qt::NoBrush);
        // The 2-pixel ring is inset another half pixel, so its outer edge lands exactly on the
        // widget's edge.
        painter.drawPath(Surfaces::rounded(box.adjusted(0.5, 0.5, -0.5, -0.5), kRadius));
    }
    painter.setPen(textColour());
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace quorl::app
