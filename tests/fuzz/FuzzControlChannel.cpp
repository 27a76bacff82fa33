// Feeds arbitrary bytes to both ends of the control channel's decoding: the WebSocket codec in the
// client role (the hub's unmasked frames, as the phone-side client reads them) and in the server role
// (the phone's masked frames, as the hub reads them), in pieces whose size the first byte chooses.
// Every text message is then read as a handshake frame and as a control message, as both ends do;
// whatever decodes must encode and read back equal. Pings are answered and closes echoed, as the two
// ends do. Small limits, so the fuzzer reaches them.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Http/WebSocketCodec.h"
#include "QuorlKit/Json/Codec.h"
#include "QuorlKit/Models/ControlAuth.h"
#include "QuorlKit/Models/ControlMessage.h"

namespace {

using quorl::http::WebSocketCodec;

// Keeps the encoded frames from being optimised away.
std::atomic<std::size_t> sink{0};

template <class T>
void readAs(std::string_view text) {
    auto decoded = quorl::kit::decode<T>(text);
    if (!decoded) return;
    auto written = quorl::kit::encode(*decoded);
    if (!written) {
        std::fprintf(stderr, "a decoded frame does not encode: %.*s\n", static_cast<int>(text.size()),
                     text.data());
        std::abort();
    }
    auto again = quorl::kit::decode<T>(*written);
    if (!again || !(*again == *decoded)) {
        std::fprintf(stderr, "a frame reads back different: %s\n", written->c_str());
        std::abort();
    }
    sink += written->size();
}

void feed(WebSocketCodec::Role role, std::string_view bytes, std::size_t step) {
    WebSocketCodec codec(256, 1024, role);
    std::vector<WebSocketCodec::Event> events;
    for (std::size_t at = 0; at < bytes.size() && !codec.failed(); at += step) {
        codec.feed(bytes.substr(at, step), events);
    }
    for (const auto& event : events) {
        switch (event.kind) {
            case WebSocketCodec::Event::Kind::text:
                readAs<quorl::kit::ControlAuth>(event.data);
                readAs<quorl::kit::ControlMessage>(event.data);
                break;
            case WebSocketCodec::Event::Kind::ping:
                sink += codec.encodeFrame(0xA, event.data).size();
                break;
            case WebSocketCodec::Event::Kind::close:
                sink += codec.encodeClose(event.code).size();
                break;
            default:
                break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t step = 1 + data[0] % 64;  // how the bytes arrive
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    feed(WebSocketCodec::Role::client, bytes, step);
    feed(WebSocketCodec::Role::server, bytes, step);
    return 0;
}
