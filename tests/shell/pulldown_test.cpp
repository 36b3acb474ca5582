// The pull-down menu's key table, its drawing after each key and the read
// that drops a second waiting key.
#include <gtest/gtest.h>

#include <vector>

#include "platform/key.h"
#include "shell/shell_support.h"

namespace key = aumi::platform::keys;

namespace aumi::testing {
namespace {

constexpr int kWaiting = 0;
constexpr int kExit = -1;
constexpr int kMoved = -2;

// Opens the pull-down menu of the current menu as the menu loop does.
// Returns the item chosen, kExit, kMoved, or kWaiting when it was still
// waiting for a key.
int openMenu(ShellFixture& f) {
    f.pf.idleLimit = 3;
    try {
        using Kind = shell::PulldownResult::Kind;
        const auto r = shell::pullDownMenu(f.app, f.menu, shell::menuDef(f.menu.currentMenu));
        if (r.kind == Kind::kExit) return kExit;
        if (r.kind == Kind::kMoved) return kMoved;
        EXPECT_GE(r.item, 1);
        return r.item;
    } catch (const platform::ScriptEnd&) {
        return kWaiting;
    }
}

TEST(PullDownMenu, KeyTable) {
    struct Case {
        const char* what;
        int menu, item;
        std::vector<platform::Typed> keys;
        int result, menuAfter, itemAfter;
    };
    const Case cases[] = {
        {"F2 in a two-item menu", 1, 1, {key::kF2}, 2, 1, 2},
        {"F3, F4 beyond the item count", 1, 1, {key::kF3, key::kF4}, kWaiting, 1, 1},
        {"F4 in Options", 4, 1, {key::kF4}, 4, 4, 4},
        {"F1 with item 3 selected", 3, 3, {key::kF1}, 1, 3, 1},
        {"Enter on the selected item", 6, 2, {key::kEnter}, 2, 6, 2},
        {"Up from item 1 wraps", 3, 1, {key::kUp}, kWaiting, 3, 3},
        {"Down from the last item wraps", 4, 4, {key::kDown}, kWaiting, 4, 1},
        {"Down then Up", 4, 2, {key::kDown, key::kUp}, kWaiting, 4, 2},
        {"Left in menu 1 wraps to Exit", 1, 2, {key::kLeft}, kMoved, 7, 2},
        {"Right in Exit wraps to menu 1", 7, 1, {key::kRight}, kMoved, 1, 1},
        {"Left in menu 4", 4, 1, {key::kLeft}, kMoved, 3, 1},
        {"Right in menu 6", 6, 1, {key::kRight}, kMoved, 7, 1},
        {"lower-case hot letter", 1, 1, {"t"}, kMoved, 3, 1},
        {"upper-case hot letter", 1, 1, {"T"}, kMoved, 3, 1},
        {"hot letter of the open menu", 3, 2, {"T", "t"}, kWaiting, 3, 2},
        {"A", 5, 1, {"a"}, kMoved, 1, 1},
        {"M", 1, 1, {"M"}, kMoved, 2, 1},
        {"O", 1, 1, {"o"}, kMoved, 4, 1},
        {"S", 1, 1, {"s"}, kMoved, 5, 1},
        {"I", 1, 1, {"I"}, kMoved, 6, 1},
        {"hot letters from Exit", 7, 1, {"m"}, kMoved, 2, 1},
        {"Esc", 5, 2, {key::kEsc}, kExit, 5, 2},
        {"E", 2, 1, {"e"}, kExit, 2, 1},
        {"E in Exit", 7, 1, {"E"}, kExit, 7, 1},
        {"Enter in Exit", 7, 1, {key::kEnter}, kExit, 7, 1},
        {"F1 in Exit", 7, 1, {key::kF1}, kWaiting, 7, 1},
        // PgUp and Home are NUL + 'I' and NUL + 'G': no hot letters.
        {"keys outside the table",
         1,
         1,
         {"x", "1", " ", key::kPgUp, key::kHome, key::kDel},
         kWaiting,
         1,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ShellFixture f;
        f.menu.currentMenu = static_cast<shell::MenuId>(c.menu);
        f.menu.selectedItem = c.item;
        for (const auto& k : c.keys) f.pf.type(k);
        EXPECT_EQ(openMenu(f), c.result);
        EXPECT_EQ(menuNumber(f.menu), c.menuAfter);
        EXPECT_EQ(f.menu.selectedItem, c.itemAfter);
    }
}

TEST(PullDownMenu, SecondWaitingKeyIsDropped) {
    ShellFixture f;
    f.pf.type({key::kF1, key::kRight, key::kF2});
    EXPECT_EQ(openMenu(f), 1);
    EXPECT_EQ(menuNumber(f.menu), 1);
    // The Right was read and dropped; the F2 is left for the next reader.
    EXPECT_EQ(f.pf.readKey(), key::kF2);
}

// The highlight and the help line follow every key, and a shorter help text
// wipes the rest of a longer one.
TEST(PullDownMenu, HighlightAndHelpLineFollowEachKey) {
    ShellFixture f;
    std::vector<platform::Screen> shown;  // the screen at every wait
    f.pf.onIdle = [&](platform::HeadlessPlatform& pf) { shown.push_back(pf.screen()); };
    f.pf.type(key::kDown);
    f.pf.typeAfter(2.0 / 18.2, key::kUp);
    EXPECT_EQ(openMenu(f), kWaiting);
    ASSERT_GE(shown.size(), 2u);

    struct Expect {
        const char* what;
        const platform::Screen& screen;
        int selected;
        std::string help;
    };
    const Expect expects[] = {
        {"after Down", shown.front(), 2,
         " Executes a run, automatically saving the score when finished"},
        {"after Down, Up", shown.back(), 1,
         " Executes a run without saving the score when finished"},
    };
    for (const auto& e : expects) {
        SCOPED_TRACE(e.what);
        Model want;
        want.paint(4, 3, " F1  Demo Start ", e.selected == 1 ? 14 : 0, e.selected == 1 ? 4 : 3);
        want.paint(5, 3, " F2  User Start ", e.selected == 2 ? 14 : 0, e.selected == 2 ? 4 : 3);
        want.paint(24, 2, e.help + std::string(78 - e.help.size(), ' '), 0, 3);
        EXPECT_TRUE(sameCells(e.screen, want, {4, 5}, 3, 18));
        EXPECT_TRUE(sameCells(e.screen, want, {24}, 2, 79));
    }
}

TEST(PullDownMenu, ExitMenuDrawsNothing) {
    ShellFixture f;
    shell::mainFrame(f.app);
    f.scr().locate(24, 2);
    f.scr().print("caller's help line");
    const platform::Screen before = f.scr();
    f.menu.currentMenu = shell::MenuId::kExit;
    f.pf.type({key::kUp, key::kDown, key::kF2});
    EXPECT_EQ(openMenu(f), kWaiting);
    for (int r = 1; r <= platform::kRows; ++r) {
        for (int c = 1; c <= platform::kCols; ++c) ASSERT_EQ(f.scr().at(r, c), before.at(r, c));
    }
}

}  // namespace
}  // namespace aumi::testing
