// Helpers for the shell's screen tests: an expected-screen model painted
// segment by segment, and a cell-by-cell comparison that names the first
// cells that differ.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "platform/screen.h"
#include "run/field.h"
#include "shell/menu.h"
#include "support/fixture.h"

namespace aumi::testing {

// The expected screen: cells painted as the program should paint them.
struct Model {
    platform::Screen s;
    // Text (code page 437 bytes) from (row, col) in fg on bg.
    Model& paint(int row, int col, const std::string& text, int fg, int bg) {
        for (size_t i = 0; i < text.size(); ++i) {
            s.at(row, col + static_cast<int>(i)) = platform::Cell{
                static_cast<uint8_t>(text[i]), static_cast<uint8_t>(fg), static_cast<uint8_t>(bg)};
        }
        return *this;
    }
    Model& fill(int row, int fromCol, int toCol, int ch, int fg, int bg) {
        return paint(row, fromCol, rep(ch, toCol - fromCol + 1), fg, bg);
    }
};

inline std::string describe(const platform::Cell& c) {
    std::ostringstream o;
    o << "ch " << int(c.ch) << " fg " << int(c.fg) << " bg " << int(c.bg);
    return o.str();
}

// Compares the given rows, columns from..to, cell by cell.
inline ::testing::AssertionResult sameCells(const platform::Screen& got, const Model& want,
                                            std::initializer_list<int> rows, int from = 1,
                                            int to = platform::kCols) {
    std::ostringstream diff;
    int bad = 0;
    for (int r : rows) {
        for (int c = from; c <= to; ++c) {
            if (got.at(r, c) == want.s.at(r, c)) continue;
            if (++bad <= 8) {
                diff << "\n  (" << r << "," << c << "): got " << describe(got.at(r, c)) << ", want "
                     << describe(want.s.at(r, c));
            }
        }
    }
    if (bad == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << bad << " cells differ:" << diff.str() << "\n"
                                         << dump(got);
}

// An App as start-up leaves it, with the menu state the menu loop works on.
struct ShellFixture : AppFixture {
    using AppFixture::AppFixture;
    shell::MenuState menu;
};

// The open menu by its number on the menu bar (1 AUMI to 7 Exit).
inline int menuNumber(const shell::MenuState& ms) {
    return static_cast<int>(ms.currentMenu);
}

// Types keys one clock tick apart, as a user would: keys typed together
// would be dropped by the pull-down menu's extra read.
inline void typeKeys(platform::HeadlessPlatform& pf, const std::vector<platform::Typed>& keys) {
    for (size_t i = 0; i < keys.size(); ++i) {
        pf.typeAfter(static_cast<double>(i + 1) / platform::kTicksPerSecond, keys[i]);
    }
}

// Runs the menu loop until the key script runs dry.
inline void runLoopUntilIdle(ShellFixture& f) {
    f.pf.idleLimit = 3;
    EXPECT_THROW(shell::menuLoop(f.app, f.menu), platform::ScriptEnd);
}

// The first main screen as start-up paints it, then the menu loop until the
// script runs dry.
inline void startMenuLoop(ShellFixture& f) {
    run::drawPlayingField(f.app);
    shell::mainFrame(f.app);
    run::drawTargetBoxes(f.app);
    runLoopUntilIdle(f);
}

}  // namespace aumi::testing
