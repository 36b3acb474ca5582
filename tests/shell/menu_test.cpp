// The main screen and the menu loop: frame rows, menu boxes, settings
// changes on the status line, Exit, the User Start confirmation box and the
// Info items without AUMI.TXT.
#include <gtest/gtest.h>

#include <vector>

#include "platform/key.h"
#include "shell/shell_support.h"

namespace key = aumi::platform::keys;

namespace aumi::testing {
namespace {

const std::string kBar = "  AUMI  Mode  Trials  Options  Scores  Info  Exit";

struct Title {
    int column;
    std::string text;
};
const Title kTitles[] = {{3, " AUMI "},    {9, " Mode "},  {15, " Trials "}, {23, " Options "},
                         {32, " Scores "}, {40, " Info "}, {46, " Exit "}};

// Rows 1 to 3 and 23 to 25 of the main screen with the given menu's title
// highlighted and the given status values; row 24 holds the help-row fill.
Model mainScreen(int currentMenu, const std::string& mode, const std::string& trials,
                 const std::string& sound) {
    // Each paint or fill overwrites whole cells (character, fg and bg), so later calls win where
    // they overlap; the highlighted title is painted over the plain bar for that reason.
    Model m;
    m.fill(1, 1, 80, 220, 1, 0);
    m.paint(2, 1, "\xDB", 1, 0).paint(2, 80, "\xDB", 1, 0);
    // The bar text is 49 characters, and 29 spaces bring it to 78, so it fills columns 2 to 79
    // between the two end blocks at columns 1 and 80.
    m.paint(2, 2, kBar + std::string(29, ' '), 0, 3);
    // kTitles is indexed by menu number minus one: menu 3 gives " Trials " from column 15, whose
    // 'T' lines up with column 16 of the bar.
    m.paint(2, kTitles[currentMenu - 1].column, kTitles[currentMenu - 1].text, 15, 4);
    m.fill(3, 1, 80, 223, 1, 0);
    m.fill(23, 1, 80, 220, 1, 0);
    m.paint(24, 1, "\xDB", 1, 0).paint(24, 80, "\xDB", 1, 0);
    // Without an open menu the help row is only this fill; tests that open a menu paint a help
    // text over it.
    m.fill(24, 2, 79, 219, 3, 0);
    m.fill(25, 1, 80, 219, 1, 0);
    m.paint(25, 19, "Mode:          Trials:          Sound:", 7, 1);
    // The values start one column after their labels: "Mode:" ends at 23, "Trials:" at 40,
    // "Sound:" at 56, hence 25, 41 and 58.
    m.paint(25, 25, mode, 14, 1).paint(25, 41, trials, 14, 1).paint(25, 58, sound, 14, 1);
    return m;
}

TEST(MainScreen, FrameTitlesAndStatusRows) {
    ShellFixture f;
    shell::mainFrame(f.app);
    shell::menuTitles(f.app, f.menu);
    shell::statusValues(f.app);
    // These are start-up defaults: ESP, 20 trials and sound on, with menu 1's title highlighted.
    EXPECT_TRUE(sameCells(f.scr(), mainScreen(1, "ESP", " 20 ", "ON "), {1, 2, 3, 23, 24, 25}));
}

TEST(MainScreen, ExitMenuShowsItsHelpLineAndChangedSettings) {
    ShellFixture f;
    // typeKeys spaces the keys one tick apart: m F2 picks PK, t F3 picks 40, o F4 turns sound off,
    // and Esc moves to Exit.
    typeKeys(f.pf, {"m", key::kF2, "t", key::kF3, "o", key::kF4, key::kEsc});
    startMenuLoop(f);
    Model want = mainScreen(7, "PK ", " 40 ", "OFF");
    // 17 characters of help plus 61 spaces make 78, covering the help row from column 2 to 79.
    want.paint(24, 2, " Ends the program" + std::string(61, ' '), 0, 3);
    EXPECT_TRUE(sameCells(f.scr(), want, {1, 2, 3, 23, 24, 25}));
    EXPECT_EQ(menuNumber(f.menu), 7);
}

// boxColumn is the column of the box's left border, one left of the item text; every item in a
// menu has the same width.
struct MenuCase {
    int menu;
    int boxColumn;
    std::vector<std::string> items;
    std::vector<std::string> help;
};

const std::vector<MenuCase> kMenus = {
    {1,
     2,
     {" F1  Demo Start ", " F2  User Start "},
     {" Executes a run without saving the score when finished",
      " Executes a run, automatically saving the score when finished"}},
    {2,
     8,
     {" F1  ESP ", " F2  PK  "},
     {" Permits the use of clairvoyance to determine randomly pre-selected colors",
      " Permits the use of psychokinesis to influence simultaneous color selection"}},
    {3,
     14,
     {" F1  20 Per Run ", " F2  30 Per Run ", " F3  40 Per Run "},
     {" Sets the number of attempts in one run (round)",
      " Sets the number of attempts in one run (round)",
      " Sets the number of attempts in one run (round)"}},
    {4,
     22,
     {" F1  Color 1   ", " F2  Color 2   ", " F3  Sound On  ", " F4  Sound Off "},
     {" Sets the color in the target area", " Sets the color outside the target area",
      " Turns sound feedback on  ", " Turns sound feedback off "}},
    {5,
     31,
     {" F1  View  ", " F2  Mail  "},
     {" Displays saved record of high scores and high score frequencies",
      " Prints scores in coded format for mail-in evaluation"}},
    {6,
     39,
     {" F1  User Guide    ", " F2  Psi Reference "},
     {" Displays operating instructions and AUMI objectives",
      " Displays text information regarding the field of parapsychology"}},
};

// Each menu reached from menu 1 with Right: its box, items, first help line
// and title; the boxes of the menus passed on the way are gone from row 3.
TEST(MainScreen, EachMenuBoxItemsAndHelpLine) {
    for (const auto& mc : kMenus) {
        SCOPED_TRACE("menu " + std::to_string(mc.menu));
        ShellFixture f;
        // Menu n is reached with n-1 Rights from menu 1, so menu 1 gets no keys at all.
        typeKeys(f.pf, std::vector<platform::Typed>(static_cast<size_t>(mc.menu - 1), key::kRight));
        startMenuLoop(f);

        const int n = static_cast<int>(mc.items.size());
        // The first item's width stands for all of them. For menu 1: c 2, w 16, top border on row
        // 3 from column 2 to 19, items on rows 4 and 5, bottom border on row 6.
        const int w = static_cast<int>(mc.items[0].size());
        const int c = mc.boxColumn;
        Model want;
        want.paint(3, c, "\xDA" + rep(196, w) + "\xBF", 0, 3);
        for (int k = 1; k <= n; ++k) {
            want.paint(k + 3, c, "\xB3", 0, 3).paint(k + 3, c + w + 1, "\xB3", 0, 3);
            // Only item 1 is selected on opening, so it alone is in fg 14 on bg 4; the rest are 0
            // on 3.
            want.paint(k + 3, c + 1, mc.items[static_cast<size_t>(k - 1)], k == 1 ? 14 : 0,
                       k == 1 ? 4 : 3);
        }
        want.paint(n + 4, c, "\xC0" + rep(196, w) + "\xD9", 0, 3);
        // Only the box's own columns are compared, so the field drawn around it cannot affect the
        // check.
        for (int r = 3; r <= n + 4; ++r) EXPECT_TRUE(sameCells(f.scr(), want, {r}, c, c + w + 1));

        // Each help text is shorter than 78 characters, so the padding takes it to exactly 78 and
        // clears whatever an earlier help line left.
        want.paint(24, 2, mc.help[0] + std::string(78 - mc.help[0].size(), ' '), 0, 3);
        EXPECT_TRUE(sameCells(f.scr(), want, {24}, 2, 79));

        // Menu 1's box starts at column 2, so nothing lies to its left. For menu 3 (c 14), columns
        // 2 to 13 of row 3 must be the frame fill again, which shows the boxes of menus 1 and 2
        // were erased.
        if (c > 2) {
            want.fill(3, 2, c - 1, 223, 1, 0);
            EXPECT_TRUE(sameCells(f.scr(), want, {3}, 2, c - 1));
        }
        const auto& t = kTitles[mc.menu - 1];
        want.paint(2, t.column, t.text, 15, 4);
        EXPECT_TRUE(sameCells(f.scr(), want, {2}, t.column, t.column + int(t.text.size()) - 1));
    }
}

// A settings item changes its status value at once and leaves its menu open
// with the chosen item highlighted.
TEST(MenuLoop, SettingsItemsUpdateTheStatusLine) {
    struct Case {
        std::vector<platform::Typed> keys;
        int column;
        std::string shown;
        int menu, item;
    };
    // Some cases pass through a second value first: "m F2 Up Enter" sets PK, then Up and Enter
    // choose ESP; "o F4 F3" turns sound off and then on again.
    const Case cases[] = {
        {{"m", key::kF2}, 25, "PK ", 2, 2},
        {{"m", key::kF2, key::kUp, key::kEnter}, 25, "ESP", 2, 1},
        {{"t", key::kF3}, 41, " 40 ", 3, 3},
        {{"t", key::kDown, key::kEnter}, 41, " 30 ", 3, 2},
        {{"t", key::kF3, key::kF1}, 41, " 20 ", 3, 1},
        {{"o", key::kF4}, 58, "OFF", 4, 4},
        {{"o", key::kF4, key::kF3}, 58, "ON ", 4, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("status column " + std::to_string(c.column) + " shows '" + c.shown + "'");
        ShellFixture f;
        typeKeys(f.pf, c.keys);
        startMenuLoop(f);
        // Text is read from the status column for the length of the expected value, so " 40 "
        // checks columns 41 to 44.
        EXPECT_EQ(text(f.scr(), 25, c.column, c.column + int(c.shown.size()) - 1), c.shown);
        EXPECT_EQ(f.scr().at(25, c.column).fg, 14);
        EXPECT_EQ(f.scr().at(25, c.column).bg, 1);
        EXPECT_EQ(menuNumber(f.menu), c.menu);
        EXPECT_EQ(f.menu.selectedItem, c.item);
        const auto& item = kMenus[static_cast<size_t>(c.menu - 1)];
        // Item k sits on row k+3, and its text starts one column right of the box border. Options
        // item 4 gives row 7, column 23, where bg 4 marks the highlight.
        EXPECT_EQ(f.scr().at(c.item + 3, item.boxColumn + 1).bg, 4) << dump(f.scr());
    }
}

TEST(MenuLoop, SoundOnTonesEveryTimeSoundOffIsSilent) {
    ShellFixture f;
    // Choosing Sound On twice gives two tones, even though the second changes nothing; the two
    // Sound Off picks add none.
    typeKeys(f.pf, {"o", key::kF3, key::kF3, key::kF4, key::kF4});
    startMenuLoop(f);
    ASSERT_EQ(f.pf.tones.size(), 2u);
    for (const auto& t : f.pf.tones) {
        EXPECT_EQ(t.hz, 900);
        EXPECT_EQ(t.ticks, 0.4);
    }
    EXPECT_FALSE(f.app.settings.sound);
}

// Esc moves to Exit and keeps the selected item; from Exit, Esc/E/Enter end
// the program, Left/Right/hot letters leave it with item 1 selected.
TEST(MenuLoop, ExitMenuKeys) {
    struct Case {
        platform::Key key;
        bool ends;
        int menuAfter;
    };
    // From Exit, Left and Right wrap across the bar, and 's' is the hot letter of Scores (menu 5);
    // Up and F1 have no effect there.
    const Case cases[] = {{key::kEsc, true, 7},    {platform::Key::character('e'), true, 7},
                          {key::kEnter, true, 7},  {key::kLeft, false, 6},
                          {key::kRight, false, 1}, {platform::Key::character('s'), false, 5},
                          {key::kUp, false, 7},    {key::kF1, false, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.key));
        ShellFixture f;
        // Down selects item 2 before Esc, so the check below shows that Esc into Exit keeps that
        // selection.
        typeKeys(f.pf, {key::kDown, key::kEsc});
        startMenuLoop(f);
        EXPECT_EQ(menuNumber(f.menu), 7);
        EXPECT_EQ(f.menu.selectedItem, 2);

        f.pf.type(c.key);
        if (c.ends) {
            // An ending key makes menuLoop return kOk instead of running out of script and
            // throwing ScriptEnd.
            EXPECT_EQ(shell::menuLoop(f.app, f.menu), ExitStatus::kOk);
            continue;
        }
        runLoopUntilIdle(f);
        EXPECT_EQ(menuNumber(f.menu), c.menuAfter);
        // For Up and F1 the menu stays at Exit, and selectedItem is not checked.
        if (c.menuAfter != 7) {
            EXPECT_EQ(f.menu.selectedItem, 1);
        }
    }
}

TEST(MenuLoop, ExitWritesThePlayersSettingsOnly) {
    ShellFixture f;
    // The abort counter is set before the snapshot, so it is part of what must survive the write.
    f.dat().setSettingsField(store::kAbortCounter, 3);
    const std::vector<uint8_t> before = f.pf.files[store::kDataFileName];
    // The colours are set directly rather than through the colour chooser; Exit must still write
    // them.
    f.app.settings.outsideColour = 20;
    f.app.settings.targetColour = 2;
    // After the menu changes, the first Esc moves to Exit and the second ends the program.
    typeKeys(f.pf, {"m", key::kF2, "t", key::kF3, "o", key::kF4, key::kEsc, key::kEsc});
    EXPECT_EQ(shell::menuLoop(f.app, f.menu), ExitStatus::kOk);

    // durable holds the bytes as synced, so the check is on what reached disk, not on buffered
    // writes.
    const auto& after = f.pf.durable[store::kDataFileName];
    ASSERT_EQ(after.size(), before.size());
    // Five floats, 4 bytes each, starting at offset 1: outside colour, target colour, sound (0 is
    // off), mode (1 is PK) and trials.
    const float want[] = {20, 2, 0, 1, 40};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(store::getFloat(&after[static_cast<size_t>(1 + 4 * k)]), want[k]) << k;
    }
    // From offset 21 on (run guard, abort counter and the rest), every byte must match the
    // snapshot, and so must byte 0.
    for (size_t i = 21; i < after.size(); ++i) ASSERT_EQ(after[i], before[i]) << "byte " << i + 1;
    EXPECT_EQ(after[0], before[0]);
}

TEST(MenuLoop, UserStartConfirmationBoxEscReturnsWithoutRun) {
    ShellFixture f;
    // Baseline for syncs: backing out of the box must sync nothing.
    const int syncsBefore = f.pf.syncs;
    bool sawBox = false;
    // onIdle runs at every wait. It checks the box once, when its top-left corner (218) first
    // shows at row 22, column 20, then types the keys to test.
    f.pf.onIdle = [&](platform::HeadlessPlatform& pf) {
        if (sawBox || pf.screen().at(22, 20).ch != 218) return;
        sawBox = true;
        Model want;
        want.paint(22, 20, "\xDA" + rep(196, 39) + "\xBF", 10, 0);
        want.paint(23, 20, "\xB3 [Spacebar] to begin / [Esc] to return \xB3", 10, 0);
        want.paint(24, 20, "\xB3", 10, 0).paint(24, 60, "\xB3", 10, 0);
        want.paint(24, 21, "Note: Run cannot be canceled once begun", 15, 0);
        want.paint(25, 20, "\xC0" + rep(196, 39) + "\xD9", 10, 0);
        EXPECT_TRUE(sameCells(pf.screen(), want, {22, 23, 24, 25}, 20, 60));
        // Only the space bar and Esc act (not Alt+D, whose scan code is the
        // space bar's character code); the menu rows are covered meanwhile.
        EXPECT_EQ(pf.screen().at(2, 4), (platform::Cell{177, 15, 0}));
        // x, Enter, F1 and Alt+D must all be ignored; only the final Esc leaves the box.
        pf.type({"x", key::kEnter, key::kF1, "\x1b\x64" /* Alt+D */, key::kEsc});
    };
    // F2 on menu 1 is User Start.
    typeKeys(f.pf, {key::kF2});
    startMenuLoop(f);
    ASSERT_TRUE(sawBox);
    // All typed keys were read, so the ignored ones were really seen and skipped, not left unread.
    EXPECT_FALSE(f.pf.keysPending());
    EXPECT_EQ(f.pf.syncs, syncsBefore);
    EXPECT_EQ(menuNumber(f.menu), 1);
    Model want = mainScreen(1, "ESP", " 20 ", "ON ");
    EXPECT_TRUE(sameCells(f.scr(), want, {1, 2, 23, 25}));
    // Row 3 is compared only from column 20 because menu 1's box is open at columns 2 to 19.
    EXPECT_TRUE(sameCells(f.scr(), want, {3}, 20, 80));
    // Row 22 is the outside area again where the box stood.
    want.fill(22, 1, 80, 177, 15, 0);
    EXPECT_TRUE(sameCells(f.scr(), want, {22}));
}

// Without a guide file in the play folder or the data folder, the viewer
// opens and says so; Esc goes back to the Info menu over a repainted field.
TEST(MenuLoop, InfoItemWithoutGuideFileSaysSoInTheViewer) {
    ShellFixture f;
    typeKeys(f.pf, {"i", key::kF1});
    startMenuLoop(f);
    // The viewer's title on row 3 shows that the viewer opened even with no file to show.
    EXPECT_EQ(f.scr().text(3, 60, 73), "\xB5ViewPage:   \xC6") << dump(f.scr());
    EXPECT_EQ(f.scr().text(5, 9, 34), "The guide cannot be shown:") << dump(f.scr());

    // A fresh fixture is used because the first one's script has already run dry.
    ShellFixture back;
    typeKeys(back.pf, {"i", key::kF1, key::kEsc});
    startMenuLoop(back);
    EXPECT_EQ(menuNumber(back.menu), 6);
    // After Esc neither the message nor the viewer title may remain, which shows the field was
    // repainted.
    EXPECT_EQ(back.scr().text(5, 9, 34).find("guide"), std::string::npos) << dump(back.scr());
    EXPECT_EQ(back.scr().text(3, 60, 73).find("ViewPage"), std::string::npos) << dump(back.scr());
}

// Each repaint routine covers exactly its own cells, in the outside fill
// (outside colour 20: solid magenta) and the target-area colour.
TEST(MainScreen, RepaintRoutinesCoverExactlyTheirAreas) {
    // Fill character 219 in fg 5 is outside colour 20's fill; 2 is the target-area colour.
    const int fillFg = 5, fillCh = 219, area = 2;
    struct Case {
        const char* what;
        void (*routine)(App&);
        Model want;
    };
    std::vector<Case> cases;
    {
        Model m;
        m.fill(3, 2, 64, 223, 1, 0);
        m.fill(4, 2, 64, fillCh, fillFg, 0);
        for (int r = 5; r <= 8; ++r) {
            const bool top = r == 5;
            m.fill(r, 2, 24, fillCh, fillFg, 0);
            // The two target areas span columns 25 to 34 and 45 to 54, with a bordered box in fg 4
            // between them at 35 to 44.
            m.fill(r, 25, 34, 219, area, 0);
            m.paint(r, 35, top ? "\xDA" + rep(196, 8) + "\xBF" : "\xB3" + rep(' ', 8) + "\xB3", 4,
                    0);
            m.fill(r, 45, 54, 219, area, 0);
            // Row 5 is filled out to column 64, rows 6 to 8 only to 60: the routine stops short of
            // columns 61 to 64 there.
            m.fill(r, 55, top ? 64 : 60, fillCh, fillFg, 0);
        }
        cases.push_back({"pull-down area repaint", run::pulldownAreaRepaint, m});
    }
    {
        Model m;
        for (int r = 8; r <= 11; ++r) m.fill(r, 5, 20, fillCh, fillFg, 0);
        for (int r = 6; r <= 19; ++r) m.fill(r, 56, 79, fillCh, fillFg, 0);
        cases.push_back({"result-panel restore", run::resultPanelRestore, m});
    }
    {
        Model m;
        for (int r : {1, 2, 3, 22, 23, 24, 25}) m.fill(r, 1, 80, fillCh, fillFg, 0);
        cases.push_back({"frame-row covering", run::frameRowCovering, m});
    }
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        ShellFixture f;
        f.app.settings.outsideColour = 20;
        f.app.settings.targetColour = TargetColour::of(area);
        f.scr().color(7, 0);
        // The screen is cleared first, and all 25 rows are compared, so a cell painted outside the
        // area fails as surely as one it misses.
        f.scr().clear();
        c.routine(f.app);
        EXPECT_TRUE(sameCells(f.scr(), c.want, {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                                14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25}));
    }
}

// Result boxes stay while menu 1 stays open and vanish when the user leaves
// it, by a move or by Esc.
TEST(MenuLoop, ResultPanelsClearedOnLeavingTheAumiMenu) {
    struct Case {
        std::vector<platform::Typed> keys;
        bool cleared;
    };
    // Down then Up stays in menu 1, so the boxes stay; a Right, the hot letter 'i' and Esc each
    // leave menu 1.
    const Case cases[] = {
        {{key::kDown, key::kUp}, false}, {{key::kRight}, true}, {{"i"}, true}, {{key::kEsc}, true}};
    for (const auto& c : cases) {
        ShellFixture f;
        run::drawPlayingField(f.app);
        shell::mainFrame(f.app);
        f.scr().color(14, 0);
        // The two prints land inside the result-panel areas (rows 8 to 11, columns 5 to 20, and
        // rows 6 to 19, columns 56 to 79).
        f.scr().locate(8, 5);
        f.scr().print("result");
        f.scr().locate(19, 79);
        f.scr().print("X");
        typeKeys(f.pf, c.keys);
        runLoopUntilIdle(f);
        // Cleared means the field fill (177) is back in the cells that held the text.
        EXPECT_EQ(f.scr().at(8, 5).ch == 177, c.cleared) << c.keys.size();
        EXPECT_EQ(f.scr().at(19, 79).ch == 177, c.cleared) << c.keys.size();
    }
}

// Demo Start covers the frame rows and shows the banner in the prompt
// colours while the run waits; after Esc the main screen is back.
TEST(MenuLoop, DemoStartBannerAndFrameRows) {
    struct Case {
        float outside;
        int fg, bg;
    };
    // The banner's fg and bg depend on the outside colour; three outside colours are checked
    // against their expected pairs.
    const Case cases[] = {{15, 0, 3}, {18, 3, 0}, {17, 0, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE("outside colour " + std::to_string(int(c.outside)));
        ShellFixture f;
        f.app.settings.outsideColour = OutsideColour::of(c.outside);
        bool sawRun = false;
        f.pf.onIdle = [&](platform::HeadlessPlatform& pf) {
            const auto& s = pf.screen();
            // Checks run once, at the first wait where the banner text fills columns 29 to 50 of
            // row 24.
            if (sawRun || s.text(24, 29, 50) != " DEMO - Esc to cancel ") return;
            sawRun = true;
            EXPECT_EQ(s.at(24, 29).fg, c.fg);
            EXPECT_EQ(s.at(24, 29).bg, c.bg);
            const auto fill = run::outsideFill(OutsideColour::of(c.outside));
            for (int r : {1, 2, 3, 22, 23, 25}) {
                EXPECT_EQ(s.at(r, 40), (platform::Cell{fill.ch, uint8_t(fill.colour), 0})) << r;
            }
            // Row 24 is checked only at column 28, just left of the banner, since the banner takes
            // the middle.
            EXPECT_EQ(s.at(24, 28).ch, fill.ch);
            pf.type(key::kEsc);
        };
        typeKeys(f.pf, {key::kF1});
        startMenuLoop(f);
        EXPECT_TRUE(sawRun);
        // Rows 3 and 24 are left out: after Esc, menu 1's box and its help line stand there.
        Model want = mainScreen(1, "ESP", " 20 ", "ON ");
        EXPECT_TRUE(sameCells(f.scr(), want, {1, 2, 23, 25}));
    }
}

}  // namespace
}  // namespace aumi::testing
