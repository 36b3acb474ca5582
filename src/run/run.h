// One run of guesses, from its start to its result screen.
#pragma once

#include "shell/app.h"

namespace aumi::run {

inline constexpr int kDemoRun = 1;
inline constexpr int kUserRun = 2;

// Plays one run (run kind 1 demo, 2 saving run) and returns when the user has
// left the result screen, or at once after Esc in a demo run.
void run(App& app, int runKind);

}  // namespace aumi::run
