/*
 * Drives AnimatedValue with a SteppedFrameClock, advancing time by hand and reading value() after
 * each step. Timed motions follow a cubic Bézier over a fixed duration, springs run until they
 * settle, and a retarget starts from the current value. Each test also checks frameHolders(), the
 * clock's count of frame subscribers, so a finished, stopped, jumped or destroyed value must
 * release its hold.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Quorl/Windows/AnimatedValue.h"
#include "SteppedFrameClock.h"

namespace quorl::app {
namespace {

constexpr CubicBezier kLinear{0, 0, 1, 1};

TEST(AnimatedValue, TimedMotionFollowsItsCurveAndStopsAtTheTarget) {
    test::SteppedFrameClock clock;
    AnimatedValue value(0, clock);
    value.animateTo(10, Timed{1.0, kLinear});
    EXPECT_EQ(clock.frameHolders(), 1);
    clock.advance(0.25);
    EXPECT_NEAR(value.value(), 2.5, 1e-9);
    clock.advance(0.5);
    EXPECT_NEAR(value.value(), 7.5, 1e-9);
    // The total of 1.25 s runs past the 1 s duration, yet the value lands exactly on 10 rather
    // than beyond it.
    clock.advance(0.5);
    EXPECT_EQ(value.value(), 10);
    EXPECT_FALSE(value.isRunning());
    EXPECT_EQ(clock.frameHolders(), 0);
}

TEST(AnimatedValue, ARetargetStartsFromWhereTheValueIs) {
    test::SteppedFrameClock clock;
    AnimatedValue value(1, clock);
    // kEaseInOut reaches half at half the duration (0.15 of 0.3 s), so the value sits halfway from
    // 1 to 0.
    value.animateTo(0, Timed{0.3, kEaseInOut});
    clock.advance(0.15);
    ASSERT_NEAR(value.value(), 0.5, 1e-9);
    // The new linear run starts at 0.5, not at 1, so half its duration gives 0.25, and the
    // retarget leaves a single frame hold.
    value.animateTo(0, Timed{0.3, kLinear});
    clock.advance(0.15);
    EXPECT_NEAR(value.value(), 0.25, 1e-9);
    EXPECT_EQ(clock.frameHolders(), 1);
}

TEST(AnimatedValue, ZeroDurationJumpsWithoutFrames) {
    test::SteppedFrameClock clock;
    AnimatedValue value(1, clock);
    int changes = 0;
    QObject::connect(&value, &AnimatedValue::valueChanged, [&changes] { ++changes; });
    value.animateTo(0, Timed{0, kEaseInOut});
    EXPECT_EQ(value.value(), 0);
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(value.isRunning());
    EXPECT_EQ(clock.frameHolders(), 0);
}

TEST(AnimatedValue, SpringOvershootsThenSettlesExactlyAndStops) {
    test::SteppedFrameClock clock;
    AnimatedValue value(1, clock);
    value.animateTo(1.12, Spring{0.15, 0.4});
    double highest = 1;
    // The 120-frame cap stops the loop after 2 s of simulated time if the spring never settles.
    for (int frame = 0; frame < 120 && value.isRunning(); ++frame) {
        clock.advance(1.0 / 60);
        highest = std::max(highest, value.value());
    }
    EXPECT_GT(highest, 1.12 + 0.02);  // a bounce: about a quarter of the jump
    EXPECT_LT(highest, 1.12 + 0.04);
    EXPECT_FALSE(value.isRunning());
    EXPECT_EQ(value.value(), 1.12);
    EXPECT_EQ(clock.frameHolders(), 0);
}

TEST(AnimatedValue, ASpringRetargetedMidFlightKeepsItsMomentum) {
    test::SteppedFrameClock clock;
    AnimatedValue value(1, clock);
    value.animateTo(1.12, Spring{0.15, 0.4});
    clock.advance(0.02);
    const double before = value.value();
    value.animateTo(1, Spring{0.34, 0.6});
    clock.advance(1.0 / 60);
    // Still rising for a moment: the velocity carried over.
    EXPECT_GT(value.value(), before);
    clock.advance(2);
    EXPECT_EQ(value.value(), 1);
    EXPECT_EQ(clock.frameHolders(), 0);
}

TEST(AnimatedValue, SetValueStopsTheMotion) {
    test::SteppedFrameClock clock;
    AnimatedValue value(0, clock);
    value.animateTo(1, Timed{1, kLinear});
    clock.advance(0.5);
    value.setValue(3);
    clock.advance(1);
    EXPECT_EQ(value.value(), 3);
    EXPECT_EQ(clock.frameHolders(), 0);
}

TEST(AnimatedValue, DestroyedWhileRunningReleasesTheFrames) {
    test::SteppedFrameClock clock;
    auto value = std::make_unique<AnimatedValue>(0, clock);
    value->animateTo(1, Timed{1, kLinear});
    ASSERT_EQ(clock.frameHolders(), 1);
    value.reset();
    EXPECT_EQ(clock.frameHolders(), 0);
    // Advancing after destruction must not reach the freed value.
    clock.advance(1);
}

}  // namespace
}  // namespace quorl::app
