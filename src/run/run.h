// One run of guesses, from its start to its result screen.
#pragma once

#include <string>

#include "run/results.h"
#include "store/app.h"

namespace aumi::run {

// A demo run is not saved and Esc cancels it; a user run saves its score.
enum class RunKind { kDemo, kUser };

// Plays one run and returns when the user has
// left the result screen, or at once after Esc in a demo run.
void run(App& app, RunKind kind);

// A box number 1 to 4 from the next random number: floor(r * 4) + 1.
int drawTarget(App& app);

// The box a key chooses (arrows, and the digits 8, 4, 6, 2 and 5 of the
// numeric keypad), or 0 when the key chooses none.
int boxForKey(platform::Key key);

}  // namespace aumi::run
