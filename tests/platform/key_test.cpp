#include "platform/key.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/keys.h"

namespace aumi::platform {
namespace {

// The backends' two-byte form and the Key the screens compare against.
TEST(Key, FromPcBytes) {
    struct Case {
        std::string bytes;
        Key key;
        int functionKey;
    } cases[] = {
        {"", Key(), 0},
        {"a", Key::character('a'), 0},
        {key::kEsc, keys::kEsc, 0},
        {std::string(1, '\0'), Key::character('\0'), 0},  // waitChar's first half
        {key::kF1, keys::kF1, 1},
        {key::kF4, keys::kF4, 4},
        {key::kF5, Key::fromPcBytes(key::kF5), 0},
        {key::kPgDn, keys::kPgDn, 0},
        {key::kOther, Key::fromPcBytes(key::kOther), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.size() == 2 ? int(static_cast<unsigned char>(c.bytes[1]))
                                         : -int(c.bytes.size()));
        const Key k = Key::fromPcBytes(c.bytes);
        EXPECT_EQ(k, c.key);
        EXPECT_EQ(k.pcBytes(), c.bytes);
        EXPECT_EQ(k.none(), c.bytes.empty());
        EXPECT_EQ(k.functionKey(), c.functionKey);
    }
    // An extended key is never a character, whatever its scan code's byte.
    EXPECT_FALSE(Key::fromPcBytes(key::kHome).character());
    EXPECT_NE(Key::fromPcBytes(key::kHome), Key::character('G'));
    EXPECT_EQ(Key::fromPcBytes(key::kShiftTab).special(), Key::Special{15});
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
