#include "Quorl/Windows/QuorlBackground.h"

#include <QEvent>
#include <QPainter>

#include "Quorl/Windows/Theme.h"
#include "Quorl/Windows/WoodGrain.h"

namespace quorl::app {

QuorlBackground::QuorlBackground(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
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
    m_cache = QPixmap(size() * ratio);
    m_cache.setDevicePixelRatio(ratio);
    const QPalette& colours = palette();
    m_cache.fill(Theme::background.resolve(colours));
    QPainter painter(&m_cache);
    paintWoodGrain(painter, QSizeF(size()), Theme::grain.resolve(colours));
}

}  // namespace quorl::app
