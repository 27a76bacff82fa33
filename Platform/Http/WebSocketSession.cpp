/*
 * Gives the application its handle on one WebSocket: sends and close requests reach the connection
 * through a weak pointer, and events come back as tasks posted to the session's Sequence. open_
 * turns false as soon as the connection finishes, and closeDelivered_ makes onClose run at most
 * once, with message tasks queued behind it skipping their callback.
 */
#include "Platform/Http/WebSocketSession.h"

#include "Platform/Http/Sequence.h"
#include "Platform/Http/WebSocketConnection.h"

namespace quorl::http {

WebSocketSession::WebSocketSession(Key, RequestHead request, std::weak_ptr<WebSocketConnection> connection,
                                   std::shared_ptr<Sequence> sequence)
    : request_(std::move(request)), connection_(std::move(connection)), sequence_(std::move(sequence)) {}

bool WebSocketSession::sendText(std::string text) {
    if (!open_.load()) return false;
    auto connection = connection_.lock();
    // False when closed, when the connection is gone, or when it refuses because it is closing or
    // its backlog overflowed.
    return connection && connection->send(true, std::move(text));
}

bool WebSocketSession::sendBinary(std::string bytes) {
    if (!open_.load()) return false;
    auto connection = connection_.lock();
    return connection && connection->send(false, std::move(bytes));
}

void WebSocketSession::close(std::uint16_t code) {
    if (auto connection = connection_.lock()) connection->close(code);
}

void WebSocketSession::markAuthenticated() {
    if (auto connection = connection_.lock()) connection->markAuthenticated();
}

void WebSocketSession::onMessage(std::function<void(const WebSocketMessage&)> callback) {
    std::lock_guard lock(mutex_);
    onMessage_ = std::move(callback);
}

void WebSocketSession::onClose(std::function<void(std::uint16_t)> callback) {
    std::lock_guard lock(mutex_);
    onClose_ = std::move(callback);
}

void WebSocketSession::runAfter(Milliseconds delay, std::function<void()> callback) {
    auto connection = connection_.lock();
    if (!connection || !open_.load()) return;
    connection->runAfter(delay, [weak = weak_from_this(), callback = std::move(callback)] {
        auto self = weak.lock();
        if (!self) return;
        // The timer fires on the connection's thread; posting again to the sequence runs the
        // callback alongside the session's other callbacks, and only if the session is still open
        // by then.
        self->sequence_->post([self, callback] {
            if (self->isOpen()) callback();
        });
    });
}

void WebSocketSession::deliverOpen(std::function<void(std::shared_ptr<WebSocketSession>)> onOpen) {
    sequence_->post([self = shared_from_this(), onOpen = std::move(onOpen)] {
        if (onOpen) onOpen(self);
    });
}

void WebSocketSession::deliverMessage(WebSocketMessage message) {
    sequence_->post([self = shared_from_this(), message = std::move(message)] {
        std::function<void(const WebSocketMessage&)> callback;
        {
            std::lock_guard lock(self->mutex_);
            // Copied under the lock and called outside it, so the callback may itself replace the
            // handlers.
            callback = self->onMessage_;
        }
        if (callback && !self->closeDelivered_.load()) callback(message);
        // Reported even when no callback ran, so the connection's count of messages in hand always
        // drops back.
        if (auto connection = self->connection_.lock()) connection->messageHandled();
    });
}

void WebSocketSession::deliverClose(std::uint16_t code) {
    // Set at once, not in the posted task, so sends and timers from other threads stop before
    // onClose runs.
    open_.store(false);
    sequence_->post([self = shared_from_this(), code] {
        if (self->closeDelivered_.exchange(true)) return;
        std::function<void(std::uint16_t)> callback;
        {
            std::lock_guard lock(self->mutex_);
            callback = std::move(self->onClose_);
            self->onMessage_ = nullptr;
        }
        if (callback) callback(code);
    });
}

}  // namespace quorl::http
