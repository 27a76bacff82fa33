/*
 * Drives a Server for one test: start() runs Server::run on its own thread through a
 * packaged_task, whose future done_ shows when run returned. stop() asks the server to stop and
 * waits on that future, then joins. The destructor aborts rather than destroy a server whose run()
 * is still going.
 */
#include "tests/Platform/Http/Support/TestServer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace quorl::http::test {

TestServer::TestServer(Server::Options options) : server_(options) {}

TestServer::~TestServer() {
    if (!thread_.joinable()) return;
    if (!stop()) {
        // run() did not return: the server cannot be destroyed under it, and waiting longer hides the bug.
        ADD_FAILURE() << "Server::run() did not return after stop()";
        std::fprintf(stderr, "Server::run() did not return after stop(); aborting\n");
        std::abort();
    }
}

Server::Options TestServer::defaultOptions() {
    Server::Options options;
    options.ioThreads = 2;
    options.workerThreads = 2;
    options.shutdownGrace = std::chrono::seconds(3);
    return options;
}

std::uint16_t TestServer::listen(ListenerConfig config, Router router) {
    config.address = "127.0.0.1";
    config.port = 0;
    // The new listener's port is appended after those already there, so index `before` is this
    // one's.
    const std::size_t before = server_.ports().size();
    if (auto ec = server_.listen(config, std::move(router))) {
        ADD_FAILURE() << "listen failed: " << ec.message();
        return 0;
    }
    return server_.ports().at(before);
}

void TestServer::start() {
    // The packaged_task keeps any exception thrown by run() in done_.
    std::packaged_task<void()> task([this] { server_.run(); });
    done_ = task.get_future();
    thread_ = std::thread(std::move(task));
}

bool TestServer::stop(std::chrono::milliseconds bound) {
    server_.stop();
    return waitUntilStopped(bound);
}

bool TestServer::waitUntilStopped(std::chrono::milliseconds bound) {
    // Never started: there is nothing to wait for.
    if (!done_.valid()) return true;
    if (done_.wait_for(bound) != std::future_status::ready) return false;
    if (thread_.joinable()) thread_.join();
    // Rethrows an exception from run() on the waiting thread.
    done_.get();
    return true;
}

}  // namespace quorl::http::test
