// Reading one HTTP/1.1 request and writing a response by hand, for the loopback servers of client
// tests: the request exactly as it came (header names and values as sent, in order).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/LoopbackServer.h"

namespace quorl::test {

struct RawHttpRequest {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The value of the first header with that name (compared without case); absent when none.
    std::optional<std::string> header(std::string_view name) const;
    std::size_t headerCount(std::string_view name) const;
};

// Reads a request head and a body of "Content-Length" bytes; absent when the stream ends first.
std::optional<RawHttpRequest> readHttpRequest(LoopbackServer::Connection& connection);

// "HTTP/1.1 STATUS REASON", the extra header lines (each ending in CRLF), "Content-Length" and the body.
std::string httpResponse(int status, std::string_view reason, std::string_view body,
                         std::string_view extraHeaders = "");

}  // namespace quorl::test
