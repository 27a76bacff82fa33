/*
 * Checks that a Sequence built over a WorkerPool runs its tasks one at a time, and that each
 * posting thread's tasks run in the order that thread posted them. It also checks that a
 * WorkerPool runs what is already queued when stopped, then refuses new posts until it is started
 * again. Both tests start the pool before posting and stop it at the end.
 */
#include "Platform/Http/Sequence.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace quorl::http {
namespace {

TEST(Sequence, runsInPostingOrderAndNeverTwoAtOnce) {
    auto pool = std::make_shared<WorkerPool>(4);
    pool->start();
    auto sequence = std::make_shared<Sequence>(pool);
    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::vector<std::vector<int>> seen(kThreads);  // only touched inside the sequence
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                sequence->post([&, t, i] {
                    // fetch_add returns the count from before this task entered, so any nonzero
                    // value means another task of the same sequence was running at that moment.
                    if (running.fetch_add(1) != 0) overlapped = true;
                    seen[t].push_back(i);
                    running.fetch_sub(1);
                });
            }
        });
    }
    for (auto& poster : posters) poster.join();
    // The posters have joined, so all 2,000 tasks (4 × 500) are posted; waiting for an idle pool
    // lets them all finish before seen is read without a lock.
    pool->waitIdle();
    EXPECT_FALSE(overlapped.load());
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kEach));
        // Order is checked per poster only: tasks of different posters may interleave, but each
        // poster's values must arrive as 0, 1, …, 499.
        for (int i = 0; i < kEach; ++i) ASSERT_EQ(seen[t][i], i);
    }
    pool->stop();
}

TEST(WorkerPool, stopRunsWhatIsQueuedThenRefusesAndCanStartAgain) {
    auto pool = std::make_shared<WorkerPool>(2);
    pool->start();
    std::atomic<int> ran{0};
    std::promise<void> release;
    auto released = release.get_future().share();
    // This task holds one of the two workers until release is set, so counters can still be queued
    // when stop() is called right after; stop must run all ten anyway.
    ASSERT_TRUE(pool->post([released] { released.wait(); }));
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(pool->post([&] { ++ran; }));
    release.set_value();
    pool->stop();
    EXPECT_EQ(ran.load(), 10);
    // A stopped pool reports refusal through post's return value.
    EXPECT_FALSE(pool->post([&] { ++ran; }));
    pool->start();
    std::promise<void> again;
    ASSERT_TRUE(pool->post([&] { again.set_value(); }));
    // The 10 s bound turns a pool that failed to restart into a test failure instead of a hang.
    EXPECT_EQ(again.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    pool->stop();
}

}  // namespace
}  // namespace quorl::http
