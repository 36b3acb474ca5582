/*
 * Checks scoreViewer, which draws a framed panel of three trials-count sections, each holding its
 * top-ten saved scores and a frequency list for the chosen mode, then waits for a key. The Viewer
 * fixture queues one key before each call so the viewer returns, and the checks read text and
 * foreground colours back by row and column. The trials passed in decide which section is drawn
 * bright. The mode decides which frequency tables and header appear, while saved runs of either
 * mode are listed. Stored values the viewer cannot show throw FatalError.
 */
#include "review/viewer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "core/error.h"
#include "platform/key.h"
#include "review/review_support.h"
#include "support/fixture.h"

namespace key = aumi::platform::keys;

namespace aumi::testing {
namespace {

struct Viewer : AppFixture {
    using AppFixture::AppFixture;
    // Opens the viewer and leaves it with one key.
    void show(Trials trials, Mode mode, const platform::Typed& key = "x") {
        // The key goes in before the call because the viewer blocks until it reads one.
        pf.type(key);
        review::scoreViewer(app, trials, mode);
    }
    // Columns 9 to 72 are the inside of the frame drawn at 8 and 73.
    std::string row(int r, int from = 9, int to = 72) { return text(scr(), r, from, to); }
    int fg(int r, int c) { return scr().at(r, c).fg; }
};

TEST(ScoreViewer, FreshFileShowsFrameTitlesAndActiveHeaderOnly) {
    Viewer v;
    v.show(Trials::k30, Mode::kEsp);
    const auto& s = v.scr();

    EXPECT_EQ(text(s, 4, 8, 73), "\xC9\xCD\xCD\xCD\xB5 20 TRIALS \xC6" + rep(205, 10) +
                                     "\xB5 30 TRIALS \xC6" + rep(205, 10) +
                                     "\xB5 40 TRIALS \xC6\xCD\xCD\xBB")
        << dump(s);
    // Only the 30-trial title, the active section's, takes colour 15; the other two take 8.
    EXPECT_EQ(v.fg(4, 14), 8);
    EXPECT_EQ(v.fg(4, 37), 15);
    EXPECT_EQ(v.fg(4, 60), 8);
    EXPECT_EQ(text(s, 5, 8, 73), "\xC7" + rep(196, 23) + "Score\xC4\xC4" + "Date\xC4\xC4\xC4Mode" +
                                     rep(196, 23) + "\xB6");
    EXPECT_EQ(v.fg(5, 32), 15);  // "Score"
    EXPECT_EQ(v.fg(5, 37), 0);   // the rule after it
    EXPECT_EQ(text(s, 16, 8, 73),
              "\xC7" + rep(196, 25) + "ESP Score: Freq" + rep(196, 24) + "\xB6");
    EXPECT_EQ(v.fg(16, 34), 11);
    EXPECT_EQ(v.fg(16, 45), 0);
    // A fresh file has no scores or frequencies, so every content row between the rules is blank.
    for (int r = 6; r <= 21; ++r) {
        if (r == 16) continue;
        EXPECT_EQ(text(s, r, 8, 73), "\xBA" + std::string(64, ' ') + "\xBA") << "row " << r;
    }
    EXPECT_EQ(text(s, 22, 8, 73),
              "\xC8" + rep(205, 19) + "\xB5Press any key to continue\xC6" + rep(205, 18) + "\xBC");
    EXPECT_EQ(v.fg(22, 29), 1);
    // The whole panel, frame included, shares background 3.
    for (int r = 4; r <= 22; ++r) {
        for (int c = 8; c <= 73; ++c) ASSERT_EQ(s.at(r, c).bg, 3) << r << "," << c;
    }
    EXPECT_FALSE(s.cursorVisible());
}

TEST(ScoreViewer, ScoreRowsShowDateAndModeBrightOnlyInActiveSection) {
    DatImage d;
    // The second run is ESP with year 5, printed zero-padded as 11/30/05.
    d.run(20, 0, 12, 1, 4, 92, 2, 3).run(20, 1, 9, 0, 2, 5, 11, 30);
    d.run(40, 0, 31, 0, 1, 91, 12, 1);
    Viewer v(d.bytes());
    v.show(Trials::k20, Mode::kEsp);

    // Scores are right-aligned in two columns, and the mode is padded to three characters.
    EXPECT_EQ(v.row(6, 10, 26), "12  02/03/92  PK ");
    EXPECT_EQ(v.row(7, 10, 26), " 9  11/30/05  ESP");
    EXPECT_EQ(v.row(8, 10, 26), std::string(17, ' '));
    EXPECT_EQ(v.row(6, 56, 72), "31  12/01/91  ESP");
    // In the active section only the score is bright; the date and mode after it are colour 0,
    // while the 40-trial row stays colour 8 throughout.
    EXPECT_EQ(v.fg(6, 10), 15);
    EXPECT_EQ(v.fg(6, 14), 0);
    EXPECT_EQ(v.fg(6, 56), 8);
    EXPECT_EQ(v.fg(6, 60), 8);
}

// Frequencies of the 20-trial ESP table and where the total lands.
struct FreqCase {
    const char* name;
    std::vector<std::pair<int, float>> freqs;
    std::vector<std::tuple<int, int, std::string>> cells;  // row, column, text
};

TEST(ScoreViewer, FrequencyEntriesAndTotal) {
    // Entries run from the highest score down, five rows per column starting at row 17, with
    // columns nine apart. The total takes the slot after the last entry shown.
    const FreqCase cases[] = {
        {"four entries: total at row 21, first column",
         {{3, 1}, {5, 2}, {6, 1}, {10, 4}},
         {{17, 10, "10: 4"},
          {18, 10, " 6: 1"},
          {19, 10, " 5: 2"},
          {20, 10, " 3: 1"},
          {21, 10, " T: 8 "}}},
        {"five entries: total at row 17, second column",
         {{0, 4}, {3, 1}, {5, 2}, {6, 1}, {10, 4}},
         {{21, 10, " 0: 4"}, {17, 19, " T: 12 "}}},
        {"twelve scores: the nine highest, total of all",
         {{0, 1},
          {1, 1},
          {2, 1},
          {3, 1},
          {4, 1},
          {5, 1},
          {6, 1},
          {7, 1},
          {8, 1},
          {9, 1},
          {10, 1},
          {20, 100}},
         {{17, 10, "20: 100"},
          {21, 10, " 7: 1"},
          {17, 19, " 6: 1"},
          {20, 19, " 3: 1"},
          {21, 19, " T: 111 "}}},
    };
    // The third case lists only 20 down to 3, yet its total counts all twelve frequencies: 100 +
    // 11 × 1 = 111.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DatImage d;
        for (auto [s, f] : c.freqs) d.freq(20, 0, s, f);
        d.freq(20, 1, 19, 7);  // PK runs never show in ESP mode
        Viewer v(d.bytes());
        v.show(Trials::k20, Mode::kEsp);
        for (const auto& [r, col, t] : c.cells) {
            // Each expected text is compared over exactly its own width, from its column.
            EXPECT_EQ(v.row(r, col, col + static_cast<int>(t.size()) - 1), t) << dump(v.scr());
        }
        EXPECT_EQ(v.fg(17, 10), 11);  // score in light cyan
        EXPECT_EQ(v.fg(17, 13), 0);   // frequency in black
    }
}

TEST(ScoreViewer, PkModeTakesFrequenciesFromPkTablesInEverySection) {
    DatImage d;
    // The ESP counts 5:3 at 20 trials and 10:5 at 40 trials must not appear in PK mode.
    d.freq(20, 0, 5, 3).freq(20, 1, 7, 2).freq(30, 1, 9, 1).freq(40, 0, 10, 5).freq(40, 1, 12, 6);
    d.run(30, 0, 9, 1, 1).run(30, 1, 8, 0, 1);
    Viewer v(d.bytes());
    v.show(Trials::k30, Mode::kPk);

    EXPECT_EQ(v.row(16, 34, 47), "PK Score: Freq");
    EXPECT_EQ(v.row(17, 10, 14), " 7: 2");
    // The total counts only the PK entry, so 2 rather than 5.
    EXPECT_EQ(v.row(18, 10, 15), " T: 2 ");
    EXPECT_EQ(v.fg(17, 10), 8);  // inactive section dimmed
    EXPECT_EQ(v.row(17, 33, 37), " 9: 1");
    EXPECT_EQ(v.fg(17, 33), 11);
    EXPECT_EQ(v.row(17, 56, 60), "12: 6");
    EXPECT_EQ(v.row(18, 56, 61), " T: 6 ");
    // Saved runs of both modes are listed; the score list is not filtered by mode.
    EXPECT_EQ(v.row(6, 33, 49), " 9  02/03/92  PK ");
    EXPECT_EQ(v.row(7, 33, 49), " 8  02/03/92  ESP");
}

TEST(ScoreViewer, ExtendedKeyIsConsumedWhole) {
    Viewer v;
    v.pf.type(key::kF1);
    // 'z' must still be waiting afterwards, so the viewer took all of F1 and nothing beyond it.
    v.pf.type("z");
    review::scoreViewer(v.app, Trials::k20, Mode::kEsp);
    EXPECT_EQ(v.pf.readKey(), platform::Key::character('z'));
}

TEST(ScoreViewer, ValuesItCannotShowAreFatal) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::function<void(DatImage&)> setup;
    };
    const Case cases[] = {
        {"score 41", [](DatImage& d) { d.run(20, 0, 41, 0, 1); }},
        {"score 7.5", [](DatImage& d) { d.run(30, 3, 7.5f, 0, 1); }},
        {"score -2", [](DatImage& d) { d.run(30, 3, -2, 0, 1); }},
        {"score NaN", [=](DatImage& d) { d.run(40, 9, nan, 0, 1); }},
        {"frequency NaN", [=](DatImage& d) { d.freq(30, 0, 4, nan); }},
        {"negative frequency", [](DatImage& d) { d.freq(20, 0, 0, -1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DatImage d;
        c.setup(d);
        // As in the report, start-up refuses the file and Unchecked bypasses that check, so
        // scoreViewer must throw by itself; negative scores and frequencies are refused too.
        EXPECT_FALSE(AppFixture::startupTakes(d.bytes()));
        Viewer v(d.bytes(), AppFixture::Unchecked{});
        v.pf.type("x");
        EXPECT_THROW(review::scoreViewer(v.app, Trials::k20, Mode::kEsp), FatalError);
    }
}

}  // namespace
}  // namespace aumi::testing
