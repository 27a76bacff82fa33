// The server side of the RFC 6455 opening handshake: checking the request and making the 101 answer.
// Internal; pure functions.
#pragma once

#include <string>
#include <string_view>

#include "Platform/Http/Request.h"
#include "Platform/Http/Response.h"

namespace quorl::http {

// Whether the request asks for a WebSocket ("Upgrade: websocket" with "Connection: upgrade").
bool isWebSocketRequest(const RequestHead& head);

struct HandshakeCheck {
    bool accepted = false;
    std::string answer;  // accepted: the whole 101 answer, ready for the wire
    Response refusal;    // otherwise: 426 (not a WebSocket request, or a version other than 13) or 400
};
HandshakeCheck checkWebSocketHandshake(const RequestHead& head);

// Sec-WebSocket-Accept for a Sec-WebSocket-Key: base64(SHA-1(key + the RFC 6455 GUID)).
std::string webSocketAccept(std::string_view key);

}  // namespace quorl::http
