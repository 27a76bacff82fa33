/*
 * Runs tasks on threads created on demand, up to maxThreads_, with at most maxQueued_ tasks
 * waiting. post blocks on spaceFree_ while the queue is full, adds a thread when queued tasks
 * outnumber idle ones, and wakes one worker. Workers signal spaceFree_ on each dequeue, and signal
 * idle_ once the queue is empty and nothing runs. The destructor drains all work before setting
 * stopping_ and joining.
 */
#include "Platform/Mcp/WorkerPool.h"

#include <algorithm>

namespace quorl::mcp {

WorkerPool::WorkerPool(std::size_t maxThreads, std::size_t maxQueued)
    : maxThreads_(std::max<std::size_t>(maxThreads, 1)), maxQueued_(std::max<std::size_t>(maxQueued, 1)) {}

WorkerPool::~WorkerPool() {
    waitIdle();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    taskReady_.notify_all();
    for (auto& thread : threads_) thread.join();
}

void WorkerPool::post(std::function<void()> task) {
    std::unique_lock lock(mutex_);
    spaceFree_.wait(lock, [this] { return tasks_.size() < maxQueued_; });
    tasks_.push_back(std::move(task));
    // Queued tasks beyond the threads that wait for work need a new thread, up to the limit.
    if (tasks_.size() > waitingThreads_ && threads_.size() < maxThreads_) {
        threads_.emplace_back([this] { work(); });
    }
    lock.unlock();
    taskReady_.notify_one();
}

void WorkerPool::waitIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return tasks_.empty() && running_ == 0; });
}

std::size_t WorkerPool::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

std::size_t WorkerPool::queued() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

void WorkerPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++waitingThreads_;
        taskReady_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        --waitingThreads_;
        if (tasks_.empty()) return;  // stopping
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        ++running_;
        lock.unlock();
        spaceFree_.notify_one();
        try {
            task();
        } catch (...) {
        }
        task = nullptr;  // release what the task holds before reporting idle
        lock.lock();
        --running_;
        if (tasks_.empty() && running_ == 0) idle_.notify_all();
    }
}

}  // namespace quorl::mcp
