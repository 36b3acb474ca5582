#include "platform/screendiff.h"

#include <gtest/gtest.h>

#include <vector>

namespace aumi::platform {
namespace {

struct Sent {
    int row, col;
    Cell cell;
};

std::vector<Sent> update(SentCells& sent, const Screen& s) {
    std::vector<Sent> out;
    sent.update(s, [&](int r, int c, const Cell& cell) { out.push_back({r, c, cell}); });
    return out;
}

TEST(SentCells, SendsOnlyWhatChanged) {
    Screen s;
    s.color(14, 1);
    s.clear();
    SentCells sent;
    EXPECT_EQ(update(sent, s).size(), static_cast<size_t>(kRows * kCols));

    // Drawing the same picture again sends nothing.
    s.clear();
    s.locate(3, 5);
    s.print("AUMI");
    update(sent, s);
    s.clear();
    s.locate(3, 5);
    s.print("AUMI");
    EXPECT_TRUE(update(sent, s).empty());

    // One character and one colour change are the only cells sent.
    s.locate(3, 6);
    s.print("V");
    s.at(25, 80).bg = 4;
    auto changed = update(sent, s);
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(changed[0].row, 3);
    EXPECT_EQ(changed[0].col, 6);
    EXPECT_EQ(changed[0].cell, (Cell{'V', 14, 1}));
    EXPECT_EQ(changed[1].row, 25);
    EXPECT_EQ(changed[1].col, 80);
    EXPECT_EQ(changed[1].cell.bg, 4);

    // After the terminal lost its contents everything goes out again.
    sent.invalidate();
    EXPECT_EQ(update(sent, s).size(), static_cast<size_t>(kRows * kCols));
}

}  // namespace
}  // namespace aumi::platform
