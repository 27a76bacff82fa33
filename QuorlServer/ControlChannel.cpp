// GET /control: the WebSocket through which the hub tells a paired phone what to show. The phone
// proves its session inside the socket: the hub sends a fresh nonce, the phone answers with the HMAC
// of it keyed by its session token, and only then gets "accepted", the current state, and every
// broadcast message. Anything else gets "rejected" and the connection closes.
#include "Platform/Http/Router.h"
#include "Platform/Http/WebSocketSession.h"
#include "QuorlKit/Crypto/QuorlCrypto.h"
#include "QuorlKit/Models/ControlAuth.h"
#include "QuorlKit/Protocol/QuorlProtocol.h"
#include "QuorlServer/ControlSink.h"
#include "QuorlServer/HubHttp.h"
#include "QuorlServer/QuorlHubServer.h"

namespace quorl::server {

namespace {

// A refused handshake and a revoked session both end with this code; the phone relies only on the
// "rejected" frame and on the connection closing.
constexpr std::uint16_t kPolicyViolation = 1008;

class SessionSink : public ControlSink {
  public:
    explicit SessionSink(std::weak_ptr<http::WebSocketSession> session) : session_(std::move(session)) {}

    void push(const kit::ControlMessage& message) override {
        if (auto session = session_.lock()) session->sendText(HubHttp::jsonText(message));
    }
    void finish() override {}

  private:
    const std::weak_ptr<http::WebSocketSession> session_;
};

// One connection's handshake and subscription. Every callback runs on the session's own sequence, one
// at a time, so the state needs no lock. The session owns this object through its callbacks.
class ControlChannelConnection : public std::enable_shared_from_this<ControlChannelConnection> {
  public:
    struct Services {
        std::shared_ptr<HubStore> store;
        std::shared_ptr<PairingService> pairing;
        std::shared_ptr<ControlBroadcaster> broadcaster;
        std::shared_ptr<LiveConnections> live;
        std::chrono::milliseconds responseTimeout;
    };

    ControlChannelConnection(std::weak_ptr<http::WebSocketSession> session, Services services)
        : session_(std::move(session)), services_(std::move(services)) {}

    void start(http::WebSocketSession& session) {
        auto self = shared_from_this();
        session.onMessage([self](const http::WebSocketMessage& message) { self->onMessage(message); });
        session.onClose([self](std::uint16_t) { self->onClosed(); });
        // A client that never answers must not hold a socket open: reject it after the time-out.
        session.runAfter(services_.responseTimeout, [self] {
            if (self->state_ == State::awaitingResponse) self->reject();
        });
        nonce_ = kit::QuorlCrypto::makeToken(32);
        if (!session.sendText(HubHttp::jsonText(kit::ControlAuth::challenge(nonce_)))) session.close();
    }

  private:
    enum class State { awaitingResponse, accepted, finished };

    void onMessage(const http::WebSocketMessage& message) {
        if (state_ != State::awaitingResponse) return;  // after the handshake the phone is not listened to
        std::optional<kit::ControlAuth> frame;
        if (message.isText) {
            if (auto decoded = kit::decode<kit::ControlAuth>(message.data))
                frame = std::move(decoded).value();
        }
        const auto* response = frame ? std::get_if<kit::ControlAuth::Response>(&frame->value) : nullptr;
        if (!response || !services_.pairing->verifyChallenge(response->deviceId, response->mac, nonce_)) {
            reject();
            return;
        }
        accept(response->deviceId);
    }

    void accept(const std::string& deviceId) {
        auto session = session_.lock();
        if (!session) return;
        state_ = State::accepted;
        bool sent = session->sendText(HubHttp::jsonText(kit::ControlAuth::accepted()));
        if (auto active = services_.store->active().id) {
            sent =
                sent && session->sendText(HubHttp::jsonText(kit::ControlMessage::setActiveWidget(*active)));
        }
        if (auto dark = services_.broadcaster->currentAppearanceDark()) {
            sent = sent && session->sendText(HubHttp::jsonText(kit::ControlMessage::appearance(*dark)));
        }
        for (const auto& [name, status] : services_.broadcaster->currentCapabilities()) {
            sent =
                sent && session->sendText(HubHttp::jsonText(kit::ControlMessage::capability(name, status)));
        }
        if (!sent) {
            session->close();
            return;
        }
        clientId_ = services_.broadcaster->subscribe(std::make_shared<SessionSink>(session_));
        registerLive(deviceId, *session);
    }

    // Dropping the device's session (unpair, pairing again) closes this channel.
    void registerLive(const std::string& deviceId, http::WebSocketSession& session) {
        auto sessionToken = sessionTokenOf(deviceId);
        std::weak_ptr<http::WebSocketSession> weakSession = session_;
        if (sessionToken) {
            liveId_ = services_.live->add(*sessionToken, [weakSession] {
                if (auto session = weakSession.lock()) session->close(kPolicyViolation);
            });
        }
        // The session may have been dropped between the check and the registration.
        if (!sessionToken || !services_.pairing->isValidSession(*sessionToken))
            session.close(kPolicyViolation);
    }

    std::optional<std::string> sessionTokenOf(const std::string& deviceId) const {
        for (const auto& record : services_.pairing->records()) {
            if (record.deviceId == deviceId) return record.sessionToken;
        }
        return std::nullopt;
    }

    void reject() {
        state_ = State::finished;
        if (auto session = session_.lock()) {
            session->sendText(HubHttp::jsonText(kit::ControlAuth::rejected()));
            session->close(kPolicyViolation);
        }
    }

    void onClosed() {
        state_ = State::finished;
        if (clientId_) services_.broadcaster->unsubscribe(*clientId_);
        if (liveId_) services_.live->remove(*liveId_);
        clientId_.reset();
        liveId_.reset();
    }

    const std::weak_ptr<http::WebSocketSession> session_;
    const Services services_;
    State state_ = State::awaitingResponse;
    std::string nonce_;
    std::optional<ControlBroadcaster::ClientId> clientId_;
    std::optional<LiveConnections::Id> liveId_;
};

}  // namespace

void QuorlHubServer::addControlChannel(http::Router& router) {
    ControlChannelConnection::Services services{store_, pairing_, broadcaster_, liveConnections_,
                                                options_.controlResponseTimeout};
    router.webSocket(kit::QuorlProtocol::Path::control,
                     http::WebSocketRoute{
                         .guard = {}, .onOpen = [services](std::shared_ptr<http::WebSocketSession> session) {
                             auto connection = std::make_shared<ControlChannelConnection>(session, services);
                             connection->start(*session);
                         }});
}

}  // namespace quorl::server
