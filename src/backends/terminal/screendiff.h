// What the terminal was last sent of the 80x25 grid, so that an update sends
// only the cells that changed.
#pragma once

#include <array>

#include "backends/terminal/colours.h"
#include "format/cp437.h"
#include "platform/screen.h"

namespace aumi::platform {

// True when two cells look the same on the terminal: equal, or both blank
// on the same background, whatever the (invisible) text colour. Reverse
// video shows the text colour as the background, so there all must match.
inline bool looksSame(ColourMode mode, const Cell& a, const Cell& b) {
    if (a == b) return true;
    if (format::cp437ToUnicode(a.ch) != U' ' || format::cp437ToUnicode(b.ch) != U' ') return false;
    const CellStyle& sa = cachedCellStyle(mode, a.fg, a.bg);
    const CellStyle& sb = cachedCellStyle(mode, b.fg, b.bg);
    if (sa.reverse || sb.reverse) return sa == sb;
    return sa.bg == sb.bg;
}

class SentCells {
  public:
    // Forgets what was sent: the next update sends every cell.
    void invalidate() { valid_ = false; }

    // Calls send(row, col, cell) for each cell of the screen that differs
    // from what was last sent (every cell after invalidate()), rows and
    // columns from 1, and records it as sent. Returns the number of cells.
    // same(sent, now) may count cells that look alike as unchanged: they are
    // not sent, and recorded as they now are.
    template <class Send, class Same>
    int update(const Screen& screen, Send&& send, Same&& same) {
        int n = 0;
        for (int r = 1; r <= kRows; ++r) {
            for (int c = 1; c <= kCols; ++c) {
                const Cell& now = screen.at(r, c);
                Cell& was = cells_[static_cast<size_t>(r - 1)][static_cast<size_t>(c - 1)];
                if (valid_ && same(was, now)) {
                    was = now;  // looks the same as what the terminal shows
                    continue;
                }
                send(r, c, now);
                was = now;
                ++n;
            }
        }
        valid_ = true;
        return n;
    }

    template <class Send>
    int update(const Screen& screen, Send&& send) {
        return update(screen, send, [](const Cell& a, const Cell& b) { return a == b; });
    }

  private:
    bool valid_ = false;
    std::array<std::array<Cell, kCols>, kRows> cells_{};
};

}  // namespace aumi::platform
