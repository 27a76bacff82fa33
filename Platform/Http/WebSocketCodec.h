// WebSocket framing (RFC 6455) on wslay's frame layer: bytes in, events out; frames out as bytes. A
// server codec takes masked frames and writes unmasked ones; a client codec (the hub clients' control
// channel) the reverse, with a fresh random mask per frame. Internal, no I/O, not thread-safe. We use
// wslay's frame API rather than its event API because the limits are ours to set exactly: an inbound
// frame over maxFrameBytes or message over maxMessageBytes fails with 1009 as soon as its header is
// seen, and text is not checked for UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorl::http {

namespace closeCode {
inline constexpr std::uint16_t kNormal = 1000;
inline constexpr std::uint16_t kGoingAway = 1001;
inline constexpr std::uint16_t kProtocolError = 1002;
inline constexpr std::uint16_t kNoStatus = 1005;  // reported only: the peer's close frame had no code
inline constexpr std::uint16_t kAbnormal = 1006;  // reported only: the connection ended without a close
inline constexpr std::uint16_t kPolicyViolation = 1008;
inline constexpr std::uint16_t kMessageTooBig = 1009;
inline constexpr std::uint16_t kInternalError = 1011;
}  // namespace closeCode

class WebSocketCodec {
  public:
    struct Event {
        enum class Kind { text, binary, ping, pong, close, failure };
        Kind kind;
        std::string data;  // message or ping/pong payload; the reason of a close
        std::uint16_t code =
            0;  // close: the peer's code (kNoStatus when none); failure: the code to close with
    };

    enum class Role { server, client };

    WebSocketCodec(std::size_t maxFrameBytes, std::size_t maxMessageBytes, Role role = Role::server);
    ~WebSocketCodec();
    WebSocketCodec(const WebSocketCodec&) = delete;
    WebSocketCodec& operator=(const WebSocketCodec&) = delete;

    // Decodes what it can of `bytes` (keeping a partial frame for the next call) and appends the events.
    // After a failure event it decodes nothing more.
    void feed(std::string_view bytes, std::vector<Event>& events);
    bool failed() const { return failed_; }

    // One final frame (masked by a client codec); opcode 1 text, 2 binary, 9 ping, 10 pong.
    std::string encodeFrame(std::uint8_t opcode, std::string_view payload);
    // A close frame with `code`, or with no payload for kNoStatus.
    std::string encodeClose(std::uint16_t code);

  private:
    struct Frames;
    bool startFrame(std::uint8_t fin, std::uint8_t rsv, std::uint8_t opcode, std::uint8_t mask,
                    std::uint64_t length, std::vector<Event>& events);
    void endFrame(std::vector<Event>& events);
    void fail(std::uint16_t code, std::vector<Event>& events);

    std::unique_ptr<Frames> frames_;
    std::size_t maxFrameBytes_;
    std::size_t maxMessageBytes_;
    Role role_;
    std::string_view input_;  // what feed() has not yet handed to wslay
    std::string output_;      // what wslay wrote for encodeFrame()
    bool failed_ = false;
    bool inFrame_ = false;
    std::uint8_t frameOpcode_ = 0;
    bool frameFin_ = false;
    std::uint64_t frameRemaining_ = 0;
    std::string control_;  // the payload of the control frame being read
    bool inMessage_ = false;
    bool messageIsText_ = false;
    std::string message_;
};

}  // namespace quorl::http
