// Waiting on events with the event loop running: for a condition that a signal makes true. The guard
// only ends a wait that would otherwise hang; steady tests never reach it.
#pragma once

#include <QSignalSpy>

namespace quorl::desktop::testing {

inline constexpr int kGuardMs = 60'000;

// Runs the event loop until done() holds, waking on each emission of the signal.
template <typename Sender, typename Signal, typename Done>
bool waitUntil(const Sender* sender, Signal signal, Done done, int guardMs = kGuardMs) {
    QSignalSpy spy(sender, signal);
    while (!done()) {
        if (!spy.wait(guardMs)) return done();
    }
    return true;
}

}  // namespace quorl::desktop::testing
