/*
 * Turns a Response into HTTP/1.1 bytes. isWritable screens what a handler returned, and encodeHead
 * writes the status line and the handler's fields, dropping any framing field the handler set and
 * adding this layer's own. sendsBody decides whether body bytes follow, and encodeResponse joins
 * head and body for byte bodies. Streamed bodies go out as encodeChunk pieces after the head and
 * end with kLastChunk.
 */
#include "Platform/Http/ResponseEncoder.h"

#include <cstdio>

namespace quorl::http {

namespace {

bool isTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    // Besides letters and digits, a header name may use only these symbols, so a space, colon or
    // CR in a name makes isWritable refuse the answer.
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isFramingField(std::string_view name) {
    return equalsIgnoringCase(name, "Content-Length") || equalsIgnoringCase(name, "Transfer-Encoding") ||
           equalsIgnoringCase(name, "Connection");
}

bool hasNoBody(int status) {
    return status == status::kNoContent || status == 304;
}

}  // namespace

bool isWritable(const Response& response) {
    if (response.status < 200 || response.status > 599) return false;
    for (const auto& field : response.headers) {
        if (field.name.empty()) return false;
        for (char c : field.name) {
            if (!isTokenChar(c)) return false;
        }
        // The explicit length 3 keeps the NUL in the set; a string_view built from the literal
        // alone would stop at it.
        if (field.value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) return false;
    }
    return true;
}

std::string encodeHead(const Response& response, const HeadOptions& options) {
    std::string head;
    head.reserve(256);
    head += "HTTP/1.1 ";
    head += std::to_string(response.status);
    head += ' ';
    head += reasonPhrase(response.status);
    head += "\r\n";
    for (const auto& field : response.headers) {
        // The only Content-Length, Transfer-Encoding or Connection field on the wire is therefore
        // the one derived below from the body and the options.
        if (isFramingField(field.name)) continue;
        head += field.name;
        head += ": ";
        head += field.value;
        head += "\r\n";
    }
    // A stream without chunked gets no length field at all, so its body runs until the connection
    // closes.
    if (response.stream) {
        if (options.chunked) head += "Transfer-Encoding: chunked\r\n";
    } else if (!hasNoBody(response.status)) {
        head += "Content-Length: ";
        head += std::to_string(response.bodyBytes().size());
        head += "\r\n";
    }
    if (!options.keepAlive) head += "Connection: close\r\n";
    head += "\r\n";
    return head;
}

bool sendsBody(const Response& response, const HeadOptions& options) {
    return !response.stream && !options.isHeadRequest && !hasNoBody(response.status);
}

std::string encodeResponse(const Response& response, const HeadOptions& options) {
    std::string wire = encodeHead(response, options);
    if (sendsBody(response, options)) wire += response.bodyBytes();
    return wire;
}

std::string encodeChunk(std::string_view data) {
    char size[20];
    // The hex length comes first, then CRLF: 26 bytes of data give "1a\r\n", then the data and a
    // closing CRLF. The 20-byte buffer fits the at most 16 hex digits of a 64-bit size_t plus CRLF
    // and NUL.
    int length = std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    std::string chunk;
    chunk.reserve(static_cast<std::size_t>(length) + data.size() + 2);
    chunk.append(size, static_cast<std::size_t>(length));
    chunk.append(data);
    chunk += "\r\n";
    return chunk;
}

}  // namespace quorl::http
