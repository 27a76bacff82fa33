// A request to stop, shared between the thread that runs a client call and any thread that wants it
// to end. cancel() is thread-safe and idempotent; a call that watches the token wakes at once.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace quorl::kit {

class CancelToken {
  public:
    // Unregisters its wake-up function when it goes away; must not outlive its token.
    class Subscription {
      public:
        Subscription() = default;
        Subscription(Subscription&& other) noexcept;
        Subscription& operator=(Subscription&& other) noexcept;
        ~Subscription();

      private:
        friend class CancelToken;
        Subscription(CancelToken* token, std::uint64_t id) : token_(token), id_(id) {}
        void reset();

        CancelToken* token_ = nullptr;
        std::uint64_t id_ = 0;
    };

    CancelToken() = default;
    CancelToken(const CancelToken&) = delete;
    CancelToken& operator=(const CancelToken&) = delete;

    void cancel();
    bool isCancelled() const;

    // Runs `wake` once when the token is cancelled (at once when it already is). `wake` runs on the
    // cancelling thread with the token's lock held: it must only nudge the waiting call (post to an
    // event loop, wake a poll) and never call back into the token.
    [[nodiscard]] Subscription subscribe(std::function<void()> wake);

  private:
    void unsubscribe(std::uint64_t id);

    mutable std::mutex mutex_;
    bool cancelled_ = false;
    std::uint64_t nextId_ = 1;
    std::map<std::uint64_t, std::function<void()>> wakers_;
};

}  // namespace quorl::kit
