// The controller's clock and delays. Every pause of the application core (between server attempts,
// before going offline, between feed passes) goes through one Scheduler, so tests can step time by hand.
// Main thread only: tasks run on the thread of their context object, and never once it is gone.
#pragma once

#include <QObject>

#include <chrono>
#include <functional>

namespace quorl::app {

class Scheduler {
  public:
    virtual ~Scheduler() = default;

    // Wall-clock time in seconds since 1970 (time stamps, pairing-token expiry).
    virtual double now() const = 0;
    // A clock that never goes back, for "at most once a minute" rules.
    virtual std::chrono::milliseconds steadyNow() const = 0;
    // Runs `task` once, `delay` from now, unless `context` has been destroyed by then.
    virtual void after(std::chrono::milliseconds delay, QObject* context, std::function<void()> task) = 0;
};

// The real one: precise QTimers and the system clocks.
class TimerScheduler final : public Scheduler {
  public:
    double now() const override;
    std::chrono::milliseconds steadyNow() const override;
    void after(std::chrono::milliseconds delay, QObject* context, std::function<void()> task) override;
};

}  // namespace quorl::app
