// WorkerPool: bounded concurrency, queueing and waiting for idle.
#include "Platform/Mcp/WorkerPool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include <gtest/gtest.h>

using namespace quorl::mcp;

namespace {

// Bounds every wait on the gate, so a pool that never starts the expected tasks fails the test
// instead of hanging it.
constexpr auto kPatience = std::chrono::seconds(20);

// Tasks wait at the gate until it opens; the test can wait until a number of them have arrived.
class Gate {
  public:
    // The arrival is counted and announced before the task blocks, so waitForArrivals sees a task
    // that is waiting; open_ is never reset, so once opened every later arrival passes straight
    // through.
    void arriveAndWait() {
        std::unique_lock lock(mutex_);
        ++arrived_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    bool waitForArrivals(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return arrived_ >= count; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int arrived_ = 0;
    bool open_ = false;
};

}  // namespace

TEST(WorkerPool, runsAtMostMaxThreadsAtOnceAndQueuesTheRest) {
    Gate gate;
    std::atomic<int> finished{0};
    WorkerPool pool(2, 16);
    for (int i = 0; i < 5; ++i) {
        pool.post([&] {
            gate.arriveAndWait();
            ++finished;
        });
    }
    // With two threads, the first two tasks hold both at the gate and none can finish, so the
    // counts are stable: 2 running and 5 - 2 = 3 queued.
    ASSERT_TRUE(gate.waitForArrivals(2));
    EXPECT_EQ(pool.running(), 2u);
    EXPECT_EQ(pool.queued(), 3u);
    gate.open();
    pool.waitIdle();
    EXPECT_EQ(finished, 5);
    EXPECT_EQ(pool.running(), 0u);
    EXPECT_EQ(pool.queued(), 0u);
}

TEST(WorkerPool, keepsWorkingAfterATaskThrows) {
    WorkerPool pool(1, 4);
    std::atomic<bool> ran{false};
    // With one thread, ran becomes true only if that same worker goes on to the next task after
    // the throw.
    pool.post([] { throw std::runtime_error("boom"); });
    pool.post([&] { ran = true; });
    pool.waitIdle();
    EXPECT_TRUE(ran);
}

TEST(WorkerPool, destructionWaitsForPostedTasks) {
    std::atomic<int> finished{0};
    {
        WorkerPool pool(3, 64);
        // No waitIdle is called; the count is checked only after the pool's scope ends.
        for (int i = 0; i < 50; ++i) pool.post([&] { ++finished; });
    }
    EXPECT_EQ(finished, 50);
}

TEST(WorkerPool, postWaitsForRoomInAFullQueueInsteadOfDropping) {
    Gate gate;
    std::atomic<int> finished{0};
    WorkerPool pool(1, 1);
    // Posting runs on its own thread because it is expected to block: with one worker and a queue
    // of one, the first task holds the worker at the gate and the second fills the queue. Blocking
    // the test thread would keep the gate shut for good.
    std::thread producer([&] {
        for (int i = 0; i < 4; ++i) {
            pool.post([&] {
                gate.arriveAndWait();
                ++finished;
            });
        }
    });
    ASSERT_TRUE(gate.waitForArrivals(1));
    gate.open();
    producer.join();
    pool.waitIdle();
    EXPECT_EQ(finished, 4);
}
