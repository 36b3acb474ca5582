// The playing field: outside area, target area, the four target boxes and
// the selection frame.
#pragma once

#include <cstdint>

#include "shell/app.h"

namespace aumi::run {

struct OutsideFill {
    int colour;
    uint8_t ch;
};
// Fill colour and character from the outside colour (on background 0).
OutsideFill outsideFill(double outsideColour);
// The target-area colour as a screen colour; a value the field cannot show
// (outside 0 to 8, fractional, NaN) ends the program.
int targetAreaColour(double targetColour);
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
void drawTargetBoxes(App& app);
void drawBox(App& app, int row, int col, int frameColour);
void showTarget(App& app, int box);
void drawSelectionFrame(App& app);

}  // namespace aumi::run
