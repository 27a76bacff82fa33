#include <gtest/gtest.h>

#include <atomic>

#include "tests/Platform/Http/Support/RawClient.h"
#include "tests/Platform/Http/Support/TestServer.h"

namespace quorl::http::test {
namespace {

// The hub's request conventions: a bearer token checked on the head, then a body of at most 1 MiB.
class LimitsIntegration : public testing::Test {
  protected:
    void SetUp() override {
        Router router;
        auto guard = [](const RequestHead& head) -> std::optional<Response> {
            if (head.header("Authorization") == "Bearer token") return std::nullopt;
            return Response::empty(status::kUnauthorized);
        };
        router
            .post("/upload", {.guard = guard,
                              .readsBody = true,
                              .handler =
                                  [this](const Request& request) {
                                      ++handled_;
                                      return Response::withBody("text/plain",
                                                                std::to_string(request.body.size()));
                                  }})
            .post("/pulse", {.guard = guard,
                             .handler =
                                 [this](const Request&) {
                                     ++handled_;
                                     return Response::empty(status::kAccepted);
                                 }})
            .get("/headers", {.handler = [](const Request& request) {
                     return Response::withBody("text/plain", std::to_string(request.headers.size()));
                 }});
        port_ = server_.listen({}, std::move(router));
        server_.start();
    }

    // Sends `bytes` on a new connection and returns the first answer.
    std::optional<ParsedResponse> exchange(const std::string& bytes, bool expectClose = false) {
        RawClient client(port_);
        if (!client.send(bytes)) return std::nullopt;
        auto response = client.readResponse();
        if (expectClose) {
            EXPECT_TRUE(client.waitForClose());
        }
        return response;
    }

    std::atomic<int> handled_{0};
    TestServer server_;  // last: stopped first, while what its handlers use still exists
    std::uint16_t port_ = 0;
};

std::string fields(int count, std::size_t valueSize) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "F" + std::to_string(1000 + i) + ": " + std::string(valueSize, 'v') + "\r\n";
    return text;
}

TEST_F(LimitsIntegration, headLimitsHoldAtTheirExactBoundaries) {
    // The request already has "Host: test" (8 bytes) and is one field of 256.
    struct Case {
        const char* name;
        std::string fields;
        int status;
    };
    const Case cases[] = {
        {"field of 81,920 bytes", "Big: " + std::string(81'920 - 3, 'v') + "\r\n", 200},
        {"field of 81,921 bytes", "Big: " + std::string(81'920 - 2, 'v') + "\r\n", 431},
        {"256 fields", fields(255, 1), 200},
        {"257 fields", fields(256, 1), 431},
        // Host (8) + 12 fields of 81,920 + one of the rest = 1,048,576 bytes of fields.
        {"fields of 1,048,576 bytes",
         fields(12, 81'920 - 5) + "Last: " + std::string(1'048'576 - 8 - 12 * 81'920 - 4, 'v') + "\r\n", 200},
        {"fields of 1,048,577 bytes",
         fields(12, 81'920 - 5) + "Last: " + std::string(1'048'576 - 8 - 12 * 81'920 - 3, 'v') + "\r\n", 431},
    };
    for (const auto& c : cases) {
        auto response = exchange(request("GET", "/headers", c.fields), c.status != 200);
        ASSERT_TRUE(response) << c.name;
        EXPECT_EQ(response->status, c.status) << c.name;
        if (c.status == 431) {
            EXPECT_EQ(response->reason, "Request Header Fields Too Large") << c.name;
        }
    }
}

TEST_F(LimitsIntegration, bodyOfExactlyTheLimitIsReadAndOneMoreIsRefusedUnread) {
    const std::string auth = "Authorization: Bearer token\r\n";
    auto exact = exchange(
        request("POST", "/upload", auth + "Content-Length: 1048576\r\n", std::string(1'048'576, 'b')));
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->status, 200);
    EXPECT_EQ(exact->body, "1048576");

    // Only the head is sent: the answer comes without the body being read, and the connection closes.
    RawClient client(port_);
    ASSERT_TRUE(client.send(request("POST", "/upload", auth + "Content-Length: 1048577\r\n")));
    auto over = client.readResponse();
    ASSERT_TRUE(over);
    EXPECT_EQ(over->head, "HTTP/1.1 413 Content Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(client.waitForClose());

    // A chunked body has no length up front: it is refused when it passes the limit.
    const std::string chunk = "100000\r\n" + std::string(1'048'576, 'c') + "\r\n";
    auto chunked = exchange(
        request("POST", "/upload", auth + "Transfer-Encoding: chunked\r\n", chunk + "1\r\nx\r\n0\r\n\r\n"),
        true);
    ASSERT_TRUE(chunked);
    EXPECT_EQ(chunked->status, 413);
    EXPECT_EQ(handled_.load(), 1);
}

TEST_F(LimitsIntegration, guardRefusesBeforeAnyBodyByteIsRead) {
    // A wrong token with a 100 MiB body announced and none sent: the 401 comes at once.
    RawClient client(port_);
    ASSERT_TRUE(client.send(
        request("POST", "/upload", "Authorization: Bearer wrong\r\nContent-Length: 104857600\r\n")));
    auto response = client.readResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->head, "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(client.waitForClose());
    EXPECT_EQ(handled_.load(), 0);
}

TEST_F(LimitsIntegration, continueIsSentOnlyWhenTheBodyWillBeRead) {
    const std::string expect = "Expect: 100-continue\r\nContent-Length: 5\r\n";
    {  // Token good, route reads its body: "100 Continue", then the final answer.
        RawClient client(port_);
        ASSERT_TRUE(client.send(request("POST", "/upload", "Authorization: Bearer token\r\n" + expect)));
        EXPECT_EQ(client.readHead(), "HTTP/1.1 100 Continue\r\n\r\n");
        ASSERT_TRUE(client.send("12345"));
        auto response = client.readResponse();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(response->body, "5");
    }
    {  // Token wrong: the final answer instead of "100 Continue", and close.
        RawClient client(port_);
        ASSERT_TRUE(client.send(request("POST", "/upload", "Authorization: Bearer wrong\r\n" + expect)));
        auto response = client.readResponse();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 401);
        EXPECT_TRUE(client.waitForClose());
    }
    {  // The route reads no body: its answer at once, no "100 Continue", and close.
        RawClient client(port_);
        ASSERT_TRUE(client.send(request("POST", "/pulse", "Authorization: Bearer token\r\n" + expect)));
        auto response = client.readResponse();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 202);
        EXPECT_TRUE(client.waitForClose());
    }
}

}  // namespace
}  // namespace quorl::http::test
