#include "Platform/Http/Connection.h"

#include <algorithm>

#include <asio/post.hpp>

#include "Platform/Http/PushTrace.h"
#include "Platform/Http/ResponseEncoder.h"
#include "Platform/Http/Sequence.h"
#include "Platform/Http/WebSocketConnection.h"
#include "Platform/Http/WebSocketHandshake.h"

namespace quorl::http {

namespace {

constexpr std::size_t kMaxBuffersPerWrite = 64;
// While an answer streams the peer should read, not send; this much unread input is not a client.
constexpr std::size_t kMaxInputWhileStreaming = 64 * 1024;

}  // namespace

Connection::Connection(std::unique_ptr<Transport> transport, std::shared_ptr<const ListenerContext> context,
                       std::unique_ptr<ConnectionLimiter::Slot> slot)
    : transport_(std::move(transport)),
      executor_(transport_->executor()),
      context_(std::move(context)),
      slot_(std::move(slot)),
      parser_(context_->config.limits),
      timer_(executor_) {}

Connection::~Connection() {
    context_->registry->remove(this);
}

void Connection::start() {
    const bool asked = slot_->attach(weak_from_this());
    if (!context_->registry->add(shared_from_this())) return close();
    transport_->setOnPartialInput([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->reportStanding();
    });
    arm(context_->tls ? context_->config.timeouts.tlsHandshake : std::nullopt);
    transport_->handshake([self = shared_from_this()](std::error_code ec) { self->onHandshake(ec); });
    // Its place was wanted before it started.
    if (asked) considerLeaving();
}

void Connection::shutdown() {
    asio::post(executor_, [self = shared_from_this()] {
        if (self->phase_ == Phase::closed) return;
        self->stopping_ = true;
        switch (self->phase_) {
            case Phase::handshake:
            case Phase::idle:
            case Phase::head:
                return self->close();
            case Phase::stream:
                // End the stream cleanly after what its owner already queued.
                self->stream_->finish();
                return self->flushStream();
            default:
                return;  // the answer in progress goes out with "Connection: close"
        }
    });
}

void Connection::abort() {
    asio::post(executor_, [self = shared_from_this()] { self->close(); });
}

void Connection::makeRoom() {
    asio::post(executor_, [self = shared_from_this()] { self->considerLeaving(); });
}

void Connection::considerLeaving() {
    if (phase_ == Phase::closed || !slot_) return;
    auto [standing, since] = this->standing();
    // Bytes the peer finished sending that no read has taken yet: the delay is the server's own, and
    // closing could lose a request the peer sent in time. (Whatever is read goes to the parser at once,
    // so nothing waits in `input_` unless a request is being answered; a lingering connection drops
    // what it reads.)
    if (phase_ != Phase::linger && transport_->hasUnreadInput()) standing = ConnectionLimiter::Standing::busy;
    if (slot_->leave(standing, since)) close();
}

std::pair<ConnectionLimiter::Standing, ConnectionLimiter::TimePoint> Connection::standing() const {
    using Standing = ConnectionLimiter::Standing;
    switch (phase_) {
        case Phase::handshake:
            return {Standing::incomplete, slot_->admittedAt()};
        case Phase::idle:
            // The next request has begun in a TLS record not yet whole: as good as a head under way.
            if (transport_->hasPartialInput()) return {Standing::incomplete, slot_->admittedAt()};
            return {Standing::idle, standingSince_};
        case Phase::head:
            // Counted from the TCP handshake: a peer that dawdles over a later request gets no more.
            return {Standing::incomplete, slot_->admittedAt()};
        case Phase::body:
            // A body whose request showed its credential is as good as being answered.
            if (!proven_) return {Standing::incomplete, slot_->admittedAt()};
            return {Standing::busy, {}};
        case Phase::linger:
            // Its answer is out: closing it early could still reset that answer on its way.
            return {Standing::incomplete, standingSince_};
        default:
            return {Standing::busy, {}};
    }
}

void Connection::reportStanding() {
    if (phase_ == Phase::closed || !slot_) return;
    auto [standing, since] = this->standing();
    slot_->setStanding(standing, since);
}

void Connection::streamReady() {
    asio::post(executor_, [self = shared_from_this()] { self->flushStream(); });
}

void Connection::streamAborted() {
    asio::post(executor_, [self = shared_from_this()] {
        if (self->phase_ == Phase::stream) self->close();
    });
}

void Connection::streamTimer(Milliseconds delay, std::function<void()> callback) {
    asio::post(executor_, [self = shared_from_this(), delay, callback = std::move(callback)] {
        if (self->phase_ == Phase::closed) return;
        auto timer = std::make_shared<asio::steady_timer>(self->executor_, delay);
        self->streamTimers_.push_back(timer);
        timer->async_wait([self, timer, callback](std::error_code ec) {
            std::erase(self->streamTimers_, timer);
            if (!ec && self->phase_ != Phase::closed) callback();
        });
    });
}

void Connection::onHandshake(std::error_code ec) {
    if (phase_ == Phase::closed) return;
    if (ec) return close();
    nextRequest();
}

void Connection::nextRequest() {
    route_ = nullptr;
    webSocket_ = nullptr;
    failureAfterGuard_ = 0;
    closeAfterAnswer_ = false;
    isHeadRequest_ = false;
    proven_ = false;
    if (stopping_) return linger();
    if (peerClosed_ && input_.empty()) return close();
    // A new connection gets the head limit from the start, so a silent peer cannot hold it for the
    // longer idle time.
    if (firstRequest_) {
        phase_ = Phase::head;
        beginRequest();
        armWithinRequest(context_->config.timeouts.requestHead);
    } else {
        phase_ = Phase::idle;
        standingSince_ = slot_->now();
        arm(context_->config.timeouts.idle);
    }
    firstRequest_ = false;
    process();
    doRead();
    reportStanding();
}

bool Connection::wantsInput() const {
    switch (phase_) {
        case Phase::idle:
        case Phase::head:
        case Phase::body:
        case Phase::stream:
            return !peerClosed_;
        default:
            return false;
    }
}

void Connection::doRead() {
    if (reading_ || !wantsInput()) return;
    reading_ = true;
    transport_->readSome(
        [self = shared_from_this()](std::error_code ec, std::string_view bytes) { self->onRead(ec, bytes); });
}

void Connection::onRead(std::error_code ec, std::string_view bytes) {
    reading_ = false;
    if (phase_ == Phase::closed) return;
    if (phase_ == Phase::linger) {
        // The read a stream kept pending has ended: now the transport drains.
        return transport_->lingerClose([self = shared_from_this()] { self->close(); });
    }
    if (ec) {
        peerClosed_ = true;
        // A peer that half-closes after its request still gets the answer; anywhere else it is gone.
        if (phase_ == Phase::guard || phase_ == Phase::handler || phase_ == Phase::respond) return;
        return close();
    }
    input_.append(bytes);
    if (phase_ == Phase::stream) {
        if (input_.size() > kMaxInputWhileStreaming) return close();
        return doRead();
    }
    if (phase_ == Phase::body) armWithinRequest(context_->config.timeouts.requestBody);
    process();
    doRead();
    reportStanding();
}

void Connection::process() {
    for (;;) {
        if (phase_ == Phase::idle) {
            if (input_.empty()) return;
            phase_ = Phase::head;
            beginRequest();
            armWithinRequest(context_->config.timeouts.requestHead);
        }
        if (phase_ != Phase::head && phase_ != Phase::body) return;
        const auto progress = parser_.parse(input_);
        input_.erase(0, progress.consumed);
        switch (progress.event) {
            case RequestParser::Event::needMore:
                if (peerClosed_) close();
                return;
            case RequestParser::Event::head:
                onHead();
                break;
            case RequestParser::Event::message:
                onMessage();
                break;
            case RequestParser::Event::error:
                closeAfterAnswer_ = true;
                return respond(Response::empty(parser_.errorStatus()));
        }
    }
}

void Connection::onHead() {
    arm(std::nullopt);
    head_ = parser_.takeHead();
    head_.remoteAddress = transport_->remoteAddress();
    isHeadRequest_ = head_.method == "HEAD";
    versionMinor_ = head_.versionMinor;
    keepAlive_ = parser_.keepAlive() && versionMinor_ >= 1 && head_.method != "CONNECT";
    auto resolution = context_->router->resolve(head_.method, head_.path);
    if (!resolution.matched()) return answerNow(Response::empty(resolution.failure));
    head_.params = std::move(resolution.params);
    route_ = resolution.route;
    webSocket_ = resolution.webSocket;
    failureAfterGuard_ = resolution.failure;
    phase_ = Phase::guard;
    const Guard& guard = resolution.guard();
    if (!guard) return onGuard(std::nullopt, false);
    onGuard(Router::runGuard(guard, head_), true);
}

void Connection::onGuard(std::optional<Response> answer, bool guarded) {
    if (phase_ != Phase::guard) return;
    if (answer) return answerNow(std::move(*answer));
    // The peer showed a credential: this request, and the stream or WebSocket it may open, is not
    // closed to make room for newcomers.
    if (guarded) proven_ = true;
    if (failureAfterGuard_) return answerNow(Response::empty(failureAfterGuard_));
    if (webSocket_) return upgrade();
    const Route& route = *route_;
    if (!parser_.hasBody() || !route.readsBody) {
        // A body this route does not read is left unread: the handler gets none and the connection
        // closes after the answer (there is no "100 Continue" for it either).
        if (parser_.hasBody()) closeAfterAnswer_ = true;
        parser_.limitBody(0);
        if (closeAfterAnswer_) return runHandler(Request{std::move(head_), {}});
        phase_ = Phase::body;
        return process();
    }
    if (auto length = parser_.contentLength(); length && *length > route.maxBodyBytes) {
        closeAfterAnswer_ = true;
        return respond(Response::empty(status::kContentTooLarge));
    }
    parser_.limitBody(route.maxBodyBytes);
    if (parser_.expectsContinue() && versionMinor_ >= 1) queue({std::string(kContinueLine)});
    phase_ = Phase::body;
    armWithinRequest(context_->config.timeouts.requestBody);
    process();
    doRead();
}

void Connection::onMessage() {
    pushTrace::requestRead();
    arm(std::nullopt);
    runHandler(Request{std::move(head_), parser_.takeBody()});
}

void Connection::runHandler(Request request) {
    phase_ = Phase::handler;
    if (!route_->blocking) return onHandled(Router::runHandler(route_->handler, request));
    auto shared = std::make_shared<Request>(std::move(request));
    const bool posted = context_->pool->post([self = shared_from_this(), shared, handler = &route_->handler] {
        auto response = Router::runHandler(*handler, *shared);
        asio::post(self->executor_, [self, response = std::move(response)]() mutable {
            self->onHandled(std::move(response));
        });
    });
    if (!posted) close();
}

void Connection::onHandled(Response response) {
    if (phase_ != Phase::handler) {
        // The connection went away while the handler ran: end its stream so the owner hears of it.
        if (response.stream) endUnsent(response.stream);
        return;
    }
    if (response.stream) return beginStream(std::move(response));
    respond(response);
}

void Connection::answerNow(Response response) {
    // A request without a body is complete once its head is: finish it so the connection can go on.
    // With a body we have not read, the connection cannot be reused.
    if (parser_.hasBody() || head_.method == "CONNECT" ||
        parser_.parse({}).event != RequestParser::Event::message) {
        closeAfterAnswer_ = true;
    }
    respond(response);
}

void Connection::respond(const Response& response) {
    phase_ = Phase::respond;
    arm(std::nullopt);
    const bool keepAlive = keepAlive_ && !closeAfterAnswer_ && !stopping_;
    closeAfterAnswer_ = !keepAlive;
    const HeadOptions options{keepAlive, isHeadRequest_, false};
    if (response.sharedBody && sendsBody(response, options)) {
        // The head and the shared bytes go out in one gathered write; the body is not copied.
        return queue({encodeHead(response, options), response.sharedBody});
    }
    queue({encodeResponse(response, options)});
}

void Connection::upgrade() {
    if (stopping_ || reading_ || writing_) {
        closeAfterAnswer_ = true;
        return respond(Response::empty(503));
    }
    auto check = checkWebSocketHandshake(head_);
    if (!check.accepted) return answerNow(std::move(check.refusal));
    if (parser_.hasBody()) {
        closeAfterAnswer_ = true;
        return respond(Response::empty(status::kBadRequest));
    }
    // No read is pending (none is issued while a guard runs) and nothing is being written, so the socket
    // can change hands now, with whatever followed the head.
    auto webSocket =
        std::make_shared<WebSocketConnection>(std::move(transport_), context_, std::move(slot_), proven_,
                                              std::move(check.answer), std::move(input_));
    const WebSocketHandler& onOpen = webSocket_->onOpen;
    phase_ = Phase::closed;
    timer_.cancel();  // a pending wait would hold this connection, and the io context, until it fired
    context_->registry->remove(this);
    webSocket->start(std::move(head_), onOpen);
}

void Connection::beginStream(Response response) {
    chunked_ = versionMinor_ >= 1;
    streamEnding_ = false;
    phase_ = Phase::stream;
    // The connection closes after a stream: a finished event stream is rare, and a read is still pending
    // from the stream when a next request would need the socket.
    queue({encodeHead(response, {false, isHeadRequest_, chunked_})});
    stream_ = std::move(response.stream);
    const auto& limits = context_->config.limits;
    auto sequence = std::make_shared<Sequence>(context_->pool);
    if (isHeadRequest_ ||
        !stream_->attach(weak_from_this(), sequence, limits.maxQueuedMessages, limits.maxQueuedBytes)) {
        // No body for HEAD; a stream closed (or overflowed) before it was returned has nothing to send.
        streamEnding_ = true;
        stream_->attach({}, sequence, limits.maxQueuedMessages, limits.maxQueuedBytes);
        return flushStream();
    }
    if (stopping_) stream_->finish();
    flushStream();
    doRead();
}

void Connection::flushStream() {
    if (phase_ != Phase::stream) return;
    if (!streamEnding_) {
        auto taken = stream_->take();
        for (auto& chunk : taken.chunks) {
            const std::size_t size = chunk.size();
            output_.push_back({.bytes = chunked_ ? encodeChunk(chunk) : std::move(chunk),
                               .streamChunks = 1,
                               .streamBytes = size});
        }
        if (taken.finished) {
            streamEnding_ = true;
            if (chunked_) output_.push_back({std::string(kLastChunk)});
        }
    }
    if (output_.empty() && !writing_) {
        if (streamEnding_) endStream();
        return;
    }
    doWrite();
}

void Connection::endStream() {
    stream_->ended();
    stream_.reset();
    linger();
}

void Connection::endUnsent(const std::shared_ptr<ResponseStream>& stream) {
    const auto& limits = context_->config.limits;
    stream->attach({}, std::make_shared<Sequence>(context_->pool), limits.maxQueuedMessages,
                   limits.maxQueuedBytes);
    stream->ended();
}

void Connection::queue(Outgoing outgoing) {
    output_.push_back(std::move(outgoing));
    doWrite();
}

void Connection::doWrite() {
    if (writing_ || output_.empty() || phase_ == Phase::closed) return;
    writeBatch_ = std::min(output_.size(), kMaxBuffersPerWrite);
    std::vector<asio::const_buffer> buffers;
    buffers.reserve(writeBatch_ + 1);
    for (std::size_t i = 0; i < writeBatch_; ++i) {
        buffers.push_back(asio::buffer(output_[i].bytes));
        if (output_[i].sharedBytes) buffers.push_back(asio::buffer(*output_[i].sharedBytes));
    }
    writing_ = true;
    transport_->write(std::move(buffers),
                      [self = shared_from_this()](std::error_code ec, std::size_t) { self->onWrite(ec); });
}

void Connection::onWrite(std::error_code ec) {
    writing_ = false;
    if (phase_ == Phase::closed) return;
    if (ec) return close();
    std::size_t chunks = 0;
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < writeBatch_; ++i) {
        chunks += output_.front().streamChunks;
        bytes += output_.front().streamBytes;
        output_.pop_front();
    }
    if (chunks > 0 && stream_) {
        stream_->written(chunks, bytes);
        pushTrace::chunkWritten(lastTracedPush_);
    }
    if (!output_.empty()) return doWrite();
    afterWritten();
}

void Connection::afterWritten() {
    switch (phase_) {
        case Phase::respond:
            return closeAfterAnswer_ ? linger() : nextRequest();
        case Phase::stream:
            if (streamEnding_) endStream();
            return;
        default:
            return;  // "100 Continue" is out; the body is on its way
    }
}

void Connection::beginRequest() {
    const auto& limit = context_->config.timeouts.request;
    requestDeadline_ =
        limit ? std::chrono::steady_clock::now() + *limit : std::chrono::steady_clock::time_point::max();
}

void Connection::arm(std::optional<Milliseconds> limit) {
    using Clock = std::chrono::steady_clock;
    armUntil(limit ? Clock::now() + *limit : Clock::time_point::max());
}

void Connection::armWithinRequest(std::optional<Milliseconds> limit) {
    using Clock = std::chrono::steady_clock;
    armUntil(std::min(limit ? Clock::now() + *limit : Clock::time_point::max(), requestDeadline_));
}

void Connection::armUntil(std::chrono::steady_clock::time_point deadline) {
    deadline_ = deadline;
    // A pending wait that ends no later than the new deadline will re-arm itself when it fires.
    const bool limited = deadline != std::chrono::steady_clock::time_point::max();
    if (limited && !(timerWaiting_ && timerExpiry_ <= deadline_)) startTimer(deadline_);
}

void Connection::startTimer(std::chrono::steady_clock::time_point at) {
    timerExpiry_ = at;
    timerWaiting_ = true;
    timer_.expires_at(at);  // a wait still pending completes with operation_aborted and is ignored
    timer_.async_wait([self = shared_from_this(), at](std::error_code) { self->onTimer(at); });
}

void Connection::onTimer(std::chrono::steady_clock::time_point at) {
    if (at != timerExpiry_ || phase_ == Phase::closed) return;  // superseded by a newer wait
    timerWaiting_ = false;
    if (deadline_ == std::chrono::steady_clock::time_point::max()) return;
    if (std::chrono::steady_clock::now() < deadline_) return startTimer(deadline_);
    close();
}

void Connection::linger() {
    if (peerClosed_) return close();
    // Closing with unread request bytes would make the kernel send a reset, which can destroy our answer
    // in the peer's receive buffer; so say we are done, and drain until the peer closes too (or time's up).
    phase_ = Phase::linger;
    standingSince_ = slot_->now();
    reportStanding();
    input_.clear();
    arm(context_->config.timeouts.lingeringClose);
    // The read a stream kept pending must end before the transport drains; onRead comes back here.
    if (reading_) return transport_->cancel();
    transport_->lingerClose([self = shared_from_this()] { self->close(); });
}

void Connection::close() {
    if (phase_ == Phase::closed) return;
    phase_ = Phase::closed;
    timer_.cancel();
    for (auto& timer : streamTimers_) timer->cancel();
    if (transport_) transport_->close();
    if (stream_) {
        stream_->ended();
        stream_.reset();
    }
    // The descriptor is free: so is the place.
    if (slot_) slot_->release();
    context_->registry->remove(this);
}

}  // namespace quorl::http
