// One accepted HTTP/1.1 connection: TLS handshake, request heads and bodies through RequestParser, the
// route's guard and handler (inline, or on the worker pool for a blocking route), answers in order,
// streamed answers, and the hand-over of an upgraded socket to a WebSocketConnection. Internal. It
// lives on one io thread's loop for its life; what to answer is the router's business. Other threads
// enter through shutdown(), abort(), makeRoom() and the StreamSink calls, which post to that loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/steady_timer.hpp>

#include "Platform/Http/ConnectionLimiter.h"
#include "Platform/Http/ConnectionRegistry.h"
#include "Platform/Http/ListenerContext.h"
#include "Platform/Http/RequestParser.h"
#include "Platform/Http/ResponseStream.h"
#include "Platform/Http/StreamSink.h"
#include "Platform/Http/Transport.h"

namespace quorl::http {

class Connection final : public std::enable_shared_from_this<Connection>, public Closable, public StreamSink {
  public:
    Connection(std::unique_ptr<Transport> transport, std::shared_ptr<const ListenerContext> context,
               std::unique_ptr<ConnectionLimiter::Slot> slot);
    ~Connection() override;

    const asio::any_io_executor& executor() const { return executor_; }
    // On the connection's loop.
    void start();

    void shutdown() override;
    void abort() override;
    void makeRoom() override;

    void streamReady() override;
    void streamAborted() override;
    void streamTimer(Milliseconds delay, std::function<void()> callback) override;

  private:
    // What the connection is doing; it decides which reads are wanted and which time limit runs.
    enum class Phase {
        handshake,  // TLS handshake (time limit: tlsHandshake)
        idle,       // between requests (idle)
        head,       // reading a request head (requestHead)
        guard,      // the route's guard runs
        body,       // reading the body (requestBody)
        handler,    // the handler runs (on the pool, for a blocking route)
        respond,    // the answer is being written
        stream,     // a streamed answer is open; a read stays pending to notice the peer leaving
        linger,     // closing: the transport drains unread request bytes (lingeringClose)
        closed,
    };

    struct Outgoing {
        std::string bytes;
        std::shared_ptr<const std::string> sharedBytes = nullptr;  // written right after `bytes`
        std::size_t streamChunks = 0;  // stream chunks in these bytes, for the stream's backlog
        std::size_t streamBytes = 0;
    };

    void onHandshake(std::error_code ec);
    void doRead();
    void onRead(std::error_code ec, std::string_view bytes);
    void process();
    void onHead();
    void onGuard(std::optional<Response> answer, bool guarded);
    void onMessage();
    void runHandler(Request request);
    void onHandled(Response response);
    void answerNow(Response response);
    void respond(const Response& response);
    void upgrade();
    void beginStream(Response response);
    void flushStream();
    void endStream();
    void endUnsent(const std::shared_ptr<ResponseStream>& stream);
    void afterWritten();
    void nextRequest();
    void queue(Outgoing outgoing);
    void doWrite();
    void onWrite(std::error_code ec);
    void beginRequest();
    void arm(std::optional<Milliseconds> limit);
    void armWithinRequest(std::optional<Milliseconds> limit);
    void armUntil(std::chrono::steady_clock::time_point deadline);
    void startTimer(std::chrono::steady_clock::time_point at);
    void onTimer(std::chrono::steady_clock::time_point at);
    void linger();
    void close();
    bool wantsInput() const;
    // How this connection stands for making room, from its phase; reported to the listener's limiter
    // after every step that may change it.
    std::pair<ConnectionLimiter::Standing, ConnectionLimiter::TimePoint> standing() const;
    void reportStanding();
    void considerLeaving();

    std::unique_ptr<Transport> transport_;
    const asio::any_io_executor executor_;
    const std::shared_ptr<const ListenerContext> context_;
    // This connection's place in the listener's caps; a WebSocket takes it over.
    std::unique_ptr<ConnectionLimiter::Slot> slot_;
    // On the limiter's clock: when the connection turned idle, or began to close.
    ConnectionLimiter::TimePoint standingSince_;
    bool proven_ = false;  // the request in progress passed its route's guard
    RequestParser parser_;
    // The time limit of the current phase, kept lazily: the timer waits for the earliest deadline set so
    // far and, when it fires early, re-arms for the current one. Moving a deadline later (as every new
    // request does) then costs no timer system call.
    asio::steady_timer timer_;
    std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
    std::chrono::steady_clock::time_point timerExpiry_;
    // When the request in progress, head and body together, must be complete.
    std::chrono::steady_clock::time_point requestDeadline_ = std::chrono::steady_clock::time_point::max();
    bool timerWaiting_ = false;
    Phase phase_ = Phase::handshake;
    bool firstRequest_ = true;
    bool stopping_ = false;
    bool peerClosed_ = false;

    std::string input_;  // received, not yet parsed
    bool reading_ = false;
    std::deque<Outgoing> output_;
    std::size_t writeBatch_ = 0;
    bool writing_ = false;

    // The request in progress.
    RequestHead head_;
    const Route* route_ = nullptr;
    const WebSocketRoute* webSocket_ = nullptr;
    int failureAfterGuard_ = 0;  // the status of a path parameter that did not decode
    bool keepAlive_ = false;
    bool closeAfterAnswer_ = false;
    bool isHeadRequest_ = false;
    int versionMinor_ = 1;

    // The streamed answer in progress.
    std::shared_ptr<ResponseStream> stream_;
    bool chunked_ = true;
    bool streamEnding_ = false;
    std::vector<std::shared_ptr<asio::steady_timer>> streamTimers_;
    std::uint64_t lastTracedPush_ = 0;  // for pushTrace (benchmark builds only)
};

}  // namespace quorl::http
