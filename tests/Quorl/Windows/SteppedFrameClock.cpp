/*
 * Steps the test clock: advance() moves time in steps of at most one frame, stopping early at each
 * pending call's due time, runs the calls due at the new time and emits frame() after each step.
 * Calls wait in m_calls with their due time and a creation counter that breaks ties.
 */
#include "SteppedFrameClock.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace quorl::test {
namespace {

// Integer division gives 16666 µs, so 60 frames come to 999960 µs rather than a full second.
constexpr std::int64_t kFrameUs = 1'000'000 / 60;

std::int64_t toMicroseconds(double seconds) {
    // Negative, zero, NaN and infinite delays all become 0, so such a call falls due at once.
    return std::isfinite(seconds) && seconds > 0 ? std::llround(seconds * 1e6) : 0;
}

}  // namespace

void SteppedFrameClock::callAfter(double seconds, QObject* context, std::function<void()> fn) {
    m_calls.push_back({m_nowUs + toMicroseconds(seconds), m_order++, context, std::move(fn)});
}

void SteppedFrameClock::advance(double seconds) {
    // Example: advance(0.05) from 0 with one call due at 20000 µs steps to 16666, then to 20000
    // for the call, then to 36666 and 50000, emitting four frames.
    const std::int64_t end = m_nowUs + toMicroseconds(seconds);
    // Because this is a do-while, advance(0) still runs the due calls and emits one frame.
    do {
        std::int64_t next = std::min(end, m_nowUs + kFrameUs);
        // Clamping overdue calls to the current time keeps time from moving backward.
        for (const Call& call : m_calls) next = std::min(next, std::max(call.dueUs, m_nowUs));
        m_nowUs = next;
        // Repeats until nothing is due, so a call added with zero delay by a running call also
        // runs in this step.
        while (runNextDue()) {
        }
        Q_EMIT frame();
    } while (m_nowUs < end);
}

int SteppedFrameClock::pendingCalls() const {
    return static_cast<int>(
        std::count_if(m_calls.begin(), m_calls.end(), [](const Call& call) { return call.context; }));
}

// Runs the earliest call that is due (ties in the order they were made). A call may add calls.
bool SteppedFrameClock::runNextDue() {
    auto due = m_calls.end();
    for (auto it = m_calls.begin(); it != m_calls.end(); ++it) {
        if (it->dueUs > m_nowUs) continue;
        if (due == m_calls.end() || std::tie(it->dueUs, it->order) < std::tie(due->dueUs, due->order))
            due = it;
    }
    if (due == m_calls.end()) return false;
    // The call is moved out and erased before it runs, because fn may add to m_calls and
    // invalidate the iterator.
    Call call = std::move(*due);
    m_calls.erase(due);
    // A call whose context was destroyed is dropped without running.
    if (call.context) call.fn();
    return true;
}

}  // namespace quorl::test
