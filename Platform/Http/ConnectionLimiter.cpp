/*
 * Caps open connections in total and per peer, and makes room for newcomers by asking an existing
 * connection to leave. admit() decides under the mutex and either hands out a Slot, refuses, or
 * leaves the listener waiting after asking one connection through makeRoom(). Each connection's
 * Slot then reports its standing, answers an ask through leave(), and gives its place back through
 * release(). Entries not yet asked sit in the idle_ or incomplete_ set, ordered by (since, id), so
 * begin() is always the longest-standing one. onRoom_ wakes a waiting listener once, and
 * onStandings_ gets the counts after each change.
 */
#include "Platform/Http/ConnectionLimiter.h"

#include <malloc.h>

#include <algorithm>

namespace quorl::http {

namespace {

// The peak must reach at least this many entries before a fall back to a quarter of it triggers
// malloc_trim.
constexpr std::size_t kTrimAfterPeak = 64;

// Uses the limits' shedClock when one is set; otherwise the steady clock.
std::function<ConnectionLimiter::TimePoint()> clockOf(const Limits& limits) {
    if (limits.shedClock) return limits.shedClock;
    return [] { return std::chrono::steady_clock::now(); };
}

}  // namespace

ConnectionLimiter::Slot::Slot(std::shared_ptr<ConnectionLimiter> limiter, std::uint64_t id,
                              TimePoint admittedAt)
    : limiter_(std::move(limiter)), id_(id), admittedAt_(admittedAt), since_(admittedAt) {}

ConnectionLimiter::Slot::~Slot() {
    release();
}

// Returns false once released. Otherwise it returns the limiter's answer on whether this place was
// asked to leave before its owner attached.
bool ConnectionLimiter::Slot::attach(std::weak_ptr<Closable> owner) {
    return !released_ && limiter_->attach(id_, std::move(owner));
}

// A busy standing carries no time. The cached standing_/since_ skips the lock when nothing
// changed.
void ConnectionLimiter::Slot::setStanding(Standing standing, TimePoint since) {
    if (standing == Standing::busy) since = {};
    if (released_ || (standing == standing_ && since == since_)) return;
    standing_ = standing;
    since_ = since;
    limiter_->setStanding(id_, standing, since);
}

// Returns true when the place is given back and the caller must close. On false the slot keeps its
// place with the new standing.
bool ConnectionLimiter::Slot::leave(Standing standing, TimePoint since) {
    if (released_) return true;
    if (standing == Standing::busy) since = {};
    // Read before the lock, as every clock reading here.
    if (limiter_->leave(id_, standing, since, now())) {
        released_ = true;
        return true;
    }
    standing_ = standing;
    since_ = since;
    return false;
}

// Idempotent, so the destructor can call it after an explicit release or a successful leave.
void ConnectionLimiter::Slot::release() {
    if (released_) return;
    released_ = true;
    limiter_->release(id_);
}

ConnectionLimiter::TimePoint ConnectionLimiter::Slot::now() const {
    return limiter_->clock_();
}

ConnectionLimiter::ConnectionLimiter(const Limits& limits)
    : maxConnections_(limits.maxConnections),
      maxPerPeer_(limits.maxConnectionsPerPeer),
      grace_(limits.shedGrace),
      clock_(clockOf(limits)),
      onStandings_(limits.onStandings) {}

// silentFor backdates the newcomer: silent for 3 s gives since = now − 3 s. A negative value is
// clamped to 0, which leaves since == now, meaning not silent.
ConnectionLimiter::Admission ConnectionLimiter::admit(const std::string& peer, Milliseconds silentFor) {
    std::shared_ptr<Closable> asked;
    Admission admission;
    {
        std::lock_guard lock(mutex_);
        const TimePoint now = clock_();
        const TimePoint since = now - std::max(silentFor, Milliseconds(0));
        admission = decide(peer, since, now, asked);
        if (admission.outcome == Admission::Outcome::admitted) admission.slot = enter(peer, since);
        // Any outcome other than waiting clears the flag, so a later release wakes nobody.
        waiting_ = admission.outcome == Admission::Outcome::waiting;
        reportStandings();
    }
    // Asked outside the lock: its answer comes from another thread and takes the lock, and this may be
    // the connection's last owner.
    if (asked) asked->makeRoom();
    return admission;
}

void ConnectionLimiter::setOnRoom(std::function<void()> onRoom) {
    std::lock_guard lock(mutex_);
    onRoom_ = std::move(onRoom);
}

std::size_t ConnectionLimiter::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

// Checks run in order: the peer's own cap, then the total cap, then refusing a silent newcomer.
// After that it waits on an ask already out, asks the oldest idle connection, asks the oldest
// incomplete one past grace, or else waits with a retry hint.
ConnectionLimiter::Admission ConnectionLimiter::decide(const std::string& peer, TimePoint since,
                                                       TimePoint now, std::shared_ptr<Closable>& asked) {
    using Outcome = Admission::Outcome;
    if (maxPerPeer_) {
        auto found = peers_.find(peer);
        if (found != peers_.end() && found->second.count >= *maxPerPeer_)
            return decideForPeer(found->second, since, now, asked);
    }
    if (entries_.size() < maxConnections_) return {Outcome::admitted};
    // A newcomer silent past the grace is the one to go: nothing is closed for it.
    if (isSilentPastGrace(since, now)) return {Outcome::refused};
    // The answer of the one asked already wakes the listener.
    if (asked_ > 0) return {Outcome::waiting};
    // idle_ is ordered by (since, id), so begin() has stood idle longest.
    if (!idle_.empty()) {
        const std::uint64_t id = idle_.begin()->second;
        ask(id, entries_.at(id), asked);
        return {Outcome::waiting};
    }
    if (!incomplete_.empty() && isPastGrace(incomplete_.begin()->first, now)) {
        const std::uint64_t id = incomplete_.begin()->second;
        ask(id, entries_.at(id), asked);
        return {Outcome::waiting};
    }
    // Nothing to ask, so no answer will wake the listener; it retries after the returned delay
    // instead.
    return {Outcome::waiting, nullptr, retryAfter(since, now)};
}

// Never makes the listener wait for more than the answer of one of the peer's own connections.
ConnectionLimiter::Admission ConnectionLimiter::decideForPeer(Peer& peer, TimePoint since, TimePoint now,
                                                              std::shared_ptr<Closable>& asked) {
    using Outcome = Admission::Outcome;
    if (isSilentPastGrace(since, now)) return {Outcome::refused};
    if (peer.asked > 0) return {Outcome::waiting};
    // Picks among the peer's own connections that are not yet asked and may be asked.
    std::optional<std::uint64_t> best;
    for (const std::uint64_t id : peer.ids) {
        const Entry& entry = entries_.at(id);
        if (entry.asked || !mayAsk(entry, since, now)) continue;
        if (!best) {
            best = id;
            continue;
        }
        const Entry& other = entries_.at(*best);
        // Idle ones go before incomplete ones; within each, the longest first.
        const bool idleFirst = entry.standing == Standing::idle && other.standing != Standing::idle;
        const bool sameKindOlder = entry.standing == other.standing && entry.since < other.since;
        if (idleFirst || sameKindOlder) best = id;
    }
    // With no candidate among its own connections, the newcomer is refused rather than left
    // waiting on other peers.
    if (!best) return {Outcome::refused};
    ask(*best, entries_.at(*best), asked);
    return {Outcome::waiting};
}

// An incomplete connection is asked only if it is past grace and began no later than the newcomer.
// With grace 5 s, one incomplete for 6 s may be asked for a newcomer silent 2 s, but not for one
// whose since is older.
bool ConnectionLimiter::mayAsk(const Entry& entry, TimePoint since, TimePoint now) const {
    switch (entry.standing) {
        case Standing::idle:
            return true;
        case Standing::incomplete:
            return isPastGrace(entry.since, now) && entry.since <= since;
        case Standing::busy:
            return false;
    }
    return false;
}

// Example with grace 5 s: the oldest incomplete began 2 s ago, giving 3 s; a newcomer silent 4 s
// gives 1 s; the result is 1 s, rounded up to whole milliseconds.
std::optional<Milliseconds> ConnectionLimiter::retryAfter(TimePoint since, TimePoint now) const {
    std::optional<TimePoint> next;
    // Nothing incomplete is past the grace here (it would have been asked): the oldest passes it first.
    if (!incomplete_.empty()) next = incomplete_.begin()->first + grace_;
    // A silent newcomer is refused once it passes the grace itself.
    if (since < now) next = std::min(next.value_or(TimePoint::max()), since + grace_);
    if (!next) return std::nullopt;
    return std::max(std::chrono::ceil<Milliseconds>(*next - now), Milliseconds(0));
}

bool ConnectionLimiter::isPastGrace(TimePoint since, TimePoint now) const {
    return now - since >= grace_;
}

bool ConnectionLimiter::isSilentPastGrace(TimePoint since, TimePoint now) const {
    // since == now marks a newcomer with no silence, which is never refused on this ground.
    return since < now && isPastGrace(since, now);
}

// Taking the entry out of its queue keeps it from being asked twice; asked_ and the peer's count
// hold the listener waiting until its answer arrives.
void ConnectionLimiter::ask(std::uint64_t id, Entry& entry, std::shared_ptr<Closable>& asked) {
    dequeue(id, entry);
    entry.asked = true;
    ++asked_;
    ++peers_.at(entry.peer).asked;
    // None: its connection has not started yet (attach() tells it) or is going (its release answers).
    asked = entry.owner.lock();
}

// Ids start at 1. A new entry begins incomplete from the newcomer's since, and per-peer ids are
// kept only when a per-peer cap exists.
std::unique_ptr<ConnectionLimiter::Slot> ConnectionLimiter::enter(const std::string& peer, TimePoint since) {
    const std::uint64_t id = ++nextId_;
    auto [entry, added] = entries_.emplace(id, Entry{peer, Standing::incomplete, since, {}, false});
    enqueue(id, entry->second);
    Peer& counts = peers_[peer];
    ++counts.count;
    if (maxPerPeer_) counts.ids.push_back(id);
    peak_ = std::max(peak_, entries_.size());
    return std::make_unique<Slot>(shared_from_this(), id, since);
}

// Busy connections sit in no queue, so they are never chosen to leave.
std::set<ConnectionLimiter::Key>* ConnectionLimiter::queueOf(Standing standing) {
    switch (standing) {
        case Standing::idle:
            return &idle_;
        case Standing::incomplete:
            return &incomplete_;
        case Standing::busy:
            return nullptr;
    }
    return nullptr;
}

void ConnectionLimiter::enqueue(std::uint64_t id, const Entry& entry) {
    if (auto* queue = queueOf(entry.standing)) queue->emplace(entry.since, id);
}

void ConnectionLimiter::dequeue(std::uint64_t id, const Entry& entry) {
    if (auto* queue = queueOf(entry.standing)) queue->erase({entry.since, id});
}

// An asked entry is in no queue, so its ask counters are undone instead of dequeuing it. The peer
// record goes with its last connection.
void ConnectionLimiter::giveBack(std::unordered_map<std::uint64_t, Entry>::iterator found) {
    const std::uint64_t id = found->first;
    Entry& entry = found->second;
    auto peer = peers_.find(entry.peer);
    if (entry.asked) {
        --asked_;
        --peer->second.asked;
    } else {
        dequeue(id, entry);
    }
    if (maxPerPeer_) std::erase(peer->second.ids, id);
    if (--peer->second.count == 0) peers_.erase(peer);
    entries_.erase(found);
}

bool ConnectionLimiter::attach(std::uint64_t id, std::weak_ptr<Closable> owner) {
    std::lock_guard lock(mutex_);
    Entry& entry = entries_.at(id);
    entry.owner = std::move(owner);
    return entry.asked;
}

// An asked connection only records its standing here; it is re-queued by leave(), and the waiter
// is not woken until that answer.
void ConnectionLimiter::setStanding(std::uint64_t id, Standing standing, TimePoint since) {
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        Entry& entry = entries_.at(id);
        // An asked connection is in no queue; its answer says where it goes.
        if (!entry.asked) dequeue(id, entry);
        entry.standing = standing;
        entry.since = since;
        if (entry.asked) return;
        enqueue(id, entry);
        reportStandings();
        // A waiting listener may now ask this one, or wait for its grace.
        if (standing != Standing::busy) wake = takeWaiter();
    }
    if (wake) wake();
}

// Unlike setStanding, it settles an ask. The connection leaves if idle or incomplete past grace;
// otherwise it becomes unasked and rejoins its queue.
bool ConnectionLimiter::leave(std::uint64_t id, Standing standing, TimePoint since, TimePoint now) {
    std::function<void()> wake;
    bool left = false;
    bool trim = false;
    {
        std::lock_guard lock(mutex_);
        auto found = entries_.find(id);
        Entry& entry = found->second;
        if (!entry.asked) {
            // Nobody asked (any more): only note how it stands.
            dequeue(id, entry);
            entry.standing = standing;
            entry.since = since;
            enqueue(id, entry);
            reportStandings();
            return false;
        }
        entry.standing = standing;
        entry.since = since;
        // With grace 5 s, an incomplete connection that began 7 s ago leaves; one that began 2 s
        // ago stays.
        left = standing == Standing::idle || (standing == Standing::incomplete && isPastGrace(since, now));
        if (left) {
            giveBack(found);
            trim = burstEnded();
        } else {
            entry.asked = false;
            --asked_;
            --peers_.at(entry.peer).asked;
            enqueue(id, entry);
        }
        reportStandings();
        // Either way the waiting newcomer gets its answer: a place, or the next one to ask.
        wake = takeWaiter();
    }
    if (wake) wake();
    // Trimming runs outside the lock, after the waiter is woken.
    if (trim) ::malloc_trim(0);
    return left;
}

void ConnectionLimiter::release(std::uint64_t id) {
    std::function<void()> wake;
    bool trim = false;
    {
        std::lock_guard lock(mutex_);
        auto found = entries_.find(id);
        if (found == entries_.end()) return;
        giveBack(found);
        trim = burstEnded();
        reportStandings();
        wake = takeWaiter();
    }
    if (wake) wake();
    if (trim) ::malloc_trim(0);
}

// Example: peak 200 and 50 entries left gives 50 × 4 = 200, which is not above 200, so it trims
// and resets the peak to 50.
bool ConnectionLimiter::burstEnded() {
    if (peak_ < kTrimAfterPeak || entries_.size() * 4 > peak_) return false;
    peak_ = entries_.size();
    return true;
}

void ConnectionLimiter::reportStandings() const {
    if (!onStandings_) return;
    const std::size_t idle = idle_.size();
    const std::size_t incomplete = incomplete_.size();
    // Busy is whatever is in neither queue, asked entries included.
    onStandings_({.busy = entries_.size() - idle - incomplete, .incomplete = incomplete, .idle = idle});
}

// One wake for each waiting admit: the flag is cleared so later events do not call onRoom_ again.
std::function<void()> ConnectionLimiter::takeWaiter() {
    if (!waiting_ || !onRoom_) return {};
    waiting_ = false;
    return onRoom_;
}

}  // namespace quorl::http
