// A blocking client WebSocket for the control channel: TCP, TLS with the certificate decision inside
// the handshake, the opening handshake, then whole messages in and out (pings answered on the way). It
// runs an event loop of its own on the calling thread; only a CancelToken reaches it from other
// threads. Frames come from quorlhttp's WebSocketCodec in its client role. Internal to QuorlKit/Net.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>
#include <asio/ssl/stream.hpp>
#include <asio/steady_timer.hpp>

#include "Platform/Http/WebSocketCodec.h"
#include "QuorlKit/Json/Result.h"
#include "QuorlKit/Net/CancelToken.h"
#include "QuorlKit/Net/Empty.h"
#include "QuorlKit/Net/HubURL.h"
#include "QuorlKit/Net/PinnedCertDelegate.h"
#include "QuorlKit/Net/QuorlClientError.h"

namespace quorl::kit {

class WebSocketClient {
  public:
    struct Message {
        bool isText = false;
        std::string data;
    };
    template <class T>
    using Outcome = Result<T, QuorlClientError>;

    // Connects and completes the opening handshake within `openTimeout`. Errors: transport (connection,
    // TLS or pinning, time-out, cancellation), emptyBody when the answer is not HTTP, http(status:)
    // when the hub answers the upgrade with anything but 101. `pin` and `cancel` must outlive the
    // client.
    static Outcome<std::unique_ptr<WebSocketClient>> open(const HubURL::Endpoint& endpoint,
                                                          const PinnedCertDelegate& pin,
                                                          std::chrono::milliseconds openTimeout,
                                                          CancelToken* cancel);

    // Sends a close frame with 1001 ("going away") unless close() already ran.
    ~WebSocketClient();
    WebSocketClient(const WebSocketClient&) = delete;
    WebSocketClient& operator=(const WebSocketClient&) = delete;

    // The next whole message. Fails when the hub closes the channel, the connection breaks, the hub
    // breaks the framing rules, or the call is cancelled.
    Outcome<Message> receive();
    Outcome<Empty> sendText(std::string_view text);

    // Sends a close frame with `code` and closes the socket, waiting at most a second for the hub to
    // close its side. Only the first call does anything.
    void close(std::uint16_t code);

  private:
    using Socket = asio::ip::tcp::socket;
    using Reason = QuorlClientError::Transport::Reason;

    WebSocketClient(const HubURL::Endpoint& endpoint, const PinnedCertDelegate& pin, CancelToken* cancel);

    Outcome<Empty> connect(std::chrono::milliseconds timeout);
    Outcome<Empty> upgrade();
    // One read appended to `into` / every byte written. With `stopOnCancel`, a cancellation aborts them.
    std::error_code readSome(std::string& into, bool stopOnCancel = true);
    std::error_code writeAll(std::string_view bytes, bool stopOnCancel = true);
    void feed(std::string_view bytes);

    // Runs the event loop until `done` is set; the deadline and cancellation abort what is pending.
    template <class T>
    void runUntil(const std::optional<T>& done);
    void armDeadline(std::chrono::milliseconds timeout);
    void disarmDeadline();
    void abortPending();
    QuorlClientError failure(std::string_view what, std::error_code ec, Reason reason) const;

    const HubURL::Endpoint endpoint_;
    asio::io_context io_;
    asio::ssl::context tls_;
    asio::ssl::stream<Socket> stream_;
    asio::ip::tcp::resolver resolver_;
    asio::steady_timer deadline_;
    http::WebSocketCodec codec_;
    std::string input_;  // bytes read but not yet given to the codec
    std::deque<Message> inbox_;
    std::optional<QuorlClientError> ended_;
    CancelToken* cancel_;
    bool cancelled_ = false;
    bool timedOut_ = false;
    bool upgraded_ = false;
    bool closed_ = false;
    unsigned deadlineGeneration_ = 0;
    CancelToken::Subscription wake_;  // last: unsubscribed before the loop goes away
};

}  // namespace quorl::kit
