// The feedback of the last guess: which box was chosen, the target's colour
// and the selection frame's animation. Owned by one run.
#pragma once

namespace aumi::run {

struct Feedback {
    bool active = false;
    int chosenRow = 0;
    int chosenCol = 0;
    int chosenFill = 0;
    int targetFill = 0;
    int frameColour = 5;
    double lastBoxRedraw = 0;  // clock reading when the four boxes were last drawn
};

}  // namespace aumi::run
