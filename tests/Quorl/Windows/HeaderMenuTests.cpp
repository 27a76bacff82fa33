/*
 * Tests the header menu. Two free helpers are checked first: whether an MCP status shows the
 * switch on, and a style's label. A fixture then builds a HeaderMenu over a started harness. The
 * tests check the item order, with separators written as "-". They also check that the online,
 * assistant, style and browse actions change the hub or the fakes behind it. Each checkmark must
 * follow the resulting state, including changes made to the hub from elsewhere.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "Quorl/Windows/HeaderMenu.h"
#include "ViewHarness.h"

namespace quorl::app {
namespace {

using test::ViewHarness;

TEST(McpSwitch, IsOnOnlyForAnInstalledCurrentEntry) {
    EXPECT_FALSE(mcpSwitchOn(MCPStatus::notInstalled));
    EXPECT_TRUE(mcpSwitchOn(MCPStatus::installed));
    EXPECT_FALSE(mcpSwitchOn(MCPStatus::needsUpdate));
}

TEST(StyleLabel, CapitalisesTheRawValue) {
    EXPECT_EQ(styleLabel(AppearanceStyle::automatic), "Auto");
    EXPECT_EQ(styleLabel(AppearanceStyle::light), "Light");
    EXPECT_EQ(styleLabel(AppearanceStyle::dark), "Dark");
}

// The menu is flattened into its texts, with each separator written as "-" so comparisons check
// where separators fall.
QStringList texts(const QMenu& menu) {
    QStringList shown;
    for (QAction* action : menu.actions())
        shown << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return shown;
}

class HeaderMenuTest : public testing::Test {
  protected:
    // The harness is declared before header, so it is built first and destroyed after the menu
    // that uses it.
    void SetUp() override { header = std::make_unique<HeaderMenu>(v.start()); }

    ViewHarness v;
    std::unique_ptr<HeaderMenu> header;
    HeaderMenu& menu() { return *header; }
};

TEST_F(HeaderMenuTest, ItemsInOrder) {
    EXPECT_EQ(texts(menu().menu()),
              (QStringList{"Browse widgets\u2026", "-", "Online", "-", "MCP", "Style"}));
    EXPECT_EQ(texts(*test::findAction(menu().menu(), "MCP")->menu()), (QStringList{"Claude Code", "Codex"}));
    EXPECT_EQ(texts(*test::findAction(menu().menu(), "Style")->menu()),
              (QStringList{"Auto", "Light", "Dark"}));
}

TEST_F(HeaderMenuTest, OnlineSwitchesTheHubAndShowsItsState) {
    // After the harness starts, the hub is online and the action shows it.
    EXPECT_TRUE(menu().onlineAction().isChecked());
    menu().onlineAction().trigger();
    EXPECT_FALSE(v.hub().online());
    EXPECT_FALSE(menu().onlineAction().isChecked());
    // Switching the hub directly updates the checkmark too, so the menu follows the hub rather
    // than its own clicks.
    v.hub().setOnline(true);  // from elsewhere
    EXPECT_TRUE(menu().onlineAction().isChecked());
}

TEST_F(HeaderMenuTest, AnEntryThatNeedsAnUpdateShowsOffAndSwitchingItOnWritesItAgain) {
    // The fake reports an out-of-date entry, and the refresh makes the hub read it.
    v.h.assistants->statuses[Assistant::codex] = MCPStatus::needsUpdate;
    v.hub().refresh();
    QAction& codex = menu().assistantAction(Assistant::codex);
    // An entry that needs an update shows off, and switching it on installs it again.
    EXPECT_FALSE(codex.isChecked());
    codex.trigger();
    EXPECT_EQ(v.h.assistants->calls, std::vector<std::string>{"install codex"});
    EXPECT_TRUE(codex.isChecked());

    QAction& claude = menu().assistantAction(Assistant::claudeCode);
    // Two triggers switch Claude Code on and then off, so the fake records an install followed by
    // a remove.
    claude.trigger();
    claude.trigger();
    EXPECT_EQ(v.h.assistants->calls,
              (std::vector<std::string>{"install codex", "install claude", "remove claude"}));
    EXPECT_FALSE(claude.isChecked());
}

TEST_F(HeaderMenuTest, AStyleChoiceSetsAndAppliesTheStyle) {
    EXPECT_TRUE(menu().styleAction(AppearanceStyle::automatic).isChecked());
    menu().styleAction(AppearanceStyle::dark).trigger();
    EXPECT_EQ(v.hub().appearanceStyle(), AppearanceStyle::dark);
    // applied.back() is the last style the appearance fake was told to apply.
    EXPECT_EQ(v.h.appearance->applied.back(), AppearanceStyle::dark);
    EXPECT_TRUE(menu().styleAction(AppearanceStyle::dark).isChecked());
    // The style actions are exclusive, so choosing dark unchecks automatic.
    EXPECT_FALSE(menu().styleAction(AppearanceStyle::automatic).isChecked());
}

TEST_F(HeaderMenuTest, BrowseAsksForTheGallery) {
    QSignalSpy browse(header.get(), &HeaderMenu::browseWidgetsRequested);
    menu().browseAction().trigger();
    EXPECT_EQ(browse.count(), 1);
}

}  // namespace
}  // namespace quorl::app
