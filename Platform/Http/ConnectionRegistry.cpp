/*
 * Keeps live connections keyed by their address and holds only weak references, so the registry
 * never keeps a connection alive. Stopping sets one flag under the mutex: after that, add refuses,
 * and the removal that empties the map runs the stored callback outside the lock.
 */
#include "Platform/Http/ConnectionRegistry.h"

namespace quorl::http {

bool ConnectionRegistry::add(const std::shared_ptr<Closable>& connection) {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    connections_.emplace(connection.get(), connection);
    return true;
}

void ConnectionRegistry::remove(const Closable* connection) {
    std::function<void()> onEmpty;
    {
        std::lock_guard lock(mutex_);
        if (connections_.erase(connection) == 0) return;
        // The callback is moved out, so it runs only once, and it is called after the lock is
        // released, so it may call back into the registry.
        if (stopping_ && connections_.empty()) onEmpty = std::move(onEmpty_);
    }
    if (onEmpty) onEmpty();
}

std::vector<std::shared_ptr<Closable>> ConnectionRegistry::beginStop(std::function<void()> onEmpty) {
    std::vector<std::shared_ptr<Closable>> live;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        if (!connections_.empty()) {
            onEmpty_ = std::move(onEmpty);
            for (const auto& [key, weak] : connections_) {
                if (auto connection = weak.lock()) live.push_back(std::move(connection));
            }
            return live;
        }
    }
    // When the registry is already empty, the callback is not stored: it runs here at once, on the
    // caller's thread.
    if (onEmpty) onEmpty();
    return live;
}

std::vector<std::shared_ptr<Closable>> ConnectionRegistry::snapshot() const {
    std::vector<std::shared_ptr<Closable>> live;
    std::lock_guard lock(mutex_);
    for (const auto& [key, weak] : connections_) {
        if (auto connection = weak.lock()) live.push_back(std::move(connection));
    }
    return live;
}

void ConnectionRegistry::reset() {
    std::lock_guard lock(mutex_);
    stopping_ = false;
    onEmpty_ = nullptr;
}

}  // namespace quorl::http
