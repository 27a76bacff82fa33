/*
 * Checks the exact bytes the encoder writes for whole answers, for the head of a streamed answer
 * and for single chunks.
 */
#include "Platform/Http/ResponseEncoder.h"

#include <gtest/gtest.h>

#include "Platform/Http/ResponseStream.h"

namespace quorl::http {
namespace {

TEST(ResponseEncoder, errorAnswersCarryOnlyTheStatusAndAZeroLength) {
    const std::pair<int, std::string> phrases[] = {
        {200, "OK"},
        {202, "Accepted"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {404, "Not Found"},
        {409, "Conflict"},
        {413, "Content Too Large"},
        {422, "Unprocessable Content"},
        {500, "Internal Server Error"},
    };
    // With default options no Connection field is written, and an empty answer still states a
    // length of 0.
    for (const auto& [status, phrase] : phrases) {
        EXPECT_EQ(encodeResponse(Response::empty(status), {}),
                  "HTTP/1.1 " + std::to_string(status) + " " + phrase + "\r\nContent-Length: 0\r\n\r\n");
    }
    EXPECT_EQ(reasonPhrase(100), "Continue");
    EXPECT_EQ(reasonPhrase(101), "Switching Protocols");
}

TEST(ResponseEncoder, theLayerOwnsTheFramingFields) {
    Response response = Response::json(R"({"id":"w1"})");
    response.headers.add("Content-Length", "999");  // a handler's guess is replaced by the truth
    response.headers.add("Transfer-Encoding", "chunked");
    response.headers.add("Connection", "keep-alive");
    response.headers.add("Cache-Control", "no-store");
    // The handler's Content-Length, Transfer-Encoding and Connection are dropped, its other fields
    // kept in order, and the length recomputed from the 11-byte body; keepAlive false adds
    // Connection: close.
    EXPECT_EQ(encodeResponse(response, {.keepAlive = false}),
              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nCache-Control: no-store\r\n"
              "Content-Length: 11\r\nConnection: close\r\n\r\n{\"id\":\"w1\"}");
}

TEST(ResponseEncoder, bodiesFollowTheirStatusAndMethod) {
    // The body holds CR, LF and NUL bytes and is built with an explicit length, so all 10 are kept
    // and sent as they are.
    const std::string png("\x89PNG\r\n\x1a\n\0\0", 10);
    EXPECT_EQ(encodeResponse(Response::withBody("image/png", png), {}),
              "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 10\r\n\r\n" + png);
    // HEAD: the length of the body a GET would get, and no body.
    EXPECT_EQ(encodeResponse(Response::html("<p>hi</p>"), {.isHeadRequest = true}),
              "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 9\r\n\r\n");
    // 204 has no body, so no length either.
    EXPECT_EQ(encodeResponse(Response::empty(204), {}), "HTTP/1.1 204 No Content\r\n\r\n");
}

TEST(ResponseEncoder, streamedAnswersAreChunkedOnHttp11) {
    Response response =
        Response::streamed(std::make_shared<ResponseStream>(),
                           {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-cache"}});
    EXPECT_EQ(encodeHead(response, {.keepAlive = false, .chunked = true}),
              "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
              "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
    // Without chunking the head carries neither a length nor Transfer-Encoding, only Connection:
    // close.
    EXPECT_EQ(encodeHead(response, {.keepAlive = false, .chunked = false}),
              "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
              "Connection: close\r\n\r\n");
    // The size line is hex: 10 bytes give a, and 300 give 12c.
    EXPECT_EQ(encodeChunk("data: {}\n\n"), "a\r\ndata: {}\n\n\r\n");
    EXPECT_EQ(encodeChunk(std::string(300, 'x')).substr(0, 5), "12c\r\n");
}

}  // namespace
}  // namespace quorl::http
