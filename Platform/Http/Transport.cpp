#include "Platform/Http/Transport.h"

#include <array>

#include <sys/ioctl.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <cstdint>
#include <memory>

#include <asio/post.hpp>
#include <asio/ssl/error.hpp>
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
// One read takes at most this much, a TLS record's largest payload.
constexpr std::size_t kReadBytes = 16 * 1024;

// Where every read on this thread lands. The bytes go to their reader in the same handler that read
// them, before anything else runs on the thread, so one buffer serves all of the thread's connections,
// however many of them wait for their peers. Made on the thread's first read.
asio::mutable_buffer threadReadBuffer() {
    thread_local const auto buffer = std::make_unique<std::array<char, kReadBytes>>();
    return asio::buffer(*buffer);
}

std::string_view bytesIn(asio::mutable_buffer buffer, std::size_t size) {
    return {static_cast<const char*>(buffer.data()), size};
}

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
        std::error_code ignored;
        socket_.non_blocking(true, ignored);  // read_some then says would_block instead of waiting
    }

    asio::any_io_executor executor() override { return socket_.get_executor(); }

    void handshake(std::function<void(std::error_code)> done) override {
        asio::post(socket_.get_executor(), [done = std::move(done)] { done({}); });
    }

    // Waits first: a read mostly starts right after an answer went out, before the peer can have sent
    // more, and a read that finds nothing would cost a system call on top of the wait.
    void readSome(ReadCompletion done) override {
        socket_.async_wait(asio::socket_base::wait_read,
                           [this, done = std::move(done)](std::error_code ec) mutable {
                               if (ec) return done(ec, {});
                               readStep(std::move(done));
                           });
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

    bool hasUnreadInput() override { return socket_.is_open() && hasUnreadBytes(socket_.native_handle()); }
    bool hasPartialInput() override { return false; }

  private:
    // Right after the wait, so `done` gets the bytes before anything else can use the shared buffer.
    void readStep(ReadCompletion done) {
        const auto buffer = threadReadBuffer();
        std::error_code ec;
        const std::size_t got = socket_.read_some(buffer, ec);
        // Readiness that was gone again by the time we read: wait for the next.
        if (ec == asio::error::would_block) return readSome(std::move(done));
        done(ec, bytesIn(buffer, got));
    }

    asio::ip::tcp::socket socket_;
};

// TLS driven directly: OpenSSL reads and writes the non-blocking socket itself, and asio only reports
// when the socket is ready again (async_wait). No byte is copied through buffers of ours on the way,
// and OpenSSL's own buffers are given back while the connection is idle (SSL_MODE_RELEASE_BUFFERS).
class TlsTransport final : public Transport {
  public:
    TlsTransport(asio::ip::tcp::socket socket, SSL_CTX* context, std::string remoteAddress,
                 std::optional<Milliseconds> writeStall)
        : Transport(socket.get_executor(), std::move(remoteAddress), writeStall),
          socket_(std::move(socket)),
          ssl_(SSL_new(context)) {
        tuneSocket(socket_);
        if (!ssl_) return;
        SSL_set_fd(ssl_.get(), socket_.native_handle());
        SSL_set_accept_state(ssl_.get());
        SSL_set_mode(ssl_.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_RELEASE_BUFFERS);
    }

    asio::any_io_executor executor() override { return socket_.get_executor(); }

    void handshake(std::function<void(std::error_code)> done) override {
        handshakeStep(std::move(done), false);
    }

    // SSL_read_ex comes first, after a post: OpenSSL may hold bytes that do not make the socket readable,
    // and a busy TLS server mostly finds the next request already there. It waits only when OpenSSL
    // wants the socket.
    void readSome(ReadCompletion done) override {
        readCancelled_ = false;
        post([this, done = std::move(done)]() mutable { readStep(std::move(done)); });
    }

    void write(std::vector<asio::const_buffer> buffers, Completion done) override {
        // Small pieces (a head and its body) are gathered first, so they leave as one record and one
        // system call instead of one per piece.
        std::size_t total = 0;
        for (const auto& buffer : buffers) total += buffer.size();
        if (buffers.size() > 1 && total <= kGatherBytes) {
            scratch_.clear();
            for (const auto& buffer : buffers) {
                scratch_.append(static_cast<const char*>(buffer.data()), buffer.size());
            }
            buffers.assign(1, asio::buffer(scratch_));
        }
        pieces_ = std::move(buffers);
        piece_ = 0;
        offset_ = 0;
        written_ = 0;
        writeDone_ = std::move(done);
        startWatching();
        writeStep(false);
    }

    void shutdownSend() override {}

    void lingerClose(std::function<void()> closed) override {
        if (closed_) return post([closed = std::move(closed)] { closed(); });
        // close_notify, then read (dropping data) until the peer's close_notify or its end of stream.
        ERR_clear_error();
        const int result = SSL_shutdown(ssl_.get());
        std::error_code ec;
        if (result == 1) return post([closed = std::move(closed)] { closed(); });
        if (result == 0) return drain(std::move(closed));
        switch (classify(result, ec)) {
            case Outcome::wantWrite:
            case Outcome::wantRead:
                return waitThen(want_, [this, closed = std::move(closed)](std::error_code ec) mutable {
                    if (ec) return closed();
                    lingerClose(std::move(closed));
                });
            default:
                return post([closed = std::move(closed)] { closed(); });
        }
    }

    void cancel() override {
        readCancelled_ = true;  // a read whose first try is still queued has no wait to cancel
        std::error_code ignored;
        socket_.cancel(ignored);
    }

    void close() override {
        stopWatching();
        // No SSL call may follow: the descriptor number can belong to another connection soon.
        closed_ = true;
        std::error_code ignored;
        socket_.close(ignored);
    }

    // SSL_pending counts only decrypted bytes; SSL_has_pending would also count part of a record, which
    // a peer can leave unfinished for as long as it likes.
    bool hasUnreadInput() override {
        if (closed_ || !ssl_) return false;
        return SSL_pending(ssl_.get()) > 0 || hasUnreadBytes(socket_.native_handle());
    }

    bool hasPartialInput() override { return !closed_ && ssl_ && SSL_has_pending(ssl_.get()) == 1; }

  private:
    // A head with a body up to one record's payload is gathered into one write.
    static constexpr std::size_t kGatherBytes = 16 * 1024;

    enum class Outcome { done, wantRead, wantWrite, failed };

    // What the result of an SSL call means; on wantRead or wantWrite, `want_` is the readiness to wait
    // for.
    Outcome classify(int result, std::error_code& ec) {
        if (result > 0) return Outcome::done;
        const int savedErrno = errno;
        switch (SSL_get_error(ssl_.get(), result)) {
            case SSL_ERROR_WANT_READ:
                want_ = asio::socket_base::wait_read;
                return Outcome::wantRead;
            case SSL_ERROR_WANT_WRITE:
                want_ = asio::socket_base::wait_write;
                return Outcome::wantWrite;
            case SSL_ERROR_ZERO_RETURN:
                ec = asio::error::eof;
                break;
            case SSL_ERROR_SYSCALL:
                ec = savedErrno ? std::error_code(savedErrno, std::system_category())
                                : std::error_code(asio::error::eof);
                break;
            default:
                ec = std::error_code(static_cast<int>(ERR_get_error()), asio::error::get_ssl_category());
                if (!ec) ec = asio::error::connection_aborted;
                break;
        }
        ERR_clear_error();
        return Outcome::failed;
    }

    // Waits for the socket to be ready, then calls `next` (with operation_aborted once closed or
    // cancelled). Every wait passes through here, so nothing touches the SSL object after close().
    template <class Next>
    void waitThen(asio::socket_base::wait_type type, Next next) {
        socket_.async_wait(type, [this, next = std::move(next)](std::error_code ec) mutable {
            if (closed_ && !ec) ec = asio::error::operation_aborted;
            next(ec);
        });
    }

    template <class Function>
    void post(Function function) {
        asio::post(socket_.get_executor(), std::move(function));
    }

    // A step that completes at once completes through the loop (as asio's own operations do); one
    // that waited is already on it.
    template <class Done, class... Args>
    void complete(bool waited, Done done, Args... args) {
        if (waited) return done(args...);
        post([done = std::move(done), args...]() mutable { done(args...); });
    }

    void handshakeStep(std::function<void(std::error_code)> done, bool waited) {
        if (closed_ || !ssl_) return complete(waited, std::move(done), make(asio::error::operation_aborted));
        ERR_clear_error();
        std::error_code ec;
        const std::uint64_t before = socketBytesRead();
        switch (classify(SSL_do_handshake(ssl_.get()), ec)) {
            case Outcome::done:
                return complete(waited, std::move(done), std::error_code());
            case Outcome::wantRead:
            case Outcome::wantWrite:
                waitThen(want_, [this, done = std::move(done)](std::error_code ec) mutable {
                    if (ec) return done(ec);
                    handshakeStep(std::move(done), true);
                });
                return notePartialInput(before);
            case Outcome::failed:
                return complete(waited, std::move(done), ec);
        }
    }

    // After a post or a wait, so `done` gets the bytes before anything else can use the shared buffer.
    void readStep(ReadCompletion done) {
        if (closed_ || readCancelled_) return done(asio::error::operation_aborted, {});
        const auto buffer = threadReadBuffer();
        ERR_clear_error();
        std::size_t got = 0;
        std::error_code ec;
        const std::uint64_t before = socketBytesRead();
        switch (classify(SSL_read_ex(ssl_.get(), buffer.data(), buffer.size(), &got), ec)) {
            case Outcome::done:
                return done({}, bytesIn(buffer, got));
            case Outcome::wantRead:
            case Outcome::wantWrite:
                waitThen(want_, [this, done = std::move(done)](std::error_code ec) mutable {
                    if (ec) return done(ec, {});
                    readStep(std::move(done));
                });
                return notePartialInput(before);
            case Outcome::failed:
                return done(ec, {});
        }
    }

    void writeStep(bool waited) {
        while (piece_ < pieces_.size()) {
            const auto& piece = pieces_[piece_];
            if (offset_ == piece.size()) {
                ++piece_;
                offset_ = 0;
                continue;
            }
            if (closed_) return finishWrite(asio::error::operation_aborted, waited);
            ERR_clear_error();
            std::size_t moved = 0;
            std::error_code ec;
            const char* from = static_cast<const char*>(piece.data()) + offset_;
            switch (classify(SSL_write_ex(ssl_.get(), from, piece.size() - offset_, &moved), ec)) {
                case Outcome::done:
                    offset_ += moved;
                    written_ += moved;
                    noteProgress();
                    continue;
                case Outcome::wantRead:
                case Outcome::wantWrite:
                    // The same bytes are offered again once the socket is ready, as OpenSSL requires.
                    return waitThen(want_, [this](std::error_code ec) {
                        if (ec) return finishWrite(ec, true);
                        writeStep(true);
                    });
                case Outcome::failed:
                    return finishWrite(ec, waited);
            }
        }
        finishWrite({}, waited);
    }

    void finishWrite(std::error_code ec, bool waited) {
        endWatching();
        pieces_.clear();
        complete(waited, std::move(writeDone_), ec, written_);
    }

    static std::error_code make(asio::error::basic_errors error) { return error; }

    // What OpenSSL has taken from the socket so far, in bytes.
    std::uint64_t socketBytesRead() const { return BIO_number_read(SSL_get_rbio(ssl_.get())); }

    // After an SSL call that wants more: when it took bytes from the socket, they were part of a record.
    void notePartialInput(std::uint64_t socketBytesBefore) {
        if (onPartialInput_ && socketBytesRead() != socketBytesBefore) onPartialInput_();
    }

    struct SslFree {
        void operator()(SSL* ssl) const { SSL_free(ssl); }
    };

    asio::ip::tcp::socket socket_;
    const std::unique_ptr<SSL, SslFree> ssl_;
    bool closed_ = false;
    bool readCancelled_ = false;
    asio::socket_base::wait_type want_ = asio::socket_base::wait_read;

    // The write in flight.
    std::vector<asio::const_buffer> pieces_;
    std::size_t piece_ = 0;
    std::size_t offset_ = 0;
    std::size_t written_ = 0;
    Completion writeDone_;
    std::string scratch_;
};

}  // namespace

Transport::Transport(const asio::any_io_executor& executor, std::string remoteAddress,
                     std::optional<Milliseconds> writeStall)
    : remoteAddress_(std::move(remoteAddress)), watch_(std::make_shared<StallWatch>(executor, writeStall)) {
    watch_->onStall = [this] { cancel(); };
}

bool Transport::hasUnreadBytes(int fd) {
    int unread = 0;
    return fd >= 0 && ::ioctl(fd, FIONREAD, &unread) == 0 && unread > 0;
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

void Transport::drain(std::function<void()> closed) {
    // Ends at the peer's FIN or close_notify, a failure, or close() (operation_aborted).
    readSome([this, closed = std::move(closed)](std::error_code ec, std::string_view) mutable {
        if (ec) return closed();
        drain(std::move(closed));
    });
}

void Transport::stopWatching() {
    watch_->stop();
}

void Transport::startWatching() {
    watch_->begin();
}

void Transport::noteProgress() {
    watch_->progressed();
}

void Transport::endWatching() {
    watch_->end();
}

std::unique_ptr<Transport> Transport::make(asio::ip::tcp::socket socket,
                                           const std::shared_ptr<asio::ssl::context>& tls,
                                           std::string remoteAddress,
                                           std::optional<Milliseconds> writeStall) {
    if (tls) {
        return std::make_unique<TlsTransport>(std::move(socket), tls->native_handle(),
                                              std::move(remoteAddress), writeStall);
    }
    return std::make_unique<PlainTransport>(std::move(socket), std::move(remoteAddress), writeStall);
}

}  // namespace quorl::http
