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
