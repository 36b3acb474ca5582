// The program's shared state: the platform, the settings block, AUMI.DAT
// and the menu state.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"
#include "store/datafile.h"

namespace aumi {

// Seven single-precision numbers, in the order of the file.
struct Settings {
    float outsideColour = 15;
    float targetColour = 7;
    float soundFlag = 1;
    float mode = 0;
    float trials = 20;
    float runGuard = 0;
    float abortCounter = 0;
};

struct MenuState {
    float currentMenu = 1;
    float selectedItem = 1;
    float result = 0;
};

// Feedback state of a guess, shared by the playing field and the run.
struct Feedback {
    bool active = false;
    int chosenRow = 0;
    int chosenCol = 0;
    int chosenFill = 0;
    int targetFill = 0;
    int frameColour = 5;
    double lastBoxRedraw = 0;  // clock reading when the four boxes were last drawn
};

struct App {
    explicit App(platform::Platform& p) : pf(p), scr(p.screen()) {}

    platform::Platform& pf;
    platform::Screen& scr;
    Settings settings;
    std::unique_ptr<store::DataFile> dat;  // handles 1, 2 and 3
    MenuState menu;
    Feedback feedback;
};

// Prompt colours: black on cyan, or cyan on black when the outside colour is
// exactly 18.
inline void setPromptColours(App& app) {
    if (app.settings.outsideColour == 18) {
        app.scr.color(3, 0);
    } else {
        app.scr.color(0, 3);
    }
}

// Thrown by the shutdown to leave the program with an exit status.
struct ProgramExit {
    int status;
};

}  // namespace aumi
