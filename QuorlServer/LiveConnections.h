// The live connections of each session: the event streams and the authenticated control channel a
// phone holds open under its session token, so that dropping the session (unpair, pairing again) can
// close them at once instead of letting them run on with a revoked credential.
//
// Threading: one mutex; close callbacks run outside it, on the thread that drops the session.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace quorl::server {

class LiveConnections {
  public:
    using Id = std::uint64_t;

    // Registers a connection held under `sessionToken`; `close` ends it (it must not block).
    Id add(std::string sessionToken, std::function<void()> close);
    // Forgets a connection that ended; an unknown id does nothing.
    void remove(Id id);
    // Closes and forgets every connection held under `sessionToken`.
    void closeSession(const std::string& sessionToken);
    std::size_t size() const;

  private:
    struct Entry {
        std::string sessionToken;
        std::function<void()> close;
    };

    mutable std::mutex mutex_;
    std::map<Id, Entry> entries_;
    Id nextId_ = 0;
};

}  // namespace quorl::server
