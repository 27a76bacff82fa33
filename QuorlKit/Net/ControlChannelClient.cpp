/*
 * Runs one control-channel connection per call. It opens a WebSocket to the control URL, then
 * reads a Challenge frame. It replies with a Response carrying the HMAC of the nonce and waits for
 * an Accepted verdict. After that it loops over frames, handing each decodable text frame to the
 * callback. Any failure seen after the cancel token has fired is reported as a normal return
 * rather than an error.
 */
#include "QuorlKit/Net/ControlChannelClient.h"

#include "QuorlKit/Crypto/QuorlCrypto.h"
#include "QuorlKit/Models/ControlAuth.h"
#include "QuorlKit/Net/HubURL.h"
#include "QuorlKit/Net/WebSocketClient.h"

namespace quorl::kit {
namespace {

using Outcome = Result<Empty, QuorlClientError>;

// Reads one handshake frame. A binary frame and undecodable text both become decoding("bad auth
// frame"), while socket errors pass through unchanged.
Result<ControlAuth, QuorlClientError> receiveAuth(WebSocketClient& socket) {
    auto frame = socket.receive();
    if (!frame) return frame.error();
    if (!frame->isText) return QuorlClientError::decoding("bad auth frame");
    auto auth = decode<ControlAuth>(frame->data);
    if (!auth) return QuorlClientError::decoding("bad auth frame");
    return std::move(*auth);
}

// If encoding fails, the text sent is "{}".
std::string encodeAuth(const ControlAuth& frame) {
    auto text = encode(frame);
    return text ? std::move(*text) : std::string("{}");
}

// A null token counts as never cancelled.
bool isCancelled(const CancelToken* cancel) {
    return cancel && cancel->isCancelled();
}

}  // namespace

ControlChannelClient::ControlChannelClient(std::string baseURL, std::optional<std::string> pinnedFingerprint,
                                           std::string sessionToken, std::string deviceId, Options options)
    : url_(HubURL::controlChannelURL(baseURL)),
      pin_(std::move(pinnedFingerprint)),
      sessionToken_(std::move(sessionToken)),
      deviceId_(std::move(deviceId)),
      options_(options) {}

Result<Empty, QuorlClientError> ControlChannelClient::connectAndListen(
    const std::function<void(const ControlMessage&)>& onMessage, CancelToken* cancel) const {
    std::optional<HubURL::Endpoint> endpoint = HubURL::webSocketEndpoint(url_);
    if (!endpoint) return QuorlClientError::invalidURL();
    auto opened = WebSocketClient::open(*endpoint, pin_, options_.openTimeout, cancel);
    if (!opened) {
        // Cancellation during the open is a normal end, not an error.
        if (opened.error().isTransport(QuorlClientError::Transport::Reason::cancelled)) return Empty{};
        return opened.error();
    }
    // From here every way out, an exception from the callback included, closes with 1001.
    std::unique_ptr<WebSocketClient> socket = std::move(*opened);

    auto challenge = receiveAuth(*socket);
    // Cancelling makes the pending receive fail. Checking the token turns that failure into the
    // normal return the header promises.
    if (!challenge) return isCancelled(cancel) ? Outcome(Empty{}) : Outcome(challenge.error());
    const auto* nonce = std::get_if<ControlAuth::Challenge>(&challenge->value);
    if (!nonce) return QuorlClientError::decoding("expected challenge");

    // The session token only keys the HMAC, so the hub gets proof of the token without the token
    // itself.
    const std::string mac = QuorlCrypto::challengeResponse(sessionToken_, nonce->nonce);
    auto sent = socket->sendText(encodeAuth(ControlAuth::response(deviceId_, mac)));
    if (!sent) return isCancelled(cancel) ? Outcome(Empty{}) : Outcome(sent.error());

    auto verdict = receiveAuth(*socket);
    if (!verdict) return isCancelled(cancel) ? Outcome(Empty{}) : Outcome(verdict.error());
    // Any other verdict, including a second Challenge, is treated as an authentication refusal.
    if (!std::holds_alternative<ControlAuth::Accepted>(verdict->value)) return QuorlClientError::http(401);

    // The token is checked once per frame. While blocked in receive(), cancellation arrives as a
    // receive failure and is handled above.
    while (!isCancelled(cancel)) {
        auto frame = socket->receive();
        if (!frame) return isCancelled(cancel) ? Outcome(Empty{}) : Outcome(frame.error());
        // Binary frames and text that does not decode as a ControlMessage are dropped without
        // ending the loop.
        if (!frame->isText) continue;
        auto message = decode<ControlMessage>(frame->data);
        if (message) onMessage(*message);
    }
    return Empty{};
}

}  // namespace quorl::kit
