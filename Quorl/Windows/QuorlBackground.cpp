/*
 * Paints the background colour and grain once into a pixmap at the widget's size and pixel ratio,
 * then copies that pixmap on every paint. Resizes, palette changes and style changes drop the
 * pixmap, and the next paint rebuilds it.
 */
#include "Quorl/Windows/QuorlBackground.h"

#include <QEvent>
#include <QPainter>

#include "Quorl/Windows/Theme.h"
#include "Quorl/Windows/WoodGrain.h"

namespace quorl::app {

QuorlBackground::QuorlBackground(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The pixmap covers every pixel, so Qt need not erase the area before painting.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void QuorlBackground::paintEvent(QPaintEvent*) {
    if (size().isEmpty()) return;
    // Qt 6.4 sends no event when a window moves to a screen of another pixel ratio: compare here.
    const qreal ratio = devicePixelRatioF();
    if (m_cache.isNull() || m_cache.devicePixelRatio() != ratio) renderCache(ratio);
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_cache);
}

void QuorlBackground::resizeEvent(QResizeEvent*) {
    m_cache = QPixmap();
}

void QuorlBackground::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        m_cache = QPixmap();
        update();
    }
    QWidget::changeEvent(event);
}

void QuorlBackground::renderCache(qreal ratio) {
    // Sized in device pixels, so 420 by 560 at a ratio of 2 makes 840 by 1120, while painting
    // still uses logical coordinates.
    m_cache = QPixmap(size() * ratio);
    m_cache.setDevicePixelRatio(ratio);
    QPainter painter(&m_cache);
    paintBackground(painter, QSizeF(size()), palette());
}

void paintBackground(QPainter& painter, QSizeF size, const QPalette& palette) {
    painter.fillRect(QRectF(QPointF(0, 0), size), Theme::background.resolve(palette));
    paintWoodGrain(painter, size, Theme::grain.resolve(palette));
}

}  // namespace quorl::app
