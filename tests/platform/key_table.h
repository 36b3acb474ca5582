// Byte sequences terminals send for key presses and the keys they are: the
// key decoder's table, which both backends must follow.
#pragma once

#include <string>
#include <vector>

#include "platform/key.h"

namespace aumi::platform {

struct KeySequence {
    const char* terminal;
    std::string bytes;
    std::vector<Key> keys;
};

constexpr Key ch(char c) {
    return Key::character(c);
}

inline const std::vector<KeySequence>& keySequenceTable() {
    using namespace std::string_literals;
    static const std::vector<KeySequence> table = {
        // xterm, normal and application cursor mode, with modifiers.
        {"xterm", "\x1b[A\x1b[B\x1b[C\x1b[D", {keys::kUp, keys::kDown, keys::kRight, keys::kLeft}},
        {"xterm app",
         "\x1bOA\x1bOB\x1bOC\x1bOD",
         {keys::kUp, keys::kDown, keys::kRight, keys::kLeft}},
        {"xterm", "\x1bOP\x1bOQ\x1bOR\x1bOS", {keys::kF1, keys::kF2, keys::kF3, keys::kF4}},
        {"xterm", "\x1b[H\x1b[F\x1bOH\x1bOF", {keys::kHome, keys::kEnd, keys::kHome, keys::kEnd}},
        {"xterm",
         "\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
         {keys::kIns, keys::kDel, keys::kPgUp, keys::kPgDn}},
        {"xterm mods",
         "\x1b[1;5A\x1b[1;2D\x1b[3;5~\x1b[1;2P",
         {keys::kUp, keys::kLeft, keys::kDel, keys::kF1}},
        // rxvt and VT220-style function keys and Home/End.
        {"rxvt", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {keys::kF1, keys::kF2, keys::kF3, keys::kF4}},
        {"rxvt",
         "\x1b[7~\x1b[8~\x1b[a\x1b[5^\x1b[2$",
         {keys::kHome, keys::kEnd, keys::kUp, keys::kPgUp, keys::kIns}},
        // The Linux console; tmux and screen.
        {"linux", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D", {keys::kF1, keys::kF2, keys::kF3, keys::kF4}},
        {"tmux", "\x1b[1~\x1b[4~", {keys::kHome, keys::kEnd}},
        // Ordinary keys; both Backspace bytes, both Enter bytes.
        {"keys", "a \x10\x13", {ch('a'), ch(' '), keys::kCtrlP, keys::kCtrlS}},
        {"backspace", "\x7f\x08", {keys::kBackspace, keys::kBackspace}},
        {"enter", "\r\n", {keys::kEnter, keys::kEnter}},
        {"keypad app", "\x1bOM\x1bOp\x1bOy\x1bOk", {keys::kEnter, ch('0'), ch('9'), ch('+')}},
        // Esc and a printable byte in the same read is Alt with that key, one
        // extended key with the PC's code; Esc before Esc or an arrow stays Esc.
        {"alt",
         "\x1bx\x1bX\x1bo\x1b"
         "d\x1b"
         "1\x1b!\x1b \x1b\x1b[A",
         {Key::extended(45), Key::extended(45), Key::extended(24), Key::extended(32),
          Key::extended(120), Key::extended(120), Key::extended(57), keys::kEsc, keys::kUp}},
        // F5 to F12 (xterm, modified, rxvt, Linux console) and keys without
        // a PC code of their own.
        {"f5-f12",
         "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
         {keys::kF5, keys::kF6, keys::kF7, keys::kF8, keys::kF9, keys::kF10, keys::kF11,
          keys::kF12}},
        {"more keys",
         "\x1b[24;5~\x1b[[E\x1b[Z\x1b[E\x1bOE\x1b[29~",
         {keys::kF12, keys::kF5, keys::kShiftTab, keys::kOther, keys::kOther, keys::kOther}},
        // Control strings a paste or a terminal reply carries vanish whole,
        // ended by BEL or ST: no Esc, no Alt key, nothing typed.
        {"control strings",
         "\x1b]52;c;ZXNj\x07"
         "a\x1b]0;title\x1b\\b\x1bPq#0;2;0\x1b\\\x1b_x\x07\x1b^y\x07"
         "c",
         {ch('a'), ch('b'), ch('c')}},
        // UTF-8: code page 437 characters pass as their code, others drop.
        {"utf8", "\xc3\xa9\xe2\x96\x88\xe2\x82\xac\xe2\x98\xba", {ch('\x82'), ch('\xdb')}},
        // Unknown sequences, mouse and focus reports, stray bytes vanish.
        {"unknown",
         "\x1b[<0;3;4M\x1b[I\x1b[200~\x1bOZ\x00\xff"
         "b"s,
         {ch('b')}},
        // A sequence broken off by a control byte keeps that byte.
        {"broken", "\x1b[1\r", {keys::kEnter}},
    };
    return table;
}

}  // namespace aumi::platform
