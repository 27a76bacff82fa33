// The hub's side of one control-channel connection, scripted by a test on a loopback server: the
// WebSocket upgrade, then frames in both directions. The client's frames are decoded by the server
// layer's codec, which refuses unmasked frames, so every frame read here was masked by the client.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Http/WebSocketCodec.h"
#include "Platform/Http/WebSocketHandshake.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/RawHttp.h"

namespace quorl::test {

class ScriptedChannel {
  public:
    using Event = http::WebSocketCodec::Event;

    explicit ScriptedChannel(LoopbackServer::Connection& connection) : connection_(connection) {}

    // Reads the upgrade request and answers it with 101; absent when no request came.
    std::optional<RawHttpRequest> accept() {
        std::optional<RawHttpRequest> request = readHttpRequest(connection_);
        if (!request) return std::nullopt;
        std::string key = request->header("Sec-WebSocket-Key").value_or("");
        connection_.write(
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Accept: " +
            http::webSocketAccept(key) + "\r\n\r\n");
        return request;
    }

    bool sendText(std::string_view text) { return connection_.write(codec_.encodeFrame(1, text)); }
    bool sendBinary(std::string_view bytes) { return connection_.write(codec_.encodeFrame(2, bytes)); }
    bool sendPing(std::string_view payload) { return connection_.write(codec_.encodeFrame(9, payload)); }
    bool sendClose(std::uint16_t code) { return connection_.write(codec_.encodeClose(code)); }

    // The next frame event from the client; absent when the connection ends first.
    std::optional<Event> next() {
        while (pending_.empty()) {
            std::string bytes = connection_.readSome();
            if (bytes.empty()) return std::nullopt;
            codec_.feed(bytes, pending_);
        }
        Event event = std::move(pending_.front());
        pending_.erase(pending_.begin());
        return event;
    }

    // Skips everything until the client's close frame and gives its code; absent when none came.
    std::optional<std::uint16_t> closeCode() {
        while (std::optional<Event> event = next()) {
            if (event->kind == Event::Kind::close) return event->code;
        }
        return std::nullopt;
    }

  private:
    LoopbackServer::Connection& connection_;
    http::WebSocketCodec codec_{1 << 20, 1 << 20};
    std::vector<Event> pending_;
};

}  // namespace quorl::test
