// A loopback HTTP server for the client tests: records every request exactly as it arrived and
// answers each with the response the test set (one request per connection, then close).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "tests/support/LoopbackServer.h"
#include "tests/support/RawHttp.h"

namespace quorl::test {

class RecordingServer {
  public:
    explicit RecordingServer(const TestIdentity* identity = nullptr)
        : server_([this](LoopbackServer::Connection& connection) { serve(connection); }, identity) {}

    std::string baseURL() const { return server_.baseURL(); }
    LoopbackServer& loopback() { return server_; }

    void answer(std::string response) {
        std::lock_guard lock(mutex_);
        response_ = std::move(response);
    }

    std::vector<RawHttpRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    // The last request; an empty one when none arrived.
    RawHttpRequest last() const {
        std::lock_guard lock(mutex_);
        return requests_.empty() ? RawHttpRequest{} : requests_.back();
    }

  private:
    void serve(LoopbackServer::Connection& connection) {
        std::optional<RawHttpRequest> request = readHttpRequest(connection);
        if (!request) return;
        std::string response;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(*request);
            response = response_;
        }
        connection.write(response);
    }

    mutable std::mutex mutex_;
    std::string response_ = httpResponse(200, "OK", "");
    std::vector<RawHttpRequest> requests_;
    LoopbackServer server_;  // last: its threads stop before the members above go away
};

}  // namespace quorl::test
