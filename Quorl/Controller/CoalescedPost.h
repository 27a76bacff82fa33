// A request that other threads make as often as they like and the main thread serves in batches: at most
// one hand-over is queued at a time, it carries how many requests were made since the last one ran, and
// hand-overs are at least `spacing` apart. A phone that posts thousands of pulses a second thus costs
// the main thread one call a display frame, never a queue that grows with the flood, nor a loop that
// spins as fast as the requests come. The first request after a quiet spell is handed over at once.
// request() is thread-safe; the task runs on the main thread, never after `context` is gone.
#pragma once

#include <QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "Quorl/Controller/MainThreadRelay.h"
#include "Quorl/Controller/Scheduler.h"

namespace quorl::app {

class CoalescedPost {
  public:
    using Task = std::function<void(std::uint64_t count)>;

    // `scheduler` and `context` belong to the main thread and must outlive every hand-over; the
    // relay drops hand-overs once its target is gone.
    CoalescedPost(std::shared_ptr<MainThreadRelay> relay, Scheduler& scheduler, QObject* context,
                  std::chrono::milliseconds spacing, Task task)
        : relay_(std::move(relay)),
          state_(std::make_shared<State>(scheduler, context, spacing, std::move(task))) {}

    // Counts one request; queues a hand-over unless one is queued or the last one is too recent.
    void request() {
        state_->pending.fetch_add(1);
        if (!state_->busy.exchange(true)) relay_->post([state = state_] { State::deliver(state); });
    }

  private:
    struct State {
        State(Scheduler& scheduler, QObject* context, std::chrono::milliseconds spacing, Task task)
            : scheduler(scheduler), context(context), spacing(spacing), task(std::move(task)) {}

        // Main thread. `busy` stays set from the hand-over until the spacing has passed, so requests
        // meanwhile only count; the end of the spacing hands over what they counted.
        static void deliver(const std::shared_ptr<State>& state) {
            state->task(state->pending.exchange(0));
            state->scheduler.after(state->spacing, state->context, [state] {
                state->busy.store(false);
                if (state->pending.load() > 0 && !state->busy.exchange(true)) deliver(state);
            });
        }

        Scheduler& scheduler;
        QObject* const context;
        const std::chrono::milliseconds spacing;
        const Task task;
        std::atomic<std::uint64_t> pending{0};
        std::atomic<bool> busy{false};  // a hand-over is queued, or its spacing has not passed
    };

    const std::shared_ptr<MainThreadRelay> relay_;
    const std::shared_ptr<State> state_;
};

}  // namespace quorl::app
