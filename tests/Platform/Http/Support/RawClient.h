// A blocking loopback TCP client that writes exact bytes and reads HTTP answers, for what curl will not
// send: malformed and pipelined requests, limits at their exact boundaries, half-sent bodies; over TLS
// too, after startTls(). Every wait is bounded (10 s by default), so a server that never answers fails
// the test instead of hanging it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Http/Headers.h"
#include "tests/support/OpenSslHandles.h"

namespace quorl::http::test {

struct ParsedResponse {
    int status = 0;
    std::string reason;
    Headers headers;
    std::string body;  // de-chunked when the answer was chunked
    std::string head;  // the raw status line and fields
};

class RawClient {
  public:
    // `receiveBuffer` > 0 shrinks the socket's receive buffer before connecting (a slow reader).
    // `sourceAddress` (another loopback address, "127.0.0.2") makes the client a different peer.
    explicit RawClient(std::uint16_t port, int receiveBuffer = 0, const char* sourceAddress = nullptr);
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool isConnected() const { return fd_ >= 0; }
    // The TLS handshake (the server's certificate is not checked); every call after it speaks TLS.
    bool startTls();
    // False when the connection is already gone.
    bool send(std::string_view bytes);
    // Over TLS, each piece becomes records of its own and all of them leave in one system call.
    bool sendRecords(const std::vector<std::string>& pieces);
    // Over TLS, the records of `pieces` as they would go on the wire, not sent: a test sends them in
    // parts with sendRaw(). Each call moves the session on, so send every one of them, in order.
    std::optional<std::string> seal(const std::vector<std::string>& pieces);
    // Exactly these bytes on the socket, whatever the connection speaks.
    bool sendRaw(std::string_view bytes);
    void shutdownWrite();
    // Closes with a reset (SO_LINGER 0), as a peer that vanished.
    void reset();

    // One answer: the head, then a Content-Length or chunked body (none for HEAD, 1xx, 204, 304).
    std::optional<ParsedResponse> readResponse(bool headRequest = false);
    // Exactly the bytes of one answer head (through the blank line), e.g. "HTTP/1.1 100 Continue\r\n\r\n".
    std::optional<std::string> readHead();
    // Bytes up to and including `marker`.
    std::optional<std::string> readUntil(std::string_view marker);
    // Everything until the server closes.
    std::string readToEnd();
    // Over TLS, whether the server's close_notify has arrived (it ended the session, not only the socket).
    bool receivedCloseNotify() const;
    // Whether the server closes (end of stream or reset) within the bound; bytes before it are dropped.
    bool waitForClose(std::chrono::milliseconds bound = std::chrono::seconds(10));
    // Whether the socket's state shows the server ended the connection (its FIN or reset arrived)
    // within the bound, without reading anything: for a client that must not look like a reader.
    bool waitUntilEndedUnread(std::chrono::milliseconds bound = std::chrono::seconds(10));

  private:
    bool fill(std::chrono::milliseconds bound = std::chrono::seconds(10));

    int fd_ = -1;
    quorl::test::SslContextPtr tlsContext_;
    quorl::test::SslPtr ssl_;
    std::string buffer_;
    bool closed_ = false;
};

// The bytes of a request: "GET /x HTTP/1.1\r\nHost: t\r\n" + extra fields + "\r\n" + body.
std::string request(std::string_view method, std::string_view target, std::string_view fields = {},
                    std::string_view body = {});

}  // namespace quorl::http::test
