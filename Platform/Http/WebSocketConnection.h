// The I/O side of an accepted WebSocket: it takes over the upgraded socket, the bytes already read
// after the handshake and the request, writes the 101 answer, and from then on moves frames between
// the socket and its WebSocketSession handle. Internal. Lives on its transport's io thread; other
// threads enter through send(), close(), runAfter(), markAuthenticated(), messageHandled(), shutdown(),
// abort() and makeRoom(), which post to that thread's loop.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <asio/steady_timer.hpp>

#include "Platform/Http/ConnectionLimiter.h"
#include "Platform/Http/ConnectionRegistry.h"
#include "Platform/Http/ListenerContext.h"
#include "Platform/Http/Transport.h"
#include "Platform/Http/WebSocketCodec.h"
#include "Platform/Http/WebSocketSession.h"

namespace quorl::http {

class WebSocketConnection final : public std::enable_shared_from_this<WebSocketConnection>, public Closable {
  public:
    // `proven`: the upgrade request passed its route's guard, so the WebSocket counts as authenticated.
    WebSocketConnection(std::unique_ptr<Transport> transport, std::shared_ptr<const ListenerContext> context,
                        std::unique_ptr<ConnectionLimiter::Slot> slot, bool proven,
                        std::string handshakeAnswer, std::string bytesAlreadyRead);
    ~WebSocketConnection() override;

    // Registers with the server, writes the handshake answer and calls the route's onOpen with the new
    // session before any message.
    void start(RequestHead request, const WebSocketHandler& onOpen);

    // Any thread.
    bool send(bool isText, std::string payload);
    void close(std::uint16_t code);
    void runAfter(Milliseconds delay, std::function<void()> callback);
    void markAuthenticated();
    // A message delivered to the session has been handled.
    void messageHandled();
    void shutdown() override;
    void abort() override;
    void makeRoom() override;

  private:
    struct Outgoing {
        std::string bytes;
        std::size_t payloadBytes = 0;  // counted in the backlog; 0 for control frames and the handshake
        bool isMessage = false;
    };

    void doRead();
    void onRead(std::error_code ec, std::string_view bytes);
    void handle(std::vector<WebSocketCodec::Event>& events);
    void queue(std::string bytes, std::size_t payloadBytes, bool isMessage);
    void doWrite();
    void onWrite(std::error_code ec);
    void beginClose(std::uint16_t code);
    void armPing();
    void onPing();
    void finish(std::uint16_t code);
    void fail(std::error_code ec);
    // Until its application authenticates it, a WebSocket counts as incomplete from its TCP handshake,
    // and as busy while a message of its peer is being handled.
    ConnectionLimiter::Standing standing() const;
    void reportStanding();
    void considerLeaving();

    std::unique_ptr<Transport> transport_;
    const asio::any_io_executor executor_;
    const std::shared_ptr<const ListenerContext> context_;
    const WebSocketConfig& config_;
    const std::unique_ptr<ConnectionLimiter::Slot> slot_;
    bool authenticated_ = false;
    std::size_t messagesInHand_ = 0;  // delivered to the session and not yet handled
    std::shared_ptr<WebSocketSession> session_;
    WebSocketCodec codec_;
    std::string pendingInput_;  // bytes that came with the handshake
    std::deque<Outgoing> output_;
    std::size_t writeBatch_ = 0;
    bool reading_ = false;
    bool writing_ = false;
    asio::steady_timer pingTimer_;
    asio::steady_timer closeTimer_;
    std::vector<std::shared_ptr<asio::steady_timer>> timers_;
    bool receivedSincePing_ = true;
    bool closeSent_ = false;      // our close frame is queued
    bool closeReceived_ = false;  // the peer's close frame arrived
    bool finished_ = false;
    std::uint16_t closeCode_ = closeCode::kAbnormal;
    std::atomic<bool> closing_{false};
    std::atomic<std::size_t> backlogMessages_{0};
    std::atomic<std::size_t> backlogBytes_{0};
};

}  // namespace quorl::http
