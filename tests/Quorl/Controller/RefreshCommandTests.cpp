// Polling into the published fields, and the user's commands: open (shown at once, kept for a grace of
// three refreshes), forget, rename, delete, and the MCP entries.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "tests/Quorl/Controller/Harness.h"

namespace quorl::app::test {
namespace {

std::vector<std::string> typesOf(const std::shared_ptr<ControlRecorder>& recorder) {
    std::vector<std::string> types;
    for (const auto& message : recorder->messages()) types.emplace_back(message.type());
    return types;
}

class RefreshCommandTest : public ::testing::Test {
  protected:
    void SetUp() override {
        h.make();
        h.startAndListen();
        a = hub().store().publish("A", "<p>a</p>");
        b = hub().store().publish("B", "<p>b</p>");
        hub().refresh();
    }
    HubController& hub() { return *h.controller; }
    void phoneReports(const std::optional<std::string>& id) {
        hub().hubServer()->broadcaster().setOpenWidgetId(id);
    }

    Harness h;
    std::string a;
    std::string b;
};

TEST_F(RefreshCommandTest, anOpenIsShownAtOnceAndKeptForThreeRefreshesAgainstOtherReports) {
    struct Case {
        const char* name;
        std::vector<std::optional<std::string>> reports;  // what the phone reports at each refresh
        std::vector<QString> shown;                       // openWidgetId after each refresh
    };
    const QString A = QString::fromStdString(a);
    const QString B = QString::fromStdString(b);
    const Case cases[] = {
        {"never confirmed", {std::nullopt, std::nullopt, std::nullopt, std::nullopt}, {A, A, A, QString()}},
        {"another one reported", {b, b, b, b}, {A, A, A, B}},
        {"confirmed at once, then followed", {a, b}, {A, B}},
        {"confirmed late", {std::nullopt, a, std::nullopt}, {A, A, QString()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        phoneReports(std::nullopt);
        hub().refresh();
        ASSERT_TRUE(hub().openWidgetId().isNull());
        phoneReports(c.reports.front());
        hub().openWidget(a);  // ends with the first refresh
        EXPECT_EQ(hub().openWidgetId(), c.shown.front());
        for (std::size_t i = 1; i < c.reports.size(); ++i) {
            phoneReports(c.reports[i]);
            hub().refresh();
            EXPECT_EQ(hub().openWidgetId(), c.shown[i]) << "refresh " << i + 1;
        }
    }
}

TEST_F(RefreshCommandTest, onlyAChangeToOrFromNoOpenWidgetIsAnimated) {
    QSignalSpy changes(&hub(), &HubController::openWidgetIdChanged);
    phoneReports(a);
    hub().refresh();
    phoneReports(b);
    hub().refresh();
    phoneReports(std::nullopt);
    hub().refresh();
    ASSERT_EQ(changes.count(), 3);
    EXPECT_TRUE(changes[0][0].toBool());
    EXPECT_FALSE(changes[1][0].toBool());
    EXPECT_TRUE(changes[2][0].toBool());
}

TEST_F(RefreshCommandTest, openingTheWidgetAlreadyOpenRedrawsNothingButTellsThePhonesAgain) {
    phoneReports(a);
    hub().refresh();
    auto phone = h.recordControl();
    QSignalSpy changes(&hub(), &HubController::openWidgetIdChanged);
    auto version = hub().store().active().version;

    hub().openWidget(a);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(typesOf(phone), (std::vector<std::string>{"setActiveWidget", "openWidget"}));
    EXPECT_EQ(hub().store().active().version, version + 1);
}

TEST_F(RefreshCommandTest, renameStoresTheNameTrimmedAndIgnoresABlankOne) {
    h.pairPhone("phone-1", "Old");
    struct Case {
        QString typed;
        std::string stored;
    };
    const Case cases[] = {
        {QStringLiteral("  Kitchen  "), "Kitchen"},
        {QStringLiteral("Phone\n"), "Phone"},
        {QStringLiteral("\u00a0Pad\u2003"), "Pad"},
        {QStringLiteral(" \n\t\u3000"), "Pad"},  // blank: nothing happens
        {QString(), "Pad"},
    };
    for (const Case& c : cases) {
        hub().renameDevice("phone-1", c.typed);
        ASSERT_EQ(hub().pairedDevices().size(), 1u);
        EXPECT_EQ(hub().pairedDevices().front().deviceName, c.stored) << c.typed.toStdString();
    }
}

TEST_F(RefreshCommandTest, forgetTellsThePhonesThenDropsThePairing) {
    auto forgotten = h.pairPhone("phone-1", "One");
    h.pairPhone("phone-2", "Two");
    hub().refresh();
    auto phone = h.recordControl();

    hub().forgetDevice("phone-1");
    auto messages = phone->messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages.front(), kit::ControlMessage::disconnect("phone-1"));
    ASSERT_EQ(hub().pairedDevices().size(), 1u);
    EXPECT_EQ(hub().pairedDevices().front().deviceId, "phone-2");
    EXPECT_FALSE(hub().pairingService()->isValidSession(forgotten.sessionToken));
}

TEST_F(RefreshCommandTest, deleteRemovesTheWidgetAndShowsTheListAtOnce) {
    hub().deleteWidget(b);
    ASSERT_EQ(hub().widgets().size(), 2u);  // the tap demo and A
    EXPECT_EQ(hub().widgets().back().id, a);
}

TEST_F(RefreshCommandTest, theMcpStatesFollowTheAssistantSetUp) {
    QSignalSpy claude(&hub(), &HubController::mcpStatusChanged);
    hub().installMCP(Assistant::claudeCode);
    EXPECT_EQ(hub().mcpStatus(), MCPStatus::installed);
    EXPECT_EQ(hub().codexMCPStatus(), MCPStatus::notInstalled);
    h.assistants->statuses[Assistant::codex] = MCPStatus::needsUpdate;
    hub().refresh();
    hub().refresh();
    EXPECT_EQ(hub().codexMCPStatus(), MCPStatus::needsUpdate);
    hub().removeMCP(Assistant::claudeCode);
    EXPECT_EQ(hub().mcpStatus(), MCPStatus::notInstalled);
    EXPECT_EQ(claude.count(), 2);
    EXPECT_EQ(h.assistants->calls, (std::vector<std::string>{"install claude", "remove claude"}));
}

TEST(RefreshBeforeStart, updatesOnlyTheWidgetsAndTheMcpStates) {
    Harness h;
    h.assistants->statuses[Assistant::claudeCode] = MCPStatus::installed;
    auto& hub = h.make();
    hub.store().publish("A", "<p>a</p>");
    hub.refresh();
    hub.forgetDevice("phone-1");
    EXPECT_EQ(hub.widgets().size(), 1u);
    EXPECT_EQ(hub.mcpStatus(), MCPStatus::installed);
    EXPECT_TRUE(hub.pairedDevices().empty());
    EXPECT_EQ(hub.hubServer(), nullptr);
    EXPECT_FALSE(hub.running());
}

}  // namespace
}  // namespace quorl::app::test
