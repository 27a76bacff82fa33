#include "Platform/Http/ConnectionLimiter.h"

#include <malloc.h>
#include <sys/ioctl.h>

#include <algorithm>

namespace quorl::http {

namespace {

constexpr std::size_t kTrimAfterPeak = 64;
// Past-grace connections looked at for one admission; all of them busy means the server is behind,
// and a place frees soon.
constexpr int kMaxLooks = 32;

std::function<ConnectionLimiter::TimePoint()> clockOf(const Limits& limits) {
    if (limits.shedClock) return limits.shedClock;
    return [] { return std::chrono::steady_clock::now(); };
}

}  // namespace

ConnectionLimiter::Slot::Slot(std::shared_ptr<ConnectionLimiter> limiter, std::uint64_t id)
    : limiter_(std::move(limiter)), id_(id) {}

ConnectionLimiter::Slot::~Slot() {
    limiter_->release(id_);
}

bool ConnectionLimiter::Slot::attach(std::weak_ptr<Closable> owner) {
    return limiter_->attach(id_, std::move(owner));
}

void ConnectionLimiter::Slot::setSheddable(bool sheddable) {
    if (sheddable == sheddable_) return;
    sheddable_ = sheddable;
    limiter_->setSheddable(id_, sheddable);
}

ConnectionLimiter::ConnectionLimiter(const Limits& limits)
    : maxConnections_(limits.maxConnections),
      maxPerPeer_(limits.maxConnectionsPerPeer),
      grace_(limits.shedGrace),
      clock_(clockOf(limits)) {}

bool ConnectionLimiter::hasUnreadBytes(int socket) {
    int unread = 0;
    return socket >= 0 && ::ioctl(socket, FIONREAD, &unread) == 0 && unread > 0;
}

ConnectionLimiter::Admission ConnectionLimiter::admit(const std::string& peer, Milliseconds silentFor,
                                                      int socket) {
    std::vector<std::shared_ptr<Closable>> victims;
    Admission admission;
    {
        std::lock_guard lock(mutex_);
        const TimePoint now = clock_();
        const TimePoint since = now - std::max(silentFor, Milliseconds(0));
        admission = decide(peer, since, now, victims);
        if (admission.outcome == Admission::Outcome::admitted) admission.slot = enter(peer, since, socket);
        waiting_ = admission.outcome == Admission::Outcome::waiting;
    }
    // Told outside the lock: a connection's last owner may be this list, and its end gives its place back.
    for (auto& victim : victims) victim->abort();
    return admission;
}

void ConnectionLimiter::setOnRoom(std::function<void()> onRoom) {
    std::lock_guard lock(mutex_);
    onRoom_ = std::move(onRoom);
}

std::size_t ConnectionLimiter::size() const {
    std::lock_guard lock(mutex_);
    return live_;
}

ConnectionLimiter::Admission ConnectionLimiter::decide(const std::string& peer, TimePoint since,
                                                       TimePoint now,
                                                       std::vector<std::shared_ptr<Closable>>& victims) {
    using Outcome = Admission::Outcome;
    if (maxPerPeer_) {
        auto count = perPeer_.find(peer);
        if (count != perPeer_.end() && count->second >= *maxPerPeer_) {
            auto own = oldestIdle(&peer, now);
            if (own == sheddable_.end() || since < own->first) return {Outcome::refused};
            shed(own, victims);
        }
    }
    if (live_ < maxConnections_) return {Outcome::admitted};
    auto oldest = oldestIdle(nullptr, now);
    if (oldest != sheddable_.end() && oldest->first <= since) {
        shed(oldest, victims);
        return {Outcome::admitted};
    }
    // The newcomer itself has been silent longest: it is the one to go.
    if (isPastGrace(since, now)) return {Outcome::refused};
    if (sheddable_.empty()) return {Outcome::waiting};
    return {Outcome::waiting, nullptr, retryAfter(now)};
}

std::set<ConnectionLimiter::Key>::iterator ConnectionLimiter::oldestIdle(const std::string* peer,
                                                                         TimePoint now) {
    int looks = 0;
    for (auto candidate = sheddable_.begin(); candidate != sheddable_.end(); ++candidate) {
        // Oldest first: the rest are younger still.
        if (!isPastGrace(candidate->first, now) || looks == kMaxLooks) break;
        const Entry& entry = entries_.at(candidate->second);
        if (peer && entry.peer != *peer) continue;
        ++looks;
        if (!hasUnreadBytes(entry.socket)) return candidate;
    }
    return sheddable_.end();
}

Milliseconds ConnectionLimiter::retryAfter(TimePoint now) const {
    for (const Key& candidate : sheddable_) {
        if (!isPastGrace(candidate.first, now))
            return std::chrono::ceil<Milliseconds>(candidate.first + grace_ - now);
    }
    return grace_;
}

bool ConnectionLimiter::isPastGrace(TimePoint since, TimePoint now) const {
    return now - since >= grace_;
}

void ConnectionLimiter::shed(std::set<Key>::iterator candidate,
                             std::vector<std::shared_ptr<Closable>>& victims) {
    Entry& entry = entries_.at(candidate->second);
    sheddable_.erase(candidate);
    entry.sheddableSince.reset();
    // It no longer counts from now on: its close is on its way.
    entry.shed = true;
    forget(entry);
    if (auto owner = entry.owner.lock()) victims.push_back(std::move(owner));
}

std::unique_ptr<ConnectionLimiter::Slot> ConnectionLimiter::enter(const std::string& peer, TimePoint since,
                                                                  int socket) {
    const std::uint64_t id = ++nextId_;
    entries_.emplace(id, Entry{peer, socket, {}, since, false});
    sheddable_.emplace(since, id);
    ++perPeer_[peer];
    ++live_;
    peak_ = std::max(peak_, live_);
    return std::make_unique<Slot>(shared_from_this(), id);
}

void ConnectionLimiter::forget(Entry& entry) {
    --live_;
    auto count = perPeer_.find(entry.peer);
    if (--count->second == 0) perPeer_.erase(count);
}

bool ConnectionLimiter::attach(std::uint64_t id, std::weak_ptr<Closable> owner) {
    std::lock_guard lock(mutex_);
    Entry& entry = entries_.at(id);
    if (entry.shed) return false;
    entry.owner = std::move(owner);
    return true;
}

void ConnectionLimiter::setSheddable(std::uint64_t id, bool sheddable) {
    // Read before the lock: every request turns its connection busy and idle again, on every io thread.
    const TimePoint now = sheddable ? clock_() : TimePoint();
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        Entry& entry = entries_.at(id);
        if (entry.shed) return;
        if (entry.sheddableSince) {
            sheddable_.erase({*entry.sheddableSince, id});
            entry.sheddableSince.reset();
        }
        if (!sheddable) return;
        entry.sheddableSince = now;
        sheddable_.emplace(*entry.sheddableSince, id);
        // A waiting listener may now wait for this one's grace.
        wake = takeWaiter();
    }
    if (wake) wake();
}

void ConnectionLimiter::release(std::uint64_t id) {
    bool trim = false;
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        auto found = entries_.find(id);
        Entry& entry = found->second;
        if (entry.sheddableSince) sheddable_.erase({*entry.sheddableSince, id});
        if (!entry.shed) {
            forget(entry);
            wake = takeWaiter();
        }
        entries_.erase(found);
        if (peak_ >= kTrimAfterPeak && live_ * 4 <= peak_) {
            trim = true;
            peak_ = live_;
        }
    }
    if (wake) wake();
    if (trim) ::malloc_trim(0);
}

std::function<void()> ConnectionLimiter::takeWaiter() {
    if (!waiting_ || !onRoom_) return {};
    waiting_ = false;
    return onRoom_;
}

}  // namespace quorl::http
