// The control channel against a hub running in this process, where the test can drop sessions and hold
// the store at the exact moment that matters: a revoked channel stops counting at once, and a channel
// stays registered under the session its response proved.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "QuorlKit/Crypto/QuorlCrypto.h"
#include "QuorlKit/Json/Codec.h"
#include "QuorlKit/Models/ControlAuth.h"
#include "QuorlKit/Net/HubURL.h"
#include "QuorlKit/Net/WebSocketClient.h"
#include "QuorlServer/QuorlHubServer.h"
#include "tests/support/TempDir.h"

using namespace quorl;
using kit::ControlAuth;
using kit::WebSocketClient;

namespace {

constexpr const char* kDeviceId = "phone-1";

// Polls a condition that another thread makes true; false when it never did within the bound.
bool becomes(const std::function<bool()>& condition) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Cancels a client call that is still waiting when the bound passes, so a hub that never answers fails
// the test instead of hanging it.
class Watchdog {
  public:
    explicit Watchdog(kit::CancelToken& cancel)
        : thread_([this, &cancel] {
              if (done_.get_future().wait_for(std::chrono::seconds(20)) != std::future_status::ready)
                  cancel.cancel();
          }) {}
    ~Watchdog() {
        done_.set_value();
        thread_.join();
    }

  private:
    std::promise<void> done_;
    std::thread thread_;
};

class ControlChannelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::promise<std::uint16_t> bound;
        server::HubServerOptions options;
        options.deviceAddress = "127.0.0.1";
        options.onListening = [&](std::uint16_t port, auto) { bound.set_value(port); };
        hub = std::make_unique<server::QuorlHubServer>(0, store, pairing, std::nullopt, std::nullopt,
                                                       "127.0.0.1", nullptr, nullptr, nullptr, options);
        running = std::async(std::launch::async, [this] { return hub->run(); });
        port = bound.get_future().get();
    }

    void TearDown() override {
        hub->stop();
        EXPECT_FALSE(running.get());
    }

    std::string pair() {
        const double now = server::HubStore::systemClock();
        auto response = pairing->pair({pairing->currentPairingToken(now), kDeviceId, "Phone"}, now);
        if (!response) throw std::runtime_error("pairing failed");
        return response->sessionToken;
    }

    // Opens the channel and answers the challenge with `sessionToken`; returns once "accepted" arrived.
    std::unique_ptr<WebSocketClient> authenticate(const std::string& sessionToken,
                                                  kit::CancelToken* cancel = nullptr) {
        auto endpoint = kit::HubURL::webSocketEndpoint("ws://127.0.0.1:" + std::to_string(port) + "/control");
        auto opened = WebSocketClient::open(*endpoint, noPin, std::chrono::seconds(20), cancel);
        if (!opened) throw std::runtime_error(opened.error().description());
        std::unique_ptr<WebSocketClient> client = std::move(opened).value();
        auto challenge = kit::decode<ControlAuth>(client->receive().value().data).value();
        const auto& nonce = std::get<ControlAuth::Challenge>(challenge.value).nonce;
        const auto response =
            ControlAuth::response(kDeviceId, kit::QuorlCrypto::challengeResponse(sessionToken, nonce));
        client->sendText(kit::encode(response).value()).value();
        auto verdict = kit::decode<ControlAuth>(client->receive().value().data).value();
        if (verdict != ControlAuth::accepted())
            throw std::runtime_error("the hub did not accept the channel");
        return client;
    }

    test::TempDir dir;
    std::shared_ptr<server::HubStore> store = std::make_shared<server::HubStore>(dir.path());
    std::shared_ptr<server::PairingService> pairing =
        std::make_shared<server::PairingService>("Desk", "write-token", dir.path());
    std::unique_ptr<server::QuorlHubServer> hub;
    std::future<std::error_code> running;
    std::uint16_t port = 0;
    const kit::PinnedCertDelegate noPin{std::nullopt};
};

// The client below never reads after "accepted", so it never answers the hub's close: only revocation
// itself can take the channel out of the count.
TEST_F(ControlChannelTest, droppingTheSessionStopsTheChannelCountingAsConnectedAtOnce) {
    struct Case {
        const char* name;
        std::function<void()> drop;
    };
    const Case cases[] = {
        {"unpair", [&] { pairing->unpair(kDeviceId); }},
        {"pairing again", [&] { pair(); }},
    };
    for (const Case& c : cases) {
        auto client = authenticate(pair());
        ASSERT_TRUE(becomes([&] { return hub->connectedCount() == 1; })) << c.name;
        c.drop();
        EXPECT_EQ(hub->connectedCount(), 0u) << c.name;
        EXPECT_FALSE(client->receive()) << c.name << ": the revoked channel stayed open";
    }
}

// A pairing that lands between the check of the response and the channel's registration: the channel
// proved the old session, which is gone, so it must be closed, not kept under the new one.
TEST_F(ControlChannelTest, aChannelIsRegisteredUnderTheSessionItsResponseProved) {
    const std::string oldSession = pair();

    // Hold the store: after "accepted" the hub reads the active widget from it before it registers.
    std::promise<void> holding;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    store->setOnDataChange([&](const std::string&, const kit::DataEnvelope&) {
        holding.set_value();
        released.wait();
    });
    auto blocker = std::async(std::launch::async, [&] { store->pushData("held", 1, 0); });
    holding.get_future().wait();

    kit::CancelToken cancel;
    auto client = authenticate(oldSession, &cancel);
    pair();
    release.set_value();
    blocker.get();

    Watchdog watchdog(cancel);
    auto next = client->receive();
    ASSERT_FALSE(next) << "the channel received a message instead of being closed";
    EXPECT_FALSE(next.error().isTransport(kit::QuorlClientError::Transport::Reason::cancelled))
        << "the channel authenticated with the old session stayed open";
    EXPECT_EQ(hub->connectedCount(), 0u);
}

}  // namespace
