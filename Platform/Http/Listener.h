// One bound, listening socket and its accept loop. Internal. Opened (bound) on the caller's thread so a
// bind failure is reported at once; accepting runs on the server's control strand, which hands each
// new connection to the next io thread's loop in turn (the connection stays there for its life).
#pragma once

#include <cstdint>
#include <memory>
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

    // Binds with address reuse and a backlog of 256 (and no SO_REUSEPORT, so a second server on the
    // same port fails here instead of sharing it). The listener and every accepted socket are
    // close-on-exec.
    std::error_code open();
    std::uint16_t port() const { return port_; }

    // On the control strand.
    void start();
    void stop();

  private:
    void doAccept();
    void onReadable(std::error_code ec);
    void acceptPending();
    void retryLater(void (Listener::*step)());
    void onAccept(int fd, std::string peer);

    const std::vector<std::unique_ptr<asio::io_context>>& loops_;
    std::size_t nextLoop_ = 0;
    Strand control_;
    asio::ip::tcp::acceptor acceptor_;
    asio::steady_timer retry_;
    std::shared_ptr<const ListenerContext> context_;
    asio::ip::tcp protocol_ = asio::ip::tcp::v4();
    std::uint16_t port_ = 0;
    bool stopped_ = false;
};

}  // namespace quorl::http
