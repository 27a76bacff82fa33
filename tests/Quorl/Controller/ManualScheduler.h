// A Scheduler whose time moves only when a test says so. advance() runs every task that falls due, in
// order of due time (then of scheduling), including tasks scheduled by tasks run on the way.
#pragma once

#include <QPointer>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "Quorl/Controller/Scheduler.h"

namespace quorl::app::test {

class ManualScheduler final : public Scheduler {
  public:
    double now() const override { return wallStart_ + static_cast<double>(elapsed_.count()) / 1000.0; }
    std::chrono::milliseconds steadyNow() const override { return elapsed_; }
    void after(std::chrono::milliseconds delay, QObject* context, std::function<void()> task) override {
        tasks_.push_back({elapsed_ + delay, nextSequence_++, delay, context, std::move(task)});
    }

    void advance(std::chrono::milliseconds step) {
        const auto target = elapsed_ + step;
        while (true) {
            auto next = std::min_element(tasks_.begin(), tasks_.end(), [](const Task& a, const Task& b) {
                return a.due != b.due ? a.due < b.due : a.sequence < b.sequence;
            });
            if (next == tasks_.end() || next->due > target) break;
            Task task = std::move(*next);
            tasks_.erase(next);
            elapsed_ = task.due;
            if (task.context) task.run();
        }
        elapsed_ = target;
    }

    // Tasks still to come whose context lives, with this delay (and a context of that class).
    int pending(std::chrono::milliseconds delay, const char* contextClass = nullptr) const {
        return static_cast<int>(std::count_if(tasks_.begin(), tasks_.end(), [&](const Task& task) {
            return task.context && task.delay == delay &&
                   (!contextClass ||
                    std::string_view(task.context->metaObject()->className()) == contextClass);
        }));
    }

  private:
    struct Task {
        std::chrono::milliseconds due;
        std::uint64_t sequence;
        std::chrono::milliseconds delay;
        QPointer<QObject> context;
        std::function<void()> run;
    };

    // Wall time starts at the real time, so tokens it dates stay valid for the hub's own routes.
    double wallStart_ =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::chrono::milliseconds elapsed_{0};
    std::uint64_t nextSequence_ = 0;
    std::vector<Task> tasks_;
};

}  // namespace quorl::app::test
