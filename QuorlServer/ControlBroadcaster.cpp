/*
 * Keeps the hub's control state and its subscribed sinks behind one mutex: setters record state
 * and, for appearance and capabilities, push a message to every sink before the lock is released,
 * while subscribeWithState replays the recorded state into a new sink and adds it in that same
 * locked step.
 */
#include "QuorlServer/ControlBroadcaster.h"

namespace quorl::server {

void ControlBroadcaster::setAppearance(bool dark) {
    std::lock_guard lock(mutex_);
    lastAppearanceDark_ = dark;
    broadcastLocked(kit::ControlMessage::appearance(dark));
}

std::optional<bool> ControlBroadcaster::currentAppearanceDark() const {
    std::lock_guard lock(mutex_);
    return lastAppearanceDark_;
}

void ControlBroadcaster::setCapability(std::string name, std::string status) {
    std::lock_guard lock(mutex_);
    capabilities_[name] = status;
    broadcastLocked(kit::ControlMessage::capability(std::move(name), std::move(status)));
}

std::map<std::string, std::string> ControlBroadcaster::currentCapabilities() const {
    std::lock_guard lock(mutex_);
    return capabilities_;
}

void ControlBroadcaster::setOpenWidgetId(std::optional<std::string> widgetId) {
    std::lock_guard lock(mutex_);
    openWidgetId_ = std::move(widgetId);
}

std::optional<std::string> ControlBroadcaster::currentOpenWidgetId() const {
    std::lock_guard lock(mutex_);
    return openWidgetId_;
}

ControlBroadcaster::ClientId ControlBroadcaster::subscribe(std::shared_ptr<ControlSink> sink) {
    std::lock_guard lock(mutex_);
    ClientId id = nextId_++;
    clients_.emplace(id, std::move(sink));
    return id;
}

ControlBroadcaster::ClientId ControlBroadcaster::subscribeWithState(
    std::shared_ptr<ControlSink> sink, const std::optional<std::string>& activeWidgetId) {
    std::lock_guard lock(mutex_);
    // Replay order is the active widget, the appearance, then capabilities in the map's key order;
    // anything absent is skipped.
    if (activeWidgetId) sink->push(kit::ControlMessage::setActiveWidget(*activeWidgetId));
    if (lastAppearanceDark_) sink->push(kit::ControlMessage::appearance(*lastAppearanceDark_));
    for (const auto& [name, status] : capabilities_)
        sink->push(kit::ControlMessage::capability(name, status));
    ClientId id = nextId_++;
    clients_.emplace(id, std::move(sink));
    return id;
}

void ControlBroadcaster::unsubscribe(ClientId id) {
    std::lock_guard lock(mutex_);
    if (auto client = clients_.find(id); client != clients_.end()) {
        // finish runs before the sink is dropped; an id that is unknown or already removed is
        // ignored.
        client->second->finish();
        clients_.erase(client);
    }
    // Checked on every call, so even an unknown id clears the open widget once no client remains.
    if (clients_.empty()) openWidgetId_.reset();
}

void ControlBroadcaster::broadcast(const kit::ControlMessage& message) {
    std::lock_guard lock(mutex_);
    broadcastLocked(message);
}

// Expects mutex_ to be held by the caller; std::mutex is not recursive, so this does not lock
// again.
void ControlBroadcaster::broadcastLocked(const kit::ControlMessage& message) {
    for (const auto& [id, sink] : clients_) sink->push(message);
}

std::size_t ControlBroadcaster::clientCount() const {
    std::lock_guard lock(mutex_);
    return clients_.size();
}

}  // namespace quorl::server
