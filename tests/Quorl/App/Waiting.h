// Waiting with the event loop running until a condition holds. The loop sleeps until an event arrives
// (work from other threads posts one to wake it); the guard only ends a wait that would otherwise hang.
#pragma once

#include <QCoreApplication>
#include <QTimer>

#include <functional>

namespace quorl::app::test {

inline constexpr int kGuardMs = 30'000;

inline bool waitUntil(const std::function<bool()>& done, int guardMs = kGuardMs) {
    bool expired = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&expired] { expired = true; });
    guard.start(guardMs);
    while (!done()) {
        if (expired) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Wakes a waitUntil() on the main thread from any thread.
inline void wakeMainThread() {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
}

}  // namespace quorl::app::test
