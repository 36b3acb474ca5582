// The title screen on the headless platform's virtual clock.
#include "info/title.h"

#include <gtest/gtest.h>

#include "support/fixture.h"

namespace {

using aumi::info::titleScreen;
using aumi::platform::HeadlessPlatform;
using aumi::testing::AppFixture;
using aumi::testing::dump;
using aumi::testing::rep;

constexpr double kTick = 1 / 18.2;

bool introShown(const aumi::platform::Screen& s) {
    return s.text(1, 10, 13) == "Most";
}

// The logo's cells: rows 7 to 11 of its four letter cells.
const int kLogoCells[4][2] = {{19, 27}, {31, 38}, {42, 50}, {54, 61}};

TEST(TitleScreen, OpeningPictureAndLogo) {
    AppFixture f;
    f.pf.randomSource = [] { return 0.0; };  // colour 1
    f.pf.typeAfter(0.5, "x");
    aumi::platform::Screen picture;
    // The last screen before the introduction page is the picture.
    f.pf.onIdle = [&](HeadlessPlatform& pf) {
        if (!introShown(pf.screen())) {
            picture = pf.screen();
        } else if (!pf.keysPending()) {
            pf.type("y");
        }
    };
    titleScreen(f.app);
    const auto& s = picture;
    const std::string d = dump(s);
    EXPECT_EQ(s.text(1, 34, 46), rep(223, 13)) << d;
    EXPECT_EQ(s.text(4, 18, 62), rep(223, 45));
    EXPECT_EQ(s.text(5, 15, 65), rep(177, 51));
    EXPECT_EQ(s.text(13, 15, 65), rep(177, 51));
    EXPECT_EQ(s.text(9, 15, 17), rep(221, 3));
    EXPECT_EQ(s.text(9, 63, 65), rep(221, 3));
    EXPECT_EQ(s.at(1, 34).fg, 1);
    EXPECT_EQ(s.at(1, 34).bg, 0);
    EXPECT_EQ(s.text(15, 25, 55), "\xDA" + rep(196, 29) + "\xBF");
    EXPECT_EQ(s.text(21, 25, 55), "\xC0" + rep(196, 29) + "\xD9");
    EXPECT_EQ(s.at(15, 25).fg, 3);
    // "Aumiran" letter-spaced as written, its parts centred on rows 16, 18
    // and 20 of the box; rows 17 and 19 stay blank.
    EXPECT_EQ(s.text(16, 25, 55), "\xB3            A u m            \xB3") << d;
    EXPECT_EQ(s.text(18, 25, 55), "\xB3             i r             \xB3");
    EXPECT_EQ(s.text(20, 25, 55), "\xB3             a n             \xB3");
    EXPECT_EQ(s.at(16, 38).fg, 12);
    EXPECT_EQ(s.at(20, 39).fg, 12);
    for (int r : {17, 19}) EXPECT_EQ(s.text(r, 26, 54), std::string(29, ' '));

    // Every logo cell is drawn in the one colour, with double-line
    // characters or blanks only, and all four letters have strokes.
    for (const auto& cell : kLogoCells) {
        int strokes = 0;
        for (int r = 7; r <= 11; ++r) {
            for (int c = cell[0]; c <= cell[1]; ++c) {
                const auto& x = s.at(r, c);
                EXPECT_EQ(x.fg, 1) << r << "," << c;
                EXPECT_EQ(x.bg, 0);
                EXPECT_TRUE(x.ch == ' ' || (x.ch >= 185 && x.ch <= 188) ||
                            (x.ch >= 200 && x.ch <= 205))
                    << r << "," << c << "\n"
                    << d;
                strokes += x.ch != ' ';
            }
        }
        EXPECT_GT(strokes, 8);
    }
}

TEST(TitleScreen, KeyEndsAnimationButNotThePage) {
    AppFixture f;
    f.pf.type("x");
    int idles = 0;
    int introIdle = -1;
    f.pf.onIdle = [&](HeadlessPlatform& pf) {
        ++idles;
        if (introIdle < 0 && introShown(pf.screen())) introIdle = idles;
        if (idles == 100) pf.type("y");  // the page waits for a key of its own
    };
    titleScreen(f.app);
    EXPECT_GE(introIdle, 1);
    EXPECT_LE(introIdle, 2) << "the animation ends at its first pass";
    EXPECT_EQ(idles, 100);
    EXPECT_FALSE(f.pf.keysPending());
    EXPECT_EQ(f.scr().text(23, 6, 77), std::string(72, ' ')) << "no prompt within 45 s";
}

TEST(TitleScreen, IntroductionPageLayout) {
    AppFixture f;
    f.pf.type({"x", "y"});
    titleScreen(f.app);
    const auto& s = f.scr();
    const std::string d = dump(s);
    for (int r = 1; r <= 11; ++r) {
        EXPECT_EQ(s.text(r, 1, 6), std::string(6, ' ')) << d;
        EXPECT_NE(s.text(r, 7, 77), std::string(71, ' ')) << "row " << r;
        EXPECT_EQ(s.text(r, 78, 80), "   ") << "row " << r;
        const bool opensParagraph = r == 1 || r == 5 || r == 9;
        EXPECT_EQ(s.text(r, 7, 9) == "   ", opensParagraph) << "row " << r << "\n" << d;
        if (opensParagraph) {
            EXPECT_NE(s.at(r, 10).ch, ' ');
        }
        EXPECT_EQ(s.at(r, 10).fg, 3);
        EXPECT_EQ(s.at(r, 10).bg, 0);
    }
    for (int r = 12; r <= 25; ++r) EXPECT_EQ(s.text(r, 1, 80), std::string(80, ' ')) << d;
}

// Without keys the animation runs for just over 9 s, one drawing per tick;
// it also ends when midnight falls inside it.
TEST(TitleScreen, AnimationRunsItsFullLengthAtOneColourPerTick) {
    for (double start : {36000.0, 86400.0 - 4}) {
        SCOPED_TRACE(start);
        AppFixture f;
        f.pf.setTime(start);
        int next = 0;
        f.pf.randomSource = [&] { return (next++ % 15) / 15.0 + 0.01; };  // colours 1..15 in turn
        long introTick = -1;
        int changes = 0;
        int lastFg = -1;
        f.pf.onIdle = [&](HeadlessPlatform& pf) {
            if (introTick < 0 && introShown(pf.screen())) {
                introTick = pf.tick();
                pf.type("y");
            }
            if (introTick < 0) {
                int fg = pf.screen().at(7, 19).fg;
                if (pf.screen().at(7, 19).ch != ' ' && fg != lastFg) ++changes;
                lastFg = fg;
            }
        };
        titleScreen(f.app);
        ASSERT_GE(introTick, 0);
        const double seconds = introTick * kTick;
        EXPECT_GT(seconds, 9.0);
        EXPECT_LT(seconds, 9.0 + 3 * kTick);
        // 15 colours in turn, 8 among them: a pass that comes up with 8
        // draws nothing and does not wait, so the next colour is drawn in
        // the same tick and every tick changes the colour.
        EXPECT_NEAR(changes, 9 * 18.2, 4);
    }
}

TEST(TitleScreen, DarkGreyIsNeverDrawnButStillTakesItsTime) {
    AppFixture f;
    f.pf.randomSource = [] { return 0.5; };  // int(0.5 * 15 + 1) = 8
    long introTick = -1;
    bool drawn = false;
    f.pf.onIdle = [&](HeadlessPlatform& pf) {
        if (introTick < 0 && !introShown(pf.screen())) {
            for (int r = 7; r <= 11; ++r) {
                if (pf.screen().text(r, 19, 61) != std::string(43, ' ')) drawn = true;
            }
        }
        if (introTick < 0 && introShown(pf.screen())) {
            introTick = pf.tick();
            pf.type("y");
        }
    };
    titleScreen(f.app);
    EXPECT_FALSE(drawn);
    EXPECT_GT(introTick * kTick, 9.0) << "a skipped colour still lets the 9 s run";
}

// The introduction page sleeps once until a key or the prompt's time, and
// once more for the key after the prompt: no tick wakes it.
TEST(TitleScreen, IntroductionPageSleepsUntilAKeyOrItsPrompt) {
    for (double keyAfter : {10.0, 60.0}) {
        SCOPED_TRACE(keyAfter);
        AppFixture f;
        f.pf.type("x");  // ends the animation
        long introTick = -1, sleepsBefore = 0;
        f.pf.onIdle = [&](HeadlessPlatform& pf) {
            if (introTick < 0 && introShown(pf.screen())) {
                introTick = pf.tick() - 1;
                sleepsBefore = pf.sleeps - 1;
                pf.typeAfter(keyAfter - kTick, "y");
            }
        };
        titleScreen(f.app);
        ASSERT_GE(introTick, 0);
        EXPECT_EQ(f.pf.sleeps - sleepsBefore, keyAfter < 45 ? 1 : 2);
        EXPECT_EQ(f.scr().at(23, 31).ch == 'P', keyAfter > 45) << dump(f.scr());
        EXPECT_EQ(f.pf.spinTicks, 0);
    }
}

TEST(TitleScreen, PromptAppearsOnlyWhenTheIntroductionTimesOut) {
    AppFixture f;
    f.pf.type("x");
    long introTick = -1, promptTick = -1;
    f.pf.onIdle = [&](HeadlessPlatform& pf) {
        const auto& s = pf.screen();
        if (introTick < 0 && introShown(s)) introTick = pf.tick();
        if (promptTick < 0 && s.at(23, 31).ch == 'P') {
            promptTick = pf.tick();
            pf.type("y");
        }
    };
    titleScreen(f.app);
    ASSERT_GE(promptTick, 0);
    const double seconds = (promptTick - introTick) * kTick;
    EXPECT_GT(seconds, 45.0);
    EXPECT_LT(seconds, 45.0 + 3 * kTick);
    const auto& s = f.scr();
    EXPECT_EQ(s.text(23, 6, 77),
              std::string(25, ' ') + "PRESS ANY KEY TO BEGIN" + std::string(25, ' '))
        << dump(s);
    EXPECT_EQ(s.at(23, 6).fg, 11);
    EXPECT_EQ(s.at(23, 6).bg, 1);
    EXPECT_EQ(s.at(23, 77).bg, 1);
    EXPECT_EQ(s.at(23, 5).bg, 0);
    EXPECT_EQ(s.at(23, 78).bg, 0);
}

}  // namespace
