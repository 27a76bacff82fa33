/*
 * Maps ids from a rising counter to each connection's session token and close callback under one
 * mutex; add() returns the id that remove() takes, and closeSession() pulls a token's entries out
 * before calling their callbacks.
 */
#include "QuorlServer/LiveConnections.h"

#include <vector>

namespace quorl::server {

LiveConnections::Id LiveConnections::add(std::string sessionToken, std::function<void()> close) {
    std::lock_guard lock(mutex_);
    Id id = nextId_++;
    entries_.emplace(id, Entry{std::move(sessionToken), std::move(close)});
    return id;
}

void LiveConnections::remove(Id id) {
    std::lock_guard lock(mutex_);
    entries_.erase(id);
}

void LiveConnections::closeSession(const std::string& sessionToken) {
    std::vector<std::function<void()>> closers;
    {
        std::lock_guard lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (it->second.sessionToken == sessionToken) {
                closers.push_back(std::move(it->second.close));
                // Erased here, so a remove() from the callback finds nothing.
                it = entries_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Outside the lock: a closing connection may report back through remove().
    for (auto& close : closers) close();
}

std::size_t LiveConnections::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace quorl::server
