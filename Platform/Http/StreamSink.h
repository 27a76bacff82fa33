// What a ResponseStream needs from the connection that writes it. Internal; implemented by Connection.
// Every call may come from any thread.
#pragma once

#include <functional>

#include "Platform/Http/ListenerConfig.h"

namespace quorl::http {

class StreamSink {
  public:
    virtual ~StreamSink() = default;
    // Chunks or the end were queued: take and write them.
    virtual void streamReady() = 0;
    // The owner closed the stream or its backlog overflowed: drop the connection.
    virtual void streamAborted() = 0;
    // Run `callback` after `delay`, unless the connection closed first.
    virtual void streamTimer(Milliseconds delay, std::function<void()> callback) = 0;
};

}  // namespace quorl::http
