#include "backends/terminal/screendiff.h"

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

namespace aumi::platform {
namespace {

TEST(SentCells, BlanksThatOnlyChangeTheirTextColourAreNotSent) {
    struct Case {
        ColourMode mode;
        int fgFrom, bgFrom, fgTo, bgTo;
        bool sent;
    } cases[] = {
        {ColourMode::kExact, 7, 0, 12, 0, false},  // the title logo's blanks
        {ColourMode::kExact, 7, 0, 28, 0, false},  // blinking text colour
        {ColourMode::kExact, 7, 0, 7, 1, true},    // another background
        {ColourMode::kEight, 3, 0, 11, 0, false},  // bold only on the text
        {ColourMode::kMono, 7, 0, 0, 7, true},     // reverse video shows fg
    };
    for (const auto& c : cases) {
        Screen s;
        s.color(c.fgFrom, c.bgFrom);
        s.clear();
        SentCells sent;
        auto same = [&](const Cell& a, const Cell& b) { return looksSame(c.mode, a, b); };
        auto none = [](int, int, const Cell&) {};
        sent.update(s, none, same);
        s.color(c.fgTo, c.bgTo);
        s.locate(5, 5);
        s.print("  ");
        int n = sent.update(s, none, same);
        EXPECT_EQ(n, c.sent ? 2 : 0)
            << c.fgFrom << "/" << c.bgFrom << " to " << c.fgTo << "/" << c.bgTo;
        // A letter there afterwards is always sent.
        s.locate(5, 5);
        s.print("X");
        EXPECT_EQ(sent.update(s, none, same), 1);
    }
}

}  // namespace
}  // namespace aumi::platform
