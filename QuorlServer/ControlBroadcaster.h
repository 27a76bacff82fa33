// Fans control messages out to the authenticated control-channel clients, and remembers what a newly
// connected phone is told first: the last appearance, each capability's last status, and the widget the
// phone reported in the foreground (forgotten when the last client leaves).
//
// Threading: one mutex per call. Messages are pushed to the sinks under that lock, so every client sees
// the messages in the one order in which broadcast() calls took the lock; sinks only enqueue. Nothing
// here calls out except into sinks. Client ids count up from 0 and are never reused.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "QuorlKit/Models/ControlMessage.h"
#include "QuorlServer/ControlSink.h"

namespace quorl::server {

class ControlBroadcaster {
  public:
    using ClientId = std::int64_t;

    ControlBroadcaster() = default;
    ControlBroadcaster(const ControlBroadcaster&) = delete;
    ControlBroadcaster& operator=(const ControlBroadcaster&) = delete;

    // Records the appearance (replayed to later clients), then broadcasts it.
    void setAppearance(bool dark);
    std::optional<bool> currentAppearanceDark() const;
    // Records the capability's status (replayed to later clients), then broadcasts it.
    void setCapability(std::string name, std::string status);
    std::map<std::string, std::string> currentCapabilities() const;
    void setOpenWidgetId(std::optional<std::string> widgetId);  // sends nothing
    std::optional<std::string> currentOpenWidgetId() const;

    // The sink receives every message broadcast from now on.
    ClientId subscribe(std::shared_ptr<ControlSink> sink);
    // The sink is first given the current state (the active widget given, the last appearance, each
    // capability's last status), then every message broadcast from now on, in one step: nothing
    // broadcast meanwhile is lost or reaches it before the state it follows.
    ClientId subscribeWithState(std::shared_ptr<ControlSink> sink,
                                const std::optional<std::string>& activeWidgetId);
    // Finishes and drops the client's sink; when no client remains the open widget is forgotten.
    void unsubscribe(ClientId id);
    void broadcast(const kit::ControlMessage& message);
    std::size_t clientCount() const;

  private:
    void broadcastLocked(const kit::ControlMessage& message);

    mutable std::mutex mutex_;
    std::map<ClientId, std::shared_ptr<ControlSink>> clients_;
    ClientId nextId_ = 0;
    std::optional<bool> lastAppearanceDark_;
    std::map<std::string, std::string> capabilities_;
    std::optional<std::string> openWidgetId_;
};

}  // namespace quorl::server
