#include "Platform/Http/Transport.h"

#include <array>

#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/ssl/stream.hpp>
#include <asio/write.hpp>

namespace quorl::http {

// Watches the write in flight: when it has moved no byte for the limit, `onStall` cancels the
// transport's operations. The deadline moves on every step of the write without touching the timer,
// whose wait, when it ends early, waits again for the current deadline.
struct Transport::StallWatch : std::enable_shared_from_this<StallWatch> {
    using Clock = std::chrono::steady_clock;

    StallWatch(const asio::any_io_executor& executor, std::optional<Milliseconds> limit)
        : timer(executor), limit(limit) {}

    void begin() {
        writing = limit.has_value();
        progressed();
    }

    void progressed() {
        if (!writing) return;
        deadline = Clock::now() + *limit;
        if (!waiting) wait();
    }

    void end() { writing = false; }

    void stop() {
        writing = false;
        onStall = nullptr;
        timer.cancel();
    }

    void wait() {
        waiting = true;
        timer.expires_at(deadline);
        timer.async_wait([self = shared_from_this()](std::error_code ec) { self->onTimer(ec); });
    }

    void onTimer(std::error_code ec) {
        waiting = false;
        // Only while a write is in flight: it holds the transport's owner, so the transport still exists.
        if (ec || !writing) return;
        if (Clock::now() < deadline) return wait();
        writing = false;
        if (onStall) onStall();
    }

    asio::steady_timer timer;
    const std::optional<Milliseconds> limit;
    Clock::time_point deadline;
    bool writing = false;
    bool waiting = false;
    std::function<void()> onStall;
};

namespace {

// As asio's own transfer_all, one step of a composed write moves at most this much.
constexpr std::size_t kMaxStepBytes = 65'536;

void tuneSocket(asio::ip::tcp::socket& socket) {
    // Answers are written whole; waiting for more bytes (Nagle) would only add latency.
    std::error_code ignored;
    socket.set_option(asio::ip::tcp::no_delay(true), ignored);
}

class PlainTransport final : public Transport {
  public:
    PlainTransport(asio::ip::tcp::socket socket, std::string remoteAddress,
                   std::optional<Milliseconds> writeStall)
        : Transport(socket.get_executor(), std::move(remoteAddress), writeStall), socket_(std::move(socket)) {
        tuneSocket(socket_);
    }

    asio::any_io_executor executor() override { return socket_.get_executor(); }

    void handshake(std::function<void(std::error_code)> done) override {
        asio::post(socket_.get_executor(), [done = std::move(done)] { done({}); });
    }

    void readSome(asio::mutable_buffer buffer, Completion done) override {
        socket_.async_read_some(buffer, std::move(done));
    }

    void write(std::vector<asio::const_buffer> buffers, Completion done) override {
        writeWatched(socket_, buffers, std::move(done));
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
        stopWatching();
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
    TlsTransport(asio::ip::tcp::socket socket, asio::ssl::context& context, std::string remoteAddress,
                 std::optional<Milliseconds> writeStall)
        : Transport(socket.get_executor(), std::move(remoteAddress), writeStall),
          stream_(std::move(socket), context) {
        tuneSocket(stream_.next_layer());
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
            writeWatched(stream_, asio::buffer(scratch_), std::move(done));
            return;
        }
        writeWatched(stream_, buffers, std::move(done));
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
        stopWatching();
        std::error_code ignored;
        stream_.next_layer().close(ignored);
    }

  private:
    asio::ssl::stream<asio::ip::tcp::socket> stream_;
    std::string scratch_;
};

}  // namespace

Transport::Transport(const asio::any_io_executor& executor, std::string remoteAddress,
                     std::optional<Milliseconds> writeStall)
    : remoteAddress_(std::move(remoteAddress)), watch_(std::make_shared<StallWatch>(executor, writeStall)) {
    watch_->onStall = [this] { cancel(); };
}

Transport::~Transport() {
    watch_->stop();
}

template <class Stream, class Buffers>
void Transport::writeWatched(Stream& stream, const Buffers& buffers, Completion done) {
    // The write in flight keeps its owner, and with it this transport and the watch, alive.
    StallWatch* watch = watch_.get();
    watch->begin();
    asio::async_write(
        stream, buffers,
        // Called before each step, with what the write has moved so far.
        [watch](std::error_code ec, std::size_t) -> std::size_t {
            if (ec) return 0;
            watch->progressed();
            return kMaxStepBytes;
        },
        [watch, done = std::move(done)](std::error_code ec, std::size_t bytes) {
            watch->end();
            done(ec, bytes);
        });
}

void Transport::stopWatching() {
    watch_->stop();
}

std::unique_ptr<Transport> Transport::make(asio::ip::tcp::socket socket,
                                           const std::shared_ptr<asio::ssl::context>& tls,
                                           std::string remoteAddress,
                                           std::optional<Milliseconds> writeStall) {
    if (tls)
        return std::make_unique<TlsTransport>(std::move(socket), *tls, std::move(remoteAddress), writeStall);
    return std::make_unique<PlainTransport>(std::move(socket), std::move(remoteAddress), writeStall);
}

}  // namespace quorl::http
