// Writes the newest state of one file on a thread of its own, so the caller that changed the state
// never waits for the disk. Changes that come while a write is in flight are coalesced: at most one
// write runs at a time, and the next one writes whatever the state is by then. The file is replaced as
// AtomicFile does it, without fsync. A failed write is logged once (until one succeeds again) and is
// tried again at the next change.
//
// Threading: touch(), flush() and stop() may be called from any thread. `produce` runs on the writer's
// thread, with none of the writer's locks held, so it may take the caller's own lock to copy the state.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace quorl::server {

class LatestFileWriter {
  public:
    // The file's bytes for the current state, or nothing when the state cannot be written now.
    using Produce = std::function<std::optional<std::string>()>;

    LatestFileWriter(std::filesystem::path path, Produce produce);
    // stop().
    ~LatestFileWriter();
    LatestFileWriter(const LatestFileWriter&) = delete;
    LatestFileWriter& operator=(const LatestFileWriter&) = delete;

    // The state changed: write it soon. Ignored after stop().
    void touch();
    // Returns once every change touched before the call has been written (or its write failed).
    void flush();
    // Writes what is pending, then ends the thread. Safe to call more than once.
    void stop();

  private:
    void run();

    const std::filesystem::path path_;
    const Produce produce_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::condition_variable written_;
    std::uint64_t touched_ = 0;  // changes so far
    std::uint64_t started_ = 0;  // changes covered by the write in flight or the last one
    std::uint64_t done_ = 0;     // changes covered by the last finished write
    bool stopping_ = false;
    bool failing_ = false;
    std::thread thread_;
};

}  // namespace quorl::server
