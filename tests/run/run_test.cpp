#include "run/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/error.h"
#include "core/numtext.h"
#include "platform/key.h"
#include "run/field.h"
#include "support/fixture.h"

namespace key = aumi::platform::keys;

namespace aumi::run {
namespace {

using platform::ScriptEnd;
using testing::AppFixture;
using testing::dump;

constexpr platform::Key ch(char c) {
    return platform::Key::character(c);
}

TEST(BoxForKey, ArrowsAndKeypadDigits) {
    struct Case {
        platform::Key key;
        int box;
    } cases[] = {{key::kUp, 1}, {ch('8'), 1},    {key::kLeft, 2}, {ch('4'), 2}, {key::kRight, 3},
                 {ch('6'), 3},  {key::kDown, 4}, {ch('2'), 4},    {ch('5'), 4}, {ch('9'), 0},
                 {ch('H'), 0},  {key::kHome, 0}, {{}, 0},         {ch('\0'), 0}};
    for (const auto& c : cases)
        EXPECT_EQ(boxForKey(c.key), c.box) << ::testing::PrintToString(c.key);
}

struct RunTest : ::testing::Test {
    AppFixture fx;
    App& app = fx.app;
    platform::HeadlessPlatform& pf = fx.pf;

    RunTest() { pf.idleLimit = 60; }

    // Runs and reports whether the run returned by itself (rather than
    // waiting on the ended key script).
    bool play(RunKind kind) {
        try {
            run(app, kind);
            return true;
        } catch (const ScriptEnd&) {
            return false;
        }
    }
    // Hit (true) or miss of each guess, from the first tone it sounded.
    std::vector<bool> outcomes() const {
        std::vector<bool> out;
        for (size_t i = 0; i < pf.tones.size(); i += 3) out.push_back(pf.tones[i].hz == 1800);
        return out;
    }
    float guard() { return store::getFloat(pf.durable[store::kDataFileName].data() + 21); }
};

// The target depends on the clock tick at which it is drawn, and on whether
// the guess of that tick is still waiting to be read, so each test can tell
// in which pass, and on which side of the key read, the counted target was
// drawn. Guess k is typed at tick 10k; ticks 10k hold box k % 4 + 1, every
// other tick box 4 - k % 4, and a draw made while a key waits gives a third
// box.
struct PassByPass : RunTest {
    static int boxAt(long tick) {
        long k = tick / 10;
        return tick % 10 == 0 ? int(k % 4) + 1 : 4 - int(k % 4);
    }
    static int beforeRead(long tick) { return int((tick / 10 + 2) % 4) + 1; }
    static const platform::Typed& keyFor(int box) {
        static const platform::Typed keys[] = {"8", key::kLeft, "6", "5"};
        return keys[box - 1];
    }
    void typeGuesses(const std::vector<int>& boxes) {
        pf.onIdle = [boxes](platform::HeadlessPlatform& p) {
            long k = p.tick() / 10;
            if (p.tick() % 10 == 0 && k >= 1 && k <= long(boxes.size())) {
                p.type(keyFor(boxes[size_t(k - 1)]));
            }
            if (p.tick() == 10 * long(boxes.size()) + 40) p.type(" ");
        };
        pf.randomSource = [this] {
            int box = pf.keysPending() ? beforeRead(pf.tick()) : boxAt(pf.tick());
            return (box - 1) / 4.0 + 0.01;
        };
    }
};

TEST_F(PassByPass, EspTargetIsFixedBeforeTheGuessPkTargetIsDrawnInThePassThatReadsIt) {
    // Guess the box of tick 10k every time: in PK each guess is a hit; in
    // ESP guess k counts against the target drawn right after guess k-1 (or
    // before the first pass), so it is a hit only where that box matches.
    std::vector<int> guesses;
    for (int k = 1; k <= 20; ++k) guesses.push_back(boxAt(10 * k));
    for (Mode mode : {Mode::kEsp, Mode::kPk}) {
        SCOPED_TRACE(mode == Mode::kEsp ? "ESP" : "PK");
        app.settings.mode = mode;
        pf.setTime(36000);
        pf.tones.clear();
        typeGuesses(guesses);
        ASSERT_TRUE(play(RunKind::kDemo)) << dump(fx.scr());
        std::vector<bool> expected;
        for (int k = 1; k <= 20; ++k) {
            int target = mode == Mode::kEsp ? boxAt(10 * (k - 1)) : boxAt(10 * k);
            expected.push_back(target == guesses[size_t(k - 1)]);
        }
        EXPECT_EQ(outcomes(), expected);
        int hits = int(std::count(expected.begin(), expected.end(), true));
        const std::string hitsText = "HITS  :" + numberText(hits);
        EXPECT_EQ(fx.scr().text(9, 8, 7 + int(hitsText.size())), hitsText);
    }
}

TEST_F(RunTest, HitAndMissSoundOnlyWithSoundOn) {
    for (bool sound : {true, false}) {
        app.settings.sound = sound;
        pf.tones.clear();
        pf.randomScript = {0.1, 0.1, 0.1};  // box 1 for the first two guesses
        pf.type({key::kUp, key::kDown});
        EXPECT_FALSE(play(RunKind::kDemo));
        std::vector<platform::Tone> expected;
        if (sound) {
            expected = {{1800, 1, 0}, {0, 1, 0}, {1800, 1, 0}, {127, 3, 0}, {0, 1, 0}, {80, 1, 0}};
        }
        EXPECT_EQ(pf.tones, expected) << "sound " << sound;
    }
}

TEST_F(RunTest, StatusBoxShowsTrialsRemainingHitsAndModeOfTheRun) {
    app.settings.trials = Trials::k30;
    app.settings.mode = Mode::kPk;
    pf.randomScript = std::deque<double>(200, 0.1);             // every target box 1
    pf.type({"8", "8", "4", "8", "6", key::kCtrlS, "2", "8"});  // Ctrl-S during feedback: ignored
    pf.typeAfter(2.0, key::kCtrlS);
    EXPECT_FALSE(play(RunKind::kDemo));
    auto& s = fx.scr();
    EXPECT_EQ(s.text(10, 5, 21), "\xDA\xC4\xC4\xC4\xB4Status\xC3\xC4\xC4\xC4\xC4\xBF") << dump(s);
    EXPECT_EQ(s.text(11, 7, 17), "TRIALS: 30 ");
    EXPECT_EQ(s.text(12, 7, 20), "REMAINING: 23 ");
    EXPECT_EQ(s.text(13, 7, 14), "HITS: 4 ");
    EXPECT_EQ(s.text(14, 7, 14), "MODE: PK");
    EXPECT_EQ(s.at(11, 7).fg, 7);
    EXPECT_EQ(s.at(10, 5).fg, 3);
    EXPECT_EQ(s.text(17, 2, 23), " [Spacebar] to return ");
    EXPECT_EQ(s.at(17, 2).fg, 0);
    EXPECT_EQ(s.at(17, 2).bg, 3);
}

TEST_F(RunTest, StatusBoxWaitsForSpaceThenRepaintsItsArea) {
    app.settings.outsideColour = 18;
    pf.type({key::kCtrlS, "x", key::kEsc, " "});
    EXPECT_FALSE(play(RunKind::kDemo));  // Esc was swallowed by the status box
    auto& s = fx.scr();
    for (int r = 10; r <= 17; ++r) {
        EXPECT_EQ(s.text(r, 2, 23), testing::rep(219, 22)) << dump(s);
        EXPECT_EQ(s.at(r, 23).fg, 3);
    }
}

TEST_F(RunTest, DemoPeekShowsTheComingTargetAndEscLeavesWithoutAnything) {
    const auto before = pf.files[store::kDataFileName];
    const int syncs = pf.syncs;
    pf.randomScript = {0.6, 0.9};  // ESP: box 3 first, then box 4
    pf.type(key::kCtrlP);
    pf.typeAfter(0.5, "6");
    pf.typeAfter(1.0, key::kEsc);
    std::vector<int> marker;  // peek marker colour seen while idle
    pf.onIdle = [&](platform::HeadlessPlatform&) {
        const auto& c = fx.scr().at(13, 67);
        if (c.ch == 219 && (marker.empty() || marker.back() != c.fg)) marker.push_back(c.fg);
    };
    EXPECT_TRUE(play(RunKind::kDemo));
    EXPECT_EQ(marker, (std::vector<int>{10, 14}));
    // The result panels are restored; no result screen; the file untouched.
    EXPECT_EQ(fx.scr().at(13, 67).ch, 177) << dump(fx.scr());
    EXPECT_EQ(fx.scr().at(8, 5).ch, 177);
    EXPECT_EQ(pf.files[store::kDataFileName], before);
    EXPECT_EQ(pf.syncs, syncs);
}

// With the peek on and no key, a PK run draws a target at every clock tick
// and shows it, also where a draw repeats the colour before it (the screen
// does not change, yet the loop must keep the tick); an ESP run shows its
// one coming target and waits for the key.
TEST_F(RunTest, PkPeekShowsTheDrawOfEveryTickEspPeekWaitsForTheKey) {
    // Boxes by tick: 1 1 2 2 3 3 4 4 1 1 ...
    auto boxAt = [](long tick) { return int(tick / 2 % 4) + 1; };
    for (Mode mode : {Mode::kPk, Mode::kEsp}) {
        SCOPED_TRACE(mode == Mode::kPk ? "PK" : "ESP");
        AppFixture f;
        f.app.settings.mode = mode;
        f.pf.idleLimit = 40;
        f.pf.randomSource = [&f, boxAt] { return (boxAt(f.pf.tick()) - 1) / 4.0 + 0.1; };
        f.pf.type(key::kCtrlP);
        std::vector<int> shown, drawn;  // marker colour and the box of the tick before, per tick
        f.pf.onIdle = [&](platform::HeadlessPlatform& p) {
            const auto& c = f.scr().at(13, 67);
            if (c.ch != 219) return;
            shown.push_back(c.fg);
            drawn.push_back(
                targetBox(mode == Mode::kPk ? boxAt(p.tick() - 1) : boxAt(0)).fillColour);
        };
        EXPECT_THROW(run(f.app, RunKind::kDemo), ScriptEnd);
        ASSERT_GE(shown.size(), 35u);
        EXPECT_EQ(shown, drawn);
        if (mode == Mode::kPk) {
            EXPECT_EQ(f.pf.keyWaits, 0);
        } else {
            EXPECT_GE(f.pf.keyWaits, f.pf.emptyPolls - 2);
        }
    }
}

TEST_F(RunTest, SecondCtrlPTurnsThePeekOffAndRestoresThePanels) {
    pf.randomScript = {0.1};
    pf.type(key::kCtrlP);
    pf.typeAfter(0.3, key::kCtrlP);
    EXPECT_FALSE(play(RunKind::kDemo));
    EXPECT_EQ(fx.scr().at(13, 67).ch, 177);
}

TEST_F(RunTest, UserRunIgnoresEscAndCtrlPAndHoldsTheGuard) {
    pf.type({key::kCtrlP, key::kEsc});
    EXPECT_FALSE(play(RunKind::kUser));
    EXPECT_NE(fx.scr().at(13, 67).ch, 219);
    EXPECT_EQ(guard(), -1);
    EXPECT_EQ(app.settings.runGuard, RunGuard::kSet);
}

TEST_F(RunTest, UserRunGuardOnDiskDuringAndAfterAndTheSave) {
    pf.randomScript = std::deque<double>(21, 0.1);
    std::vector<float> guardSeen;
    pf.onIdle = [&](platform::HeadlessPlatform&) {
        if (guardSeen.empty() || guardSeen.back() != guard()) guardSeen.push_back(guard());
    };
    for (int i = 0; i < 20; ++i) pf.typeAfter(0.1 * i, i < 15 ? key::kUp : key::kRight);
    pf.typeAfter(3, " ");
    EXPECT_TRUE(play(RunKind::kUser));
    EXPECT_EQ(guardSeen, (std::vector<float>{-1, 0}));
    EXPECT_EQ(guard(), 0);
    EXPECT_EQ(app.settings.runGuard, RunGuard::kClear);
    EXPECT_EQ(pf.atomicReplaces, 1);
    EXPECT_EQ(pf.unheldWrites, 0) << "the guard and the save are written whatever signal comes";
    EXPECT_EQ(pf.durable[store::kDataFileName], pf.files[store::kDataFileName]);
    EXPECT_EQ(fx.dat().record(36).score, 15);
    EXPECT_EQ(fx.dat().cell(1015), 1);
    EXPECT_EQ(fx.scr().text(9, 8, 18), "HITS  : 15 ");
    EXPECT_EQ(fx.scr().text(24, 22, 57), " Press [Spacebar] to return to menu ");
}

TEST_F(RunTest, SpaceTypedAheadLeavesTheResultScreenAtOnce) {
    for (int i = 0; i < 20; ++i) pf.type("2");
    pf.type(" ");
    EXPECT_TRUE(play(RunKind::kDemo));
    EXPECT_FALSE(pf.keysPending());
    EXPECT_EQ(fx.scr().text(10, 8, 18), "TRIALS: 20 ");
}

// The last guess's feedback goes on until the first tick more than 0.35 s
// after it (7 ticks), redrawn at every tick, and the result screen follows
// in that tick.
TEST_F(RunTest, EndPauseLastsUntilTheFirstTickPastItsLength) {
    for (int i = 0; i < 20; ++i) pf.type("2");  // all read at tick 0
    long resultAt = -1;
    std::vector<long> pauseTicks;
    pf.onIdle = [&](platform::HeadlessPlatform& p) {
        if (resultAt < 0 && fx.scr().text(10, 8, 18) == "TRIALS: 20 ") resultAt = p.tick() - 1;
        if (resultAt < 0) pauseTicks.push_back(p.tick());
        if (resultAt >= 0 && !p.keysPending()) p.type(" ");
    };
    EXPECT_TRUE(play(RunKind::kDemo));
    EXPECT_EQ(resultAt, 7);
    EXPECT_EQ(pauseTicks, (std::vector<long>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(pf.spinTicks, 0);
}

// A save that fails keeps the result screen and asks; the answer is played
// out here: the dialog's cells, then try again (F1) or give up (Esc).
struct FailedSave : RunTest {
    platform::Screen atStart;
    platform::Screen atDialog;
    FailedSave() {
        pf.canReplace = false;
        pf.randomScript = std::deque<double>(21, 0.1);
        atStart = fx.scr();
        // The writes fail from the moment the last guess has sounded.
        pf.onIdle = [this](platform::HeadlessPlatform& p) {
            if (p.tones.size() == 60 && !armed) {
                armed = true;
                p.failingWrites = 1;
            }
            if (fx.scr().text(22, 10, 24) == "\xB4Run not saved\xC3") atDialog = fx.scr();
        };
        for (int i = 0; i < 20; ++i) pf.typeAfter(0.1 * i, i < 15 ? key::kUp : key::kRight);
    }
    bool armed = false;
};

TEST_F(FailedSave, TheDialogShowsWhyAndTryAgainSavesTheRunOnce) {
    pf.typeAfter(3, key::kF1);
    pf.typeAfter(4, " ");
    EXPECT_TRUE(play(RunKind::kUser));

    const auto& d = atDialog;
    EXPECT_EQ(d.text(22, 6, 75),
              "\xDA\xC4\xC4\xC4\xB4Run not saved\xC3" + std::string(50, '\xC4') + "\xBF");
    EXPECT_EQ(d.text(23, 6, 75),
              "\xB3 AUMI.DAT, byte 4057: Input/output error" + std::string(28, ' ') + "\xB3");
    EXPECT_EQ(d.text(24, 7, 74),
              " [F1/Enter] Try again    [Esc] Give up: counted as a cut-off run    ");
    EXPECT_EQ(d.at(23, 8).fg, 15);
    EXPECT_EQ(d.at(23, 8).bg, 4);
    EXPECT_EQ(d.at(24, 9).fg, 14);
    EXPECT_EQ(d.text(9, 8, 18), "HITS  : 15 ") << "the result stays under the dialog";

    EXPECT_EQ(guard(), 0);
    EXPECT_EQ(fx.dat().cell(1015), 1);
    EXPECT_EQ(fx.dat().record(36).score, 15);
    EXPECT_EQ(pf.unheldWrites, 0) << "writes in place and write-backs alike";
    EXPECT_EQ(fx.scr().text(24, 22, 57), " Press [Spacebar] to return to menu ");
    for (int c = 1; c <= 80; ++c) {
        EXPECT_EQ(fx.scr().at(22, c), atStart.at(22, c)) << "row 22 column " << c;
        if (c < 21 || c > 58) {
            EXPECT_EQ(fx.scr().at(25, c), atStart.at(25, c)) << "column " << c;
        }
    }
}

// Trying again mends only a file that failed: a date the save cannot take
// is the run-time error report, with the run left to count as cut off.
TEST_F(RunTest, OnlyAFileThatFailedOffersTheSaveAgain) {
    pf.today = "2-3-1992";
    pf.randomScript = std::deque<double>(21, 0.1);
    for (int i = 0; i < 20; ++i) pf.type(key::kUp);
    try {
        run(app, RunKind::kUser);
        ADD_FAILURE() << "the run returned";
    } catch (const FileError&) {
        ADD_FAILURE() << "reported as a file that failed";
    } catch (const FatalError& e) {
        EXPECT_NE(std::string(e.what()).find("MM-DD-YYYY"), std::string::npos) << e.what();
    }
    EXPECT_NE(fx.scr().text(22, 10, 24), "\xB4Run not saved\xC3");
    EXPECT_EQ(guard(), -1);
}

TEST_F(FailedSave, GivingUpLeavesTheGuardAndTheNextUserRunCountsTheRun) {
    pf.typeAfter(3, "x");  // discarded
    pf.typeAfter(3.5, key::kEsc);
    pf.typeAfter(4, " ");
    EXPECT_TRUE(play(RunKind::kUser));
    EXPECT_EQ(guard(), -1);
    EXPECT_EQ(app.settings.runGuard, RunGuard::kSet);
    EXPECT_EQ(fx.dat().cell(1015), 0);
    EXPECT_EQ(fx.scr().text(24, 22, 57), " Press [Spacebar] to return to menu ");

    pf.onIdle = nullptr;
    pf.randomScript = std::deque<double>(21, 0.1);
    for (int i = 0; i < 20; ++i) pf.typeAfter(0.1 * i, key::kUp);
    pf.typeAfter(3, " ");
    EXPECT_TRUE(play(RunKind::kUser));
    EXPECT_EQ(guard(), 0);
    EXPECT_EQ(fx.dat().settingsField(store::kAbortCounter), 1);
    EXPECT_EQ(fx.dat().cell(1020), 1);
    EXPECT_EQ(fx.dat().cell(1015), 0);
}

}  // namespace
}  // namespace aumi::run
