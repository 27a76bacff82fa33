#include "Quorl/Windows/Easing.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorl::app {
namespace {

// One coordinate of the curve at parameter s; the end points are 0 and 1.
double bezier(double p1, double p2, double s) {
    const double inverse = 1 - s;
    return 3 * inverse * inverse * s * p1 + 3 * inverse * s * s * p2 + s * s * s;
}

double bezierSlope(double p1, double p2, double s) {
    const double inverse = 1 - s;
    return 3 * inverse * inverse * p1 + 6 * inverse * s * (p2 - p1) + 3 * s * s * (1 - p2);
}

// The parameter at which the curve reaches x. x(s) rises monotonically when both control x values
// lie in [0, 1]: Newton's method converges in a few steps, bisection catches flat spots.
double parameterFor(double x1, double x2, double x) {
    double s = x;
    for (int i = 0; i < 8; ++i) {
        const double error = bezier(x1, x2, s) - x;
        if (std::abs(error) < 1e-9) return s;
        const double slope = bezierSlope(x1, x2, s);
        if (std::abs(slope) < 1e-6) break;
        s = std::clamp(s - error / slope, 0.0, 1.0);
    }
    double low = 0;
    double high = 1;
    s = x;
    for (int i = 0; i < 60 && high - low > 1e-12; ++i) {
        if (bezier(x1, x2, s) < x) {
            low = s;
        } else {
            high = s;
        }
        s = (low + high) / 2;
    }
    return s;
}

}  // namespace

double CubicBezier::valueAt(double progress) const {
    if (!(progress > 0)) return 0;
    if (progress >= 1) return 1;
    return bezier(y1, y2, parameterFor(x1, x2, progress));
}

SpringState springStateAt(const Spring& spring, double x0, double v0, double t) {
    if (!(spring.response > 0)) return {};  // no period: already at rest
    const double omega = 2 * std::numbers::pi / spring.response;
    const double zeta = spring.dampingFraction;
    const double decay = std::exp(-zeta * omega * t);
    if (zeta < 1) {
        const double damped = omega * std::sqrt(1 - zeta * zeta);
        const double a = x0;
        const double b = (v0 + zeta * omega * x0) / damped;
        const double c = std::cos(damped * t);
        const double s = std::sin(damped * t);
        return {decay * (a * c + b * s),
                decay * ((b * damped - zeta * omega * a) * c - (a * damped + zeta * omega * b) * s)};
    }
    if (zeta == 1) {
        const double b = v0 + omega * x0;
        return {decay * (x0 + b * t), decay * (b - omega * (x0 + b * t))};
    }
    // Overdamped: two real roots, both negative.
    const double root = omega * std::sqrt(zeta * zeta - 1);
    const double r1 = -zeta * omega + root;
    const double r2 = -zeta * omega - root;
    const double c2 = (v0 - r1 * x0) / (r2 - r1);
    const double c1 = x0 - c2;
    return {c1 * std::exp(r1 * t) + c2 * std::exp(r2 * t),
            c1 * r1 * std::exp(r1 * t) + c2 * r2 * std::exp(r2 * t)};
}

}  // namespace quorl::app
