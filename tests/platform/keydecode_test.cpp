#include "platform/keydecode.h"

#include <gtest/gtest.h>

#include "platform/keys.h"

namespace aumi::platform {
namespace {

using namespace std::string_literals;

using Keys = std::vector<std::string>;

std::string show(const Keys& keys) {
    std::string s;
    for (const auto& k : keys) {
        s += "[";
        for (unsigned char c : k) s += std::to_string(c) + " ";
        s += "]";
    }
    return s;
}

TEST(KeyDecoder, TerminalSequencesBecomeDosKeys) {
    struct Case {
        const char* terminal;
        std::string bytes;
        Keys keys;
    } cases[] = {
        // xterm, normal and application cursor mode, with modifiers.
        {"xterm", "\x1b[A\x1b[B\x1b[C\x1b[D", {key::kUp, key::kDown, key::kRight, key::kLeft}},
        {"xterm app", "\x1bOA\x1bOB\x1bOC\x1bOD", {key::kUp, key::kDown, key::kRight, key::kLeft}},
        {"xterm", "\x1bOP\x1bOQ\x1bOR\x1bOS", {key::kF1, key::kF2, key::kF3, key::kF4}},
        {"xterm", "\x1b[H\x1b[F\x1bOH\x1bOF", {key::kHome, key::kEnd, key::kHome, key::kEnd}},
        {"xterm", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {key::kIns, key::kDel, key::kPgUp, key::kPgDn}},
        {"xterm mods",
         "\x1b[1;5A\x1b[1;2D\x1b[3;5~\x1b[1;2P",
         {key::kUp, key::kLeft, key::kDel, key::kF1}},
        // rxvt and VT220-style function keys and Home/End.
        {"rxvt", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {key::kF1, key::kF2, key::kF3, key::kF4}},
        {"rxvt",
         "\x1b[7~\x1b[8~\x1b[a\x1b[5^\x1b[2$",
         {key::kHome, key::kEnd, key::kUp, key::kPgUp, key::kIns}},
        // The Linux console; tmux and screen.
        {"linux", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D", {key::kF1, key::kF2, key::kF3, key::kF4}},
        {"tmux", "\x1b[1~\x1b[4~", {key::kHome, key::kEnd}},
        // Ordinary keys; both Backspace bytes, both Enter bytes.
        {"keys", "a \x10\x13", {"a", " ", key::kCtrlP, key::kCtrlS}},
        {"backspace", "\x7f\x08", {key::kBackspace, key::kBackspace}},
        {"enter", "\r\n", {key::kEnter, key::kEnter}},
        {"keypad app", "\x1bOM\x1bOp\x1bOy\x1bOk", {key::kEnter, "0", "9", "+"}},
        // Esc and a printable byte in the same read is Alt with that key, one
        // extended key with the PC's code; Esc before Esc or an arrow stays Esc.
        {"alt",
         "\x1bx\x1bX\x1bo\x1b"
         "d\x1b"
         "1\x1b!\x1b \x1b\x1b[A",
         {key::ext(45), key::ext(45), key::ext(24), key::ext(32), key::ext(120), key::ext(120),
          key::ext(57), key::kEsc, key::kUp}},
        // F5 to F12 (xterm, modified, rxvt, Linux console) and keys without
        // a PC code of their own.
        {"f5-f12",
         "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
         {key::kF5, key::kF6, key::kF7, key::kF8, key::kF9, key::kF10, key::kF11, key::kF12}},
        {"more keys",
         "\x1b[24;5~\x1b[[E\x1b[Z\x1b[E\x1bOE\x1b[29~",
         {key::kF12, key::kF5, key::kShiftTab, key::kOther, key::kOther, key::kOther}},
        // Control strings a paste or a terminal reply carries vanish whole,
        // ended by BEL or ST: no Esc, no Alt key, nothing typed.
        {"control strings",
         "\x1b]52;c;ZXNj\x07"
         "a\x1b]0;title\x1b\\b\x1bPq#0;2;0\x1b\\\x1b_x\x07\x1b^y\x07"
         "c",
         {"a", "b", "c"}},
        // UTF-8: code page 437 characters pass as their code, others drop.
        {"utf8", "\xc3\xa9\xe2\x96\x88\xe2\x82\xac\xe2\x98\xba", {"\x82", "\xdb"}},
        // Unknown sequences, mouse and focus reports, stray bytes vanish.
        {"unknown",
         "\x1b[<0;3;4M\x1b[I\x1b[200~\x1bOZ\x00\xff"
         "b"s,
         {"b"}},
        // A sequence broken off by a control byte keeps that byte.
        {"broken", "\x1b[1\r", {key::kEnter}},
    };
    for (const auto& c : cases) {
        KeyDecoder d;
        Keys got = d.feed(c.bytes);
        EXPECT_EQ(got, c.keys) << c.terminal << ": " << show(got);
        EXPECT_FALSE(d.pending()) << c.terminal;
    }
}

TEST(KeyDecoder, SequenceSplitAcrossReadsIsJoined) {
    std::string all = "x\x1b[1;5C\x1bOQ\xe2\x96\x91y";
    Keys want = {"x", key::kRight, key::kF2, "\xb0", "y"};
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
        {"\x1b", {key::kEsc}},     {"\x1b[", {key::ext(26)}},
        {"\x1bO", {key::ext(24)}}, {"\x1b]", {key::ext(27)}},
        {"\x1bP", {key::ext(25)}}, {"\x1b[1;5", {}},  // a cut-off sequence is dropped, never typed
        {"\xe2\x96", {}},
    };
    for (const auto& c : cases) {
        KeyDecoder d;
        EXPECT_TRUE(d.feed(c.bytes).empty());
        EXPECT_TRUE(d.pending());
        EXPECT_EQ(d.expire(), c.keys) << show({c.bytes});
        EXPECT_FALSE(d.pending());
        EXPECT_EQ(d.feed("a"), Keys{"a"});
    }
}

TEST(KeyDecoder, OverlongSequenceIsSwallowed) {
    KeyDecoder d;
    EXPECT_TRUE(d.feed("\x1b[" + std::string(40, '1')).empty());
    EXPECT_EQ(d.feed("~q"), Keys{"q"});
    // A pasted control string split over reads is still swallowed whole;
    // one without an end is given up after a cap, not waited for for ever.
    EXPECT_TRUE(d.feed("\x1b]52;c;" + std::string(1000, 'A')).empty());
    EXPECT_TRUE(d.pending());
    EXPECT_EQ(d.feed(std::string(1000, 'A') + "\x07q"), Keys{"q"});
    EXPECT_TRUE(d.feed("\x1b]0;" + std::string(5000, 'x')).empty());
    EXPECT_TRUE(d.feed(std::string(3000, 'x') + "\x1b\\q").size() == 1);
    EXPECT_TRUE(d.feed("\x1bP" + std::string(5000, 'x')).empty());
    EXPECT_TRUE(d.expire().empty());
    EXPECT_EQ(d.feed("z"), Keys{"z"});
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
