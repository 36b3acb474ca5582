// The settings block of AUMI.DAT as the program holds it between start-up
// and exit: seven single-precision numbers in the order of the file. They
// stay floats, the file's own form, and are checked where they are used, so
// a damaged value stops the program at the screen that cannot show it.
#pragma once

namespace aumi {

struct Settings {
    float outsideColour = 15;
    float targetColour = 7;
    float soundFlag = 1;
    float mode = 0;
    float trials = 20;
    float runGuard = 0;
    float abortCounter = 0;
};

}  // namespace aumi
