/*
 * Hands chunks from a handler writing on any thread to the connection that sends them. write and
 * finish queue under one mutex and wake the sink. The connection attaches, takes the queue in
 * batches and reports what reached the wire with written(); ended() marks the end and fires
 * onClose once. Backlog counters rise on write and fall only on written, so chunks that were taken
 * but not yet sent still count against the bound. Sink calls are made only after the lock is
 * released.
 */
#include "Platform/Http/ResponseStream.h"

#include <algorithm>

#include "Platform/Http/Sequence.h"
#include "Platform/Http/StreamSink.h"

namespace quorl::http {

bool ResponseStream::write(std::string chunk) {
    std::shared_ptr<StreamSink> sink;
    bool overflowed = false;
    {
        std::lock_guard lock(mutex_);
        if (!open_) return false;
        // An empty chunk would read as the end of a chunked body.
        if (chunk.empty()) return true;
        backlogMessages_ += 1;
        backlogBytes_ += chunk.size();
        queue_.push_back(std::move(chunk));
        // Before attach the bound is the default (1,024 chunks, 8 MiB); attach() checks again with
        // the listener's limits.
        if (overLimitLocked()) {
            open_ = false;
            aborted_ = true;
            queue_.clear();
            overflowed = true;
            sink = sink_.lock();
        } else if (attached_ && !wakePending_) {
            wakePending_ = true;
            sink = sink_.lock();
        }
    }
    if (overflowed) {
        // Before attachment the connection sees the overflow when it attaches.
        if (sink) sink->streamAborted();
        return false;
    }
    if (sink) sink->streamReady();
    return true;
}

void ResponseStream::finish() {
    std::shared_ptr<StreamSink> sink;
    {
        std::lock_guard lock(mutex_);
        if (!open_) return;
        open_ = false;
        finishRequested_ = true;
        if (attached_ && !wakePending_) {
            wakePending_ = true;
            sink = sink_.lock();
        }
    }
    if (sink) sink->streamReady();
}

void ResponseStream::close() {
    std::shared_ptr<StreamSink> sink;
    bool attached;
    {
        std::lock_guard lock(mutex_);
        // A finished stream that has not yet ended is still aborted here, and its unsent chunks
        // are dropped.
        if (ended_ || aborted_) return;
        open_ = false;
        aborted_ = true;
        queue_.clear();
        attached = attached_;
        sink = sink_.lock();
    }
    if (sink) {
        sink->streamAborted();
    } else if (!attached) {
        ended();
    }
}

bool ResponseStream::isOpen() const {
    std::lock_guard lock(mutex_);
    return open_;
}

void ResponseStream::onClose(std::function<void()> callback) {
    {
        std::lock_guard lock(mutex_);
        onClose_ = std::move(callback);
    }
    // This runs the callback at once only if the stream already ended; otherwise ended() fires it
    // later.
    fireClose();
}

void ResponseStream::runAfter(Milliseconds delay, std::function<void()> callback) {
    auto guarded = [weak = weak_from_this(), callback = std::move(callback)] {
        auto self = weak.lock();
        // The check is isOpen rather than ended, so a timer is also skipped after finish() or
        // close().
        if (self && self->isOpen()) callback();
    };
    std::shared_ptr<StreamSink> sink;
    {
        std::lock_guard lock(mutex_);
        if (!open_) return;
        if (!attached_) {
            // These are kept until attach() replays them, since there is no sink to arm a timer
            // yet.
            timersBeforeAttach_.emplace_back(delay, std::move(guarded));
            return;
        }
        sink = sink_.lock();
    }
    if (!sink) return;
    sink->streamTimer(delay, [weak = weak_from_this(), guarded = std::move(guarded)] {
        // The weak pointers let a pending timer outlive the stream without keeping it alive. When
        // it fires, the callback goes through the sequence, so it never runs alongside onClose or
        // another timer.
        if (auto self = weak.lock()) self->runOnSequence(guarded);
    });
}

bool ResponseStream::attach(std::weak_ptr<StreamSink> sink, std::shared_ptr<Sequence> sequence,
                            std::size_t maxMessages, std::size_t maxBytes) {
    std::vector<std::pair<Milliseconds, std::function<void()>>> timers;
    {
        std::lock_guard lock(mutex_);
        attached_ = true;
        sink_ = sink;
        sequence_ = std::move(sequence);
        maxMessages_ = maxMessages;
        maxBytes_ = maxBytes;
        if (open_ && overLimitLocked()) {
            open_ = false;
            aborted_ = true;
            queue_.clear();
        }
        // False tells the connection that the stream was closed, or overflowed, before it
        // attached.
        if (aborted_) return false;
        timers.swap(timersBeforeAttach_);
    }
    // These are replayed outside the lock because runAfter locks mutex_ itself.
    for (auto& [delay, callback] : timers) runAfter(delay, std::move(callback));
    return true;
}

ResponseStream::Taken ResponseStream::take() {
    std::lock_guard lock(mutex_);
    // Clearing this lets the next write or finish wake the sink again.
    wakePending_ = false;
    Taken taken;
    taken.chunks.reserve(queue_.size());
    for (auto& chunk : queue_) taken.chunks.push_back(std::move(chunk));
    queue_.clear();
    // A close after finish wins, so the body is then cut rather than ended.
    taken.finished = finishRequested_ && !aborted_;
    return taken;
}

void ResponseStream::written(std::size_t messages, std::size_t bytes) {
    std::lock_guard lock(mutex_);
    // Clamped, so a report larger than the backlog leaves zero instead of wrapping around.
    backlogMessages_ -= std::min(messages, backlogMessages_);
    backlogBytes_ -= std::min(bytes, backlogBytes_);
}

void ResponseStream::ended() {
    {
        std::lock_guard lock(mutex_);
        // Idempotent: onClose fires at most once, however many times the end is reported.
        if (ended_) return;
        ended_ = true;
        open_ = false;
        queue_.clear();
        timersBeforeAttach_.clear();
        sink_.reset();
    }
    fireClose();
}

bool ResponseStream::overLimitLocked() const {
    // The comparison is strict: with the default of 1,024, the 1,025th unsent chunk trips the
    // bound.
    return backlogMessages_ > maxMessages_ || backlogBytes_ > maxBytes_;
}

void ResponseStream::runOnSequence(std::function<void()> function) {
    std::shared_ptr<Sequence> sequence;
    {
        std::lock_guard lock(mutex_);
        sequence = sequence_;
    }
    if (sequence) {
        sequence->post(std::move(function));
    } else {
        // No sequence means the stream was never attached, so the function runs on the caller's
        // thread.
        function();
    }
}

void ResponseStream::fireClose() {
    std::function<void()> callback;
    {
        std::lock_guard lock(mutex_);
        if (!ended_ || !onClose_) return;
        // The callback is moved out under the lock, so a concurrent fireClose finds it empty and
        // the callback runs once.
        callback = std::move(onClose_);
        onClose_ = nullptr;
    }
    runOnSequence(std::move(callback));
}

}  // namespace quorl::http
