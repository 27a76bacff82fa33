/*
 * Checks the easing code against known numbers. CubicBezier::valueAt is compared with values from
 * a separate bisection solver, clamps progress outside 0 to 1 and NaN, and rises monotonically.
 * springStateAt gives a spring's displacement and velocity after a time from a start state. It is
 * tested against closed-form results in the underdamped, critically damped and overdamped regimes,
 * against a numeric derivative for velocity, and with a zero response.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "Quorl/Windows/Easing.h"

namespace quorl::app {
namespace {

struct CurveCase {
    CubicBezier curve;
    double progress;
    // The expected eased value at the given progress.
    double value;  // from an independent bisection solver

    friend void PrintTo(const CurveCase& c, std::ostream* out) {
        *out << "(" << c.curve.x1 << ", " << c.curve.y1 << ", " << c.curve.x2 << ", " << c.curve.y2 << ") at "
             << c.progress << " is " << c.value;
    }
};

class CubicBezierValues : public testing::TestWithParam<CurveCase> {};

TEST_P(CubicBezierValues, MatchTheReference) {
    // The curve is solved to within 1e-7 of the reference.
    EXPECT_NEAR(GetParam().curve.valueAt(GetParam().progress), GetParam().value, 1e-7);
}

constexpr CubicBezier kRipple{0.2, 0.7, 0.25, 1.0};

INSTANTIATE_TEST_SUITE_P(
    Curves, CubicBezierValues,
    testing::Values(CurveCase{kEaseInOut, 0, 0}, CurveCase{kEaseInOut, 0.1, 0.019722453548311196},
                    CurveCase{kEaseInOut, 0.25, 0.1291619310473198}, CurveCase{kEaseInOut, 0.5, 0.5},
                    CurveCase{kEaseInOut, 0.75, 0.8708380689526802},
                    CurveCase{kEaseInOut, 0.9, 0.9802775464516889}, CurveCase{kEaseInOut, 1, 1},
                    CurveCase{kRipple, 0.1, 0.34492124706314764},
                    CurveCase{kRipple, 0.25, 0.7013234030452207}, CurveCase{kRipple, 0.5, 0.9203757579416989},
                    CurveCase{kRipple, 0.75, 0.9857548934984304}, CurveCase{kRipple, 0.9, 0.998050863145476},
                    CurveCase{CubicBezier{0, 0, 1, 1}, 0.3, 0.3},
                    // Out of range and not a number: clamped, exact at the ends.
                    CurveCase{kRipple, -2, 0}, CurveCase{kRipple, 7, 1},
                    CurveCase{kRipple, std::numeric_limits<double>::quiet_NaN(), 0}));

// The curves are sampled at 1000 steps; the 1e-12 slack allows rounding in the solver without
// hiding a real dip.
TEST(CubicBezier, RisesMonotonically) {
    for (const CubicBezier& curve : {kEaseInOut, kRipple}) {
        double previous = 0;
        for (int i = 1; i <= 1000; ++i) {
            const double value = curve.valueAt(i / 1000.0);
            EXPECT_GE(value, previous - 1e-12) << i;
            previous = value;
        }
    }
}

// A spring pulled from 0 to 1 starts at displacement -1 and rest.
TEST(Spring, UnderdampedOvershootsByTheTextbookAmount) {
    // Response 0.15 and damping fraction 0.4. With omega = 2π/0.15 ≈ 41.89, the damped frequency
    // is omega·√(1−0.4²) ≈ 38.39, so the first peak comes at π/38.39 ≈ 0.0818 s.
    const Spring spring{0.15, 0.4};
    const double omega = 2 * std::numbers::pi / spring.response;
    // The 0.16 here is the damping fraction, 0.4, squared.
    const double peakTime = std::numbers::pi / (omega * std::sqrt(1 - 0.16));
    const SpringState peak = springStateAt(spring, -1, 0, peakTime);
    // The textbook overshoot is exp(−0.4π/√0.84) ≈ 0.2538 past the target, starting from −1 at
    // rest.
    EXPECT_NEAR(peak.displacement, 0.2538267219801087, 1e-9);
    // At the peak the spring turns, so its velocity is zero.
    EXPECT_NEAR(peak.velocity, 0, 1e-9);
    const SpringState start = springStateAt(spring, -1, 0, 0);
    EXPECT_DOUBLE_EQ(start.displacement, -1);
    EXPECT_DOUBLE_EQ(start.velocity, 0);
}

TEST(Spring, CriticallyDampedNeverOvershoots) {
    const Spring spring{1, 1};
    // With damping 1 and response 1, ω = 2π and x(t) = −(1+ωt)e^(−ωt). At t = 1 this is −7.2832 ×
    // 0.001867 ≈ −0.0136.
    EXPECT_NEAR(springStateAt(spring, -1, 0, 1).displacement, -0.013600931465574938, 1e-12);
    // From 0 to 4 s in 0.01 s steps the displacement never passes zero.
    for (int i = 0; i <= 400; ++i) EXPECT_LE(springStateAt(spring, -1, 0, i / 100.0).displacement, 0);
}

TEST(Spring, OverdampedCreepsWithoutCrossing) {
    // Damping fraction 2 is overdamped. Over 3 s the displacement only rises toward zero and never
    // crosses it.
    const Spring spring{0.3, 2};
    double previous = -1;
    for (int i = 1; i <= 300; ++i) {
        const double displacement = springStateAt(spring, -1, 0, i / 100.0).displacement;
        EXPECT_LE(displacement, 0);
        EXPECT_GE(displacement, previous);
        previous = displacement;
    }
}

struct VelocityCase {
    Spring spring;
    double x0;
    double v0;

    friend void PrintTo(const VelocityCase& c, std::ostream* out) {
        *out << "response " << c.spring.response << " damping " << c.spring.dampingFraction << " from "
             << c.x0 << " at " << c.v0;
    }
};

class SpringVelocity : public testing::TestWithParam<VelocityCase> {};

// The reported velocity is the derivative of the displacement, in every damping regime, also when
// the spring starts moving (a retarget mid-flight).
TEST_P(SpringVelocity, IsTheDerivativeOfTheDisplacement) {
    const auto& [spring, x0, v0] = GetParam();
    const SpringState start = springStateAt(spring, x0, v0, 0);
    // At time zero the state must be exactly the start, also for a spring that is already moving.
    EXPECT_NEAR(start.displacement, x0, 1e-12);
    EXPECT_NEAR(start.velocity, v0, 1e-9);
    constexpr double h = 1e-6;
    for (double t : {0.01, 0.05, 0.1, 0.3}) {
        // A central difference with h = 1e-6. The tolerance is 1e-4, relative to the slope's size
        // plus one, so large and near-zero slopes are both judged fairly.
        const double numeric = (springStateAt(spring, x0, v0, t + h).displacement -
                                springStateAt(spring, x0, v0, t - h).displacement) /
                               (2 * h);
        EXPECT_NEAR(springStateAt(spring, x0, v0, t).velocity, numeric, 1e-4 * (1 + std::abs(numeric))) << t;
    }
}

// Damping 0.4 and 0.6 are underdamped, 1 is critical and 1.5 overdamped. Three cases start with a
// nonzero velocity, as after a retarget.
INSTANTIATE_TEST_SUITE_P(Regimes, SpringVelocity,
                         testing::Values(VelocityCase{{0.15, 0.4}, -0.12, 0},
                                         VelocityCase{{0.34, 0.6}, 0.12, -3}, VelocityCase{{0.5, 1}, 1, 2},
                                         VelocityCase{{0.5, 1.5}, -1, 4}));

TEST(Spring, WithoutAPeriodIsAtRest) {
    // With a response of zero there is no period, and the state is zero whatever the start.
    const SpringState state = springStateAt(Spring{0, 0.5}, 1, 1, 0.1);
    EXPECT_EQ(state.displacement, 0);
    EXPECT_EQ(state.velocity, 0);
}

}  // namespace
}  // namespace quorl::app
