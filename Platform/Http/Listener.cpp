#include "Platform/Http/Listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <asio/ip/address.hpp>
#include <asio/post.hpp>

#include "Platform/Http/Connection.h"
#include "Platform/Http/Error.h"
#include "Platform/Http/Transport.h"

namespace quorl::http {

namespace {

// A burst past the listener's cap waits here. The kernel trims it to net.core.somaxconn (4,096 by
// default since Linux 5.4); it takes no memory until connections are queued.
constexpr int kBacklog = 4096;

// asio reports OS errors in a category of its own, which does not compare equal to std::errc values;
// callers should be able to ask `ec == std::errc::address_in_use`.
std::error_code normalized(std::error_code ec) {
    if (ec.category() == asio::error::get_system_category()) return {ec.value(), std::system_category()};
    return ec;
}

// How long to wait after an accept failure such as EMFILE before trying again.
constexpr auto kAcceptRetry = std::chrono::milliseconds(100);

// The peer's address as text ("192.168.1.20"); an IPv4 peer of an IPv6 socket is written as IPv4, so
// it counts as the same peer either way.
std::string addressOf(const sockaddr_storage& address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    } else if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) {
            ::inet_ntop(AF_INET, &v6.sin6_addr.s6_addr[12], text, sizeof text);
        } else {
            ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        }
    }
    return text;
}

// How long the peer of a connection not yet read has sent nothing: zero when bytes of it are waiting,
// otherwise the kernel's time since data last came, which for a connection that never sent any counts
// from its handshake. So a silent connection that waited in the backlog is as old as it really is.
Milliseconds silentFor(int fd) {
    if (Transport::hasUnreadBytes(fd)) return Milliseconds(0);
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return Milliseconds(0);
    return Milliseconds(info.tcpi_last_data_recv);
}

}  // namespace

Listener::Listener(const std::vector<std::unique_ptr<asio::io_context>>& loops, Strand control,
                   std::shared_ptr<const ListenerContext> context)
    : loops_(loops),
      control_(control),
      acceptor_(control),
      retry_(control),
      graceTimer_(control),
      context_(std::move(context)) {}

std::error_code Listener::open() {
    std::error_code ec;
    const auto address = asio::ip::make_address(context_->config.address, ec);
    if (ec) return Error::invalidAddress;
    const asio::ip::tcp::endpoint endpoint(address, context_->config.port);
    // Close-on-exec from the start (asio would set no flag): a process the application starts must not
    // inherit the listener and keep its port bound after the server stops.
    const int fd = ::socket(endpoint.protocol().family(), SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) return {errno, std::system_category()};
    protocol_ = endpoint.protocol();
    acceptor_.assign(protocol_, fd, ec);
    if (ec) ::close(fd);
    if (!ec) acceptor_.non_blocking(true, ec);
    if (!ec) acceptor_.set_option(asio::ip::tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(kBacklog, ec);
    if (!ec) port_ = acceptor_.local_endpoint(ec).port();
    if (ec) {
        std::error_code ignored;
        acceptor_.close(ignored);
    }
    return normalized(ec);
}

void Listener::start() {
    if (stopped_) return;
    // A place is given back on whichever thread its connection ends; the wake-up comes here.
    context_->limiter->setOnRoom([weak = weak_from_this(), control = control_] {
        asio::post(control, [weak] {
            if (auto self = weak.lock()) self->resume();
        });
    });
    doAccept();
}

void Listener::stop() {
    stopped_ = true;
    context_->limiter->setOnRoom({});
    std::error_code ignored;
    acceptor_.close(ignored);
    retry_.cancel();
    graceTimer_.cancel();
    waiting_.reset();
}

void Listener::doAccept() {
    armed_ = true;
    acceptor_.async_wait(asio::socket_base::wait_read,
                         [self = shared_from_this()](std::error_code ec) { self->onReadable(ec); });
}

void Listener::onReadable(std::error_code ec) {
    armed_ = false;
    if (stopped_ || ec == asio::error::operation_aborted) return;
    if (ec) return retryLater(&Listener::doAccept);
    // Full: stay unarmed, so arrivals do not wake us, until resume().
    if (waiting_) return;
    // Wait again before taking what is queued: the reactor reports edges, so a connection that arrives
    // after the last accept must find a wait already armed.
    doAccept();
    acceptPending();
}

void Listener::resume() {
    if (stopped_) return;
    if (!armed_) doAccept();
    acceptPending();
}

void Listener::acceptPending() {
    for (;;) {
        if (waiting_ && !admitWaiting()) return;
        // accept4 sets close-on-exec in the same call, so no process started meanwhile inherits the
        // connection (asio's own accept sets no flag).
        sockaddr_storage peer{};
        socklen_t peerSize = sizeof peer;
        const int fd = ::accept4(acceptor_.native_handle(), reinterpret_cast<sockaddr*>(&peer), &peerSize,
                                 SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            hold(fd, addressOf(peer));
            continue;
        }
        const int error = errno;
        if (error == EINTR || error == ECONNABORTED) continue;
        if (error == EAGAIN || error == EWOULDBLOCK) return;
        // Out of descriptors or memory: the connection stays queued; try again in a moment instead of
        // spinning on it.
        return retryLater(&Listener::acceptPending);
    }
}

void Listener::retryLater(void (Listener::*step)()) {
    retry_.expires_after(kAcceptRetry);
    retry_.async_wait([self = shared_from_this(), step](std::error_code ec) {
        if (!ec && !self->stopped_) ((*self).*step)();
    });
}

void Listener::hold(int fd, std::string peer) {
    // Round-robin over the io threads; only that thread ever runs the connection, so it needs no strand.
    asio::io_context& loop = *loops_[nextLoop_++ % loops_.size()];
    asio::ip::tcp::socket socket(loop);
    std::error_code ec;
    socket.assign(protocol_, fd, ec);
    if (ec) {
        ::close(fd);
        return;
    }
    waiting_.emplace(Waiting{std::move(socket), std::move(peer)});
}

bool Listener::admitWaiting() {
    using Outcome = ConnectionLimiter::Admission::Outcome;
    const int fd = waiting_->socket.native_handle();
    auto admission = context_->limiter->admit(waiting_->peer, silentFor(fd));
    if (admission.outcome == Outcome::waiting) {
        if (admission.retryAfter) {
            graceTimer_.expires_after(*admission.retryAfter);
            graceTimer_.async_wait([self = shared_from_this()](std::error_code ec) {
                if (!ec) self->resume();
            });
        }
        return false;
    }
    // Refused: closed with its socket, so the descriptor is free again.
    if (admission.outcome == Outcome::admitted) {
        auto transport = Transport::make(std::move(waiting_->socket), context_->tls,
                                         std::move(waiting_->peer), context_->config.timeouts.writeStall);
        auto connection =
            std::make_shared<Connection>(std::move(transport), context_, std::move(admission.slot));
        asio::post(connection->executor(), [connection] { connection->start(); });
    }
    waiting_.reset();
    return true;
}

}  // namespace quorl::http
