// A bounded pool of worker threads: at most maxThreads tasks run at once (threads start on demand
// and stay until the pool goes away) and at most maxQueued wait; post() blocks while the queue is
// full, which holds back the reader instead of growing memory. Thread-safe.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quorl::mcp {

class WorkerPool {
  public:
    WorkerPool(std::size_t maxThreads, std::size_t maxQueued);
    ~WorkerPool();  // waits for every posted task, then joins the threads
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Tasks must not throw; one that does is stopped there and the worker goes on.
    void post(std::function<void()> task);

    // Returns once no task is queued or running.
    void waitIdle();

    std::size_t running() const;
    std::size_t queued() const;

  private:
    void work();

    const std::size_t maxThreads_;
    const std::size_t maxQueued_;
    mutable std::mutex mutex_;
    std::condition_variable taskReady_;
    std::condition_variable spaceFree_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> tasks_;
    std::vector<std::thread> threads_;
    std::size_t waitingThreads_ = 0;
    std::size_t running_ = 0;
    bool stopping_ = false;
};

}  // namespace quorl::mcp
