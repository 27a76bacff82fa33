// A response body written later, chunk by chunk (chunked transfer coding), e.g. a server-sent event
// stream. The handler makes one, returns Response::streamed(stream, headers) and keeps writing from any
// thread. Make it with std::make_shared. Thread-safe. Callbacks (onClose, runAfter) run on the worker pool,
// one at a time per stream. The unsent backlog is bounded (Limits::maxQueuedMessages / maxQueuedBytes):
// passing it closes the stream, since a peer that reads slower than we write would otherwise grow our memory
// without end.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Http/ListenerConfig.h"

namespace quorl::http {

class Sequence;
class StreamSink;

class ResponseStream : public std::enable_shared_from_this<ResponseStream> {
  public:
    ResponseStream() = default;
    ResponseStream(const ResponseStream&) = delete;
    ResponseStream& operator=(const ResponseStream&) = delete;

    // Queues one chunk; it reaches the peer as one piece, never split by another write. False when the
    // stream no longer takes chunks (finished, closed, ended, or this write passed the backlog bound).
    bool write(std::string chunk);
    // Ends the body cleanly once the queued chunks are written.
    void finish();
    // Ends at once: queued chunks are dropped and the connection closed, so the peer sees a cut body.
    void close();
    // Whether write() is still accepted.
    bool isOpen() const;

    // Called once, when the stream has ended for whatever reason: finished and written, closed, the
    // peer went away, the server stopped, or the backlog overflowed. Runs at once (on the pool) if the
    // stream already ended. A stream that is never returned to the layer ends only by close(), which
    // then calls it on the calling thread.
    void onClose(std::function<void()> callback);
    // Runs `callback` after `delay` unless the stream ended before (e.g. a heartbeat).
    void runAfter(Milliseconds delay, std::function<void()> callback);

  private:
    friend class Connection;

    struct Taken {
        std::vector<std::string> chunks;
        bool finished = false;  // the end follows these chunks
    };

    // For the connection, on its io thread.
    bool attach(std::weak_ptr<StreamSink> sink, std::shared_ptr<Sequence> sequence, std::size_t maxMessages,
                std::size_t maxBytes);
    Taken take();
    void written(std::size_t messages, std::size_t bytes);
    void ended();

    bool overLimitLocked() const;
    void runOnSequence(std::function<void()> function);
    void fireClose();

    mutable std::mutex mutex_;
    std::deque<std::string> queue_;    // written by the owner, not yet taken by the connection
    std::size_t backlogMessages_ = 0;  // queued + taken but not yet on the wire
    std::size_t backlogBytes_ = 0;
    std::size_t maxMessages_ = 1'024;
    std::size_t maxBytes_ = 8 * 1'048'576;
    bool open_ = true;
    bool finishRequested_ = false;
    bool aborted_ = false;
    bool ended_ = false;
    bool attached_ = false;
    bool wakePending_ = false;
    std::weak_ptr<StreamSink> sink_;
    std::shared_ptr<Sequence> sequence_;
    std::function<void()> onClose_;
    std::vector<std::pair<Milliseconds, std::function<void()>>> timersBeforeAttach_;
};

}  // namespace quorl::http
