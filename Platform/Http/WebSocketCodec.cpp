/*
 * Decodes inbound WebSocket frames and encodes outbound ones on wslay's frame layer, which reads
 * and writes through three callbacks bound to this codec. feed() points input_ at the caller's
 * bytes and loops over wslay_frame_recv. The first chunk of each frame goes through startFrame()
 * for protocol and size checks, payload chunks collect in control_ or message_, and endFrame()
 * turns a finished frame into an event. encodeFrame() has wslay write one final frame into output_
 * and hands it back. Any failure sets failed_ and emits one failure event, after which feed()
 * decodes nothing.
 */
#include "Platform/Http/WebSocketCodec.h"

#include <openssl/rand.h>
#include <wslay/wslay.h>

#include <algorithm>
#include <cstring>

namespace quorl::http {

namespace {

bool isControl(std::uint8_t opcode) {
    // Control opcodes are 0x8 to 0xF, so the top bit of the four decides: 0x9 (ping) is control,
    // 0x2 (binary) is not.
    return (opcode & 0x8) != 0;
}

bool isKnownOpcode(std::uint8_t opcode) {
    return opcode == WSLAY_CONTINUATION_FRAME || opcode == WSLAY_TEXT_FRAME || opcode == WSLAY_BINARY_FRAME ||
           opcode == WSLAY_CONNECTION_CLOSE || opcode == WSLAY_PING || opcode == WSLAY_PONG;
}

// Codes a peer may put in a close frame (RFC 6455 7.4): not 1004-1006 or 1015, which are reserved.
bool isValidCloseCode(std::uint16_t code) {
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

}  // namespace

struct WebSocketCodec::Frames {
    wslay_frame_context_ptr context = nullptr;
    ~Frames() {
        if (context) wslay_frame_context_free(context);
    }
};

WebSocketCodec::WebSocketCodec(std::size_t maxFrameBytes, std::size_t maxMessageBytes, Role role)
    : frames_(std::make_unique<Frames>()),
      maxFrameBytes_(maxFrameBytes),
      maxMessageBytes_(maxMessageBytes),
      role_(role) {
    // Static and shared by every codec; each codec is found through the `this` passed as user
    // data, which stays valid because the class can be neither copied nor moved.
    static const wslay_frame_callbacks callbacks = {
        // send: wslay hands us frame bytes; we keep them all.
        [](const std::uint8_t* data, std::size_t length, int, void* user) -> ssize_t {
            static_cast<WebSocketCodec*>(user)->output_.append(reinterpret_cast<const char*>(data), length);
            return static_cast<ssize_t>(length);
        },
        // recv: wslay asks for bytes; we give what feed() was handed, or "would block".
        [](std::uint8_t* buffer, std::size_t length, int, void* user) -> ssize_t {
            auto& input = static_cast<WebSocketCodec*>(user)->input_;
            const std::size_t n = std::min(length, input.size());
            // With no input left, returning -1 makes wslay_frame_recv report WSLAY_ERR_WANT_READ,
            // which ends feed()'s loop until the next call brings more bytes.
            if (n == 0) return -1;
            std::memcpy(buffer, input.data(), n);
            input.remove_prefix(n);
            return static_cast<ssize_t>(n);
        },
        // genmask: only a client codec masks, with unpredictable keys (RFC 6455 5.3).
        [](std::uint8_t* buffer, std::size_t length, void*) -> int {
            return RAND_bytes(buffer, static_cast<int>(length)) == 1 ? 0 : -1;
        },
    };
    if (wslay_frame_context_init(&frames_->context, &callbacks, this) != 0) throw std::bad_alloc();
}

WebSocketCodec::~WebSocketCodec() = default;

void WebSocketCodec::feed(std::string_view bytes, std::vector<Event>& events) {
    if (failed_) return;
    // The view lasts only for this call and is reset at its end, so the caller's bytes need to
    // live only until feed() returns.
    input_ = bytes;
    while (!failed_) {
        wslay_frame_iocb frame{};
        const ssize_t result = wslay_frame_recv(frames_->context, &frame);
        if (result == WSLAY_ERR_WANT_READ) break;
        if (result < 0) {  // a fragmented or oversized control frame, a non-minimal length
            fail(closeCode::kProtocolError, events);
            break;
        }
        // wslay gives the header fields with the first chunk of each frame; inFrame_ tells a new
        // frame from more payload of the current one, so the checks run once per frame.
        if (!inFrame_ &&
            !startFrame(frame.fin, frame.rsv, frame.opcode, frame.mask, frame.payload_length, events)) {
            break;
        }
        std::string& target = isControl(frameOpcode_) ? control_ : message_;
        target.append(reinterpret_cast<const char*>(frame.data), frame.data_length);
        // Example: a 10-byte frame read as 4 then 6 bytes leaves 6, then 0, and only then ends; an
        // empty frame ends at once.
        frameRemaining_ -= frame.data_length;
        if (frameRemaining_ == 0) endFrame(events);
    }
    input_ = {};
}

bool WebSocketCodec::startFrame(std::uint8_t fin, std::uint8_t rsv, std::uint8_t opcode, std::uint8_t mask,
                                std::uint64_t length, std::vector<Event>& events) {
    // No extension is negotiated, so no reserved bit may be set; clients must mask every frame and
    // servers none.
    if (rsv != 0 || (mask != 0) != (role_ == Role::server) || !isKnownOpcode(opcode)) {
        fail(closeCode::kProtocolError, events);
        return false;
    }
    // Judged on the header alone, so an oversized frame fails before any of its payload is
    // buffered.
    if (length > maxFrameBytes_) {
        fail(closeCode::kMessageTooBig, events);
        return false;
    }
    if (!isControl(opcode)) {
        const bool continues = opcode == WSLAY_CONTINUATION_FRAME;
        if (continues !=
            inMessage_) {  // a continuation with nothing to continue, or a new message inside one
            fail(closeCode::kProtocolError, events);
            return false;
        }
        if (!continues) {
            inMessage_ = true;
            messageIsText_ = opcode == WSLAY_TEXT_FRAME;
            message_.clear();
        }
        // message_.size() never exceeds maxMessageBytes_ here, so the subtraction cannot wrap.
        // Example: a limit of 1000 with 900 bytes held refuses a 200-byte continuation, since 200
        // > 100.
        if (length > maxMessageBytes_ - message_.size()) {
            fail(closeCode::kMessageTooBig, events);
            return false;
        }
    }
    inFrame_ = true;
    frameOpcode_ = opcode;
    frameFin_ = fin != 0;
    frameRemaining_ = length;
    // Control frames may arrive between fragments of a message, so they use control_ and leave
    // message_ intact.
    control_.clear();
    return true;
}

void WebSocketCodec::endFrame(std::vector<Event>& events) {
    inFrame_ = false;
    switch (frameOpcode_) {
        case WSLAY_PING:
            events.push_back({Event::Kind::ping, std::move(control_)});
            return;
        case WSLAY_PONG:
            events.push_back({Event::Kind::pong, std::move(control_)});
            return;
        case WSLAY_CONNECTION_CLOSE: {
            // A close payload is either empty or starts with a two-byte code; one byte alone is
            // malformed.
            if (control_.size() == 1) return fail(closeCode::kProtocolError, events);
            std::uint16_t code = closeCode::kNoStatus;
            if (control_.size() >= 2) {
                // Big-endian: bytes 0x03 0xE8 give 1000. With no payload the code stays kNoStatus
                // and the reason is empty.
                code = static_cast<std::uint16_t>((static_cast<unsigned char>(control_[0]) << 8) |
                                                  static_cast<unsigned char>(control_[1]));
                if (!isValidCloseCode(code)) return fail(closeCode::kProtocolError, events);
            }
            events.push_back(
                {Event::Kind::close, control_.size() > 2 ? control_.substr(2) : std::string(), code});
            return;
        }
        default:
            // A non-final fragment stays in message_; only the final one emits the whole message
            // and ends it.
            if (!frameFin_) return;
            inMessage_ = false;
            events.push_back({messageIsText_ ? Event::Kind::text : Event::Kind::binary, std::move(message_)});
            message_.clear();
    }
}

void WebSocketCodec::fail(std::uint16_t code, std::vector<Event>& events) {
    failed_ = true;
    events.push_back({Event::Kind::failure, {}, code});
}

std::string WebSocketCodec::encodeFrame(std::uint8_t opcode, std::string_view payload) {
    output_.clear();
    output_.reserve(payload.size() + 10);
    wslay_frame_iocb frame{};
    frame.fin = 1;
    frame.opcode = opcode;
    frame.mask = role_ == Role::client ? 1 : 0;
    frame.payload_length = payload.size();
    frame.data = reinterpret_cast<const std::uint8_t*>(payload.data());
    frame.data_length = payload.size();
    wslay_frame_send(frames_->context, &frame);
    return std::move(output_);
}

std::string WebSocketCodec::encodeClose(std::uint16_t code) {
    if (code == closeCode::kNoStatus) return encodeFrame(WSLAY_CONNECTION_CLOSE, {});
    const char payload[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    return encodeFrame(WSLAY_CONNECTION_CLOSE, std::string_view(payload, 2));
}

}  // namespace quorl::http
