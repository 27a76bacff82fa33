/*
 * Fills its whole rect with the palette's separator colour at the opacity given when it was made;
 * it is one pixel high and lets mouse events through.
 */
#include "Quorl/Windows/Divider.h"

#include <QPainter>

#include "Quorl/Windows/Surfaces.h"

namespace quorl::app {

Divider::Divider(double opacity, QWidget* parent) : QWidget(parent), m_opacity(opacity) {
    setFixedHeight(1);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Divider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(m_opacity);
    painter.fillRect(rect(), Surfaces::separator(palette()));
}

}  // namespace quorl::app
