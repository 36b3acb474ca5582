#include "platform/key.h"

#include <gtest/gtest.h>

namespace aumi::platform {
namespace {

TEST(Key, KindsAndFunctionKeys) {
    struct Case {
        Key key;
        bool none;
        int functionKey;
    } cases[] = {
        {Key(), true, 0},
        {Key::character('a'), false, 0},
        {keys::kEsc, false, 0},
        {keys::kF1, false, 1},
        {keys::kF4, false, 4},
        {keys::kF5, false, 0},
        {keys::kPgDn, false, 0},
        {keys::kOther, false, 0},
        {Key::extended(58), false, 0},
        {Key::extended(63), false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.key));
        EXPECT_EQ(c.key.none(), c.none);
        EXPECT_EQ(c.key.functionKey(), c.functionKey);
    }
    // An extended key is never a character, whatever its scan code's byte:
    // Home (71) is not "G", Alt+D (32) is not the space bar, Alt+] (27) not
    // Esc.
    EXPECT_FALSE(keys::kHome.character());
    EXPECT_NE(keys::kHome, Key::character('G'));
    EXPECT_NE(Key::extended(32), keys::kSpace);
    EXPECT_NE(Key::extended(27), keys::kEsc);
    EXPECT_EQ(keys::kShiftTab.special(), Key::Special{15});
}

TEST(Key, UpperChangesOnlyLowerCaseLetters) {
    EXPECT_EQ(Key::character('e').upper(), Key::character('E'));
    EXPECT_EQ(Key::character('z').upper(), Key::character('Z'));
    for (char c : {'E', '1', '{', '`', '\x1b'})
        EXPECT_EQ(Key::character(c).upper(), Key::character(c));
    EXPECT_EQ(keys::kF1.upper(), keys::kF1);
    EXPECT_EQ(Key().upper(), Key());
}

}  // namespace
}  // namespace aumi::platform
