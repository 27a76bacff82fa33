/*
 * Tests the behaviour of RootView, built on a ViewHarness hub and stepped clock and shown on the
 * ratio-1 screen in SetUp. Time moves only through v.clock.advance, so fade legs, ring lifetimes
 * and scheduled calls can be checked at exact moments. Other checks cover which child takes a
 * press, what the window buttons do, opening and closing the gallery and pairing sheets, and
 * keeping keyboard focus inside an open sheet.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "Quorl/Windows/AddDeviceTile.h"
#include "Quorl/Windows/BirdBeatView.h"
#include "Quorl/Windows/HeaderMenu.h"
#include "Quorl/Windows/PairingPanel.h"
#include "Quorl/Windows/PushButton.h"
#include "Quorl/Windows/RootView.h"
#include "Quorl/Windows/SequentialFade.h"
#include "Quorl/Windows/Sheet.h"
#include "Quorl/Windows/StatusView.h"
#include "Quorl/Windows/TextLabel.h"
#include "Quorl/Windows/WindowButtons.h"
#include "Quorl/Windows/WindowDragArea.h"
#include "Screenshot.h"
#include "ViewHarness.h"

namespace quorl::app {
namespace {

using Ids = std::vector<std::int64_t>;
using test::ViewHarness;

class RootViewTest : public testing::Test {
  protected:
    void SetUp() override {
        v.start();
        view = std::make_unique<RootView>(v.hub(), v.clock);
        // Every test starts with the view shown, so childAt, mouse clicks and key clicks reach
        // real windows.
        ASSERT_TRUE(quorl::test::showOnScreen(*view, 1));
    }
    QWidget* bodyContent() { return view->body().content(); }
    // The body shows the status view exactly when its content casts to StatusView.
    bool showsStatus() { return qobject_cast<StatusView*>(bodyContent()) != nullptr; }
    Sheet* sheet(const char* name) { return view->findChild<Sheet*>(name); }

    ViewHarness v;
    std::unique_ptr<RootView> view;
};

TEST_F(RootViewTest, BeforeAnyPhoneIsPairedTheBodyIsThePairingPanelAtOnce) {
    auto* panel = qobject_cast<PairingPanel*>(bodyContent());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->findChild<TextLabel*>("headline")->text(), "Pair your iPhone");
    // The first content is not faded in: full opacity and no transition from the start.
    EXPECT_EQ(view->body().opacity(), 1);
    EXPECT_FALSE(view->body().isTransitioning());
    EXPECT_EQ(view->size(), QSize(RootView::kWidth, RootView::kHeight));
}

TEST_F(RootViewTest, TheFirstPhoneFadesThePanelOutAndTheStatusIn) {
    v.pair("phone-1", "Ann's iPhone");
    // Halfway through the 0.3 s fade-out: the panel is still shown, partly faded.
    v.clock.advance(0.15);
    EXPECT_FALSE(showsStatus());
    EXPECT_LT(view->body().opacity(), 1);
    // At 0.3 s the content is swapped at opacity 0; the fade-in then takes another 0.3 s, up to
    // 0.6 s.
    v.clock.advance(0.15);
    EXPECT_TRUE(showsStatus());
    EXPECT_EQ(view->body().opacity(), 0);
    v.clock.advance(0.3);
    EXPECT_EQ(view->body().opacity(), 1);

    v.hub().forgetDevice("phone-1");  // the last phone: back to the panel
    v.clock.advance(0.3);
    EXPECT_FALSE(showsStatus());
    // 0.31 s more runs a little past the end of the fade-in, after which no frame callbacks may
    // remain held.
    v.clock.advance(0.31);
    EXPECT_EQ(view->body().opacity(), 1);
    EXPECT_EQ(v.clock.frameHolders(), 0);
}

TEST_F(RootViewTest, EveryPulseMakesTheBirdJumpAndSendsARing) {
    v.hub().handlePulse(kit::JSONValue::Object{});
    v.clock.advance(0.1);
    v.hub().handlePulse(kit::JSONValue::Object{});
    EXPECT_TRUE(view->bird().isBeating());
    // Each pulse adds a ring with the next id: two pulses, at 0 s and 0.1 s, give rings 1 and 2.
    EXPECT_EQ(view->bird().ripples(), (Ids{1, 2}));
    v.clock.advance(0.6);
    // At 0.7 s ring 1 (age 0.7) is gone and ring 2 (age 0.6) is still there; at 0.8 s ring 2 has
    // gone too. A ring therefore lives more than 0.6 s and at most 0.7 s.
    EXPECT_EQ(view->bird().ripples(), Ids{2});
    v.clock.advance(0.1);
    EXPECT_EQ(view->bird().ripples(), Ids{});

    v.hub().handlePulse(kit::JSONValue::Object{});
    // Destroying the view mid-beat must cancel its scheduled calls; the advance afterwards would
    // run any that were left.
    view.reset();  // nothing it scheduled outlives it
    EXPECT_EQ(v.clock.pendingCalls(), 0);
    v.clock.advance(1);
}

TEST_F(RootViewTest, PressesOnTheBirdReachTheDragAreaAndTheMenuButtonIsItsOwn) {
    const QPointF bird = QRectF(view->bird().geometry()).center();
    // The bird sits at the centre of the header, in both directions.
    EXPECT_EQ(bird.y(), RootView::kHeaderHeight / 2.0);
    EXPECT_EQ(bird.x(), RootView::kWidth / 2.0);
    // The child under the bird's centre is the drag area, so the bird itself does not take
    // presses.
    EXPECT_NE(qobject_cast<WindowDragArea*>(view->childAt(bird.toPoint())), nullptr);
    const QPoint menu = view->headerMenu().mapTo(view.get(), view->headerMenu().rect().center());
    EXPECT_EQ(view->childAt(menu), &view->headerMenu());
}

// The view is the window itself here: its leading buttons close and minimise it, and a press on them
// is theirs, not the start of a window drag.
TEST_F(RootViewTest, TheLeadingButtonsCloseAndMinimiseTheWindow) {
    auto* close = view->findChild<WindowButton*>("closeWindowButton");
    auto* minimize = view->findChild<WindowButton*>("minimizeWindowButton");
    ASSERT_NE(close, nullptr);
    ASSERT_NE(minimize, nullptr);
    // The close button's right edge lies left of x = 78, in the leading corner.
    EXPECT_LT(close->mapTo(view.get(), close->rect().topRight()).x(), 78);

    QTest::mouseClick(minimize, Qt::LeftButton);
    EXPECT_TRUE(view->windowState().testFlag(Qt::WindowMinimized));
    // Restores the window before the close click, so the close is tested on a normal window.
    view->showNormal();
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(view->isVisible());
}

TEST_F(RootViewTest, BrowseWidgetsOpensTheGalleryAndDoneReturnOrEscapeClosesIt) {
    // The same open and close cycle is tested once for each way of closing.
    for (const char* how : {"done", "return", "escape"}) {
        view->headerMenu().browseAction().trigger();
        ASSERT_TRUE(view->isGalleryShown()) << how;
        Sheet* gallery = sheet("gallerySheet");
        EXPECT_EQ(gallery->cardGeometry().size(), QSize(372, 320));
        if (std::string(how) == "done") gallery->findChild<PushButton*>("doneButton")->click();
        if (std::string(how) == "return") QTest::keyClick(gallery, Qt::Key_Return);
        if (std::string(how) == "escape") QTest::keyClick(gallery, Qt::Key_Escape);
        EXPECT_FALSE(view->isGalleryShown()) << how;
        // The sheet is gone from the widget tree only after pending work has run.
        ViewHarness::settle();
        EXPECT_EQ(sheet("gallerySheet"), nullptr) << how;
    }
}

TEST_F(RootViewTest, ThePairingSheetStaysOpenWhileAPhonePairs) {
    v.pair("phone-1", "Ann's iPhone");
    v.clock.advance(0.6);
    ASSERT_TRUE(showsStatus());
    // The status view's add tile opens the pairing sheet.
    static_cast<StatusView*>(bodyContent())->addTile().click();
    ASSERT_TRUE(view->isPairingSheetShown());
    Sheet* pairing = sheet("pairingSheet");
    EXPECT_EQ(pairing->cardGeometry().size(), QSize(372, 460));
    EXPECT_EQ(pairing->findChild<TextLabel*>("headline")->text(), "Pair another iPhone");

    v.pair("phone-2", "Desk");
    // Pairing a second phone must not close the sheet that was opened for it.
    EXPECT_TRUE(view->isPairingSheetShown());
    QTest::keyClick(pairing, Qt::Key_Return);  // "Done" is the default
    EXPECT_FALSE(view->isPairingSheetShown());
}

TEST_F(RootViewTest, TabStaysInsideAnOpenSheet) {
    view->setGalleryShown(true);
    Sheet* gallery = sheet("gallerySheet");
    // Each of twelve Tab presses must leave focus inside the gallery sheet; the message names the
    // press at which focus left.
    for (int press = 0; press < 12; ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_TRUE(gallery->isAncestorOf(QApplication::focusWidget()))
            << "after " << press + 1 << " presses";
    }
}

}  // namespace
}  // namespace quorl::app
