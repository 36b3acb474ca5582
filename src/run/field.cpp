#include "run/field.h"

#include "core/error.h"
#include "core/whole.h"
#include "platform/clock.h"
#include "platform/glyphs.h"
#include "platform/palette.h"

namespace aumi::run {

namespace {

constexpr uint8_t kShade = glyph::kMediumShade;
constexpr uint8_t kBlock = glyph::kFullBlock;

// Target area: rows 5 to 20, columns 25 to 54.
constexpr int kAreaTop = 5;
constexpr int kAreaBottom = 20;
constexpr int kAreaLeft = 25;
constexpr int kAreaWidth = 30;

// The selection frame's colour runs through successive colours while it
// animates; the screen takes foreground colours up to 31 only, so past 31 it
// starts again at 6, the first colour of the animation.
constexpr int kFrameFirst = 6;
constexpr int kFrameLast = 31;
constexpr int kFrameSteady = 15;
constexpr double kAnimationSeconds = 0.26;
constexpr double kFeedbackSeconds = 1.5;

}  // namespace

OutsideFill outsideFill(double outsideColour) {
    int ci = wholeInRange(outsideColour, 0, 23, "the outside colour");
    if (ci < 16) return {ci, kShade};
    return {ci - 15, kBlock};
}

int targetAreaColour(double c) {
    return wholeInRange(c, 0, 8, "the target-area colour");
}

void writeOutsideFill(App& app, int row, int col, int n) {
    auto f = outsideFill(app.settings.outsideColour);
    app.scr.color(f.colour, pc::kBlack);
    app.scr.locate(row, col);
    app.scr.repeat(f.ch, n);
}

const TargetBox& targetBox(int n) {
    static const TargetBox boxes[4] = {
        {5, 35, 4, 12}, {10, 25, 1, 9}, {10, 45, 2, 10}, {15, 35, 14, 14}};
    if (n < 1 || n > 4) throwBadValue("a target box number", n);
    return boxes[n - 1];
}

void drawPlayingField(App& app) {
    for (int r = 4; r <= 22; ++r) writeOutsideFill(app, r, 1, 80);
    app.scr.foreground(targetAreaColour(app.settings.targetColour));
    for (int r = kAreaTop; r <= kAreaBottom; ++r) {
        app.scr.locate(r, kAreaLeft);
        app.scr.repeat(kBlock, kAreaWidth);
    }
}

void drawBox(App& app, int row, int col, int frameColour) {
    auto& s = app.scr;
    s.color(frameColour, pc::kBlack);
    s.box(row, col, 8, 4);
}

double drawTargetBoxes(App& app) {
    for (int n = 1; n <= 4; ++n) {
        const auto& b = targetBox(n);
        drawBox(app, b.row, b.col, b.frameColour);
    }
    return app.pf.timer();
}

void showTarget(App& app, int box) {
    const auto& b = targetBox(box);
    app.scr.foreground(b.fillColour);
    for (int i = 1; i <= 4; ++i) {
        app.scr.locate(b.row + i, b.col + 1);
        app.scr.repeat(kBlock, 8);
    }
}

void drawSelectionFrame(App& app, Feedback& fb) {
    auto& s = app.scr;
    double since = platform::elapsedSince(app.pf, fb.lastBoxRedraw);
    if (since > kAnimationSeconds) {
        fb.frameColour = kFrameSteady;
    } else {
        fb.frameColour = fb.frameColour >= kFrameLast ? kFrameFirst : fb.frameColour + 1;
    }
    int r = fb.chosenRow;
    int c = fb.chosenCol;
    int inside = fb.chosenFill == fb.targetFill ? fb.chosenFill : 0;

    s.foreground(fb.frameColour);
    s.locate(r, c);
    s.print(glyph::text(glyph::kDoubleTopLeft));
    s.repeat(glyph::kDoubleHorizontal, 8);
    s.print(glyph::text(glyph::kDoubleTopRight));
    for (int i = 1; i <= 4; ++i) {
        s.locate(r + i, c);
        s.foreground(fb.frameColour);
        s.print(glyph::text(glyph::kDoubleVertical));
        s.foreground(inside);
        s.repeat(kBlock, 8);
        s.foreground(fb.frameColour);
        s.print(glyph::text(glyph::kDoubleVertical));
    }
    s.locate(r + 5, c);
    s.print(glyph::text(glyph::kDoubleBottomLeft));
    s.repeat(glyph::kDoubleHorizontal, 8);
    s.print(glyph::text(glyph::kDoubleBottomRight));

    if (platform::elapsedSince(app.pf, fb.lastBoxRedraw) > kFeedbackSeconds) {
        fb.lastBoxRedraw = drawTargetBoxes(app);
        fb.active = false;
    }
}

void setPromptColours(App& app) {
    if (app.settings.outsideColour == 18) {
        app.scr.color(pc::kCyan, pc::kBlack);
    } else {
        app.scr.color(pc::kBlack, pc::kCyan);
    }
}

namespace {

// One row of the pull-down area from column 2: outside fill, target area,
// the middle of target box 1, target area, outside fill.
void repaintAreaRow(App& app, int row, int colour, const std::string& boxPart, int tailFill) {
    writeOutsideFill(app, row, 2, 23);
    app.scr.color(colour, pc::kBlack);
    app.scr.repeat(glyph::kFullBlock, 10);
    app.scr.color(pc::kRed, pc::kBlack);
    app.scr.print(boxPart);
    app.scr.color(colour, pc::kBlack);
    app.scr.repeat(glyph::kFullBlock, 10);
    writeOutsideFill(app, row, 55, tailFill);
}

}  // namespace

void pulldownAreaRepaint(App& app) {
    const int target = targetAreaColour(app.settings.targetColour);
    app.scr.color(pc::kBlue, pc::kBlack);
    app.scr.locate(3, 2);
    app.scr.repeat(glyph::kUpperHalfBlock, 63);
    writeOutsideFill(app, 4, 2, 63);
    repaintAreaRow(app, 5, target,
                   glyph::text(glyph::kTopLeft) +
                       std::string(8, static_cast<char>(glyph::kHorizontal)) +
                       glyph::text(glyph::kTopRight),
                   10);
    for (int r = 6; r <= 8; ++r) {
        repaintAreaRow(
            app, r, target,
            glyph::text(glyph::kVertical) + std::string(8, ' ') + glyph::text(glyph::kVertical), 6);
    }
}

void resultPanelRestore(App& app) {
    for (int r = 8; r <= 11; ++r) writeOutsideFill(app, r, 5, 16);
    for (int r = 6; r <= 19; ++r) writeOutsideFill(app, r, 56, 24);
}

void frameRowCovering(App& app) {
    for (int r : {1, 2, 3, 22, 23, 24, 25}) writeOutsideFill(app, r, 1, 80);
}

}  // namespace aumi::run
