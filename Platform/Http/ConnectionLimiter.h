// How many connections one listener holds, in all and per peer address, and which of them to close to
// make room. Internal; one per listener. Thread-safe: one mutex, never held while a connection is told
// to close or the listener is woken.
//
// Every admitted connection takes a Slot. A connection is sheddable while it has not proven itself or
// does nothing: TLS handshake, waiting between requests, reading a request head, a request without a
// credential, a WebSocket its application has not authenticated. It may be closed to make room only
// once it has been sheddable for longer than a grace (about a second), and then the one sheddable
// longest goes first, so a fresh connection is never closed for another fresh one; and never while
// bytes from its peer wait unread in its socket, since then the delay is the server's, not the
// peer's (a busy server must not drop the requests it has not got round to). A request that
// passed its credential guard, its streamed answer, and an authenticated WebSocket are never closed.
//
// A newcomer to a full listener with nothing past the grace waits: the listener stops accepting until
// a place is given back (it is woken) or the oldest sheddable connection passes the grace (admit says
// when). A newcomer from an address at its own cap makes room only among that address's connections
// and is refused when none is past the grace; it never makes the listener wait, so one address cannot
// hold up the others. A newcomer that has itself been silent past the grace (it sent nothing while it
// waited in the listen backlog) counts as the one sheddable longest, so a backlog of silent connections
// drains at once instead of one grace per round.
//
// When a burst has ended (the count fell to a quarter of a peak of at least 64), the heap's free memory
// is handed back to the system, so a storm of connections does not leave the process large.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Platform/Http/ConnectionRegistry.h"
#include "Platform/Http/ListenerConfig.h"

namespace quorl::http {

class ConnectionLimiter : public std::enable_shared_from_this<ConnectionLimiter> {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;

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

    struct Admission {
        enum class Outcome { admitted, refused, waiting };
        Outcome outcome = Outcome::refused;
        std::unique_ptr<Slot> slot{};  // when admitted
        // When waiting: how long until the oldest sheddable connection passes the grace; absent when
        // none is sheddable (then only the wake-up says when to try again).
        std::optional<Milliseconds> retryAfter{};
    };

    // Use std::make_shared. Takes the caps, the grace and its clock from `limits`.
    explicit ConnectionLimiter(const Limits& limits);

    // Decides on a new connection from `peer` (its address) that has sent nothing for `silentFor`
    // (zero when it has sent something), closing one connection past the grace to make room if a cap
    // is reached. A new connection starts sheddable. `socket` is its descriptor (-1: not known): a
    // connection whose peer's bytes wait in it unread is busy, however long it has been sheddable,
    // since the delay is the server's own.
    Admission admit(const std::string& peer, Milliseconds silentFor = Milliseconds(0), int socket = -1);
    // Whether bytes from the peer wait unread in the socket.
    static bool hasUnreadBytes(int socket);
    // Called once, from any thread and outside the lock, after admit() answered `waiting` and then a
    // place was given back or a connection turned sheddable: the listener should try again.
    void setOnRoom(std::function<void()> onRoom);
    // Connections admitted and not shed.
    std::size_t size() const;

  private:
    using Key = std::pair<TimePoint, std::uint64_t>;  // sheddable since, id
    struct Entry {
        std::string peer;
        int socket = -1;
        std::weak_ptr<Closable> owner;
        std::optional<TimePoint> sheddableSince;  // with the id, its key in sheddable_
        bool shed = false;
    };

    Admission decide(const std::string& peer, TimePoint since, TimePoint now,
                     std::vector<std::shared_ptr<Closable>>& victims);
    // The connection (of `peer`, when given) idle longest past the grace, with nothing unread.
    std::set<Key>::iterator oldestIdle(const std::string* peer, TimePoint now);
    // When to try again: when the youngest-but-past connection passes the grace, else a grace from now.
    Milliseconds retryAfter(TimePoint now) const;
    bool isPastGrace(TimePoint since, TimePoint now) const;
    void shed(std::set<Key>::iterator candidate, std::vector<std::shared_ptr<Closable>>& victims);
    std::unique_ptr<Slot> enter(const std::string& peer, TimePoint since, int socket);
    void forget(Entry& entry);
    bool attach(std::uint64_t id, std::weak_ptr<Closable> owner);
    void setSheddable(std::uint64_t id, bool sheddable);
    void release(std::uint64_t id);
    std::function<void()> takeWaiter();

    const std::size_t maxConnections_;
    const std::optional<std::size_t> maxPerPeer_;
    const Milliseconds grace_;
    const std::function<TimePoint()> clock_;
    mutable std::mutex mutex_;
    std::unordered_map<std::uint64_t, Entry> entries_;
    std::set<Key> sheddable_;  // longest first
    std::unordered_map<std::string, std::size_t> perPeer_;
    std::function<void()> onRoom_;
    bool waiting_ = false;  // admit() answered `waiting` and nobody was woken since
    std::size_t live_ = 0;
    std::size_t peak_ = 0;  // since the last trim
    std::uint64_t nextId_ = 0;
};

}  // namespace quorl::http
