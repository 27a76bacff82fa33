/*
 * Tests the WebSocket handshake check and the frame codec. clientFrame builds raw client frames
 * byte by byte, including malformed ones chosen through its fin, rsv, masked and declaredLength
 * arguments. decode feeds those bytes to a fresh codec in chunks of a chosen size and collects the
 * events it emits. The tests compare event kinds, data and close codes for normal messages, size
 * limits and protocol violations. They also check the exact bytes the encoder writes, and that a
 * client-role codec and a server-role codec understand each other.
 */
#include "Platform/Http/WebSocketCodec.h"

#include <gtest/gtest.h>

#include "Platform/Http/WebSocketHandshake.h"

namespace quorl::http {
namespace {

using Kind = WebSocketCodec::Event::Kind;

// A frame as a client sends it: masked (unless told otherwise), with the shortest length encoding.
std::string clientFrame(std::uint8_t opcode, std::string_view payload, bool fin = true, std::uint8_t rsv = 0,
                        bool masked = true, std::uint64_t declaredLength = UINT64_MAX) {
    // UINT64_MAX means "use the payload's size". Any other value lets the header claim a length
    // that the appended bytes do not match: the huge-declared case claims 2^40 bytes while only
    // one byte follows.
    const std::uint64_t length = declaredLength == UINT64_MAX ? payload.size() : declaredLength;
    std::string frame;
    // The first byte holds FIN in bit 7, the three reserved bits in bits 6 to 4, and the opcode in
    // the low nibble. For example, a final text frame is 0x80 | 0x1 = 0x81, and rsv = 4 sets bit 6
    // (0x40).
    frame += static_cast<char>((fin ? 0x80 : 0) | (rsv << 4) | opcode);
    const char maskBit = masked ? static_cast<char>(0x80) : 0;
    // Lengths under 126 fit in the seven low bits of the second byte. The value 126 announces a
    // 16-bit big-endian length and 127 a 64-bit one. For example, 200 is written as 0xFE (mask bit
    // | 126) followed by 0x00 0xC8.
    if (length < 126) {
        frame += static_cast<char>(maskBit | static_cast<char>(length));
    } else if (length < 65536) {
        frame += static_cast<char>(maskBit | 126);
        frame += static_cast<char>(length >> 8);
        frame += static_cast<char>(length & 0xFF);
    } else {
        frame += static_cast<char>(maskBit | 127);
        // Eight bytes, most significant first, so 2^40 becomes 00 00 01 00 00 00 00 00.
        for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((length >> shift) & 0xFF);
    }
    // A fixed four-byte mask, written after the length only when masked. Each payload byte i is
    // XORed with key[i % 4], and the decoder must undo that.
    const char key[4] = {0x12, 0x34, 0x56, 0x78};
    if (masked) frame.append(key, 4);
    for (std::size_t i = 0; i < payload.size(); ++i) {
        // Only payload.size() bytes are written even when declaredLength says otherwise, so an
        // oversized declaration leaves the frame incomplete.
        frame += masked ? static_cast<char>(payload[i] ^ key[i % 4]) : payload[i];
    }
    return frame;
}

// A new codec per call, so no partial frame or message state carries over between tests. The
// default step of SIZE_MAX gives one feed of the whole input. An empty input feeds nothing.
std::vector<WebSocketCodec::Event> decode(const std::string& bytes, std::size_t step = SIZE_MAX) {
    // 16,384 bytes per frame and 65,536 per message, as the boundary test pins down.
    WebSocketCodec codec(16'384, 65'536);
    std::vector<WebSocketCodec::Event> events;
    // substr clamps the last chunk: 25 bytes in steps of 10 are fed as 10, 10 and 5, so frames are
    // split at arbitrary points.
    for (std::size_t at = 0; at < bytes.size(); at += step)
        codec.feed(std::string_view(bytes).substr(at, step), events);
    return events;
}

// webSocketAccept derives the Sec-WebSocket-Accept value from the client's key. This is a fixed
// key/answer pair, so any change in how the value is derived shows up here.
TEST(WebSocketHandshake, acceptKeyMatchesTheRfcExample) {
    EXPECT_EQ(webSocketAccept("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(WebSocketHandshake, checksTheRequestBeforeAccepting) {
    // Builds a GET request head holding exactly the given header fields.
    auto head = [](std::vector<HeaderField> fields) {
        RequestHead request;
        request.method = "GET";
        for (auto& field : fields) request.headers.add(field.name, field.value);
        return request;
    };
    // Connection lists several tokens, so acceptance shows that the check finds Upgrade inside a
    // comma-separated list rather than matching the whole value.
    const HeaderField upgrade{"Upgrade", "websocket"}, connection{"Connection", "keep-alive, Upgrade"},
        version{"Sec-WebSocket-Version", "13"}, key{"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="};

    auto accepted = checkWebSocketHandshake(head({upgrade, connection, version, key}));
    ASSERT_TRUE(accepted.accepted);
    // The answer is the complete 101 response, including the blank line that ends the head.
    EXPECT_EQ(accepted.answer,
              "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");

    // A missing Upgrade header, or one naming another protocol, is refused with 426.
    EXPECT_EQ(checkWebSocketHandshake(head({connection, version, key})).refusal.status, 426);
    EXPECT_EQ(checkWebSocketHandshake(head({{"Upgrade", "h2c"}, connection, version, key})).refusal.status,
              426);
    // An unsupported version is also refused with 426, and the refusal carries
    // Sec-WebSocket-Version: 13, which tells the client which version to retry with.
    auto oldVersion =
        checkWebSocketHandshake(head({upgrade, connection, {"Sec-WebSocket-Version", "8"}, key}));
    EXPECT_EQ(oldVersion.refusal.status, 426);
    EXPECT_EQ(oldVersion.refusal.headers.find("Sec-WebSocket-Version"), "13");
    // A missing key, or one too short to be valid, is a bad request (400) rather than an upgrade
    // problem.
    EXPECT_EQ(checkWebSocketHandshake(head({upgrade, connection, version})).refusal.status, 400);
    EXPECT_EQ(checkWebSocketHandshake(head({upgrade, connection, version, {"Sec-WebSocket-Key", "short=="}}))
                  .refusal.status,
              400);
}

TEST(WebSocketCodec, assemblesMessagesWhateverHowTheBytesArrive) {
    const std::string invalidUtf8 = "\xC0\xAF not utf-8";
    const std::string bytes = clientFrame(0x1, "hello") + clientFrame(0x2, std::string("\0\1\2", 3)) +
                              clientFrame(0x1, "frag", false) +
                              clientFrame(0x9, "mid") +  // a ping between fragments
                              clientFrame(0x0, "men", false) + clientFrame(0x0, "ted") +
                              clientFrame(0x1, invalidUtf8) + clientFrame(0x1, "");
    // The same stream fed whole and in chunks of 1, 3 and 10 bytes must give identical events.
    // Frames that straddle feed boundaries therefore have to be buffered and resumed.
    for (std::size_t step : {bytes.size(), std::size_t(1), std::size_t(3), std::size_t(10)}) {
        auto events = decode(bytes, step);
        // Eight frames give six events. The three fragments join into one text event, and the ping
        // comes out before the message it interrupted is complete.
        ASSERT_EQ(events.size(), 6u) << "step " << step;
        EXPECT_EQ(events[0].kind, Kind::text);
        EXPECT_EQ(events[0].data, "hello");
        EXPECT_EQ(events[1].kind, Kind::binary);
        EXPECT_EQ(events[1].data, std::string("\0\1\2", 3));
        EXPECT_EQ(events[2].kind, Kind::ping);
        EXPECT_EQ(events[2].data, "mid");
        EXPECT_EQ(events[3].kind, Kind::text);
        EXPECT_EQ(events[3].data, "fragmented");
        EXPECT_EQ(events[4].data, invalidUtf8);  // text is passed on unchecked
        // An empty final text frame still yields a text event, with empty data.
        EXPECT_EQ(events[5].data, "");
    }
}

TEST(WebSocketCodec, sizeLimitsHoldAtTheirExactBoundaries) {
    struct Case {
        const char* name;
        std::string bytes;
        Kind lastKind;
        std::uint16_t code;
    };
    // One frame's worth of payload. Four such fragments make 4 × 16,384 = 65,536 bytes, exactly
    // the message limit.
    const std::string fullFrame(16'384, 'f');
    // The last event decides each case. A frame of 16,384 bytes passes and one of 16,385 fails
    // with 1009. A message of 65,536 bytes passes, while one more byte fails even though that
    // fragment is well under the frame limit.
    const Case cases[] = {
        {"frame at the limit", clientFrame(0x2, fullFrame), Kind::binary, 0},
        {"frame one over", clientFrame(0x2, fullFrame + "f"), Kind::failure, 1009},
        // Refused at its first byte: a peer cannot make us wait for (or buffer) the 2^40 bytes it declares.
        {"huge declared frame", clientFrame(0x2, "x", true, 0, true, 1ull << 40), Kind::failure, 1009},
        {"message at the limit",
         clientFrame(0x1, fullFrame, false) + clientFrame(0x0, fullFrame, false) +
             clientFrame(0x0, fullFrame, false) + clientFrame(0x0, fullFrame),
         Kind::text, 0},
        {"message one over",
         clientFrame(0x1, fullFrame, false) + clientFrame(0x0, fullFrame, false) +
             clientFrame(0x0, fullFrame, false) + clientFrame(0x0, fullFrame, false) + clientFrame(0x0, "x"),
         Kind::failure, 1009},
    };
    for (const auto& c : cases) {
        auto events = decode(c.bytes);
        ASSERT_FALSE(events.empty()) << c.name;
        EXPECT_EQ(events.back().kind, c.lastKind) << c.name;
        EXPECT_EQ(events.back().code, c.code) << c.name;
        // Only the accepted message case checks its size, to prove that all four fragments were
        // assembled.
        if (c.lastKind == Kind::text) {
            EXPECT_EQ(events.back().data.size(), 65'536u) << c.name;
        }
    }
}

// None of these inputs yields an event before its violation, so each must produce exactly one
// event: a 1002 failure. A codec built without a role requires masked frames, as a server does.
TEST(WebSocketCodec, protocolViolationsFailWith1002) {
    // Each case breaks one rule. An unmasked frame. A reserved bit set (rsv = 4). Opcode 3. A
    // continuation with no message started. A new text frame while one is still fragmented. A ping
    // without FIN, and a ping of 126 bytes (control frames must stay under 126). A one-byte close
    // body, which cannot hold a two-byte code. Close code 1005 sent on the wire. A 16-bit length
    // form carrying 5, which fits the seven-bit form.
    const std::pair<const char*, std::string> cases[] = {
        {"unmasked", clientFrame(0x1, "x", true, 0, false)},
        {"reserved bit", clientFrame(0x1, "x", true, 4)},
        {"unknown opcode", clientFrame(0x3, "x")},
        {"continuation first", clientFrame(0x0, "x")},
        {"new message inside one", clientFrame(0x1, "a", false) + clientFrame(0x1, "b")},
        {"fragmented ping", clientFrame(0x9, "x", false)},
        {"long ping", clientFrame(0x9, std::string(126, 'p'))},
        {"one-byte close", clientFrame(0x8, "x")},
        {"reserved close code", clientFrame(0x8, std::string("\x03\xED", 2))},  // 1005
        {"non-minimal length", std::string("\x81\xFE\x00\x05", 4) + std::string(4, '\0') + "hello"},
    };
    for (const auto& [name, bytes] : cases) {
        auto events = decode(bytes);
        ASSERT_EQ(events.size(), 1u) << name;
        EXPECT_EQ(events[0].kind, Kind::failure) << name;
        EXPECT_EQ(events[0].code, 1002) << name;
    }
}

TEST(WebSocketCodec, closeFramesCarryTheirCode) {
    // A close body is a two-byte big-endian code followed by reason text, which arrives as data.
    auto withCode = decode(clientFrame(0x8, std::string("\x0F\xA0", 2) + "bye"));  // 4000
    ASSERT_EQ(withCode.size(), 1u);
    EXPECT_EQ(withCode[0].kind, Kind::close);
    EXPECT_EQ(withCode[0].code, 4000);
    EXPECT_EQ(withCode[0].data, "bye");
    // An empty close body reports 1005, the code that stands for "no code given".
    auto without = decode(clientFrame(0x8, ""));
    ASSERT_EQ(without.size(), 1u);
    EXPECT_EQ(without[0].code, 1005);
}

// A codec without a role writes frames with FIN set and no mask: 0x81 is FIN | text and 0x02 is
// the length.
TEST(WebSocketCodec, writesUnmaskedFinalFrames) {
    WebSocketCodec codec(16'384, 65'536);
    EXPECT_EQ(codec.encodeFrame(0x1, "hi"), std::string("\x81\x02hi", 4));
    // 200 bytes need the 16-bit form: 0x7E, then 0x00C8.
    EXPECT_EQ(codec.encodeFrame(0x2, std::string(200, 'b')).substr(0, 4), std::string("\x82\x7E\x00\xC8", 4));
    // 70,000 bytes exceed 65,535, so the form is 0x7F followed by eight bytes of 0x11170.
    EXPECT_EQ(codec.encodeFrame(0x2, std::string(70'000, 'b')).substr(0, 10),
              std::string("\x82\x7F\x00\x00\x00\x00\x00\x01\x11\x70", 10));
    // A close frame carries the code big-endian, and 1001 is 0x03E9.
    EXPECT_EQ(codec.encodeClose(1001), std::string("\x88\x02\x03\xE9", 4));
    // 1005 is written as an empty close body, the counterpart of what decoding reports for one.
    EXPECT_EQ(codec.encodeClose(1005), std::string("\x88\x00", 2));
}

// Role::client masks what it sends and accepts unmasked frames; Role::server does the reverse.
TEST(WebSocketCodec, clientAndServerCodecsUnderstandEachOther) {
    using Role = WebSocketCodec::Role;
    WebSocketCodec client(16'384, 65'536, Role::client);
    WebSocketCodec server(16'384, 65'536, Role::server);

    const std::string fromClient = client.encodeFrame(0x1, "to the hub");
    EXPECT_EQ(static_cast<unsigned char>(fromClient[1]) & 0x80, 0x80);  // masked
    std::vector<WebSocketCodec::Event> atServer;
    server.feed(fromClient, atServer);
    ASSERT_EQ(atServer.size(), 1u);
    EXPECT_EQ(atServer[0].data, "to the hub");

    std::vector<WebSocketCodec::Event> atClient;
    // Two frames in one feed give two events, in order; the close event carries its code.
    client.feed(server.encodeFrame(0x1, "to the phone") + server.encodeClose(1001), atClient);
    ASSERT_EQ(atClient.size(), 2u);
    EXPECT_EQ(atClient[0].data, "to the phone");
    EXPECT_EQ(atClient[1].code, 1001);

    // Each side refuses frames masked the other side's way.
    std::vector<WebSocketCodec::Event> refused;
    // A client-role codec fails a masked frame with 1002, just as a server-role codec fails an
    // unmasked one.
    WebSocketCodec(16'384, 65'536, Role::client).feed(clientFrame(0x1, "masked"), refused);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].code, 1002);
}

}  // namespace
}  // namespace quorl::http
