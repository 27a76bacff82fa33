#include <gtest/gtest.h>

#include <QTest>
#include <QWindow>
#include <memory>

#include "PressCounter.h"
#include "Quorl/Windows/BirdBeatView.h"
#include "Quorl/Windows/RippleRing.h"
#include "Quorl/Windows/Theme.h"
#include "Screenshot.h"
#include "SteppedFrameClock.h"

namespace quorl::app {
namespace {

using Ids = std::vector<std::int64_t>;

TEST(RippleRing, GrowsAndFadesOnceShownThenStaysGone) {
    test::SteppedFrameClock clock;
    RippleRing ring(clock);
    clock.advance(0.1);
    EXPECT_EQ(ring.progress(), 0);  // not shown yet: not started
    EXPECT_DOUBLE_EQ(ring.scale(), 0.6);
    EXPECT_DOUBLE_EQ(ring.ringOpacity(), 0.6);

    const QImage start = test::screenshot(ring, QStringLiteral("ripple-start"), 2);
    const QColor background = Theme::background.resolve(false);
    // The ring's line crosses the middle row 9.6 pixels out from the centre.
    EXPECT_NE(test::pixelAt(start, 40 + 9.6, 40), background);
    EXPECT_EQ(test::pixelAt(start, 40, 40), background);

    clock.advance(0.155);  // a quarter of 0.62 s
    EXPECT_NEAR(ring.progress(), 0.7013234030452207, 1e-9);
    clock.advance(0.465);
    EXPECT_EQ(ring.progress(), 1);
    EXPECT_DOUBLE_EQ(ring.scale(), 2.4);
    EXPECT_EQ(ring.ringOpacity(), 0);
    EXPECT_EQ(clock.frameHolders(), 0);

    ring.hide();
    const QImage end = test::screenshot(ring, QStringLiteral("ripple-end"), 2);
    EXPECT_EQ(ring.progress(), 1);  // shown again: it does not start over
    for (int y = 0; y < end.height(); ++y) {
        for (int x = 0; x < end.width(); ++x) ASSERT_EQ(end.pixelColor(x, y), background) << x << "," << y;
    }
}

class BirdBeatViewTest : public testing::Test {
  protected:
    test::SteppedFrameClock clock;
    std::unique_ptr<BirdBeatView> view = std::make_unique<BirdBeatView>(clock);
};

TEST_F(BirdBeatViewTest, TwoBeatsATenthApart) {
    view->beat();
    EXPECT_TRUE(view->isBeating());
    EXPECT_EQ(view->ripples(), Ids{1});
    clock.advance(0.1);
    EXPECT_GT(view->birdScale(), 1.05);
    view->beat();
    EXPECT_EQ(view->ripples(), (Ids{1, 2}));

    clock.advance(0.079);
    EXPECT_TRUE(view->isBeating());
    clock.advance(0.001);  // 0.18 s: the first beat's reset shrinks it
    EXPECT_FALSE(view->isBeating());
    clock.advance(0.1);  // 0.28 s: the second reset finds it small already
    EXPECT_FALSE(view->isBeating());

    clock.advance(0.419);
    EXPECT_EQ(view->ripples(), (Ids{1, 2}));
    clock.advance(0.001);  // 0.7 s after the first beat
    EXPECT_EQ(view->ripples(), Ids{2});
    clock.advance(0.1);
    EXPECT_EQ(view->ripples(), Ids{});

    clock.advance(2);
    EXPECT_EQ(view->birdScale(), 1);
    EXPECT_EQ(clock.frameHolders(), 0);

    view->beat();  // ids are never reused
    EXPECT_EQ(view->ripples(), Ids{3});
}

// A phone can pulse thousands of times a second; the rings on screen stay a handful, the newest ones.
TEST_F(BirdBeatViewTest, AFloodOfBeatsReusesTheOldestRings) {
    for (int beat = 0; beat < 100; ++beat) view->beat();
    const auto rings = view->findChildren<RippleRing*>();
    EXPECT_EQ(rings.size(), static_cast<qsizetype>(BirdBeatView::kMaxRings));
    EXPECT_EQ(view->ripples(), (Ids{95, 96, 97, 98, 99, 100}));
    for (RippleRing* ring : rings) EXPECT_EQ(ring->progress(), 0);  // each started over just now

    clock.advance(0.3);
    view->beat();  // sends out the ring of beat 95 again
    EXPECT_EQ(view->ripples(), (Ids{96, 97, 98, 99, 100, 101}));
    EXPECT_EQ(view->findChildren<RippleRing*>().size(), static_cast<qsizetype>(BirdBeatView::kMaxRings));
    clock.advance(0.4);  // 0.7 s after the flood: only the ring of beat 101 is left
    EXPECT_EQ(view->ripples(), Ids{101});
    clock.advance(0.3);
    EXPECT_EQ(view->ripples(), Ids{});
    EXPECT_EQ(clock.pendingCalls(), 0);
}

TEST_F(BirdBeatViewTest, TheBirdJumpsWithASpringAndComesBack) {
    view->beat();
    double highest = 1;
    for (int frame = 0; frame < 11; ++frame) {  // until the reset at 0.18 s
        clock.advance(1.0 / 60);
        highest = std::max(highest, view->birdScale());
    }
    EXPECT_GT(highest, 1.12);  // it bounces past the target
    clock.advance(1.5);
    EXPECT_EQ(view->birdScale(), 1);
}

TEST_F(BirdBeatViewTest, NothingScheduledOutlivesTheView) {
    view->beat();
    clock.advance(0.05);
    view->beat();
    ASSERT_GT(clock.pendingCalls(), 0);
    view.reset();
    EXPECT_EQ(clock.pendingCalls(), 0);
    EXPECT_EQ(clock.frameHolders(), 0);
    clock.advance(1);
}

TEST(BirdBeatView, ClicksPassThroughToTheWidgetBelow) {
    test::SteppedFrameClock clock;
    QWidget window;
    window.resize(120, 120);
    auto* below = new test::PressCounter(&window);
    below->setGeometry(window.rect());
    auto* bird = new BirdBeatView(clock, &window);
    bird->move(20, 20);
    ASSERT_TRUE(test::showOnScreen(window, 1));
    bird->beat();
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(60, 60));
    EXPECT_EQ(below->presses, 1);
}

TEST_F(BirdBeatViewTest, Screenshot) {
    for (bool dark : {false, true}) {
        test::setAppearance(dark);
        BirdBeatView beating(clock);
        test::screenshot(beating, QStringLiteral("bird-beat-%1").arg(dark ? "dark" : "light"), 2);
        beating.beat();
        clock.advance(0.2);
        beating.beat();
        clock.advance(0.08);
        const QImage image =
            test::screenshot(beating, QStringLiteral("bird-beat-rings-%1").arg(dark ? "dark" : "light"), 2);
        // The bird's body, a little below and left of the middle, is solid accent.
        EXPECT_EQ(test::pixelAt(image, 38, 44), Theme::accent.resolve(dark));
    }
    test::setAppearance(false);
}

}  // namespace
}  // namespace quorl::app
