// In-memory sinks for the broadcasters: they keep every message, like the connection layer's queue
// without its bound, and are safe to fill from several threads.
#pragma once

#include <mutex>
#include <vector>

#include "QuorlServer/ControlSink.h"
#include "QuorlServer/DataSink.h"

namespace quorl::server::test {

template <class Message, class Sink>
class RecordingSink : public Sink {
  public:
    void push(const Message& message) override {
        std::lock_guard lock(mutex_);
        messages_.push_back(message);
        if (finished_) pushedAfterFinish_ = true;
    }
    void finish() override {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }

    std::vector<Message> messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    bool finished() const {
        std::lock_guard lock(mutex_);
        return finished_;
    }
    bool pushedAfterFinish() const {
        std::lock_guard lock(mutex_);
        return pushedAfterFinish_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<Message> messages_;
    bool finished_ = false;
    bool pushedAfterFinish_ = false;
};

using RecordingControlSink = RecordingSink<kit::ControlMessage, ControlSink>;
using RecordingDataSink = RecordingSink<kit::DataEnvelope, DataSink>;

}  // namespace quorl::server::test
