/*
 * Draws a ring of spokes whose brightest spoke moves with the shared FrameClock's time, one turn
 * every kTurnSeconds. It asks for frames only while shown: showEvent and hideEvent call
 * setSpinning, which pairs each acquireFrames with one releaseFrames, and the destructor gives up
 * a hold that is still open. onFrame repaints only when the leading spoke changes, and paintEvent
 * records the spoke it drew.
 */
#include "Quorl/Windows/ActivityIndicator.h"

#include <QPainter>
#include <cmath>

#include "Quorl/Windows/Theme.h"

namespace quorl::app {
namespace {

constexpr double kTurnSeconds = 1.0;
constexpr double kInnerRadius = 6.5;
constexpr double kOuterRadius = 12.5;
constexpr double kSpokeWidth = 2.6;
constexpr double kFaintest = 0.2;

}  // namespace

ActivityIndicator::ActivityIndicator(FrameClock& clock, QWidget* parent) : QWidget(parent), m_clock(clock) {
    setObjectName(QStringLiteral("activityIndicator"));
    setFixedSize(kSide, kSide);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&clock, &FrameClock::frame, this, &ActivityIndicator::onFrame);
}

ActivityIndicator::~ActivityIndicator() {
    setSpinning(false);
}

int ActivityIndicator::leadingSpoke() const {
    const double turns = m_clock.now() / kTurnSeconds;
    // The fractional part of the turn, scaled to the spoke count: a clock 0.26 of a turn along
    // gives spoke floor(0.26 × kSpokes). The modulo keeps a rounding result of kSpokes within
    // range.
    return static_cast<int>(std::floor((turns - std::floor(turns)) * kSpokes)) % kSpokes;
}

void ActivityIndicator::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    setSpinning(true);
}

void ActivityIndicator::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    setSpinning(false);
}

void ActivityIndicator::setSpinning(bool spinning) {
    // The guard keeps acquire and release paired, so the destructor's call after a hide does
    // nothing.
    if (spinning == m_spinning) return;
    m_spinning = spinning;
    if (spinning) {
        m_clock.acquireFrames();
    } else {
        m_clock.releaseFrames();
    }
}

void ActivityIndicator::onFrame() {
    // A repaint only when another spoke leads: twelve a second, not one per display frame.
    if (!m_spinning || leadingSpoke() == m_shownSpoke) return;
    update();
}

void ActivityIndicator::paintEvent(QPaintEvent*) {
    m_shownSpoke = leadingSpoke();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const QColor colour = Theme::foreground(palette(), Theme::Foreground::primary);
    for (int spoke = 0; spoke < kSpokes; ++spoke) {
        // The leading spoke is brightest; those behind it fade out.
        const int behind = (m_shownSpoke - spoke + kSpokes) % kSpokes;
        QColor shade = colour;
        shade.setAlphaF(
            static_cast<float>(colour.alphaF() * (1 - (1 - kFaintest) * behind / (kSpokes - 1.0))));
        painter.setPen(QPen(shade, kSpokeWidth, Qt::SolidLine, Qt::RoundCap));
        // The −π/2 offset puts spoke 0 at the top; because Qt's y axis points down, higher spokes
        // run clockwise.
        const double angle = 2 * M_PI * spoke / kSpokes - M_PI / 2;
        painter.drawLine(QPointF(std::cos(angle) * kInnerRadius, std::sin(angle) * kInnerRadius),
                         QPointF(std::cos(angle) * kOuterRadius, std::sin(angle) * kOuterRadius));
    }
}

}  // namespace quorl::app
