/*
 * Drives one upgraded WebSocket on its transport's executor: it writes the queued 101 answer,
 * decodes socket input through its codec, hands messages to the session and writes queued frames
 * in batches. Other threads only post work here, except send()'s backlog check on the atomic
 * counters. Closing goes through beginClose(), which queues our close frame and starts a timeout,
 * and ends in finish(), which runs once and cancels timers, closes the transport, releases the
 * limiter slot and reports the code to the session.
 */
#include "Platform/Http/WebSocketConnection.h"

#include <asio/post.hpp>

#include "Platform/Http/Sequence.h"

namespace quorl::http {

namespace {

constexpr std::uint8_t kText = 0x1;
constexpr std::uint8_t kBinary = 0x2;
constexpr std::uint8_t kPing = 0x9;
constexpr std::uint8_t kPong = 0xA;
constexpr std::size_t kMaxBuffersPerWrite = 64;

// A code the owner passes to close() must be one a close frame may carry.
std::uint16_t sendableCode(std::uint16_t code) {
    const bool valid =
        (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
    // Example: 1005 (kNoStatus) or 1006 may not be sent in a frame, so either becomes 1000.
    return valid ? code : closeCode::kNormal;
}

}  // namespace

WebSocketConnection::WebSocketConnection(std::unique_ptr<Transport> transport,
                                         std::shared_ptr<const ListenerContext> context,
                                         std::unique_ptr<ConnectionLimiter::Slot> slot, bool proven,
                                         std::string handshakeAnswer, std::string bytesAlreadyRead)
    : transport_(std::move(transport)),
      executor_(transport_->executor()),
      context_(std::move(context)),
      config_(context_->config.webSocket),
      slot_(std::move(slot)),
      authenticated_(proven),
      codec_(config_.maxFrameBytes, config_.maxMessageBytes),
      pendingInput_(std::move(bytesAlreadyRead)),
      pingTimer_(executor_),
      closeTimer_(executor_) {
    // The 101 answer is the first entry of output_, so it goes out before any frame; it has no
    // payload bytes and is not counted in the backlog.
    output_.push_back({std::move(handshakeAnswer), 0, false});
}

WebSocketConnection::~WebSocketConnection() {
    context_->registry->remove(this);
}

void WebSocketConnection::start(RequestHead request, const WebSocketHandler& onOpen) {
    auto sequence = std::make_shared<Sequence>(context_->pool);
    session_ = std::make_shared<WebSocketSession>(WebSocketSession::Key(), std::move(request),
                                                  weak_from_this(), std::move(sequence));
    const bool asked = slot_->attach(weak_from_this());
    // The server is stopping: over at once.
    if (!context_->registry->add(shared_from_this())) {
        finish(closeCode::kGoingAway);
        return;
    }
    transport_->setOnPartialInput([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->reportStanding();
    });
    // onOpen is posted to the session's sequence before any message can be delivered, since
    // nothing is decoded until below.
    session_->deliverOpen(onOpen);
    doWrite();
    // Bytes read along with the handshake are decoded before the first readSome, keeping them
    // ahead of later input.
    if (!pendingInput_.empty()) {
        std::vector<WebSocketCodec::Event> events;
        codec_.feed(pendingInput_, events);
        pendingInput_.clear();
        handle(events);
    }
    doRead();
    armPing();
    reportStanding();
    // Its place was wanted while the upgrade was being answered.
    if (asked) considerLeaving();
}

bool WebSocketConnection::send(bool isText, std::string payload) {
    if (closing_.load()) return false;
    const auto& limits = context_->config.limits;
    // The counters run ahead of the executor: they rise here on the caller's thread and fall when
    // the frame is written or dropped. Example: with maxQueuedMessages 100 and 100 not yet
    // written, the next send makes 101 and the connection closes with 1008.
    const std::size_t messages = ++backlogMessages_;
    const std::size_t bytes = backlogBytes_ += payload.size();
    if (messages > limits.maxQueuedMessages || bytes > limits.maxQueuedBytes) {
        closing_.store(true);
        session_->markClosing();
        asio::post(executor_, [self = shared_from_this()] { self->finish(closeCode::kPolicyViolation); });
        return false;
    }
    asio::post(executor_, [self = shared_from_this(), isText, payload = std::move(payload)] {
        // Our close is already queued or the connection is over, so this message is never written
        // and its share of the backlog is returned here.
        if (self->closeSent_ || self->finished_) {
            --self->backlogMessages_;
            self->backlogBytes_ -= payload.size();
            return;
        }
        self->queue(self->codec_.encodeFrame(isText ? kText : kBinary, payload), payload.size(), true);
    });
    return true;
}

void WebSocketConnection::close(std::uint16_t code) {
    asio::post(executor_, [self = shared_from_this(), code] { self->beginClose(sendableCode(code)); });
}

void WebSocketConnection::runAfter(Milliseconds delay, std::function<void()> callback) {
    asio::post(executor_, [self = shared_from_this(), delay, callback = std::move(callback)] {
        if (self->finished_) return;
        auto timer = std::make_shared<asio::steady_timer>(self->executor_, delay);
        self->timers_.push_back(timer);
        // Keeping each timer in timers_ lets finish() cancel it; a cancelled wait gets an error
        // and skips the callback.
        timer->async_wait([self, timer, callback](std::error_code ec) {
            std::erase(self->timers_, timer);
            if (!ec && !self->finished_) callback();
        });
    });
}

void WebSocketConnection::markAuthenticated() {
    asio::post(executor_, [self = shared_from_this()] {
        self->authenticated_ = true;
        self->reportStanding();
    });
}

void WebSocketConnection::messageHandled() {
    asio::post(executor_, [self = shared_from_this()] {
        --self->messagesInHand_;
        self->reportStanding();
    });
}

void WebSocketConnection::makeRoom() {
    asio::post(executor_, [self = shared_from_this()] { self->considerLeaving(); });
}

ConnectionLimiter::Standing WebSocketConnection::standing() const {
    if (authenticated_ || messagesInHand_ > 0) return ConnectionLimiter::Standing::busy;
    return ConnectionLimiter::Standing::incomplete;
}

void WebSocketConnection::reportStanding() {
    if (finished_) return;
    slot_->setStanding(standing(), slot_->admittedAt());
}

void WebSocketConnection::considerLeaving() {
    if (finished_) return;
    auto standing = this->standing();
    // Bytes its peer finished sending, not yet read, may be the message that authenticates it. Part of
    // a record or of a frame is not: the peer may never finish it.
    if (transport_->hasUnreadInput()) standing = ConnectionLimiter::Standing::busy;
    // When leave() returns true the connection ends at once, with no close frame, reported as
    // 1006.
    if (slot_->leave(standing, slot_->admittedAt())) finish(closeCode::kAbnormal);
}

void WebSocketConnection::shutdown() {
    asio::post(executor_, [self = shared_from_this()] { self->beginClose(closeCode::kGoingAway); });
}

void WebSocketConnection::abort() {
    asio::post(executor_, [self = shared_from_this()] {
        // Once our close frame is queued, the end reports that frame's code; otherwise 1006.
        self->finish(self->closeSent_ ? self->closeCode_ : closeCode::kAbnormal);
    });
}

void WebSocketConnection::doRead() {
    if (reading_ || finished_) return;
    reading_ = true;
    transport_->readSome(
        [self = shared_from_this()](std::error_code ec, std::string_view bytes) { self->onRead(ec, bytes); });
}

void WebSocketConnection::onRead(std::error_code ec, std::string_view bytes) {
    reading_ = false;
    if (finished_) return;
    if (ec) return fail(ec);
    // Any bytes at all, not only a pong, count as a sign of life for onPing().
    receivedSincePing_ = true;
    // After a framing failure the rest is not decoded, only drained until the peer answers our close.
    if (!codec_.failed()) {
        std::vector<WebSocketCodec::Event> events;
        codec_.feed(bytes, events);
        handle(events);
    }
    doRead();
    // After handle(), since delivered messages change messagesInHand_ and so the standing.
    reportStanding();
}

void WebSocketConnection::handle(std::vector<WebSocketCodec::Event>& events) {
    using Kind = WebSocketCodec::Event::Kind;
    for (auto& event : events) {
        // A close or failure can finish the connection partway through a batch; the events after
        // it are dropped.
        if (finished_) return;
        switch (event.kind) {
            case Kind::text:
            case Kind::binary:
                if (!closeSent_) {
                    ++messagesInHand_;
                    session_->deliverMessage({event.kind == Kind::text, std::move(event.data)});
                }
                break;
            case Kind::ping:
                // The pong echoes the ping's payload and is written after whatever is already
                // queued.
                if (!closeSent_) queue(codec_.encodeFrame(kPong, event.data), 0, false);
                break;
            case Kind::pong:
                break;
            case Kind::close:
                closeReceived_ = true;
                if (closeSent_) return finish(closeCode_);  // the answer to our close
                // The peer's close: answer with its code; we end the connection once that is written.
                closing_.store(true);
                session_->markClosing();
                closeSent_ = true;
                closeCode_ = event.code;
                // Echoes the peer's code; for a close without one (kNoStatus) encodeClose sends an
                // empty payload. onWrite() ends the connection once this frame is out.
                queue(codec_.encodeClose(event.code), 0, false);
                return;
            case Kind::failure:
                return beginClose(event.code);
        }
    }
}

void WebSocketConnection::queue(std::string bytes, std::size_t payloadBytes, bool isMessage) {
    output_.push_back({std::move(bytes), payloadBytes, isMessage});
    doWrite();
}

void WebSocketConnection::doWrite() {
    if (writing_ || output_.empty() || finished_) return;
    std::vector<asio::const_buffer> buffers;
    // At most 64 entries per write: with 70 queued, 64 go now and the other 6 when onWrite() calls
    // doWrite() again.
    writeBatch_ = std::min(output_.size(), kMaxBuffersPerWrite);
    buffers.reserve(writeBatch_);
    // The buffers point into output_'s strings; entries are popped only in onWrite() after the
    // write completes, and push_back on a deque leaves existing elements in place.
    for (std::size_t i = 0; i < writeBatch_; ++i) buffers.push_back(asio::buffer(output_[i].bytes));
    writing_ = true;
    transport_->write(std::move(buffers),
                      [self = shared_from_this()](std::error_code ec, std::size_t) { self->onWrite(ec); });
}

void WebSocketConnection::onWrite(std::error_code ec) {
    writing_ = false;
    if (finished_) return;
    if (ec) return fail(ec);
    // Pops exactly the entries handed to this write; only message frames give their payload back
    // to the backlog.
    for (std::size_t i = 0; i < writeBatch_; ++i) {
        if (output_.front().isMessage) {
            --backlogMessages_;
            backlogBytes_ -= output_.front().payloadBytes;
        }
        output_.pop_front();
    }
    if (!output_.empty()) return doWrite();
    if (closeSent_) {
        // Our close frame is out: nothing more comes from us.
        if (closeReceived_) return finish(closeCode_);
        // The peer's close has not come: stop sending but keep reading until it arrives, a read
        // error ends things, or the close timer fires.
        transport_->shutdownSend();
    }
}

void WebSocketConnection::beginClose(std::uint16_t code) {
    if (closeSent_ || finished_) return;
    closing_.store(true);
    session_->markClosing();
    closeSent_ = true;
    closeCode_ = code;
    queue(codec_.encodeClose(code), 0, false);
    // The peer has this long to answer; a peer that does not read never even gets our frame.
    closeTimer_.expires_after(config_.closeTimeout);
    closeTimer_.async_wait([self = shared_from_this()](std::error_code ec) {
        if (!ec && !self->finished_) self->finish(self->closeCode_);
    });
}

void WebSocketConnection::armPing() {
    // Without a pingInterval no pings are sent and a silent peer is never timed out here.
    if (!config_.pingInterval || finished_) return;
    pingTimer_.expires_after(*config_.pingInterval);
    pingTimer_.async_wait([self = shared_from_this()](std::error_code ec) {
        if (!ec && !self->finished_) self->onPing();
    });
}

void WebSocketConnection::onPing() {
    if (closeSent_) return;
    // Nothing at all since the last ping, not even its pong: the peer is gone (e.g. off Wi-Fi) and TCP
    // would take hours to notice.
    if (!receivedSincePing_) return finish(closeCode::kAbnormal);
    // receivedSincePing_ starts true, so the first tick always pings; a peer that sends nothing
    // between two ticks is dropped. Example: with a 30 s interval, a ping at 30 s and no bytes by
    // 60 s ends with 1006.
    receivedSincePing_ = false;
    queue(codec_.encodeFrame(kPing, {}), 0, false);
    armPing();
}

void WebSocketConnection::finish(std::uint16_t code) {
    if (finished_) return;
    // finished_ turns every later finish() and posted task into a no-op, so the session hears of
    // the end only once from here.
    finished_ = true;
    closing_.store(true);
    pingTimer_.cancel();
    closeTimer_.cancel();
    for (auto& timer : timers_) timer->cancel();
    transport_->close();
    slot_->release();
    if (session_) session_->deliverClose(code);
    context_->registry->remove(this);
}

void WebSocketConnection::fail(std::error_code) {
    // The connection broke or the peer left: after our close frame that is the expected end.
    finish(closeSent_ ? closeCode_ : closeCode::kAbnormal);
}

}  // namespace quorl::http
