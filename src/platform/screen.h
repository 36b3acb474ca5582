// The 80x25 text screen as a grid of cells: code page 437 character,
// foreground 0 to 31 (16 to 31 blink) and background 0 to 15, with the cursor's
// position, visibility and shape. Rows and columns count from 1.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

namespace aumi::platform {

inline constexpr int kRows = 25;
inline constexpr int kCols = 80;

struct Cell {
    uint8_t ch = ' ';
    uint8_t fg = 7;
    uint8_t bg = 0;
    bool operator==(const Cell&) const = default;
};

class Screen {
  public:
    Screen();

    // All cells blank in the current colours; cursor to row 1, column 1.
    void clear();
    // Colours: whole numbers or pc::Colour names; a value outside 0-31
    // (foreground) or 0-15 (background) is a fatal error, never a wrong cell.
    // A fraction does not compile.
    void color(int fg, int bg);
    void foreground(int fg);
    void background(int bg);
    template <typename Fg, typename Bg>
    requires std::floating_point<Fg> || std::floating_point<Bg>
    void color(Fg, Bg) = delete;
    void foreground(std::floating_point auto) = delete;
    void background(std::floating_point auto) = delete;
    void locate(int row, int col);
    // Writes code page 437 bytes from the cursor. Character 28 moves the
    // cursor right and 29 left without changing a cell. Past column 80 the
    // text goes on at column 1 of the next row (never past row 25).
    void print(std::string_view cp437);
    // Writes one character n times.
    void repeat(uint8_t ch, int n);
    void newline();
    // A box with its top-left corner at (row, col) in the current colours:
    // border, innerRows rows of innerWidth blanks between side borders,
    // border. Single-line (218 196 191 179 192 217) or double-line
    // (201 205 187 186 200 188).
    enum class Line { kSingle, kDouble };
    void box(int row, int col, int innerWidth, int innerRows, Line line = Line::kSingle);

    int row() const { return row_; }
    int column() const { return col_; }
    int fg() const { return fg_; }
    int bg() const { return bg_; }

    void showCursor(bool visible) { cursorVisible_ = visible; }
    void cursorShape(int startLine, int stopLine) {
        cursorStart_ = startLine;
        cursorStop_ = stopLine;
    }
    bool cursorVisible() const { return cursorVisible_; }
    // A block cursor (scan lines 0 to 7) rather than an underline.
    bool cursorIsBlock() const { return cursorStart_ <= 1; }

    const Cell& at(int row, int col) const { return cells_[row - 1][col - 1]; }
    Cell& at(int row, int col) { return cells_[row - 1][col - 1]; }

    // True when the two screens look alike: the same cells, and the cursor
    // shown in the same place and shape, or hidden in both.
    bool looksLike(const Screen& o) const {
        if (cells_ != o.cells_ || cursorVisible_ != o.cursorVisible_) return false;
        return !cursorVisible_ ||
               (row_ == o.row_ && col_ == o.col_ && cursorIsBlock() == o.cursorIsBlock());
    }

    // Text of columns from..to of a row, as code page 437 bytes.
    std::string text(int row, int fromCol = 1, int toCol = kCols) const;

  private:
    std::array<std::array<Cell, kCols>, kRows> cells_{};
    int row_ = 1;
    int col_ = 1;
    uint8_t fg_ = 7;
    uint8_t bg_ = 0;
    bool cursorVisible_ = false;
    int cursorStart_ = 7;
    int cursorStop_ = 7;
};

}  // namespace aumi::platform
