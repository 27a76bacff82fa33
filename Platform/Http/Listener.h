// One bound, listening socket and its accept loop. Internal. Opened (bound) on the caller's thread so a
// bind failure is reported at once; accepting runs on the server's control strand, which hands each
// new connection to the next io thread's loop in turn (the connection stays there for its life).
// When the listener is full (see ConnectionLimiter), it holds the connection it accepted last and stops
// accepting, so the rest of a burst waits in the listen backlog, while a connection asked for its place
// answers or while nothing may be asked yet; it goes on when the limiter wakes it (a place was given back,
// an asked connection answered, a connection turned idle or incomplete) or when the oldest incomplete
// connection passes its grace (a timer for that moment).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include "Platform/Http/ListenerContext.h"

namespace quorl::http {

class Listener : public std::enable_shared_from_this<Listener> {
  public:
    using Strand = asio::strand<asio::io_context::executor_type>;

    // `loops` (the server's, one per io thread) must outlive the listener's accepting.
    Listener(const std::vector<std::unique_ptr<asio::io_context>>& loops, Strand control,
             std::shared_ptr<const ListenerContext> context);

    // Binds with address reuse and the largest backlog the system allows, where a burst waits while the
    // listener is full (and no SO_REUSEPORT, so a second server on the same port fails here instead of
    // sharing it). The listener and every accepted socket are close-on-exec.
    std::error_code open();
    std::uint16_t port() const { return port_; }

    // On the control strand.
    void start();
    void stop();

  private:
    // An accepted connection that waits for a place; while there is one, nothing else is accepted.
    struct Waiting {
        asio::ip::tcp::socket socket;
        std::string peer;
    };

    void doAccept();
    void onReadable(std::error_code ec);
    void acceptPending();
    void hold(int fd, std::string peer);
    bool admitWaiting();
    void resume();
    void retryLater(void (Listener::*step)());

    const std::vector<std::unique_ptr<asio::io_context>>& loops_;
    std::size_t nextLoop_ = 0;
    Strand control_;
    asio::ip::tcp::acceptor acceptor_;
    asio::steady_timer retry_;
    asio::steady_timer graceTimer_;
    std::shared_ptr<const ListenerContext> context_;
    asio::ip::tcp protocol_ = asio::ip::tcp::v4();
    std::uint16_t port_ = 0;
    std::optional<Waiting> waiting_;
    bool armed_ = false;  // a wait for readiness is pending
    bool stopped_ = false;
};

}  // namespace quorl::http
