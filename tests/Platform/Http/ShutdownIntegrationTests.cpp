/*
 * Integration tests of shutting a Server down. A request in flight may finish after stop(), while
 * an idle connection is closed at once. A peer stalled mid-body is dropped after shutdownGrace.
 * run() may be called again after it returned, and stop() before run() makes run() return at once.
 * A SIGTERM through stopOnSignals stops the server without ending the test process.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <future>

#include "tests/Platform/Http/Support/Clients.h"
#include "tests/Platform/Http/Support/RawClient.h"
#include "tests/Platform/Http/Support/TestServer.h"

namespace quorl::http::test {
namespace {

using std::chrono::milliseconds;

Router okRouter() {
    // One route, GET /ok, answering 200 with no body.
    Router router;
    router.get("/ok", {.handler = [](const Request&) { return Response::empty(200); }});
    return router;
}

TEST(ShutdownIntegration, stopFinishesTheRequestInFlightAndRefusesNewOnes) {
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    Router router;
    // Blocking, so the handler waits on a pool thread; entered tells the test it is inside, and
    // the 10 s bound keeps a failing test from hanging.
    router.get("/slow", {.blocking = true, .handler = [&entered, released](const Request&) {
                             entered.set_value();
                             released.wait_for(std::chrono::seconds(10));
                             return Response::withBody("text/plain", "finished");
                         }});
    TestServer server;
    const auto port = server.listen({}, std::move(router));
    server.start();

    {
        RawClient inFlight(port);
        ASSERT_TRUE(inFlight.send(request("GET", "/slow")));
        auto enteredFuture = entered.get_future();
        ASSERT_TRUE(ready(enteredFuture));
        RawClient idle(port);  // connected, no request yet
        ASSERT_TRUE(idle.isConnected());

        // Stopped while /slow is still inside its handler.
        server.server().stop();
        EXPECT_TRUE(idle.waitForClose());  // nothing in flight there: closed at once
        // Released only after stop(), so the answer is produced during shutdown.
        release.set_value();
        auto response = inFlight.readResponse();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->body, "finished");
        EXPECT_TRUE(inFlight.waitForClose());  // answered, then closed
    }  // the clients close, as real ones do on the server's end of stream
    EXPECT_TRUE(server.waitUntilStopped());
    // With the listener closed, a new connection is refused.
    EXPECT_FALSE(RawClient(port).isConnected());  // nothing listens any more
}

TEST(ShutdownIntegration, aPeerThatStallsIsDroppedAfterTheGrace) {
    auto options = TestServer::defaultOptions();
    // A short grace, so the stalled peer is dropped well within the 5 s waits below.
    options.shutdownGrace = milliseconds(100);
    TestServer server(options);
    std::promise<void> headSeen;
    Router router;
    router.post("/upload", {.guard = [&headSeen](const RequestHead&) -> std::optional<Response> {
                                // Marks that the head was read; the body that follows never
                                // completes.
                                headSeen.set_value();
                                return std::nullopt;
                            },
                            .readsBody = true,
                            .handler = [](const Request&) { return Response::empty(200); }});
    const auto port = server.listen({}, std::move(router));
    server.start();
    RawClient stalled(port);
    // Content-Length promises 100 bytes, but only the 9 of "only part" are sent.
    ASSERT_TRUE(stalled.send(request("POST", "/upload", "Content-Length: 100\r\n", "only part")));
    auto headSeenFuture = headSeen.get_future();
    ASSERT_TRUE(ready(headSeenFuture));
    // The body never completes; stop() waits the grace (not the 30 s body limit), then drops it.
    auto stopped = std::async(std::launch::async, [&] { return server.stop(std::chrono::seconds(5)); });
    EXPECT_TRUE(stalled.waitForClose(std::chrono::seconds(5)));
    EXPECT_TRUE(stopped.get());
}

TEST(ShutdownIntegration, runCanBeCalledAgainAfterItReturned) {
    Server server(TestServer::defaultOptions());
    for (int round = 0; round < 2; ++round) {
        // Each round listens anew; ports() is empty again once run has returned.
        ASSERT_FALSE(server.listen({}, okRouter())) << round;
        const auto port = server.ports().at(0);
        // run blocks its thread until stop() is called.
        std::thread runner([&] { server.run(); });
        RawClient client(port);
        ASSERT_TRUE(client.send(request("GET", "/ok")));
        auto response = client.readResponse();
        ASSERT_TRUE(response) << round;
        EXPECT_EQ(response->status, 200) << round;
        server.stop();
        runner.join();
        EXPECT_TRUE(server.ports().empty()) << round;
    }
}

TEST(ShutdownIntegration, stopBeforeRunMakesRunReturnAtOnce) {
    Server server(TestServer::defaultOptions());
    ASSERT_FALSE(server.listen({}, okRouter()));
    // stop() comes before any run(), and run() must still see it.
    server.stop();
    auto run = std::async(std::launch::async, [&] { server.run(); });
    // run returning promptly shows the earlier stop was kept, not lost.
    EXPECT_TRUE(ready(run));
}

TEST(ShutdownIntegration, sigtermStopsTheServerAndTheProcessGoesOn) {
    TestServer server;
    // Set before listen and start.
    server.server().stopOnSignals({SIGTERM, SIGINT});
    const auto port = server.listen({}, okRouter());
    server.start();
    // A served request means the control strand, which installs the signal handling before it accepts
    // anything, has done so; a SIGTERM without it would end this test program.
    RawClient client(port);
    ASSERT_TRUE(client.send(request("GET", "/ok")));
    ASSERT_TRUE(client.readResponse());
    struct sigaction current {};
    // A null new action only reads the current handling of SIGTERM without changing it.
    sigaction(SIGTERM, nullptr, &current);
    ASSERT_NE(current.sa_handler, SIG_DFL);

    // raise sends the signal to this process, which must survive it.
    ASSERT_EQ(std::raise(SIGTERM), 0);
    EXPECT_TRUE(server.waitUntilStopped());
    EXPECT_TRUE(client.waitForClose());
}

}  // namespace
}  // namespace quorl::http::test
