/*
 * Checks the run's playing-field drawing: how outsideFill maps an outside colour to a fill colour
 * and character, the field with its four target boxes, and the frame animation that
 * drawSelectionFrame steps through after a guess. FieldTest mirrors a guess with guess() and one
 * pass of the run loop with pass(), which advances the headless clock one tick before drawing.
 * Between passes, the Feedback value carries the chosen box, the target, the current frame colour,
 * the time of the last box redraw and whether feedback is still active.
 */
#include "run/field.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/error.h"
#include "support/fixture.h"

namespace aumi::run {
namespace {

using testing::AppFixture;
using testing::dump;
using testing::rep;

TEST(OutsideFill, LowColoursAreShadedHighOnesSolidInABoxColour) {
    struct Case {
        double colour;
        int fill;
        int ch;
    } cases[] = {{0, 0, 177}, {15, 15, 177}, {16, 1, 219}, {23, 8, 219}};
    for (auto c : cases) {
        auto f = outsideFill(OutsideColour::of(c.colour));
        EXPECT_EQ(f.colour, c.fill) << c.colour;
        EXPECT_EQ(f.ch, c.ch) << c.colour;
    }
}

TEST(OutsideFill, ValueTheScreenCannotTakeIsFatal) {
    // Below and above the range, a fraction, and NaN.
    for (double bad : {-1.0, 24.0, 7.5, std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_THROW(outsideFill(OutsideColour::of(bad)), FatalError) << bad;
    }
}

struct FieldTest : ::testing::Test {
    AppFixture fx;
    App& app = fx.app;
    platform::Screen& s = fx.scr();
    Feedback fb;

    // What the run does for a guess of box `chosen` against `target`.
    void guess(int chosen, int target) {
        // drawTargetBoxes returns the clock time it drew at, and the feedback timing counts from
        // that time.
        fb.lastBoxRedraw = drawTargetBoxes(app);
        fb.chosen = chosen;
        fb.target = target;
        showTarget(app, target);
        // One below kFrameFirst, so the first pass steps onto kFrameFirst, which is colour 6 in
        // these cases.
        fb.frameColour = kFrameFirst - 1;
        fb.active = true;
    }
    // One pass of the run loop, one clock tick after the previous one.
    void pass() {
        fx.pf.advanceTicks(1);
        drawSelectionFrame(app, fb);
    }
    void expectCell(int r, int c, int ch, int fg, int bg = 0) {
        const auto& cell = s.at(r, c);
        EXPECT_EQ(cell.ch, ch) << "at " << r << "," << c << "\n" << dump(s);
        EXPECT_EQ(cell.fg, fg) << "at " << r << "," << c;
        EXPECT_EQ(cell.bg, bg) << "at " << r << "," << c;
    }
    void expectPlainBox(int n) {
        const auto& b = targetBox(n);
        EXPECT_EQ(s.text(b.row, b.col, b.col + 9), "\xDA" + rep(196, 8) + "\xBF") << n;
        EXPECT_EQ(s.text(b.row + 2, b.col, b.col + 9), "\xB3" + rep(' ', 8) + "\xB3") << n;
        EXPECT_EQ(s.text(b.row + 5, b.col, b.col + 9), "\xC0" + rep(196, 8) + "\xD9") << n;
        expectCell(b.row, b.col, 218, b.frameColour);
        expectCell(b.row + 3, b.col + 9, 179, b.frameColour);
    }
};

TEST_F(FieldTest, FieldAndPlainBoxes) {
    // Outside colour 18 gives solid colour 3, and target colour 0 fills the target area with black
    // blocks.
    app.settings.outsideColour = 18;
    app.settings.targetColour = 0;
    drawPlayingField(app);
    const double drawnAt = drawTargetBoxes(app);
    // Outside area: solid cyan blocks (18 - 15 = 3), rows 4 to 22.
    for (auto [r, c] : {std::pair{4, 1}, {22, 80}, {12, 24}, {12, 55}, {21, 40}}) {
        expectCell(r, c, 219, 3);
    }
    // Target area in colour 0: corners and the middle.
    for (auto [r, c] : {std::pair{5, 25}, {20, 54}, {11, 35}, {14, 44}, {9, 34}}) {
        expectCell(r, c, 219, 0);
    }
    for (int n = 1; n <= 4; ++n) expectPlainBox(n);
    // Boxes meet on rows 10 and 15 without sharing a cell.
    expectCell(10, 34, 191, 1);
    expectCell(10, 35, 192, 4);
    expectCell(15, 44, 191, 14);
    expectCell(15, 45, 192, 2);
    // The returned time equals the fixture's clock because nothing advanced it.
    EXPECT_EQ(drawnAt, fx.pf.timer());
}

TEST_F(FieldTest, HitAnimatesThenTurnsWhiteThenEnds) {
    drawPlayingField(app);
    guess(3, 3);
    std::vector<int> colours;
    int passes = 0;
    // The cap of 100 ends the loop if feedback never turns inactive.
    while (fb.active && passes < 100) {
        pass();
        ++passes;
        if (fb.active) {
            colours.push_back(fb.frameColour);
            // Double frame over box 3, its interior solid light green.
            expectCell(10, 45, 201, fb.frameColour);
            expectCell(12, 45, 186, fb.frameColour);
            expectCell(12, 46, 219, 10);
            expectCell(15, 54, 188, fb.frameColour);
        }
    }
    // 4 passes within 0.26 s (6, 7, 8, 9), white from the 5th; the 28th pass
    // (1.54 s) redraws the boxes plain.
    ASSERT_EQ(passes, 28);
    std::vector<int> expected = {6, 7, 8, 9};
    // Colours 6, 7, 8 and 9, then 23 passes of white, make 27 active passes. The 28th ends the
    // feedback and is not recorded.
    expected.resize(27, 15);
    EXPECT_EQ(colours, expected);
    for (int n = 1; n <= 4; ++n) expectPlainBox(n);
}

TEST_F(FieldTest, MissShowsBlackChosenBoxAndTheTargetFilled) {
    guess(3, 1);
    pass();
    // The chosen box's interior goes black while its frame takes the first animation colour.
    expectCell(12, 46, 219, 0);
    expectCell(12, 45, 186, 6);
    // Box 1 solid light red inside its plain red frame.
    expectCell(5, 35, 218, 4);
    expectCell(7, 36, 219, 12);
    expectCell(9, 43, 219, 12);
}

TEST_F(FieldTest, NewGuessReplacesFeedbackAndRestartsTheAnimation) {
    guess(3, 1);
    for (int i = 0; i < 10; ++i) pass();
    guess(2, 2);
    pass();
    // The new guess restarts the animation at its first colour.
    EXPECT_EQ(fb.frameColour, 6);
    // The earlier miss is cleared, leaving box 3 plain again.
    expectPlainBox(3);
    expectCell(7, 36, ' ', 4);  // box 1 interior blank again
    expectCell(12, 26, 219, 9);
}

TEST_F(FieldTest, FrameColourStaysOnScreenWhenPassesOutrunTheClock) {
    guess(1, 1);
    // 31 is past the animation's colours; the pass brings it back to 6 and draws the frame with
    // that value.
    fb.frameColour = 31;
    drawSelectionFrame(app, fb);
    EXPECT_EQ(fb.frameColour, 6);
    EXPECT_EQ(s.at(5, 35).fg, 6);
}

TEST_F(FieldTest, FeedbackEndsOnTimeAcrossMidnight) {
    // 0.1 s before 86400, the seconds in a day, so the clock passes midnight during the animation.
    // The pass count and the white fifth pass still match the hit case.
    fx.pf.setTime(86399.9);
    guess(4, 4);
    int passes = 0;
    while (fb.active && passes < 100) {
        pass();
        ++passes;
        if (passes == 5) {
            EXPECT_EQ(fb.frameColour, 15);
        }
    }
    EXPECT_EQ(passes, 28);
    expectPlainBox(4);
}

}  // namespace
}  // namespace aumi::run
