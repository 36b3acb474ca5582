#include "review/stats.h"

#include <array>
#include <cmath>
#include <span>

#include "core/numtext.h"
#include "review/values.h"
#include "store/datafile.h"

namespace aumi::review {

namespace {

// A number as text without its sign blank ("5", "12").
std::string bare(float v) {
    std::string s = numStr(v);
    return s[0] == ' ' ? s.substr(1) : s;
}

int tableBase(int trials, float which) {
    return store::frequencyBase(trials, which == 1 ? 0 : 1);
}

}  // namespace

TrialStats trialStats(store::Views& dat, int base, int trials) {
    std::array<float, kMaxScore + 1> freq{};
    for (int s = 0; s <= trials; ++s) {
        freq[static_cast<size_t>(s)] = checkedCount(dat.cell(base + s), "a score frequency");
    }
    return chanceStats(std::span<const float>(freq).first(static_cast<size_t>(trials) + 1), trials);
}

void runStatistics(App& app, Printout& out, float which) {
    auto& dat = *app.dat;
    out.line("\n");
    for (int t : store::kTrialsCounts) {
        int base = tableBase(t, which);
        std::string line;
        for (int s = 0; s <= t; ++s) {
            float f = checkedCount(dat.cell(base + s), "a score frequency");
            if (f != 0) line += bare(static_cast<float>(s)) + ":" + bare(f) + "  ";
        }
        out.line(line + "\n");
    }
    out.line("\n");
    out.line("      RT     MX      ZS        V        CS\n");
    for (int t : store::kTrialsCounts) {
        TrialStats st = trialStats(dat, tableBase(t, which), t);
        out.line(std::to_string(t) + ":" + formatUsing(st.n, "#####  ") +
                 formatUsing(st.mx, "##.###  ") + formatUsing(st.zs, "##.###  ") +
                 formatUsing(st.v, "####.###  ") + formatUsing(st.cs, "####.###  ") + "\n");
    }
}

}  // namespace aumi::review
