// The PC text palette on a terminal: which terminal colour, and which
// attributes, show a cell's foreground and background.
#pragma once

#include <string>

namespace aumi::platform {

// What the terminal can show.
enum class ColourMode {
    kMono,     // no colours: reverse video for a coloured background
    kEight,    // 8 ANSI colours: bold for the bright foregrounds
    kSixteen,  // the terminal's 16 ANSI (theme) colours
    kExact,    // the PC palette's own shades from the fixed 256-colour indices
};

// The mode for a terminal with this many colours and the AUMI_COLORS setting
// ("theme" selects the 16 theme colours; anything else, or unset, is "pc").
ColourMode chooseColourMode(int colours, const char* setting);

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

// The PC text palette, 0 to 15.
Rgb pcRgb(int pc);
// The colour of a fixed 256-colour index 16 to 255 (6x6x6 cube and greys).
Rgb xterm256Rgb(int index);
// The index among 16 to 255 nearest in RGB to a PC colour (the lowest on a tie).
int nearest256(int pc);
// PC order (blue = 1, red = 4) to ANSI order (red = 1, blue = 4); bit 3
// (bright) is kept.
int pcToAnsi(int pc);

// How one cell is shown: terminal colour indices (-1 for the terminal's
// default) and attributes.
struct CellStyle {
    int fg = -1;
    int bg = -1;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    bool operator==(const CellStyle&) const = default;
};

// fg 0 to 31 (16 to 31 blink), bg 0 to 15.
CellStyle cellStyle(ColourMode mode, int fg, int bg);
// The same, worked out once per mode and colour pair (one thread only).
const CellStyle& cachedCellStyle(ColourMode mode, int fg, int bg);

// SGR parameters that set a PC foreground (0 to 31) on an ANSI terminal:
// 12 (light red) gives "91".
std::string foregroundSgr(int fg);

}  // namespace aumi::platform
