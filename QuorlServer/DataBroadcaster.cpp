/*
 * Keeps a map from client id to a widget id and a sink, all behind one mutex. subscribe() hands
 * out the id that unsubscribe() later takes, and publish() walks the whole map, matching each
 * client's widget id.
 */
#include "QuorlServer/DataBroadcaster.h"

namespace quorl::server {

DataBroadcaster::ClientId DataBroadcaster::subscribe(std::string widgetId, std::shared_ptr<DataSink> sink) {
    std::lock_guard lock(mutex_);
    ClientId id = nextId_++;
    clients_.emplace(id, Client{std::move(widgetId), std::move(sink)});
    return id;
}

void DataBroadcaster::unsubscribe(ClientId id) {
    std::lock_guard lock(mutex_);
    auto client = clients_.find(id);
    if (client == clients_.end()) return;
    // finish() runs before the erase and under the lock, so no push for this client can follow it.
    client->second.sink->finish();
    clients_.erase(client);
}

void DataBroadcaster::publish(const std::string& widgetId, const kit::DataEnvelope& envelope) {
    std::lock_guard lock(mutex_);
    for (const auto& [id, client] : clients_) {
        if (client.widgetId == widgetId) client.sink->push(envelope);
    }
}

std::size_t DataBroadcaster::clientCount() const {
    std::lock_guard lock(mutex_);
    return clients_.size();
}

}  // namespace quorl::server
