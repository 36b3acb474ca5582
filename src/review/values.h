// Checks on the numbers the review screens and reports take from AUMI.DAT.
// A value that a table or a screen cannot take ends the program with the
// run-time error report instead of a wrong index or a garbled printout.
#pragma once

#include <cmath>

#include "platform/error.h"

namespace aumi::review {

inline constexpr int kMaxScore = 40;

// A score slot: -1 (empty) or a whole score from 0 to 40.
inline float checkedScore(float v, const char* what) {
    if (v == -1) return v;
    if (!(v >= 0 && v <= kMaxScore) || v != std::floor(v)) throwBadValue(what, v);
    return v;
}

// A count (frequency, hit or trial total): a whole number from 0 up.
inline float checkedCount(float v, const char* what) {
    if (!(v >= 0) || std::isinf(v) || v != std::floor(v)) throwBadValue(what, v);
    return v;
}

// The trials per run: 20, 30 or 40.
inline float checkedTrials(float v) {
    if (v != 20 && v != 30 && v != 40) throwBadValue("the trials per run", v);
    return v;
}

}  // namespace aumi::review
