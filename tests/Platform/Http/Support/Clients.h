// The real clients the integration tests drive: curl, openssl s_client and the ws-client.js Node script.
#pragma once

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/Platform/Http/Support/Process.h"

namespace quorl::http::test {

// curl -sS with the given arguments (add -i for the head, --cacert FILE for TLS).
ProcessResult curl(const std::vector<std::string>& arguments);

// Runs tests/Platform/Http/ws-client.js SCENARIO URL and returns the events it printed, in order.
std::vector<nlohmann::json> runWebSocketClient(const std::string& scenario, const std::string& url);
// The events of one kind ("message", "close", ...).
std::vector<nlohmann::json> eventsOf(const std::vector<nlohmann::json>& events, const std::string& kind);

// Waits for a future with a generous bound; false when it did not become ready.
template <class T>
bool ready(std::future<T>& future, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    return future.wait_for(bound) == std::future_status::ready;
}

}  // namespace quorl::http::test
