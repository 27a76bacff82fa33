// How QuorlClient reports answers it cannot use and failures below HTTP, against loopback servers.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "QuorlKit/Crypto/QuorlCrypto.h"
#include "QuorlKit/Net/QuorlClient.h"
#include "tests/QuorlKit/Net/Integration/RecordingServer.h"
#include "tests/support/TempDir.h"

using namespace quorl::kit;
using quorl::test::httpResponse;
using quorl::test::LoopbackServer;
using quorl::test::readHttpRequest;
using quorl::test::RecordingServer;
using quorl::test::TestIdentity;
using Reason = QuorlClientError::Transport::Reason;

namespace {

std::string describe(const QuorlClientError& error) {
    return error.description();
}

// Reduces a result to one comparable string, "ok" on success and otherwise the error's
// description, so a table of cases can list its expected outcome as text such as "http(status:
// 404)".
template <class T>
std::string outcome(const Result<T, QuorlClientError>& result) {
    return result ? "ok" : describe(result.error());
}

}  // namespace

// The whole 2xx range succeeds, up to 299 and whatever the reason phrase or body. Any 3xx, 4xx or
// 5xx becomes an http error that carries only the status.
TEST(QuorlClientFailures, statusCodesOutside2xxFailAndEvery2xxSucceeds) {
    RecordingServer server;
    QuorlClient client(server.baseURL(), std::nullopt, "t");
    struct Case {
        int status;
        const char* reason;
        std::string result;
    };
    const Case cases[] = {
        {200, "OK", "ok"},
        {202, "Accepted", "ok"},
        {204, "No Content", "ok"},
        {299, "Whatever", "ok"},
        {300, "Multiple Choices", "http(status: 300)"},
        {400, "Bad Request", "http(status: 400)"},
        {401, "Unauthorized", "http(status: 401)"},
        {404, "Not Found", "http(status: 404)"},
        {409, "Conflict", "http(status: 409)"},
        {413, "Content Too Large", "http(status: 413)"},
        {422, "Unprocessable Content", "http(status: 422)"},
        {500, "Internal Server Error", "http(status: 500)"},
    };
    // Each case queues its own answer immediately before its one deleteWidget call, so answers and
    // calls stay in step.
    for (const Case& c : cases) {
        // A 204 goes out with an empty body because that status carries none. Every other status
        // gets a body that the outcome must not depend on.
        server.answer(httpResponse(c.status, c.reason, c.status == 204 ? "" : "ignored body"));
        EXPECT_EQ(outcome(client.deleteWidget("w1")), c.result) << c.status;
    }
}

TEST(QuorlClientFailures, redirectsAreNotFollowed) {
    RecordingServer elsewhere;
    RecordingServer server;
    // The Location header points at a second live server, so following the redirect would show up
    // there as an accepted connection.
    server.answer(httpResponse(302, "Found", "", "Location: " + elsewhere.baseURL() + "/admin/list\r\n"));
    QuorlClient client(server.baseURL(), std::nullopt, "t");
    EXPECT_EQ(outcome(client.listWidgets()), "http(status: 302)");
    // No connection on the redirect target proves that the 302 ended the call and no second
    // request was made.
    EXPECT_EQ(elsewhere.loopback().acceptedConnections(), 0);
}

TEST(QuorlClientFailures, answersThatDoNotDecodeAreDecodingErrorsWithTheDecodersText) {
    RecordingServer server;
    QuorlClient client(server.baseURL(), std::nullopt, "t");

    server.answer(httpResponse(200, "OK", R"({"widgets":"none"})"));
    auto wrongShape = client.listWidgets();
    ASSERT_FALSE(wrongShape);
    // Decoding the same body directly yields the exact text the client should wrap. The comparison
    // therefore pins the whole message, not just the error's kind.
    auto expected = decode<ListWidgetsResult>(R"({"widgets":"none"})");
    ASSERT_FALSE(expected);
    EXPECT_EQ(wrongShape.error(), QuorlClientError::decoding(expected.error().description()));
    // The decoder's text names both the kind of failure and the field path where it happened.
    EXPECT_NE(wrongShape.error().description().find("typeMismatch at widgets"), std::string::npos);

    // A truncated object checks a parse failure, not just a shape mismatch, and does so through a
    // different operation.
    server.answer(httpResponse(200, "OK", "{"));
    auto truncated = client.pairStatus();
    ASSERT_FALSE(truncated);
    EXPECT_TRUE(std::holds_alternative<QuorlClientError::Decoding>(truncated.error().value));

    // An empty 200: fine where no record is expected, a decoding error where one is.
    server.answer(httpResponse(200, "OK", ""));
    EXPECT_EQ(outcome(client.updateWidget({"w1", "<p>", std::nullopt})), "ok");
    // This call gets the same empty answer as the call above. dataEndpoint decodes a record from
    // it, so here it must fail.
    auto empty = client.dataEndpoint("w1");
    ASSERT_FALSE(empty);
    EXPECT_TRUE(std::holds_alternative<QuorlClientError::Decoding>(empty.error().value));
}

TEST(QuorlClientFailures, widgetHTMLMustBeUTF8AndIconsComeBackByteForByte) {
    RecordingServer server;
    QuorlClient client(server.baseURL(), std::nullopt, "t");

    // The body bytes are not valid UTF-8. An HTML body must be rejected as a decoding error rather
    // than passed on as text.
    server.answer(httpResponse(200, "OK", "<html>\xe9t\xe9</html>", "Content-Type: text/html\r\n"));
    EXPECT_EQ(outcome(client.widgetHTML("w1")), R"(decoding("widget HTML was not UTF-8"))");

    // A valid multi-byte UTF-8 sequence must come back unchanged.
    server.answer(httpResponse(200, "OK", "<p>caf\xc3\xa9</p>"));
    auto html = client.widgetHTML("w1");
    ASSERT_TRUE(html);
    EXPECT_EQ(*html, "<p>caf\xc3\xa9</p>");

    // An empty body is valid UTF-8, so it yields an empty string rather than an error.
    server.answer(httpResponse(200, "OK", ""));
    EXPECT_EQ(client.widgetHTML("w1").value(), "");

    // The explicit length of 11 keeps the embedded zero byte and everything after it; the
    // pointer-only constructor would stop at that zero. Icon bytes get no UTF-8 check and must
    // match exactly.
    const std::string png("\x89PNG\r\n\x1a\n\0\xff\xfe", 11);
    server.answer(httpResponse(200, "OK", png, "Content-Type: image/png\r\n"));
    EXPECT_EQ(client.widgetIcon("w1").value(), png);
}

TEST(QuorlClientFailures, anAnswerThatIsNotHTTPIsEmptyBody) {
    // The server reads the whole request head, then sends text with no HTTP status line. The
    // client reports that as emptyBody, not as a transport or http error.
    LoopbackServer server([](LoopbackServer::Connection& connection) {
        connection.readUntil("\r\n\r\n");
        connection.write("this is not an HTTP response\r\n\r\n");
    });
    QuorlClient client(server.baseURL(), std::nullopt, "t");
    EXPECT_EQ(outcome(client.pairStatus()), "emptyBody");
}

TEST(QuorlClientFailures, aBodyThatCannotBeEncodedIsNeverSent) {
    RecordingServer server;
    QuorlClient client(server.baseURL(), std::nullopt, "t");
    // NaN has no JSON form, so encoding the pulse body fails. Zero accepted connections below
    // shows the failure happens before any connection is opened.
    auto result = client.sendPulse(JSONValue::Object{{"x", std::nan("")}});
    ASSERT_FALSE(result);
    EXPECT_TRUE(std::holds_alternative<QuorlClientError::Encoding>(result.error().value));
    EXPECT_FALSE(result.error().description().empty());
    EXPECT_EQ(server.loopback().acceptedConnections(), 0);
}

TEST(QuorlClientFailures, aBaseURLThatMakesNoRequestURLIsInvalidURL) {
    // Free text, an empty string, no scheme, a non-HTTP scheme, and a port above 65535. Each must
    // fail as invalidURL, for a GET and for a POST alike.
    for (const char* base :
         {"not a url", "", "127.0.0.1:8444", "ws://127.0.0.1:8443", "http://127.0.0.1:70000"}) {
        QuorlClient client(base, std::nullopt, "t");
        EXPECT_EQ(outcome(client.listWidgets()), "invalidURL") << base;
        EXPECT_EQ(outcome(client.deleteWidget("w")), "invalidURL") << base;
    }
}

TEST(QuorlClientFailures, connectionFailuresAndSilenceAreTransportErrors) {
    std::string closedPort;
    {
        // The server is destroyed at the end of this block. Its port is then known but nothing
        // listens there, so connecting is refused.
        LoopbackServer gone([](LoopbackServer::Connection&) {});
        closedPort = gone.baseURL();
    }
    auto refused = QuorlClient(closedPort, std::nullopt, "t").pairStatus();
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().isTransport(Reason::connectionFailed)) << describe(refused.error());
    // The connection-failure description includes the address that was tried.
    EXPECT_NE(describe(refused.error()).find("127.0.0.1"), std::string::npos) << describe(refused.error());

    // This server reads the request and closes without answering; the client reports that as
    // connectionLost.
    LoopbackServer hangsUp([](LoopbackServer::Connection& connection) { connection.readUntil("\r\n\r\n"); });
    auto nothing = QuorlClient(hangsUp.baseURL(), std::nullopt, "t").pairStatus();
    ASSERT_FALSE(nothing);
    EXPECT_TRUE(nothing.error().isTransport(Reason::connectionLost)) << describe(nothing.error());

    // Silence before the answer, and in the middle of its body.
    LoopbackServer silent([](LoopbackServer::Connection& connection) { connection.waitForClose(); });
    // The silent server never replies, so the limit runs out before any answer. This server sends
    // the head and one of the 40 promised body bytes, then goes quiet, so the limit runs out
    // mid-body.
    LoopbackServer stalls([](LoopbackServer::Connection& connection) {
        if (!readHttpRequest(connection)) return;
        connection.write("HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n{");
        connection.waitForClose();
    });
    // A one-second silence limit keeps both timeout cases short.
    const QuorlClient impatient(silent.baseURL(), std::nullopt, "t",
                                {.silenceTimeout = std::chrono::seconds(1)});
    const QuorlClient stalled(stalls.baseURL(), std::nullopt, "t",
                              {.silenceTimeout = std::chrono::seconds(1)});
    // Both clients must end with timedOut, whether the silence came before the answer or inside
    // its body.
    for (const QuorlClient* client : {&impatient, &stalled}) {
        auto late = client->pairStatus();
        ASSERT_FALSE(late);
        EXPECT_TRUE(late.error().isTransport(Reason::timedOut)) << describe(late.error());
    }
    // The client is still usable after a failure.
    EXPECT_TRUE(impatient.pairStatus().error().isTransport(Reason::timedOut));
}

// The limit is on silence, not on the whole request: an answer that keeps coming, a byte at a time,
// is read to its end however long it takes in all.
TEST(QuorlClientFailures, aSlowButSteadyAnswerIsReadToItsEnd) {
    const std::string body = R"({"paired":true,"connected":false})";
    LoopbackServer trickles([&](LoopbackServer::Connection& connection) {
        // If the request cannot be read, the handler returns without answering.
        if (!readHttpRequest(connection)) return;
        connection.write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
        for (char c : body) {
            std::this_thread::sleep_for(std::chrono::milliseconds(80));  // 2.7 s in all
            // A failed write means the client has gone, so the handler stops sending.
            if (!connection.write(std::string(1, c))) return;
        }
    });
    // Each 80 ms gap between bytes is far under this one-second limit. The 33-byte body takes 33 ×
    // 80 ms = 2.64 s in all, more than twice the limit, yet must still succeed.
    QuorlClient client(trickles.baseURL(), std::nullopt, "t", {.silenceTimeout = std::chrono::seconds(1)});
    auto status = client.pairStatus();
    ASSERT_TRUE(status) << describe(status.error());
    // The body has no device name, so the third field decodes as nullopt.
    EXPECT_EQ(*status, (PairStatus{true, false, std::nullopt}));
}

// A listener whose queue of unaccepted connections is full: a new connection attempt gets no answer.
class FullBacklog {
  public:
    // The zeroed address has port 0, so the system picks a free loopback port.
    FullBacklog() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 0);  // room for one connection, which is never accepted
        // On entry, length must give the buffer size. getsockname then writes the bound address,
        // including the chosen port, back into address.
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // This socket connects and takes the listener's one queue slot, and it stays open for the
        // object's lifetime. Any later connection attempt is left waiting.
        filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    ~FullBacklog() {
        ::close(filler_);
        ::close(listener_);
    }
    std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

  private:
    int listener_ = -1;
    int filler_ = -1;
    std::uint16_t port_ = 0;
};

TEST(QuorlClientFailures, aConnectionThatIsNeverEstablishedEndsAtTheConnectLimit) {
    FullBacklog unanswered;
    QuorlClient client(
        unanswered.baseURL(), std::nullopt, "t",
        {.silenceTimeout = std::chrono::seconds(60), .connectTimeout = std::chrono::milliseconds(300)});
    auto result = client.pairStatus();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().isTransport(Reason::timedOut)) << describe(result.error());
    // libcurl says which limit it was: "Failed to connect ..." or "Connection timeout after ..." (its
    // wording depends on where the wait ended), never the silence limit's "Operation too slow".
    const std::string text = describe(result.error());
    EXPECT_TRUE(text.find("Failed to connect") != std::string::npos ||
                text.find("Connection timeout") != std::string::npos)
        << text;
    EXPECT_EQ(text.find("too slow"), std::string::npos) << text;
}

TEST(QuorlClientFailures, proxySettingsInTheEnvironmentAreIgnored) {
    RecordingServer proxy;
    RecordingServer hub;
    const char* names[] = {"http_proxy",  "HTTP_PROXY", "https_proxy",
                           "HTTPS_PROXY", "all_proxy",  "ALL_PROXY"};
    // Every common spelling, in lower and upper case, points at a live proxy server. Clearing
    // no_proxy below removes any exemption for the loopback hub.
    for (const char* name : names) setenv(name, proxy.baseURL().c_str(), 1);
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
    auto result = QuorlClient(hub.baseURL(), std::nullopt, "t").deleteWidget("w1");
    // The variables are removed before any expectation runs, so they do not stay set for later
    // tests in the process.
    for (const char* name : names) unsetenv(name);
    EXPECT_TRUE(result.ok());
    // One request at the hub and none at the proxy shows the client connected directly.
    EXPECT_EQ(hub.requests().size(), 1u);
    EXPECT_EQ(proxy.loopback().acceptedConnections(), 0);
}

// The MCP server speaks its protocol on stdout: an answer body must never leak there, even from an
// operation that ignores the body.
TEST(QuorlClientFailures, answerBodiesNeverReachStandardOutput) {
    RecordingServer server;
    server.answer(httpResponse(200, "OK", "BODY-THAT-MUST-NOT-LEAK"));
    quorl::test::TempDir dir;
    std::string capturePath = (dir / "stdout").string();
    // Anything already buffered for stdout is flushed first so it does not land in the capture
    // file.
    std::fflush(stdout);
    // A duplicate of the real standard output is kept so it can be restored after the calls.
    int saved = dup(STDOUT_FILENO);
    FILE* capture = std::fopen(capturePath.c_str(), "w");
    ASSERT_NE(capture, nullptr);
    // Until the restore below, every write to file descriptor 1 lands in the capture file, whether
    // it comes from stdio or from a library writing to the descriptor directly.
    dup2(fileno(capture), STDOUT_FILENO);
    QuorlClient client(server.baseURL(), std::nullopt, "t");
    auto update = client.updateWidget({"w1", "<p>", std::nullopt});
    auto capability = client.requestCapability("notifications");
    // Flushing before the restore sends anything still buffered in stdio into the capture file,
    // not to the real output.
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::fclose(capture);
    EXPECT_TRUE(update.ok());
    EXPECT_TRUE(capability.ok());
    FILE* written = std::fopen(capturePath.c_str(), "r");
    ASSERT_NE(written, nullptr);
    // Seeking to the end and reading the position gives the file size; 0 means nothing was written
    // to standard output.
    std::fseek(written, 0, SEEK_END);
    EXPECT_EQ(std::ftell(written), 0L);
    std::fclose(written);
}

// Each test gets a freshly generated identity, its fingerprint, and an HTTPS recording server
// presenting that certificate. Members initialise in declaration order, so identity exists before
// fingerprint and server use it.
class QuorlClientTls : public ::testing::Test {
  protected:
    static std::string upper(std::string text) {
        // The cast to unsigned char keeps toupper defined for bytes above 127.
        for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    }

    TestIdentity identity = TestIdentity::generate();
    std::string fingerprint = QuorlCrypto::certFingerprint(identity.certificateDER);
    RecordingServer server{&identity};
};

TEST_F(QuorlClientTls, aPinnedSelfSignedHubIsReachedWithThePinInEitherCase) {
    server.answer(httpResponse(200, "OK", R"({"widgets":[]})"));
    // The fingerprint as computed and its upper-cased form must both be accepted as the pin.
    for (const std::string& pin : {fingerprint, upper(fingerprint)}) {
        QuorlClient client(server.baseURL(), pin, "t");
        EXPECT_EQ(outcome(client.widgetList()), "ok") << pin;
    }
    // The host name plays no part when pinned: "localhost" is in the certificate, this address form is not.
    QuorlClient byOtherName("https://127.0.0.1:" + std::to_string(server.loopback().port()), fingerprint,
                            "t");
    EXPECT_EQ(outcome(byOtherName.widgetList()), "ok");
    // Three requests reached the server: one per pin and one by the other host name.
    EXPECT_EQ(server.requests().size(), 3u);
}

TEST_F(QuorlClientTls, aWrongOrEmptyPinOrNoPinFailsTheHandshakeBeforeAnyRequestByte) {
    // A pin taken from a different, freshly generated certificate.
    const std::string other = QuorlCrypto::certFingerprint(TestIdentity::generate().certificateDER);
    struct Case {
        const char* name;
        std::optional<std::string> pin;
    };
    const Case cases[] = {{"another certificate's pin", other},
                          {"empty pin", std::string()},
                          {"no pin: system trust refuses a self-signed hub", std::nullopt}};
    int connections = 0;
    for (const Case& c : cases) {
        // The session token and write token would go out only after a completed handshake. The
        // zero byte count below shows neither left the client.
        QuorlClient client(server.baseURL(), c.pin, "secret-session-token");
        auto result = client.pushData("w1", 1, "secret-write-token");
        ASSERT_FALSE(result) << c.name;
        EXPECT_TRUE(result.error().isTransport(Reason::tlsFailed))
            << c.name << ": " << describe(result.error());
        // Waiting until the server has finished each connection means the handshake counts below
        // are read only after every handshake has ended.
        ASSERT_TRUE(server.loopback().waitForFinishedConnections(++connections)) << c.name;
    }
    // One failed handshake per case, three in all.
    EXPECT_EQ(server.loopback().failedHandshakes(), connections);
    EXPECT_EQ(server.loopback().bytesReceived(), 0u);
    EXPECT_TRUE(server.requests().empty());
}

// A peer that answers past the cap (anything can bind the admin port while the hub is off) never
// makes the client hold more than its cap: the transfer is aborted and the call fails. The answer with
// no length ends at four times the cap, so a client that kept reading fails instead of growing.
TEST(QuorlClientFailures, anAnswerPastTheCapIsAbortedAndFails) {
    struct Case {
        const char* name;
        std::string head;
        std::size_t bodyBytes;  // what the server sends at most, until the client goes away
        std::string result;
    };
    const std::size_t cap = QuorlClient::kMaxAnswerBytes;
    const std::string tooLarge = QuorlClientError::tooLarge(cap).description();
    // At exactly the cap the body is read whole. A declared length one byte over is refused. With
    // no length, the server would send 4 × cap bytes until the connection closes, and the client
    // must abort once past the cap.
    const Case cases[] = {
        {"at the cap", "Content-Length: " + std::to_string(cap) + "\r\n", cap, "ok"},
        {"declared one byte more", "Content-Length: " + std::to_string(cap + 1) + "\r\n", cap + 1, tooLarge},
        {"four times the cap, read to the close", "Connection: close\r\n", 4 * cap, tooLarge},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case needs a different handler, so each gets its own server, local to this
        // iteration.
        LoopbackServer server([&](LoopbackServer::Connection& connection) {
            readHttpRequest(connection);
            if (!connection.write("HTTP/1.1 200 OK\r\n" + test.head + "\r\n")) return;
            // The body goes out in 64 KiB blocks, and substr trims the last block to what is left.
            // A 100 KiB body, for example, goes out as 64 KiB and then 36 KiB.
            const std::string block(64 * 1024, 'a');
            for (std::size_t sent = 0; sent < test.bodyBytes; sent += block.size()) {
                // A failed write means the client aborted and closed, which ends the handler.
                if (!connection.write(std::string_view(block).substr(0, test.bodyBytes - sent))) return;
            }
        });
        QuorlClient client(server.baseURL(), std::nullopt, "t");
        auto html = client.widgetHTML("w");
        EXPECT_EQ(outcome(html), test.result);
        if (html) {
            // A successful read returns exactly the cap's worth of bytes.
            EXPECT_EQ(html->size(), cap);
        } else {
            // A failure must be a transport error of kind tooLarge, not an http or decoding error.
            EXPECT_TRUE(html.error().isTransport(Reason::tooLarge));
        }
    }
}
