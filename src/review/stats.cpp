#include "review/stats.h"

#include <cmath>

#include "platform/numtext.h"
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
    float n = 0;
    float sx = 0;
    float sxx = 0;
    for (int s = 0; s <= trials; ++s) {
        float f = checkedCount(dat.cell(base + s), "a score frequency");
        auto score = static_cast<float>(s);
        n += f;
        sx += score * f;
        sxx += score * score * f;
    }
    // Chance: hit probability 1/4, so a run's hits have mean t/4 and
    // variance 0.1875 t.
    float sigma = std::sqrt(static_cast<float>(trials) * 0.1875f);
    float expected = static_cast<float>(trials) / 4.0f;
    TrialStats st;
    st.n = n;
    if (n > 0) {
        st.mx = sx / n;
        st.zs = (st.mx - expected) * std::sqrt(n) / sigma;
    }
    if (n > 1) {
        st.v = (n * sxx - sx * sx) / ((n - 1) * n);
        st.cs = st.v * (n - 1) / (sigma * sigma);
    }
    return st;
}

void runStatistics(App& app, float which) {
    auto& dat = *app.dat;
    app.lprint("\n");
    for (int t : store::kTrialsCounts) {
        int base = tableBase(t, which);
        std::string line;
        for (int s = 0; s <= t; ++s) {
            float f = checkedCount(dat.cell(base + s), "a score frequency");
            if (f != 0) line += bare(static_cast<float>(s)) + ":" + bare(f) + "  ";
        }
        app.lprint(line + "\n");
    }
    app.lprint("\n");
    app.lprint("      RT     MX      ZS        V        CS\n");
    for (int t : store::kTrialsCounts) {
        TrialStats st = trialStats(dat, tableBase(t, which), t);
        app.lprint(std::to_string(t) + ":" + formatUsing(st.n, "#####  ") +
                   formatUsing(st.mx, "##.###  ") + formatUsing(st.zs, "##.###  ") +
                   formatUsing(st.v, "####.###  ") + formatUsing(st.cs, "####.###  ") + "\n");
    }
}

}  // namespace aumi::review
