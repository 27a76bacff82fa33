/*
 * Validates a WebSocket upgrade request and builds the 101 answer with its Sec-WebSocket-Accept
 * value; nothing is kept between calls.
 */
#include "Platform/Http/WebSocketHandshake.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

namespace quorl::http {

namespace {

constexpr std::string_view kGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// A key is the base64 form of 16 random bytes: 24 characters ending in "==".
bool isValidKey(std::string_view key) {
    if (key.size() != 24 || key.substr(22) != "==") return false;
    unsigned char decoded[18];
    // EVP_DecodeBlock counts padding as decoded zero bytes, so 24 characters always give 18 bytes,
    // which fits the buffer exactly; it returns -1 on a character outside base64.
    return EVP_DecodeBlock(decoded, reinterpret_cast<const unsigned char*>(key.data()), 24) == 18;
}

}  // namespace

bool isWebSocketRequest(const RequestHead& head) {
    return head.headers.hasToken("Upgrade", "websocket") && head.headers.hasToken("Connection", "upgrade");
}

HandshakeCheck checkWebSocketHandshake(const RequestHead& head) {
    HandshakeCheck check;
    // Checks run in order and the first failure answers: no upgrade, not GET, or below HTTP/1.1
    // gets 426 naming websocket; a version other than 13 gets 426 naming the one supported; a bad
    // key gets 400.
    if (!isWebSocketRequest(head) || head.method != "GET" || head.versionMinor < 1) {
        check.refusal = Response::empty(status::kUpgradeRequired);
        check.refusal.headers.add("Upgrade", "websocket");
        return check;
    }
    auto version = head.header("Sec-WebSocket-Version");
    if (!version || *version != "13") {
        check.refusal = Response::empty(status::kUpgradeRequired);
        check.refusal.headers.add("Sec-WebSocket-Version", "13");
        return check;
    }
    auto key = head.header("Sec-WebSocket-Key");
    if (!key || !isValidKey(*key)) {
        check.refusal = Response::empty(status::kBadRequest);
        return check;
    }
    check.accepted = true;
    // No Sec-WebSocket-Extensions and no Sec-WebSocket-Protocol: we take none.
    check.answer =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: "
        "Upgrade\r\nSec-WebSocket-Accept: " +
        webSocketAccept(*key) + "\r\n\r\n";
    return check;
}

std::string webSocketAccept(std::string_view key) {
    std::string input(key);
    input += kGuid;
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
    // Room for the base64 of the 20-byte digest plus EVP_EncodeBlock's terminating NUL: 4 * 7 + 1
    // = 29. It returns 28, and the string leaves out the NUL.
    char encoded[4 * ((SHA_DIGEST_LENGTH + 2) / 3) + 1];
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded), digest, SHA_DIGEST_LENGTH);
    return std::string(encoded, static_cast<std::size_t>(length));
}

}  // namespace quorl::http
