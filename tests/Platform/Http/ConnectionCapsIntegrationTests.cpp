#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <vector>

#include "Platform/Http/ResponseStream.h"
#include "Platform/Http/WebSocketSession.h"
#include "tests/Platform/Http/Support/Clients.h"
#include "tests/Platform/Http/Support/RawClient.h"
#include "tests/Platform/Http/Support/TestServer.h"

namespace quorl::http::test {
namespace {

// A listener with small caps: "/ok" needs no credential, "/stream" opens a stream behind a bearer
// token, and two WebSocket routes, one whose sessions authenticate at once and one whose never do.
class ConnectionCapsIntegration : public testing::Test {
  protected:
    void start(std::size_t maxConnections, std::optional<std::size_t> perPeer = std::nullopt) {
        ListenerConfig config;
        config.limits.maxConnections = maxConnections;
        config.limits.maxConnectionsPerPeer = perPeer;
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

    // A connection that made one request and now waits idle; the server has certainly admitted it.
    std::unique_ptr<RawClient> idle(const char* source = nullptr) {
        auto client = std::make_unique<RawClient>(port_, 0, source);
        EXPECT_TRUE(served(*client));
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

    std::mutex mutex_;
    std::vector<std::shared_ptr<ResponseStream>> streams_;
    TestServer server_;  // last: stopped first, while what its handlers use still exists
    std::uint16_t port_ = 0;
};

TEST_F(ConnectionCapsIntegration, aNewConnectionToAFullListenerClosesTheOneIdleLongest) {
    start(3);
    auto first = idle();
    auto second = idle();
    auto third = idle();

    auto newcomer = idle();
    EXPECT_TRUE(first->waitForClose());
    EXPECT_TRUE(served(*second));
    EXPECT_TRUE(served(*third));
    EXPECT_TRUE(served(*newcomer));
}

TEST_F(ConnectionCapsIntegration, connectionsWithACredentialAreNeverShedAndANewcomerIsRefused) {
    start(2);
    auto one = openStream();
    auto two = openStream();

    RawClient refused(port_);
    ASSERT_TRUE(refused.isConnected());
    EXPECT_TRUE(refused.waitForClose());

    // Both streams are still there.
    std::vector<std::shared_ptr<ResponseStream>> streams;
    {
        std::lock_guard lock(mutex_);
        streams = streams_;
    }
    ASSERT_EQ(streams.size(), 2u);
    for (auto& stream : streams) EXPECT_TRUE(stream->write("still here"));
    EXPECT_TRUE(one->readUntil("still here"));
    EXPECT_TRUE(two->readUntil("still here"));
}

TEST_F(ConnectionCapsIntegration, aPeerAtItsCapMakesRoomOnlyAmongItsOwnConnections) {
    start(10, 2);
    auto neighbour = idle("127.0.0.3");  // idle longest of all
    auto first = idle("127.0.0.2");
    auto second = idle("127.0.0.2");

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

    auto newcomer = idle();
    EXPECT_TRUE(anonymous->waitForClose());
    auto another = idle();
    EXPECT_TRUE(newcomer->waitForClose());

    // The authenticated WebSocket still answers: our close frame (masked, code 1000) gets the server's.
    ASSERT_TRUE(trusted->send(std::string("\x88\x82\x00\x00\x00\x00\x03\xe8", 8)));
    EXPECT_TRUE(trusted->readUntil(std::string("\x88\x02\x03\xe8", 4)));
}

}  // namespace
}  // namespace quorl::http::test
