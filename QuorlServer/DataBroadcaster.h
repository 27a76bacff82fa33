// Fans live-data envelopes out to the event streams open for one widget.
//
// Threading: one mutex per call. Envelopes are pushed to the sinks under that lock, so each stream sees
// them in the order in which publish() calls took the lock; sinks only enqueue. Client ids count up from
// 0 and are never reused.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "QuorlKit/Models/DataEnvelope.h"
#include "QuorlServer/DataSink.h"

namespace quorl::server {

class DataBroadcaster {
  public:
    using ClientId = std::int64_t;

    DataBroadcaster() = default;
    DataBroadcaster(const DataBroadcaster&) = delete;
    DataBroadcaster& operator=(const DataBroadcaster&) = delete;

    // The sink receives every envelope published for `widgetId` from now on.
    ClientId subscribe(std::string widgetId, std::shared_ptr<DataSink> sink);
    // Finishes and drops the client's sink; an unknown id does nothing.
    void unsubscribe(ClientId id);
    // To every client following `widgetId` (the argument, not the envelope's own widgetId).
    void publish(const std::string& widgetId, const kit::DataEnvelope& envelope);
    std::size_t clientCount() const;

  private:
    struct Client {
        std::string widgetId;
        std::shared_ptr<DataSink> sink;
    };

    mutable std::mutex mutex_;
    std::map<ClientId, Client> clients_;
    ClientId nextId_ = 0;
};

}  // namespace quorl::server
