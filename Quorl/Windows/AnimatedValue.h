// One animated number, moved by a timing curve or a spring on a FrameClock's frames. A view keeps
// one per animated quantity, repaints on valueChanged and reads value() in paintEvent. GUI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <variant>

#include "Quorl/Windows/Easing.h"
#include "Quorl/Windows/FrameClock.h"

namespace quorl::app {

// Moves to the target in a fixed time along a curve.
struct Timed {
    double duration = 0;  // seconds; 0 or less (or not finite) jumps at once
    CubicBezier curve = kEaseInOut;
};

using Motion = std::variant<Timed, Spring>;

class AnimatedValue : public QObject {
    Q_OBJECT

  public:
    AnimatedValue(double initial, FrameClock& clock, QObject* parent = nullptr);
    ~AnimatedValue() override;

    double value() const { return m_value; }
    double target() const { return m_target; }
    bool isRunning() const { return m_running; }

    // Jumps to the value and stops any motion.
    void setValue(double value);

    // Starts moving from the current value (and, for a spring, the current velocity) to target.
    void animateTo(double target, const Motion& motion);

  Q_SIGNALS:
    void valueChanged(double value);

  private:
    void onFrame();
    void step(double elapsed);
    void stop();
    void assign(double value);

    QPointer<FrameClock> m_clock;
    double m_value = 0;
    double m_velocity = 0;
    double m_target = 0;
    double m_from = 0;
    double m_fromVelocity = 0;
    double m_startTime = 0;
    double m_lastTime = 0;
    Motion m_motion;
    bool m_running = false;
};

}  // namespace quorl::app
