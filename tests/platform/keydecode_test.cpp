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
        // Esc followed by another key in the same read stays two keys.
        {"esc then key",
         "\x1b \x1bx\x1b\x1b[A",
         {key::kEsc, " ", key::kEsc, "x", key::kEsc, key::kUp}},
        // UTF-8: code page 437 characters pass as their code, others drop.
        {"utf8", "\xc3\xa9\xe2\x96\x88\xe2\x82\xac\xe2\x98\xba", {"\x82", "\xdb"}},
        // Unknown sequences, mouse and focus reports, stray bytes vanish.
        {"unknown",
         "\x1b[15~\x1b[<0;3;4M\x1b[I\x1b[[E\x1bOZ\x00\xff"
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
        {"\x1b", {key::kEsc}}, {"\x1b[", {key::kEsc, "["}}, {"\x1bO", {key::kEsc, "O"}},
        {"\x1b[1;5", {}},  // a cut-off sequence is dropped, never typed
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
}

}  // namespace
}  // namespace aumi::platform
