// Runs posted functions on the worker pool one after the other, in the order posted, never two at once:
// the callbacks of one WebSocket session or one stream. Internal. Thread-safe.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "Platform/Http/WorkerPool.h"

namespace quorl::http {

class Sequence : public std::enable_shared_from_this<Sequence> {
  public:
    explicit Sequence(std::shared_ptr<WorkerPool> pool) : pool_(std::move(pool)) {}

    void post(std::function<void()> function);

  private:
    void drain();

    std::shared_ptr<WorkerPool> pool_;
    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
    bool scheduled_ = false;
};

}  // namespace quorl::http
