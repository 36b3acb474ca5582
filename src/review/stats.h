// Run statistics: the printed block of score frequencies and chance
// statistics (RT, MX, ZS, V, CS) for one mode, part of the mail-in report.
#pragma once

#include <string>

#include "format/chance.h"
#include "review/printout.h"
#include "store/app.h"

namespace aumi::review {

using format::TrialStats;

// Statistics of the frequency table starting at cell base for t trials.
TrialStats trialStats(store::Views& dat, int base, int trials);

// Prints the block of one mode into the caller's printer job.
void runStatistics(App& app, Printout& out, Mode mode);

}  // namespace aumi::review
