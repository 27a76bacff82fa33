// Hot keys and their hints, the appearance pushed to the phones, the notification capability and the
// phone's pulses.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "QuorlKit/Net/QuorlClient.h"
#include "tests/Quorl/Controller/Harness.h"

namespace quorl::app::test {
namespace {

class PhoneCallbackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        h.make();
        h.startAndListen();
        phone = h.recordControl();
    }
    HubController& hub() { return *h.controller; }
    std::vector<kit::ControlMessage> received() const { return phone->messages(); }

    Harness h;
    std::shared_ptr<ControlRecorder> phone;
};

TEST_F(PhoneCallbackTest, digitsOpenTheListedWidgetsAndZeroTheLauncher) {
    auto second = hub().store().publish("Second", "<p/>");
    hub().refresh();  // the tap demo and Second
    struct Case {
        int slot;
        std::vector<kit::ControlMessage> sent;
    };
    const Case cases[] = {
        {3, {}},
        {0, {}},
        {11, {}},
        {2, {kit::ControlMessage::setActiveWidget(second), kit::ControlMessage::openWidget(second)}},
        {10, {kit::ControlMessage::showLauncher()}},
    };
    for (const Case& c : cases) {
        auto before = received().size();
        h.hotKeys->press(c.slot);
        auto messages = received();
        EXPECT_EQ(std::vector(messages.begin() + static_cast<long>(before), messages.end()), c.sent)
            << "slot " << c.slot;
    }
    // Starting again installs nothing twice: one press still opens once.
    hub().start();
    auto before = received().size();
    h.hotKeys->press(10);
    EXPECT_EQ(received().size(), before + 1);
}

TEST_F(PhoneCallbackTest, hintsAreSentOnlyWhenTheirStateChanges) {
    for (bool on : {true, true, false, false, true}) h.hotKeys->hints(on);
    EXPECT_EQ(received(),
              (std::vector{kit::ControlMessage::hotkeyHints(true), kit::ControlMessage::hotkeyHints(false),
                           kit::ControlMessage::hotkeyHints(true)}));
}

TEST_F(PhoneCallbackTest, theChosenStyleIsStoredAppliedAndPushedEvenWhenUnchanged) {
    struct Case {
        AppearanceStyle style;
        bool desktopDark;
        bool pushedDark;
    };
    const Case cases[] = {
        {AppearanceStyle::dark, false, true},       {AppearanceStyle::dark, false, true},
        {AppearanceStyle::light, true, false},      {AppearanceStyle::automatic, true, true},
        {AppearanceStyle::automatic, false, false},
    };
    for (const Case& c : cases) {
        h.appearance->desktopDark = c.desktopDark;
        auto before = received().size();
        hub().setAppearanceStyle(c.style);
        EXPECT_EQ(h.appearance->applied.back(), c.style);
        EXPECT_EQ(AppSettings(QString::fromStdString((h.dir / "settings.ini").string())).appearance(),
                  c.style);
        ASSERT_EQ(received().size(), before + 1);
        EXPECT_EQ(received().back(), kit::ControlMessage::appearance(c.pushedDark));
    }
    h.appearance->desktopChanged(true);
    EXPECT_EQ(received().back(), kit::ControlMessage::appearance(true));
}

// A phone's request for notifications: the status reaches every phone each time; when notifications
// are denied the window comes forward with the settings, at most once a minute.
TEST_F(PhoneCallbackTest, aRequestWhileDeniedOpensTheSettingsAtMostOnceAMinute) {
    h.notifications->status = NotificationStatus::denied;
    auto requestAndCount = [&] {
        hub().handleCapabilityRequest("notifications");
        return h.window->raised;
    };
    EXPECT_EQ(requestAndCount(), 1);
    h.scheduler->advance(std::chrono::seconds(59));
    EXPECT_EQ(requestAndCount(), 1);
    h.scheduler->advance(std::chrono::seconds(1));
    EXPECT_EQ(requestAndCount(), 2);
    EXPECT_EQ(h.notifications->settingsOpened, 2);
    EXPECT_EQ(received().back(), kit::ControlMessage::capability("notifications", "denied"));

    h.notifications->status = NotificationStatus::granted;
    h.scheduler->advance(std::chrono::minutes(2));
    EXPECT_EQ(requestAndCount(), 2);
    EXPECT_EQ(received().back(), kit::ControlMessage::capability("notifications", "granted"));
}

TEST_F(PhoneCallbackTest, otherCapabilityNamesAreIgnored) {
    auto requests = h.notifications->authorizationRequests;
    auto before = received().size();
    for (const char* name : {"Notifications", "camera", ""}) hub().handleCapabilityRequest(name);
    EXPECT_EQ(h.notifications->authorizationRequests, requests);
    EXPECT_EQ(received().size(), before);
}

TEST_F(PhoneCallbackTest, becomingActiveSendsTheStatusAgainEvenWhenUnchanged) {
    h.notifications->status = NotificationStatus::notDetermined;
    h.window->activate();
    h.window->activate();
    auto messages = received();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[messages.size() - 1],
              kit::ControlMessage::capability("notifications", "notDetermined"));
    EXPECT_EQ(messages[messages.size() - 2],
              kit::ControlMessage::capability("notifications", "notDetermined"));
}

TEST_F(PhoneCallbackTest, requestsWhileOneIsAnsweredShareItsAnswer) {
    h.notifications->answerLater = true;
    h.notifications->status = NotificationStatus::denied;
    const auto requests = h.notifications->authorizationRequests;
    for (int i = 0; i < 50; ++i) hub().handleCapabilityRequest("notifications");
    EXPECT_EQ(h.notifications->authorizationRequests, requests + 1);

    auto before = received().size();
    h.notifications->answer();
    EXPECT_EQ(received().size(), before + 1);
    EXPECT_EQ(received().back(), kit::ControlMessage::capability("notifications", "denied"));
    EXPECT_EQ(h.window->raised, 1);

    // Answered: the next request asks the desktop again.
    hub().handleCapabilityRequest("notifications");
    EXPECT_EQ(h.notifications->authorizationRequests, requests + 2);
}

// The pulses and requests of a phone come through the real hub while this thread is busy elsewhere:
// however many arrive, each kind waits as one hand-over, at most one a frame, and every pulse counts.
TEST_F(PhoneCallbackTest, aFloodFromAPhoneReachesThisThreadAsOneHandOverOfEachKind) {
    auto paired = h.pairPhone("phone-1", "Flooding Phone");
    kit::QuorlClient phone("https://127.0.0.1:" + std::to_string(hub().boundPort()),
                           hub().credential()->fingerprint, paired.sessionToken);
    QSignalSpy beats(&hub(), &HubController::birdBeatChanged);
    const auto requests = h.notifications->authorizationRequests;
    constexpr int kPulses = 200;
    for (int i = 0; i < kPulses; ++i) {
        // The hub hands a pulse over before it answers, so each has reached the hand-over here.
        ASSERT_TRUE(phone.sendPulse(kit::JSONValue::Object{}));
        if (i % 10 == 0) {
            ASSERT_TRUE(phone.requestCapability("notifications"));
        }
        ASSERT_TRUE(phone.requestCapability("camera"));
    }
    EXPECT_EQ(hub().birdBeat(), 0);

    ASSERT_TRUE(waitUntil([&] { return hub().birdBeat() == kPulses; }));
    EXPECT_EQ(beats.count(), 1);
    EXPECT_EQ(h.notifications->authorizationRequests, requests + 1);

    // The next hand-over comes a frame after the last: pulses meanwhile wait for it, and count.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(phone.sendPulse(kit::JSONValue::Object{}));
    QCoreApplication::processEvents();
    EXPECT_EQ(hub().birdBeat(), kPulses);
    h.scheduler->advance(HubController::kPhoneHandOverSpacing);
    EXPECT_EQ(hub().birdBeat(), kPulses + 3);
    EXPECT_EQ(beats.count(), 2);

    // After a quiet frame a pulse is handed over at once.
    h.scheduler->advance(HubController::kPhoneHandOverSpacing);
    ASSERT_TRUE(phone.sendPulse(kit::JSONValue::Object{}));
    ASSERT_TRUE(waitUntil([&] { return hub().birdBeat() == kPulses + 4; }));
    EXPECT_EQ(beats.count(), 3);
}

TEST_F(PhoneCallbackTest, eachPulseIsOneBeat) {
    QSignalSpy beats(&hub(), &HubController::birdBeatChanged);
    for (int i = 0; i < 10; ++i) hub().handlePulse(i % 2 ? kit::JSONValue() : kit::JSONValue::Object{});
    EXPECT_EQ(hub().birdBeat(), 10);
    EXPECT_EQ(beats.count(), 10);
}

TEST(Appearance, theStoredStyleIsReadExactly) {
    struct Case {
        const char* stored;
        AppearanceStyle style;
    };
    for (const Case& c : {Case{"dark", AppearanceStyle::dark}, Case{"light", AppearanceStyle::light},
                          Case{"Dark", AppearanceStyle::automatic}, Case{"", AppearanceStyle::automatic},
                          Case{"auto", AppearanceStyle::automatic}}) {
        Harness h;
        h.setStoredSetting(QStringLiteral("quorl.appearance"), QString::fromUtf8(c.stored));
        EXPECT_EQ(h.make().appearanceStyle(), c.style) << c.stored;
        EXPECT_TRUE(h.appearance->applied.empty());  // read, not applied, until start()
    }
}

}  // namespace
}  // namespace quorl::app::test
