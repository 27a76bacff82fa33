// The "Online" switch: off tells the phones, waits 250 ms and takes the hub off the network while the
// feeds go on; on brings it back; neither a re-shown window nor a quick off-on leaves the switch and the
// hub disagreeing.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "tests/Quorl/Controller/Harness.h"

namespace quorl::app::test {
namespace {

using std::chrono::milliseconds;

int countOf(const std::shared_ptr<ControlRecorder>& recorder, std::string_view type) {
    auto messages = recorder->messages();
    return static_cast<int>(
        std::count_if(messages.begin(), messages.end(), [&](const auto& m) { return m.type() == type; }));
}

TEST(OnlineSwitch, offTellsThePhonesThenStopsTheHubAfterThePauseWhileTheFeedsGoOn) {
    Harness h;
    auto& hub = h.make();
    h.startAndListen();
    auto phone = h.recordControl();
    hub.refresh();
    ASSERT_EQ(hub.connectedCount(), 1);
    const int port = hub.boundPort();
    const int adminPort = hub.boundAdminPort();

    hub.setOnline(false);
    EXPECT_EQ(countOf(phone, "offline"), 1);
    h.scheduler->advance(milliseconds(249));
    EXPECT_TRUE(hub.running());
    h.scheduler->advance(milliseconds(1));
    EXPECT_FALSE(hub.running());
    EXPECT_EQ(hub.connectedCount(), 0);
    EXPECT_EQ(h.advertiser->calls.back(), "stop");
    EXPECT_TRUE(
        waitUntil([&] { return bindLoopback(port) == port && bindLoopback(adminPort) == adminPort; }));

    auto samples = h.stats->calls.size();
    h.scheduler->advance(std::chrono::seconds(2));
    EXPECT_GT(h.stats->calls.size(), samples);
}

TEST(OnlineSwitch, repeatedValuesDoNothing) {
    Harness h;
    auto& hub = h.make();
    h.startAndListen();
    auto phone = h.recordControl();
    QSignalSpy changes(&hub, &HubController::onlineChanged);

    hub.setOnline(true);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(h.advertiser->calls.size(), 1u);
    hub.setOnline(false);
    hub.setOnline(false);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(countOf(phone, "offline"), 1);
}

TEST(OnlineSwitch, showingTheWindowAgainKeepsAHubThatWasSwitchedOffOff) {
    Harness h;
    auto& hub = h.make();
    h.startAndListen();
    auto server = hub.hubServer();
    hub.setOnline(false);
    h.scheduler->advance(milliseconds(250));

    hub.start();
    EXPECT_FALSE(hub.running());
    EXPECT_FALSE(hub.online());
    EXPECT_EQ(hub.hubServer(), server);
    EXPECT_EQ(std::count(h.advertiser->calls.begin(), h.advertiser->calls.end(), "publish Desk 0"), 1);
}

// Off and on again within the pause: the hub goes down and comes straight back, on the same fixed port,
// without the new run ever finding the port still held by the old one.
TEST(OnlineSwitch, aQuickOffOnLeavesTheHubServingOnTheSamePort) {
    Harness h;
    h.port = bindLoopback(0);
    auto& hub = h.make();
    h.startAndListen();
    QSignalSpy listened(&hub, &HubController::listening);

    hub.setOnline(false);
    h.scheduler->advance(milliseconds(100));
    hub.setOnline(true);
    EXPECT_TRUE(hub.running());
    ASSERT_TRUE(waitUntil([&] { return listened.count() == 1; }));
    EXPECT_EQ(hub.boundPort(), h.port);
    h.scheduler->advance(milliseconds(500));
    EXPECT_TRUE(hub.running());
    EXPECT_EQ(h.scheduler->pending(std::chrono::seconds(1), "quorl::app::ServerTask"), 0);
}

TEST(OnlineSwitch, onAfterOffServesAgainWithoutASecondTapDemo) {
    Harness h;
    auto& hub = h.make();
    h.startAndListen();
    hub.setOnline(false);
    h.scheduler->advance(milliseconds(250));
    QSignalSpy listened(&hub, &HubController::listening);

    hub.setOnline(true);
    ASSERT_TRUE(waitUntil([&] { return listened.count() == 1; }));
    EXPECT_TRUE(hub.running());
    EXPECT_EQ(hub.store().widgetCount(), 1u);
    EXPECT_EQ(std::count(h.advertiser->calls.begin(), h.advertiser->calls.end(), "publish Desk 0"), 2);
}

TEST(OnlineSwitch, destroyingTheControllerStopsTheHubAndFreesItsPorts) {
    Harness h;
    auto& hub = h.make();
    h.startAndListen();
    const auto port = static_cast<std::uint16_t>(hub.boundPort());
    const auto adminPort = static_cast<std::uint16_t>(hub.boundAdminPort());
    h.controller.reset();
    EXPECT_EQ(bindLoopback(port), port);
    EXPECT_EQ(bindLoopback(adminPort), adminPort);
}

}  // namespace
}  // namespace quorl::app::test
