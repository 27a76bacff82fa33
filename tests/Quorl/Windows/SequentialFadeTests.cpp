/*
 * Tests SequentialFade<std::string>, which shows content made by a factory for the current key
 * and, when the key changes, fades the old content out fully, swaps in new content, then fades it
 * in. The fixture's SteppedFrameClock moves time only when a test advances it. The factory records
 * each key it builds in built, so the tests can tell which contents were ever made. The checks
 * cover timing at leg boundaries, a change during a fade, a key that returns to the shown one,
 * legs of zero or less, deletion of the old content, and nothing running after the fade is
 * destroyed.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Quorl/Windows/SequentialFade.h"
#include "SteppedFrameClock.h"

namespace quorl::app {
namespace {

class SequentialFadeTest : public testing::Test {
  protected:
    std::unique_ptr<SequentialFade<std::string>> makeFade(const std::string& key, double leg) {
        return std::make_unique<SequentialFade<std::string>>(
            key, leg,
            [this](const std::string& k) {
                // Records each build, so a test can show that a skipped key's content was never
                // made.
                built.push_back(k);
                auto* label = new QLabel(QString::fromStdString(k));
                // The object name carries the key, which shownContent reads back.
                label->setObjectName(QString::fromStdString(k));
                return label;
            },
            clock);
    }

    static std::string shownContent(const FadeContainer& fade) {
        // An empty string stands for no content at all.
        return fade.content() ? fade.content()->objectName().toStdString() : std::string();
    }

    test::SteppedFrameClock clock;
    std::vector<std::string> built;
};

TEST_F(SequentialFadeTest, ShowsTheFirstKeyAtFullOpacityAtOnce) {
    auto fade = makeFade("A", 0.3);
    EXPECT_EQ(shownContent(*fade), "A");
    EXPECT_EQ(fade->opacity(), 1);
    EXPECT_FALSE(fade->isTransitioning());
    // Without a transition the fade must not hold the clock's frames.
    EXPECT_EQ(clock.frameHolders(), 0);
    EXPECT_EQ(built, std::vector<std::string>{"A"});
}

TEST_F(SequentialFadeTest, FadesOutCompletelyBeforeTheNewContentFadesIn) {
    auto fade = makeFade("A", 0.3);
    fade->setKey("B");
    clock.advance(0.15);
    EXPECT_EQ(shownContent(*fade), "A");
    EXPECT_NEAR(fade->opacity(), 0.5, 1e-9);  // ease-in-out is halfway at half time
    // At 0.3 s the fade-out ends and B is swapped in at opacity 0; the fade-in then takes another
    // 0.3 s, until 0.6 s.
    clock.advance(0.15);
    EXPECT_EQ(shownContent(*fade), "B");
    EXPECT_EQ(fade->shown(), "B");
    EXPECT_EQ(fade->opacity(), 0);
    clock.advance(0.15);
    EXPECT_NEAR(fade->opacity(), 0.5, 1e-9);
    clock.advance(0.15);
    EXPECT_EQ(fade->opacity(), 1);
    EXPECT_EQ(clock.frameHolders(), 0);
}

TEST_F(SequentialFadeTest, AChangeDuringATransitionCancelsItsSwap) {
    auto fade = makeFade("A", 0.3);
    fade->setKey("B");
    clock.advance(0.1);
    const double opacityAtChange = fade->opacity();
    // Changing to C at 0.1 s, during the fade-out toward B, drops the swap to B.
    fade->setKey("C");
    // The new fade-out starts from the current opacity.
    clock.advance(0);
    EXPECT_NEAR(fade->opacity(), opacityAtChange, 1e-9);
    // The new fade-out takes a full leg from the change even though it starts below opacity 1: A
    // is still shown at 0.299 s and C appears at 0.3 s.
    clock.advance(0.299);
    EXPECT_EQ(shownContent(*fade), "A");
    clock.advance(0.001);
    EXPECT_EQ(shownContent(*fade), "C");
    clock.advance(0.3);
    EXPECT_EQ(fade->opacity(), 1);
    // Only A and C were built: B was never made.
    EXPECT_EQ(built, (std::vector<std::string>{"A", "C"}));  // B's content was never made
}

TEST_F(SequentialFadeTest, AKeyBackToTheShownOneFadesItBackIn) {
    auto fade = makeFade("A", 0.3);
    QWidget* first = fade->content();
    fade->setKey("B");
    clock.advance(0.2);
    // Returning to A mid fade-out ends the transition, yet the next check finds the same widget
    // back at opacity 1, with nothing built and no calls left pending.
    fade->setKey("A");
    EXPECT_FALSE(fade->isTransitioning());
    clock.advance(0.5);
    EXPECT_EQ(fade->content(), first);
    EXPECT_EQ(fade->opacity(), 1);
    EXPECT_EQ(built, std::vector<std::string>{"A"});
    EXPECT_EQ(clock.pendingCalls(), 0);
}

TEST_F(SequentialFadeTest, ZeroLegSwapsWithoutAVisibleFade) {
    // A leg of zero, a negative leg and NaN all count as no visible fade.
    for (double leg : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        auto fade = makeFade("A", leg);
        fade->setKey("B");
        // The opacity drops to 0 at once, and a single zero-length advance swaps in B and restores
        // full opacity.
        EXPECT_EQ(fade->opacity(), 0);
        clock.advance(0);
        EXPECT_EQ(shownContent(*fade), "B");
        EXPECT_EQ(fade->opacity(), 1);
    }
}

TEST_F(SequentialFadeTest, TheOldContentIsDeletedAfterTheSwap) {
    auto fade = makeFade("A", 0.3);
    QPointer<QWidget> old = fade->content();
    fade->setKey("B");
    clock.advance(0.3);
    // Right after the swap the old content is hidden but not yet deleted.
    EXPECT_TRUE(old->isHidden());
    // Deletion is deferred, so posting the DeferredDelete events runs it; the QPointer then
    // becomes null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
}

TEST_F(SequentialFadeTest, NothingRunsAfterTheFadeIsGone) {
    auto fade = makeFade("A", 0.3);
    fade->setKey("B");
    clock.advance(0.1);
    // Destroying the fade in the middle of a fade-out must release its frame hold and cancel
    // pending calls; the later advance would otherwise build B.
    fade.reset();
    EXPECT_EQ(clock.pendingCalls(), 0);
    EXPECT_EQ(clock.frameHolders(), 0);
    clock.advance(1);
    EXPECT_EQ(built, std::vector<std::string>{"A"});
}

}  // namespace
}  // namespace quorl::app
