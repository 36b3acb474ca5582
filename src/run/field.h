// The playing field: outside area, target area, the four target boxes and
// the selection frame.
#pragma once

#include <cstdint>

#include "run/feedback.h"
#include "store/app.h"

namespace aumi::run {

struct OutsideFill {
    int colour;
    uint8_t ch;
};
// Fill colour and character from the outside colour (on background 0).
OutsideFill outsideFill(OutsideColour outsideColour);
// Sets the outside fill's colour on background 0 and writes n fill characters.
void writeOutsideFill(App& app, int row, int col, int n);

struct TargetBox {
    int row, col;     // top-left corner
    int frameColour;  // single frame
    int fillColour;   // shown as target, counted, and bar colour
};
// Boxes 1 top, 2 left, 3 right, 4 bottom.
const TargetBox& targetBox(int n);

void drawPlayingField(App& app);
// Draws the four boxes plain; returns the clock reading when they were drawn,
// for the feedback's timing.
double drawTargetBoxes(App& app);
void drawBox(App& app, int row, int col, int frameColour);
void showTarget(App& app, int box);
// One pass of the selection frame's animation; after 1.5 s the boxes are
// drawn plain again and the feedback ends.
void drawSelectionFrame(App& app, Feedback& fb);

// Prompt colours: black on cyan, or cyan on black when the outside colour is
// exactly 18 (cyan outside fill).
void setPromptColours(App& app);

// Repaints of the field where other screens covered it: the rows of the
// pull-down menus (the bar's shadow, row 4 and the top of box 1), the two
// panels the results and the peek use, and the frame rows around the field
// (menu bar, help and status lines) in the outside fill.
void pulldownAreaRepaint(App& app);
void resultPanelRestore(App& app);
void frameRowCovering(App& app);

}  // namespace aumi::run
