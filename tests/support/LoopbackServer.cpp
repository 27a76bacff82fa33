/*
 * A loopback TCP server whose accept thread starts one worker thread per connection; with a TLS
 * context, each worker first completes a handshake. A worker wraps its socket in a Connection,
 * runs the handler, then closes the socket and counts it finished. mutex_ guards the set of open
 * sockets, the worker list and the finished count. The destructor stops the acceptor first, then
 * shuts down every open socket so that blocked handlers return. The counters are atomics, so tests
 * can read them while workers run.
 */
#include "tests/support/LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <utility>

#include "tests/support/OpenSslHandles.h"

namespace quorl::test {
namespace {

void loadIdentity(SSL_CTX* context, const TestIdentity& identity) {
    // Both handles are freed when this function returns, whether loading succeeded or not.
    X509Ptr x509 = certificateFromPem(identity.certificatePEM);
    PrivateKeyPtr pkey = privateKeyFromPem(identity.privateKeyPEM);
    if (!x509 || !pkey || SSL_CTX_use_certificate(context, x509.get()) != 1 ||
        SSL_CTX_use_PrivateKey(context, pkey.get()) != 1) {
        throw std::runtime_error("loopback server: cannot load the TLS identity");
    }
}

}  // namespace

LoopbackServer::LoopbackServer(Handler handler, const TestIdentity* identity) : handler_(std::move(handler)) {
    if (identity) {
        tls_ = SSL_CTX_new(TLS_server_method());
        if (!tls_) throw std::runtime_error("loopback server: SSL_CTX_new failed");
        loadIdentity(tls_, *identity);
    }
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 asks the kernel for a free port; getsockname then reads back the one it chose.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("loopback server: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    // The accept thread starts only after port_ is set.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

LoopbackServer::~LoopbackServer() {
    // Shutting down the listener makes the blocking accept4 fail, so acceptLoop sees stopping_ and
    // returns.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    ::close(listener_);
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        // Shutdown rather than close: blocked reads in handlers return end of stream, while each
        // worker still closes its own descriptor.
        for (int fd : openSockets_) ::shutdown(fd, SHUT_RDWR);
        // The acceptor is already joined, so no worker is added after this swap; joining happens
        // outside the lock because every worker takes mutex_ as it finishes.
        workers.swap(workers_);
    }
    for (std::thread& worker : workers) worker.join();
    if (tls_) SSL_CTX_free(tls_);
}

std::string LoopbackServer::baseURL() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

bool LoopbackServer::waitForFinishedConnections(int count) {
    std::unique_lock lock(mutex_);
    return finishedChanged_.wait_for(lock, std::chrono::seconds(10), [&] { return finished_ >= count; });
}

void LoopbackServer::acceptLoop() {
    while (!stopping_) {
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // Only these errors are retried; any other, including the one after shutdown, ends the
            // loop.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        ++accepted_;
        // With these time-outs, a blocked recv or send fails with EAGAIN after 10 s instead of
        // hanging.
        timeval limit{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        // The socket is recorded under the same lock that serve takes to erase it, so the insert
        // always comes before the erase.
        std::lock_guard lock(mutex_);
        openSockets_.insert(fd);
        workers_.emplace_back([this, fd] { serve(fd); });
    }
}

void LoopbackServer::serve(int fd) {
    SSL* ssl = nullptr;
    bool ready = true;
    if (tls_) {
        ssl = SSL_new(tls_);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) != 1) {
            // A failed handshake is counted and the handler is skipped, but the connection still
            // counts as finished.
            ++failedHandshakes_;
            ready = false;
        }
    }
    if (ready) {
        Connection connection(*this, fd, ssl);
        handler_(connection);
    }
    if (ssl) {
        // A close_notify is sent only when a handshake completed.
        if (ready) SSL_shutdown(ssl);
        SSL_free(ssl);
    }
    // Erasing and closing under the lock keeps the destructor from shutting down a descriptor
    // already closed and possibly reused.
    std::lock_guard lock(mutex_);
    openSockets_.erase(fd);
    ::close(fd);
    ++finished_;
    finishedChanged_.notify_all();
}

long LoopbackServer::Connection::readRaw(char* buffer, std::size_t size) {
    long count;
    if (ssl_) {
        count = SSL_read(ssl_, buffer, static_cast<int>(size));
    } else {
        do {
            count = ::recv(fd_, buffer, size, 0);
        } while (count < 0 && errno == EINTR);
    }
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) timedOut_ = true;
    // Only bytes actually read are counted; errors and EOF add nothing.
    if (count > 0) server_.bytesReceived_ += static_cast<std::size_t>(count);
    return count;
}

std::string LoopbackServer::Connection::readSome() {
    // Leftovers from readUntil or readExactly come back before anything new is read.
    if (!buffered_.empty()) return std::exchange(buffered_, {});
    char buffer[16384];
    long count = readRaw(buffer, sizeof buffer);
    // EOF, errors and time-outs all give an empty string; only timedOut_ tells a time-out apart.
    return count > 0 ? std::string(buffer, static_cast<std::size_t>(count)) : std::string();
}

std::optional<std::string> LoopbackServer::Connection::readUntil(std::string_view delimiter) {
    std::string data = std::exchange(buffered_, {});
    while (true) {
        std::size_t found = data.find(delimiter);
        if (found != std::string::npos) {
            // Bytes past the delimiter are kept for the next read; e.g. "GET /\r\n\r\nxy" returns
            // its first 9 bytes and leaves "xy" buffered.
            buffered_ = data.substr(found + delimiter.size());
            data.resize(found + delimiter.size());
            return data;
        }
        std::string more = readSome();
        // When the stream ends before the delimiter, the bytes read so far are dropped.
        if (more.empty()) return std::nullopt;
        data += more;
    }
}

std::optional<std::string> LoopbackServer::Connection::readExactly(std::size_t count) {
    std::string data = std::exchange(buffered_, {});
    while (data.size() < count) {
        std::string more = readSome();
        if (more.empty()) return std::nullopt;
        data += more;
    }
    // Any surplus from the last read is kept for the next call.
    buffered_ = data.substr(count);
    data.resize(count);
    return data;
}

bool LoopbackServer::Connection::write(std::string_view bytes) {
    while (!bytes.empty()) {
        long count;
        if (ssl_) {
            count = SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
        } else {
            // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
            // would end the test process.
            count = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        }
        // Partial writes loop over the rest; an error or zero count stops with false.
        if (count <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

bool LoopbackServer::Connection::waitForClose() {
    // Buffered bytes are dropped, then reads continue until end of stream or a time-out.
    buffered_.clear();
    while (!readSome().empty()) {
    }
    return !timedOut_;
}

}  // namespace quorl::test
