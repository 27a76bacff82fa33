#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <vector>

#include "Platform/Http/ResponseStream.h"
#include "Platform/Http/WebSocketSession.h"
#include "tests/Platform/Http/Support/Clients.h"
#include "tests/Platform/Http/Support/RawClient.h"
#include "tests/Platform/Http/Support/TestClock.h"
#include "tests/Platform/Http/Support/TestServer.h"

namespace quorl::http::test {
namespace {

using namespace std::chrono_literals;

// A listener with small caps: "/ok" needs no credential, "/stream" opens a stream behind a bearer
// token, and two WebSocket routes, one whose sessions authenticate at once and one whose never do.
// The grace before a connection may be shed is measured on a clock the test moves (an hour, so
// only the test's moves ever make a connection old), unless a test asks for the real one.
class ConnectionCapsIntegration : public testing::Test {
  protected:
    void start(std::size_t maxConnections, std::optional<std::size_t> perPeer = std::nullopt,
               std::optional<Milliseconds> realGrace = std::nullopt) {
        ListenerConfig config;
        config.limits.maxConnections = maxConnections;
        config.limits.maxConnectionsPerPeer = perPeer;
        config.limits.shedGrace = realGrace.value_or(std::chrono::hours(1));
        if (!realGrace) config.limits.shedClock = clock_.function();
        auto guard = [](const RequestHead& head) -> std::optional<Response> {
            if (head.header("Authorization") == "Bearer token") return std::nullopt;
            return Response::empty(status::kUnauthorized);
        };
        Router router;
        router.get("/ok", {.handler = [](const Request&) { return Response::empty(status::kOk); }});
        router.get("/stream", {.guard = guard, .handler = [this](const Request&) {
                                   auto stream = std::make_shared<ResponseStream>();
                                   std::lock_guard lock(mutex_);
                                   streams_.push_back(stream);
                                   return Response::streamed(stream, {});
                               }});
        router.webSocket("/trusted", {.onOpen = [](std::shared_ptr<WebSocketSession> session) {
                             session->markAuthenticated();
                             session->sendText("in");
                         }});
        router.webSocket("/anonymous", {.onOpen = [](std::shared_ptr<WebSocketSession> session) {
                             session->sendText("in");
                         }});
        port_ = server_.listen(config, std::move(router));
        server_.start();
    }

    // Makes every connection sheddable until now old enough to be shed.
    void passTheGrace() { clock_.advance(std::chrono::hours(2)); }

    // A connection that made one request and now waits idle; the server has certainly admitted it.
    std::unique_ptr<RawClient> idle(const char* source = nullptr) {
        auto client = std::make_unique<RawClient>(port_, 0, source);
        EXPECT_TRUE(served(*client));
        return client;
    }

    // An admitted connection in the middle of sending its next request's head.
    std::unique_ptr<RawClient> halfSent(const char* source) {
        auto client = idle(source);
        EXPECT_TRUE(client->send("GET /ok HTTP/1.1\r\nHo"));
        return client;
    }

    static bool served(RawClient& client) {
        if (!client.send(request("GET", "/ok"))) return false;
        auto response = client.readResponse();
        return response && response->status == status::kOk;
    }

    std::unique_ptr<RawClient> openStream() {
        auto client = std::make_unique<RawClient>(port_);
        EXPECT_TRUE(client->send(request("GET", "/stream", "Authorization: Bearer token\r\n")));
        EXPECT_TRUE(client->readHead());
        return client;
    }

    std::vector<std::shared_ptr<ResponseStream>> streams() {
        std::lock_guard lock(mutex_);
        return streams_;
    }

    // A WebSocket upgraded on `path`, once the server's first message ("in") has arrived.
    std::unique_ptr<RawClient> openWebSocket(const char* path) {
        auto client = std::make_unique<RawClient>(port_);
        EXPECT_TRUE(client->send(request("GET", path,
                                         "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                                         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                         "Sec-WebSocket-Version: 13\r\n")));
        EXPECT_TRUE(client->readHead());
        EXPECT_EQ(client->readUntil("in"), std::string("\x81\x02in", 4));
        return client;
    }

    TestClock clock_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<ResponseStream>> streams_;
    TestServer server_;  // last: stopped first, while what its handlers use still exists
    std::uint16_t port_ = 0;
};

TEST_F(ConnectionCapsIntegration, aNewConnectionToAFullListenerClosesTheOneIdleLongest) {
    start(3);
    auto first = idle();
    clock_.advance(1ms);
    auto second = idle();
    clock_.advance(1ms);
    auto third = idle();
    passTheGrace();

    auto newcomer = idle();
    EXPECT_TRUE(first->waitForClose());
    EXPECT_TRUE(served(*second));
    EXPECT_TRUE(served(*third));
    EXPECT_TRUE(served(*newcomer));
}

// The burst is more than the cap: the first of it take the places of the other peer's idle and
// half-sent connections (past the grace), and the rest wait in the backlog until a place frees,
// none of them closed for another fresh one.
TEST_F(ConnectionCapsIntegration,
       aBurstIsAnsweredWholeWhileTheIdleAndHalfSentConnectionsOfAnotherPeerAreShed) {
    start(8);
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < 4; ++i) held.push_back(idle("127.0.0.3"));
    for (int i = 0; i < 4; ++i) held.push_back(halfSent("127.0.0.3"));
    passTheGrace();

    std::vector<std::unique_ptr<RawClient>> burst;
    for (int i = 0; i < 40; ++i) {
        burst.push_back(std::make_unique<RawClient>(port_, 0, "127.0.0.2"));
        ASSERT_TRUE(burst.back()->send(request("GET", "/ok")));
    }
    for (std::size_t i = 0; i < burst.size(); ++i) {
        auto response = burst[i]->readResponse();
        ASSERT_TRUE(response) << "request " << i << " of the burst was not answered";
        EXPECT_EQ(response->status, status::kOk);
        burst[i].reset();  // its place is free once the server sees it go
    }
    for (auto& client : held) EXPECT_TRUE(client->waitForClose());
}

TEST_F(ConnectionCapsIntegration, connectionsWithACredentialAreNeverShedAndANewcomerWaitsForAPlace) {
    start(2);
    auto one = openStream();
    auto two = openStream();
    passTheGrace();

    RawClient newcomer(port_);
    ASSERT_TRUE(newcomer.send(request("GET", "/ok")));
    auto open = streams();
    ASSERT_EQ(open.size(), 2u);
    for (auto& stream : open) EXPECT_TRUE(stream->write("still here"));
    EXPECT_TRUE(one->readUntil("still here"));
    EXPECT_TRUE(two->readUntil("still here"));

    // A stream ends and its client goes: the newcomer gets that place.
    open.front()->finish();
    one->readToEnd();
    one.reset();
    auto response = newcomer.readResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, status::kOk);
    EXPECT_TRUE(open.back()->write("and still"));
    EXPECT_TRUE(two->readUntil("and still"));
}

// Nothing gives a place back here, so only the listener's own timer for the idle connection's grace
// (on the real clock) lets the newcomer in.
TEST_F(ConnectionCapsIntegration, aWaitingNewcomerGetsInOnceTheIdleConnectionPassesTheGrace) {
    start(1, std::nullopt, 200ms);
    auto waiting = idle();
    RawClient newcomer(port_);
    ASSERT_TRUE(newcomer.send(request("GET", "/ok")));
    auto response = newcomer.readResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, status::kOk);
    EXPECT_TRUE(waiting->waitForClose());
}

TEST_F(ConnectionCapsIntegration, aPeerAtItsCapIsRefusedUntilOneOfItsOwnIsPastTheGraceWhileOthersGetIn) {
    start(10, 2);
    auto neighbour = idle("127.0.0.3");  // idle longest of all
    clock_.advance(1ms);
    auto first = idle("127.0.0.2");
    clock_.advance(1ms);
    auto second = idle("127.0.0.2");

    RawClient refused(port_, 0, "127.0.0.2");
    refused.send(request("GET", "/ok"));  // may already fail: the server closes it at once
    EXPECT_TRUE(refused.waitForClose());
    EXPECT_TRUE(served(*idle("127.0.0.4"))) << "the listener did not stop for one peer";

    passTheGrace();
    auto third = idle("127.0.0.2");
    EXPECT_TRUE(first->waitForClose());
    EXPECT_TRUE(served(*neighbour));
    EXPECT_TRUE(served(*second));
    EXPECT_TRUE(served(*third));
}

TEST_F(ConnectionCapsIntegration, anAuthenticatedWebSocketStaysWhileOthersMakeRoom) {
    start(2);
    auto anonymous = openWebSocket("/anonymous");
    auto trusted = openWebSocket("/trusted");
    passTheGrace();

    auto newcomer = idle();
    EXPECT_TRUE(anonymous->waitForClose());
    passTheGrace();
    auto another = idle();
    EXPECT_TRUE(newcomer->waitForClose());

    // The authenticated WebSocket still answers: our close frame (masked, code 1000) gets the server's.
    ASSERT_TRUE(trusted->send(std::string("\x88\x82\x00\x00\x00\x00\x03\xe8", 8)));
    EXPECT_TRUE(trusted->readUntil(std::string("\x88\x02\x03\xe8", 4)));
}

}  // namespace
}  // namespace quorl::http::test
