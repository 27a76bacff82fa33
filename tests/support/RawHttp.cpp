/*
 * Parses one HTTP/1.1 request from a LoopbackServer connection into method, target, headers in
 * arrival order, and a body sized by Content-Length. It also builds a close-delimited response.
 * Header lookups ignore case. header() returns the first match, and headerCount() exposes
 * duplicates.
 */
#include "tests/support/RawHttp.h"

#include <strings.h>

#include <cstdlib>

namespace quorl::test {
namespace {

bool sameName(std::string_view a, std::string_view b) {
    // Compares names of equal length, ignoring ASCII case.
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

std::optional<std::string> RawHttpRequest::header(std::string_view name) const {
    // Only the first of repeated headers is returned.
    for (const auto& [key, value] : headers) {
        if (sameName(key, name)) return value;
    }
    return std::nullopt;
}

std::size_t RawHttpRequest::headerCount(std::string_view name) const {
    std::size_t count = 0;
    for (const auto& entry : headers) count += sameName(entry.first, name) ? 1 : 0;
    return count;
}

std::optional<RawHttpRequest> readHttpRequest(LoopbackServer::Connection& connection) {
    // The head is read up to and including the blank line, so the loop below ends at the "\r\n"
    // that is left.
    std::optional<std::string> head = connection.readUntil("\r\n\r\n");
    if (!head) return std::nullopt;
    RawHttpRequest request;
    std::string_view text(*head);
    std::size_t lineEnd = text.find("\r\n");
    std::string_view requestLine = text.substr(0, lineEnd);
    std::size_t firstSpace = requestLine.find(' ');
    // The target runs from the first space to the last, so "GET /a b HTTP/1.1" gives "/a b".
    std::size_t secondSpace = requestLine.rfind(' ');
    request.method = std::string(requestLine.substr(0, firstSpace));
    request.target = std::string(requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1));
    // Drops the request line and its CRLF.
    text.remove_prefix(lineEnd + 2);
    while (!text.empty() && !text.starts_with("\r\n")) {
        lineEnd = text.find("\r\n");
        std::string_view line = text.substr(0, lineEnd);
        std::size_t colon = line.find(':');
        // The value keeps trailing blanks: tests look at exactly what the client sent.
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        // The name is trimmed on both sides, and the value only at the front.
        request.headers.emplace_back(std::string(trimmed(line.substr(0, colon))), std::string(value));
        text.remove_prefix(lineEnd + 2);
    }
    if (std::optional<std::string> length = request.header("Content-Length")) {
        // strtoull reads a non-numeric length as 0, which gives an empty body.
        std::optional<std::string> body = connection.readExactly(std::strtoull(length->c_str(), nullptr, 10));
        if (!body) return std::nullopt;
        request.body = std::move(*body);
    }
    return request;
}

std::string httpResponse(int status, std::string_view reason, std::string_view body,
                         std::string_view extraHeaders) {
    std::string response = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
    // The extra headers are inserted as given, so each must already end in "\r\n".
    response += extraHeaders;
    response += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    // Connection: close and an exact Content-Length tell the client where the body ends.
    response += "Connection: close\r\n\r\n";
    response += body;
    return response;
}

}  // namespace quorl::test
