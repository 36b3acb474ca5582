// The colour chooser: its box, preview strip and range marker, its limits,
// Enter and Esc, and the menu loop's repaint after it.
#include "shell/colour.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/error.h"
#include "platform/key.h"
#include "shell/shell_support.h"

namespace key = aumi::platform::keys;

namespace aumi::testing {
namespace {

constexpr auto kOutside = shell::ColourTarget::kOutside;
constexpr auto kTarget = shell::ColourTarget::kTargetArea;

TEST(ColourChooser, BoxFrame) {
    ShellFixture f;
    f.pf.type(key::kEsc);
    shell::chooseColour(f.app, kTarget, f.app.settings.outsideColour, f.app.settings.targetColour);
    Model want;
    want.paint(6, 3, "\xDA" + rep(196, 16) + "\xBF", 3, 0);
    want.paint(7, 3, "\xB3", 3, 0);
    want.paint(8, 3, "\xC0" + rep(196, 16) + "\xD9", 3, 0);
    EXPECT_TRUE(sameCells(f.scr(), want, {6, 8}, 3, 20));
    EXPECT_TRUE(sameCells(f.scr(), want, {7}, 3, 3));
}

TEST(ColourChooser, LimitsPreviewAndMarker) {
    struct Case {
        shell::ColourTarget item;
        float start;
        std::vector<platform::Typed> keys;  // before Enter or Esc
        bool enter;
        float stored;
        int previewCh, previewFg, marker;
    };
    const Case cases[] = {
        {kOutside, 15, {key::kDown}, true, 16, 219, 1, 18},
        {kOutside, 15, {}, true, 15, 177, 15, 18},
        {kOutside, 23, {key::kDown}, true, 23, 219, 8, 24},
        {kOutside, 23, {key::kUp}, true, 22, 219, 7, 18},
        {kOutside, 0, {key::kUp, "x", key::kLeft}, true, 0, 177, 0, 25},
        {kOutside, 1, {key::kUp}, false, 1, 177, 0, 25},
        {kTarget, 8, {key::kDown}, true, 8, 219, 8, 24},
        {kTarget, 7, {key::kDown, key::kDown}, true, 8, 219, 8, 24},
        {kTarget, 0, {key::kUp}, true, 0, 219, 0, 25},
        {kTarget, 3, {key::kDown}, false, 3, 219, 4, 18},
        {kTarget, 1, {key::kUp, key::kDown, key::kDown}, true, 2, 219, 2, 18},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.item == kOutside ? "outside" : "target area") + " from " +
                     std::to_string(int(c.start)) + (c.enter ? " Enter" : " Esc"));
        ShellFixture f;
        OutsideColour outside = 15;
        TargetColour target = 7;
        if (c.item == kOutside) {
            outside = OutsideColour::of(c.start);
        } else {
            target = TargetColour::of(c.start);
        }
        const int otherBefore = c.item == kOutside ? target.value() : outside.value();
        for (const auto& k : c.keys) f.pf.type(k);
        f.pf.type(c.enter ? key::kEnter : key::kEsc);
        shell::chooseColour(f.app, c.item, outside, target);

        EXPECT_EQ(c.item == kOutside ? outside.value() : target.value(), c.stored);
        EXPECT_EQ(c.item == kOutside ? target.value() : outside.value(), otherBefore);
        Model want;
        want.fill(7, 4, 19, c.previewCh, c.previewFg, 0);
        want.paint(7, 20, std::string(1, static_cast<char>(c.marker)), 3, 0);
        EXPECT_TRUE(sameCells(f.scr(), want, {7}, 4, 20));
    }
}

// A stored colour the chooser cannot show never reaches it: turning it into
// a colour is the run-time error report.
TEST(ColourChooser, StoredColourItCannotShowIsFatal) {
    struct Case {
        shell::ColourTarget item;
        float outside, target;
    };
    const Case cases[] = {{kOutside, 24, 7},  {kOutside, -1, 7}, {kOutside, 2.5f, 7},
                          {kOutside, NAN, 7}, {kTarget, 15, 9},  {kTarget, 15, NAN}};
    for (const auto& c : cases) {
        if (c.item == kOutside) {
            EXPECT_THROW(OutsideColour::of(c.outside), FatalError) << c.outside;
        } else {
            EXPECT_THROW(TargetColour::of(c.target), FatalError) << c.target;
        }
    }
}

// Through the Options menu: the chooser's box is always cleared; the field
// and the boxes are redrawn only when the colour changed.
TEST(ColourChooser, MenuLoopRepaintsFieldOnlyOnChange) {
    struct Case {
        std::vector<platform::Typed> keys;
        float outside, target;
        bool redrawn;
    };
    const Case cases[] = {
        {{"o", key::kF1, key::kDown, key::kEnter}, 15, 8, true},
        {{"o", key::kF1, key::kEnter}, 15, 7, false},
        {{"o", key::kF1, key::kDown, key::kEsc}, 15, 7, false},
        {{"o", key::kF2, key::kDown, key::kUp, key::kEnter}, 15, 7, false},
        {{"o", key::kDown, key::kEnter, key::kUp, key::kEnter}, 14, 7, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.keys.size()) + " keys, outside " +
                     std::to_string(int(c.outside)));
        ShellFixture f;
        run::drawPlayingField(f.app);
        shell::mainFrame(f.app);
        typeKeys(f.pf, c.keys);
        runLoopUntilIdle(f);
        EXPECT_EQ(f.app.settings.outsideColour.value(), c.outside);
        EXPECT_EQ(f.app.settings.targetColour.value(), c.target);
        // The field was painted without the boxes: their corners are there
        // only when the chooser redrew them.
        EXPECT_EQ(f.scr().at(10, 25).ch == 218, c.redrawn);
        EXPECT_EQ(f.scr().at(15, 35).ch == 218, c.redrawn);
        // The chooser's box (rows 6 to 8, columns 3 to 20) is outside area again.
        const auto fill = run::outsideFill(f.app.settings.outsideColour);
        Model want;
        for (int r = 6; r <= 8; ++r) want.fill(r, 2, 20, fill.ch, fill.colour, 0);
        EXPECT_TRUE(sameCells(f.scr(), want, {6, 7, 8}, 2, 20));
        EXPECT_EQ(menuNumber(f.menu), 4);
    }
}

}  // namespace
}  // namespace aumi::testing
