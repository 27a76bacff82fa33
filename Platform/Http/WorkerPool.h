// The threads that run the handlers of blocking routes and the WebSocket and stream callbacks, apart from
// the io threads, so a slow handler never stalls the sockets of other connections. Internal to the layer.
// Thread-safe. start() and stop() may be called again (one pool serves every run of a server); a job
// posted while the pool is not running is dropped.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quorl::http {

class WorkerPool {
  public:
    explicit WorkerPool(std::size_t threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void start();
    // Runs every queued job (and the jobs they post), then joins the threads.
    void stop();
    bool post(std::function<void()> job);
    // Blocks until no job is queued or running.
    void waitIdle();

  private:
    void work();

    const std::size_t threadCount_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::size_t busy_ = 0;
    std::size_t waiting_ = 0;  // workers asleep on wake_
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    std::size_t active_ = 0;
    bool accepting_ = false;
    bool stopping_ = false;
};

}  // namespace quorl::http
