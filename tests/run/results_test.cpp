/*
 * Checks the screen drawn after a run and the wait that follows it. showResults is fed a
 * RunCounters and paints a score box and a Hit Scale panel with one Number bar and one Percent bar
 * per target box. hitPercent turns hits and targets into a whole percentage. waitForReturn shows a
 * prompt and reads keys until Space. Each check builds its own AppFixture, makes one call, then
 * reads characters and colours back from the fixture's screen by row and column.
 */
#include "run/results.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/key.h"
#include "run/field.h"
#include "store/settings_block.h"
#include "support/fixture.h"

namespace key = aumi::platform::keys;

namespace aumi::run {
namespace {

using testing::AppFixture;
using testing::dump;
using testing::rep;

// One chart case: the counters fed in, and for each of boxes 1 to 4 how many half-block cells,
// line cells and percent cells its bars should span, plus the scale label and the column it starts
// at.
struct ChartCase {
    const char* name;
    int trials;
    std::array<int, 4> targets, hits;
    std::array<int, 4> halfBlocks, lines;  // "Number" bars
    std::array<int, 4> percentBars;
    std::string scaleLabel;
    int labelColumn;
};

// Example from the second case: the largest target count, 12, fills 20 columns. Box 3's 7 targets
// give 11 columns (7*20/12 = 11.67, cut down), so 1 half block and 10 lines. Its 1 of 7 hits is 14
// %, which is 2 percent cells.
const ChartCase kCharts[] = {
    {"5/5/5/5 hit 2/1/0/5",
     20,
     {5, 5, 5, 5},
     {2, 1, 0, 5},
     {8, 4, 0, 20},
     {12, 16, 20, 0},
     {8, 4, 0, 20},
     "5",
     77},
    {"12/6/7/5 hit 3/2/1/1",
     30,
     {12, 6, 7, 5},
     {3, 2, 1, 1},
     {5, 3, 1, 1},
     {15, 7, 10, 7},
     {5, 6, 2, 4},
     "12",
     76},
    // 6 of 11 is 54.5 %, rounded to 55: 11 half blocks, not 10.
    {"6 of 11",
     20,
     {11, 3, 3, 3},
     {6, 0, 0, 0},
     {10, 0, 0, 0},
     {10, 5, 5, 5},
     {11, 0, 0, 0},
     "11",
     76},
    // 12.5 % rounds to 12 (2 half blocks), 37.5 % to 38 (7); box 4 never
    // was the target: no bar in either chart.
    {"1 and 3 of 8, box 4 never the target",
     20,
     {8, 8, 4, 0},
     {1, 3, 0, 0},
     {2, 7, 0, 0},
     {18, 13, 10, 0},
     {2, 7, 0, 0},
     "8",
     77},
};

TEST(ShowResults, ChartsBarsAndLabels) {
    for (const auto& c : kCharts) {
        SCOPED_TRACE(c.name);
        // A fresh fixture for each case, so no case sees cells painted by the one before.
        AppFixture fx;
        fx.app.settings.trials = store::trialsOf(c.trials);
        RunCounters rc;
        rc.trialsDone = c.trials;
        rc.targets = c.targets;
        rc.boxHits = c.hits;
        showResults(fx.app, rc);
        auto& s = fx.scr();
        for (int n = 1; n <= 4; ++n) {
            size_t i = size_t(n - 1);
            const auto& box = targetBox(n);
            int a = c.halfBlocks[i], l = c.lines[i];
            // Number bars sit on rows 8 to 11 in columns 58 to 77. The expected row is hit cells,
            // then line cells up to the box's target length, then spaces to 20 columns.
            EXPECT_EQ(s.text(7 + n, 58, 77), rep(223, a) + rep(196, l) + rep(' ', 20 - a - l))
                << "Number bar " << n << "\n"
                << dump(s);
            if (a > 0) {
                // The colour is checked on the last hit cell, and below on the first line cell, so
                // the border between the two parts is pinned.
                EXPECT_EQ(s.at(7 + n, 58 + a - 1).fg, box.fillColour);
            }
            if (l > 0) {
                EXPECT_EQ(s.at(7 + n, 58 + a).fg, box.frameColour);
            }
            int p = c.percentBars[i];
            // Percent bars sit on rows 14 to 17 and have no line part.
            EXPECT_EQ(s.text(13 + n, 58, 77), rep(223, p) + rep(' ', 20 - p))
                << "Percent bar " << n;
            if (p > 0) {
                EXPECT_EQ(s.at(13 + n, 58).fg, box.fillColour);
            }
        }
        // In every case the label ends at column 77, so a two-digit label starts one column to the
        // left.
        const int labelEnd = c.labelColumn + int(c.scaleLabel.size()) - 1;
        EXPECT_EQ(s.text(12, c.labelColumn, labelEnd), c.scaleLabel);
        EXPECT_EQ(s.text(12, 57, 58),
                  "\xC0"
                  "0");
        EXPECT_EQ(s.at(12, 78).ch, 217);
        EXPECT_EQ(s.at(12, 77).fg, 3);
    }
}

TEST(ShowResults, BoxesAndTexts) {
    AppFixture fx;
    RunCounters rc;
    rc.trialsDone = 20;
    rc.hits = 8;
    rc.targets = {5, 5, 5, 5};
    rc.boxHits = {2, 1, 0, 5};
    showResults(fx.app, rc);
    auto& s = fx.scr();
    // These expectations fix the Score box at rows 8 to 11 and the Hit Scale panel at rows 6 to
    // 19. Inside the panel, the Number header is on row 7, the Percent header on row 13 and the
    // axis on row 18.
    EXPECT_EQ(s.text(8, 5, 20), "\xDA\xC4\xC4\xC4\xB4Score\xC3\xC4\xC4\xC4\xC4\xBF") << dump(s);
    EXPECT_EQ(s.text(9, 5, 20), "\xB3  HITS  : 8   \xB3");
    EXPECT_EQ(s.text(10, 5, 20), "\xB3  TRIALS: 20  \xB3");
    EXPECT_EQ(s.text(11, 5, 20), "\xC0" + rep(196, 14) + "\xD9");
    EXPECT_EQ(s.at(8, 5).fg, 11);
    EXPECT_EQ(s.at(9, 8).fg, 15);
    EXPECT_EQ(s.text(6, 56, 79),
              "\xDA\xC4\xC4\xC4\xC4\xC4\xB4Hit Scale\xC3" + rep(196, 6) + "\xBF");
    EXPECT_EQ(s.text(19, 56, 79), "\xC0" + rep(196, 22) + "\xD9");
    EXPECT_EQ(s.text(7, 57, 78), "\xDA" + rep(196, 6) + "\xB4Number\xC3" + rep(196, 6) + "\xBF");
    EXPECT_EQ(s.text(13, 57, 78), "\xDA" + rep(196, 5) + "\xB4Percent\xC3" + rep(196, 6) + "\xBF");
    EXPECT_EQ(s.text(18, 57, 78), "\xC0" + std::string("0") + rep(196, 17) + "100");
    EXPECT_EQ(s.at(7, 56).fg, 11);
    EXPECT_EQ(s.at(7, 57).fg, 3);
    EXPECT_EQ(s.at(18, 78).fg, 3);
}

TEST(HitPercent, RoundsHalfToEven) {
    struct Case {
        int hits, targets, percent;
    } cases[] = {{1, 8, 12}, {3, 8, 38}, {6, 11, 55}, {1, 3, 33}, {2, 3, 67},
                 {1, 40, 2}, {3, 40, 8}, {5, 5, 100}, {0, 0, 0}};
    for (auto c : cases) {
        EXPECT_EQ(hitPercent(c.hits, c.targets), c.percent) << c.hits << "/" << c.targets;
    }
}

TEST(WaitForReturn, PromptThenOnlySpaceLeaves) {
    // Outside colour 18 gives the prompt the reverse colours of 15.
    for (int outside : {15, 18}) {
        AppFixture fx;
        fx.app.settings.outsideColour = OutsideColour::of(outside);
        // "x", Enter and Up come before the Space and are read without leaving. The "y" typed
        // after the Space must still be waiting.
        fx.pf.type({"x", key::kEnter, key::kUp, " ", "y"});
        waitForReturn(fx.app);
        auto& s = fx.scr();
        EXPECT_EQ(s.text(23, 21, 58), "\xDA" + rep(196, 36) + "\xBF");
        EXPECT_EQ(s.text(24, 21, 58), "\xB3 Press [Spacebar] to return to menu \xB3");
        EXPECT_EQ(s.text(25, 21, 58), "\xC0" + rep(196, 36) + "\xD9");
        EXPECT_EQ(s.at(24, 30).fg, outside == 18 ? 3 : 0);
        EXPECT_EQ(s.at(24, 30).bg, outside == 18 ? 0 : 3);
        EXPECT_EQ(fx.pf.readKey(), platform::Key::character('y'))
            << "keys after the Space are left";
    }
}

}  // namespace
}  // namespace aumi::run
