#include "Platform/Http/ConnectionLimiter.h"

#include <malloc.h>

#include <algorithm>

namespace quorl::http {

namespace {

constexpr std::size_t kTrimAfterPeak = 64;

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

ConnectionLimiter::ConnectionLimiter(std::size_t maxConnections, std::optional<std::size_t> maxPerPeer)
    : maxConnections_(maxConnections), maxPerPeer_(maxPerPeer) {}

std::unique_ptr<ConnectionLimiter::Slot> ConnectionLimiter::admit(const std::string& peer) {
    std::vector<std::shared_ptr<Closable>> victims;
    std::uint64_t id = 0;
    {
        std::lock_guard lock(mutex_);
        if (maxPerPeer_) {
            auto count = perPeer_.find(peer);
            if (count != perPeer_.end() && count->second >= *maxPerPeer_ && !shedOldest(&peer, victims)) {
                return nullptr;
            }
        }
        if (live_ >= maxConnections_ && !shedOldest(nullptr, victims)) return nullptr;
        id = ++nextId_;
        const std::uint64_t since = ++nextSince_;
        entries_.emplace(id, Entry{peer, {}, since, false});
        sheddable_.emplace(since, id);
        ++perPeer_[peer];
        ++live_;
        peak_ = std::max(peak_, live_);
    }
    // Told outside the lock: a connection's last owner may be this list, and its end gives its place back.
    for (auto& victim : victims) victim->abort();
    return std::make_unique<Slot>(shared_from_this(), id);
}

std::size_t ConnectionLimiter::size() const {
    std::lock_guard lock(mutex_);
    return live_;
}

bool ConnectionLimiter::shedOldest(const std::string* peer, std::vector<std::shared_ptr<Closable>>& victims) {
    for (auto candidate = sheddable_.begin(); candidate != sheddable_.end(); ++candidate) {
        Entry& entry = entries_.at(candidate->second);
        if (peer && entry.peer != *peer) continue;
        sheddable_.erase(candidate);
        entry.sheddableSince.reset();
        // It no longer counts from now on: its close is on its way.
        entry.shed = true;
        forget(entry);
        if (auto owner = entry.owner.lock()) victims.push_back(std::move(owner));
        return true;
    }
    return false;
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
    std::lock_guard lock(mutex_);
    Entry& entry = entries_.at(id);
    if (entry.shed) return;
    if (entry.sheddableSince) {
        sheddable_.erase(*entry.sheddableSince);
        entry.sheddableSince.reset();
    }
    if (!sheddable) return;
    entry.sheddableSince = ++nextSince_;
    sheddable_.emplace(*entry.sheddableSince, id);
}

void ConnectionLimiter::release(std::uint64_t id) {
    bool trim = false;
    {
        std::lock_guard lock(mutex_);
        auto found = entries_.find(id);
        Entry& entry = found->second;
        if (entry.sheddableSince) sheddable_.erase(*entry.sheddableSince);
        if (!entry.shed) forget(entry);
        entries_.erase(found);
        if (peak_ >= kTrimAfterPeak && live_ * 4 <= peak_) {
            trim = true;
            peak_ = live_;
        }
    }
    if (trim) ::malloc_trim(0);
}

}  // namespace quorl::http
