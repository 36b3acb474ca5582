// The feedback of the last guess: which box was chosen, which was the target
// and the selection frame's animation. Owned by one run.
#pragma once

namespace aumi::run {

// The selection frame's colour runs through successive colours from this one
// while it animates.
inline constexpr int kFrameFirst = 6;

struct Feedback {
    bool active = false;
    int chosen = 0;  // the box guessed, 1 to 4
    int target = 0;  // the box that was the target of the guess
    // A guess sets the colour one before the first, so that the first pass
    // of the animation shows the first.
    int frameColour = kFrameFirst - 1;
    double lastBoxRedraw = 0;  // clock reading when the four boxes were last drawn
};

}  // namespace aumi::run
