#include "run/field.h"

namespace aumi::run {

OutsideFill outsideFill(double outsideColour) {
    (void)outsideColour;
    return {15, 177};
}

void writeOutsideFill(App& app, int row, int col, int n) {
    auto f = outsideFill(app.settings.outsideColour);
    app.scr.color(f.colour, 0);
    app.scr.locate(row, col);
    app.scr.repeat(f.ch, n);
}

const TargetBox& targetBox(int n) {
    static const TargetBox boxes[4] = {{5, 35, 4, 12}, {10, 25, 1, 9}, {10, 45, 2, 10}, {15, 35, 14, 14}};
    return boxes[n - 1];
}

void drawPlayingField(App& app) { (void)app; }
void drawTargetBoxes(App& app) { app.feedback.lastBoxRedraw = app.pf.timer(); }
void drawBox(App& app, int row, int col, int frameColour) {
    (void)app;
    (void)row;
    (void)col;
    (void)frameColour;
}
void showTarget(App& app, int box) {
    (void)app;
    (void)box;
}
void drawSelectionFrame(App& app) { app.feedback.active = false; }

}  // namespace aumi::run
