#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Http/ResponseStream.h"
#include "Platform/Http/WebSocketSession.h"
#include "tests/Platform/Http/Support/Clients.h"
#include "tests/Platform/Http/Support/RawClient.h"
#include "tests/Platform/Http/Support/TestCertificate.h"
#include "tests/Platform/Http/Support/TestClock.h"
#include "tests/Platform/Http/Support/TestServer.h"

namespace quorl::http::test {
namespace {

using namespace std::chrono_literals;

// A listener with small caps, plain or TLS: "/ok" needs no credential, "/slow" neither but its handler
// waits until the test lets it go, "/upload" reads a body without a credential, "/stream" opens a
// stream behind a bearer token, and three WebSocket routes: one
// whose sessions authenticate at once, one whose never do, and one whose messages are handled only
// when the test lets them. The grace before an incomplete connection may be closed is measured on a
// clock the test moves (an hour, so only the test's moves ever make a connection old), unless a test
// asks for the real one; an idle connection needs no grace.
class ConnectionCapsIntegration : public testing::Test {
  protected:
    void start(std::size_t maxConnections, std::optional<std::size_t> perPeer = std::nullopt,
               std::optional<Milliseconds> realGrace = std::nullopt) {
        ListenerConfig config;
        config.limits.maxConnections = maxConnections;
        config.limits.maxConnectionsPerPeer = perPeer;
        config.limits.shedGrace = realGrace.value_or(std::chrono::hours(1));
        // A connection closing after its answer waits for its client to go, as long as a test needs.
        config.timeouts.lingeringClose = std::chrono::hours(1);
        if (!realGrace) config.limits.shedClock = clock_.function();
        if (tls_) config.tls = TestCertificate::shared().tlsConfig();
        config.limits.onStandings = [this](const Standings& standings) {
            std::lock_guard lock(standingsMutex_);
            standings_ = standings;
            standingsChanged_.notify_all();
        };
        auto guard = [](const RequestHead& head) -> std::optional<Response> {
            if (head.header("Authorization") == "Bearer token") return std::nullopt;
            return Response::empty(status::kUnauthorized);
        };
        Router router;
        router.get("/ok", {.handler = [](const Request&) { return Response::empty(status::kOk); }});
        router.post("/upload", {.readsBody = true,
                                .handler = [](const Request&) { return Response::empty(status::kOk); }});
        router.get("/slow", {.blocking = true, .handler = [this](const Request&) {
                                 handlerEntered_.set_value();
                                 release_.get_future().wait();
                                 return Response::empty(status::kOk);
                             }});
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
        router.webSocket("/listening", {.onOpen = [this](std::shared_ptr<WebSocketSession> session) {
                             std::weak_ptr<WebSocketSession> weak = session;
                             session->onMessage([this, weak](const WebSocketMessage&) {
                                 handlerEntered_.set_value();
                                 release_.get_future().wait();
                                 if (auto open = weak.lock()) open->sendText("handled");
                             });
                             session->sendText("in");
                         }});
        port_ = server_.listen(config, std::move(router));
        server_.start();
    }

    void startTls(std::size_t maxConnections) {
        tls_ = true;
        start(maxConnections);
    }

    // A new connection from `source` (another loopback address: another peer), over TLS on a TLS
    // listener; its handshake is done.
    std::unique_ptr<RawClient> connect(const char* source = nullptr) {
        auto client = std::make_unique<RawClient>(port_, 0, source);
        if (tls_) EXPECT_TRUE(client->startTls());
        return client;
    }

    // Sends the TLS records of `pieces` but for their last byte, which it returns: the peer has begun
    // a record and not finished it.
    static std::string withholdLastByte(RawClient& client, const std::vector<std::string>& pieces) {
        auto records = client.seal(pieces);
        if (!records || records->empty()) {
            ADD_FAILURE() << "nothing sealed";
            return {};
        }
        EXPECT_TRUE(client.sendRaw(std::string_view(*records).substr(0, records->size() - 1)));
        return records->substr(records->size() - 1);
    }

    // Whether the cap comes to see the connections stand as `wanted` (a failsafe ends the wait). What a
    // client sees comes before its connection's io thread notes how it now stands.
    bool reach(Standings wanted) {
        std::unique_lock lock(standingsMutex_);
        return standingsChanged_.wait_for(lock, 10s, [&] { return standings_ == wanted; });
    }

    // Starts the next request's head on an idle connection once the cap sees the connections stand as
    // `before` (this one idle among them); whether the cap then sees this one incomplete.
    bool beginHead(RawClient& client, Standings before) {
        if (!reach(before) || !client.send("GET /ok HTTP/1.1\r\nHo")) return false;
        return reach({.busy = before.busy, .incomplete = before.incomplete + 1, .idle = before.idle - 1});
    }

    // Makes every connection sheddable until now old enough to be shed.
    void passTheGrace() { clock_.advance(std::chrono::hours(2)); }

    // A connection that made one request and now waits idle; the server has certainly admitted it.
    std::unique_ptr<RawClient> idle(const char* source = nullptr) {
        auto client = connect(source);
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
        auto client = connect();
        EXPECT_TRUE(client->send(request("GET", path,
                                         "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                                         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                         "Sec-WebSocket-Version: 13\r\n")));
        EXPECT_TRUE(client->readHead());
        EXPECT_EQ(client->readUntil("in"), std::string("\x81\x02in", 4));
        return client;
    }

    // The one "/slow" request or "/listening" message of a test: entered, and let go by the test.
    std::promise<void> handlerEntered_;
    std::promise<void> release_;
    TestClock clock_;
    bool tls_ = false;
    std::mutex mutex_;
    std::vector<std::shared_ptr<ResponseStream>> streams_;
    std::mutex standingsMutex_;
    std::condition_variable standingsChanged_;
    Standings standings_;
    TestServer server_;  // last: stopped first, while what its handlers use still exists
    std::uint16_t port_ = 0;
};

// Connections that asked once and now sit idle give their places up at once: the clock never moves
// here, so each of the flood, and the newcomer after it, gets in only because an idle one made room,
// never after a grace. (Which one goes, the one idle longest, is the limiter's own test: the server
// notes a connection idle only after its answer is out, a moment the client cannot see.)
TEST_F(ConnectionCapsIntegration, connectionsThatAskedOnceAndSitIdleGiveTheirPlacesUpAtOnce) {
    start(4);
    std::vector<std::unique_ptr<RawClient>> flood;
    for (int i = 0; i < 40; ++i) flood.push_back(idle());
    EXPECT_TRUE(served(*flood.back()));
    auto newcomer = idle();
    EXPECT_TRUE(served(*newcomer));
}

// The burst is more than the cap: the first of it take the places of the other peer's idle and
// half-sent connections (these past the grace), and the rest wait in the backlog until a place frees,
// none of them closed for another fresh one. The burst's own connections close after their answer
// and linger until their client goes (incomplete and fresh on the test's clock), so the first eight
// can only take the held places.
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
        ASSERT_TRUE(burst.back()->send(request("GET", "/ok", "Connection: close\r\n")));
    }
    for (auto& client : held) EXPECT_TRUE(client->waitForClose());
    for (std::size_t i = 0; i < burst.size(); ++i) {
        auto response = burst[i]->readResponse();
        ASSERT_TRUE(response) << "request " << i << " of the burst was not answered";
        EXPECT_EQ(response->status, status::kOk);
        burst[i].reset();  // its place is free once the server sees it go
    }
}

// A half-sent head is the peer's delay: it keeps its place for the grace; a request the server has
// read and is answering keeps it for as long as the answer takes.
TEST_F(ConnectionCapsIntegration, aRequestBeingAnsweredIsNeverClosedAndAHalfSentOneOnlyPastTheGrace) {
    start(2);
    auto halfway = halfSent("127.0.0.3");
    RawClient answering(port_);
    ASSERT_TRUE(answering.send(request("GET", "/slow")));
    handlerEntered_.get_future().wait();
    passTheGrace();

    RawClient newcomer(port_);
    ASSERT_TRUE(newcomer.send(request("GET", "/ok")));
    EXPECT_TRUE(halfway->waitForClose());
    auto response = newcomer.readResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, status::kOk);

    passTheGrace();
    RawClient waiting(port_);
    ASSERT_TRUE(waiting.send(request("GET", "/ok")));
    // The newcomer is idle now: its place goes, never the one being answered.
    EXPECT_TRUE(newcomer.waitForClose());
    release_.set_value();
    response = answering.readResponse();
    ASSERT_TRUE(response) << "closed with its request unanswered";
    EXPECT_EQ(response->status, status::kOk);
    response = waiting.readResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, status::kOk);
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

// Nothing gives a place back here, so only the listener's own timer for the half-sent connection's grace
// (on the real clock) lets the newcomer in.
TEST_F(ConnectionCapsIntegration, aWaitingNewcomerGetsInOnceTheHalfSentConnectionPassesTheGrace) {
    start(1, std::nullopt, 200ms);
    RawClient halfway(port_);
    ASSERT_TRUE(halfway.send("GET /ok HTTP/1.1\r\nHo"));
    RawClient newcomer(port_);
    ASSERT_TRUE(newcomer.send(request("GET", "/ok")));
    auto response = newcomer.readResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, status::kOk);
    EXPECT_TRUE(halfway.waitForClose());
}

TEST_F(ConnectionCapsIntegration,
       aPeerAtItsCapMakesRoomAmongItsOwnAndIsRefusedWhenNoneMayGoWhileOthersGetIn) {
    start(10, 2);
    // Which connection the cap asks depends on how it sees them stand, which the client cannot see: each
    // step waits until the cap sees it. A connection's age counts from its handshake, which the listener
    // reads from the kernel in real time when it accepts; a minute of the test's clock between these
    // keeps their order whatever a busy machine does to the moments they are accepted.
    auto neighbour = idle("127.0.0.3");  // idle longest of all
    clock_.advance(1min);
    auto first = idle("127.0.0.2");
    ASSERT_TRUE(beginHead(*first, {.idle = 2}));
    clock_.advance(1min);
    auto second = idle("127.0.0.2");
    ASSERT_TRUE(beginHead(*second, {.incomplete = 1, .idle = 2}));

    RawClient refused(port_, 0, "127.0.0.2");
    refused.send(request("GET", "/ok"));  // may already fail: the server closes it at once
    EXPECT_TRUE(refused.waitForClose());
    EXPECT_TRUE(served(*idle("127.0.0.4"))) << "the listener did not stop for one peer";

    // Both of its own are past the grace now: the one incomplete longest goes.
    passTheGrace();
    auto third = idle("127.0.0.2");
    EXPECT_TRUE(first->waitForClose());
    ASSERT_TRUE(second->send("st: t\r\n\r\n"));  // the rest of its head
    auto response = second->readResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, status::kOk);

    // Its idle one goes at once, not third, whose head is fresh and incomplete (counted from its
    // handshake, after the grace passed), nor the neighbour, idle longer but another peer's.
    ASSERT_TRUE(beginHead(*third, {.idle = 3}));  // with the neighbour and second; 127.0.0.4's one gone
    auto fourth = idle("127.0.0.2");
    EXPECT_TRUE(second->waitForClose());
    EXPECT_TRUE(served(*neighbour));
    ASSERT_TRUE(third->send("st: t\r\n\r\n"));
    response = third->readResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, status::kOk);
    EXPECT_TRUE(served(*fourth));
}

// A message the WebSocket's application is still handling (say, the answer that authenticates it) keeps
// the place, past the grace too; once handled and still not authenticated, the WebSocket may go.
TEST_F(ConnectionCapsIntegration, aWebSocketWhoseMessageIsBeingHandledKeepsItsPlace) {
    start(1);
    auto listening = openWebSocket("/listening");
    ASSERT_TRUE(listening->send(std::string("\x81\x82\x00\x00\x00\x00hi", 8)));  // masked "hi"
    handlerEntered_.get_future().wait();
    passTheGrace();

    RawClient newcomer(port_);
    ASSERT_TRUE(newcomer.send(request("GET", "/ok")));
    release_.set_value();
    EXPECT_EQ(listening->readUntil("handled"), std::string("\x81\x07handled", 9))
        << "closed while its message was being handled";
    auto response = newcomer.readResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, status::kOk);
    EXPECT_TRUE(listening->waitForClose());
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

// Only what its peer has finished sending keeps a connection's place: part of a TLS record, of a head,
// of a body nobody vouched for or of a WebSocket frame holds none, however it was cut. With the grace
// past, each newcomer takes the place of one of these. The newcomers close after their answer and then
// linger until the test ends, fresh on the test's clock, so each needs a place of its own.
TEST_F(ConnectionCapsIntegration, inputItsPeerHasNotFinishedKeepsNoConnectionsPlace) {
    const std::string maskedHi("\x81\x82\x00\x00\x00\x00hi", 8);
    const std::vector<std::pair<const char*, std::function<std::unique_ptr<RawClient>()>>> cases = {
        {"half a first head, in a record less its last byte",
         [&] {
             auto client = connect();
             withholdLastByte(*client, {"GET /ok HTTP/1.1\r\nHo"});
             return client;
         }},
        {"the next request, in a record less its last byte",
         [&] {
             auto client = idle();
             withholdLastByte(*client, {request("GET", "/ok")});
             return client;
         }},
        {"half a head pipelined behind an answered request",
         [&] {
             auto client = connect();
             EXPECT_TRUE(client->send(request("GET", "/ok") + "GET /ok HTTP/1.1\r\nHo"));
             EXPECT_TRUE(client->readResponse());
             return client;
         }},
        {"part of a body that no credential vouched for",
         [&] {
             auto client = connect();
             EXPECT_TRUE(client->send(request("POST", "/upload", "Content-Length: 100\r\n", "0123456789")));
             return client;
         }},
        {"an unauthenticated WebSocket's frame, in a record less its last byte",
         [&] {
             auto client = openWebSocket("/anonymous");
             withholdLastByte(*client, {maskedHi});
             return client;
         }},
        {"half a frame of an unauthenticated WebSocket",
         [&] {
             auto client = openWebSocket("/anonymous");
             EXPECT_TRUE(client->send(maskedHi.substr(0, 4)));
             return client;
         }},
    };
    startTls(cases.size());
    std::vector<std::unique_ptr<RawClient>> held;
    for (const auto& [what, make] : cases) held.push_back(make());
    passTheGrace();

    std::vector<std::unique_ptr<RawClient>> newcomers;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        newcomers.push_back(connect());
        ASSERT_TRUE(newcomers.back()->send(request("GET", "/ok", "Connection: close\r\n")));
        auto response = newcomers.back()->readResponse();
        if (!response) {
            ADD_FAILURE() << "newcomer " << i << " was not answered";
            break;
        }
        EXPECT_EQ(response->status, status::kOk);
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_TRUE(held[i]->waitForClose()) << "kept its place: " << cases[i].first;
    }
}

// Peers that ask, then send the next request's record less its last byte, and only complete it to
// start the next such record right after each answer: their turns never make them new, since the grace
// counts from each one's TCP handshake, so a newcomer is answered while they go on, without a grace of
// its own.
TEST_F(ConnectionCapsIntegration, peersThatWithholdARecordAgainAfterEveryAnswerKeepNoPlace) {
    startTls(4);
    const std::vector<const char*> sources = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
    std::vector<std::unique_ptr<RawClient>> peers;
    std::vector<std::string> withheld;
    for (const char* source : sources) {
        peers.push_back(idle(source));
        withheld.push_back(withholdLastByte(*peers.back(), {request("GET", "/ok")}));
    }
    passTheGrace();

    for (std::size_t i = 0; i < peers.size(); ++i) {
        ASSERT_TRUE(peers[i]->sendRaw(withheld[i]));
        auto response = peers[i]->readResponse();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, status::kOk);
        withheld[i] = withholdLastByte(*peers[i], {request("GET", "/ok")});
    }
    // Each has begun its next request and not finished it.
    ASSERT_TRUE(reach({.incomplete = 4}));

    auto newcomer = connect("127.0.0.6");
    ASSERT_TRUE(newcomer->send(request("GET", "/ok")));
    auto response = newcomer->readResponse();
    ASSERT_TRUE(response) << "the newcomer waited on peers that finish nothing";
    EXPECT_EQ(response->status, status::kOk);
    EXPECT_TRUE(reach({.incomplete = 3, .idle = 1}));
}

}  // namespace
}  // namespace quorl::http::test
