/*
 * Sizes the widget once for the largest scale and paints the bird scaled about the widget's
 * centre, tinted with the palette's accent colour.
 */
#include "Quorl/Windows/BirdView.h"

#include <QPainter>
#include <cmath>

#include "Quorl/Windows/Bird.h"
#include "Quorl/Windows/Theme.h"

namespace quorl::app {

BirdView::BirdView(double height, double maxScale, QWidget* parent) : QWidget(parent), m_height(height) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Scales below 1 count as 1, so the widget never shrinks below the unscaled bird: height 30 at
    // maxScale 1.12 is 33.6, rounded up to 34.
    const double grown = height * std::max(maxScale, 1.0);
    setFixedSize(static_cast<int>(std::ceil(grown * Bird::aspectRatio())),
                 static_cast<int>(std::ceil(grown)));
}

void BirdView::setScale(double scale) {
    // Equal scales cause no repaint.
    if (scale == m_scale) return;
    m_scale = scale;
    update();
}

void BirdView::paintEvent(QPaintEvent*) {
    const double height = m_height * m_scale;
    const double width = height * Bird::aspectRatio();
    const QRectF box(rect().center().x() + 0.5 - width / 2, rect().center().y() + 0.5 - height / 2, width,
                     height);
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    Bird::paint(painter, box, Theme::accent.resolve(palette()));
}

}  // namespace quorl::app
