/*
 * Implements the application's clock. now() reads a monotonic timer started when the clock is
 * made, and delays go to precise single-shot timers tied to their context. Frames come from one
 * repeating 16 ms timer, counted by acquire and release, so it runs only while at least one holder
 * has it.
 */
#include "Quorl/Windows/FrameClock.h"

#include <QCoreApplication>
#include <QPointer>
#include <cmath>

namespace quorl::app {
namespace {

// About 60 frames a second; the timer runs only while something animates, so an idle window costs
// no wake-ups.
constexpr int kFrameIntervalMs = 16;

}  // namespace

FrameClock& FrameClock::system() {
    // QPointer clears itself if the application object deletes the clock, so a later call makes a
    // new one instead of returning a dangling reference.
    static QPointer<SystemFrameClock> clock;
    if (!clock) clock = new SystemFrameClock(QCoreApplication::instance());
    return *clock;
}

SystemFrameClock::SystemFrameClock(QObject* parent) : FrameClock(parent) {
    m_elapsed.start();
    m_frames.setInterval(kFrameIntervalMs);
    m_frames.setTimerType(Qt::PreciseTimer);
    connect(&m_frames, &QTimer::timeout, this, &FrameClock::frame);
}

double SystemFrameClock::now() const {
    return static_cast<double>(m_elapsed.nsecsElapsed()) / 1e9;
}

void SystemFrameClock::callAfter(double seconds, QObject* context, std::function<void()> fn) {
    const auto ms = std::isfinite(seconds) && seconds > 0 ? std::llround(seconds * 1000) : 0;
    QTimer::singleShot(std::chrono::milliseconds(ms), Qt::PreciseTimer, context, std::move(fn));
}

void SystemFrameClock::acquireFrames() {
    if (m_holders++ == 0) m_frames.start();
}

void SystemFrameClock::releaseFrames() {
    // A release without a matching acquire is ignored, so the count never goes below zero.
    if (m_holders > 0 && --m_holders == 0) m_frames.stop();
}

}  // namespace quorl::app
