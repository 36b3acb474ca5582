#include "platform/screen.h"

#include "core/error.h"

namespace aumi::platform {

namespace {

uint8_t checkedColour(int v, int max, const char* what) {
    if (v < 0 || v > max) throwBadValue(what, v);
    return static_cast<uint8_t>(v);
}

}  // namespace

Screen::Screen() {
    clear();
}

void Screen::clear() {
    for (auto& r : cells_) {
        for (auto& c : r) c = Cell{' ', fg_, bg_};
    }
    row_ = 1;
    col_ = 1;
}

void Screen::color(int fg, int bg) {
    foreground(fg);
    background(bg);
}

void Screen::foreground(int fg) {
    fg_ = checkedColour(fg, 31, "a foreground colour");
}

void Screen::background(int bg) {
    bg_ = checkedColour(bg, 15, "a background colour");
}

void Screen::locate(int row, int col) {
    if (row < 1) row = 1;
    if (row > kRows) row = kRows;
    row_ = row;
    if (col < 1) col = 1;
    if (col > kCols) col = kCols;
    col_ = col;
}

void Screen::print(std::string_view cp437) {
    for (char c : cp437) {
        auto ch = static_cast<uint8_t>(c);
        if (ch == 28) {
            if (col_ <= kCols) ++col_;
            continue;
        }
        if (ch == 29) {
            if (col_ > 1) --col_;
            continue;
        }
        if (col_ > kCols) {
            if (row_ >= kRows) return;
            ++row_;
            col_ = 1;
        }
        cells_[row_ - 1][col_ - 1] = Cell{ch, fg_, bg_};
        ++col_;
    }
}

void Screen::repeat(uint8_t ch, int n) {
    if (n > 0) print(std::string(static_cast<size_t>(n), static_cast<char>(ch)));
}

void Screen::newline() {
    if (row_ < kRows) ++row_;
    col_ = 1;
}

void Screen::box(int row, int col, int innerWidth, int innerRows, Line line) {
    const bool dbl = line == Line::kDouble;
    const uint8_t horizontal = dbl ? 205 : 196;
    const uint8_t vertical = dbl ? 186 : 179;
    locate(row, col);
    repeat(dbl ? 201 : 218, 1);
    repeat(horizontal, innerWidth);
    repeat(dbl ? 187 : 191, 1);
    for (int i = 1; i <= innerRows; ++i) {
        locate(row + i, col);
        repeat(vertical, 1);
        repeat(' ', innerWidth);
        repeat(vertical, 1);
    }
    locate(row + innerRows + 1, col);
    repeat(dbl ? 200 : 192, 1);
    repeat(horizontal, innerWidth);
    repeat(dbl ? 188 : 217, 1);
}

std::string Screen::text(int row, int fromCol, int toCol) const {
    std::string s;
    for (int c = fromCol; c <= toCol; ++c) s += static_cast<char>(at(row, c).ch);
    return s;
}

}  // namespace aumi::platform
