/*
 * Prints one mode's block of the mail-in report from the score-frequency cells of the data file.
 * runStatistics first prints one line per trials count of score:frequency pairs, then a header and
 * one statistics row per trials count, whose figures trialStats gets by handing the cells to
 * format::chanceStats. Every cell passes checkedCount, so a negative or fractional count ends the
 * program with the error report.
 */
#include "review/stats.h"

#include <array>
#include <cmath>
#include <span>

#include "core/numtext.h"
#include "format/layout.h"
#include "review/values.h"
#include "store/datafile.h"

namespace aumi::review {

namespace {

// A number as text without its sign blank ("5", "12").
std::string bare(float v) {
    // numStr leaves a blank where a minus would go; it is dropped so that pairs read "5:12".
    std::string s = numStr(v);
    return s[0] == ' ' ? s.substr(1) : s;
}

}  // namespace

TrialStats trialStats(store::Views& dat, int base, int trials) {
    // Holds scores 0 to kMaxScore (41 slots), so trials must not exceed 40.
    std::array<float, kMaxScore + 1> freq{};
    for (int s = 0; s <= trials; ++s) {
        freq[static_cast<size_t>(s)] = checkedCount(dat.cell(base + s), "a score frequency");
    }
    // Only the used slots go on: 20 trials passes 21 cells, scores 0 to 20.
    return format::chanceStats(std::span<const float>(freq).first(static_cast<size_t>(trials) + 1),
                               trials);
}

void runStatistics(App& app, Printout& out, Mode mode) {
    auto& dat = *app.dat;
    out.line("\n");
    for (Trials trials : kAllTrials) {
        const int t = count(trials);
        const int base = store::frequencyBase(trials, mode);
        std::string line;
        for (int s = 0; s <= t; ++s) {
            float f = checkedCount(dat.cell(base + s), "a score frequency");
            // Scores never reached are left out; a table with no runs prints a blank line.
            if (f != 0) {
                line += bare(static_cast<float>(s)) + format::layout::kFrequencyColon + bare(f);
                line += format::layout::kFrequencyGap;
            }
        }
        out.line(line + "\n");
    }
    out.line("\n");
    out.line(std::string(format::layout::kStatsHeader) + "\n");
    // An index rather than a range-for, so that kStatsLabels[k] labels the row of the same trials
    // count.
    for (size_t k = 0; k < std::size(kAllTrials); ++k) {
        const Trials trials = kAllTrials[k];
        TrialStats st = trialStats(dat, store::frequencyBase(trials, mode), count(trials));
        out.line(std::string(format::layout::kStatsLabels[k]) +
                 formatUsing(st.n, format::layout::kRunsMask) +
                 formatUsing(st.mx, format::layout::kMeanMask) +
                 formatUsing(st.zs, format::layout::kMeanMask) +
                 formatUsing(st.v, format::layout::kVarianceMask) +
                 formatUsing(st.cs, format::layout::kVarianceMask) + "\n");
    }
}

}  // namespace aumi::review
