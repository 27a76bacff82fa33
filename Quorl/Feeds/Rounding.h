// The rounding of every number the feeds compute: to one (or two) decimals, halves away from zero.
#pragma once

#include <cmath>

namespace quorl::app {

// A value this large has no fractional digits left in a double; scaling it could overflow to infinity.
inline double roundedTo(double value, double scale) {
    if (!(std::fabs(value) < 1e15)) return value;
    return std::round(value * scale) / scale;
}

inline double roundedToOneDecimal(double value) {
    return roundedTo(value, 10);
}

inline double roundedToTwoDecimals(double value) {
    return roundedTo(value, 100);
}

}  // namespace quorl::app
