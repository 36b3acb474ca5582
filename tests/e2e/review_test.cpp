// Scores > View and Scores > Mail in the real program.
#include <gtest/gtest.h>

#include <string>

#include "e2e/harness.h"
#include "store/datafile.h"

namespace {

using aumi::store::MemoryImage;
using aumi::store::ScoreRecord;
using aumi::store::Views;
using e2e::Terminal;

// Wraps the AUMI.DAT bytes in a memory image and reads participant line i through its views.
std::string participantLine(const std::vector<uint8_t>& bytes, int i) {
    MemoryImage img(bytes);
    return Views(img).participantLine(i);
}

// Fills with spaces to 33 characters, or cuts longer text to 33, because typed participant lines
// are stored space-padded at that width.
std::string padded(std::string s) {
    s.resize(33, ' ');
    return s;
}

// Opens the Scores menu and picks item 1 (View) or 2 (Mail).
void openScores(Terminal& t, int item) {
    ASSERT_TRUE(e2e::passTitle(t));
    t.type("s");
    ASSERT_TRUE(t.waitFor([](const Terminal& s) { return e2e::menuCurrent(s, 5); })) << t.dump();
    t.f(item);
}

// Back in the Scores menu, with the viewer or the form gone.
bool backInScoresMenu(const Terminal& t) {
    // Requires item 5 highlighted, the F1 View box drawn, and neither the viewer's prompt nor the
    // form's heading left on screen, so a half-redrawn screen does not count.
    return e2e::menuCurrent(t, 5) && t.find("\xB3 F1  View  \xB3") &&
           !t.find("Press any key to continue") && !t.find("Registrant Information");
}

// Waits until the text is echoed at column 28 of the row, so the next key is not sent before the
// field has taken this one.
void typeAndWait(Terminal& t, std::string_view text, int row) {
    t.type(text);
    ASSERT_TRUE(t.waitForText(row, 28, text)) << t.dump();
}

TEST(Review, ViewShowsSavedRunsAndReturnsOnAKey) {
    auto bytes = e2e::freshDataFile();
    {
        MemoryImage img(bytes);
        Views v(img);
        // Record 36 shows on row 6 as "12  02/03/92  PK ": score 12, date 02/03/92, and mode 1 as
        // PK; record 37's mode 0 shows as ESP.
        v.setRecord(36, ScoreRecord{12, 92, 2, 3, 1, 3, 1, 1, 2});
        v.setRecord(37, ScoreRecord{9, 92, 1, 30, 0, 3, 1, 1, 1});
        // Cell 1009 set to 1 is what row 17 shows as " 9: 1".
        v.setCell(1009, 1);
        v.setCell(1059, 1);
        v.setCell(1062, 1);
        bytes = img.bytes();
    }
    Terminal t;
    t.putDataFile(bytes);
    t.start();
    openScores(t, 1);
    ASSERT_TRUE(t.waitForText(22, 29, "Press any key to continue")) << t.dump();
    EXPECT_EQ(t.text(4, 14, 22), "20 TRIALS");
    EXPECT_EQ(t.cell(4, 14).fg, 15);
    EXPECT_EQ(t.text(6, 10, 26), "12  02/03/92  PK ");
    EXPECT_EQ(t.text(7, 10, 26), " 9  01/30/92  ESP");
    EXPECT_EQ(t.cell(6, 10).fg, 15);
    EXPECT_EQ(t.cell(6, 10).bg, 3);
    EXPECT_EQ(t.text(17, 10, 14), " 9: 1");
    EXPECT_EQ(t.text(18, 10, 15), " T: 1 ");

    t.f(1);  // an extended key leaves, and nothing of it reaches the menu
    ASSERT_TRUE(t.waitFor(backInScoresMenu)) << t.dump();
    // After the screen goes quiet the program must still run and stay in the menu, so no leftover
    // bytes of the F1 key sequence were read as a menu choice.
    ASSERT_TRUE(t.waitQuiet());
    EXPECT_TRUE(t.running());
    EXPECT_TRUE(backInScoresMenu(t)) << t.dump();
}

TEST(Review, MailSavesTheLinesAndPrintsThemWithTheReport) {
    Terminal t;
    t.putFreshDataFile();
    // A file: printer puts the printed report in out.prn for the checks below.
    t.setEnv("AUMI_PRINTER", "file:" + t.path("out.prn"));
    t.start();
    openScores(t, 2);
    ASSERT_TRUE(t.waitForText(7, 30, "Registrant Information")) << t.dump();
    typeAndWait(t, "JO SMITH", 10);
    t.enter();
    typeAndWait(t, "1 HIGH ST", 12);
    t.f(1);
    ASSERT_TRUE(t.waitFor(backInScoresMenu)) << t.dump();
    // The menu can come back before the printed file exists, so this waits for it.
    ASSERT_TRUE(t.waitFor([&](const Terminal&) { return t.hasFile("out.prn"); }));

    const auto dat = t.readFile("AUMI.DAT");
    EXPECT_EQ(participantLine(dat, 0), padded("JO SMITH"));
    EXPECT_EQ(participantLine(dat, 1), padded("1 HIGH ST"));
    // A line never typed stays as 33 zero bytes, not spaces.
    EXPECT_EQ(participantLine(dat, 2), std::string(33, '\0'));

    const auto out = t.readFile("out.prn");
    const std::string printed(out.begin(), out.end());
    const std::string gap(10, ' ');
    // Each line is printed twice side by side, 33 columns plus a 10-space gap; two typed and three
    // blank lines make five, then 40 spaces begin the report.
    std::string head = padded("JO SMITH") + gap + padded("JO SMITH") + "\n" + padded("1 HIGH ST") +
                       gap + padded("1 HIGH ST") + "\n";
    for (int i = 0; i < 3; ++i) head += padded("") + gap + padded("") + "\n";
    head += std::string(40, ' ');
    ASSERT_GE(printed.size(), head.size());
    EXPECT_EQ(printed.substr(0, head.size()), head);
    EXPECT_NE(printed.find("       PL: 0  0 \n"), std::string::npos);
    EXPECT_NE(printed.find("      RT     MX      ZS        V        CS\n"), std::string::npos);
    EXPECT_EQ(printed.substr(printed.size() - 2), "\f\n");
}

TEST(Review, MailToAFailingPrinterShowsTheMessageAndEditsLineOneAgain) {
    Terminal t;
    t.putFreshDataFile();
    // Every write to /dev/full fails, so printing fails.
    t.setEnv("AUMI_PRINTER", "file:/dev/full");
    t.start();
    openScores(t, 2);
    ASSERT_TRUE(t.waitForText(7, 30, "Registrant Information")) << t.dump();
    typeAndWait(t, "ANN", 10);
    t.down();
    typeAndWait(t, "ROAD", 12);
    t.f(1);
    ASSERT_TRUE(t.waitForText(19, 32, "PRINTER NOT READY")) << t.dump();
    EXPECT_EQ(t.cell(19, 32).fg, 15);
    EXPECT_EQ(t.cell(19, 32).bg, 4);

    // The lines are saved even though printing failed.
    const auto dat = t.readFile("AUMI.DAT");
    EXPECT_EQ(participantLine(dat, 0), padded("ANN"));
    EXPECT_EQ(participantLine(dat, 1), padded("ROAD"));

    // The message clears to 17 spaces; the cursor then stands visible in line one's field at row
    // 10, column 28.
    ASSERT_TRUE(t.waitFor([](const Terminal& s) {
        return s.text(19, 32, 48) == std::string(17, ' ');
    })) << t.dump();
    ASSERT_TRUE(t.waitQuiet());
    EXPECT_EQ(t.cursor(), (e2e::CursorPos{10, 28})) << t.dump();
    EXPECT_TRUE(t.cursorVisible());
    EXPECT_EQ(t.cell(10, 28).bg, 4);

    t.esc();
    ASSERT_TRUE(t.waitFor(backInScoresMenu)) << t.dump();
}

}  // namespace
