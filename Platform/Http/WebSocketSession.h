// One accepted WebSocket, as its owner (e.g. a broadcaster) holds it: a handle that stays valid after the
// connection is gone, when its calls simply do nothing. Thread-safe: send and close from any thread.
// Callbacks (the route's onOpen, onMessage, onClose, runAfter) run on the worker pool in order, never
// two at once for one session; onClose runs once and last. The unsent backlog is bounded
// (Limits::maxQueuedMessages / maxQueuedBytes): passing it drops the connection (reported as 1008),
// since a peer that does not read would never see a close frame queued behind that backlog.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "Platform/Http/ListenerConfig.h"
#include "Platform/Http/Request.h"

namespace quorl::http {

class Sequence;
class WebSocketConnection;

struct WebSocketMessage {
    bool isText = true;
    std::string data;  // text is passed on as received, not checked for UTF-8
};

class WebSocketSession : public std::enable_shared_from_this<WebSocketSession> {
    // Only the connection makes sessions (the constructor must be public for std::make_shared).
    class Key {
        friend class WebSocketConnection;
        Key() = default;
    };

  public:
    WebSocketSession(Key, RequestHead request, std::weak_ptr<WebSocketConnection> connection,
                     std::shared_ptr<Sequence> sequence);
    WebSocketSession(const WebSocketSession&) = delete;
    WebSocketSession& operator=(const WebSocketSession&) = delete;

    // The upgrade request (method, path, params, headers).
    const RequestHead& request() const { return request_; }

    // False once the session is closing or closed, or when this message passed the backlog bound.
    bool sendText(std::string text);
    bool sendBinary(std::string bytes);
    // Sends a close frame with `code` (1000 if it is not one a server may send), waits for the peer's
    // answer up to the close time-out, then ends the connection.
    void close(std::uint16_t code = 1000);
    bool isOpen() const { return open_.load(); }

    void onMessage(std::function<void(const WebSocketMessage&)> callback);
    // With the code that ended the session: the peer's (1005 when it gave none), ours (1001 on server
    // shutdown, 1009 for a message too big, 1008 for a backlog overflow...), or 1006 when the connection
    // just ended.
    void onClose(std::function<void(std::uint16_t code)> callback);
    // Runs `callback` after `delay` unless the session closed before (e.g. a deadline for a first message).
    void runAfter(Milliseconds delay, std::function<void()> callback);
    // The peer proved who it is (say, answered a challenge). Until then a WebSocket whose route has no
    // guard counts as unauthenticated: when its listener is full it may be closed once past the grace
    // (not while a message of its peer is being handled).
    void markAuthenticated();

  private:
    friend class WebSocketConnection;

    // For the connection: queue a callback on this session's sequence.
    void deliverOpen(std::function<void(std::shared_ptr<WebSocketSession>)> onOpen);
    void deliverMessage(WebSocketMessage message);
    void deliverClose(std::uint16_t code);
    void markClosing() { open_.store(false); }

    const RequestHead request_;
    const std::weak_ptr<WebSocketConnection> connection_;
    const std::shared_ptr<Sequence> sequence_;
    std::atomic<bool> open_{true};
    std::atomic<bool> closeDelivered_{false};
    std::mutex mutex_;
    std::function<void(const WebSocketMessage&)> onMessage_;
    std::function<void(std::uint16_t)> onClose_;
};

}  // namespace quorl::http
