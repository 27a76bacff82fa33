// DataStreamClient against loopback servers that cut the stream where the hub never would.
#include <gtest/gtest.h>

#include <thread>

#include "QuorlKit/Crypto/QuorlCrypto.h"
#include "QuorlKit/Net/DataStreamClient.h"
#include "tests/QuorlKit/Net/Integration/Collected.h"
#include "tests/QuorlKit/Net/Integration/JsonPrinting.h"
#include "tests/QuorlKit/Net/Integration/RecordingServer.h"

using namespace quorl::kit;
using quorl::test::httpResponse;
using quorl::test::LoopbackServer;
using quorl::test::readHttpRequest;
using quorl::test::TestIdentity;
using Reason = QuorlClientError::Transport::Reason;
using namespace std::chrono_literals;
// What the stream's callback received.
using Received = quorl::test::Collected<JSONValue>;

namespace {

// Stream response head: a 200 with the event-stream type and chunked transfer, so every later
// write must be framed with chunk(), and the body ends only with kLastChunk or when the connection
// closes.
constexpr const char* kStreamHead =
    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
    "Transfer-Encoding: chunked\r\n\r\n";

// Frames data as one HTTP/1.1 chunk: hex length, CRLF, the bytes, CRLF. For example, 13 bytes
// become "d\r\n" + data + "\r\n". The 20-byte buffer holds 16 hex digits of a 64-bit size, plus
// CRLF and the terminating NUL.
std::string chunk(std::string_view data) {
    char size[20];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return size + std::string(data) + "\r\n";
}

// The zero-length chunk with an empty trailer ends the chunked body normally, so stream() returns
// ok rather than a transport error.
constexpr const char* kLastChunk = "0\r\n\r\n";

// A complete event-stream data line whose envelope carries value as "data". The tests expect the
// callback to receive only that value, which is why numbers() compares against plain ints.
// substr(6) drops the six characters of "data: " and keeps the JSON.
std::string envelopeLine(int value) {
    return R"(data: {"widgetId":"w1","data":)" + std::to_string(value) + R"(,"ts":1700000000.5})";
}

// Expected callback values in order, in the same JSONValue form that Received collects.
std::vector<JSONValue> numbers(std::initializer_list<int> values) {
    std::vector<JSONValue> result;
    for (int value : values) result.emplace_back(value);
    return result;
}

// Turns a result into "ok" or the error's description, so a failed EXPECT_EQ prints which error
// happened.
std::string outcome(const Result<Empty, QuorlClientError>& result) {
    return result ? "ok" : result.error().description();
}

}  // namespace

// Each write waits until the client has handled the lines before it, so every cut below really
// reaches the client as its own read.
TEST(DataStreamClient, linesEndedByLFCROrCRLFAreDecodedWhereverTheStreamIsCut) {
    // Shared with the server thread, which calls waitFor(n) to hold each cut until the client has
    // delivered n values.
    Received received;
    LoopbackServer server([&](LoopbackServer::Connection& connection) {
        readHttpRequest(connection);
        connection.write(kStreamHead);
        // The server sends nothing more until value 1 arrives. The client must therefore end the
        // line at this CR itself, not wait to see whether an LF follows.
        connection.write(chunk(envelopeLine(1) + "\r"));  // a CR ends the line on its own
        if (!received.waitFor(1)) return;
        connection.write(
            chunk("\n: ping\n\n" + envelopeLine(2).substr(0, 20)));  // the LF of that CRLF, later
        connection.write(chunk(envelopeLine(2).substr(20) + "\r\n\r\n"));
        if (!received.waitFor(2)) return;
        // A "data:" field with no blank after the colon still decodes to 3. The line ends with a
        // lone CR.
        connection.write(chunk("data:" + envelopeLine(3).substr(6) + "\r"));  // "data:" with no blank
        if (!received.waitFor(3)) return;
        // Blanks and tabs around the JSON still yield 4 in the expected list.
        connection.write(chunk("data: \t " + envelopeLine(4).substr(6) + " \t\n"));
        // None of these lines yields a value, and the stream still goes on: "{}" is not an
        // envelope, "not json" does not parse, and "Data:" has the wrong case for the field name.
        connection.write(chunk("data: {}\ndata: not json\nData: " + envelopeLine(9).substr(6) + "\n"));
        // Other field names are ignored, and so is a comment line, even one that contains a whole
        // envelope.
        connection.write(chunk("event: update\nid: 7\nretry: 10\n: " + envelopeLine(9) + "\n"));
        // An envelope split over two data lines is not delivered, because 9 never appears. Each
        // data line is therefore decoded alone, not joined with the next one into a single event.
        connection.write(chunk(R"(data: {"widgetId":"w1",)"
                               "\n"
                               R"(data: "data":9,"ts":1})"
                               "\n"));
        // The final line has no line end before the last chunk, yet 5 is expected. The client
        // therefore decodes a leftover partial line when the stream ends.
        connection.write(chunk(envelopeLine(5)));  // the last line has no line end
        connection.write(kLastChunk);
    });
    // No pin, because the loopback server speaks plain HTTP. The third argument is the session
    // token.
    DataStreamClient client(server.baseURL(), std::nullopt, "session");
    // std::ref makes the callback this same Received, so the values it collected can be read
    // afterwards.
    auto result = client.stream("w1", std::ref(received));
    EXPECT_EQ(outcome(result), "ok");
    EXPECT_EQ(received.values(), numbers({1, 2, 3, 4, 5}));
}

TEST(DataStreamClient, sendsTheSessionTokenAndAcceptOnlyAndEscapesTheId) {
    std::optional<quorl::test::RawHttpRequest> request;
    LoopbackServer server([&](LoopbackServer::Connection& connection) {
        request = readHttpRequest(connection);
        // An ordinary, non-chunked response carrying a single event line.
        connection.write(
            httpResponse(200, "OK", envelopeLine(8) + "\n", "Content-Type: text/event-stream\r\n"));
    });
    Received received;
    // The base URL has a path, but the expected request target below starts at /api, so this
    // prefix does not appear in it.
    DataStreamClient client(server.baseURL() + "/prefix/", std::nullopt, "session-token");
    EXPECT_EQ(outcome(client.stream("w/1?x", std::ref(received))), "ok");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "GET");
    // "/" and "?" in the id are percent-encoded, so the id stays a single path segment and cannot
    // start a query.
    EXPECT_EQ(request->target, "/api/data/w%2F1%3Fx/stream");
    EXPECT_EQ(request->header("Authorization"), "Bearer session-token");
    EXPECT_EQ(request->header("Accept"), "text/event-stream");
    // Accept is sent exactly once.
    EXPECT_EQ(request->headerCount("Accept"), 1u);
    // Only the two headers above are expected; this header and Last-Event-ID must be absent.
    EXPECT_EQ(request->header("X-Quorl-Schema"), std::nullopt);
    EXPECT_EQ(request->header("Last-Event-ID"), std::nullopt);
    EXPECT_EQ(received.values(), numbers({8}));
}

TEST(DataStreamClient, anyStatusButExactly200FailsWithIt) {
    struct Case {
        std::string response;
        std::string result;
    };
    // A 200 with an empty body is success. Every other status fails with that status, even when
    // its body holds a valid envelope, and nothing is delivered. Bytes that are not an HTTP
    // response at all give emptyBody instead.
    const Case cases[] = {
        {httpResponse(200, "OK", ""), "ok"},
        {httpResponse(201, "Created", envelopeLine(1) + "\n"), "http(status: 201)"},
        {httpResponse(204, "No Content", ""), "http(status: 204)"},
        {httpResponse(401, "Unauthorized", ""), "http(status: 401)"},
        {httpResponse(404, "Not Found", envelopeLine(1) + "\n"), "http(status: 404)"},
        {httpResponse(500, "Internal Server Error", ""), "http(status: 500)"},
        {"not HTTP at all\r\n\r\n", "emptyBody"},
    };
    for (const Case& c : cases) {
        // A fresh server for each case, shut down at the end of each iteration.
        LoopbackServer server([&](LoopbackServer::Connection& connection) {
            readHttpRequest(connection);
            connection.write(c.response);
        });
        Received received;
        EXPECT_EQ(
            outcome(DataStreamClient(server.baseURL(), std::nullopt, "s").stream("w1", std::ref(received))),
            c.result);
        EXPECT_TRUE(received.values().empty()) << c.result;
    }
    Received unused;
    // An unparsable base URL fails with invalidURL, without any connection being made.
    EXPECT_EQ(outcome(DataStreamClient("not a url", std::nullopt, "s").stream("w1", std::ref(unused))),
              "invalidURL");
}

TEST(DataStreamClient, aSilentHubTripsTheIdleTimeOutButRegularHeartbeatsDoNot) {
    LoopbackServer silent([](LoopbackServer::Connection& connection) {
        readHttpRequest(connection);
        // One event, then silence until the client hangs up.
        connection.write(std::string(kStreamHead) + chunk(envelopeLine(1) + "\n"));
        connection.waitForClose();
    });
    Received received;
    DataStreamClient impatient(silent.baseURL(), std::nullopt, "s", {.idleTimeout = 200ms});
    auto result = impatient.stream("w1", std::ref(received));
    // The 200 ms idle limit ends the stream with timedOut, and the value delivered before the
    // silence is still kept.
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().isTransport(Reason::timedOut)) << result.error().description();
    EXPECT_EQ(received.values(), numbers({1}));

    // Heartbeats 100 ms apart keep a stream with a 2 s idle limit open for longer than that limit. The
    // margin is wide: a beat would have to come 1.9 s late on a busy machine to trip the limit.
    LoopbackServer beating([](LoopbackServer::Connection& connection) {
        readHttpRequest(connection);
        connection.write(kStreamHead);
        // 25 beats, 100 ms apart, last about 2.5 s, which is longer than the 2 s limit. The stream
        // survives only if each comment line resets the idle clock, and the beats themselves
        // deliver nothing.
        for (int beat = 0; beat < 25; ++beat) {
            connection.write(chunk(": ping\n\n"));
            std::this_thread::sleep_for(100ms);
        }
        connection.write(chunk(envelopeLine(2) + "\n") + kLastChunk);
    });
    Received kept;
    DataStreamClient patient(beating.baseURL(), std::nullopt, "s", {.idleTimeout = 2s});
    EXPECT_EQ(outcome(patient.stream("w1", std::ref(kept))), "ok");
    EXPECT_EQ(kept.values(), numbers({2}));
}

TEST(DataStreamClient, cancellingFromAnotherThreadEndsTheStreamAtOnceAndClosesTheConnection) {
    std::atomic<bool> clientClosed{false};
    LoopbackServer server([&](LoopbackServer::Connection& connection) {
        readHttpRequest(connection);
        connection.write(std::string(kStreamHead) + chunk(envelopeLine(1) + "\n"));
        // waitForClose returns true when the client closed the connection; the atomic carries that
        // result to the test thread.
        clientClosed = connection.waitForClose();
    });
    Received received;
    CancelToken cancel;
    // Stays empty unless the reader thread finished, so the check below also proves that stream()
    // returned.
    std::optional<Result<Empty, QuorlClientError>> result;
    std::thread reader([&] {
        result =
            DataStreamClient(server.baseURL(), std::nullopt, "s").stream("w1", std::ref(received), &cancel);
    });
    // Cancel only after the first value arrives, so the client is blocked reading a connection
    // that sends nothing more.
    ASSERT_TRUE(received.waitFor(1));
    cancel.cancel();
    reader.join();
    ASSERT_TRUE(result && !*result);
    EXPECT_TRUE(result->error().isTransport(Reason::cancelled)) << result->error().description();
    // The server's handler finished because the client closed the socket, not because of a
    // timeout.
    ASSERT_TRUE(server.waitForFinishedConnections(1));
    EXPECT_TRUE(clientClosed);

    // A token cancelled before the call ends it before anything is delivered.
    Received none;
    // The same token is still cancelled and is passed to a second connection on the same server.
    auto early = DataStreamClient(server.baseURL(), std::nullopt, "s").stream("w1", std::ref(none), &cancel);
    ASSERT_FALSE(early);
    EXPECT_TRUE(early.error().isTransport(Reason::cancelled));
}

TEST(DataStreamClient, anExceptionFromTheCallbackEndsTheStreamAndReachesTheCaller) {
    LoopbackServer server([](LoopbackServer::Connection& connection) {
        readHttpRequest(connection);
        connection.write(std::string(kStreamHead) + chunk(envelopeLine(1) + "\n"));
        connection.waitForClose();
    });
    DataStreamClient client(server.baseURL(), std::nullopt, "s");
    // The exception passes out of stream() unchanged, rather than being turned into an error
    // result.
    EXPECT_THROW(client.stream("w1", [](const JSONValue&) { throw std::runtime_error("stop"); }),
                 std::runtime_error);
    // The server's waitForClose returned, so the connection was closed while the exception
    // unwound.
    EXPECT_TRUE(server.waitForFinishedConnections(1));
}

TEST(DataStreamClient, pinsTheHubCertificateBeforeSendingTheToken) {
    const TestIdentity identity = TestIdentity::generate();
    // The pin is the fingerprint of the DER certificate that the server below presents.
    const std::string pin = QuorlCrypto::certFingerprint(identity.certificateDER);
    LoopbackServer server(
        [](LoopbackServer::Connection& connection) {
            readHttpRequest(connection);
            connection.write(std::string(kStreamHead) + chunk(envelopeLine(6) + "\n") + kLastChunk);
        },
        &identity);
    Received received;
    EXPECT_EQ(outcome(DataStreamClient(server.baseURL(), pin, "s").stream("w1", std::ref(received))), "ok");
    EXPECT_EQ(received.values(), numbers({6}));
    // Bytes the server has received so far, including the good request with its token.
    const std::size_t bytesOfTheGoodRequest = server.bytesReceived();

    // The fingerprint of a different, freshly generated certificate, so the handshake must be
    // refused.
    const std::string otherPin = QuorlCrypto::certFingerprint(TestIdentity::generate().certificateDER);
    auto refused = DataStreamClient(server.baseURL(), otherPin, "secret").stream("w1", std::ref(received));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().isTransport(Reason::tlsFailed)) << refused.error().description();
    ASSERT_TRUE(server.waitForFinishedConnections(2));
    EXPECT_EQ(server.failedHandshakes(), 1);
    // The counter did not grow, so no request bytes, and with them no "secret" token, reached the
    // server after the refused handshake.
    EXPECT_EQ(server.bytesReceived(), bytesOfTheGoodRequest);
}

// An event-stream line that goes on past the cap is not collected without bound: the stream ends with an
// error. The server sends four times the cap at most, so a client that kept collecting fails the test
// instead of growing until it is stopped.
TEST(DataStreamClient, aLinePastTheCapEndsTheStream) {
    LoopbackServer server([](LoopbackServer::Connection& connection) {
        readHttpRequest(connection);
        // A failed write means the client is gone; returning ends the handler instead of writing
        // into a closed socket.
        if (!connection.write(kStreamHead) || !connection.write(chunk(envelopeLine(1) + "\n"))) return;
        constexpr std::size_t kBlockBytes = 64 * 1024;
        const std::string block = chunk(std::string(kBlockBytes, 'a'));
        // 64 KiB blocks with no line end, up to four times the cap, all continuing the same line.
        for (std::size_t sent = 0; sent < 4 * DataStreamClient::kMaxLineBytes; sent += kBlockBytes) {
            if (!connection.write(block)) return;
        }
    });
    Received received;
    auto result = DataStreamClient(server.baseURL(), std::nullopt, "s").stream("w1", std::ref(received));
    // The error is the one tooLarge builds for the cap, not a transport failure.
    EXPECT_EQ(outcome(result), QuorlClientError::tooLarge(DataStreamClient::kMaxLineBytes).description());
    // The value sent before the overlong line is still delivered.
    EXPECT_EQ(received.values(), numbers({1}));
}
