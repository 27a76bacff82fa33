/*
 * Paints the pairing tile by hand: a rounded outline dashed 4 on and 4 off, a faint wash while
 * hovered or pressed, and a plus symbol stacked above the button's text. The symbol, gap and label
 * are centred together as one block. The constructor sizes the tile to match a device tile and
 * turns on hover tracking so that underMouse follows the pointer.
 */
#include "Quorl/Windows/AddDeviceTile.h"

#include <QPainter>

#include "Quorl/Windows/DeviceTile.h"
#include "Quorl/Windows/Surfaces.h"
#include "Quorl/Windows/Symbol.h"
#include "Quorl/Windows/TextStyle.h"
#include "Quorl/Windows/Theme.h"

namespace quorl::app {
namespace {

constexpr double kSymbolSize = 24;
constexpr int kSpacing = 8;

}  // namespace

AddDeviceTile::AddDeviceTile(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("addDeviceTile"));
    setText(QStringLiteral("Pair"));
    setFixedSize(DeviceTile::kWidth, DeviceTile::kHeight);
    setFocusPolicy(Qt::TabFocus);
    // Without WA_Hover no repaint arrives when the pointer enters or leaves, so the hover wash
    // would not appear or clear.
    setAttribute(Qt::WA_Hover);
}

void AddDeviceTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colours = palette();
    // The half-pixel inset puts the 1-pixel pen on pixel centres so the dashes stay crisp, and the
    // radius shrinks by the same half pixel to keep the corners concentric.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = Surfaces::rounded(box, DeviceTile::kRadius - 0.5);
    if (isDown() || underMouse()) {
        QColor wash = Theme::foreground(colours, Theme::Foreground::primary);
        wash.setAlphaF(isDown() ? 0.1f : 0.05f);
        painter.fillPath(shape, wash);
    }
    QColor outline = Theme::foreground(colours, Theme::Foreground::primary);
    outline.setAlphaF(Surfaces::showsFocus(*this) ? 0.6f : 0.2f);
    QPen dashes(outline, 1);
    dashes.setDashPattern({4, 4});
    painter.setPen(dashes);
    painter.drawPath(shape);

    const QFont label = textFont(TextStyle::subheadline, QFont::Medium);
    const QFontMetricsF metrics(label);
    const double symbolBox = kSymbolSize * kSymbolGlyphScale;
    // Centres symbol, gap and one text line as a block: for example, height 104, symbol 24,
    // spacing 8 and a text height of 20 give y = (104 - 52) / 2 = 26.
    double y = (height() - (kSymbolSize + kSpacing + metrics.height())) / 2;
    // The symbol's box is larger than its nominal size by kSymbolGlyphScale, so it is lifted by
    // half the excess to keep the nominal 24 pixels starting at y.
    paintSymbol(painter,
                QRectF((width() - symbolBox) / 2, y - (symbolBox - kSymbolSize) / 2, symbolBox, symbolBox),
                "plus", kSymbolSize, Theme::accent.resolve(colours));
    y += kSymbolSize + kSpacing;
    painter.setFont(label);
    painter.setPen(Theme::foreground(colours, Theme::Foreground::secondary));
    painter.drawText(QRectF(0, y, width(), metrics.height()), Qt::AlignCenter, text());
}

}  // namespace quorl::app
