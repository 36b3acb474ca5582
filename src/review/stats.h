// Run statistics: the printed block of score frequencies and chance
// statistics (RT, MX, ZS, V, CS) for one mode, part of the mail-in report.
#pragma once

#include <string>

#include "shell/app.h"

namespace aumi::review {

// The five numbers of one trials count, computed in single precision.
struct TrialStats {
    float n = 0;   // runs (RT)
    float mx = 0;  // mean score
    float zs = 0;  // z-score of the mean against t/4
    float v = 0;   // unbiased sample variance
    float cs = 0;  // chi-square of the variance against 0.1875 t
};

// Statistics of the frequency table starting at cell base for t trials.
TrialStats trialStats(store::Views& dat, int base, int trials);

// Prints the block for ESP (which == 1) or PK (any other value) through
// app.lprint, under the caller's error trap.
void runStatistics(App& app, float which);

}  // namespace aumi::review
