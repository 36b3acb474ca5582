#include "platform/keydecode.h"

#include <gtest/gtest.h>

#include "key_table.h"
#include "platform/key.h"

namespace aumi::platform {
namespace {

using namespace std::string_literals;

using Keys = std::vector<Key>;

std::string show(const Keys& keys) {
    return ::testing::PrintToString(keys);
}

TEST(KeyDecoder, TerminalSequencesBecomeDosKeys) {
    for (const auto& c : keySequenceTable()) {
        KeyDecoder d;
        Keys got = d.feed(c.bytes);
        EXPECT_EQ(got, c.keys) << c.terminal << ": " << show(got);
        EXPECT_FALSE(d.pending()) << c.terminal;
    }
}

TEST(KeyDecoder, SequenceSplitAcrossReadsIsJoined) {
    std::string all = "x\x1b[1;5C\x1bOQ\xe2\x96\x91y";
    Keys want = {ch('x'), keys::kRight, keys::kF2, ch('\xb0'), ch('y')};
    for (size_t cut = 0; cut <= all.size(); ++cut) {
        KeyDecoder d;
        Keys got = d.feed(all.substr(0, cut));
        Keys rest = d.feed(all.substr(cut));
        got.insert(got.end(), rest.begin(), rest.end());
        EXPECT_EQ(got, want) << "cut at " << cut << ": " << show(got);
    }
}

TEST(KeyDecoder, WaitRunningOutResolvesUnfinishedInput) {
    struct Case {
        std::string bytes;
        Keys keys;
    } cases[] = {
        // ESC and a byte that may begin a sequence, then nothing: Alt with it.
        {"\x1b", {keys::kEsc}},
        {"\x1b[", {Key::extended(26)}},
        {"\x1bO", {Key::extended(24)}},
        {"\x1b]", {Key::extended(27)}},
        {"\x1bP", {Key::extended(25)}},
        {"\x1b[1;5", {}},  // a cut-off sequence is dropped, never typed
        {"\xe2\x96", {}},
    };
    for (const auto& c : cases) {
        KeyDecoder d;
        EXPECT_TRUE(d.feed(c.bytes).empty());
        EXPECT_TRUE(d.pending());
        EXPECT_EQ(d.expire(), c.keys) << ::testing::PrintToString(c.bytes);
        EXPECT_FALSE(d.pending());
        EXPECT_EQ(d.feed("a"), Keys{ch('a')});
    }
}

TEST(KeyDecoder, OverlongSequenceIsSwallowed) {
    KeyDecoder d;
    EXPECT_TRUE(d.feed("\x1b[" + std::string(40, '1')).empty());
    EXPECT_EQ(d.feed("~q"), Keys{ch('q')});
    // A pasted control string split over reads is still swallowed whole;
    // one without an end is given up after a cap, not waited for for ever.
    EXPECT_TRUE(d.feed("\x1b]52;c;" + std::string(1000, 'A')).empty());
    EXPECT_TRUE(d.pending());
    EXPECT_EQ(d.feed(std::string(1000, 'A') + "\x07q"), Keys{ch('q')});
    EXPECT_TRUE(d.feed("\x1b]0;" + std::string(5000, 'x')).empty());
    EXPECT_TRUE(d.feed(std::string(3000, 'x') + "\x1b\\q").size() == 1);
    EXPECT_TRUE(d.feed("\x1bP" + std::string(5000, 'x')).empty());
    EXPECT_TRUE(d.expire().empty());
    EXPECT_EQ(d.feed("z"), Keys{ch('z')});
}

TEST(KeyDecoder, EscapeDelayFollowsEscdelayElseTheSession) {
    EXPECT_EQ(escapeDelayMs(nullptr, false), 25);
    EXPECT_EQ(escapeDelayMs(nullptr, true), 100);
    EXPECT_EQ(escapeDelayMs("250", false), 250);
    EXPECT_EQ(escapeDelayMs("0", true), 0);
    EXPECT_EQ(escapeDelayMs("fast", true), 100);
    EXPECT_EQ(escapeDelayMs("-5", false), 25);
    EXPECT_EQ(escapeDelayMs("", false), 25);
}

}  // namespace
}  // namespace aumi::platform
