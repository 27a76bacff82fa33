// A quorl::http::Server run on a thread of its own for one test: listen, start, then stop and wait (with
// a generous bound) for run() to return.
#pragma once

#include <chrono>
#include <cstdint>
#include <future>
#include <thread>

#include "Platform/Http/Server.h"

namespace quorl::http::test {

class TestServer {
  public:
    explicit TestServer(Server::Options options = defaultOptions());
    ~TestServer();

    static Server::Options defaultOptions();

    // Listens on 127.0.0.1 at an ephemeral port; fails the test (and returns 0) when it cannot.
    std::uint16_t listen(ListenerConfig config, Router router);
    void start();
    // stop() and wait for run() to return; false when it did not within the bound.
    bool stop(std::chrono::milliseconds bound = std::chrono::seconds(20));
    // Whether run() has returned within the bound (after a stop from elsewhere, e.g. a signal).
    bool waitUntilStopped(std::chrono::milliseconds bound = std::chrono::seconds(20));
    Server& server() { return server_; }

  private:
    Server server_;
    std::thread thread_;
    std::future<void> done_;
};

}  // namespace quorl::http::test
