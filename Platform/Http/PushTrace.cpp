/*
 * Records push latency for benchmarks. requestRead stamps a shared request number and time. Each
 * connection's chunkWritten compares that number with its own last-seen one, so it takes at most
 * one sample per request. takeSummary drains the shared sample list under the mutex and reports
 * nearest-rank percentiles.
 */
#include "Platform/Http/PushTrace.h"

#ifdef QUORL_PUSH_TRACE

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <vector>

namespace quorl::http::pushTrace {

namespace {

using Clock = std::chrono::steady_clock;

// Counts from 1 upward; 0 means no request has been read yet, and chunkWritten then takes no
// sample.
std::atomic<std::uint64_t> latestRequest{0};
// The steady clock's tick count at the latest read, kept as a raw count so it fits in an atomic.
std::atomic<Clock::rep> latestReadAt{0};
std::mutex samplesMutex;
std::vector<double> samples;  // milliseconds

}  // namespace

void requestRead() {
    // The time is stored before the number is published, so a writer that sees the new number also
    // reads a time at least that recent.
    latestReadAt.store(Clock::now().time_since_epoch().count());
    latestRequest.fetch_add(1);
}

void chunkWritten(std::uint64_t& lastTraced) {
    const std::uint64_t request = latestRequest.load();
    if (request == 0 || request == lastTraced) return;
    lastTraced = request;
    const auto elapsed = Clock::now().time_since_epoch() - Clock::duration(latestReadAt.load());
    std::lock_guard lock(samplesMutex);
    samples.push_back(std::chrono::duration<double, std::milli>(elapsed).count());
}

Summary takeSummary() {
    std::vector<double> taken;
    {
        std::lock_guard lock(samplesMutex);
        // Swapping holds the lock only briefly and leaves the shared list empty, so each summary
        // covers only the samples taken since the previous one.
        taken.swap(samples);
    }
    Summary summary;
    summary.samples = taken.size();
    if (taken.empty()) return summary;
    std::sort(taken.begin(), taken.end());
    // The nearest-rank percentile.
    auto at = [&](double share) {
        // With 10 samples, p50 takes rank ceil(5) = 5 (index 4) and p99 takes rank ceil(9.9) = 10,
        // the largest. The clamp keeps the rank within 1..size.
        const auto rank = static_cast<std::size_t>(std::ceil(share * static_cast<double>(taken.size())));
        return taken[std::clamp<std::size_t>(rank, 1, taken.size()) - 1];
    };
    summary.p50Ms = at(0.50);
    summary.p99Ms = at(0.99);
    summary.maxMs = taken.back();
    return summary;
}

}  // namespace quorl::http::pushTrace

#endif
