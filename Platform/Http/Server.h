// The HTTP/1.1 + TLS + WebSocket server: several listeners (say a TLS one on 0.0.0.0 and a plain one on
// 127.0.0.1) sharing the io threads (one event loop each) and one worker pool. listen() binds at once; run()
// serves until stop(), which is safe from any thread and from signal handling (stopOnSignals). Stopping stops
// accepting, lets answers in progress finish (within Options::shutdownGrace), ends streams cleanly,
// closes WebSockets with 1001, and then run() returns; run() may then be called again after new listen()
// calls. The process ignores SIGPIPE once a Server exists: a peer that vanished must never end it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <system_error>
#include <vector>

#include "Platform/Http/ListenerConfig.h"
#include "Platform/Http/Router.h"

namespace quorl::http {

class Server {
  public:
    struct Options {
        // Each runs an event loop of its own with the connections handed to it, their guards and the
        // handlers of routes that do not block.
        std::size_t ioThreads = 2;
        // Run the handlers of blocking routes, and WebSocket and stream callbacks.
        std::size_t workerThreads = 2;
        // How long stop() waits for answers in progress, stream ends and WebSocket closes before it
        // drops what is left.
        Milliseconds shutdownGrace = std::chrono::seconds(5);
    };

    Server();
    explicit Server(Options options);
    // Must not be destroyed while run() runs.
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds now (a port in use, a bad address or a bad TLS PEM fails here, before anything runs) and
    // serves `router` on it from run() on. Thread-safe.
    std::error_code listen(const ListenerConfig& config, Router router);
    // The bound ports, in the order of listen() (the answer to port 0), until run() returns.
    std::vector<std::uint16_t> ports() const;

    // While run() runs, these signals (e.g. SIGTERM, SIGINT) stop the server instead of ending the
    // process. Call before run().
    void stopOnSignals(std::vector<int> signals);

    // Serves until stopped; the calling thread is one of the io threads.
    void run();
    // Any thread, any time. A stop() before run() makes that run() return at once.
    void stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quorl::http
