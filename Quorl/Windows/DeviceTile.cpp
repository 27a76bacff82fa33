/*
 * Paints a phone tile: a rounded translucent card with a faint light edge, then symbol, name and
 * status stacked as one block and centred vertically. setName and setConnected repaint only on a
 * real change. setName escapes a bounded prefix once, so a paint only asks the elision cache,
 * which works again only when the escaped text, font or width differ.
 */
#include "Quorl/Windows/DeviceTile.h"

#include <QFontMetrics>
#include <QPainter>

#include "Quorl/Windows/Surfaces.h"
#include "Quorl/Windows/Symbol.h"
#include "Quorl/Windows/TextStyle.h"
#include "Quorl/Windows/Texts.h"
#include "Quorl/Windows/Theme.h"

namespace quorl::app {
namespace {

// The symbol's nominal height in the block; its drawn box is scaled by kSymbolGlyphScale, but only
// this size counts toward the block height.
constexpr double kSymbolSize = 30;
constexpr int kSpacing = 8;
constexpr int kDotSide = 6;
constexpr int kDotSpacing = 5;
// Kept clear on each side of the name: with the 118-pixel tile the name elides to 118 - 2 * 8 =
// 102 pixels.
constexpr int kNameMargin = 8;
// Far more than the tile's one line can show, so an elided prefix looks like the elided name.
constexpr qsizetype kNameLimit = 256;

// Built anew on each call; equal fonts compare equal, so shownName still hits the elision cache on
// repeated paints.
QFont nameFont() {
    return textFont(TextStyle::subheadline, QFont::Medium);
}

QFont statusFont() {
    return textFont(TextStyle::caption2);
}

}  // namespace

DeviceTile::DeviceTile(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("deviceTile"));
    setFixedSize(kWidth, kHeight);
}

void DeviceTile::setName(const QString& name) {
    if (name == m_name) return;
    m_name = name;
    // Escaping runs here, once per name change, not on every paint; shownName elides this escaped
    // prefix, not the raw name.
    m_escapedName = outsideText(name, kNameLimit);
    update();
}

void DeviceTile::setConnected(bool connected) {
    if (connected == m_connected) return;
    m_connected = connected;
    update();
}

const QString& DeviceTile::shownName() const {
    // The cache hands back its kept string unless the escaped name, font or width changed, so
    // repeated paints do no new elision.
    return m_elided.elided(m_escapedName, nameFont(), kWidth - 2 * kNameMargin);
}

QString DeviceTile::statusText() const {
    return m_connected ? QStringLiteral("Connected") : QStringLiteral("Away");
}

void DeviceTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colours = palette();
    const QRectF box = rect();
    painter.fillPath(Surfaces::rounded(box, kRadius), Surfaces::material(colours));
    // A one-pixel white edge at alpha 36, stroked on a path inset by half a pixel so the line
    // falls inside the card on whole pixels.
    painter.setPen(QPen(QColor(255, 255, 255, 36), 1));
    painter.drawPath(Surfaces::rounded(box.adjusted(0.5, 0.5, -0.5, -0.5), kRadius - 0.5));

    // The three lines, centred as one block.
    const QFontMetricsF nameMetrics(nameFont());
    const QFontMetricsF statusMetrics(statusFont());
    // The glyph box differs from kSymbolSize by kSymbolGlyphScale; the next lines centre it on the
    // nominal slot by moving it up half the difference.
    const double symbolBox = kSymbolSize * kSymbolGlyphScale;
    const double blockHeight =
        kSymbolSize + kSpacing + nameMetrics.height() + kSpacing + statusMetrics.height();
    // Example: with a 20-pixel name line and a 14-pixel status line the block is 30 + 8 + 20 + 8 +
    // 14 = 80, so it starts at (104 - 80) / 2 = 12.
    double y = (height() - blockHeight) / 2;

    const QColor secondary = Theme::foreground(colours, Theme::Foreground::secondary);
    const QRectF symbol((width() - symbolBox) / 2, y - (symbolBox - kSymbolSize) / 2, symbolBox, symbolBox);
    paintSymbol(painter, symbol, "iphone.gen3", kSymbolSize,
                m_connected ? Theme::accent.resolve(colours) : secondary);
    y += kSymbolSize + kSpacing;

    painter.setFont(nameFont());
    painter.setPen(Theme::foreground(colours, Theme::Foreground::primary));
    painter.drawText(QRectF(0, y, width(), nameMetrics.height()), Qt::AlignCenter, shownName());
    y += nameMetrics.height() + kSpacing;

    const QString status = statusText();
    const double statusWidth = statusMetrics.horizontalAdvance(status);
    // Dot, gap and measured text width are centred together as one run.
    const double left = (width() - (kDotSide + kDotSpacing + statusWidth)) / 2;
    const double middle = y + statusMetrics.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_connected ? Surfaces::systemGreen.resolve(colours) : secondary);
    painter.drawEllipse(QRectF(left, middle - kDotSide / 2.0, kDotSide, kDotSide));
    painter.setFont(statusFont());
    painter.setPen(secondary);
    // The extra pixel gives the fractional measured width room, so the last glyph is not clipped.
    painter.drawText(QRectF(left + kDotSide + kDotSpacing, y, statusWidth + 1, statusMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, status);
}

void paintTileShadow(QPainter& painter, const QRect& tile) {
    // Uses the tile's own kRadius, so the shadow's corners match the card's.
    Surfaces::paintShadow(painter, tile, DeviceTile::kRadius, 8, QPointF(0, 3), QColor(0, 0, 0, 56));
}

}  // namespace quorl::app
