// The menus in the real program: every menu reached with arrows, function
// keys and hot letters; the settings changed there are on the status line
// and, after Exit, in AUMI.DAT.
#include <gtest/gtest.h>

#include <functional>

#include "e2e/harness.h"
#include "store/datafile.h"

namespace {

using e2e::Terminal;

float settingOf(const std::vector<uint8_t>& bytes, int k) {
    aumi::store::MemoryImage img(bytes);
    aumi::store::Views v(img);
    return v.settingsField(k);
}

// The selected item of the open menu: its text in yellow on red.
bool itemHighlighted(const Terminal& t, int item, int boxColumn) {
    auto c = t.cell(item + 3, boxColumn + 1);
    return c.fg == 14 && c.bg == 4;
}

// The colour chooser's box and its range marker.
bool chooserShows(const Terminal& t, int marker) {
    return t.cell(6, 3).cp437 == 218 && t.cell(6, 20).cp437 == 191 && t.cell(7, 20).cp437 == marker;
}

TEST(Menus, WalkAllMenusChangeEverySettingAndExit) {
    Terminal t;
    t.putFreshDataFile();
    t.start();
    std::string why;
    ASSERT_TRUE(e2e::passTitle(t, &why)) << why << t.dump();

    // Sends one key and waits for what it must show and for the screen to
    // settle: the pull-down menu reads and drops a key typed together with
    // the one that decides.
    auto step = [&](const std::function<void()>& key,
                    const std::function<bool(const Terminal&)>& shows, const char* what) {
        key();
        ASSERT_TRUE(t.waitFor(shows)) << what << "\n" << t.dump();
        // The screen may still be arriving in pieces.
        ASSERT_TRUE(t.waitQuiet(e2e::Millis{100})) << what;
    };

    // Right through all seven menus and round to the first; Left back to Exit.
    for (int m = 2; m <= 7; ++m) {
        step([&] { t.right(); }, [m](const Terminal& s) { return e2e::menuCurrent(s, m); },
             "Right");
    }
    step([&] { t.right(); }, [](const Terminal& s) { return e2e::menuCurrent(s, 1); },
         "Right from Exit");
    step([&] { t.left(); }, [](const Terminal& s) { return e2e::menuCurrent(s, 7); },
         "Left from AUMI");
    ASSERT_EQ(t.text(24, 2, 18), " Ends the program") << t.dump();

    // Mode: hot letter, then F2.
    step([&] { t.type("m"); }, [](const Terminal& s) { return e2e::menuCurrent(s, 2); }, "m");
    step([&] { t.f(2); }, [](const Terminal& s) { return s.text(25, 25, 27) == "PK "; }, "F2 PK");
    EXPECT_TRUE(itemHighlighted(t, 2, 8)) << t.dump();

    // Trials: upper-case hot letter, Down twice, Enter.
    step([&] { t.type("T"); }, [](const Terminal& s) { return e2e::menuCurrent(s, 3); }, "T");
    step([&] { t.down(); }, [](const Terminal& s) { return itemHighlighted(s, 2, 14); }, "Down");
    step([&] { t.down(); }, [](const Terminal& s) { return itemHighlighted(s, 3, 14); }, "Down");
    step([&] { t.enter(); }, [](const Terminal& s) { return s.text(25, 41, 44) == " 40 "; },
         "Enter 40");

    // Options: Sound Off, then both colours.
    step([&] { t.type("o"); }, [](const Terminal& s) { return e2e::menuCurrent(s, 4); }, "o");
    step([&] { t.f(4); }, [](const Terminal& s) { return s.text(25, 58, 60) == "OFF"; },
         "F4 Sound Off");
    step([&] { t.f(1); }, [](const Terminal& s) { return chooserShows(s, 18); }, "F1 Color 1");
    step([&] { t.down(); }, [](const Terminal& s) { return chooserShows(s, 24); }, "Down to 8");
    EXPECT_EQ(t.cell(7, 4).fg, 8) << t.dump();
    step([&] { t.enter(); }, [](const Terminal& s) { return s.cell(6, 3).cp437 != 218; },
         "Enter stores 8");
    EXPECT_EQ(t.cell(12, 40).fg, 8) << "target area repainted\n" << t.dump();
    step([&] { t.f(2); }, [](const Terminal& s) { return chooserShows(s, 18); }, "F2 Color 2");
    step([&] { t.up(); }, [](const Terminal& s) { return s.cell(7, 4).fg == 14; }, "Up to 14");
    step([&] { t.enter(); }, [](const Terminal& s) { return s.cell(6, 3).cp437 != 218; },
         "Enter stores 14");
    EXPECT_EQ(t.cell(21, 1).fg, 14) << "outside area repainted\n" << t.dump();
    EXPECT_EQ(t.cell(21, 1).cp437, 177) << t.dump();

    // Scores and Info by hot letters, then Exit by "e".
    step([&] { t.type("s"); }, [](const Terminal& s) { return e2e::menuCurrent(s, 5); }, "s");
    step([&] { t.type("I"); }, [](const Terminal& s) { return e2e::menuCurrent(s, 6); }, "I");
    step([&] { t.type("e"); }, [](const Terminal& s) { return e2e::menuCurrent(s, 7); }, "e");
    const std::string mode = t.text(25, 25, 27), trials = t.text(25, 41, 44),
                      sound = t.text(25, 58, 60);
    EXPECT_EQ(mode + trials + sound, "PK  40 OFF");
    t.enter();
    ASSERT_EQ(t.waitExit(), 0) << t.dump();

    const auto bytes = t.readFile("AUMI.DAT");
    EXPECT_EQ(settingOf(bytes, aumi::store::kOutsideColour), 14);
    EXPECT_EQ(settingOf(bytes, aumi::store::kTargetColour), 8);
    EXPECT_EQ(settingOf(bytes, aumi::store::kSoundFlag), 0);
    EXPECT_EQ(settingOf(bytes, aumi::store::kMode), 1);
    EXPECT_EQ(settingOf(bytes, aumi::store::kTrials), 40);
    EXPECT_EQ(settingOf(bytes, aumi::store::kRunGuard), 0);
}

}  // namespace
