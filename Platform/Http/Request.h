// A received request. RequestHead is what a route's guard sees (the body is not read yet); Request adds
// the collected body for the handler. Plain values, owned by whoever holds them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Http/Headers.h"

namespace quorl::http {

// Path parameters by template name, percent-decoded and valid UTF-8, in template order.
using PathParams = std::vector<std::pair<std::string, std::string>>;

struct RequestHead {
    std::string method;    // "GET", "POST", ...
    std::string target;    // as sent on the request line
    std::string path;      // the target's path, without the query, not decoded
    std::string query;     // after "?", not decoded; empty when absent
    int versionMinor = 1;  // HTTP/1.versionMinor
    Headers headers;
    PathParams params;
    std::string remoteAddress;  // the peer's IP address; empty when unknown (tests without sockets)

    std::optional<std::string_view> header(std::string_view name) const { return headers.find(name); }
    std::optional<std::string_view> param(std::string_view name) const;
};

struct Request : RequestHead {
    std::string body;  // empty unless the route reads its body
};

}  // namespace quorl::http
