/*
 * Integration tests that start a real Server through TestServer on a loopback port and talk to it
 * with curl or with a raw RawClient socket. Most tests serve appRouter, a few routes covering
 * JSON, echo, a throwing handler and an 8 MiB body. They cover routing and 404s, pipelined
 * keep-alive, 400 and close on malformed input, and close-on-exec sockets. They also cover guard
 * order and where guards and handlers run (io threads or the pool), as well as listen errors and
 * several listeners, one over TLS. The rest check per-connection reading on one io thread and a
 * peer that resets mid-answer.
 */
#include "Platform/Http/Server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <sstream>
#include <thread>

#include "Platform/Http/Error.h"
#include "tests/Platform/Http/Support/Clients.h"
#include "tests/Platform/Http/Support/RawClient.h"
#include "tests/Platform/Http/Support/TestCertificate.h"
#include "tests/Platform/Http/Support/TestServer.h"

namespace quorl::http::test {
namespace {

// A small application: JSON, echo, a failing handler and a large body.
Router appRouter() {
    Router router;
    // readsBody is set only on /echo, the one handler that returns request.body.
    router
        .get("/api/widgets/:id",
             {.handler =
                  [](const Request& request) {
                      // param() yields the decoded value: servesRoutesToCurl sends w%2F1 and
                      // expects w/1 in the body.
                      return Response::json(R"({"id":")" + std::string(*request.param("id")) + R"("})");
                  }})
        .post("/echo", {.readsBody = true,
                        .handler =
                            [](const Request& request) {
                                return Response::withBody("application/octet-stream", request.body);
                            }})
        .get("/fails",
             {.handler = [](const Request&) -> Response { throw std::runtime_error("handler failed"); }})
        .get("/large", {.handler = [](const Request&) {
                 // 8 << 20 is 8 MiB (8 × 1,048,576 bytes), far more than a small client receive
                 // buffer takes, so a peer that resets leaves the server still writing.
                 return Response::withBody("application/octet-stream", std::string(8 << 20, 'L'));
             }});
    return router;
}

std::string url(std::uint16_t port, const std::string& path) {
    // Numeric loopback address, so curl needs no name lookup.
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

TEST(ServerIntegration, servesRoutesToCurl) {
    TestServer server;
    const auto port = server.listen({}, appRouter());
    server.start();

    // %2F decodes to '/', so the body is {"id":"w/1"}: 12 bytes, matching Content-Length: 12.
    auto json = curl({"-i", url(port, "/api/widgets/w%2F1")});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(
        json.out,
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 12\r\n\r\n{\"id\":\"w/1\"}");

    auto posted = curl({"--data-binary", "payload bytes", url(port, "/echo")});
    EXPECT_EQ(posted.out, "payload bytes") << posted.err;

    auto missing = curl({"-i", url(port, "/nothing/here")});
    EXPECT_EQ(missing.out, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    // /echo has only a POST route, and a DELETE to it answers 404 like an unknown path, not 405.
    auto wrongMethod = curl({"-i", "-X", "DELETE", url(port, "/echo")});
    EXPECT_EQ(wrongMethod.out, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
}

TEST(ServerIntegration, answersPipelinedRequestsInOrderOnOneConnection) {
    TestServer server;
    const auto port = server.listen({}, appRouter());
    server.start();
    RawClient client(port);
    ASSERT_TRUE(client.isConnected());
    // All four requests go out in one send, so the server finds them in its buffer together and
    // must answer in arrival order.
    ASSERT_TRUE(client.send(request("GET", "/api/widgets/first") +
                            request("POST", "/echo", "Content-Length: 6\r\n", "second") +
                            request("GET", "/fails") + request("GET", "/api/widgets/fourth")));
    const std::pair<int, std::string> expected[] = {
        {200, R"({"id":"first"})"}, {200, "second"}, {500, ""}, {200, R"({"id":"fourth"})"}};
    for (const auto& [status, body] : expected) {
        auto response = client.readResponse();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, status);
        EXPECT_EQ(response->body, body);
    }
    // Still open for more (keep-alive), also after the 500.
    ASSERT_TRUE(client.send(request("GET", "/api/widgets/later")));
    auto later = client.readResponse();
    ASSERT_TRUE(later);
    EXPECT_EQ(later->body, R"({"id":"later"})");
}

TEST(ServerIntegration, malformedRequestAnswers400AndCloses) {
    TestServer server;
    const auto port = server.listen({}, appRouter());
    server.start();
    // The cases are no valid request line, a space before a header's colon, and both
    // Content-Length and Transfer-Encoding on one request.
    const std::string malformed[] = {
        "GARBAGE\r\n\r\n",
        "GET /api/widgets/x HTTP/1.1\r\nTransfer-Encoding : chunked\r\n\r\n",
        "POST /echo HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\nabc",
    };
    for (const auto& bytes : malformed) {
        RawClient client(port);
        ASSERT_TRUE(client.send(bytes));
        auto response = client.readResponse();
        ASSERT_TRUE(response) << bytes;
        // Only the head is compared; Connection: close announces that the server ends the
        // connection after the 400.
        EXPECT_EQ(response->head,
                  "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        EXPECT_TRUE(client.waitForClose()) << bytes;
    }
}

// This process's sockets whose local port is `port` (the listener and the connections it accepted),
// each with whether it is close-on-exec.
std::vector<bool> closeOnExecOfSocketsOnPort(std::uint16_t port) {
    std::vector<bool> flags;
    // Each entry of /proc/self/fd is named by a descriptor number of this process.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        sockaddr_in address{};
        socklen_t length = sizeof address;
        // getsockname fails on descriptors that are not sockets (files, pipes, the directory being
        // read), which are skipped.
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) continue;
        if (address.sin_family != AF_INET || ntohs(address.sin_port) != port) continue;
        // FD_CLOEXEC is a bit within the F_GETFD flags, so it is masked out.
        flags.push_back((::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0);
    }
    return flags;
}

// A process the application starts must not inherit the server's sockets and keep its port bound.
TEST(ServerIntegration, theListenerAndAcceptedConnectionsAreCloseOnExec) {
    TestServer server;
    const auto port = server.listen({}, appRouter());
    server.start();
    RawClient first(port);
    RawClient second(port);
    for (RawClient* client : {&first, &second}) {
        ASSERT_TRUE(client->send(request("GET", "/api/widgets/x")));
        ASSERT_TRUE(client->readResponse());  // accepted and answered
    }
    // Three sockets: the listener and the two accepted connections; the clients' own sockets have
    // other, ephemeral local ports and are not counted.
    EXPECT_EQ(closeOnExecOfSocketsOnPort(port), std::vector<bool>(3, true));
}

// The connection checks the credential before it answers that a path parameter does not decode.
TEST(ServerIntegration, aGuardedRouteRefusesABadParameterOnlyAfterItsGuardPassed) {
    Router router;
    router.get("/guarded/:id", {.guard = [](const RequestHead& head) -> std::optional<Response> {
                                    // A guard returns nullopt to let the request go on, or a
                                    // Response to answer in place of the handler.
                                    if (head.header("Authorization")) return std::nullopt;
                                    return Response::empty(status::kUnauthorized);
                                },
                                .handler = [](const Request&) { return Response::empty(status::kOk); }});
    TestServer server;
    const auto port = server.listen({}, std::move(router));
    server.start();
    RawClient client(port);
    for (const auto& [fields, status] :
         {std::pair{"", 401}, std::pair{"Authorization: x\r\n", 400}, std::pair{"", 401}}) {
        ASSERT_TRUE(client.send(request("GET", "/guarded/%zz", fields)));
        auto response = client.readResponse();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, status) << fields;
    }
}

TEST(ServerIntegration, blockingRoutesRunOffTheIoThreads) {
    // One io thread: if the blocking handler ran on it, it would keep the releasing request from ever
    // being read.
    auto options = TestServer::defaultOptions();
    options.ioThreads = 1;
    TestServer server(options);
    std::promise<void> release;
    auto released = release.get_future().share();
    Router router;
    router
        .get("/block", {.blocking = true,
                        .handler =
                            [released](const Request&) {
                                const bool ok =
                                    released.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
                                return Response::empty(ok ? 200 : 500);
                            }})
        .get("/release", {.handler = [&release](const Request&) {
                 release.set_value();
                 return Response::empty(200);
             }});
    const auto port = server.listen({}, std::move(router));
    server.start();
    RawClient blocked(port);
    // Sent first, so the handler is already waiting when /release arrives on another connection.
    ASSERT_TRUE(blocked.send(request("GET", "/block")));
    RawClient releasing(port);
    ASSERT_TRUE(releasing.send(request("GET", "/release")));
    // The releasing answer is read first: it can only arrive if the io thread is free while /block
    // waits.
    auto releasedAnswer = releasing.readResponse();
    ASSERT_TRUE(releasedAnswer);
    EXPECT_EQ(releasedAnswer->status, 200);
    auto blockedAnswer = blocked.readResponse();
    ASSERT_TRUE(blockedAnswer);
    EXPECT_EQ(blockedAnswer->status, 200);
}

TEST(ServerIntegration, aConnectionKeepsOneIoThreadForItsGuardsAndHandlersAndConnectionsTakeTurns) {
    auto options = TestServer::defaultOptions();
    options.ioThreads = 2;
    TestServer server(options);
    // The guard notes its thread; each handler answers which thread it runs on and whether that is
    // the guard's.
    auto guardThread = std::make_shared<std::atomic<std::thread::id>>();
    const Guard noteThread = [guardThread](const RequestHead&) -> std::optional<Response> {
        guardThread->store(std::this_thread::get_id());
        return std::nullopt;
    };
    const Handler where = [guardThread](const Request&) {
        std::ostringstream answer;
        // The body is "guard's <id>" or "other <id>".
        answer << (guardThread->load() == std::this_thread::get_id() ? "guard's" : "other") << " "
               << std::this_thread::get_id();
        return Response::withBody("text/plain", answer.str());
    };
    Router router;
    router.get("/inline", {.guard = noteThread, .handler = where})
        .get("/blocking", {.guard = noteThread, .blocking = true, .handler = where});
    const auto port = server.listen({}, std::move(router));
    server.start();

    auto body = [](RawClient& client, const char* path) {
        EXPECT_TRUE(client.send(request("GET", path)));
        auto response = client.readResponse();
        EXPECT_TRUE(response && response->status == 200);
        return response ? response->body : std::string();
    };
    RawClient first(port);
    const std::string firstThread = body(first, "/inline");
    EXPECT_TRUE(firstThread.starts_with("guard's ")) << firstThread;
    // Two requests on one connection report the same io thread.
    EXPECT_EQ(body(first, "/inline"), firstThread);  // the same thread for every request
    const std::string pooled = body(first, "/blocking");
    // A blocking route's handler runs on a thread other than the one that ran its guard.
    EXPECT_TRUE(pooled.starts_with("other ")) << pooled;
    EXPECT_EQ(body(first, "/inline"), firstThread);  // and back on it after a pooled handler

    RawClient second(port);  // the next connection goes to the other io thread
    const std::string secondThread = body(second, "/inline");
    EXPECT_TRUE(secondThread.starts_with("guard's ")) << secondThread;
    EXPECT_NE(secondThread, firstThread);
    // "other " is 6 characters and "guard's " 8, so both substrings are bare thread ids.
    EXPECT_NE(pooled.substr(6), secondThread.substr(8));  // the pool is neither io thread
    EXPECT_NE(pooled.substr(6), firstThread.substr(8));
}

TEST(ServerIntegration, listenReportsBindFailuresBeforeAnythingRuns) {
    Server first;
    // listen returns an error that is empty on success; port 0 lets the kernel choose, and ports()
    // reports the chosen one.
    ASSERT_FALSE(first.listen({.address = "127.0.0.1", .port = 0}, Router()));
    const auto port = first.ports().at(0);
    EXPECT_NE(port, 0);

    // No SO_REUSEPORT: a second server cannot share the port, even with address reuse on.
    Server second;
    // The bind error is reported by listen itself, before run or start.
    EXPECT_EQ(second.listen({.address = "127.0.0.1", .port = port}, Router()), std::errc::address_in_use);
    EXPECT_EQ(second.listen({.address = "not-an-address", .port = 0}, Router()), Error::invalidAddress);
    // Failed listens add no port.
    EXPECT_TRUE(second.ports().empty());
}

TEST(ServerIntegration, severalListenersShareOneServer) {
    TestServer server;
    Router device;
    device.get("/who",
               {.handler = [](const Request&) { return Response::withBody("text/plain", "device"); }});
    Router admin;
    admin.get("/who", {.handler = [](const Request&) { return Response::withBody("text/plain", "admin"); }});
    ListenerConfig tls;
    // curl checks the certificate against the shared test certificate file, under the name
    // localhost.
    tls.tls = TestCertificate::shared().tlsConfig();
    const auto devicePort = server.listen(tls, std::move(device));
    const auto adminPort = server.listen({}, std::move(admin));
    server.start();

    auto overTls = curl({"--cacert", TestCertificate::shared().certificateFile.string(),
                         "https://localhost:" + std::to_string(devicePort) + "/who"});
    EXPECT_EQ(overTls.out, "device") << overTls.err;
    EXPECT_EQ(curl({url(adminPort, "/who")}).out, "admin");
    // ports() lists the listeners in the order listen was called.
    EXPECT_EQ(server.server().ports(), (std::vector<std::uint16_t>{devicePort, adminPort}));
}

TEST(ServerIntegration, nonWebSocketUpgradeIsServedAsHttp11) {
    TestServer server;
    const auto port = server.listen({}, appRouter());
    server.start();
    RawClient client(port);
    ASSERT_TRUE(client.send(request("GET", "/api/widgets/h2c",
                                    "Connection: Upgrade, HTTP2-Settings\r\nUpgrade: h2c\r\n"
                                    "HTTP2-Settings: AAMAAABkAAQAoAAAAAIAAAAA\r\n")));
    auto response = client.readResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, R"({"id":"h2c"})");
    ASSERT_TRUE(client.send(request("GET", "/api/widgets/next")));
    auto next = client.readResponse();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->body, R"({"id":"next"})");
}

// An io thread reads all its connections into one buffer. When it comes back from a long handler, the
// bytes of many connections wait at once and are read one connection after another in the same turn of
// the loop: each must still get exactly its own bytes, plain or TLS, across reads and pipelined requests.
TEST(ServerIntegration, connectionsReadInOneTurnOfTheLoopEachGetTheirOwnBytes) {
    std::promise<void> entered;  // both outlive the server, whose handler uses them
    std::promise<void> release;
    auto released = release.get_future().share();
    auto options = TestServer::defaultOptions();
    options.ioThreads = 1;
    TestServer server(options);
    Router router = appRouter();
    // Registered on the plain listener only; the TLS listener serves a fresh appRouter without
    // /hold.
    router.get("/hold", {.handler = [&entered, released](const Request&) {
                   // Inline: the only io thread reads nothing until the test lets it go.
                   entered.set_value();
                   const bool ok = released.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
                   return Response::empty(ok ? 200 : 500);
               }});
    const auto plainPort = server.listen({}, std::move(router));
    ListenerConfig tls;
    tls.tls = TestCertificate::shared().tlsConfig();
    const auto tlsPort = server.listen(tls, appRouter());
    server.start();

    // Several requests per connection, with bodies of their own, some longer than one read.
    constexpr int kClients = 12;
    const std::size_t sizes[] = {1, 17'000, 3'000, 16'384};
    auto body = [](int client, std::size_t request, std::size_t size) {
        std::string text = std::to_string(client) + "/" + std::to_string(request) + ":";
        // For example, client 3, request 2 starts "3/2:" and is padded with 'a' + (3·4 + 2) % 26 =
        // 'o'; with size 1 the text is cut to "3".
        text.resize(size, static_cast<char>('a' + (client * 4 + static_cast<int>(request)) % 26));
        return text;
    };
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < kClients; ++i) {
        // Odd clients use TLS, so plain and TLS connections alternate.
        const bool overTls = i % 2 == 1;
        auto& client = clients.emplace_back(std::make_unique<RawClient>(overTls ? tlsPort : plainPort));
        ASSERT_TRUE(client->isConnected());
        if (overTls) {
            ASSERT_TRUE(client->startTls());
        }
        // Accepted, through its handshake, and waiting for its next request when the thread is held.
        ASSERT_TRUE(client->send(request("GET", "/api/widgets/ready")));
        ASSERT_TRUE(client->readResponse());
    }
    RawClient holder(plainPort);
    ASSERT_TRUE(holder.send(request("GET", "/hold")));
    auto holding = entered.get_future();
    // Once the hold handler has entered, the only io thread is blocked in it, and every byte sent
    // below waits unread.
    ASSERT_TRUE(ready(holding));

    for (int i = 0; i < kClients; ++i) {
        std::string pipelined;
        for (std::size_t j = 0; j < std::size(sizes); ++j) {
            const std::string text = body(i, j, sizes[j]);
            pipelined +=
                request("POST", "/echo", "Content-Length: " + std::to_string(text.size()) + "\r\n", text);
        }
        ASSERT_TRUE(clients[i]->send(pipelined));  // all of it waits for the thread
    }
    // The handler returns, and the io thread then finds all twelve connections readable in the
    // same turn of its loop.
    release.set_value();
    auto held = holder.readResponse();
    ASSERT_TRUE(held);
    EXPECT_EQ(held->status, 200);
    for (int i = 0; i < kClients; ++i) {
        for (std::size_t j = 0; j < std::size(sizes); ++j) {
            auto response = clients[i]->readResponse();
            ASSERT_TRUE(response) << "client " << i << ", request " << j;
            EXPECT_EQ(response->status, 200);
            // Each answer must echo that client's own body for request j, in order.
            EXPECT_TRUE(response->body == body(i, j, sizes[j])) << "client " << i << ", request " << j;
        }
    }
}

TEST(ServerIntegration, aPeerThatVanishesMidAnswerDoesNotEndTheProcess) {
    TestServer server;
    const auto port = server.listen({}, appRouter());
    server.start();
    for (int i = 0; i < 3; ++i) {
        RawClient client(port, 4096);
        ASSERT_TRUE(client.send(request("GET", "/large")));
        // Once the answer is on its way, reset: the rest of the 8 MiB hits a dead socket (EPIPE, which
        // must not become a SIGPIPE).
        ASSERT_TRUE(client.readHead());
        // Reset once the head arrives, while most of the 8 MiB is still unsent.
        client.reset();
    }
    RawClient after(port);
    // A fresh connection after three resets shows the process is still serving.
    ASSERT_TRUE(after.send(request("GET", "/api/widgets/alive")));
    auto response = after.readResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, R"({"id":"alive"})");
}

}  // namespace
}  // namespace quorl::http::test
