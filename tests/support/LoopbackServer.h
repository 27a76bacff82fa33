// A raw TCP server on 127.0.0.1 with an ephemeral port, plain or TLS, for tests that need bytes, splits
// or failures the real hub cannot produce. Each accepted connection runs the handler on a thread of its
// own; the destructor stops accepting, shuts every open connection down and joins all threads. Reads
// give up after 10 s so a broken test fails instead of hanging.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <openssl/types.h>

#include "tests/support/TestIdentity.h"

namespace quorl::test {

class LoopbackServer {
  public:
    class Connection {
      public:
        // What arrives next, at most one read's worth; empty at the end of the stream or on an error.
        std::string readSome();
        // Everything up to and including `delimiter`; absent when the stream ends first.
        std::optional<std::string> readUntil(std::string_view delimiter);
        std::optional<std::string> readExactly(std::size_t count);
        bool write(std::string_view bytes);
        // Reads and drops until the peer closes; false when the read timed out instead.
        bool waitForClose();

      private:
        friend class LoopbackServer;
        Connection(LoopbackServer& server, int fd, SSL* ssl) : server_(server), fd_(fd), ssl_(ssl) {}
        long readRaw(char* buffer, std::size_t size);

        LoopbackServer& server_;
        int fd_;
        SSL* ssl_;
        std::string buffered_;
        bool timedOut_ = false;
    };
    using Handler = std::function<void(Connection&)>;

    // With an identity, every connection first completes a TLS handshake with it; the handler runs
    // only after a successful one.
    explicit LoopbackServer(Handler handler, const TestIdentity* identity = nullptr);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:PORT", or https with an identity.
    std::string baseURL() const;

    // Waits (10 s at most) until `count` connections have ended on the server's side; false on time-out.
    bool waitForFinishedConnections(int count);
    int acceptedConnections() const { return accepted_; }
    int failedHandshakes() const { return failedHandshakes_; }
    // Application bytes read over all connections (after TLS).
    std::size_t bytesReceived() const { return bytesReceived_; }

  private:
    void acceptLoop();
    void serve(int fd);

    Handler handler_;
    SSL_CTX* tls_ = nullptr;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    std::atomic<int> failedHandshakes_{0};
    std::atomic<std::size_t> bytesReceived_{0};

    std::mutex mutex_;
    std::condition_variable finishedChanged_;
    int finished_ = 0;
    std::set<int> openSockets_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

}  // namespace quorl::test
