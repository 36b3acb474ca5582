// The code page 437 characters the screens draw with, by name, and the two
// control codes that Screen::print() takes as cursor moves.
#pragma once

#include <cstdint>
#include <string>

namespace aumi::glyph {

// Shades and blocks.
inline constexpr uint8_t kMediumShade = 177;
inline constexpr uint8_t kFullBlock = 219;
inline constexpr uint8_t kLowerHalfBlock = 220;
inline constexpr uint8_t kLeftHalfBlock = 221;
inline constexpr uint8_t kUpperHalfBlock = 223;

// Single-line box: corners, sides, and the tees that stand either side of a
// title set into the top line (┤Title├).
inline constexpr uint8_t kTopLeft = 218;
inline constexpr uint8_t kTopRight = 191;
inline constexpr uint8_t kBottomLeft = 192;
inline constexpr uint8_t kBottomRight = 217;
inline constexpr uint8_t kHorizontal = 196;
inline constexpr uint8_t kVertical = 179;
inline constexpr uint8_t kTitleLeft = 180;
inline constexpr uint8_t kTitleRight = 195;

// Double-line box: corners and sides, the brackets of a label set into a
// double line (╡Label╞), and the junctions where a single line meets the
// double sides (╟──╢).
inline constexpr uint8_t kDoubleTopLeft = 201;
inline constexpr uint8_t kDoubleTopRight = 187;
inline constexpr uint8_t kDoubleBottomLeft = 200;
inline constexpr uint8_t kDoubleBottomRight = 188;
inline constexpr uint8_t kDoubleHorizontal = 205;
inline constexpr uint8_t kDoubleVertical = 186;
inline constexpr uint8_t kLabelLeft = 181;
inline constexpr uint8_t kLabelRight = 198;
inline constexpr uint8_t kJunctionLeft = 199;
inline constexpr uint8_t kJunctionRight = 182;

// Arrows.
inline constexpr uint8_t kUpDownArrow = 18;
inline constexpr uint8_t kUpArrow = 24;
inline constexpr uint8_t kDownArrow = 25;

// Control codes that Screen::print() takes as cursor moves: one column
// right or left, no cell written.
inline constexpr uint8_t kCursorRight = 28;
inline constexpr uint8_t kCursorLeft = 29;

// One character as text for Screen::print().
inline std::string text(uint8_t code) {
    return std::string(1, static_cast<char>(code));
}

// A label set into a double line: ╡label╞.
inline std::string label(const std::string& inner) {
    return text(kLabelLeft) + inner + text(kLabelRight);
}

}  // namespace aumi::glyph
