// The answer of GET /widgets and GET /admin/list: encoded once per change of the store and then
// shared, as one immutable buffer, by every request until the next change, so many connections write
// the same bytes. The store's lock is held only to copy the listing, never while encoding.
// Thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "Platform/Http/Response.h"
#include "QuorlServer/HubStore.h"

namespace quorl::server {

class ListAnswer {
  public:
    explicit ListAnswer(std::shared_ptr<const HubStore> store);

    // 200 with the listing's JSON. Throws (an empty 500) if it cannot be encoded.
    http::Response response();
    // The JSON itself; the same buffer while the store has not changed.
    std::shared_ptr<const std::string> body();

  private:
    const std::shared_ptr<const HubStore> store_;
    std::mutex mutex_;  // guards the two below; never held while encoding
    std::shared_ptr<const std::string> body_;
    std::uint64_t revision_ = 0;
};

}  // namespace quorl::server
