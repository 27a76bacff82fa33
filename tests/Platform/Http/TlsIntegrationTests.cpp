#include <gtest/gtest.h>

#include "Platform/Http/Error.h"
#include "Platform/Http/ResponseStream.h"
#include "Platform/Http/Server.h"
#include "tests/Platform/Http/Support/Clients.h"
#include "tests/Platform/Http/Support/RawClient.h"
#include "tests/Platform/Http/Support/TestCertificate.h"
#include "tests/Platform/Http/Support/TestServer.h"

namespace quorl::http::test {
namespace {

class TlsIntegration : public testing::Test {
  protected:
    void SetUp() override {
        Router router;
        router.get("/hello",
                   {.handler = [](const Request&) { return Response::withBody("text/plain", "over tls"); }});
        router.get("/over", {.handler = [](const Request&) {
                       auto stream = std::make_shared<ResponseStream>();
                       stream->finish();
                       return Response::streamed(stream, {});
                   }});
        router.post("/echo", {.readsBody = true, .handler = [](const Request& request) {
                                  return Response::withBody("application/octet-stream", request.body);
                              }});
        ListenerConfig config;
        config.tls = TestCertificate::shared().tlsConfig();
        port_ = server_.listen(config, std::move(router));
        server_.start();
    }

    // openssl s_client sending one request and reading until the server closes; the session details and
    // the answer are on stdout.
    ProcessResult sClient(const std::vector<std::string>& options) {
        std::vector<std::string> argv = {"openssl",  "s_client",
                                         "-connect", "127.0.0.1:" + std::to_string(port_),
                                         "-CAfile",  TestCertificate::shared().certificateFile.string(),
                                         "-ign_eof"};
        argv.insert(argv.end(), options.begin(), options.end());
        return runProcess(argv, "GET /hello HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
    }

    TestServer server_;
    std::uint16_t port_ = 0;
};

TEST_F(TlsIntegration, curlVerifiesTheChainAndGetsTheAnswer) {
    auto result = curl({"--cacert", TestCertificate::shared().certificateFile.string(),
                        "https://localhost:" + std::to_string(port_) + "/hello"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "over tls");
}

TEST_F(TlsIntegration, negotiatesHttp11OrNoAlpnAtAll) {
    auto both = sClient({"-alpn", "h2,http/1.1"});
    EXPECT_NE(both.out.find("ALPN protocol: http/1.1"), std::string::npos) << both.out;
    EXPECT_NE(both.out.find("over tls"), std::string::npos);
    auto h2Only = sClient({"-alpn", "h2"});
    EXPECT_NE(h2Only.out.find("No ALPN negotiated"), std::string::npos) << h2Only.out;
    EXPECT_NE(h2Only.out.find("over tls"), std::string::npos);  // and HTTP/1.1 still works
}

TEST_F(TlsIntegration, refusesVersionsBelowTls12) {
    for (const char* version : {"-tls1_2", "-tls1_3"}) {
        auto result = sClient({version});
        EXPECT_NE(result.out.find("over tls"), std::string::npos) << version << "\n" << result.err;
    }
    for (const char* version : {"-tls1", "-tls1_1"}) {
        // Let the client offer the old version at all; the server must still refuse it.
        auto result = sClient({version, "-cipher", "DEFAULT@SECLEVEL=0"});
        EXPECT_EQ(result.out.find("over tls"), std::string::npos) << version;
        EXPECT_NE(result.exitCode, 0) << version;
    }
}

// A request in many records that all arrive at once, more than one read takes, ending in small records
// that may all be taken from the socket together: each read must find what is there, in OpenSSL or in
// the socket, without waiting for a byte the peer never sends.
TEST_F(TlsIntegration, aBurstOfRecordsIsReadWholeWithoutAnotherByteFromThePeer) {
    std::string body(40'000, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
    std::vector<std::string> records = {request("POST", "/echo", "Content-Length: 40000\r\n")};
    std::size_t at = 0;
    for (std::size_t size : {1'000, 16'384, 16'384}) {
        records.push_back(body.substr(at, size));
        at += size;
    }
    for (; at < body.size(); at += 500) records.push_back(body.substr(at, 500));
    RawClient client(port_);
    ASSERT_TRUE(client.startTls());
    ASSERT_TRUE(client.sendRecords(records));
    auto response = client.readResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_TRUE(response->body == body);
}

// An HTTP/1.0 stream that is over once its head is written: the connection ends the session at once,
// although the read the stream started had not yet waited when its end came.
TEST_F(TlsIntegration, aStreamOverWithItsHeadEndsTheSessionWithCloseNotify) {
    RawClient client(port_);
    ASSERT_TRUE(client.startTls());
    ASSERT_TRUE(client.send("GET /over HTTP/1.0\r\n\r\n"));
    auto response = client.readResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "");
    EXPECT_TRUE(client.receivedCloseNotify());
}

TEST(TlsConfigIntegration, badPemFailsListenBeforeAnythingIsBound) {
    const auto& good = TestCertificate::shared().identity;
    std::string otherKey;
    {
        // A valid key of a different pair.
        auto made =
            runProcess({"openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256"});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        otherKey = made.out;
    }
    struct Case {
        const char* name;
        TlsConfig tls;
        Error error;
    };
    const Case cases[] = {
        {"empty chain", {"", good.privateKeyPEM}, Error::invalidCertificate},
        {"garbage chain",
         {"-----BEGIN CERTIFICATE-----\nnot base64\n-----END CERTIFICATE-----\n", good.privateKeyPEM},
         Error::invalidCertificate},
        {"key as chain", {good.privateKeyPEM, good.privateKeyPEM}, Error::invalidCertificate},
        {"empty key", {good.certificatePEM, ""}, Error::invalidPrivateKey},
        {"certificate as key", {good.certificatePEM, good.certificatePEM}, Error::invalidPrivateKey},
        {"key of another pair", {good.certificatePEM, otherKey}, Error::keyMismatch},
    };
    for (const auto& c : cases) {
        Server server;
        ListenerConfig config;
        config.tls = c.tls;
        EXPECT_EQ(server.listen(config, Router()), c.error) << c.name;
        EXPECT_TRUE(server.ports().empty()) << c.name;
    }
}

}  // namespace
}  // namespace quorl::http::test
