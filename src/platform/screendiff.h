// What the terminal was last sent of the 80x25 grid, so that an update sends
// only the cells that changed.
#pragma once

#include <array>

#include "platform/screen.h"

namespace aumi::platform {

class SentCells {
  public:
    // Forgets what was sent: the next update sends every cell.
    void invalidate() { valid_ = false; }

    // Calls send(row, col, cell) for each cell of the screen that differs
    // from what was last sent (every cell after invalidate()), rows and
    // columns from 1, and records it as sent. Returns the number of cells.
    template <class Send>
    int update(const Screen& screen, Send&& send) {
        int n = 0;
        for (int r = 1; r <= kRows; ++r) {
            for (int c = 1; c <= kCols; ++c) {
                const Cell& now = screen.at(r, c);
                Cell& was = cells_[static_cast<size_t>(r - 1)][static_cast<size_t>(c - 1)];
                if (valid_ && now == was) continue;
                send(r, c, now);
                was = now;
                ++n;
            }
        }
        valid_ = true;
        return n;
    }

  private:
    bool valid_ = false;
    std::array<std::array<Cell, kCols>, kRows> cells_{};
};

}  // namespace aumi::platform
