/*
 * Maps PC text colours 0 to 15 onto what a terminal can show. chooseColourMode picks a mode from
 * the terminal's colour count and the setting, and cellStyle turns a fg/bg pair into indices and
 * attributes for that mode, by nearest 256-colour match, by ANSI reordering, or by bold and
 * reverse. cachedCellStyle keeps each result in a static table.
 */
#include "backends/terminal/colours.h"

#include <strings.h>

#include <array>
#include <cstring>

namespace aumi::platform {

namespace {

// Indexed by PC colour 0 to 15; pcRgb reads it.
constexpr std::array<Rgb, 16> kPcPalette = {{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};

// Each base-6 digit of (index - 16) picks the level of one channel.
constexpr std::array<int, 6> kCubeLevels = {0, 95, 135, 175, 215, 255};

// Squared distance: it is only compared, so no root is needed.
int distance2(Rgb a, Rgb b) {
    int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return dr * dr + dg * dg + db * db;
}

}  // namespace

ColourMode chooseColourMode(int colours, const char* setting) {
    bool theme = setting != nullptr && strcasecmp(setting, "theme") == 0;
    // "theme" only matters from 256 colours up; 88 colours gives kSixteen either way.
    if (colours >= 256 && !theme) return ColourMode::kExact;
    if (colours >= 16) return ColourMode::kSixteen;
    if (colours >= 8) return ColourMode::kEight;
    return ColourMode::kMono;
}

Rgb pcRgb(int pc) {
    return kPcPalette[static_cast<size_t>(pc & 15)];
}

Rgb xterm256Rgb(int index) {
    if (index >= 232) {
        // Grey ramp: index 255 gives 8 + 10 * 23 = 238.
        int v = 8 + 10 * (index - 232);
        return {v, v, v};
    }
    // Index 196: i = 180 gives digits 5, 0, 0, so {255, 0, 0}.
    int i = index - 16;
    return {kCubeLevels[static_cast<size_t>(i / 36)], kCubeLevels[static_cast<size_t>(i / 6 % 6)],
            kCubeLevels[static_cast<size_t>(i % 6)]};
}

int nearest256(int pc) {
    Rgb want = pcRgb(pc);
    int best = 16;
    int bestDist = distance2(want, xterm256Rgb(16));
    for (int i = 17; i < 256; ++i) {
        int d = distance2(want, xterm256Rgb(i));
        // Strict less-than keeps the lowest index on a tie.
        if (d < bestDist) {
            best = i;
            bestDist = d;
        }
    }
    return best;
}

int pcToAnsi(int pc) {
    // Swaps bits 0 and 2: 1 (blue) gives 4, and 12 gives 9.
    return (pc & 8) | ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2);
}

CellStyle cellStyle(ColourMode mode, int fg, int bg) {
    CellStyle s;
    s.blink = fg >= 16;
    int f = fg & 15;
    int b = bg & 15;
    switch (mode) {
        case ColourMode::kExact:
            s.fg = nearest256(f);
            s.bg = nearest256(b);
            break;
        case ColourMode::kSixteen:
            s.fg = pcToAnsi(f);
            s.bg = pcToAnsi(b);
            break;
        case ColourMode::kEight:
            // Bright foregrounds are the dark colour in bold; a bright
            // background becomes its dark form (dark grey becomes black).
            s.fg = pcToAnsi(f & 7);
            s.bold = (f & 8) != 0;
            s.bg = pcToAnsi(b & 7);
            break;
        case ColourMode::kMono:
            s.bold = (f & 8) != 0;
            // Mono reverses any background but black (0) and dark grey (8).
            s.reverse = b != 0 && b != 8;
            break;
    }
    return s;
}

std::string foregroundSgr(int fg) {
    int a = pcToAnsi(fg & 15);
    // Bright ANSI colours 8 to 15 use codes 90 to 97.
    std::string s = std::to_string(a >= 8 ? 90 + (a - 8) : 30 + a);
    if (fg >= 16) s += ";5";
    return s;
}

const CellStyle& cachedCellStyle(ColourMode mode, int fg, int bg) {
    struct Entry {
        CellStyle style;
        bool known = false;
    };
    // Filled lazily; the static table keeps returned references valid.
    static Entry table[4][32][16];
    Entry& e = table[static_cast<int>(mode)][fg & 31][bg & 15];
    if (!e.known) {
        e.style = cellStyle(mode, fg & 31, bg & 15);
        e.known = true;
    }
    return e.style;
}

}  // namespace aumi::platform
