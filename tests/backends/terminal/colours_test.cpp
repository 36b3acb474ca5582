/*
 * Checks how the 16 PC colours reach a terminal: the nearest xterm 256-colour index for each, the
 * cell style in each colour mode, the mode picked from the terminal's colour count and the AUMI
 * colour setting, and the SGR foreground codes for shell messages. Colour values of 16 and up
 * carry blink on top of the PC colour below them.
 */
#include "backends/terminal/colours.h"

#include <gtest/gtest.h>

namespace aumi::platform {
namespace {

// The loop below confirms the expected indices by squared RGB distance. It uses EXPECT_GE, so an
// index at the same distance passes, and only a strictly closer one fails.
TEST(Colours, ExactPaletteUsesNearestFixedIndex) {
    // Worked out by hand from the 6x6x6 cube (0, 95, 135, 175, 215, 255) and
    // the grey ramp (8, 18, ..., 238).
    const int want[16] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};
    for (int pc = 0; pc < 16; ++pc) {
        EXPECT_EQ(nearest256(pc), want[pc]) << "PC colour " << pc;
        // No index among 16 to 255 is closer: a brute-force cross-check.
        Rgb p = pcRgb(pc), got = xterm256Rgb(want[pc]);
        auto d2 = [&](Rgb q) {
            return (p.r - q.r) * (p.r - q.r) + (p.g - q.g) * (p.g - q.g) +
                   (p.b - q.b) * (p.b - q.b);
        };
        for (int i = 16; i < 256; ++i) EXPECT_GE(d2(xterm256Rgb(i)), d2(got)) << pc << " vs " << i;
    }
    // These are the ends of the 6x6x6 cube (16 and 231) and of the grey ramp (232 and 255).
    EXPECT_EQ(xterm256Rgb(16), (Rgb{0, 0, 0}));
    EXPECT_EQ(xterm256Rgb(231), (Rgb{255, 255, 255}));
    EXPECT_EQ(xterm256Rgb(232), (Rgb{8, 8, 8}));
    EXPECT_EQ(xterm256Rgb(255), (Rgb{238, 238, 238}));
}

// A CellStyle holds fg, bg and three flags. The first flag is set when 8 colours turn a bright
// foreground bold, the second for blinking values of 16 and up, and the third for reverse video in
// mono. Example in 8 colours: fg 12 becomes 12 - 8 = 4, which is swapped to 1 and made bold.
TEST(Colours, StylePerTerminalKind) {
    struct Case {
        ColourMode mode;
        int fg, bg;
        CellStyle style;
    } cases[] = {
        // 16 colours: blue and red (and their mixes) swap places.
        {ColourMode::kSixteen, 1, 4, {4, 1, false, false, false}},
        {ColourMode::kSixteen, 6, 3, {3, 6, false, false, false}},
        {ColourMode::kSixteen, 9, 12, {12, 9, false, false, false}},
        {ColourMode::kSixteen, 14, 15, {11, 15, false, false, false}},
        {ColourMode::kSixteen, 16 + 12, 0, {9, 0, false, true, false}},
        // 8 colours: bright foreground is bold, bright background turns dark.
        {ColourMode::kEight, 12, 9, {1, 4, true, false, false}},
        {ColourMode::kEight, 8, 8, {0, 0, true, false, false}},
        {ColourMode::kEight, 31, 7, {7, 7, true, true, false}},
        {ColourMode::kEight, 3, 0, {6, 0, false, false, false}},
        // 256 colours: the exact shades.
        {ColourMode::kExact, 14, 1, {227, 19, false, false, false}},
        {ColourMode::kExact, 17, 6, {19, 130, false, true, false}},
        // No colours: default colours, reverse video on a coloured ground.
        {ColourMode::kMono, 0, 7, {-1, -1, false, false, true}},
        {ColourMode::kMono, 15, 0, {-1, -1, true, false, false}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cellStyle(c.mode, c.fg, c.bg), c.style)
            << "mode " << static_cast<int>(c.mode) << " fg " << c.fg << " bg " << c.bg;
    }
}

// The setting "theme" is matched without regard to case and forces 16 colours. An unknown setting
// is ignored. Any count under 256, down to 16, gives 16 colours, 8 gives 8, and 0 gives mono.
TEST(Colours, ModeFollowsTerminalAndSetting) {
    EXPECT_EQ(chooseColourMode(256, nullptr), ColourMode::kExact);
    EXPECT_EQ(chooseColourMode(16777216, "pc"), ColourMode::kExact);
    EXPECT_EQ(chooseColourMode(256, "theme"), ColourMode::kSixteen);
    EXPECT_EQ(chooseColourMode(256, "THEME"), ColourMode::kSixteen);
    EXPECT_EQ(chooseColourMode(256, "bogus"), ColourMode::kExact);
    EXPECT_EQ(chooseColourMode(88, nullptr), ColourMode::kSixteen);
    EXPECT_EQ(chooseColourMode(16, nullptr), ColourMode::kSixteen);
    EXPECT_EQ(chooseColourMode(8, nullptr), ColourMode::kEight);
    EXPECT_EQ(chooseColourMode(0, nullptr), ColourMode::kMono);
}

// Bright colours use the 90-range codes. PC blue (1) becomes ANSI 34. A value of 16 + 9 adds 5 for
// blink.
TEST(Colours, ShellMessageForeground) {
    EXPECT_EQ(foregroundSgr(12), "91");  // light red
    EXPECT_EQ(foregroundSgr(4), "31");
    EXPECT_EQ(foregroundSgr(1), "34");
    EXPECT_EQ(foregroundSgr(7), "37");
    EXPECT_EQ(foregroundSgr(16 + 9), "94;5");
}

}  // namespace
}  // namespace aumi::platform
