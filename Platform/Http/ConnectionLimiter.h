// How many connections one listener holds, in all and per peer address, and which of them to ask for
// their place when a newcomer needs one. Internal; one per listener. Thread-safe: one mutex, never held
// while a connection is asked for its place or the listener is woken.
//
// Every admitted connection holds a Slot and reports through it how it stands (Standing):
// - idle: it has finished an exchange and waits for its next request. Asked for its place at once, the
//   one idle longest first, as mature servers close idle keep-alive connections when connections run
//   short; so a flood of connections that asked once cannot make the others wait.
// - incomplete: it has not yet sent a whole request (TLS handshake, head, a TLS record or an unproven
//   body still arriving, silent since accepted), or it is closing. Asked only once it has been so for
//   longer than the grace (about a second, counted from its TCP handshake for its first request), the
//   longest first, so a fresh connection is never closed for another fresh one.
// - busy: a request being answered, one that showed its credential, a stream, an authenticated
//   WebSocket, or bytes its peer finished sending not yet read. Never asked.
//
// Asking is a round trip: the connection answers on its own io thread, where it knows for certain
// whether bytes its peer finished sending wait unread (in the socket, decrypted in the TLS engine) or a
// request is in progress. What the peer has not finished (part of a TLS record, a head, a frame) keeps
// nothing. If it still may go, it gives its place back (Slot::leave) and closes; otherwise it keeps the
// place and counts as busy until it reports again. Either answer wakes the listener, which holds the
// newcomer meanwhile, so the cap is never passed and no request the server has already received is lost.
//
// A newcomer to a full listener with nothing to ask waits: the listener stops accepting until it is
// woken (a place was given back, a connection turned idle or incomplete, an asked one answered) or the
// oldest incomplete connection passes the grace (admit says when). A newcomer from an address at its own
// cap asks only among that address's connections and is refused when none may be asked, so one address
// cannot hold up the others for longer than that one answer. A newcomer that has itself been silent past
// the grace (it sent nothing while it waited in the listen backlog) is refused when the listener is
// full, so a backlog of silent connections drains at once.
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

    enum class Standing { busy, incomplete, idle };

    // One admitted connection's place. Used on its connection's io thread; gives the place back when
    // released or destroyed (on any thread).
    class Slot {
      public:
        Slot(std::shared_ptr<ConnectionLimiter> limiter, std::uint64_t id, TimePoint admittedAt);
        ~Slot();
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;

        // The connection to ask for this place (again after a WebSocket took it over). True when it was
        // asked before it could be reached: the caller answers at once with leave().
        bool attach(std::weak_ptr<Closable> owner);
        // How the connection stands now. `since`: when it turned idle, or when its incomplete request
        // (or its close) began; ignored for busy. Costs nothing when nothing changed.
        void setStanding(Standing standing, TimePoint since = {});
        // The answer to Closable::makeRoom(), with how the connection stands now (busy when bytes its
        // peer finished sending wait unread). True: the place is given back and the caller closes. False: the
        // connection stays, with this standing.
        bool leave(Standing standing, TimePoint since = {});
        // Gives the place back now (when the connection closes); again, or after leave(), does nothing.
        void release();

        // On the limiter's clock: when the connection's TCP handshake was, as well as the listener
        // could tell, and the time now.
        TimePoint admittedAt() const { return admittedAt_; }
        TimePoint now() const;

      private:
        const std::shared_ptr<ConnectionLimiter> limiter_;
        const std::uint64_t id_;
        const TimePoint admittedAt_;
        Standing standing_ = Standing::incomplete;
        TimePoint since_;
        bool released_ = false;
    };

    struct Admission {
        enum class Outcome { admitted, refused, waiting };
        Outcome outcome = Outcome::refused;
        std::unique_ptr<Slot> slot{};  // when admitted
        // When waiting: how long until the next moment something may change without a wake-up (the
        // oldest incomplete connection or the newcomer itself passes the grace); absent: only a
        // wake-up says when to try again.
        std::optional<Milliseconds> retryAfter{};
    };

    // Use std::make_shared. Takes the caps, the grace and its clock from `limits`.
    explicit ConnectionLimiter(const Limits& limits);

    // Decides on a new connection from `peer` (its address) that has sent nothing for `silentFor` (zero
    // when bytes of it are waiting). A new connection starts incomplete, counted from its handshake
    // (now - silentFor for a silent one). When a cap is reached it may ask one connection for its place
    // and answer `waiting`; the answer wakes the listener.
    Admission admit(const std::string& peer, Milliseconds silentFor = Milliseconds(0));
    // Called once, from any thread and outside the lock, after admit() answered `waiting` and then
    // something changed that may let the newcomer in: the listener should try again.
    void setOnRoom(std::function<void()> onRoom);
    // Connections admitted whose places are not given back.
    std::size_t size() const;

  private:
    using Key = std::pair<TimePoint, std::uint64_t>;  // since, id
    struct Entry {
        std::string peer;
        Standing standing = Standing::incomplete;
        TimePoint since;
        std::weak_ptr<Closable> owner;
        bool asked = false;  // asked for its place and not answered yet; then in no queue
    };
    struct Peer {
        std::vector<std::uint64_t> ids;  // only where there is a cap per address
        std::size_t count = 0;
        std::size_t asked = 0;
    };

    Admission decide(const std::string& peer, TimePoint since, TimePoint now,
                     std::shared_ptr<Closable>& asked);
    Admission decideForPeer(Peer& peer, TimePoint since, TimePoint now, std::shared_ptr<Closable>& asked);
    std::optional<Milliseconds> retryAfter(TimePoint since, TimePoint now) const;
    bool isPastGrace(TimePoint since, TimePoint now) const;
    // A newcomer counted from `since` has sent nothing for the grace or longer.
    bool isSilentPastGrace(TimePoint since, TimePoint now) const;
    // Whether `entry` may be asked for its place now by a newcomer counted from `since`.
    bool mayAsk(const Entry& entry, TimePoint since, TimePoint now) const;
    void ask(std::uint64_t id, Entry& entry, std::shared_ptr<Closable>& asked);
    std::unique_ptr<Slot> enter(const std::string& peer, TimePoint since);
    std::set<Key>* queueOf(Standing standing);
    void enqueue(std::uint64_t id, const Entry& entry);
    void dequeue(std::uint64_t id, const Entry& entry);
    void giveBack(std::unordered_map<std::uint64_t, Entry>::iterator found);

    bool attach(std::uint64_t id, std::weak_ptr<Closable> owner);
    void setStanding(std::uint64_t id, Standing standing, TimePoint since);
    bool leave(std::uint64_t id, Standing standing, TimePoint since, TimePoint now);
    void release(std::uint64_t id);
    std::function<void()> takeWaiter();
    // After a place is given back: whether a burst has just ended (then the heap is trimmed).
    bool burstEnded();
    // Tells the observer, if any, how the connections stand now. Under the lock.
    void reportStandings() const;

    const std::size_t maxConnections_;
    const std::optional<std::size_t> maxPerPeer_;
    const Milliseconds grace_;
    const std::function<TimePoint()> clock_;
    const std::function<void(const Standings&)> onStandings_;
    mutable std::mutex mutex_;
    std::unordered_map<std::uint64_t, Entry> entries_;
    std::set<Key> idle_;        // idle longest first
    std::set<Key> incomplete_;  // incomplete longest first
    std::unordered_map<std::string, Peer> peers_;
    std::size_t asked_ = 0;  // asked and not answered
    std::function<void()> onRoom_;
    bool waiting_ = false;  // admit() answered `waiting` and nobody was woken since
    std::size_t peak_ = 0;  // since the last trim
    std::uint64_t nextId_ = 0;
};

}  // namespace quorl::http
