/*
 * Caches the store's listing JSON keyed by the store's revision; body() returns the cached buffer
 * while the revision matches, otherwise encodes a fresh copy outside the lock.
 */
#include "QuorlServer/ListAnswer.h"

#include <stdexcept>

#include "QuorlKit/Json/Codec.h"

namespace quorl::server {

ListAnswer::ListAnswer(std::shared_ptr<const HubStore> store) : store_(std::move(store)) {}

http::Response ListAnswer::response() {
    return http::Response::withSharedBody("application/json", body());
}

std::shared_ptr<const std::string> ListAnswer::body() {
    const std::uint64_t current = store_->revision();
    {
        std::lock_guard lock(mutex_);
        if (body_ && revision_ == current) return body_;
    }
    // The stored revision comes with the listing copy, so the cache key matches what was encoded.
    auto [listing, revision] = store_->listAtRevision();
    auto text = kit::encode(listing);
    if (!text) throw std::runtime_error(text.error().description());
    auto encoded = std::make_shared<const std::string>(std::move(text).value());
    std::lock_guard lock(mutex_);
    // Two requests may encode at once after a change; the newer listing stays.
    if (!body_ || revision >= revision_) {
        body_ = encoded;
        revision_ = revision;
    }
    return encoded;
}

}  // namespace quorl::server
