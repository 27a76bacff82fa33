/*
 * Uses the CurlUrl wrapper to parse URLs and rebuild them for the hub clients. resolve() replaces
 * an http or https base's path with a route. controlChannelURL() turns a base into a ws or wss
 * address ending in /control. webSocketEndpoint() splits a ws or wss URL into the parts a socket
 * connects with. Each call parses its own handle and keeps no state, so calls are independent.
 */
#include "QuorlKit/Net/HubURL.h"

#include <memory>

#include "QuorlKit/Net/CurlUrl.h"

namespace quorl::kit::HubURL {
namespace {

// Any well-formed scheme parses ("ws" and "wss" included).
constexpr unsigned kAnyScheme = CURLU_NON_SUPPORT_SCHEME;
// The control channel's address is derived from whatever the base names; one without a scheme is wss.
constexpr unsigned kAnySchemeOrNone = CURLU_NON_SUPPORT_SCHEME | CURLU_DEFAULT_SCHEME;

using CurlUrl::parse;
using CurlUrl::part;

// The scheme as written, before the parser lower-cases it; absent when the text names none.
std::optional<std::string_view> writtenScheme(std::string_view text) {
    std::size_t end = text.find("://");
    // A leading "://" names no scheme and counts as absent.
    if (end == std::string_view::npos || end == 0) return std::nullopt;
    return text.substr(0, end);
}

}  // namespace

std::optional<std::string> resolve(std::string_view baseURL, std::string_view path) {
    auto url = parse(baseURL, kAnyScheme);
    // The route must start with "/", so it resolves as an absolute path and keeps the base's
    // scheme, host and port.
    if (!url || path.empty() || path.front() != '/') return std::nullopt;
    std::optional<std::string> scheme = part(url.get(), CURLUPART_SCHEME);
    // kAnyScheme lets any scheme parse, so only this check limits resolve() to http and https.
    if (scheme != "http" && scheme != "https") return std::nullopt;
    std::string reference(path);
    if (curl_url_set(url.get(), CURLUPART_URL, reference.c_str(), kAnyScheme) != CURLUE_OK)
        return std::nullopt;
    return part(url.get(), CURLUPART_URL);
}

std::string controlChannelURL(std::string_view baseURL) {
    auto url = parse(baseURL, kAnySchemeOrNone);
    if (!url) return std::string(baseURL);
    std::optional<std::string> host = part(url.get(), CURLUPART_HOST);
    if (!host) return std::string(baseURL);
    std::optional<std::string> port = part(url.get(), CURLUPART_PORT);
    std::optional<std::string> query = part(url.get(), CURLUPART_QUERY);
    std::string result = writtenScheme(baseURL) == "http" ? "ws://" : "wss://";
    result += *host;
    if (port) result += ":" + *port;
    result += "/control";
    if (query) result += "?" + *query;
    return result;
}

std::optional<Endpoint> webSocketEndpoint(std::string_view text) {
    auto url = parse(text, kAnyScheme);
    if (!url) return std::nullopt;
    std::optional<std::string> scheme = part(url.get(), CURLUPART_SCHEME);
    if (scheme != "ws" && scheme != "wss") return std::nullopt;
    std::optional<std::string> host = part(url.get(), CURLUPART_HOST);
    std::optional<std::string> path = part(url.get(), CURLUPART_PATH);
    if (!host || host->empty() || !path) return std::nullopt;
    Endpoint endpoint;
    endpoint.secure = scheme == "wss";
    endpoint.hostHeader = *host;
    // The socket gets a bare IPv6 address, while the Host header keeps the brackets.
    if (host->front() == '[' && host->back() == ']') {
        endpoint.host = host->substr(1, host->size() - 2);
    } else {
        endpoint.host = *host;
    }
    std::optional<std::string> port = part(url.get(), CURLUPART_PORT);
    endpoint.port = port.value_or(endpoint.secure ? "443" : "80");
    if (port) endpoint.hostHeader += ":" + *port;
    endpoint.target = *path;
    if (std::optional<std::string> query = part(url.get(), CURLUPART_QUERY)) endpoint.target += "?" + *query;
    return endpoint;
}

}  // namespace quorl::kit::HubURL
