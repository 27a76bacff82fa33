/*
 * Runs one background thread that turns touch() calls into coalesced file writes, tracked by three
 * counters under one mutex. touch() counts changes in touched_, run() claims all counted so far
 * into started_, writes outside the lock, then records them in done_ and wakes flush() waiters.
 * stop() sets stopping_ and waits for pending work.
 */
#include "QuorlServer/LatestFileWriter.h"

#include "Platform/Files/AtomicFile.h"
#include "QuorlServer/Log.h"

namespace quorl::server {

using files::AtomicFile;

namespace {

constexpr std::string_view kLogCategory = "store";

}  // namespace

LatestFileWriter::LatestFileWriter(std::filesystem::path path, Produce produce)
    : path_(std::move(path)), produce_(std::move(produce)), thread_([this] { run(); }) {}

LatestFileWriter::~LatestFileWriter() {
    stop();
}

void LatestFileWriter::touch() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        ++touched_;
    }
    changed_.notify_one();
}

void LatestFileWriter::flush() {
    std::unique_lock lock(mutex_);
    const std::uint64_t wanted = touched_;
    written_.wait(lock, [&] { return done_ >= wanted; });
}

void LatestFileWriter::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_one();
    // Joining from the writer's own thread would throw, so that caller only marks stopping.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void LatestFileWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return touched_ > started_ || stopping_; });
        // When stopping with changes still pending, the loop writes them once more before
        // returning.
        if (touched_ == started_) return;  // stopping, nothing pending
        const std::uint64_t covers = touched_;
        started_ = covers;
        lock.unlock();
        // The state is read after the counter, so this write holds every change counted so far.
        std::optional<std::string> bytes = produce_();
        std::error_code error = bytes ? AtomicFile::write(path_, *bytes, AtomicFile::Sync::none)
                                      : std::make_error_code(std::errc::invalid_argument);
        lock.lock();
        // Logs only transitions: a run of failures gives one warning, the first success after them
        // one info line.
        if (error && !failing_) {
            Log::warning(kLogCategory, path_.filename().string() + " not written: " + error.message() +
                                           "; tried again at the next change");
        } else if (!error && failing_) {
            Log::info(kLogCategory, path_.filename().string() + " written again");
        }
        failing_ = static_cast<bool>(error);
        done_ = covers;
        written_.notify_all();
    }
}

}  // namespace quorl::server
