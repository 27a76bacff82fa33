// The outbound end of one control-channel client, implemented by the connection layer. The control
// broadcaster calls it under its own lock, so push() and finish() must return at once: they only
// enqueue. Bounding the backlog is the sink's job: one that passes 1,024 messages or 8 MiB closes its
// connection instead of growing.
#pragma once

#include "QuorlKit/Models/ControlMessage.h"

namespace quorl::server {

class ControlSink {
  public:
    virtual ~ControlSink() = default;

    // One more message for this client, after every earlier one.
    virtual void push(const kit::ControlMessage& message) = 0;
    // No message follows; the client may send what it holds and end.
    virtual void finish() = 0;
};

}  // namespace quorl::server
