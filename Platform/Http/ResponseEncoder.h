// The wire form of answers: status line, header fields with the layer's own framing fields, bodies and
// chunks. Internal; pure functions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "Platform/Http/Response.h"

namespace quorl::http {

struct HeadOptions {
    bool keepAlive = true;
    bool isHeadRequest = false;  // HEAD: fields as for GET, no body bytes
    bool chunked = false;        // a streamed body on HTTP/1.1
};

// Whether the answer can be written: status 200-599 and header fields without CR, LF or NUL in their
// values and with token names. Anything else would let a handler split the response.
bool isWritable(const Response& response);

// Status line and header fields up to and including the blank line. A byte body gets "Content-Length"
// (except 204 and 304, which have no body); a streamed one "Transfer-Encoding: chunked" or nothing
// (HTTP/1.0: the body ends when the connection closes). "Connection: close" when !keepAlive.
std::string encodeHead(const Response& response, const HeadOptions& options);

// Whether the answer's body bytes follow its head on the wire (not for HEAD, 204, 304 or a stream).
bool sendsBody(const Response& response, const HeadOptions& options);

// Head and body in one buffer, so a small answer leaves in one write (and one TLS record).
std::string encodeResponse(const Response& response, const HeadOptions& options);

std::string encodeChunk(std::string_view data);
inline constexpr std::string_view kLastChunk = "0\r\n\r\n";
inline constexpr std::string_view kContinueLine = "HTTP/1.1 100 Continue\r\n\r\n";

}  // namespace quorl::http
