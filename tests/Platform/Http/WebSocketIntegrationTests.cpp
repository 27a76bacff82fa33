/*
 * Runs a real TestServer with one WebSocket route, /control, and drives it with scripted clients.
 * Named runWebSocketClient scenarios return the client's events as JSON, and a RawClient speaks
 * bytes directly. EchoServer installs a session's message and close callbacks when the session
 * opens. It exposes two futures, resolved when the session opens and when it closes, plus a
 * mutex-guarded list of received messages. Tests compare what the client reports with what the
 * server saw: echoes, size limits, pings, close codes from either side, guard refusal, shutdown
 * and an unread backlog.
 */
#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "Platform/Http/PathCodec.h"
#include "Platform/Http/WebSocketSession.h"
#include "tests/Platform/Http/Support/Clients.h"
#include "tests/Platform/Http/Support/RawClient.h"
#include "tests/Platform/Http/Support/TestServer.h"

namespace quorl::http::test {
namespace {

using std::chrono::milliseconds;

struct EchoOptions {
    // Handed to listen, so tests can set ping intervals and queue limits.
    ListenerConfig config{};
    // Passed to the route; one that returns a Response refuses the upgrade.
    Guard guard = nullptr;
    std::optional<milliseconds> firstMessageDeadline{};  // closes with 4008 if nothing came by then
};

// A WebSocket route that echoes text (when it is UTF-8) and binary, closes with 1000 on "done", and
// records what it received and the code its session closed with.
class EchoServer {
    // Declared first: the public futures below are made from them.
    std::promise<std::shared_ptr<WebSocketSession>> openedPromise_;
    // Set from the session's close callback. A promise can be set only once, so each EchoServer
    // expects a single session.
    std::promise<std::uint16_t> closedPromise_;

  public:
    using Options = EchoOptions;

    explicit EchoServer(Options options = {}) {
        Router router;
        router.webSocket("/control", {.guard = options.guard,
                                      .onOpen = [this, options](std::shared_ptr<WebSocketSession> session) {
                                          onOpen(session, options);
                                      }});
        // listen reports the port in use, which url() and port() then return.
        port_ = server_.listen(options.config, std::move(router));
        server_.start();
    }

    std::string url() const { return "ws://127.0.0.1:" + std::to_string(port_) + "/control"; }
    std::uint16_t port() const { return port_; }
    TestServer& server() { return server_; }

    std::future<std::shared_ptr<WebSocketSession>> opened = openedPromise_.get_future();
    std::future<std::uint16_t> closeCode = closedPromise_.get_future();

    // Returns a copy taken under the lock, because the message callback appends from the server's
    // thread.
    std::vector<WebSocketMessage> received() {
        std::lock_guard lock(mutex_);
        return received_;
    }

  private:
    void onOpen(const std::shared_ptr<WebSocketSession>& session, const Options& options) {
        // The callbacks live in the session, so capturing it strongly would keep it alive through
        // itself. With the weak reference, a callback that fires after the session is gone does
        // nothing.
        std::weak_ptr<WebSocketSession> weak = session;
        session->onMessage([this, weak](const WebSocketMessage& message) {
            auto self = weak.lock();
            if (!self) return;
            {
                std::lock_guard lock(mutex_);
                // Recorded before any answer, so received() also holds messages that are not
                // echoed.
                received_.push_back(message);
            }
            // "done" closes with 1000 instead of being echoed.
            if (message.isText && message.data == "done") return self->close(1000);
            // Binary is always echoed, but text only when it is valid UTF-8. This is why the echo
            // test sees three echoes for five received messages.
            if (!message.isText) {
                self->sendBinary(message.data);
            } else if (isValidUtf8(message.data)) {
                self->sendText(message.data);
            }
        });
        session->onClose([this](std::uint16_t code) { closedPromise_.set_value(code); });
        if (options.firstMessageDeadline) {
            // The lock makes the emptiness check consistent with the message callback. The session
            // is closed with 4008 only if no message at all was recorded by the deadline.
            session->runAfter(*options.firstMessageDeadline, [this, weak] {
                std::lock_guard lock(mutex_);
                if (auto self = weak.lock(); self && received_.empty()) self->close(4008);
            });
        }
        // Set last, so a test that gets the session from opened finds its callbacks already
        // installed.
        openedPromise_.set_value(session);
    }

    // Guards received_; the deadline check holds it too.
    std::mutex mutex_;
    std::vector<WebSocketMessage> received_;
    // TestServer lives here, declared after the members its callbacks use, so it is destroyed
    // before them.
    TestServer server_;  // last: stopped first, while everything its callbacks use still exists
    std::uint16_t port_ = 0;
};

// The close code the ws client reported, or -1.
int clientCloseCode(const std::vector<nlohmann::json>& events) {
    // Returns -1 both when no close event was reported and when there was more than one.
    auto closes = eventsOf(events, "close");
    return closes.size() == 1 ? closes[0]["code"].get<int>() : -1;
}

TEST(WebSocketIntegration, echoesTextBinaryAndFragmentedMessages) {
    EchoServer server;
    auto events = runWebSocketClient("echo", server.url());
    auto opens = eventsOf(events, "open");
    ASSERT_EQ(opens.size(), 1u) << nlohmann::json(events).dump();
    EXPECT_EQ(opens[0]["extensions"], "");  // permessage-deflate was offered and not taken
    auto messages = eventsOf(events, "message");
    // Three echoes: the non-UTF-8 text is received but not echoed.
    ASSERT_EQ(messages.size(), 3u) << nlohmann::json(events).dump();
    EXPECT_EQ(messages[0]["text"], "hello");
    EXPECT_EQ(messages[1]["binary"], true);
    // The client reports binary payloads as hex, so bytes 1, 2 and 3 appear as "010203".
    EXPECT_EQ(messages[1]["text"], "010203");
    EXPECT_EQ(messages[2]["text"], "fragmented");
    EXPECT_EQ(clientCloseCode(events), 1000);

    ASSERT_TRUE(ready(server.closeCode));
    EXPECT_EQ(server.closeCode.get(), 1000);
    auto received = server.received();
    // Five received against three echoed. Index 3 is the invalid text, recorded as sent.
    ASSERT_EQ(received.size(), 5u);
    EXPECT_TRUE(received[3].isText);
    EXPECT_EQ(received[3].data, "\xC0\xAF");  // text that is not UTF-8 is passed on, unchecked
}

// Each case runs against a new server with default limits. A message at either limit is echoed
// whole and the session closes normally; one byte past it closes both sides with 1009 and nothing
// is echoed.
TEST(WebSocketIntegration, sizeLimitsCloseWith1009PastTheirExactBoundaries) {
    struct Case {
        const char* scenario;
        int echoedSize;  // -1: nothing echoed
        int closeCode;
    };
    const Case cases[] = {
        {"frame-at-limit", 16'384, 1000},
        {"frame-over-limit", -1, 1009},
        {"message-at-limit", 65'536, 1000},
        {"message-over-limit", -1, 1009},
    };
    for (const auto& c : cases) {
        EchoServer server;
        auto events = runWebSocketClient(c.scenario, server.url());
        auto messages = eventsOf(events, "message");
        if (c.echoedSize < 0) {
            EXPECT_TRUE(messages.empty()) << c.scenario;
        } else {
            ASSERT_EQ(messages.size(), 1u) << c.scenario << nlohmann::json(events).dump();
            EXPECT_EQ(messages[0]["size"], c.echoedSize) << c.scenario;
        }
        EXPECT_EQ(clientCloseCode(events), c.closeCode) << c.scenario << nlohmann::json(events).dump();
        ASSERT_TRUE(ready(server.closeCode)) << c.scenario;
        EXPECT_EQ(server.closeCode.get(), c.closeCode) << c.scenario;
    }
}

TEST(WebSocketIntegration, pingsOnItsOwnAndAnswersPings) {
    EchoServer::Options options;
    // A 100 ms interval makes the server ping on its own during the scenario, so the client
    // records at least one ping.
    options.config.webSocket.pingInterval = milliseconds(100);
    EchoServer server(options);
    auto events = runWebSocketClient("ping", server.url());
    EXPECT_FALSE(eventsOf(events, "ping").empty()) << nlohmann::json(events).dump();
    auto pongs = eventsOf(events, "pong");
    // The client's own ping is answered by exactly one pong carrying the same payload.
    ASSERT_EQ(pongs.size(), 1u);
    EXPECT_EQ(pongs[0]["text"], "are you there");
    EXPECT_EQ(clientCloseCode(events), 1000);
}

// The client closes with 4000, and the session's close callback must receive that same code.
TEST(WebSocketIntegration, theClientsCloseCodeReachesTheSession) {
    EchoServer server;
    auto events = runWebSocketClient("client-close", server.url());
    EXPECT_EQ(clientCloseCode(events), 4000);  // our answer echoes the code
    ASSERT_TRUE(ready(server.closeCode));
    EXPECT_EQ(server.closeCode.get(), 4000);
}

TEST(WebSocketIntegration, closeFromAnotherThreadAndAFirstMessageDeadline) {
    {  // The owner closes the session (a revoked device), from its own thread.
        EchoServer server;
        // The "wait" scenario blocks until the connection closes, so it runs on another thread
        // while the test acts on the server.
        auto client =
            std::async(std::launch::async, [&] { return runWebSocketClient("wait", server.url()); });
        ASSERT_TRUE(ready(server.opened));
        // close is called from the test thread rather than the server's, and the code reaches both
        // the client and the session's own close callback.
        server.opened.get()->close(4001);
        EXPECT_EQ(clientCloseCode(client.get()), 4001);
        EXPECT_EQ(server.closeCode.get(), 4001);
    }
    {  // Nothing arrives before the deadline set with runAfter: the session closes itself.
        EchoServer::Options options;
        // No message arrives within 50 ms, so the runAfter task closes the session with 4008.
        options.firstMessageDeadline = milliseconds(50);
        EchoServer server(options);
        EXPECT_EQ(clientCloseCode(runWebSocketClient("wait", server.url())), 4008);
    }
}

TEST(WebSocketIntegration, guardCanRefuseTheUpgrade) {
    EchoServer::Options options;
    // A guard that returns a response refuses the upgrade, and the client sees an HTTP status
    // instead of an open connection.
    options.guard = [](const RequestHead&) -> std::optional<Response> { return Response::empty(401); };
    EchoServer server(options);
    auto refused = eventsOf(runWebSocketClient("echo", server.url()), "refused");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0]["status"], 401);
}

TEST(WebSocketIntegration, serverStopClosesWith1001) {
    EchoServer server;
    auto client = std::async(std::launch::async, [&] { return runWebSocketClient("wait", server.url()); });
    ASSERT_TRUE(ready(server.opened));
    // Stops the server inside the TestServer. Open sessions are closed with 1001 on both ends, and
    // waitUntilStopped then confirms the shutdown finished.
    server.server().server().stop();
    EXPECT_EQ(clientCloseCode(client.get()), 1001);
    ASSERT_TRUE(ready(server.closeCode));
    EXPECT_EQ(server.closeCode.get(), 1001);
    EXPECT_TRUE(server.server().waitUntilStopped());
}

TEST(WebSocketIntegration, aBacklogPastTheBoundDropsThePeer) {
    EchoServer::Options options;
    // 256 KiB of queued output is the bound beyond which the peer is dropped.
    options.config.limits.maxQueuedBytes = 256 * 1024;
    EchoServer server(options);
    RawClient client(server.port(), 4096);  // completes the handshake, then reads nothing
    ASSERT_TRUE(
        client.send(request("GET", "/control",
                            "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n")));
    // The same key as in the handshake unit test, so the same accept value is expected.
    EXPECT_EQ(client.readHead(),
              "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
    ASSERT_TRUE(ready(server.opened));
    auto session = server.opened.get();
    const std::string chunk(64 * 1024, 'x');
    std::size_t sent = 0;
    while (session->sendBinary(chunk) && sent < (256u << 20)) sent += chunk.size();
    EXPECT_LT(sent, 256u << 20);
    ASSERT_TRUE(ready(server.closeCode));
    // Dropping a peer over its backlog closes the session with 1008, and the session then reports
    // itself closed.
    EXPECT_EQ(server.closeCode.get(), 1008);
    EXPECT_FALSE(session->isOpen());
}

}  // namespace
}  // namespace quorl::http::test
