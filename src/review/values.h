// Checks on the numbers the review screens and reports take from AUMI.DAT.
// A value that a table or a screen cannot take ends the program with the
// run-time error report instead of a wrong index or a garbled printout.
#pragma once

#include <cfloat>

#include "core/error.h"
#include "core/whole.h"

namespace aumi::review {

inline constexpr int kMaxScore = 40;

// A score slot: -1 (empty) or a whole score from 0 to 40.
inline float checkedScore(float v, const char* what) {
    if (v == -1) return v;
    wholeInRange(v, 0, kMaxScore, what);
    return v;
}

// A count (frequency, hit or trial total): a whole number from 0 up. Any
// finite float is at most FLT_MAX, so that bound keeps out only infinity.
inline float checkedCount(float v, const char* what) {
    if (!isWholeInRange(v, 0, FLT_MAX)) throwBadValue(what, v);
    return v;
}

}  // namespace aumi::review
