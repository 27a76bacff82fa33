// The phone-side client of the hub's control channel (WebSocket "/control"): it answers the hub's
// challenge with the HMAC of the nonce keyed by the session token (the token itself is never sent) and
// then hands every control message to a callback, on the calling thread, one at a time in arrival
// order. Each connectAndListen() call is one connection; the client never reconnects, and several
// calls may run at once on one client.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "QuorlKit/Json/Result.h"
#include "QuorlKit/Models/ControlMessage.h"
#include "QuorlKit/Net/CancelToken.h"
#include "QuorlKit/Net/Empty.h"
#include "QuorlKit/Net/PinnedCertDelegate.h"
#include "QuorlKit/Net/QuorlClientError.h"

namespace quorl::kit {

class ControlChannelClient {
  public:
    struct Options {
        // Connecting, TLS and the WebSocket upgrade together.
        std::chrono::milliseconds openTimeout{std::chrono::seconds(60)};
    };

    ControlChannelClient(std::string baseURL, std::optional<std::string> pinnedFingerprint,
                         std::string sessionToken, std::string deviceId, Options options);
    ControlChannelClient(std::string baseURL, std::optional<std::string> pinnedFingerprint,
                         std::string sessionToken, std::string deviceId)
        : ControlChannelClient(std::move(baseURL), std::move(pinnedFingerprint), std::move(sessionToken),
                               std::move(deviceId), Options{}) {}

    // ws:// when the base URL's scheme is exactly "http", else wss://; the base's host, port and query;
    // the path "/control".
    const std::string& url() const { return url_; }

    // Blocks while the channel is healthy. Returns normally once `cancel` is cancelled (at once, even
    // while waiting for a frame). Fails with decoding("bad auth frame") or decoding("expected
    // challenge") for a handshake frame it cannot use, http(status: 401) when the hub does not accept
    // the response, invalidURL, and transport errors for connection, TLS or pinning failures and when
    // the hub closes the channel. Every way out sends a close frame with 1001 ("going away") on an
    // open channel. Frames that are not a known control message are skipped. An exception thrown by
    // `onMessage` closes the channel the same way and propagates.
    Result<Empty, QuorlClientError> connectAndListen(
        const std::function<void(const ControlMessage&)>& onMessage, CancelToken* cancel = nullptr) const;

  private:
    std::string url_;
    PinnedCertDelegate pin_;
    std::string sessionToken_;
    std::string deviceId_;
    Options options_;
};

}  // namespace quorl::kit
