#include "Platform/Http/WorkerPool.h"

#include <algorithm>

namespace quorl::http {

WorkerPool::WorkerPool(std::size_t threads) : threadCount_(std::max<std::size_t>(threads, 1)) {}

WorkerPool::~WorkerPool() {
    stop();
}

void WorkerPool::start() {
    std::lock_guard lock(mutex_);
    if (accepting_ || !threads_.empty()) return;
    accepting_ = true;
    stopping_ = false;
    active_ = threadCount_;
    for (std::size_t i = 0; i < threadCount_; ++i) threads_.emplace_back([this] { work(); });
}

void WorkerPool::stop() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        threads.swap(threads_);
    }
    wake_.notify_all();
    for (auto& thread : threads) thread.join();
}

bool WorkerPool::post(std::function<void()> job) {
    bool wake;
    {
        std::lock_guard lock(mutex_);
        if (!accepting_) return false;
        jobs_.push_back(std::move(job));
        // Busy workers take the job when they finish theirs: waking nobody saves a system call per job.
        wake = waiting_ > 0;
    }
    if (wake) wake_.notify_one();
    return true;
}

void WorkerPool::waitIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return jobs_.empty() && busy_ == 0; });
}

void WorkerPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        while (jobs_.empty() && !stopping_) {
            ++waiting_;
            wake_.wait(lock);
            --waiting_;
        }
        if (jobs_.empty()) {
            // Only the last worker out closes the door: until then a running job may still post one more.
            if (--active_ == 0) accepting_ = false;
            return;
        }
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        ++busy_;
        lock.unlock();
        try {
            job();
        } catch (...) {
            // Jobs catch their own failures; nothing may unwind a worker thread.
        }
        job = nullptr;  // whatever the job held goes now, not with the next one
        lock.lock();
        if (--busy_ == 0 && jobs_.empty()) idle_.notify_all();
    }
}

}  // namespace quorl::http
