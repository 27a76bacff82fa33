/*
 * Runs external clients for the tests through runProcess: curl with fixed flags, and a Node
 * WebSocket client script whose standard output is read as one JSON event per line. eventsOf then
 * picks out the events of one kind.
 */
#include "tests/Platform/Http/Support/Clients.h"

#include <sstream>

namespace quorl::http::test {

ProcessResult curl(const std::vector<std::string>& arguments) {
    // -sS hides progress but keeps error messages; --max-time 30 ends a hung request after 30 s.
    std::vector<std::string> argv = {"curl", "-sS", "--max-time", "30"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runProcess(argv);
}

std::vector<nlohmann::json> runWebSocketClient(const std::string& scenario, const std::string& url) {
    const auto result =
        runProcess({"node", std::string(QUORL_HTTP_TEST_DIR) + "/ws-client.js", scenario, url}, {},
                   {{"QUORL_NODE_MODULES", QUORL_E2E_NODE_MODULES}});
    std::vector<nlohmann::json> events;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        // With exceptions off, a line that is not JSON parses to a discarded value and is skipped.
        auto parsed = nlohmann::json::parse(line, nullptr, false);
        if (!parsed.is_discarded()) events.push_back(std::move(parsed));
    }
    if (result.exitCode != 0) {
        // A nonzero exit becomes one last "exit" event carrying the code and stderr, so tests can
        // see the failure among the events.
        events.push_back({{"event", "exit"}, {"code", result.exitCode}, {"stderr", result.err}});
    }
    return events;
}

std::vector<nlohmann::json> eventsOf(const std::vector<nlohmann::json>& events, const std::string& kind) {
    std::vector<nlohmann::json> matching;
    for (const auto& event : events) {
        // value() yields "" when an event has no "event" field, so such events match only an empty
        // kind.
        if (event.value("event", "") == kind) matching.push_back(event);
    }
    return matching;
}

}  // namespace quorl::http::test
