#include "platform/screen.h"

#include <gtest/gtest.h>

#include "core/error.h"
#include "platform/palette.h"

namespace aumi::platform {
namespace {

TEST(Screen, CursorMoveCharactersChangeNoCell) {
    Screen s;
    s.color(14, 4);
    s.locate(10, 28);
    s.print(
        "AB\x1d\x1d"
        "C\x1c"
        "D");
    // 29 moves left twice (back onto A), C overwrites A, 28 skips over B.
    EXPECT_EQ(s.text(10, 28, 30), "CBD");
    EXPECT_EQ(s.column(), 31);
    EXPECT_EQ(s.at(10, 29), (Cell{'B', 14, 4}));
    s.locate(10, 1);
    s.print("\x1d");
    EXPECT_EQ(s.column(), 1);
    EXPECT_EQ(s.at(10, 1).ch, ' ');
}

TEST(Screen, TextPastTheLastColumnGoesOnBelowButNeverPastTheLastRow) {
    Screen s;
    s.locate(3, 79);
    s.print("xyz");
    EXPECT_EQ(s.text(3, 79, 80), "xy");
    EXPECT_EQ(s.at(4, 1).ch, 'z');
    s.locate(25, 80);
    s.print("pq");
    EXPECT_EQ(s.at(25, 80).ch, 'p');
    EXPECT_EQ(s.at(1, 1).ch, ' ');
}

// A colour that is not a whole number does not compile.
template <typename T>
concept TakenAsColour = requires(Screen s, T v) {
    s.foreground(v);
    s.background(v);
    s.color(v, 0);
    s.color(0, v);
};
static_assert(TakenAsColour<int> && TakenAsColour<aumi::pc::Colour>);
static_assert(!TakenAsColour<double> && !TakenAsColour<float>);

TEST(Screen, ColoursOutsideTheirRangesAreFatal) {
    Screen s;
    EXPECT_NO_THROW(s.color(31, 15));
    for (int fg : {-1, 32}) {
        EXPECT_THROW(s.foreground(fg), FatalError) << fg;
    }
    for (int bg : {-1, 16}) {
        EXPECT_THROW(s.background(bg), FatalError) << bg;
    }
    EXPECT_EQ(s.fg(), 31);
    EXPECT_EQ(s.bg(), 15);
}

TEST(Screen, BoxesInBothLineStyles) {
    Screen s;
    s.color(3, 0);
    s.box(2, 5, 3, 2);
    EXPECT_EQ(s.text(2, 5, 9), "\xDA\xC4\xC4\xC4\xBF");
    EXPECT_EQ(s.text(3, 5, 9), "\xB3   \xB3");
    EXPECT_EQ(s.text(4, 5, 9), "\xB3   \xB3");
    EXPECT_EQ(s.text(5, 5, 9), "\xC0\xC4\xC4\xC4\xD9");
    s.box(10, 1, 1, 0, Screen::Line::kDouble);
    EXPECT_EQ(s.text(10, 1, 3), "\xC9\xCD\xBB");
    EXPECT_EQ(s.text(11, 1, 3), "\xC8\xCD\xBC");
    EXPECT_EQ(s.at(11, 3).fg, 3);
}

}  // namespace
}  // namespace aumi::platform
