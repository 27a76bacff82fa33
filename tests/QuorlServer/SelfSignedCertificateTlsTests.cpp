// The generated identity serving a real TLS connection on loopback.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <openssl/err.h>

#include <chrono>
#include <thread>

#include "QuorlKit/Crypto/QuorlCrypto.h"
#include "QuorlServer/SelfSignedCertificate.h"
#include "tests/support/OpenSslHandles.h"

using namespace quorl::server;
using namespace quorl::test;

namespace {

class Socket {
  public:
    explicit Socket(int fd = -1) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0) close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

// A broken handshake fails the test instead of hanging it.
void limitWaits(int fd) {
    // Each wait is capped at 10 seconds, for both receiving and sending, so a stalled SSL_accept
    // or SSL_connect returns a failure that the assertions then report.
    timeval limit{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// Drains OpenSSL's error queue, one line per code, so an assertion message shows every queued
// error and the queue is left empty; the queue is per thread, so failures inside the server thread
// do not appear here.
std::string openSslErrors() {
    std::string text;
    while (unsigned long code = ERR_get_error()) text += std::string(ERR_error_string(code, nullptr)) + "\n";
    return text;
}

TEST(SelfSignedCertificateTls, servesTlsOnLoopbackWithTheCertificateItFingerprints) {
    auto credential = SelfSignedCertificate::generate("Quorl Test Hub", {"192.168.1.20"}, {"localhost"}, 3650,
                                                      std::chrono::system_clock::now());
    ASSERT_TRUE(credential.ok()) << credential.error().message;
    X509Ptr certificate = certificateFromPem(credential->certificatePEM);
    PrivateKeyPtr key = privateKeyFromPem(credential->privateKeyPEM);
    ASSERT_TRUE(certificate && key) << openSslErrors();
    // X509_verify returns 1 only when the certificate's signature checks out against this key,
    // which is what makes the certificate self-signed.
    EXPECT_EQ(X509_verify(certificate.get(), key.get()), 1) << "signed by its own key";

    SslContextPtr serverContext(SSL_CTX_new(TLS_server_method()));
    ASSERT_TRUE(serverContext);
    ASSERT_EQ(SSL_CTX_use_certificate(serverContext.get(), certificate.get()), 1) << openSslErrors();
    ASSERT_EQ(SSL_CTX_use_PrivateKey(serverContext.get(), key.get()), 1) << openSslErrors();
    // Confirms that the certificate and key belong together, so a mismatch fails here and not
    // later as an unexplained handshake failure.
    ASSERT_EQ(SSL_CTX_check_private_key(serverContext.get()), 1) << openSslErrors();

    // The client trusts exactly this certificate and checks the host name against its DNS entry.
    SslContextPtr clientContext(SSL_CTX_new(TLS_client_method()));
    ASSERT_TRUE(clientContext);
    ASSERT_EQ(X509_STORE_add_cert(SSL_CTX_get_cert_store(clientContext.get()), certificate.get()), 1);
    // PARTIAL_CHAIN lets any certificate in the store act as the trust anchor, so the served
    // certificate is accepted on its own.
    X509_VERIFY_PARAM_set_flags(SSL_CTX_get0_param(clientContext.get()), X509_V_FLAG_PARTIAL_CHAIN);
    // With SSL_VERIFY_PEER and no callback, SSL_connect fails whenever verification of the
    // server's certificate fails.
    SSL_CTX_set_verify(clientContext.get(), SSL_VERIFY_PEER, nullptr);

    Socket listener(socket(AF_INET, SOCK_STREAM, 0));
    // Zero-initialising leaves the port at 0, so bind picks a free port and getsockname below
    // writes it back into address for connect.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener.fd(), 1), 0);
    ASSERT_EQ(getsockname(listener.fd(), reinterpret_cast<sockaddr*>(&address), &length), 0);

    // The connection completes in the backlog, so the server thread's accept cannot block.
    Socket client(socket(AF_INET, SOCK_STREAM, 0));
    limitWaits(client.fd());
    ASSERT_EQ(connect(client.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    // Written by the server thread and read only after join, which orders the write before the
    // read.
    int accepted = 0;
    std::thread server([&] {
        Socket connection(accept(listener.fd(), nullptr, nullptr));
        limitWaits(connection.fd());
        SslPtr ssl(SSL_new(serverContext.get()));
        SSL_set_fd(ssl.get(), connection.fd());
        accepted = SSL_accept(ssl.get());
        if (accepted == 1) {
            // Five bytes, the exact size of the client's greeting buffer.
            SSL_write(ssl.get(), "hello", 5);
            SSL_shutdown(ssl.get());
        }
    });

    SslPtr ssl(SSL_new(clientContext.get()));
    SSL_set_tlsext_host_name(ssl.get(), "localhost");
    // Beyond sending the name, this makes verification fail unless "localhost" matches a name in
    // the certificate, here the DNS entry given to generate.
    SSL_set1_host(ssl.get(), "localhost");
    SSL_set_fd(ssl.get(), client.fd());
    int connected = SSL_connect(ssl.get());
    char greeting[5] = {};
    // On a failed handshake received stays 0, and a failed read gives a value of 0 or less; both
    // are clamped to 0 where the greeting is compared.
    int received = connected == 1 ? SSL_read(ssl.get(), greeting, sizeof greeting) : 0;
    // Joined before any assertion, because an ASSERT returns early, and destroying a thread that
    // is still joinable ends the program.
    server.join();

    ASSERT_EQ(connected, 1) << openSslErrors();
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(SSL_get_verify_result(ssl.get()), X509_V_OK);
    EXPECT_EQ(std::string(greeting, std::max(received, 0)), "hello");
    X509Ptr served(SSL_get1_peer_certificate(ssl.get()));
    ASSERT_TRUE(served);
    // The served certificate's SHA-256 over its DER form must equal the credential's fingerprint,
    // tying the fingerprint to what clients actually receive.
    EXPECT_EQ(quorl::kit::QuorlCrypto::sha256Hex(derOf(served.get())), credential->fingerprint);
}

}  // namespace
