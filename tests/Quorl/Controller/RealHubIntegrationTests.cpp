// The controller on a real hub, driven by the real hub clients the way a phone drives it: pair with the
// token from the QR code, listen on the control channel, pulse, ask for notifications, then switch the
// hub off and on again. The identity and write token live in the real Secret Service.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "QuorlKit/Crypto/QuorlCrypto.h"
#include "QuorlKit/Models/PairingPayload.h"
#include "QuorlKit/Net/ControlChannelClient.h"
#include "QuorlKit/Net/QuorlClient.h"
#include "tests/Quorl/Controller/Harness.h"

namespace quorl::app::test {
namespace {

// A phone's control channel on a thread of its own, keeping every message it receives.
class PhoneChannel {
  public:
    PhoneChannel(std::string baseURL, std::string fingerprint, std::string sessionToken, std::string deviceId)
        : client_(std::move(baseURL), std::move(fingerprint), std::move(sessionToken), std::move(deviceId)) {
        thread_ = std::thread([this] {
            auto result = client_.connectAndListen(
                [this](const kit::ControlMessage& message) {
                    std::lock_guard lock(mutex_);
                    types_.emplace_back(message.type());
                    changed_.notify_all();
                },
                &cancel_);
            std::lock_guard lock(mutex_);
            ended_ = true;
            changed_.notify_all();
        });
    }
    ~PhoneChannel() {
        cancel_.cancel();
        thread_.join();
    }

    bool waitFor(std::string_view type) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] {
            return std::find(types_.begin(), types_.end(), type) != types_.end();
        });
    }
    bool waitForEnd() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return ended_; });
    }

  private:
    kit::ControlChannelClient client_;
    kit::CancelToken cancel_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> types_;
    bool ended_ = false;
    std::thread thread_;
};

std::string uniqueService() {
    return "org.quorl.Quorl.test-" + kit::QuorlCrypto::makeToken(8);
}

TEST(RealHub, aPhonePairsFromTheQrCodeAndFollowsTheHubOffAndOn) {
    Harness h;
    const std::string service = uniqueService();
    h.useSecrets(std::make_unique<KeychainSecretStore>(service));
    h.host->addresses = {"127.0.0.1"};
    h.notifications->status = NotificationStatus::denied;
    auto& hub = h.make();
    h.startAndListen();

    auto payload = kit::PairingPayload::fromQrData(hub.qrCode().payload);
    ASSERT_TRUE(payload);
    const std::string base = "https://" + payload->host + ":" + std::to_string(payload->port);
    kit::QuorlClient pairingClient(base, payload->certFingerprint, std::nullopt);
    auto paired = pairingClient.pair({payload->pairingToken, "phone-1", "Test Phone"});
    ASSERT_TRUE(paired) << paired.error().description();
    EXPECT_EQ(paired->macName, "Desk");

    auto channel =
        std::make_unique<PhoneChannel>(base, payload->certFingerprint, paired->sessionToken, "phone-1");
    ASSERT_TRUE(channel->waitFor("capability"));  // the state a phone is sent after "accepted"
    hub.refresh();
    EXPECT_EQ(hub.connectedCount(), 1);
    ASSERT_EQ(hub.pairedDevices().size(), 1u);
    EXPECT_EQ(hub.pairedDevices().front().deviceName, "Test Phone");

    // The hub's callbacks come from its threads and are handled here.
    kit::QuorlClient phone(base, payload->certFingerprint, paired->sessionToken);
    ASSERT_TRUE(phone.sendPulse(kit::JSONValue::Object{{"tap", 1}}));
    ASSERT_TRUE(phone.requestCapability("notifications"));
    EXPECT_TRUE(waitUntil([&] { return hub.birdBeat() == 1 && h.window->raised == 1; }));

    // Off: the phone hears "offline", its channel closes, and both ports are let go.
    hub.setOnline(false);
    EXPECT_TRUE(channel->waitFor("offline"));
    h.scheduler->advance(std::chrono::milliseconds(250));
    EXPECT_FALSE(hub.running());
    EXPECT_TRUE(channel->waitForEnd());
    const auto port = static_cast<std::uint16_t>(hub.boundPort());
    const auto adminPort = static_cast<std::uint16_t>(hub.boundAdminPort());
    EXPECT_TRUE(
        waitUntil([&] { return bindLoopback(port) == port && bindLoopback(adminPort) == adminPort; }));
    channel.reset();

    // On again: the paired phone is served at once with its session.
    QSignalSpy listened(&hub, &HubController::listening);
    hub.setOnline(true);
    ASSERT_TRUE(waitUntil([&] { return listened.count() == 1; }));
    EXPECT_TRUE(hub.running());
    kit::QuorlClient again("https://127.0.0.1:" + std::to_string(hub.boundPort()), payload->certFingerprint,
                           paired->sessionToken);
    auto widgets = again.widgetList();
    ASSERT_TRUE(widgets) << widgets.error().description();
    ASSERT_EQ(widgets->widgets.size(), 1u);
    EXPECT_EQ(widgets->widgets.front().name, "Tap demo");
    kit::QuorlKeychain::deleteItem(kit::KeychainAccount::certificate, service);
    kit::QuorlKeychain::deleteItem(kit::KeychainAccount::writeToken, service);
}

}  // namespace
}  // namespace quorl::app::test
