/*
 * Moves one number toward a target on each FrameClock frame, either along a timed curve or by a
 * spring evaluated from the start displacement, start velocity and elapsed time. animateTo records
 * the start state and acquires frames only when motion begins, onFrame passes elapsed time to
 * step, and step emits valueChanged through assign. stop releases frames only if running, so
 * acquire and release stay paired across retargets, jumps and destruction.
 */
#include "Quorl/Windows/AnimatedValue.h"

#include <algorithm>
#include <cmath>

namespace quorl::app {
namespace {

// A spring is at rest once it is this close to its target (relative to the distance it set out to
// cover) and barely moving; it then snaps to the target so the frames stop.
constexpr double kRestFraction = 1e-4;
constexpr double kMinRestDistance = 1e-6;

}  // namespace

AnimatedValue::AnimatedValue(double initial, FrameClock& clock, QObject* parent)
    : QObject(parent), m_clock(&clock), m_value(initial), m_target(initial) {
    // Connected for the object's whole life; onFrame ignores frames while nothing is running.
    connect(&clock, &FrameClock::frame, this, &AnimatedValue::onFrame);
}

AnimatedValue::~AnimatedValue() {
    // Balances the acquireFrames of a motion still in progress; the QPointer skips this if the
    // clock is already gone.
    if (m_running && m_clock) m_clock->releaseFrames();
}

void AnimatedValue::setValue(double value) {
    stop();
    m_target = value;
    m_velocity = 0;
    assign(value);
}

void AnimatedValue::animateTo(double target, const Motion& motion) {
    if (!m_clock) return setValue(target);
    // The negated comparison also sends a NaN duration to the jump, since NaN compares false to
    // everything.
    if (const auto* timed = std::get_if<Timed>(&motion); timed && !(timed->duration > 0)) {
        return setValue(target);
    }
    // Retargeting mid-flight starts from the current value and velocity, so the motion stays
    // continuous; frames are acquired only on the change from idle to running.
    m_from = m_value;
    m_fromVelocity = m_velocity;
    m_target = target;
    m_motion = motion;
    m_startTime = m_lastTime = m_clock->now();
    if (!m_running) {
        m_running = true;
        m_clock->acquireFrames();
    }
}

void AnimatedValue::onFrame() {
    if (!m_running) return;
    step(m_clock->now() - m_startTime);
}

void AnimatedValue::step(double elapsed) {
    const double previous = m_value;
    const double now = m_startTime + elapsed;
    if (const auto* timed = std::get_if<Timed>(&m_motion)) {
        const double progress = std::clamp(elapsed / timed->duration, 0.0, 1.0);
        const double next =
            progress >= 1 ? m_target : m_from + (m_target - m_from) * timed->curve.valueAt(progress);
        // Velocity is measured across the last two frames so that a spring started next inherits
        // it; two frames at the same time leave it unchanged instead of dividing by zero.
        if (now > m_lastTime) m_velocity = (next - previous) / (now - m_lastTime);
        m_lastTime = now;
        assign(next);
        if (progress >= 1) stop();
        return;
    }
    const auto& spring = std::get<Spring>(m_motion);
    const SpringState state = springStateAt(spring, m_from - m_target, m_fromVelocity, elapsed);
    // The rest threshold scales with how far the spring set out: from 100 to 0 with no velocity,
    // reach is 100 and rest is 0.01. Velocity times response is compared in the same distance
    // units, and kMinRestDistance keeps rest positive when reach is 0.
    const double reach = std::max(std::abs(m_from - m_target), std::abs(m_fromVelocity) * spring.response);
    const double rest = std::max(reach * kRestFraction, kMinRestDistance);
    const bool atRest =
        std::abs(state.displacement) < rest && std::abs(state.velocity) * spring.response < rest;
    if (atRest) {
        m_velocity = 0;
        assign(m_target);
        stop();
        return;
    }
    m_velocity = state.velocity;
    assign(m_target + state.displacement);
}

void AnimatedValue::stop() {
    if (!m_running) return;
    m_running = false;
    if (m_clock) m_clock->releaseFrames();
}

void AnimatedValue::assign(double value) {
    // Equal values emit nothing, so views do not repaint needlessly.
    if (value == m_value) return;
    m_value = value;
    Q_EMIT valueChanged(value);
}

}  // namespace quorl::app
