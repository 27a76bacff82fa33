// How long a push takes inside the server, for benchmarks: from the moment a request has been read
// whole (the POST that pushes) to the moment each stream chunk it caused is written to its socket. Only
// a build with QUORL_PUSH_TRACE (a benchmark option, off in normal builds) records anything; otherwise
// every call compiles to nothing and summary() reports no samples.
//
// Each stream connection takes one sample per traced request: its first chunk written after it. A
// heartbeat written later on the same stream is not counted. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorl::http::pushTrace {

struct Summary {
    std::size_t samples = 0;
    double p50Ms = 0;
    double p99Ms = 0;
    double maxMs = 0;
};

#ifdef QUORL_PUSH_TRACE
inline constexpr bool kEnabled = true;
// A request was read whole: the origin of the samples that follow. Returns its number.
void requestRead();
// A stream chunk was written on a connection whose last sample was for request `lastTraced`: takes a
// sample if a newer request was read since, and updates `lastTraced`.
void chunkWritten(std::uint64_t& lastTraced);
// The samples so far; they are then forgotten.
Summary takeSummary();
#else
inline constexpr bool kEnabled = false;
inline void requestRead() {}
inline void chunkWritten(std::uint64_t&) {}
inline Summary takeSummary() {
    return {};
}
#endif

}  // namespace quorl::http::pushTrace
