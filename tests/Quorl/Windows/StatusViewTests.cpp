/*
 * Tests drive StatusView against a real controller from ViewHarness, checking its device tiles,
 * widget rows, their context menus and the rename alert. Before each test the fixture starts the
 * hub and pairs one phone. show() then builds the view from the hub and the stepped clock, so a
 * test pairs or publishes before show() when the item must be in the first layout, and after it
 * when the test is about refreshes. Changes reach the view through hub().refresh() or through
 * controller calls that refresh. ViewHarness::settle() runs deferred deletions and posted events
 * before geometry or row identity is checked.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include "IconFixtures.h"
#include "Quorl/Windows/AddDeviceTile.h"
#include "Quorl/Windows/DeviceTile.h"
#include "Quorl/Windows/PushButton.h"
#include "Quorl/Windows/Sheet.h"
#include "Quorl/Windows/StatusView.h"
#include "Quorl/Windows/WidgetIconBadge.h"
#include "Quorl/Windows/WidgetRow.h"
#include "Screenshot.h"
#include "ViewHarness.h"

namespace quorl::app {
namespace {

using test::findAction;
using test::ViewHarness;

class StatusViewTest : public testing::Test {
  protected:
    // Every test starts with a listening hub and exactly one paired phone, phone-1, so each tile
    // list below begins with that phone's name.
    void SetUp() override {
        v.start();
        v.pair("phone-1", "Ann's iPhone");
    }
    // The view over the whole window, as the root view shows it.
    StatusView& show() {
        // The view reads the hub when it is built, so whatever was paired or published before this
        // call is in its first layout; a second call replaces and destroys the previous view.
        view = std::make_unique<StatusView>(v.hub(), v.clock);
        view->resize(420, 507);
        // This is only an expectation, so a view that fails to show is reported while the test
        // goes on with it.
        EXPECT_TRUE(quorl::test::showOnScreen(*view, 1));
        return *view;
    }
    // Returns tile names in the view's order as std::string so they compare against plain vectors;
    // it needs show() first, because view is null until then.
    std::vector<std::string> tileNames() {
        std::vector<std::string> names;
        for (DeviceTile* tile : view->tiles()) names.push_back(tile->name().toStdString());
        return names;
    }
    // Reads the name from the hub's paired list rather than from the view, so the rename tests
    // check what was stored; "(none)" marks a device that is no longer paired.
    std::string deviceName(const std::string& deviceId) {
        for (const auto& device : v.hub().pairedDevices()) {
            if (device.deviceId == deviceId) return device.deviceName;
        }
        return "(none)";
    }

    ViewHarness v;
    // Null until show() runs; holding the view here lets a test destroy it early with reset().
    std::unique_ptr<StatusView> view;
};

// Tiles follow pairing order: phone-1 from SetUp, then phone-2. The add tile's x is compared only
// after settle(), once the layout from showing has run.
TEST_F(StatusViewTest, OneTilePerPhoneInPairingOrderAndTheAddTileLast) {
    v.pair("phone-2", "Desk & Co");
    show();
    EXPECT_EQ(tileNames(), (std::vector<std::string>{"Ann's iPhone", "Desk & Co"}));
    ViewHarness::settle();
    EXPECT_GT(view->addTile().x(), view->tiles().back()->x());
    // The spy is attached before the click, so the single emission is counted.
    QSignalSpy add(view.get(), &StatusView::addDeviceRequested);
    view->addTile().click();
    EXPECT_EQ(add.count(), 1);
}

// Connection is shared: one recorded control channel makes every tile, the second phone's
// included, report connected after the next refresh.
TEST_F(StatusViewTest, AnyConnectedPhoneLightsEveryTile) {
    v.pair("phone-2", "Desk");
    show();
    for (DeviceTile* tile : view->tiles()) EXPECT_EQ(tile->statusText(), "Away");
    // Named so the recording lives to the end of the test; the tiles change only after the
    // explicit refresh that follows.
    auto phone = v.h.recordControl();  // one phone on the control channel
    v.hub().refresh();
    for (DeviceTile* tile : view->tiles()) {
        EXPECT_TRUE(tile->isConnected());
        EXPECT_EQ(tile->statusText(), "Connected");
    }
}

TEST_F(StatusViewTest, ALongNameIsCutToOneLine) {
    // The name has a line feed and is too long, so the shown text must end in U+2026 and hold no
    // line feed.
    v.pair("phone-2", "An iPhone with a name far too long\nfor one tile");
    show();
    const QString shown = view->tile("phone-2")->shownName();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
    EXPECT_FALSE(shown.contains('\n'));
}

TEST_F(StatusViewTest, RowsKeepTheirIdentityHoverAndDecodedIconAcrossRefreshes) {
    // Three widgets are published before show(): one with a 24 by 24 PNG icon sent as base64, one
    // that is edited later, and one that is deleted. The refreshes must keep the same row objects,
    // their hover state and the decoded image, and must not ask for the PNG again.
    const QByteArray png = quorl::test::solidPng(QSize(24, 24), Qt::blue);
    const std::string pictured =
        v.publish("Pictured", kit::WidgetIcon{kit::WidgetIcon::Kind::png, png.toBase64().toStdString()});
    const std::string other = v.publish("Other");
    const std::string doomed = v.publish("Doomed");
    show();
    WidgetRow* row = view->row(pictured);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->badge().content().kind, BadgeContent::Kind::image);  // fetched from the store
    // The spy starts after the first decode, so any later pngWanted emission would mean the row
    // fetched its icon again.
    QSignalSpy fetches(row, &WidgetRow::pngWanted);
    // An enter event at (5, 5) sets the row's hover state, which must survive the refreshes below.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(row, &enter);

    v.hub().refresh();  // nothing changed
    EXPECT_EQ(view->row(pictured), row);
    WidgetRow* otherRow = view->row(other);

    // One widget's HTML is edited and another is deleted; settle() then runs the deferred
    // deletions before the checks on which rows remain.
    v.hub().store().update(other, "<p>new</p>");
    v.hub().deleteWidget(doomed);  // ends with a refresh
    ViewHarness::settle();
    EXPECT_EQ(view->row(pictured), row);
    EXPECT_EQ(view->row(other), otherRow);
    EXPECT_EQ(view->row(doomed), nullptr);
    EXPECT_TRUE(row->isHovering());
    EXPECT_EQ(row->badge().content().kind, BadgeContent::Kind::image);
    EXPECT_EQ(fetches.count(), 0);
    // After the deletion the view holds exactly one row for each widget the hub lists.
    EXPECT_EQ(view->rows().size(), v.hub().widgets().size());
}

// The hint is off at first because the hub already lists widgets. Deleting each of them turns it
// on and empties the rows, and a single publish turns it off again.
TEST_F(StatusViewTest, WithoutWidgetsTheHintShowsInsteadOfTheList) {
    show();
    EXPECT_FALSE(view->showsEmptyHint());
    for (const auto& widget : v.hub().widgets()) v.hub().deleteWidget(widget.id);
    EXPECT_TRUE(view->showsEmptyHint());
    EXPECT_TRUE(view->rows().empty());
    v.publish("Back");
    EXPECT_FALSE(view->showsEmptyHint());
}

TEST_F(StatusViewTest, ClickingARowOrShowOnIPhoneOpensIt) {
    const std::string first = v.publish("First");
    const std::string second = v.publish("Second");
    show();
    ViewHarness::settle();
    WidgetRow* row = view->row(first);
    // The centre of the row's card is mapped into the view's coordinates, because the click is
    // delivered through the top-level window handle.
    QTest::mouseClick(view->windowHandle(), Qt::LeftButton, {},
                      row->mapTo(view.get(), row->card().geometry().center()));
    EXPECT_EQ(v.hub().openWidgetId().toStdString(), first);
    // Advancing the stepped clock by 0.3 s lets the row's check mark animation finish, so its
    // opacity can be compared with exactly 1.
    v.clock.advance(0.3);
    EXPECT_TRUE(row->isActive());
    EXPECT_EQ(row->checkOpacity(), 1);

    // Opening the second widget through its menu moves the active state: the first row turns off
    // and the second turns on.
    std::unique_ptr<QMenu> menu(view->widgetMenu(second));
    findAction(*menu, "Show on iPhone")->trigger();
    EXPECT_EQ(v.hub().openWidgetId().toStdString(), second);
    EXPECT_FALSE(row->isActive());
    EXPECT_TRUE(view->row(second)->isActive());
}

TEST_F(StatusViewTest, DeleteRemovesTheWidgetAtOnce) {
    const std::string id = v.publish("Gone soon");
    show();
    std::unique_ptr<QMenu> menu(view->widgetMenu(id));
    QStringList texts;
    // Separators are written as "-" so the expected list shows the menu's structure: the show
    // action, a separator, then Delete.
    for (QAction* action : menu->actions()) texts << (action->isSeparator() ? "-" : action->text());
    EXPECT_EQ(texts, (QStringList{"Show on iPhone", "-", "Delete"}));
    // Delete removes the row and the stored HTML at once, with no refresh or settle in between.
    findAction(*menu, "Delete")->trigger();
    EXPECT_EQ(view->row(id), nullptr);
    EXPECT_FALSE(v.hub().store().html(id));
}

TEST_F(StatusViewTest, TheDeviceMenuRenamesOrForgetsThePhone) {
    // This name holds an ampersand, so the forget action's text must contain it doubled.
    v.pair("phone-2", "R&D phone");
    show();
    std::unique_ptr<QMenu> menu(view->deviceMenu("phone-2"));
    QStringList texts;
    for (QAction* action : menu->actions()) texts << (action->isSeparator() ? "-" : action->text());
    // A single "&" would mark a shortcut letter and vanish from the name.
    EXPECT_EQ(texts, (QStringList{"Rename\u2026", "-", "Forget R&&D phone"}));

    findAction(*menu, "Forget R&&D phone")->trigger();
    // Only phone-1's tile remains, and the view returns null when asked for the menu of a device
    // it no longer has.
    EXPECT_EQ(tileNames(), std::vector<std::string>{"Ann's iPhone"});
    EXPECT_EQ(view->deviceMenu("phone-2"), nullptr);
}

TEST_F(StatusViewTest, ASecondaryClickOnATileOrRowOpensItsMenu) {
    show();
    // Sends a mouse context-menu event to the centre of target and returns the first visible
    // top-level QMenu, or null if none opened; this relies on the menu being shown as a top-level
    // widget.
    auto openedMenu = [](QWidget* target) -> QMenu* {
        QContextMenuEvent event(QContextMenuEvent::Mouse, target->rect().center(),
                                target->mapToGlobal(target->rect().center()));
        QCoreApplication::sendEvent(target, &event);
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* menu = qobject_cast<QMenu*>(top); menu && menu->isVisible()) return menu;
        }
        return nullptr;
    };
    QMenu* device = openedMenu(view->tile("phone-1"));
    ASSERT_NE(device, nullptr);
    EXPECT_NE(findAction(*device, "Forget Ann's iPhone"), nullptr);
    // The menu is closed and events are settled before the second event, so the search does not
    // find the first menu again.
    device->close();
    ViewHarness::settle();
    QMenu* widget = openedMenu(view->rows().front());
    ASSERT_NE(widget, nullptr);
    EXPECT_NE(findAction(*widget, "Delete"), nullptr);
    widget->close();
}

// One rename scenario: the gtest name, the text typed into the field, how the alert is closed, and
// the name phone-1 is expected to have afterwards.
struct RenameCase {
    const char* name;
    const char* typed;
    const char* how;  // "save", "return", "cancel", "escape"
    const char* after;
};

// Reuses the fixture, so the renamed phone is always phone-1 and the tile list holds one name.
class RenameAlert : public StatusViewTest, public testing::WithParamInterface<RenameCase> {};

TEST_P(RenameAlert, ClosesAndRenamesOnlyWithANameLeftAfterTrimming) {
    show();
    std::unique_ptr<QMenu> menu(view->deviceMenu("phone-1"));
    findAction(*menu, "Rename\u2026")->trigger();
    Sheet* alert = view->renameAlert();
    ASSERT_NE(alert, nullptr);
    ASSERT_TRUE(alert->isVisible());
    // The field opens holding the current name.
    EXPECT_EQ(view->renameField()->text(), "Ann's iPhone");
    EXPECT_EQ(view->renameField()->placeholderText(), "Name");

    view->renameField()->setText(QString::fromUtf8(GetParam().typed));
    const std::string how = GetParam().how;
    // At most one of these four branches runs for a case; a "how" value that matches none closes
    // nothing, and the null check below then fails.
    if (how == "save") alert->findChild<PushButton*>("saveButton")->click();
    if (how == "cancel") alert->findChild<PushButton*>("cancelButton")->click();
    if (how == "return") QTest::keyClick(view->renameField(), Qt::Key_Return);
    if (how == "escape") QTest::keyClick(view->renameField(), Qt::Key_Escape);
    // Every way out closes the alert, whether or not a name was saved.
    EXPECT_EQ(view->renameAlert(), nullptr);
    EXPECT_EQ(deviceName("phone-1"), GetParam().after);
    EXPECT_EQ(tileNames(), std::vector<std::string>{GetParam().after});
}

// Trimming strips the leading spaces and the trailing space and line feed. A name of only spaces
// keeps the old name, as cancel and escape do.
INSTANTIATE_TEST_SUITE_P(Rename, RenameAlert,
                         testing::Values(RenameCase{"save", "Desk phone", "save", "Desk phone"},
                                         RenameCase{"returnSaves", "Desk phone", "return", "Desk phone"},
                                         RenameCase{"trimmed", "  Desk phone \n", "save", "Desk phone"},
                                         RenameCase{"onlySpaces", "   ", "save", "Ann's iPhone"},
                                         RenameCase{"cancel", "Desk phone", "cancel", "Ann's iPhone"},
                                         RenameCase{"escape", "Desk phone", "escape", "Ann's iPhone"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The alert keeps the device it was opened for. Because phone-1 is forgotten first, Save renames
// nothing, and phone-2 keeps its name.
TEST_F(StatusViewTest, TheAlertRenamesThePhoneItWasOpenedFor) {
    v.pair("phone-2", "Desk");
    show();
    std::unique_ptr<QMenu> menu(view->deviceMenu("phone-1"));
    findAction(*menu, "Rename\u2026")->trigger();
    // Meanwhile the phone is forgotten elsewhere: Save still names phone-1, which is gone.
    v.hub().forgetDevice("phone-1");
    view->renameField()->setText("Renamed");
    view->renameAlert()->findChild<PushButton*>("saveButton")->click();
    EXPECT_EQ(tileNames(), std::vector<std::string>{"Desk"});
    EXPECT_EQ(deviceName("phone-2"), "Desk");
}

// The alert is a child of the view, so destroying the view destroys it too, and the QPointer turns
// null.
TEST_F(StatusViewTest, TheAlertGoesWithTheView) {
    show();
    QWidget* window = view.get();
    view->beginRename(v.hub().pairedDevices().front());
    QPointer<Sheet> alert = view->renameAlert();
    ASSERT_EQ(alert->parentWidget(), window);
    view.reset();
    EXPECT_TRUE(alert.isNull());
}

}  // namespace
}  // namespace quorl::app
