#include "tests/Platform/Http/Support/RawClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace quorl::http::test {

RawClient::RawClient(std::uint16_t port, int receiveBuffer, const char* sourceAddress) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    // Applied before connect, so the shrunken buffer holds from the start of the connection.
    if (receiveBuffer > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (sourceAddress) {
        sockaddr_in source{};
        source.sin_family = AF_INET;
        // The source port stays 0, so bind picks an ephemeral port on that address.
        inet_pton(AF_INET, sourceAddress, &source.sin_addr);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
    }
    int one = 1;
    // Disables Nagle's delay, so each small send leaves at once instead of waiting to be merged.
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connect leaves fd_ at -1, which is what isConnected() reports.
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

RawClient::~RawClient() {
    // The session uses fd_, so it is freed before the socket is closed.
    ssl_.reset();
    if (fd_ >= 0) ::close(fd_);
}

bool RawClient::startTls() {
    if (fd_ < 0) return false;
    // A TLS read waits inside OpenSSL, not in poll: bound it here.
    const timeval bound{10, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    tlsContext_.reset(SSL_CTX_new(TLS_client_method()));
    ssl_.reset(tlsContext_ ? SSL_new(tlsContext_.get()) : nullptr);
    // On any failure ssl_ is cleared, so send() goes on writing plain bytes through sendRaw.
    if (!ssl_ || SSL_set_fd(ssl_.get(), fd_) != 1 || SSL_connect(ssl_.get()) != 1) {
        ssl_.reset();
        return false;
    }
    return true;
}

bool RawClient::send(std::string_view bytes) {
    if (!ssl_) return sendRaw(bytes);
    while (!bytes.empty()) {
        std::size_t n = 0;
        // n is the count OpenSSL took; the loop drops exactly those bytes.
        if (SSL_write_ex(ssl_.get(), bytes.data(), bytes.size(), &n) != 1) return false;
        bytes.remove_prefix(n);
    }
    return true;
}

bool RawClient::sendRecords(const std::vector<std::string>& pieces) {
    auto records = seal(pieces);
    // Sealing first and sending once is what lets every record reach the socket in a single send
    // call.
    return records && sendRaw(*records);
}

std::optional<std::string> RawClient::seal(const std::vector<std::string>& pieces) {
    if (!ssl_) return std::nullopt;
    // Encrypt into memory instead of the socket.
    BIO* socketBio = SSL_get_wbio(ssl_.get());
    BIO* memory = BIO_new(BIO_s_mem());
    // SSL_set0_wbio frees the BIO it replaces, so the extra reference keeps the socket BIO alive
    // while the memory BIO is installed.
    if (!memory || BIO_up_ref(socketBio) != 1) return std::nullopt;
    SSL_set0_wbio(ssl_.get(), memory);
    bool written = true;
    for (const auto& piece : pieces) {
        std::size_t n = 0;
        // After one failed write the rest are skipped, yet the socket BIO is still put back below
        // before failing.
        written = written && SSL_write_ex(ssl_.get(), piece.data(), piece.size(), &n) == 1;
    }
    char* data = nullptr;
    // The pointer refers into the memory BIO, so the bytes are copied before the restore at the
    // next step frees it.
    const long size = BIO_get_mem_data(memory, &data);
    std::string records(data, static_cast<std::size_t>(size));
    SSL_set0_wbio(ssl_.get(), socketBio);  // frees the memory BIO
    if (!written) return std::nullopt;
    return records;
}

bool RawClient::sendRaw(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE
        // that would end the test program.
        ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void RawClient::shutdownWrite() {
    ::shutdown(fd_, SHUT_WR);
}

void RawClient::reset() {
    // Linger on with a zero timeout makes close send a reset and discard unsent data.
    linger abortive{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    ::close(fd_);
    fd_ = -1;
}

bool RawClient::fill(std::chrono::milliseconds bound) {
    if (closed_ || fd_ < 0) return false;
    pollfd pfd{fd_, POLLIN, 0};
    // OpenSSL may hold decrypted bytes from a record it already read; the socket then shows
    // nothing to poll and the wait would last the whole bound.
    const bool decrypted = ssl_ && SSL_pending(ssl_.get()) > 0;
    // A poll timeout returns false without setting closed_, so a later call may still read.
    if (!decrypted && poll(&pfd, 1, static_cast<int>(bound.count())) <= 0) return false;
    char chunk[65536];
    const ssize_t n = ssl_ ? SSL_read(ssl_.get(), chunk, sizeof chunk) : ::recv(fd_, chunk, sizeof chunk, 0);
    // End of stream, reset, a TLS error or the SO_RCVTIMEO expiry all latch closed_.
    if (n <= 0) {
        closed_ = true;
        return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
}

std::optional<std::string> RawClient::readUntil(std::string_view marker) {
    for (;;) {
        auto at = buffer_.find(marker);
        if (at != std::string::npos) {
            // Example: buffer "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 ..." with marker
            // "\r\n\r\n" returns the first 25 bytes and leaves the 200 answer buffered.
            std::string taken = buffer_.substr(0, at + marker.size());
            buffer_.erase(0, at + marker.size());
            return taken;
        }
        if (!fill()) return std::nullopt;
    }
}

std::optional<std::string> RawClient::readHead() {
    return readUntil("\r\n\r\n");
}

std::optional<ParsedResponse> RawClient::readResponse(bool headRequest) {
    auto head = readHead();
    if (!head) return std::nullopt;
    ParsedResponse response;
    response.head = *head;
    std::string_view lines = *head;
    auto lineEnd = lines.find("\r\n");
    std::string_view statusLine = lines.substr(0, lineEnd);
    // At least "HTTP/1.1 NNN" is needed; the reason starts after the space at index 12, so
    // "HTTP/1.1 404 Not Found" gives 404 and "Not Found".
    if (statusLine.substr(0, 9) != "HTTP/1.1 " || statusLine.size() < 12) return std::nullopt;
    response.status = std::atoi(std::string(statusLine.substr(9, 3)).c_str());
    response.reason = std::string(statusLine.size() > 13 ? statusLine.substr(13) : std::string_view());
    lines.remove_prefix(lineEnd + 2);
    // The head ends in a blank line, so after the last field the view holds just "\r\n", which
    // ends the loop.
    while (!lines.empty() && lines.substr(0, 2) != "\r\n") {
        lineEnd = lines.find("\r\n");
        std::string_view line = lines.substr(0, lineEnd);
        auto colon = line.find(':');
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        response.headers.add(std::string(line.substr(0, colon)), std::string(value));
        lines.remove_prefix(lineEnd + 2);
    }
    // HEAD answers, 1xx, 204 and 304 carry no body whatever their fields say.
    const bool noBody =
        headRequest || response.status < 200 || response.status == 204 || response.status == 304;
    if (noBody) return response;
    if (response.headers.hasToken("Transfer-Encoding", "chunked")) {
        for (;;) {
            auto sizeLine = readUntil("\r\n");
            if (!sizeLine) return std::nullopt;
            // strtoul in base 16 stops at the CR or a ';', so "1a\r\n" gives 26; waiting for size
            // + 2 includes the CRLF after the chunk data, which is dropped.
            const std::size_t size = std::strtoul(sizeLine->c_str(), nullptr, 16);
            while (buffer_.size() < size + 2) {
                if (!fill()) return std::nullopt;
            }
            response.body += buffer_.substr(0, size);
            buffer_.erase(0, size + 2);
            // The zero-size chunk ends the body; the two bytes erased for it are the final CRLF.
            if (size == 0) return response;
        }
    }
    if (auto length = response.headers.find("Content-Length")) {
        const std::size_t size = std::strtoul(std::string(*length).c_str(), nullptr, 10);
        while (buffer_.size() < size) {
            if (!fill()) return std::nullopt;
        }
        response.body = buffer_.substr(0, size);
        buffer_.erase(0, size);
        return response;
    }
    // With neither chunked coding nor Content-Length, the body runs until the server closes.
    response.body = readToEnd();
    return response;
}

std::string RawClient::readToEnd() {
    // Stops at close, or when 10 s pass with nothing to read.
    while (fill()) {
    }
    std::string all;
    // Swapping hands over the bytes and leaves buffer_ empty.
    all.swap(buffer_);
    return all;
}

bool RawClient::receivedCloseNotify() const {
    // OpenSSL sets this flag only when a read meets the peer's close_notify, so it reflects what
    // earlier reads have taken in.
    return ssl_ && (SSL_get_shutdown(ssl_.get()) & SSL_RECEIVED_SHUTDOWN) != 0;
}

bool RawClient::waitForClose(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        // Bytes that arrive before the close are dropped each round so the buffer does not grow.
        buffer_.clear();
        if (closed_) return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // Each round waits only the time left; false with closed_ set is the close, false without
        // it is the bound running out.
        if (!fill(left) && !closed_) return false;
    }
}

bool RawClient::waitUntilEndedUnread(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        tcp_info info{};
        socklen_t size = sizeof info;
        // TCP_INFO reads the kernel's connection state without taking any queued bytes, so the
        // receive window stays as full as the server left it.
        if (getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return false;
        // CLOSE_WAIT means the server's FIN arrived; CLOSE follows a reset.
        if (info.tcpi_state == TCP_CLOSE || info.tcpi_state == TCP_CLOSE_WAIT) return true;
        // No event says "the state changed" while unread bytes wait: look again shortly.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

std::string request(std::string_view method, std::string_view target, std::string_view fields,
                    std::string_view body) {
    std::string text;
    // Each field in `fields` must end with CRLF; the CRLF appended next ends the head. Example:
    // request("GET", "/x") gives "GET /x HTTP/1.1\r\nHost: test\r\n\r\n".
    text.append(method).append(" ").append(target).append(" HTTP/1.1\r\nHost: test\r\n");
    text.append(fields);
    text.append("\r\n");
    text.append(body);
    return text;
}

}  // namespace quorl::http::test
