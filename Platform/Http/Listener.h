// One bound, listening socket and its accept loop. Internal. Opened (bound) on the caller's thread so a
// bind failure is reported at once; accepting runs on the server's control strand.
#pragma once

#include <cstdint>
#include <memory>
#include <system_error>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include "Platform/Http/ListenerContext.h"

namespace quorl::http {

class Listener : public std::enable_shared_from_this<Listener> {
  public:
    using Strand = asio::strand<asio::io_context::executor_type>;

    Listener(asio::io_context& io, Strand control, std::shared_ptr<const ListenerContext> context);

    // Binds with address reuse and a backlog of 256 (and no SO_REUSEPORT, so a second server on the
    // same port fails here instead of sharing it).
    std::error_code open();
    std::uint16_t port() const { return port_; }

    // On the control strand.
    void start();
    void stop();

  private:
    void doAccept();
    void onAccept(std::error_code ec, asio::ip::tcp::socket socket);

    asio::io_context& io_;
    Strand control_;
    asio::ip::tcp::acceptor acceptor_;
    asio::steady_timer retry_;
    std::shared_ptr<const ListenerContext> context_;
    std::uint16_t port_ = 0;
    bool stopped_ = false;
};

}  // namespace quorl::http
