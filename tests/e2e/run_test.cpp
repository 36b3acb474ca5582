// Runs of the real program in a pseudo-terminal: a demo run to its result
// screen and back, a user run whose result on the screen is what AUMI.DAT
// then holds, and the peek of an ESP and of a PK run.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <set>
#include <string>

#include "e2e/harness.h"
#include "store/datafile.h"

namespace {

using aumi::store::MemoryImage;
using aumi::store::Views;
using e2e::Terminal;

const std::string kPrompt = " Press [Spacebar] to return to menu ";

bool promptUp(const Terminal& t) {
    return t.text(24, 22, 57) == kPrompt;
}

// The hits shown in the "Score" box: "HITS  :" and a plain number.
int shownHits(const Terminal& t) {
    return std::stoi(t.text(9, 15, 18));
}

void guesses(Terminal& t, int n) {
    const std::string_view keys[] = {e2e::keys::kUp, "4", e2e::keys::kRight, "5"};
    for (int i = 0; i < n; ++i) {
        t.send(keys[i % 4]);
        t.pumpFor(e2e::Millis(20));
    }
}

TEST(E2eRun, DemoRunToItsResultScreenAndBack) {
    Terminal t;
    t.putFreshDataFile();
    t.start();
    std::string why;
    ASSERT_TRUE(e2e::passTitle(t, &why)) << why;
    const auto before = t.readFile(aumi::store::kDataFileName);

    t.f(1);
    ASSERT_TRUE(t.waitForText(24, 29, " DEMO - Esc to cancel ")) << t.dump();
    guesses(t, 20);
    ASSERT_TRUE(t.waitFor(promptUp)) << t.dump();
    EXPECT_EQ(t.text(10, 8, 18), "TRIALS: 20 ");
    EXPECT_EQ(t.text(8, 9, 15), "\xB4Score\xC3");
    EXPECT_EQ(t.text(6, 62, 72), "\xB4Hit Scale\xC3");
    int hits = shownHits(t);
    EXPECT_GE(hits, 0);
    EXPECT_LE(hits, 20);

    t.space();
    ASSERT_TRUE(t.waitFor([](const Terminal& s) {
        return e2e::mainScreenUp(s) && e2e::menuCurrent(s, 1) && !promptUp(s);
    })) << t.dump();
    // The result boxes stay while the AUMI menu is open; nothing was saved.
    EXPECT_EQ(t.text(8, 9, 15), "\xB4Score\xC3") << t.dump();
    EXPECT_EQ(t.readFile(aumi::store::kDataFileName), before);
}

TEST(E2eRun, UserRunScoreOnScreenIsWhatTheFileHolds) {
    Terminal t;
    t.putFreshDataFile();
    t.start();
    std::string why;
    ASSERT_TRUE(e2e::passTitle(t, &why)) << why;

    t.f(2);
    ASSERT_TRUE(t.waitForText(23, 21, " [Spacebar] to begin / [Esc] to return ")) << t.dump();
    t.space();
    guesses(t, 20);
    ASSERT_TRUE(t.waitFor(promptUp)) << t.dump();
    const int hits = shownHits(t);

    MemoryImage img(t.readFile(aumi::store::kDataFileName));
    Views v(img);
    EXPECT_EQ(v.settingsField(aumi::store::kRunGuard), 0);
    EXPECT_EQ(v.cell(1000 + hits), 1);
    EXPECT_EQ(v.cell(1501), hits);
    EXPECT_EQ(v.cell(1502), -1);
    EXPECT_EQ(v.cell(1601), hits);
    EXPECT_EQ(v.cell(1602), 20);
    for (int rec : {36, 46}) {
        auto r = v.record(rec);
        EXPECT_EQ(r.score, hits) << rec;
        EXPECT_EQ(r.mode, 0);
        EXPECT_EQ(r.runNumber, 1);
        EXPECT_EQ(r.outsideColour, v.settingsField(aumi::store::kOutsideColour));
        EXPECT_EQ(r.targetColour, v.settingsField(aumi::store::kTargetColour));
        EXPECT_EQ(r.soundFlag, v.settingsField(aumi::store::kSoundFlag));
        EXPECT_GE(r.month, 1);
        EXPECT_LE(r.month, 12);
    }
    EXPECT_EQ(v.record(37).score, -1);
    EXPECT_EQ(v.record(47).score, -1);

    t.space();
    ASSERT_TRUE(t.waitFor([](const Terminal& s) {
        return e2e::mainScreenUp(s) && e2e::menuCurrent(s, 1) && !promptUp(s);
    })) << t.dump();
}

// The peek marker while no key is pressed: in ESP mode it shows the one
// coming target; in PK mode a target is drawn at every clock tick, so the
// marker keeps changing colour, second after second.
TEST(E2eRun, PkPeekKeepsChangingWithoutAKeyEspPeekStays) {
    for (bool pk : {true, false}) {
        SCOPED_TRACE(pk ? "PK" : "ESP");
        Terminal t;
        t.putFreshDataFile();
        t.start();
        std::string why;
        ASSERT_TRUE(e2e::passTitle(t, &why)) << why;
        if (pk) {
            t.type("m");
            ASSERT_TRUE(t.waitFor([](const Terminal& s) { return e2e::menuCurrent(s, 2); }));
            t.f(2);
            ASSERT_TRUE(t.waitForText(25, 25, "PK ")) << t.dump();
            t.type("a");
            ASSERT_TRUE(t.waitFor([](const Terminal& s) { return e2e::menuCurrent(s, 1); }));
        }
        t.f(1);
        ASSERT_TRUE(t.waitForText(24, 29, " DEMO - Esc to cancel ")) << t.dump();
        t.ctrlP();
        ASSERT_TRUE(t.waitFor([](const Terminal& s) { return s.cell(13, 67).cp437 == 219; }))
            << t.dump();

        // Colours seen in 3 s, and the colour changes in each of its seconds.
        using Clock = std::chrono::steady_clock;
        std::set<int> colours;
        std::array<int, 3> changes{};
        int last = t.cell(13, 67).fg;
        colours.insert(last);
        const auto start = Clock::now();
        for (auto now = start; now - start < std::chrono::seconds(3); now = Clock::now()) {
            t.pump(e2e::Millis(10));
            const auto c = t.cell(13, 67);
            ASSERT_EQ(c.cp437, 219) << t.dump();
            colours.insert(c.fg);
            if (c.fg != last) {
                auto second = std::chrono::duration_cast<std::chrono::seconds>(now - start).count();
                ++changes[static_cast<size_t>(std::min<long long>(second, 2))];
                last = c.fg;
            }
        }
        if (pk) {
            EXPECT_GE(colours.size(), 2u);
            for (int n : changes) EXPECT_GT(n, 0) << "a second without a new colour";
        } else {
            EXPECT_EQ(colours.size(), 1u);
        }
        t.esc();
        ASSERT_TRUE(t.waitFor(e2e::mainScreenUp)) << t.dump();
    }
}

}  // namespace
