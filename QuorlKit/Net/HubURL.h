// URL building for the hub clients: ids escaped as single path segments, route paths resolved
// against a base URL, the control channel's ws/wss address and the parts a socket needs. Pure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorl::kit::HubURL {

// An id as exactly one path segment: every byte but the unreserved characters (A-Z a-z 0-9 - . _ ~)
// becomes %XX, and the dot segments "." and ".." are escaped whole. Plain UUIDs and slugs are
// unchanged; "../delete", "a/b" or "a?b" can never reach another route.
// Defined here rather than beside the parser, so a program that needs only this (the hub) does not
// link libcurl.
inline std::string pathSegment(std::string_view id) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    auto unreserved = [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '.' || c == '_' || c == '~';
    };
    bool dotSegment = id == "." || id == "..";
    std::string out;
    out.reserve(id.size());
    for (unsigned char c : id) {
        if (unreserved(c) && !dotSegment) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// `path` (starting with "/") as an absolute-path reference against `baseURL`: the base's scheme, host
// and port with `path` in place of its path, query and fragment. Absent when the base is not an http
// or https URL or the result does not parse.
std::optional<std::string> resolve(std::string_view baseURL, std::string_view path);

// The control channel's address: scheme "ws" when the base URL's scheme is exactly "http"
// (case-sensitive), "wss" otherwise; the base's host, port and query; the path "/control" in place of
// any path. A base URL that does not parse is returned unchanged.
std::string controlChannelURL(std::string_view baseURL);

// What a socket needs to reach a ws:// or wss:// URL.
struct Endpoint {
    bool secure = false;
    std::string host;    // without IPv6 brackets
    std::string port;    // 80 or 443 when the URL names none
    std::string target;  // path and query, for the request line
    std::string hostHeader;

    friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

// Absent unless `url` parses with the scheme ws or wss.
std::optional<Endpoint> webSocketEndpoint(std::string_view url);

}  // namespace quorl::kit::HubURL
