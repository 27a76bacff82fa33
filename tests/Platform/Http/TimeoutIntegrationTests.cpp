#include <gtest/gtest.h>

#include "tests/Platform/Http/Support/RawClient.h"
#include "tests/Platform/Http/Support/TestCertificate.h"
#include "tests/Platform/Http/Support/TestServer.h"

namespace quorl::http::test {
namespace {

using std::chrono::milliseconds;

// Each time limit, set to 100 ms, closes a connection that stalls in its phase. The defaults are
// seconds to minutes, so a close within the 5 s bound shows the injected limit is the one at work.
TEST(TimeoutIntegration, eachPhaseClosesAStalledConnectionAtItsOwnLimit) {
    struct Case {
        const char* name;
        bool tls;
        void (*configure)(Timeouts&);
        std::string sent;
        bool completeRequestFirst;
    };
    const Case cases[] = {
        {"TLS handshake", true, [](Timeouts& t) { t.tlsHandshake = milliseconds(100); }, "", false},
        {"silent new connection", false, [](Timeouts& t) { t.requestHead = milliseconds(100); }, "", false},
        {"half a head", false, [](Timeouts& t) { t.requestHead = milliseconds(100); }, "GET /ok HTT", false},
        {"half a body", false, [](Timeouts& t) { t.requestBody = milliseconds(100); },
         request("POST", "/ok", "Content-Length: 10\r\n", "abc"), false},
        {"idle keep-alive", false, [](Timeouts& t) { t.idle = milliseconds(100); }, "", true},
        // The whole request's deadline holds though each phase's own limit is long.
        {"whole request, head stalled", false,
         [](Timeouts& t) {
             t.requestHead = std::chrono::minutes(1);
             t.request = milliseconds(100);
         },
         "GET /ok HTT", false},
        {"whole request, body stalled", false,
         [](Timeouts& t) {
             t.requestBody = std::chrono::minutes(1);
             t.request = milliseconds(100);
         },
         request("POST", "/ok", "Content-Length: 10\r\n", "abc"), false},
        // The head limit's wait ends first and must hand over to the later idle deadline.
        {"idle after a shorter head limit", false,
         [](Timeouts& t) {
             t.requestHead = milliseconds(50);
             t.idle = milliseconds(150);
         },
         "", true},
    };
    for (const auto& c : cases) {
        TestServer server;
        ListenerConfig config;
        if (c.tls) config.tls = TestCertificate::shared().tlsConfig();
        c.configure(config.timeouts);
        Router router;
        router.add("GET", "/ok", {.handler = [](const Request&) { return Response::empty(200); }})
            .add("POST", "/ok",
                 {.readsBody = true, .handler = [](const Request&) { return Response::empty(200); }});
        const auto port = server.listen(config, std::move(router));
        server.start();

        RawClient client(port);
        ASSERT_TRUE(client.isConnected()) << c.name;
        if (c.completeRequestFirst) {
            ASSERT_TRUE(client.send(request("GET", "/ok")));
            auto response = client.readResponse();
            ASSERT_TRUE(response) << c.name;
            EXPECT_EQ(response->status, 200) << c.name;
        }
        if (!c.sent.empty()) {
            ASSERT_TRUE(client.send(c.sent)) << c.name;
        }
        EXPECT_TRUE(client.waitForClose(std::chrono::seconds(5))) << c.name;
    }
}

// A body dripped a byte at a time keeps the between-reads limit from ever firing; the whole request's
// deadline ends it all the same.
TEST(TimeoutIntegration, aDrippedBodyEndsAtTheWholeRequestsDeadline) {
    TestServer server;
    ListenerConfig config;
    config.timeouts.requestBody = std::chrono::minutes(1);
    config.timeouts.request = milliseconds(300);
    Router router;
    router.post("/pair", {.readsBody = true, .handler = [](const Request&) { return Response::empty(200); }});
    const auto port = server.listen(config, std::move(router));
    server.start();

    RawClient client(port);
    ASSERT_TRUE(client.send(request("POST", "/pair", "Content-Length: 1048576\r\n")));
    bool closed = false;
    for (int i = 0; i < 200 && !closed; ++i) {
        closed = !client.send("x") || client.waitForClose(milliseconds(50));
    }
    EXPECT_TRUE(closed || client.waitForClose());
}

// A peer that pipelines requests for a large answer and never reads: the write makes no progress, and
// the connection is closed at the stall limit (streams and WebSockets share this transport).
TEST(TimeoutIntegration, aWriteThatMakesNoProgressEndsTheConnection) {
    const std::string large(16 * 1024 * 1024, 'x');  // outlives the server, whose handler reads it
    TestServer server;
    ListenerConfig config;
    config.timeouts.writeStall = milliseconds(200);
    Router router;
    router.get("/large",
               {.handler = [&large](const Request&) { return Response::withBody("text/plain", large); }});
    const auto port = server.listen(config, std::move(router));
    server.start();

    RawClient client(port, 4096);
    std::string pipelined;
    for (int i = 0; i < 1000; ++i) pipelined += request("GET", "/large");
    ASSERT_TRUE(client.send(pipelined));
    EXPECT_TRUE(client.waitUntilEndedUnread());
}

TEST(TimeoutIntegration, noIdleLimitKeepsAnAdminConnectionUsable) {
    // The admin listener has no idle limit; its request-head limit still guards a stalled head.
    TestServer server;
    ListenerConfig config;
    config.timeouts.idle = std::nullopt;
    config.timeouts.requestHead = milliseconds(100);
    Router router;
    router.get("/ok", {.handler = [](const Request&) { return Response::empty(200); }});
    const auto port = server.listen(config, std::move(router));
    server.start();

    RawClient client(port);
    ASSERT_TRUE(client.send(request("GET", "/ok")));
    ASSERT_TRUE(client.readResponse());
    // Another connection stalls in its head and is closed: by then the first one has been idle longer
    // than that limit, and it still works.
    RawClient stalled(port);
    ASSERT_TRUE(stalled.send("GET /ok HT"));
    ASSERT_TRUE(stalled.waitForClose(std::chrono::seconds(5)));
    ASSERT_TRUE(client.send(request("GET", "/ok")));
    auto again = client.readResponse();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200);
}

}  // namespace
}  // namespace quorl::http::test
