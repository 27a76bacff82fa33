#include "Platform/Http/Listener.h"

#include <asio/ip/address.hpp>
#include <asio/post.hpp>

#include "Platform/Http/Connection.h"
#include "Platform/Http/Error.h"
#include "Platform/Http/Transport.h"

namespace quorl::http {

namespace {

constexpr int kBacklog = 256;

// asio reports OS errors in a category of its own, which does not compare equal to std::errc values;
// callers should be able to ask `ec == std::errc::address_in_use`.
std::error_code normalized(std::error_code ec) {
    if (ec.category() == asio::error::get_system_category()) return {ec.value(), std::system_category()};
    return ec;
}
// After an accept failure such as EMFILE, wait a moment instead of spinning on it.
constexpr auto kAcceptRetry = std::chrono::milliseconds(100);

}  // namespace

Listener::Listener(asio::io_context& io, Strand control, std::shared_ptr<const ListenerContext> context)
    : io_(io), control_(control), acceptor_(control), retry_(control), context_(std::move(context)) {}

std::error_code Listener::open() {
    std::error_code ec;
    const auto address = asio::ip::make_address(context_->config.address, ec);
    if (ec) return Error::invalidAddress;
    const asio::ip::tcp::endpoint endpoint(address, context_->config.port);
    acceptor_.open(endpoint.protocol(), ec);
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
    if (!stopped_) doAccept();
}

void Listener::stop() {
    stopped_ = true;
    std::error_code ignored;
    acceptor_.close(ignored);
    retry_.cancel();
}

void Listener::doAccept() {
    // Each connection gets a strand of its own.
    acceptor_.async_accept(asio::make_strand(io_),
                           [self = shared_from_this()](std::error_code ec, asio::ip::tcp::socket socket) {
                               self->onAccept(ec, std::move(socket));
                           });
}

void Listener::onAccept(std::error_code ec, asio::ip::tcp::socket socket) {
    if (stopped_ || ec == asio::error::operation_aborted) return;
    if (ec) {
        retry_.expires_after(kAcceptRetry);
        retry_.async_wait([self = shared_from_this()](std::error_code waitError) {
            if (!waitError && !self->stopped_) self->doAccept();
        });
        return;
    }
    auto connection =
        std::make_shared<Connection>(Transport::make(std::move(socket), context_->tls), context_);
    asio::post(connection->executor(), [connection] { connection->start(); });
    doAccept();
}

}  // namespace quorl::http
