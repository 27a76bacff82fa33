// The curves the window's animations move along: cubic timing curves and a damped spring. Pure
// functions of time, safe from any thread.
#pragma once

namespace quorl::app {

// A timing curve through (0, 0), two control points and (1, 1), as in CSS and most animation
// toolkits: maps the elapsed fraction of the duration to the fraction of the change made.
struct CubicBezier {
    double x1 = 0;
    double y1 = 0;
    double x2 = 1;
    double y2 = 1;

    // progress is clamped to [0, 1]; the result is exact at both ends.
    double valueAt(double progress) const;
};

// The usual ease-in-out curve: slow start, slow end.
inline constexpr CubicBezier kEaseInOut{0.42, 0, 0.58, 1};

// A spring of unit mass described the way designers do: response is the period in seconds of the
// undamped oscillation, dampingFraction is 1 for critical damping and less for a bounce.
struct Spring {
    double response = 0.5;
    double dampingFraction = 0.825;
};

// Where a spring released at displacement x0 from its rest point, moving at v0, is after t seconds.
struct SpringState {
    double displacement = 0;
    double velocity = 0;
};
SpringState springStateAt(const Spring& spring, double x0, double v0, double t);

}  // namespace quorl::app
