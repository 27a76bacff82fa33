// The tile's "Forget …" and the row's "Delete" are drawn in the system red, light and dark, at both
// pixel ratios, and stay ordinary items for the keyboard.
#include <gtest/gtest.h>

#include <QMenu>
#include <QTest>

#include "Quorl/Windows/DestructiveMenuStyle.h"
#include "Quorl/Windows/DeviceTile.h"
#include "Quorl/Windows/StatusView.h"
#include "Quorl/Windows/Surfaces.h"
#include "Quorl/Windows/WidgetRow.h"
#include "Screenshot.h"
#include "ViewHarness.h"

namespace quorl::app {
namespace {

using test::findAction;
using test::ViewHarness;

// Pixels of an item's rectangle close to the system red (text, or the highlight behind it).
int redPixels(const QImage& menuImage, const QRect& item, const QColor& red) {
    // The image's device pixel ratio turns the item's logical rectangle into device pixels, with
    // right()+1 and bottom()+1 as the exclusive edges: at ratio 2 an item spanning x 10 to 59 is
    // scanned over pixel columns 20 to 119.
    const double ratio = menuImage.devicePixelRatio();
    int count = 0;
    for (int y = static_cast<int>(item.top() * ratio); y < static_cast<int>((item.bottom() + 1) * ratio);
         ++y) {
        for (int x = static_cast<int>(item.left() * ratio); x < static_cast<int>((item.right() + 1) * ratio);
             ++x) {
            const QColor pixel = menuImage.pixelColor(x, y);
            // A pixel counts only when its red, green and blue each differ from the given red by
            // less than 24, so smoothed shades close to the red still count.
            if (std::abs(pixel.red() - red.red()) < 24 && std::abs(pixel.green() - red.green()) < 24 &&
                std::abs(pixel.blue() - red.blue()) < 24) {
                ++count;
            }
        }
    }
    return count;
}

// The name picks the menu and its anchor: only "device" opens the phone's menu, and any other name
// opens the widget's. The two texts are looked up in the open menu with findAction.
struct MenuCase {
    const char* name;
    const char* plain;        // an ordinary item of the menu
    const char* destructive;  // the item drawn in red

    friend void PrintTo(const MenuCase& c, std::ostream* out) { *out << c.name; }
};

// Each test gets a fresh harness with one paired phone and one published widget, and a 420 by 507
// StatusView over its hub. menu() and anchor() then choose between the two by the case's name.
class DestructiveItems : public testing::TestWithParam<MenuCase> {
  protected:
    void SetUp() override {
        v.start();
        v.pair("phone-1", "Ann's iPhone");
        widgetId = v.publish("Weather");
        view = std::make_unique<StatusView>(v.hub(), v.clock);
        view->resize(420, 507);
    }
    QMenu* menu() {
        return std::string(GetParam().name) == "device" ? view->deviceMenu("phone-1")
                                                        : view->widgetMenu(widgetId);
    }
    QWidget& anchor() {
        // The cast gives both branches of the conditional one type, since the tile and the row are
        // different widget classes.
        return std::string(GetParam().name) == "device" ? static_cast<QWidget&>(*view->tile("phone-1"))
                                                        : *view->row(widgetId);
    }

    ViewHarness v;
    std::string widgetId;
    std::unique_ptr<StatusView> view;
};

TEST_P(DestructiveItems, AreDrawnInTheSystemRedAndSelectedOnARedHighlight) {
    // Both appearances at both ratios make four passes per case. The red is resolved for the
    // appearance just set, so each pass compares against its own red.
    for (bool dark : {false, true}) {
        quorl::test::setAppearance(dark);
        const QColor red = Surfaces::systemRed.resolve(dark);
        for (int ratio : {1, 2}) {
            SCOPED_TRACE(testing::Message() << (dark ? "dark" : "light") << " at pixel ratio " << ratio);
            // The view is shown again on every pass because the end of the previous pass hides it.
            ASSERT_TRUE(quorl::test::showOnScreen(*view, ratio));
            QMenu* shown = menu();
            // The menu pops up at the anchor's centre in global coordinates. The settle lets it
            // show and lay out before its geometry and pixels are read.
            shown->popup(anchor().mapToGlobal(anchor().rect().center()));
            ViewHarness::settle();
            QAction* plain = findAction(*shown, GetParam().plain);
            QAction* destructive = findAction(*shown, GetParam().destructive);
            ASSERT_TRUE(plain && destructive);
            // The style's tag is checked as well as the pixels: the destructive item carries it
            // and the plain one doesn't.
            EXPECT_TRUE(DestructiveMenuStyle::isDestructive(*destructive));
            EXPECT_FALSE(DestructiveMenuStyle::isDestructive(*plain));

            const QString name = QStringLiteral("menu-%1-%2").arg(GetParam().name, dark ? "dark" : "light");
            QImage image = shown->grab().toImage();
            image.save(QStringLiteral(QUORL_SCREENSHOT_DIR "/%1@%2x.png").arg(name).arg(ratio));
            EXPECT_GT(redPixels(image, shown->actionGeometry(destructive), red), 10);
            // Zero near-red pixels in the plain item shows that the red comes from the destructive
            // item alone.
            EXPECT_EQ(redPixels(image, shown->actionGeometry(plain), red), 0);

            // Selected, the whole item is red behind white text.
            shown->setActiveAction(destructive);
            image = shown->grab().toImage();
            image.save(QStringLiteral(QUORL_SCREENSHOT_DIR "/%1-selected@%2x.png").arg(name).arg(ratio));
            const QRect item = shown->actionGeometry(destructive);
            // When selected, more than half the item's device pixels must be red. For example, a
            // 200 by 22 item at ratio 2 has 17600 pixels, so more than 8800 must match.
            EXPECT_GT(redPixels(image, item, red), item.width() * item.height() * ratio * ratio / 2);
            // The menu is closed and the view hidden so the next pass pops up and grabs from a
            // clean state.
            shown->close();
            view->hide();
            ViewHarness::settle();
        }
    }
    // The appearance goes back to light so later tests don't inherit dark.
    quorl::test::setAppearance(false);
}

TEST_P(DestructiveItems, AreReachedAndTriggeredFromTheKeyboard) {
    ASSERT_TRUE(quorl::test::showOnScreen(*view, 1));
    QMenu* shown = menu();
    shown->popup(anchor().mapToGlobal(anchor().rect().center()));
    ViewHarness::settle();
    QTest::keyClick(shown, Qt::Key_Down);
    QTest::keyClick(shown, Qt::Key_Down);  // over the separator, to the last item
    // The assertion pins the destructive item at two Down presses from where the menu opens, so
    // moving it breaks this test before Return is pressed.
    ASSERT_EQ(shown->activeAction(), findAction(*shown, GetParam().destructive));
    // Return triggers the highlighted item as a click would. After settling, the tile or row must
    // be gone, which shows the keyboard path really forgets or deletes.
    QTest::keyClick(shown, Qt::Key_Return);
    ViewHarness::settle();
    if (std::string(GetParam().name) == "device") {
        EXPECT_EQ(view->tile("phone-1"), nullptr);
    } else {
        EXPECT_EQ(view->row(widgetId), nullptr);
    }
}

// The name lambda turns each case's name into the test's suffix, so failures read as .../device or
// .../widget.
INSTANTIATE_TEST_SUITE_P(Menus, DestructiveItems,
                         testing::Values(MenuCase{"device", "Rename\u2026", "Forget Ann's iPhone"},
                                         MenuCase{"widget", "Show on iPhone", "Delete"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorl::app
