#include "Platform/Http/Transport.h"

#include <array>

#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/ssl/stream.hpp>
#include <asio/write.hpp>

namespace quorl::http {

namespace {

std::string addressOf(const asio::ip::tcp::socket& socket) {
    std::error_code ec;
    auto endpoint = socket.remote_endpoint(ec);
    return ec ? std::string() : endpoint.address().to_string();
}

void tuneSocket(asio::ip::tcp::socket& socket) {
    // Answers are written whole; waiting for more bytes (Nagle) would only add latency.
    std::error_code ignored;
    socket.set_option(asio::ip::tcp::no_delay(true), ignored);
}

class PlainTransport final : public Transport {
  public:
    explicit PlainTransport(asio::ip::tcp::socket socket) : socket_(std::move(socket)) {
        tuneSocket(socket_);
        remoteAddress_ = addressOf(socket_);
    }

    asio::any_io_executor executor() override { return socket_.get_executor(); }

    void handshake(std::function<void(std::error_code)> done) override {
        asio::post(socket_.get_executor(), [done = std::move(done)] { done({}); });
    }

    void readSome(asio::mutable_buffer buffer, Completion done) override {
        socket_.async_read_some(buffer, std::move(done));
    }

    void write(std::vector<asio::const_buffer> buffers, Completion done) override {
        asio::async_write(socket_, std::move(buffers), std::move(done));
    }

    void shutdownSend() override {
        std::error_code ignored;
        socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    }

    void lingerClose(std::function<void()> closed) override {
        shutdownSend();
        drain(std::move(closed));
    }

    void cancel() override {
        std::error_code ignored;
        socket_.cancel(ignored);
    }

    void close() override {
        std::error_code ignored;
        socket_.close(ignored);
    }

  private:
    // The `closed` callback holds our owner, and with it this transport, until the drain ends.
    void drain(std::function<void()> closed) {
        socket_.async_read_some(asio::buffer(drainBuffer_),
                                [this, closed = std::move(closed)](std::error_code ec, std::size_t) mutable {
                                    if (ec) return closed();
                                    drain(std::move(closed));
                                });
    }

    asio::ip::tcp::socket socket_;
    std::array<char, 4096> drainBuffer_;
};

class TlsTransport final : public Transport {
  public:
    TlsTransport(asio::ip::tcp::socket socket, asio::ssl::context& context)
        : stream_(std::move(socket), context) {
        tuneSocket(stream_.next_layer());
        remoteAddress_ = addressOf(stream_.next_layer());
    }

    asio::any_io_executor executor() override { return stream_.get_executor(); }

    void handshake(std::function<void(std::error_code)> done) override {
        stream_.async_handshake(asio::ssl::stream_base::server, std::move(done));
    }

    void readSome(asio::mutable_buffer buffer, Completion done) override {
        stream_.async_read_some(buffer, std::move(done));
    }

    void write(std::vector<asio::const_buffer> buffers, Completion done) override {
        // The TLS stream encrypts one buffer per record and write call: gather small pieces first so an
        // answer leaves as one record instead of one per piece.
        if (buffers.size() > 1) {
            scratch_.clear();
            for (const auto& buffer : buffers) {
                scratch_.append(static_cast<const char*>(buffer.data()), buffer.size());
            }
            asio::async_write(stream_, asio::buffer(scratch_), std::move(done));
            return;
        }
        asio::async_write(stream_, std::move(buffers), std::move(done));
    }

    void shutdownSend() override {}

    void lingerClose(std::function<void()> closed) override {
        // close_notify, then read (dropping data) until the peer's close_notify or its end of stream.
        stream_.async_shutdown([closed = std::move(closed)](std::error_code) { closed(); });
    }

    void cancel() override {
        std::error_code ignored;
        stream_.next_layer().cancel(ignored);
    }

    void close() override {
        std::error_code ignored;
        stream_.next_layer().close(ignored);
    }

  private:
    asio::ssl::stream<asio::ip::tcp::socket> stream_;
    std::string scratch_;
};

}  // namespace

std::unique_ptr<Transport> Transport::make(asio::ip::tcp::socket socket,
                                           const std::shared_ptr<asio::ssl::context>& tls) {
    if (tls) return std::make_unique<TlsTransport>(std::move(socket), *tls);
    return std::make_unique<PlainTransport>(std::move(socket));
}

}  // namespace quorl::http
