#include "run/field.h"

#include "core/error.h"
#include "platform/clock.h"
#include "platform/glyphs.h"
#include "platform/palette.h"

namespace aumi::run {

namespace {

constexpr uint8_t kShade = glyph::kMediumShade;
constexpr uint8_t kBlock = glyph::kFullBlock;

// The outside area: rows 4 to 22, the whole width of the screen.
constexpr int kFieldTop = 4;
constexpr int kFieldBottom = 22;

// Target area: rows 5 to 20, columns 25 to 54.
constexpr int kAreaTop = 5;
constexpr int kAreaBottom = 20;
constexpr int kAreaLeft = 25;
constexpr int kAreaWidth = 30;

// A target box's inside, within its one-character frame.
constexpr int kBoxInnerWidth = 8;
constexpr int kBoxInnerRows = 4;

// The outside colours from 16 on fill with full blocks in colour - 15.
constexpr int kFirstBlockOutside = 16;
// The outside colour whose fill is cyan, where the prompts turn around.
constexpr OutsideColour kCyanBlockOutside = 18;

// The pull-down area covered by a menu: the bar's shadow row from column 2,
// row 4, and the rows 5 to 8 of the target area with the top of box 1; each
// repainted row starts with the outside fill left of the target area.
constexpr struct {
    int shadowRow = 3, firstRow = 4, boxTopRow = 5, lastRow = 8;
    int left = 2, width = 63, leftFill = 23, areaPart = 10;
    int rightFillColumn = 55, boxTopTail = 10, tail = 6;
} kPulldownArea;

// The two result panels left and right of the target area.
constexpr struct {
    int top, bottom, left, width;
} kLeftPanel{8, 11, 5, 16}, kRightPanel{6, 19, 56, 24};

// The frame rows around the field: menu bar and its shadows, the row above
// the help line, the help and the status lines.
constexpr int kFrameRows[] = {1, 2, 3, 22, 23, 24, 25};

// The selection frame's colour runs through successive colours while it
// animates; the screen takes foreground colours up to 31 only, so past 31 it
// starts again at the first colour of the animation (kFrameFirst).
constexpr int kFrameLast = 31;
constexpr int kFrameSteady = pc::kBrightWhite;
constexpr double kAnimationSeconds = 0.26;
constexpr double kFeedbackSeconds = 1.5;

}  // namespace

OutsideFill outsideFill(OutsideColour outsideColour) {
    const int ci = outsideColour.value();
    if (ci < kFirstBlockOutside) return {ci, kShade};
    return {ci - (kFirstBlockOutside - 1), kBlock};
}

void writeOutsideFill(App& app, int row, int col, int n) {
    auto f = outsideFill(app.settings.outsideColour);
    app.scr.color(f.colour, pc::kBlack);
    app.scr.locate(row, col);
    app.scr.repeat(f.ch, n);
}

const TargetBox& targetBox(int n) {
    // Each box framed in a colour and filled in its light form; the bottom
    // box is yellow throughout.
    static const TargetBox boxes[4] = {{5, 35, pc::kRed, pc::kLightRed},
                                       {10, 25, pc::kBlue, pc::kLightBlue},
                                       {10, 45, pc::kGreen, pc::kLightGreen},
                                       {15, 35, pc::kYellow, pc::kYellow}};
    if (n < 1 || n > 4) throwBadValue("a target box number", n);
    return boxes[n - 1];
}

void drawPlayingField(App& app) {
    for (int r = kFieldTop; r <= kFieldBottom; ++r) writeOutsideFill(app, r, 1, platform::kCols);
    app.scr.foreground(app.settings.targetColour.value());
    for (int r = kAreaTop; r <= kAreaBottom; ++r) {
        app.scr.locate(r, kAreaLeft);
        app.scr.repeat(kBlock, kAreaWidth);
    }
}

void drawBox(App& app, int row, int col, int frameColour) {
    auto& s = app.scr;
    s.color(frameColour, pc::kBlack);
    s.box(row, col, kBoxInnerWidth, kBoxInnerRows);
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
    for (int i = 1; i <= kBoxInnerRows; ++i) {
        app.scr.locate(b.row + i, b.col + 1);
        app.scr.repeat(kBlock, kBoxInnerWidth);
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
    const TargetBox& box = targetBox(fb.chosen);
    const int r = box.row;
    const int c = box.col;
    // A hit fills the chosen box with its colour, a miss leaves it black.
    const int inside = fb.chosen == fb.target ? box.fillColour : pc::kBlack;

    s.foreground(fb.frameColour);
    s.locate(r, c);
    s.print(glyph::text(glyph::kDoubleTopLeft));
    s.repeat(glyph::kDoubleHorizontal, kBoxInnerWidth);
    s.print(glyph::text(glyph::kDoubleTopRight));
    for (int i = 1; i <= kBoxInnerRows; ++i) {
        s.locate(r + i, c);
        s.foreground(fb.frameColour);
        s.print(glyph::text(glyph::kDoubleVertical));
        s.foreground(inside);
        s.repeat(kBlock, kBoxInnerWidth);
        s.foreground(fb.frameColour);
        s.print(glyph::text(glyph::kDoubleVertical));
    }
    s.locate(r + kBoxInnerRows + 1, c);
    s.print(glyph::text(glyph::kDoubleBottomLeft));
    s.repeat(glyph::kDoubleHorizontal, kBoxInnerWidth);
    s.print(glyph::text(glyph::kDoubleBottomRight));

    if (platform::elapsedSince(app.pf, fb.lastBoxRedraw) > kFeedbackSeconds) {
        fb.lastBoxRedraw = drawTargetBoxes(app);
        fb.active = false;
    }
}

void setPromptColours(App& app) {
    if (app.settings.outsideColour == kCyanBlockOutside) {
        app.scr.color(pc::kCyan, pc::kBlack);
    } else {
        app.scr.color(pc::kBlack, pc::kCyan);
    }
}

namespace {

// One row of the pull-down area from column 2: outside fill, target area,
// the middle of target box 1, target area, outside fill.
void repaintAreaRow(App& app, int row, int colour, const std::string& boxPart, int tailFill) {
    writeOutsideFill(app, row, kPulldownArea.left, kPulldownArea.leftFill);
    app.scr.color(colour, pc::kBlack);
    app.scr.repeat(glyph::kFullBlock, kPulldownArea.areaPart);
    app.scr.color(targetBox(1).frameColour, pc::kBlack);
    app.scr.print(boxPart);
    app.scr.color(colour, pc::kBlack);
    app.scr.repeat(glyph::kFullBlock, kPulldownArea.areaPart);
    writeOutsideFill(app, row, kPulldownArea.rightFillColumn, tailFill);
}

}  // namespace

void pulldownAreaRepaint(App& app) {
    const int target = app.settings.targetColour.value();
    app.scr.color(pc::kBlue, pc::kBlack);
    app.scr.locate(kPulldownArea.shadowRow, kPulldownArea.left);
    app.scr.repeat(glyph::kUpperHalfBlock, kPulldownArea.width);
    writeOutsideFill(app, kPulldownArea.firstRow, kPulldownArea.left, kPulldownArea.width);
    const auto inner = static_cast<size_t>(kBoxInnerWidth);
    repaintAreaRow(app, kPulldownArea.boxTopRow, target,
                   glyph::text(glyph::kTopLeft) +
                       std::string(inner, static_cast<char>(glyph::kHorizontal)) +
                       glyph::text(glyph::kTopRight),
                   kPulldownArea.boxTopTail);
    for (int r = kPulldownArea.boxTopRow + 1; r <= kPulldownArea.lastRow; ++r) {
        repaintAreaRow(
            app, r, target,
            glyph::text(glyph::kVertical) + std::string(inner, ' ') + glyph::text(glyph::kVertical),
            kPulldownArea.tail);
    }
}

void resultPanelRestore(App& app) {
    for (const auto& p : {kLeftPanel, kRightPanel}) {
        for (int r = p.top; r <= p.bottom; ++r) writeOutsideFill(app, r, p.left, p.width);
    }
}

void frameRowCovering(App& app) {
    for (int r : kFrameRows) writeOutsideFill(app, r, 1, platform::kCols);
}

}  // namespace aumi::run
