// The outbound end of one event stream, implemented by the connection layer. The data broadcaster calls
// it under its own lock, so push() and finish() must return at once: they only enqueue. Bounding the
// backlog is the sink's job: one that passes 1,024 messages or 8 MiB closes its stream instead of growing.
#pragma once

#include "QuorlKit/Models/DataEnvelope.h"

namespace quorl::server {

class DataSink {
  public:
    virtual ~DataSink() = default;

    // One more envelope for this stream, after every earlier one.
    virtual void push(const kit::DataEnvelope& envelope) = 0;
    // No envelope follows; the stream may send what it holds and end.
    virtual void finish() = 0;
};

}  // namespace quorl::server
