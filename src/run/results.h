// The result screen of a run: the "Score" and "Hit Scale" boxes with the
// "Number" and "Percent" charts, and the closing prompt.
#pragma once

#include <array>

#include "shell/app.h"

namespace aumi::run {

// The counters of one run, reset at its start.
struct RunCounters {
    int trialsDone = 0;
    int hits = 0;
    std::array<int, 4> targets{};  // how often box n+1 was the target
    std::array<int, 4> boxHits{};  // how often box n+1 was hit
};

// Percentage of hits, rounded to the nearest whole number, a value exactly
// halfway going to the even one. A box that never was the target gets 0.
int hitPercent(int hits, int targets);

// Draws the result boxes over the result panels; the trials count is the
// setting.
void showResults(App& app, const RunCounters& rc);

// Draws the closing prompt and returns when a Space has been read.
void waitForReturn(App& app);

}  // namespace aumi::run
