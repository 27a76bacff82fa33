// A request that other threads make as often as they like and the main thread serves in batches: at most
// one hand-over is queued at a time, and it carries how many requests were made since the last one ran.
// A phone that posts thousands of pulses a second thus costs the main thread one call per turn of its
// event loop, never a queue that grows with the flood. Thread-safe; the task runs on the relay's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "Quorl/Controller/MainThreadRelay.h"

namespace quorl::app {

class CoalescedPost {
  public:
    using Task = std::function<void(std::uint64_t count)>;

    CoalescedPost(std::shared_ptr<MainThreadRelay> relay, Task task)
        : relay_(std::move(relay)), state_(std::make_shared<State>(std::move(task))) {}

    // Counts one request; queues the hand-over unless one is queued already.
    void request() {
        if (state_->pending.fetch_add(1, std::memory_order_acq_rel) != 0) return;
        relay_->post([state = state_] {
            // Requests from here on queue the next hand-over.
            const std::uint64_t count = state->pending.exchange(0, std::memory_order_acq_rel);
            state->task(count);
        });
    }

  private:
    struct State {
        explicit State(Task task) : task(std::move(task)) {}
        std::atomic<std::uint64_t> pending{0};
        const Task task;
    };

    const std::shared_ptr<MainThreadRelay> relay_;
    const std::shared_ptr<State> state_;
};

}  // namespace quorl::app
