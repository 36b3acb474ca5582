// The result screen of a run: the "Score" and "Hit Scale" boxes with the
// "Number" and "Percent" charts, and the closing prompt.
#pragma once

#include <array>
#include <string>

#include "store/app.h"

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

// Shows over the bottom of the result screen that the run could not be saved
// and why, and waits for the player's answer: true to try again (F1 or
// Enter), false to give up (Esc); other keys are discarded. The cells it
// covered are put back before it returns.
bool askRetrySave(App& app, const std::string& reason);

// Draws the closing prompt and returns when a Space has been read.
void waitForReturn(App& app);

}  // namespace aumi::run
