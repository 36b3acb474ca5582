// Start-up and shutdown of the real program in a pseudo-terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/harness.h"
#include "store/datafile.h"

namespace {

using aumi::store::MemoryImage;
using aumi::store::Views;
using e2e::Terminal;

// The settings block of an AUMI.DAT image, all seven fields.
std::vector<float> settingsOf(std::vector<uint8_t> bytes) {
    MemoryImage img(std::move(bytes));
    Views v(img);
    std::vector<float> out;
    for (int k = aumi::store::kOutsideColour; k <= aumi::store::kAbortCounter; ++k) {
        out.push_back(v.settingsField(k));
    }
    return out;
}

using e2e::introductionPageUp;
using e2e::mainScreenUp;
using e2e::openingPictureUp;

// Takes the program from its start through the title screen to the main
// screen, checking what it can of the title on the way.
void throughTitle(Terminal& t) {
    ASSERT_TRUE(t.waitFor(openingPictureUp)) << t.dump();
    EXPECT_FALSE(t.cursorVisible());
    // A key ends the animation; the introduction page waits for a key of its
    // own.
    t.space();
    ASSERT_TRUE(t.waitFor(introductionPageUp)) << t.dump();
    ASSERT_TRUE(t.waitQuiet());
    EXPECT_TRUE(introductionPageUp(t)) << "the introduction page ended without a key\n" << t.dump();
    t.space();
    ASSERT_TRUE(t.waitFor(mainScreenUp)) << t.dump();
}

const std::string kNotFound = "aumi: File AUMI.DAT not found";
const std::string kHint =
    "aumi: make one here with 'aumi-init .', or play in your own folder: aumi-play";

// The message and its hint stand where the shell's cursor stood, on the
// existing screen; the message in light red only on a terminal with colours
// and without NO_COLOR, and not a single escape sequence otherwise.
TEST(Startup, WithoutDataFileSaysSoWithAHintAtTheCursorAndEnds) {
    struct Case {
        const char* name;
        const char* shellColours;  // set by the "shell" before the program starts
        int bg;                    // the background the message must keep
        const char* env;           // NAME=VALUE for the program, or nullptr
        bool coloured;
    };
    const Case cases[] = {{"default colours", "", 0, nullptr, true},
                          {"blue background", "\x1b[44m", 1, nullptr, true},
                          {"NO_COLOR set", "", 0, "NO_COLOR=1", false},
                          {"NO_COLOR empty", "", 0, "NO_COLOR=", true},
                          {"terminal without colours", "", 0, "TERM=dumb", false},
                          {"terminal without colours", "", 0, "TERM=vt220", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + (c.env ? c.env : ""));
        Terminal t;
        if (c.env) {
            const std::string kv = c.env;
            t.setEnv(kv.substr(0, kv.find('=')), kv.substr(kv.find('=') + 1));
        }
        t.feedScreen(std::string(c.shellColours) + "$ aumi\r\n");
        t.start();
        ASSERT_EQ(t.waitExit(), 1) << t.dump();

        EXPECT_EQ(t.text(2, 1, 29), kNotFound) << t.dump();
        EXPECT_EQ(t.text(3, 1, static_cast<int>(kHint.size())), kHint) << t.dump();
        for (int col = 1; col <= 29; ++col) {
            const bool red = c.coloured && col > 6;  // "aumi: " in the shell's colours
            EXPECT_EQ(t.cell(2, col).fg, red ? 12 : 7) << "column " << col << "\n"
                                                       << t.dumpColours(2);
            EXPECT_EQ(t.cell(2, col).bg, c.bg) << "column " << col << "\n" << t.dumpColours(2);
        }
        EXPECT_EQ(t.cell(3, 7).fg, 7) << t.dumpColours(3);
        if (!c.coloured) {
            EXPECT_EQ(t.output().find('\x1b'), std::string::npos) << t.output();
        }
        EXPECT_EQ(t.text(1, 1, 6), "$ aumi") << "the screen must not be cleared\n" << t.dump();
        EXPECT_EQ(t.cursor(), (e2e::CursorPos{4, 1})) << t.dump();
        EXPECT_FALSE(t.altScreen());
        // The shell's foreground is back: what it writes next is not red.
        t.feedScreen("$");
        EXPECT_EQ(t.cell(4, 1).fg, 7) << t.dumpColours(4);

        EXPECT_TRUE(t.files().empty()) << "files were created in " << t.dir();
    }
}

// The messages go to standard error, plain where that is not a terminal;
// standard output gets nothing.
TEST(Startup, StartUpMessagesGoToStandardError) {
    Terminal t;
    t.startProgram("/bin/sh", {"-c", "exec \"$0\" 2>err", AUMI_BIN});
    ASSERT_EQ(t.waitExit(), 1) << t.dump();
    const auto err = t.readFile("err");
    EXPECT_EQ(std::string(err.begin(), err.end()), kNotFound + "\n" + kHint + "\n");
    EXPECT_EQ(t.bytesRead(), 0U) << t.output();
}

TEST(Startup, CleanStartShowsTitleThenMainScreenAndEscEscExitsKeepingSettings) {
    Terminal t;
    t.putFreshDataFile();
    const auto before = t.readFile("AUMI.DAT");
    t.start();
    ASSERT_NO_FATAL_FAILURE(throughTitle(t));

    // Esc highlights Exit and shows its help line without ending.
    t.esc();
    ASSERT_TRUE(t.waitForText(24, 2, " Ends the program" + std::string(61, ' '))) << t.dump();
    EXPECT_EQ(t.cell(24, 2).fg, 0);
    EXPECT_EQ(t.cell(24, 2).bg, 3);
    EXPECT_TRUE(e2e::menuCurrent(t, 7)) << t.dumpColours(2);
    EXPECT_FALSE(e2e::menuCurrent(t, 1)) << t.dumpColours(2);
    EXPECT_TRUE(t.running());

    t.esc();
    ASSERT_EQ(t.waitExit(), 0) << t.dump();
    EXPECT_FALSE(t.altScreen()) << "the terminal is left in full-screen mode";
    EXPECT_TRUE(t.cursorVisible()) << "the cursor is left hidden";
    // Nothing changed, so the whole file is as it was.
    EXPECT_EQ(t.readFile("AUMI.DAT"), before);
}

TEST(Startup, SettingsChosenInTheMenusAreOnDiskAfterExit) {
    Terminal t;
    t.putFreshDataFile();
    t.start();
    ASSERT_NO_FATAL_FAILURE(throughTitle(t));

    t.type("m");
    ASSERT_TRUE(t.waitFor([](const Terminal& s) { return e2e::menuCurrent(s, 2); }));
    t.f(2);  // PK
    ASSERT_TRUE(t.waitForText(25, 25, "PK ")) << t.dump();
    t.type("t");
    ASSERT_TRUE(t.waitFor([](const Terminal& s) { return e2e::menuCurrent(s, 3); }));
    t.f(3);  // 40 per run
    ASSERT_TRUE(t.waitForText(25, 41, " 40 ")) << t.dump();
    t.type("o");
    ASSERT_TRUE(t.waitFor([](const Terminal& s) { return e2e::menuCurrent(s, 4); }));
    t.f(4);  // sound off
    ASSERT_TRUE(t.waitForText(25, 58, "OFF")) << t.dump();
    t.esc();
    ASSERT_TRUE(t.waitFor([](const Terminal& s) { return e2e::menuCurrent(s, 7); }));
    t.esc();
    ASSERT_EQ(t.waitExit(), 0) << t.dump();

    // Outside colour, target colour, sound, mode, trials; the run guard and
    // the abort counter stay as they were.
    EXPECT_EQ(settingsOf(t.readFile("AUMI.DAT")), (std::vector<float>{15, 7, 0, 1, 40, 0, 0}));
}

TEST(Startup, CutOffRunIsCountedOnDiskBeforeTheTitleAndOnlyOnce) {
    auto dat = e2e::freshDataFile();
    {
        MemoryImage img(dat);
        Views v(img);
        v.setSettingsField(aumi::store::kRunGuard, -1);
        v.setSettingsField(aumi::store::kAbortCounter, 4);
        dat = img.bytes();
    }
    Terminal t;
    t.putDataFile(dat);
    t.start();
    // As soon as the program shows anything full-screen, the repair is on disk.
    ASSERT_TRUE(t.waitFor([](const Terminal& s) { return s.altScreen(); })) << t.dump();
    auto s = settingsOf(t.readFile("AUMI.DAT"));
    EXPECT_EQ(s[aumi::store::kRunGuard], 0);
    EXPECT_EQ(s[aumi::store::kAbortCounter], 5);
    t.kill();

    // Starting again with the repaired file counts nothing more.
    Terminal again;
    again.putDataFile(t.readFile("AUMI.DAT"));
    again.start();
    ASSERT_TRUE(again.waitFor([](const Terminal& s) { return s.altScreen(); })) << again.dump();
    s = settingsOf(again.readFile("AUMI.DAT"));
    EXPECT_EQ(s[aumi::store::kRunGuard], 0);
    EXPECT_EQ(s[aumi::store::kAbortCounter], 5);
}

// A printer timeout that is no number of seconds above 0 is refused before
// anything starts, naming the variable and the values it takes; so is one
// that a number reader would take some other way than it reads ("0x10" as
// 16, " 5" as 5) and an empty one.
TEST(Startup, ABadPrinterTimeoutIsRefusedWithTheAllowedRange) {
    for (const char* value : {"0", "-1", "abc", "nan", "inf", "5s", "", " 5", "0x10", "1e3"}) {
        SCOPED_TRACE(value);
        Terminal t;
        t.putFreshDataFile();
        t.setEnv("AUMI_PRINTER_TIMEOUT", value);
        t.start();
        EXPECT_EQ(t.waitExit(), 2) << t.dump();
        EXPECT_NE(t.output().find(std::string("aumi: AUMI_PRINTER_TIMEOUT is \"") + value +
                                  "\"; it must be a number of seconds above 0 and at most "
                                  "31622400 (366 days)"),
                  std::string::npos)
            << t.output();
        EXPECT_FALSE(t.altScreen());
        EXPECT_EQ(t.readFile(aumi::store::kDataFileName), aumi::store::freshFile());
    }
}

// Every cell of a screen as it looks: character, colours, blink. A blank's
// text colour cannot be seen, and the screen's updates leave it as it was
// when only that colour changes, so it depends on the screens before: it is
// left out.
std::vector<std::string> cells(const Terminal& t) {
    std::vector<std::string> out;
    for (int r = 1; r <= e2e::kRows; ++r) {
        for (int c = 1; c <= e2e::kCols; ++c) {
            const auto k = t.cell(r, c);
            const std::string fg = k.ch == U' ' ? "-" : std::to_string(k.fg);
            out.push_back(k.utf8 + "/" + fg + "/" + std::to_string(k.bg) + (k.blink ? "b" : ""));
        }
    }
    return out;
}

// A file-size limit (ulimit -f 1: 1024 bytes) cuts no frame: the
// introduction page and the main screen, each a frame of more than 1024
// bytes, come whole, cell for cell as without the limit.
TEST(FramesUnderAFileSizeLimit, ComeWhole) {
    std::vector<std::vector<std::string>> screens[2];
    std::string dumps[2];
    for (int limited = 0; limited <= 1; ++limited) {
        SCOPED_TRACE(limited ? "ulimit -f 1" : "no limit");
        Terminal t;
        t.putFreshDataFile();
        if (limited) {
            t.startProgram("/usr/bin/prlimit", {"--fsize=1024", AUMI_BIN});
        } else {
            t.start();
        }
        ASSERT_TRUE(t.waitFor(openingPictureUp)) << t.dump();
        t.space();
        // A slow start (a sanitizer build among other tests) may pause
        // longer than the usual quiet spell, so the wait is generous.
        ASSERT_TRUE(t.waitFor(introductionPageUp)) << t.dump();
        t.waitQuiet(e2e::Millis{600});
        screens[limited].push_back(cells(t));
        dumps[limited] += t.dump();
        t.space();
        ASSERT_TRUE(t.waitFor(mainScreenUp)) << t.dump();
        t.waitQuiet(e2e::Millis{600});
        screens[limited].push_back(cells(t));
        dumps[limited] += t.dump();
        EXPECT_GT(t.bytesRead(), 3000u);
    }
    ASSERT_EQ(screens[0].size(), screens[1].size());
    for (size_t i = 0; i < screens[0].size(); ++i) {
        std::string differ;
        for (size_t k = 0; k < screens[0][i].size(); ++k) {
            if (screens[0][i][k] == screens[1][i][k]) continue;
            differ += "row " + std::to_string(k / e2e::kCols + 1) + " column " +
                      std::to_string(k % e2e::kCols + 1) + ": " + screens[0][i][k] + " against " +
                      screens[1][i][k] + "\n";
        }
        EXPECT_EQ(differ, "") << "screen " << i << "\nwithout the limit:\n"
                              << dumps[0] << "\nwith it:\n"
                              << dumps[1];
    }
}

}  // namespace
