// The harness itself, driven by small shell programs instead of aumi, so that
// a fault in the readback is not mistaken for a fault of the program.
#include "e2e/harness.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using e2e::Terminal;

// Runs a shell command in the harness's terminal and waits for its end.
void runShell(Terminal& t, const std::string& cmd) {
    t.startProgram("/bin/sh", {"-c", cmd});
    ASSERT_EQ(t.waitExit(), 0) << t.dump();
}

TEST(Harness, ReadsColoursBackAsPcNumbers) {
    // 24-bit PC palette, the eight ANSI colours and their bright forms, the
    // 256-colour indices nearest the PC palette, and default colours.
    struct Case {
        const char* sgr;
        int fg, bg;
    };
    const Case cases[] = {
        {"38;2;170;85;0;48;2;0;0;170", 6, 1},
        {"38;2;85;85;85;48;2;255;255;85", 8, 14},
        {"31;44", 4, 1},
        {"33;46", 6, 3},
        {"91;104", 12, 9},
        {"97;100", 15, 8},
        {"38;5;203;48;5;19", 12, 1},  // FF5F5F, 0000AF
        {"38;5;130;48;5;37", 6, 3},   // AF5F00, 00AFAF
        {"38;5;240;48;5;145", 8, 7},  // grey 58, AFAFAF
        {"0", 7, 0},
        {"7;31;42", 2, 4},  // reverse video swaps them
    };
    std::string script = "printf '";
    for (const auto& c : cases) script += std::string("\\033[") + c.sgr + "mX\\033[0m";
    script += "\\033[5;31mB\\033[0m'";
    Terminal t;
    runShell(t, script);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].sgr);
        auto cell = t.cell(1, static_cast<int>(i) + 1);
        EXPECT_EQ(cell.ch, U'X');
        EXPECT_EQ(cell.fg, cases[i].fg);
        EXPECT_EQ(cell.bg, cases[i].bg);
        EXPECT_FALSE(cell.blink);
    }
    EXPECT_TRUE(t.cell(1, static_cast<int>(std::size(cases)) + 1).blink);
}

TEST(Harness, ReadsCodePage437AndCursorAndAlternateScreen) {
    Terminal t;
    // Box corner, shade, full block; then the cursor to row 5, column 7,
    // hidden, on the alternate screen.
    t.startProgram("/bin/sh", {"-c",
                               "printf '\\342\\224\\214\\342\\226\\222\\342\\226\\210'; "
                               "printf '\\033[?1049h\\033[5;7HAB\\033[?25l'; sleep 5"});
    ASSERT_TRUE(t.waitFor([](const Terminal& s) { return !s.cursorVisible(); })) << t.dump();
    EXPECT_TRUE(t.altScreen());
    EXPECT_EQ(t.text(5, 7, 8), "AB");
    EXPECT_EQ(t.cursor(), (e2e::CursorPos{5, 9}));
    EXPECT_TRUE(t.running());
    t.kill();
    EXPECT_EQ(t.exitStatus(), 128 + 9);
    EXPECT_FALSE(t.running());

    Terminal plain;
    runShell(plain, "printf '\\342\\224\\214\\342\\226\\222\\342\\226\\210'");
    EXPECT_EQ(plain.text(1, 1, 3), "\xDA\xB1\xDB");
    EXPECT_EQ(plain.cell(1, 1).utf8, "\u250C");
}

TEST(Harness, SendsKeysAsATerminalDoesAndReportsTheExitCode) {
    Terminal t;
    t.putFile("seen", std::string_view(""));
    // Raw mode, then the bytes of the keys in hex into a file.
    t.startProgram("/bin/sh", {"-c",
                               "stty raw -echo; printf ready; head -c 10 | od -An -tx1 | tr -d ' "
                               "\\n' > seen; exit 7"});
    ASSERT_TRUE(t.waitForText(1, 1, "ready")) << t.dump();
    t.esc();
    t.f(2);
    t.pgDn();
    t.ctrl('S');
    t.enter();
    EXPECT_EQ(t.waitExit(), 7) << t.dump();
    const auto seen = t.readFile("seen");
    EXPECT_EQ(std::string(seen.begin(), seen.end()), "1b1b4f511b5b367e130d");
}

TEST(Harness, PlayFolderHoldsTheFilesItIsGivenAndGoesAway) {
    std::string dir;
    {
        Terminal t;
        dir = t.dir();
        EXPECT_TRUE(t.files().empty());
        t.putFreshDataFile();
        EXPECT_EQ(t.readFile("AUMI.DAT"), e2e::freshDataFile());
        t.putGuide();
        EXPECT_EQ(t.files(), (std::vector<std::string>{"AUMI.DAT", "AUMI.TXT"}));
        t.removeFile("AUMI.TXT");
        EXPECT_FALSE(t.hasFile("AUMI.TXT"));
    }
    EXPECT_FALSE(std::filesystem::exists(dir));
}

}  // namespace
