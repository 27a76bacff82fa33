// The tray icon's menu: its items in order, the check item showing the setting, and what each one asks.
#include "Quorl/App/TrayMenu.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace quorl::app::test {
namespace {

// Flattens the menu into one list, writing a separator as "---", so that a single comparison
// checks the items, their order and where the separator sits.
QStringList itemTexts(QMenu& menu) {
    QStringList texts;
    for (QAction* action : menu.actions()) texts << (action->isSeparator() ? "---" : action->text());
    return texts;
}

// Both values are tried, so the check mark is shown to follow the constructor's argument rather
// than a fixed default.
TEST(TrayMenu, hasTheThreeItemsWithTheSettingChecked) {
    for (bool serverAlwaysOn : {true, false}) {
        TrayMenu tray(serverAlwaysOn);
        EXPECT_EQ(itemTexts(tray.menu()),
                  QStringList({"Keep server running in background", "---", "Open Quorl", "Quit Quorl"}));
        // The first action is the setting; it must be checkable, or triggering it would not flip
        // the state that the signal reports.
        QAction* keepRunning = tray.menu().actions().at(0);
        EXPECT_TRUE(keepRunning->isCheckable());
        EXPECT_EQ(keepRunning->isChecked(), serverAlwaysOn);
        EXPECT_EQ(tray.icon().contextMenu(), &tray.menu());
        EXPECT_EQ(tray.icon().toolTip(), "Quorl");
        EXPECT_FALSE(tray.icon().icon().isNull());
    }
}

TEST(TrayMenu, itemsAndAClickOnTheIconAskForWhatTheySay) {
    TrayMenu tray(true);
    QSignalSpy setting(&tray, &TrayMenu::serverAlwaysOnChanged);
    QSignalSpy open(&tray, &TrayMenu::openRequested);
    QSignalSpy quit(&tray, &TrayMenu::quitRequested);
    const auto items = tray.menu().actions();

    // Triggering a checkable action flips its check state before it reports, so a tray built with
    // true reports false on the first trigger and true on the second: the signal carries the new
    // state.
    items.at(0)->trigger();
    ASSERT_EQ(setting.count(), 1);
    EXPECT_FALSE(setting.at(0).at(0).toBool());
    items.at(0)->trigger();
    EXPECT_TRUE(setting.at(1).at(0).toBool());

    // Index 2 is "Open Quorl", because index 1 is the separator.
    items.at(2)->trigger();
    EXPECT_EQ(open.count(), 1);
    // Emitting activated by hand drives the icon's click path with no real tray: a plain Trigger
    // asks to open, while a Context click asks for nothing.
    Q_EMIT tray.icon().activated(QSystemTrayIcon::Trigger);
    EXPECT_EQ(open.count(), 2);
    Q_EMIT tray.icon().activated(QSystemTrayIcon::Context);  // that one shows the menu
    EXPECT_EQ(open.count(), 2);

    EXPECT_EQ(quit.count(), 0);
    items.at(3)->trigger();
    EXPECT_EQ(quit.count(), 1);
}

}  // namespace
}  // namespace quorl::app::test
