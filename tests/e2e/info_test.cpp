// The title screen and the guide viewer in the real program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "e2e/harness.h"
#include "info/guide.h"

namespace {

using e2e::Terminal;

// Characters 7 to 74 of line n of the built AUMI.TXT.
std::string guideLine(int n) {
    std::ifstream in(AUMI_GUIDE_FILE, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(n - 1) * 76 + 6);
    std::string s(68, '\0');
    in.read(s.data(), 68);
    return s;
}

bool logoChar(int c) {
    return c == ' ' || (c >= 185 && c <= 188) || (c >= 200 && c <= 205);
}

TEST(Info, TitleScreenThenMainScreen) {
    Terminal t;
    t.putFreshDataFile();
    t.start();
    ASSERT_TRUE(t.waitFor(e2e::openingPictureUp)) << t.dump();
    ASSERT_TRUE(t.waitForText(20, 26, "             a n             ")) << t.dump();
    EXPECT_EQ(t.text(16, 26, 54), "            A u m            ");
    EXPECT_EQ(t.text(18, 26, 54), "             i r             ");
    EXPECT_EQ(t.cell(16, 38).fg, 12);
    // The logo: double-line strokes, drawn in colours that are never 0 or 8
    // (it flickers, so rows may briefly differ in colour).
    ASSERT_TRUE(t.waitFor([](const Terminal& s) { return s.cell(7, 19).cp437 == 201; }))
        << t.dump();
    t.pumpFor(e2e::Millis{300});
    for (int col : {19, 27, 31, 38, 42, 50, 54, 61}) {
        for (int row = 7; row <= 11; ++row) {
            const e2e::Cell c = t.cell(row, col);
            EXPECT_TRUE(logoChar(c.cp437)) << row << "," << col << "\n" << t.dump();
            if (c.cp437 != ' ') {
                EXPECT_NE(c.fg, 0) << row << "," << col;
                EXPECT_NE(c.fg, 8) << row << "," << col;
            }
        }
    }

    t.type("x");
    ASSERT_TRUE(t.waitFor(e2e::introductionPageUp)) << t.dump();
    for (int row : {1, 5, 9}) {
        EXPECT_EQ(t.text(row, 1, 9), std::string(9, ' ')) << t.dump();
        EXPECT_NE(t.text(row, 10, 10), " ") << t.dump();
    }
    EXPECT_EQ(t.cell(1, 10).fg, 3);
    ASSERT_TRUE(t.waitQuiet());
    EXPECT_TRUE(e2e::introductionPageUp(t)) << "the page ended without a key of its own";
    t.type("y");
    ASSERT_TRUE(t.waitFor(e2e::mainScreenUp)) << t.dump();
}

// The screen arrives in row order, so a page number on row 3 can stand before
// the text rows below it: the text rows are waited for too.

// Opens an Info item from the main screen and waits for the viewer.
void openGuide(Terminal& t, int item) {
    t.type("i");
    ASSERT_TRUE(t.waitFor([](const Terminal& s) { return e2e::menuCurrent(s, 6); })) << t.dump();
    t.f(item);
    ASSERT_TRUE(t.waitForText(3, 60, "\xB5ViewPage:")) << t.dump();
}

TEST(Info, GuideViewerPagesAndReturnsToTheRepaintedMainScreen) {
    Terminal t;
    t.putFreshDataFile();
    t.putGuide();
    t.start();
    ASSERT_TRUE(e2e::passTitle(t));
    openGuide(t, 1);
    ASSERT_TRUE(t.waitForText(3, 71, "1 ")) << t.dump();
    EXPECT_TRUE(t.waitForText(4, 7, guideLine(1))) << t.dump();
    EXPECT_TRUE(t.waitForText(22, 7, guideLine(19))) << t.dump();
    EXPECT_EQ(t.cell(4, 7).bg, 7);
    EXPECT_EQ(t.cell(3, 6).fg, 8);

    t.pgDn();
    ASSERT_TRUE(t.waitForText(3, 71, "2 ")) << t.dump();
    EXPECT_TRUE(t.waitForText(4, 7, guideLine(20))) << t.dump();
    t.end();
    ASSERT_TRUE(t.waitForText(3, 71, "27")) << t.dump();
    EXPECT_TRUE(t.waitForText(4, 7, guideLine(495))) << t.dump();
    EXPECT_TRUE(t.waitForText(22, 7, guideLine(513))) << t.dump();

    t.esc();
    ASSERT_TRUE(t.waitFor([](const Terminal& s) { return s.text(3, 71, 72) != "27"; })) << t.dump();
    ASSERT_TRUE(t.waitQuiet());
    EXPECT_TRUE(e2e::menuCurrent(t, 6)) << t.dump();
    EXPECT_EQ(t.text(3, 1, 38), std::string(38, '\xDF')) << t.dump();
    EXPECT_EQ(t.text(23, 1, 80), std::string(80, '\xDC')) << t.dump();
    EXPECT_EQ(t.text(12, 1, 24), std::string(24, '\xB1')) << "outside area repainted\n" << t.dump();
    EXPECT_EQ(t.text(12, 76, 80), std::string(5, '\xB1')) << t.dump();
    EXPECT_EQ(t.text(10, 25, 25), "\xDA") << "target boxes redrawn\n" << t.dump();

    openGuide(t, 2);
    ASSERT_TRUE(t.waitForText(3, 71, "1 ")) << t.dump();
    EXPECT_TRUE(t.waitForText(4, 7, guideLine(514))) << t.dump();
    t.end();
    ASSERT_TRUE(t.waitForText(3, 71, "29")) << t.dump();
    EXPECT_TRUE(t.waitForText(4, 7, guideLine(1046))) << t.dump();
    t.esc();
    ASSERT_TRUE(t.waitFor([](const Terminal& s) { return s.text(3, 71, 72) != "29"; })) << t.dump();
}

// A guide file that is missing, or is not a regular file (a FIFO would
// block an open for good, a folder cannot be read), counts as missing: with
// none in the installed data folder either, the viewer says so in its frame
// and Esc goes back to the Info menu.
TEST(Info, WithoutGuideFileTheViewerSaysSo) {
    if (std::filesystem::exists(aumi::info::guidePlaces().at(1)))
        GTEST_SKIP() << "an installed guide stands at " << aumi::info::guidePlaces().at(1);
    for (const char* kind : {"missing", "fifo", "folder"}) {
        SCOPED_TRACE(kind);
        Terminal t;
        t.putFreshDataFile();
        const std::string guide = t.path("AUMI.TXT");
        if (std::string(kind) == "fifo") {
            ASSERT_EQ(::mkfifo(guide.c_str(), 0644), 0);
        } else if (std::string(kind) == "folder") {
            ASSERT_EQ(::mkdir(guide.c_str(), 0755), 0);
        }
        t.start();
        ASSERT_TRUE(e2e::passTitle(t));
        openGuide(t, 1);
        ASSERT_TRUE(t.waitForText(5, 9, "The guide cannot be shown: the file AUMI.TXT is"))
            << t.dump();
        EXPECT_EQ(t.cell(5, 9).fg, 0);
        EXPECT_EQ(t.cell(5, 9).bg, 7);
        EXPECT_EQ(t.text(3, 71, 72), "  ") << t.dump();
        t.pgDn();
        t.esc();
        ASSERT_TRUE(t.waitFor([](const Terminal& s) { return !s.find("ViewPage:"); })) << t.dump();
        ASSERT_TRUE(t.waitQuiet());
        EXPECT_TRUE(e2e::menuCurrent(t, 6)) << t.dump();
        EXPECT_EQ(t.text(10, 25, 25), "\xDA") << "target boxes redrawn\n" << t.dump();
        t.esc();
        t.esc();
        EXPECT_EQ(t.waitExit(), 0) << t.dump();
    }
}

}  // namespace
