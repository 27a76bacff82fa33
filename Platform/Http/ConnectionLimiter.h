// How many connections one listener holds, in all and per peer address, and which of them to close to
// make room. Internal; one per listener. Thread-safe: one mutex, never held while a connection is told
// to close.
//
// Every accepted connection takes a Slot. A connection is sheddable while it has not proven itself or
// does nothing: TLS handshake, waiting between requests, reading a request head, a request without a
// credential, a WebSocket its application has not authenticated. When a cap is reached, the connection
// that has been sheddable longest (of that peer, for the per-peer cap) is closed to make room; when none
// is sheddable, the new connection is refused. A request that passed its credential guard, its
// streamed answer, and an authenticated WebSocket are never closed to make room.
//
// When a burst has ended (the count fell to a quarter of a peak of at least 64), the heap's free memory
// is handed back to the system, so a storm of connections does not leave the process large.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Platform/Http/ConnectionRegistry.h"

namespace quorl::http {

class ConnectionLimiter : public std::enable_shared_from_this<ConnectionLimiter> {
  public:
    // One admitted connection's place. Used on its connection's io thread; gives the place back when
    // destroyed (on any thread).
    class Slot {
      public:
        Slot(std::shared_ptr<ConnectionLimiter> limiter, std::uint64_t id);
        ~Slot();
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;

        // The connection to close when this place is shed (again after a WebSocket took it over).
        // False when it was shed already: the caller closes at once.
        bool attach(std::weak_ptr<Closable> owner);
        void setSheddable(bool sheddable);

      private:
        const std::shared_ptr<ConnectionLimiter> limiter_;
        const std::uint64_t id_;
        bool sheddable_ = true;
    };

    // Use std::make_shared. `maxPerPeer` absent: no cap per address.
    ConnectionLimiter(std::size_t maxConnections, std::optional<std::size_t> maxPerPeer);

    // A place for a new connection from `peer` (its address), after shedding one if a cap is reached;
    // null when there is no room. A new connection starts sheddable.
    std::unique_ptr<Slot> admit(const std::string& peer);
    // Connections admitted and not shed.
    std::size_t size() const;

  private:
    struct Entry {
        std::string peer;
        std::weak_ptr<Closable> owner;
        std::optional<std::uint64_t> sheddableSince;  // its key in sheddable_
        bool shed = false;
    };

    bool shedOldest(const std::string* peer, std::vector<std::shared_ptr<Closable>>& victims);
    void forget(Entry& entry);
    bool attach(std::uint64_t id, std::weak_ptr<Closable> owner);
    void setSheddable(std::uint64_t id, bool sheddable);
    void release(std::uint64_t id);

    const std::size_t maxConnections_;
    const std::optional<std::size_t> maxPerPeer_;
    mutable std::mutex mutex_;
    std::unordered_map<std::uint64_t, Entry> entries_;
    std::map<std::uint64_t, std::uint64_t> sheddable_;  // since when -> id, longest first
    std::unordered_map<std::string, std::size_t> perPeer_;
    std::size_t live_ = 0;
    std::size_t peak_ = 0;  // since the last trim
    std::uint64_t nextId_ = 0;
    std::uint64_t nextSince_ = 0;
};

}  // namespace quorl::http
