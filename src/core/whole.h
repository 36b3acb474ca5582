// The whole-number-in-range check for values read from AUMI.DAT: settings,
// colours, hits, scores and counts are stored as floats, and a screen or a
// table can take only whole numbers within its own bounds.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "core/error.h"

namespace aumi {

// True when v is a whole number from lo to hi. NaN is never in range, and
// infinity is not when hi is finite.
inline bool isWholeInRange(double v, double lo, double hi) {
    return v >= lo && v <= hi && v == std::floor(v);
}

// The value as an int, or the run-time error report naming `what` and the
// value. The bounds must lie within int's range.
inline int wholeInRange(double v, double lo, double hi, const std::string& what) {
    if (!isWholeInRange(v, lo, hi)) throwBadValue(what, v);
    return static_cast<int>(v);
}

// The value rounded toward zero and clamped to [lo, hi]; NaN gives lo. For a
// count or a number read from a file that a cast must take whatever it holds.
inline int64_t clampedWhole(double v, int64_t lo, int64_t hi) {
    if (!(v >= static_cast<double>(lo))) return lo;
    if (v >= static_cast<double>(hi)) return hi;
    return static_cast<int64_t>(v);
}

}  // namespace aumi
