// A clock for the connection caps' grace (Limits::shedClock) that moves only when the test moves it, so
// a test can make connections "old" without waiting. Copies share one time; thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace quorl::http::test {

class TestClock {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;

    std::function<TimePoint()> function() const {
        return [now = now_] { return TimePoint(std::chrono::nanoseconds(now->load())); };
    }
    void advance(std::chrono::nanoseconds by) { *now_ += by.count(); }

  private:
    // Far from zero, so "silent for" a while before the start is still a valid time.
    std::shared_ptr<std::atomic<std::int64_t>> now_ =
        std::make_shared<std::atomic<std::int64_t>>(std::chrono::nanoseconds(std::chrono::hours(24)).count());
};

}  // namespace quorl::http::test
