/*
 * Implements a blocking WebSocket client on asio. open() builds the client and runs connect(),
 * which resolves, connects, optionally runs the TLS handshake, and then lets upgrade() send the
 * HTTP upgrade and check the 101 answer, all under one deadline. Each asynchronous operation is
 * started and then driven by runUntil() on the caller's thread, so readSome() and writeAll()
 * behave as blocking calls. Bytes left over after the upgrade head stay in input_ and are fed to
 * the codec by receive(), which queues whole messages in inbox_ and keeps the first terminal error
 * in ended_.
 */
#include "QuorlKit/Net/WebSocketClient.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>

#include <asio/connect.hpp>
#include <asio/post.hpp>
#include <asio/ssl/host_name_verification.hpp>
#include <asio/write.hpp>

#include "Platform/Http/WebSocketHandshake.h"

namespace quorl::kit {
namespace {

// The hub sends control messages of at most 65,536 bytes in frames of at most 16,384.
constexpr std::size_t kMaxMessageBytes = 1024 * 1024;
// upgrade() checks this cap before each read, so a head can grow by up to one 16 KiB read past it
// before it is rejected as emptyBody.
constexpr std::size_t kMaxHeadBytes = 16 * 1024;
// How long close() waits for the hub to finish the close exchange before the socket is closed
// anyway.
constexpr auto kCloseWait = std::chrono::seconds(1);
// These are WebSocket opcodes, as passed to the codec's encodeFrame: 1 is a text frame and 10 is a
// pong.
constexpr std::uint8_t kTextFrame = 1;
constexpr std::uint8_t kPongFrame = 10;

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Also drops a trailing carriage return, so a value ending in a stray CR still compares equal.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// Whether a comma-separated header value holds `token` (compared without case).
bool hasToken(std::string_view value, std::string_view token) {
    // Takes one comma-separated item at a time, so "keep-alive, Upgrade" matches the token
    // "upgrade" on its second item. Only the item is lowered, so the token must be given in lower
    // case.
    while (!value.empty()) {
        std::size_t comma = value.find(',');
        if (lowered(trimmed(value.substr(0, comma))) == token) return true;
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    return false;
}

// The value of the header `name` (lower case) in a response head; absent when missing.
std::optional<std::string_view> headerValue(std::string_view head, std::string_view name) {
    // Starts after the first CRLF, so the status line is never taken as a header. The last pass
    // finds no further CRLF, which sets lineStart to npos and ends the loop.
    std::size_t lineStart = head.find("\r\n");
    while (lineStart != std::string_view::npos) {
        lineStart += 2;
        std::size_t lineEnd = head.find("\r\n", lineStart);
        std::string_view line = head.substr(lineStart, lineEnd - lineStart);
        std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && lowered(trimmed(line.substr(0, colon))) == name) {
            return trimmed(line.substr(colon + 1));
        }
        lineStart = lineEnd;
    }
    return std::nullopt;
}

// Makes a 16-byte random nonce and base64-encodes it. Sixteen bytes give 24 characters, and
// EVP_EncodeBlock also writes a NUL, hence 25 bytes of room. Throws std::runtime_error when
// RAND_bytes fails.
std::string randomKey() {
    unsigned char raw[16];
    if (RAND_bytes(raw, sizeof raw) != 1) throw std::runtime_error("the system random source failed");
    unsigned char encoded[25];
    int length = EVP_EncodeBlock(encoded, raw, sizeof raw);
    return std::string(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(length));
}

// True when host parses as an IPv4 or IPv6 address. The constructor then sends no server name,
// because TLS server name indication carries host names only.
bool isAddressLiteral(const std::string& host) {
    std::error_code ec;
    asio::ip::make_address(host, ec);
    return !ec;
}

// With pinning, the pin delegate configures the OpenSSL context itself. Otherwise the default
// trust store is loaded, ignoring any load error, and the peer certificate must verify.
asio::ssl::context makeTls(const PinnedCertDelegate& pin, bool secure) {
    asio::ssl::context tls(asio::ssl::context::tls_client);
    if (!secure) return tls;  // plain ws: the context is never used
    if (pin.isPinning()) {
        pin.installInto(tls.native_handle());
    } else {
        std::error_code ignored;
        tls.set_default_verify_paths(ignored);
        tls.set_verify_mode(asio::ssl::verify_peer);
    }
    return tls;
}

}  // namespace

// Members are built in declaration order, so io_ and tls_ exist before stream_ is built on them.
// The cancel callback can run on another thread, so it only posts to io_. The flag and
// abortPending() then run inside runUntil on the owning thread. Once close() has started,
// abortPending() is skipped.
WebSocketClient::WebSocketClient(const HubURL::Endpoint& endpoint, const PinnedCertDelegate& pin,
                                 CancelToken* cancel)
    : endpoint_(endpoint),
      tls_(makeTls(pin, endpoint.secure)),
      stream_(io_, tls_),
      resolver_(io_),
      deadline_(io_),
      codec_(kMaxMessageBytes, kMaxMessageBytes, http::WebSocketCodec::Role::client),
      cancel_(cancel) {
    // Without pinning, the certificate must also name endpoint_.host. With pinning, no host-name
    // check is added here.
    if (!pin.isPinning()) stream_.set_verify_callback(asio::ssl::host_name_verification(endpoint_.host));
    if (!isAddressLiteral(endpoint_.host))
        SSL_set_tlsext_host_name(stream_.native_handle(), endpoint_.host.c_str());
    if (cancel_) {
        wake_ = cancel_->subscribe([this] {
            asio::post(io_, [this] {
                cancelled_ = true;
                if (!closed_) abortPending();
            });
        });
    }
}

WebSocketClient::~WebSocketClient() {
    close(http::closeCode::kGoingAway);
}

WebSocketClient::Outcome<std::unique_ptr<WebSocketClient>> WebSocketClient::open(
    const HubURL::Endpoint& endpoint, const PinnedCertDelegate& pin, std::chrono::milliseconds openTimeout,
    CancelToken* cancel) {
    // The constructor is private, hence new. A failed connect() destroys the client on return, and
    // its destructor's close() finds upgraded_ false, so it only closes the socket.
    std::unique_ptr<WebSocketClient> client(new WebSocketClient(endpoint, pin, cancel));
    auto connected = client->connect(openTimeout);
    if (!connected) return connected.error();
    return client;
}

template <class T>
void WebSocketClient::runUntil(const std::optional<T>& done) {
    // run_one() blocks until one handler runs. A context that ran out of work is stopped and needs
    // restart() before the next operation can run.
    while (!done) {
        if (io_.stopped()) io_.restart();
        io_.run_one();
    }
}

void WebSocketClient::armDeadline(std::chrono::milliseconds timeout) {
    // Reset so that a time-out from an earlier operation does not mark failures of this one.
    timedOut_ = false;
    deadline_.expires_after(timeout);
    // A deadline that expired just before it was disarmed must not abort a later operation.
    deadline_.async_wait([this, generation = ++deadlineGeneration_](std::error_code ec) {
        // ec is set when the timer is cancelled or re-armed. A generation mismatch catches an
        // expiry handler that was already queued before disarmDeadline() ran.
        if (ec || generation != deadlineGeneration_) return;
        timedOut_ = true;
        abortPending();
    });
}

void WebSocketClient::disarmDeadline() {
    // Bumping the generation makes an already queued expiry handler a no-op, even when cancel()
    // comes too late to stop it.
    ++deadlineGeneration_;
    deadline_.cancel();
}

void WebSocketClient::abortPending() {
    // Pending operations then complete with operation_aborted, which lets runUntil return.
    resolver_.cancel();
    std::error_code ignored;
    stream_.next_layer().cancel(ignored);
}

QuorlClientError WebSocketClient::failure(std::string_view what, std::error_code ec, Reason reason) const {
    // Cancellation is checked before time-out, and both before ec, because an aborted operation's
    // own error is only operation_aborted. Example: a deadline abort while connecting gives
    // "cannot connect to h port 443: no answer in time".
    if (cancelled_)
        return QuorlClientError::transport(Reason::cancelled, "the control channel was cancelled");
    std::string text = std::string(what) + ": ";
    if (timedOut_) return QuorlClientError::transport(Reason::timedOut, text + "no answer in time");
    return QuorlClientError::transport(reason, text + ec.message());
}

WebSocketClient::Outcome<Empty> WebSocketClient::connect(std::chrono::milliseconds timeout) {
    const std::string where = endpoint_.host + " port " + endpoint_.port;
    armDeadline(timeout);
    // A token cancelled before the subscription fired is caught here, and the abortPending() after
    // the resolve starts then stops it at once.
    if (cancel_ && cancel_->isCancelled()) cancelled_ = true;
    std::optional<std::error_code> resolved;
    asio::ip::tcp::resolver::results_type addresses;
    // The handlers capture locals by reference; these stay alive because runUntil waits for the
    // handler to run.
    resolver_.async_resolve(endpoint_.host, endpoint_.port, [&](std::error_code ec, auto results) {
        addresses = std::move(results);
        resolved = ec;
    });
    if (cancelled_) abortPending();
    runUntil(resolved);
    // A cancel that arrives after a successful resolve is still reported as a failure.
    if (*resolved || cancelled_)
        return failure("cannot resolve " + endpoint_.host, *resolved, Reason::connectionFailed);

    std::optional<std::error_code> connected;
    asio::async_connect(stream_.next_layer(), addresses,
                        [&](std::error_code ec, const auto&) { connected = ec; });
    runUntil(connected);
    if (*connected || cancelled_)
        return failure("cannot connect to " + where, *connected, Reason::connectionFailed);
    std::error_code ignored;
    // Turns off Nagle's algorithm so small frames go out at once; an error here is ignored.
    stream_.next_layer().set_option(asio::ip::tcp::no_delay(true), ignored);

    if (endpoint_.secure) {
        std::optional<std::error_code> shaken;
        // Certificate checks run inside this handshake, so a rejected certificate is reported as
        // tlsFailed.
        stream_.async_handshake(asio::ssl::stream_base::client, [&](std::error_code ec) { shaken = ec; });
        runUntil(shaken);
        if (*shaken || cancelled_)
            return failure("TLS handshake with " + where + " failed", *shaken, Reason::tlsFailed);
    }
    // The deadline armed above also covers the upgrade exchange.
    auto upgraded = upgrade();
    disarmDeadline();
    return upgraded;
}

WebSocketClient::Outcome<Empty> WebSocketClient::upgrade() {
    const std::string key = randomKey();
    std::string request = "GET " + endpoint_.target + " HTTP/1.1\r\nHost: " + endpoint_.hostHeader +
                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                          "\r\nSec-WebSocket-Version: 13\r\n\r\n";
    if (std::error_code ec = writeAll(request)) {
        return failure("sending the WebSocket upgrade failed", ec, Reason::connectionLost);
    }
    std::size_t headEnd;
    while ((headEnd = input_.find("\r\n\r\n")) == std::string::npos) {
        if (input_.size() > kMaxHeadBytes) return QuorlClientError::emptyBody();
        if (std::error_code ec = readSome(input_)) {
            return failure("the hub did not answer the WebSocket upgrade", ec, Reason::connectionLost);
        }
    }
    const std::string head = input_.substr(0, headEnd + 4);
    input_.erase(0, headEnd + 4);  // frames that came with the answer

    // The status line must start with "HTTP/1." and have a space at index 8 and digits at 9 to 11.
    // For "HTTP/1.1 101 Switching", the digits 1, 0 and 1 give 101.
    if (head.size() < 12 || !head.starts_with("HTTP/1.") || head[8] != ' ')
        return QuorlClientError::emptyBody();
    int status = 0;
    for (std::size_t i = 9; i < 12; ++i) {
        if (head[i] < '0' || head[i] > '9') return QuorlClientError::emptyBody();
        status = status * 10 + (head[i] - '0');
    }
    if (status != 101) return QuorlClientError::http(status);
    auto upgradeHeader = headerValue(head, "upgrade");
    auto connection = headerValue(head, "connection");
    auto accept = headerValue(head, "sec-websocket-accept");
    // The accept value must equal the one derived from the key that was sent. A missing header
    // leaves accept empty, and an empty accept never matches.
    if (!upgradeHeader || !hasToken(*upgradeHeader, "websocket") || !connection ||
        !hasToken(*connection, "upgrade") || accept != http::webSocketAccept(key)) {
        return QuorlClientError::transport(Reason::other,
                                           "the hub's answer to the WebSocket upgrade is not valid");
    }
    // Lets close() send a close frame later.
    upgraded_ = true;
    return Empty{};
}

std::error_code WebSocketClient::readSome(std::string& into, bool stopOnCancel) {
    // The posted cancel handler may not have run yet, so the token itself is read before the
    // operation starts.
    if (stopOnCancel && cancel_ && cancel_->isCancelled()) cancelled_ = true;
    // The buffer lives on this stack frame; runUntil keeps the frame alive until the read handler
    // has run.
    char buffer[16 * 1024];
    std::optional<std::error_code> done;
    std::size_t count = 0;
    auto handler = [&](std::error_code ec, std::size_t n) {
        count = n;
        done = ec;
    };
    if (endpoint_.secure) {
        stream_.async_read_some(asio::buffer(buffer), handler);
    } else {
        stream_.next_layer().async_read_some(asio::buffer(buffer), handler);
    }
    if (stopOnCancel && cancelled_) abortPending();
    runUntil(done);
    into.append(buffer, count);
    // A read that completed despite a cancellation still reports operation_aborted, so callers
    // stop. Its bytes remain in into.
    if (!*done && stopOnCancel && cancelled_) return asio::error::operation_aborted;
    return *done;
}

std::error_code WebSocketClient::writeAll(std::string_view bytes, bool stopOnCancel) {
    if (stopOnCancel && cancel_ && cancel_->isCancelled()) cancelled_ = true;
    std::optional<std::error_code> done;
    auto handler = [&](std::error_code ec, std::size_t) { done = ec; };
    if (endpoint_.secure) {
        // async_write completes only when every byte is written or an error occurs.
        asio::async_write(stream_, asio::buffer(bytes), handler);
    } else {
        asio::async_write(stream_.next_layer(), asio::buffer(bytes), handler);
    }
    if (stopOnCancel && cancelled_) abortPending();
    runUntil(done);
    return *done;
}

void WebSocketClient::feed(std::string_view bytes) {
    std::vector<http::WebSocketCodec::Event> events;
    // One chunk can yield several events. A ping is answered with a pong carrying the same payload
    // before later events are handled.
    codec_.feed(bytes, events);
    using Kind = http::WebSocketCodec::Event::Kind;
    for (auto& event : events) {
        if (ended_) return;  // nothing after the hub's close or a framing error counts
        switch (event.kind) {
            case Kind::text:
            case Kind::binary:
                // Messages queue in arrival order, and receive() hands out one per call.
                inbox_.push_back({event.kind == Kind::text, std::move(event.data)});
                break;
            case Kind::ping:
                if (std::error_code ec = writeAll(codec_.encodeFrame(kPongFrame, event.data))) {
                    ended_ = failure("answering the hub's ping failed", ec, Reason::connectionLost);
                }
                break;
            case Kind::pong:
                break;
            case Kind::close:
                // The hub's close is recorded, not answered here. The frame sent later by close()
                // or the destructor is the only answer.
                ended_ = QuorlClientError::transport(
                    Reason::connectionLost,
                    "the hub closed the control channel (code " + std::to_string(event.code) + ")");
                break;
            case Kind::failure:
                ended_ =
                    QuorlClientError::transport(Reason::other, "the hub broke the WebSocket framing rules");
                break;
        }
    }
}

WebSocketClient::Outcome<WebSocketClient::Message> WebSocketClient::receive() {
    // Queued messages are returned before any recorded ending, so messages that arrived before a
    // close or an error are still delivered. A read error is stored in ended_ and returned on the
    // next pass.
    while (inbox_.empty()) {
        if (ended_) return *ended_;
        if (!input_.empty()) {
            std::string bytes = std::move(input_);
            // A moved-from string has an unspecified value, so clear() makes sure the same bytes
            // are never fed twice.
            input_.clear();
            feed(bytes);
            continue;
        }
        std::string bytes;
        if (std::error_code ec = readSome(bytes)) {
            ended_ = failure("the control channel ended", ec, Reason::connectionLost);
            continue;
        }
        feed(bytes);
    }
    Message message = std::move(inbox_.front());
    inbox_.pop_front();
    return message;
}

WebSocketClient::Outcome<Empty> WebSocketClient::sendText(std::string_view text) {
    // A send failure is returned but not stored in ended_.
    if (std::error_code ec = writeAll(codec_.encodeFrame(kTextFrame, text))) {
        return failure("sending on the control channel failed", ec, Reason::connectionLost);
    }
    return Empty{};
}

void WebSocketClient::close(std::uint16_t code) {
    if (closed_) return;
    // Set first, so repeated calls and the destructor do nothing, and a posted cancel no longer
    // calls abortPending().
    closed_ = true;
    std::error_code ignored;
    if (upgraded_ && stream_.next_layer().is_open()) {
        // One second covers both the write and the drain; its expiry aborts them through
        // abortPending().
        armDeadline(kCloseWait);
        // stopOnCancel is false, so a cancelled token does not stop the close frame from going
        // out.
        if (!writeAll(codec_.encodeClose(code), false)) {
            // Let the hub answer and close its side first, so our close frame is read, not reset away.
            std::string drained;
            while (!readSome(drained, false)) drained.clear();
        }
        disarmDeadline();
    }
    // Runs even when no close frame was sent or the upgrade never happened.
    stream_.next_layer().close(ignored);
}

}  // namespace quorl::kit
