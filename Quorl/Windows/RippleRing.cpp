/*
 * Drives one ring from an AnimatedValue that runs from 0 to 1. scale and ringOpacity map that
 * progress to size and fade, and each value change repaints. The first show starts the run;
 * restart sets progress back to 0 and runs it again.
 */
#include "Quorl/Windows/RippleRing.h"

#include <QPainter>

#include "Quorl/Windows/Theme.h"

namespace quorl::app {
namespace {

constexpr double kDiameter = 32;
constexpr double kLineWidth = 4.0 / 3.0;
constexpr double kStartScale = 0.6;
constexpr double kEndScale = 2.4;
constexpr double kStartOpacity = 0.6;
constexpr Timed kExpansion{0.62, CubicBezier{0.2, 0.7, 0.25, 1.0}};

}  // namespace

RippleRing::RippleRing(FrameClock& clock, QWidget* parent) : QWidget(parent), m_progress(0, clock, this) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(kExtent, kExtent);
    connect(&m_progress, &AnimatedValue::valueChanged, this, qOverload<>(&QWidget::update));
}

double RippleRing::scale() const {
    // Linear in progress: at 0.5 the scale is 0.6 + 1.8 × 0.5 = 1.5, and ringOpacity gives 0.3.
    return kStartScale + (kEndScale - kStartScale) * m_progress.value();
}

double RippleRing::ringOpacity() const {
    return kStartOpacity * (1 - m_progress.value());
}

void RippleRing::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Later shows, such as after a hide, do not replay the ring.
    if (m_started) return;
    m_started = true;
    m_progress.animateTo(1, kExpansion);
}

void RippleRing::restart() {
    m_started = true;
    m_progress.setValue(0);
    m_progress.animateTo(1, kExpansion);
}

void RippleRing::paintEvent(QPaintEvent*) {
    const double opacity = ringOpacity();
    if (opacity <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity);
    // Scaling the whole drawing widens the line with the ring, from 0.8 to 3.2 pixels.
    painter.translate(width() / 2.0, height() / 2.0);
    painter.scale(scale(), scale());
    // At full growth the ring is 32 × 2.4 = 76.8 pixels across plus a 3.2-pixel line, which makes
    // the 80 of kExtent.
    painter.setPen(QPen(Theme::accent.resolve(palette()), kLineWidth));
    painter.setBrush(Qt::NoBrush);
    // The line is centred on the circle, as a stroked outline is.
    painter.drawEllipse(QPointF(0, 0), kDiameter / 2, kDiameter / 2);
}

}  // namespace quorl::app
