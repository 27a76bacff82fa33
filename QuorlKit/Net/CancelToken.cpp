/*
 * Implements a cancellation flag with wake-up callbacks. Every operation on the token takes its
 * single mutex. cancel() sets the flag and runs each registered waker. subscribe() stores a waker
 * under an increasing id and returns a Subscription that erases that id when it is reset, moved
 * over or destroyed.
 */
#include "QuorlKit/Net/CancelToken.h"

namespace quorl::kit {

// The source's token pointer is cleared, so only the new Subscription will unsubscribe the id.
CancelToken::Subscription::Subscription(Subscription&& other) noexcept
    : token_(other.token_), id_(other.id_) {
    other.token_ = nullptr;
}

CancelToken::Subscription& CancelToken::Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        // Drops this subscription's own registration before taking over the other's, so the old id
        // is not left registered.
        reset();
        token_ = other.token_;
        id_ = other.id_;
        other.token_ = nullptr;
    }
    return *this;
}

CancelToken::Subscription::~Subscription() {
    reset();
}

void CancelToken::Subscription::reset() {
    if (token_) token_->unsubscribe(id_);
    token_ = nullptr;
}

void CancelToken::cancel() {
    std::lock_guard lock(mutex_);
    // A second cancel returns here, so each waker runs at most once.
    if (cancelled_) return;
    cancelled_ = true;
    for (auto& [id, wake] : wakers_) wake();
}

bool CancelToken::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

CancelToken::Subscription CancelToken::subscribe(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    // Called while the token's lock is held. It stays registered, but cancel() will never run it
    // again because the flag is already set.
    if (cancelled_) wake();
    // Ids start at 1 and only grow, so an erase can never remove a later subscriber's entry.
    std::uint64_t id = nextId_++;
    wakers_.emplace(id, std::move(wake));
    return Subscription(this, id);
}

void CancelToken::unsubscribe(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    wakers_.erase(id);
}

}  // namespace quorl::kit
