// Keys and terminals at the edges, in the real program: a shrunk terminal,
// Alt keys, keys no screen names, a split escape sequence on a slow link,
// typed-ahead guesses, Ctrl-C, pasted control strings, the terminal a
// program leaves behind, and the signals that end it.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>

#include "e2e/harness.h"

namespace {

using e2e::Millis;
using e2e::Terminal;

const std::string kExitHelp = " Ends the program";
const std::string kPrompt = " Press [Spacebar] to return to menu ";

bool exitMenuOpen(const Terminal& t) {
    return e2e::menuCurrent(t, 7) && t.text(24, 2, 18) == kExitHelp;
}

bool promptUp(const Terminal& t) {
    return t.text(24, 22, 57) == kPrompt;
}

// After the key has had time to act: still running, and the predicate holds.
void stillThere(Terminal& t, bool (*pred)(const Terminal&), const char* what) {
    ASSERT_TRUE(t.waitQuiet(Millis{300}));
    EXPECT_TRUE(t.running()) << what;
    EXPECT_TRUE(pred(t)) << what << "\n" << t.dump();
}

TEST(E2eKeys, GuessesTypedWhileTheScreenIsTooSmallDoNotCount) {
    Terminal t;
    t.putFreshDataFile();
    t.start();
    ASSERT_TRUE(e2e::passTitle(t));
    t.f(2);
    ASSERT_TRUE(t.waitForText(23, 21, " [Spacebar] to begin / [Esc] to return ")) << t.dump();
    t.space();
    t.pumpFor(Millis{100});
    t.up();
    t.pumpFor(Millis{100});
    t.left();
    t.pumpFor(Millis{100});

    t.resize(20, 60);
    ASSERT_TRUE(
        t.waitFor([](const Terminal& s) { return s.find("Please enlarge it.").has_value(); }));
    for (int i = 0; i < 5; ++i) {
        t.up();
        t.pumpFor(Millis{30});
    }
    t.pumpFor(Millis{200});
    t.resize(25, 80);
    ASSERT_TRUE(t.waitFor([](const Terminal& s) { return !s.find("Please enlarge it."); }));

    // Once the feedback is over, the status box shows two guesses made.
    t.pumpFor(Millis{1700});
    t.ctrlS();
    ASSERT_TRUE(t.waitForText(12, 7, "REMAINING: 18 ")) << t.dump();
}

TEST(E2eKeys, AltLettersAreOneKeyIgnoredByMenusAndRunsTakenByAnyKeyWaits) {
    Terminal t;
    t.putFreshDataFile();
    t.start();
    ASSERT_TRUE(t.waitFor(e2e::openingPictureUp)) << t.dump();
    // One Alt key ends the animation only: the introduction page stays.
    t.send("\x1bx");
    ASSERT_TRUE(t.waitFor(e2e::introductionPageUp)) << t.dump();
    stillThere(t, e2e::introductionPageUp, "introduction page after Alt+x");
    t.send("\x1bq");
    ASSERT_TRUE(t.waitFor(e2e::mainScreenUp)) << t.dump();

    // Alt+O (ESC o) is no Esc: the AUMI menu stays open.
    t.send("\x1bo");
    stillThere(
        t, [](const Terminal& s) { return e2e::menuCurrent(s, 1); }, "menu after Alt+o");
    t.esc();
    ASSERT_TRUE(t.waitFor(exitMenuOpen)) << t.dump();
    t.send("\x1bx");
    t.send(
        "\x1b"
        "E");
    stillThere(t, exitMenuOpen, "Exit menu after Alt+x, Alt+E");

    t.right();
    ASSERT_TRUE(t.waitFor([](const Terminal& s) { return e2e::menuCurrent(s, 1); }));
    t.f(1);
    ASSERT_TRUE(t.waitForText(24, 29, " DEMO - Esc to cancel ")) << t.dump();
    t.send("\x1bq");
    t.send("\x1b[");
    stillThere(
        t, [](const Terminal& s) { return s.text(24, 29, 50) == " DEMO - Esc to cancel "; },
        "demo run after Alt+q");
    t.esc();
    ASSERT_TRUE(t.waitFor(e2e::mainScreenUp)) << t.dump();
}

TEST(E2eKeys, FunctionKeysBeyondF4EndTheTitleScreen) {
    Terminal t;
    t.putFreshDataFile();
    t.start();
    ASSERT_TRUE(t.waitFor(e2e::openingPictureUp)) << t.dump();
    t.send("\x1b[24~");  // F12
    ASSERT_TRUE(t.waitFor(e2e::introductionPageUp)) << t.dump();
    t.send("\x1b[15;2~");  // Shift+F5
    ASSERT_TRUE(t.waitFor(e2e::mainScreenUp)) << t.dump();
    // In the menus they do nothing.
    t.send("\x1b[24~\x1b[19~");
    stillThere(
        t, [](const Terminal& s) { return e2e::menuCurrent(s, 1); }, "menu after F12, F8");
}

TEST(E2eKeys, ArrowSplitOnARemoteLinkStaysAnArrow) {
    Terminal t;
    t.putFreshDataFile();
    t.setEnv("SSH_CONNECTION", "192.0.2.1 50000 192.0.2.2 22");
    t.start();
    ASSERT_TRUE(e2e::passTitle(t));
    t.esc();
    ASSERT_TRUE(t.waitFor(exitMenuOpen)) << t.dump();
    // Right arrow with its bytes 40 ms apart: read as Esc it would end the
    // program from here.
    t.send("\x1b");
    t.pumpFor(Millis{40});
    t.send("[C");
    ASSERT_TRUE(t.waitFor([](const Terminal& s) { return e2e::menuCurrent(s, 1); })) << t.dump();
    EXPECT_TRUE(t.running());
}

TEST(E2eKeys, TypedAheadGuessesGoThroughAtOnce) {
    Terminal t;
    t.putFreshDataFile();
    t.start();
    ASSERT_TRUE(e2e::passTitle(t));
    t.f(1);
    ASSERT_TRUE(t.waitForText(24, 29, " DEMO - Esc to cancel ")) << t.dump();
    std::string all;
    for (int i = 0; i < 20; ++i) all += i % 2 ? "8" : "4";
    auto start = std::chrono::steady_clock::now();
    t.send(all);
    ASSERT_TRUE(t.waitFor(promptUp)) << t.dump();
    auto took = std::chrono::steady_clock::now() - start;
    // The end pause alone is 0.35 s; at one guess per clock tick the run took
    // 1.4 s. The real figure is the benchmark's.
    EXPECT_LT(took, Millis{1100});
    EXPECT_EQ(t.text(10, 8, 18), "TRIALS: 20 ");
}

TEST(E2eKeys, CtrlCLeavesTheMenusLikeEscButNotAUserRun) {
    Terminal t;
    t.putFreshDataFile();
    t.start();
    ASSERT_TRUE(e2e::passTitle(t));
    t.f(2);
    ASSERT_TRUE(t.waitForText(23, 21, " [Spacebar] to begin / [Esc] to return ")) << t.dump();
    t.ctrl('C');  // the confirmation box returns, as on Esc
    ASSERT_TRUE(t.waitFor([](const Terminal& s) {
        return e2e::mainScreenUp(s) && !s.find(" [Spacebar] to begin");
    })) << t.dump();

    t.f(2);
    ASSERT_TRUE(t.waitForText(23, 21, " [Spacebar] to begin / [Esc] to return ")) << t.dump();
    t.space();
    t.pumpFor(Millis{100});
    t.ctrl('C');
    t.up();
    t.pumpFor(Millis{1700});
    t.ctrlS();
    ASSERT_TRUE(t.waitForText(12, 7, "REMAINING: 19 ")) << t.dump();
    for (int i = 0; i < 21; ++i) {  // a Space for the status box, 19 guesses
        t.send(i == 0 ? " " : "4");
        t.pumpFor(Millis{20});
    }
    ASSERT_TRUE(t.waitFor(promptUp)) << t.dump();
    t.space();
    ASSERT_TRUE(t.waitFor([](const Terminal& s) { return e2e::menuCurrent(s, 1); }));

    t.ctrl('C');
    ASSERT_TRUE(t.waitFor(exitMenuOpen)) << t.dump();
    t.ctrl('C');
    EXPECT_EQ(t.waitExit(), 0);
}

TEST(E2eKeys, PastedControlStringsLeaveTheFormAsItWas) {
    Terminal t;
    t.putFreshDataFile();
    t.start();
    ASSERT_TRUE(e2e::passTitle(t));
    t.type("s");
    ASSERT_TRUE(t.waitFor([](const Terminal& s) { return e2e::menuCurrent(s, 5); })) << t.dump();
    t.f(2);
    ASSERT_TRUE(t.waitForText(7, 30, "Registrant Information")) << t.dump();
    t.type("AB");
    ASSERT_TRUE(t.waitForText(10, 28, "AB")) << t.dump();
    t.send("\x1b]52;c;ZXZpbA==\x07\x1b]0;title\x1b\\\x1bP1$r0m\x1b\\");
    t.type("C");
    ASSERT_TRUE(t.waitForText(10, 28, "ABC ")) << t.dump();
    EXPECT_TRUE(t.find("Registrant Information")) << t.dump();
    EXPECT_TRUE(t.running());
}

TEST(E2eKeys, ExitOnATerminalWithoutAlternateScreenLeavesItCleared) {
    Terminal t;
    t.putFreshDataFile();
    t.setEnv("TERM", "linux");
    t.start();
    // Eight colours: the screens are known by their texts here.
    ASSERT_TRUE(t.waitForText("\xC9")) << t.dump();  // the logo
    t.space();
    ASSERT_TRUE(t.waitForText("parapsychologists")) << t.dump();
    t.space();
    ASSERT_TRUE(t.waitForText(2, 4, "AUMI")) << t.dump();
    t.esc();
    ASSERT_TRUE(t.waitForText(24, 2, kExitHelp)) << t.dump();
    t.esc();
    ASSERT_EQ(t.waitExit(), 0);
    EXPECT_FALSE(t.altScreen());
    for (int r = 1; r <= e2e::kRows; ++r) {
        ASSERT_EQ(t.text(r), std::string(e2e::kCols, ' ')) << "row " << r << "\n" << t.dump();
        EXPECT_EQ(t.cell(r, 1).bg, 0);
    }
}

TEST(E2eKeys, TerminalThatCannotPlaceTheCursorIsRefused) {
    Terminal t;
    t.putFreshDataFile();
    t.setEnv("TERM", "dumb");
    t.start();
    EXPECT_EQ(t.waitExit(), 3);
    EXPECT_TRUE(t.find("cannot use the terminal type 'dumb'")) << t.dump();
}

TEST(E2eKeys, SignalsThatEndTheProgramRestoreTheTerminal) {
    for (int sig : {SIGUSR1, SIGALRM, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        Terminal t;
        t.putFreshDataFile();
        t.start();
        ASSERT_TRUE(e2e::passTitle(t));
        ASSERT_TRUE(t.altScreen());
        t.kill(sig);
        EXPECT_EQ(t.exitStatus(), 128 + sig);
        t.pumpFor(Millis{50});
        EXPECT_FALSE(t.altScreen());
        EXPECT_TRUE(t.cursorVisible());
    }
}

}  // namespace
