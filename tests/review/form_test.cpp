#include "review/form.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/key.h"
#include "review/review_support.h"
#include "support/fixture.h"

namespace aumi::testing {
namespace {

using namespace aumi::platform::keys;

constexpr int kRow = 10;
constexpr int kFirst = 28;
constexpr int kLast = 60;

std::string field(const std::string& s) {
    std::string f = s;
    f.resize(33, ' ');
    return f;
}

using review::FieldEdit;
using review::FieldExit;
using enum review::FieldExit;

constexpr review::FieldColours kColours{14, 4, 0, 3};

// Runs the field editor over text with the given keys; ScriptEnd means the
// editor did not leave.
FieldEdit edit(AppFixture& f, const std::string& text, const std::vector<platform::Typed>& keys) {
    for (const auto& k : keys) f.pf.type(k);
    return review::editField(f.app, kRow, kFirst, text, kColours);
}

TEST(FieldEditor, KeyTable) {
    const std::string abc = field("ABC");
    const std::string full(33, 'Q');
    std::string fullMarked = full;
    fullMarked[32] = 'Z';
    struct Case {
        const char* name;
        std::string text;
        std::vector<platform::Typed> keys;
        std::string result;
        FieldExit exit;
    };
    const Case cases[] = {
        // Overwrite mode.
        {"typed letters upper-cased",
         field(""),
         {"a", "b", "1", "~", kEnter},
         field("AB1~"),
         kNextLine},
        {"controls and bytes above 126 ignored",
         field(""),
         {"\x01", platform::Key::character('\x7f'), platform::Key::character('\xe9'), "a", kEnter},
         field("A"),
         kNextLine},
        {"overwrite replaces", abc, {"x", kEnter}, field("XBC"), kNextLine},
        {"leading blanks removed", field(""), {" ", " ", "a", kEnter}, field("A"), kNextLine},
        {"typing past the last column leaves", field(""), std::vector<platform::Typed>(33, "w"),
         std::string(33, 'W'), kNextLine},
        {"Right moves, Left moves",
         abc,
         {kRight, kRight, kLeft, "x", kEnter},
         field("AXC"),
         kNextLine},
        {"Home", abc, {kRight, kRight, kHome, "x", kEnter}, field("XBC"), kNextLine},
        {"End after the text", abc, {kEnd, "d", kEnter}, field("ABCD"), kNextLine},
        {"End on a blank field", field(""), {kEnd, "d", kEnter}, field("D"), kNextLine},
        {"End on a full field: last column", full, {kEnd, "z"}, fullMarked, kNextLine},
        {"Backspace removes left", abc, {kEnd, kBackspace, "x", kEnter}, field("ABX"), kNextLine},
        {"Backspace mid-text closes the gap",
         abc,
         {kRight, kBackspace, kEnter},
         field("BC"),
         kNextLine},
        {"Del removes at the cursor", abc, {kRight, kDel, kEnter}, field("AC"), kNextLine},
        {"Del on a full field fills a blank",
         full,
         {kDel, kEnter},
         std::string(32, 'Q') + " ",
         kNextLine},
        // Insert mode.
        {"insert shifts right, drops the last",
         field("ABC"),
         {kIns, "x", kEnter},
         field("XABC"),
         kNextLine},
        {"insert drops a non-blank last",
         full,
         {kRight, kIns, "z", kEnter},
         "QZ" + std::string(31, 'Q'),
         kNextLine},
        {"insert on the last column replaces it and leaves",
         full,
         {kEnd, kIns, "z"},
         fullMarked,
         kNextLine},
        {"Ins twice is overwrite again", abc, {kIns, kIns, "x", kEnter}, field("XBC"), kNextLine},
        // Exit codes.
        {"Left on the first column", abc, {kLeft}, abc, kPreviousLine},
        {"Backspace on the first column", abc, {kBackspace}, abc, kPreviousLine},
        {"Up", abc, {kRight, kUp}, abc, kPreviousLine},
        {"PgUp", abc, {kPgUp}, abc, kFirstLine},
        {"PgDn", abc, {kPgDn}, abc, kLastLine},
        {"Esc", abc, {"x", kEsc}, field("XBC"), kSaveClose},
        {"Down", abc, {kDown}, abc, kNextLineMove},
        {"F1", abc, {kF1}, abc, kSavePrint},
        {"NUL line becomes blanks", std::string(33, '\0'), {kEnter}, field(""), kNextLine},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture f;
        FieldEdit e = edit(f, c.text, c.keys);
        EXPECT_EQ(e.text, c.result);
        EXPECT_EQ(e.exit, c.exit);
        EXPECT_FALSE(f.pf.keysPending());
        EXPECT_EQ(text(f.scr(), kRow, kFirst, kLast), c.result);
        EXPECT_EQ(f.scr().at(kRow, kFirst).bg, 3);
        EXPECT_FALSE(f.scr().cursorVisible());
        EXPECT_FALSE(f.scr().cursorIsBlock());
    }
}

TEST(FieldEditor, RightOnLastColumnMovesToTheNextLine) {
    AppFixture f;
    // Walk the cursor to the last column of a full field, then once more.
    std::vector<platform::Typed> keys(32, kRight);
    keys.push_back(kRight);
    FieldEdit e = edit(f, std::string(33, 'Q'), keys);
    EXPECT_EQ(e.exit, kNextLineMove);
    EXPECT_EQ(static_cast<int>(e.exit), 5);
}

TEST(FieldEditor, CursorShapeAndColoursWhileEditing) {
    AppFixture f;
    struct Seen {
        bool visible, block;
        int col, bg;
    };
    std::vector<Seen> seen;
    f.pf.onIdle = [&](platform::HeadlessPlatform& p) {
        const auto& s = p.screen();
        seen.push_back({s.cursorVisible(), s.cursorIsBlock(), s.column(), s.at(kRow, kFirst).bg});
        if (seen.size() == 1) p.type({"a", kIns});
        if (seen.size() == 2) p.type({"b", kIns});
        if (seen.size() == 3) p.type(kEnter);
    };
    review::editField(f.app, kRow, kFirst, field(""), kColours);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(seen[0].visible);
    EXPECT_FALSE(seen[0].block);
    EXPECT_EQ(seen[0].col, kFirst);
    EXPECT_EQ(seen[0].bg, 4);
    EXPECT_TRUE(seen[1].visible);
    EXPECT_TRUE(seen[1].block);
    EXPECT_EQ(seen[1].col, kFirst + 1);
    EXPECT_TRUE(seen[2].visible);
    EXPECT_FALSE(seen[2].block);
    EXPECT_EQ(seen[2].col, kFirst + 2);
    EXPECT_EQ(f.scr().at(kRow, kFirst).fg, 0);
    EXPECT_EQ(f.scr().at(kRow, kFirst).bg, 3);
}

// --- The form ---

struct Form : AppFixture {
    using AppFixture::AppFixture;
    std::string line(int i) { return dat().participantLine(i); }
    void run() { review::participantForm(app); }
};

TEST(ParticipantForm, DrawsBoxLabelsAndStoredLines) {
    DatImage d;
    d.v.setParticipantLine(0, field("ANNA SMITH"));
    d.v.setParticipantLine(1, field("1 MAIN ST"));
    Form f(d.bytes());
    const auto& s = f.scr();
    f.pf.onIdle = [](platform::HeadlessPlatform& p) { p.type(kEsc); };
    f.run();

    EXPECT_EQ(text(s, 4, 16, 63), "\xC9" + rep(205, 46) + "\xBB");
    EXPECT_EQ(text(s, 5, 16, 63), "\xBA" + std::string(46, ' ') + "\xBA");
    EXPECT_EQ(text(s, 20, 16, 63), "\xC8" + rep(205, 46) + "\xBC");
    EXPECT_EQ(text(s, 6, 27, 33), "Aumiran");
    EXPECT_EQ(text(s, 7, 30, 51), "Registrant Information");
    EXPECT_EQ(s.at(6, 27).fg, 15);
    EXPECT_EQ(text(s, 18, 25, 55), "[F1] Print           [Esc] Exit");
    EXPECT_EQ(s.at(18, 25).fg, 3);
    EXPECT_EQ(text(s, 10, 19, 60), "Name   : " + field("ANNA SMITH"));
    EXPECT_EQ(text(s, 12, 19, 60), "Address: " + field("1 MAIN ST"));
    EXPECT_EQ(s.at(10, 19).fg, 11);
    EXPECT_EQ(s.at(12, 27).bg, 1);
    for (int r : {10, 12, 13, 14, 15}) {
        EXPECT_EQ(s.at(r, 28).fg, 0);
        EXPECT_EQ(s.at(r, 28).bg, 3);
        EXPECT_EQ(s.at(r, 60).bg, 3);
    }
    EXPECT_EQ(s.at(13, 28).ch, 0);  // a NUL line shows as empty cells
    EXPECT_EQ(s.at(17, 17).bg, 1);
}

TEST(ParticipantForm, MovesBetweenLinesAndSavesOnEsc) {
    struct Case {
        const char* name;
        std::vector<platform::Typed> keys;
        std::vector<std::string> lines;
    };
    const std::string nul(33, '\0');
    const Case cases[] = {
        {"Left, Up and Backspace keep line 1",
         {kLeft, kUp, kBackspace, "a", kEsc},
         {field("A"), nul, nul, nul, nul}},
        {"Enter moves down, Up moves back",
         {"a", kEnter, "b", kEnter, kUp, "c", kEsc},
         {field("A"), field("C"), field(""), nul, nul}},
        {"PgDn to line 5, Enter wraps to line 1",
         {kPgDn, "e", kEnter, "f", kEsc},
         {field("F"), nul, nul, nul, field("E")}},
        {"Down and Right on the last column move on, PgUp goes back",
         {kDown, std::string(33, 'b'), kDown, kPgUp, "n", kEsc},
         {field("N"), std::string(33, 'B'), field(""), field(""), nul}},
        {"Esc with no change writes line 1 as blanks", {kEsc}, {field(""), nul, nul, nul, nul}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Form f;
        for (const auto& k : c.keys) f.pf.type(k);
        f.run();
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(f.line(i), c.lines[static_cast<size_t>(i)]) << "line " << i + 1;
        EXPECT_TRUE(f.pf.headlessPrinter().jobs.empty());
    }
}

TEST(ParticipantForm, F1SavesThenPrintsLinesTwiceAndTheReport) {
    Form f;
    f.pf.type({"ann", kEnter, "road 1", kF1});
    f.run();
    EXPECT_EQ(f.line(0), field("ANN"));
    EXPECT_EQ(f.line(1), field("ROAD 1"));
    EXPECT_EQ(f.line(2), std::string(33, '\0'));
    const auto& jobs = f.pf.headlessPrinter().jobs;
    ASSERT_EQ(jobs.size(), 1u);
    const std::string blank(33, ' ');
    std::string head = field("ANN") + std::string(10, ' ') + field("ANN") + "\n" + field("ROAD 1") +
                       std::string(10, ' ') + field("ROAD 1") + "\n";
    for (int i = 0; i < 3; ++i) head += blank + std::string(10, ' ') + blank + "\n";
    head += std::string(40, ' ') + "02-03-1992       PL: 0  0 \n";
    EXPECT_EQ(jobs[0].substr(0, head.size()), head);
    EXPECT_EQ(jobs[0].substr(jobs[0].size() - 2), "\f\n");
}

TEST(ParticipantForm, ControlBytesOfStoredLinesPrintAsBlanks) {
    // A crafted AUMI.DAT: a window title and a clipboard write (OSC 52), a
    // bell, DEL, an 8-bit CSI and a NUL inside a line; code page 437
    // letters above 0x9F stay.
    const char raw[] =
        "\x1b]0;X\x07\x1b]52;c;QQ==\x07Z\x7f\x9b"
        "2J\xe1\0Y";
    const std::string crafted = field(std::string(raw, sizeof raw - 1));
    DatImage d;
    d.v.setParticipantLine(0, crafted);
    Form f(d.bytes());
    f.pf.type({kF1});
    f.run();
    EXPECT_EQ(f.line(0), crafted) << "the stored line is kept as it is";
    const auto& jobs = f.pf.headlessPrinter().jobs;
    ASSERT_EQ(jobs.size(), 1u);
    const std::string shown = field(" ]0;X  ]52;c;QQ== Z  2J\xe1 Y");
    EXPECT_EQ(jobs[0].substr(0, 77), shown + std::string(10, ' ') + shown + "\n");
}

TEST(ParticipantForm, PrinterNotReadyShowsMessageThenEditsLineOneAgain) {
    for (double start : {36000.0, 86399.0}) {  // the second wait crosses midnight
        SCOPED_TRACE(start);
        Form f;
        f.pf.setTime(start);
        f.pf.headlessPrinter().failing = true;
        f.pf.type({"x", kEnter, "y", kF1});
        long shownAt = -1;
        long goneAt = -1;
        bool editingLineOne = false;
        f.pf.onIdle = [&](platform::HeadlessPlatform& p) {
            const auto& s = p.screen();
            bool shown = s.at(19, 32).ch == 'P';
            if (shown && shownAt < 0) shownAt = p.tick();
            if (!shown && shownAt >= 0 && goneAt < 0) {
                goneAt = p.tick();
                editingLineOne = s.at(10, 28).bg == 4 && s.row() == 10 && s.column() == 28;
                p.type(kEsc);
            }
        };
        f.run();
        ASSERT_GE(shownAt, 0);
        ASSERT_GE(goneAt, 0);
        // More than 1.5 s: 28 ticks of 1/18.2 s.
        EXPECT_GE(goneAt - shownAt, 27);
        EXPECT_LE(goneAt - shownAt, 30);
        EXPECT_TRUE(editingLineOne);
        EXPECT_EQ(f.line(0), field("X"));
        EXPECT_EQ(f.line(1), field("Y"));
        const auto& s = f.scr();
        EXPECT_EQ(text(s, 19, 17, 62), std::string(46, ' '));
        EXPECT_EQ(s.at(19, 17).bg, 1);
    }
}

// A failed printout leaves nothing behind: once the printer is ready, the
// next F1 prints the whole job and leaves the form.
TEST(ParticipantForm, SecondF1AfterAFailurePrintsAndCloses) {
    Form f;
    f.pf.headlessPrinter().failing = true;
    f.pf.type({"x", kF1});
    bool shown = false;
    bool retried = false;
    f.pf.onIdle = [&](platform::HeadlessPlatform& p) {
        shown = shown || p.screen().at(19, 32).ch == 'P';
        if (shown && !retried && p.screen().at(19, 32).ch != 'P') {
            retried = true;
            p.headlessPrinter().failing = false;
            p.type(kF1);
        }
    };
    f.run();
    ASSERT_TRUE(retried);
    const auto& jobs = f.pf.headlessPrinter().jobs;
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].substr(0, 34), field("X") + " ");
    EXPECT_EQ(jobs[0].substr(jobs[0].size() - 2), "\f\n");
    EXPECT_EQ(text(f.scr(), 19, 17, 62), std::string(46, ' '));
}

TEST(ParticipantForm, MessageCellsWhileShown) {
    Form f;
    f.pf.headlessPrinter().failing = true;
    f.pf.type(kF1);
    std::string row;
    int fg = -1, bg = -1;
    f.pf.onIdle = [&](platform::HeadlessPlatform& p) {
        const auto& s = p.screen();
        if (row.empty() && s.at(19, 32).ch == 'P') {
            row = text(s, 19, 16, 63);
            fg = s.at(19, 17).fg;
            bg = s.at(19, 17).bg;
        }
        if (!row.empty() && s.at(19, 32).ch != 'P') p.type(kEsc);
    };
    f.run();
    EXPECT_EQ(row,
              "\xBA" + std::string(15, ' ') + "PRINTER NOT READY" + std::string(14, ' ') + "\xBA");
    EXPECT_EQ(fg, 15);
    EXPECT_EQ(bg, 4);
}

}  // namespace
}  // namespace aumi::testing
