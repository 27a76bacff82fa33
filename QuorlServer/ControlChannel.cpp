// GET /control: the WebSocket through which the hub tells a paired phone what to show. The phone
// proves its session inside the socket: the hub sends a fresh nonce, the phone answers with the HMAC
// of it keyed by its session token, and only then gets "accepted", the current state, and every
// broadcast message. Anything else gets "rejected" and the connection closes.
#include <atomic>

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

// A channel's place in the broadcaster, given up once: by revocation (on the thread that drops the
// session) or by the close (on the session's sequence), whichever comes first.
class Subscription {
  public:
    Subscription(std::shared_ptr<ControlBroadcaster> broadcaster, ControlBroadcaster::ClientId id)
        : broadcaster_(std::move(broadcaster)), id_(id) {}

    void end() {
        if (!ended_.test_and_set()) broadcaster_->unsubscribe(id_);
    }

  private:
    const std::shared_ptr<ControlBroadcaster> broadcaster_;
    const ControlBroadcaster::ClientId id_;
    std::atomic_flag ended_;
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
        // The session the response proves is the one the channel is registered under: a second look-up
        // could find the token of a pairing made in between.
        auto sessionToken =
            response ? services_.pairing->sessionProvedBy(response->deviceId, response->mac, nonce_)
                     : std::nullopt;
        if (!sessionToken) {
            reject();
            return;
        }
        accept(*sessionToken);
    }

    void accept(const std::string& sessionToken) {
        auto session = session_.lock();
        if (!session) return;
        state_ = State::accepted;
        // A proven phone: its channel is no longer among those closed to make room for newcomers.
        session->markAuthenticated();
        if (!session->sendText(HubHttp::jsonText(kit::ControlAuth::accepted()))) {
            session->close();
            return;
        }
        // The state and the subscription are one step under the store's and the broadcaster's locks
        // (in that order, as every change report takes them), so a change made meanwhile reaches the
        // phone after the state it follows and is never lost.
        ControlBroadcaster::ClientId id = 0;
        auto sink = std::make_shared<SessionSink>(session_);
        services_.store->withActiveWidgetId([&](const std::optional<std::string>& active) {
            id = services_.broadcaster->subscribeWithState(sink, active);
        });
        subscription_ = std::make_shared<Subscription>(services_.broadcaster, id);
        registerLive(sessionToken);
    }

    // Dropping the session (unpair, pairing again) revokes this channel.
    void registerLive(const std::string& sessionToken) {
        auto revoke = [subscription = subscription_, session = session_] {
            // Out of the broadcaster at once, so the phone stops counting as connected now rather than
            // when it answers the close.
            subscription->end();
            if (auto open = session.lock()) open->close(kPolicyViolation);
        };
        liveId_ = services_.live->add(sessionToken, revoke);
        // The session may have been dropped between the check and the registration.
        if (!services_.pairing->isValidSession(sessionToken)) revoke();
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
        if (subscription_) subscription_->end();
        if (liveId_) services_.live->remove(*liveId_);
        subscription_.reset();
        liveId_.reset();
    }

    const std::weak_ptr<http::WebSocketSession> session_;
    const Services services_;
    State state_ = State::awaitingResponse;
    std::string nonce_;
    std::shared_ptr<Subscription> subscription_;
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
