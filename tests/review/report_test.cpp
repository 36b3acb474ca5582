/*
 * Checks the printed mail-in report and the run-statistics tables. Each case builds a data-file
 * image with DatImage, runs mailInReport or runStatistics against an AppFixture's headless
 * printer, and compares the finished job, or the unfinished `current` text, with the expected
 * lines. Random draws for filler characters and the generator summary come from a scripted queue
 * or a constant source, so every page is exact. Further cases show four things: a printer failure
 * earlier in the job leaves only the header, coded scores decode back to the stored ones, and
 * values the report cannot code or count throw FatalError.
 */
#include "review/report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>

#include "core/error.h"
#include "format/coding.h"
#include "review/review_support.h"
#include "review/stats.h"
#include "support/fixture.h"

namespace aumi::testing {
namespace {

// Prints the report as one printer job, as the form does.
std::string printReport(AppFixture& f) {
    review::Printout out(f.pf.printer());
    out.open();
    review::mailInReport(f.app, out);
    out.close();
    EXPECT_FALSE(out.failed());
    // jobs.at(0) throws std::out_of_range when close() finished no job, so a missing page fails
    // instead of reading past the list.
    return f.pf.headlessPrinter().jobs.at(0);
}

// Splits with getline on '\n', so "a\nb\n" gives {"a", "b"}: a final newline adds no empty
// element, and a form-feed line stays as "\f".
std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// The report's first line is this prefix plus two numbers; the second follows the abort counter, "
// 0  0 " on a fresh file and " 0  2 " with the counter at 2.
const std::string kHeader = std::string(40, ' ') + "02-03-1992       PL:";
// A detail row with no runs: three 24-character columns joined by two-space gaps, 3 × 24 + 2 × 2 =
// 76.
const std::string kEmptyDetails = std::string(76, ' ');
const std::string kStatsHeader = "      RT     MX      ZS        V        CS";
// The row printed after "20:", "30:" or "40:" when that trials count has no runs.
const std::string kZeroStats = "    0   0.000   0.000     0.000     0.000  ";

// Random numbers for a fresh file: 240 fillers ('K'), then draws that give
// exactly 50 of each value in both generator tests.
std::deque<double> freshScript() {
    // 30 + 210 = 240 fillers, one for each character of the ten 12-group coded rows (10 × 12 × 2).
    std::deque<double> r(30 + 210, 0.5);
    // Cycles 0.1, 0.35, 0.6, 0.85, one draw in each quarter, so 200 draws give 50 per ESP value.
    for (int i = 0; i < 200; ++i) r.push_back(0.25 * (i % 4) + 0.1);
    // Cycles 0.05 to 0.95 in steps of 0.1, the middle of each tenth, so 500 draws give 50 per PK
    // value.
    for (int i = 0; i < 500; ++i) r.push_back(0.1 * (i % 10) + 0.05);
    return r;
}

TEST(MailInReport, FreshFilePrintsBlankDetailsFillersAndZeros) {
    AppFixture f;
    f.pf.randomScript = freshScript();
    std::string expected = kHeader + " 0  0 \n\n";
    for (int j = 0; j < 10; ++j) expected += kEmptyDetails + "\n";
    // With no scores every group is two fillers, all 'K' because those draws are 0.5.
    for (int j = 0; j < 10; ++j) {
        for (int g = 0; g < 12; ++g) expected += "KK ";
        expected += "\n";
    }
    // The ESP block then the PK block, each keeping one empty line per trials count where
    // frequencies would go.
    for (int block = 0; block < 2; ++block) {
        expected += "\n\n\n\n\n" + kStatsHeader + "\n";
        for (const char* t : {"20:", "30:", "40:"}) expected += t + kZeroStats + "\n";
    }
    expected += "\n      H       T      ZS\n";
    for (const char* m : {"E:", "P:", "S:"})
        expected += std::string(m) + "     0       0   0.000\n";
    expected += "\n";
    expected += "20 E     50  50  50  50  0 \n";
    // The trailing value, like the 0 ending the ESP row, is zero because every count equals its
    // expected 50.
    expected += "20 P     50  50  50  50  50  50  50  50  50  50  0.00\n";
    expected += "30    \n40    \n\f\n";

    EXPECT_EQ(printReport(f), expected);
    // An empty queue shows the report drew exactly 240 + 200 + 500 = 940 numbers.
    EXPECT_TRUE(f.pf.randomScript.empty());
}

// Three 20-trial ESP runs (5, 5, 8) and one 40-trial PK run (25); nothing for
// 30 trials. Every random number is 0.5, so every filler is 'K' and every
// generator draw lands on one value.
TEST(MailInReport, SavedRunsPrintDetailsCodedScoresStatisticsAndSummary) {
    DatImage d;
    // After trials, slot and score come mode, run number, date, outside, target and sound. The
    // detail text prints the date, a mode letter, outside, target and a sound letter ('F' for 1,
    // 'n' for 0 here), but not the score.
    d.run(20, 0, 8, 0, 3, 92, 2, 3, 3, 1, 1);
    d.run(20, 1, 5, 0, 1, 91, 12, 25, 15, 7, 0);
    d.run(20, 2, 5, 0, 2, 92, 1, 5, 16, 0, 1);
    d.run(40, 0, 25, 1, 1, 92, 2, 3, 18, 8, 1);
    d.freq(20, 0, 5, 2).freq(20, 0, 8, 1).freq(40, 1, 25, 1);
    // The values put in cells 1501 to 1503 reappear in the "20 E" summary row, and 1516's in the
    // "40" row.
    d.cell(1501, 8).cell(1502, 5).cell(1503, 5).cell(1516, 25);
    // These totals feed the H/T table: ESP 18 of 60 gives ZS = (18 − 60 × 0.25) / √(60 × 0.25 ×
    // 0.75) = 3 / 3.354 = 0.894.
    d.cell(store::kHitsEsp, 18)
        .cell(store::kTrialsEsp, 60)
        .cell(store::kHitsPk, 5)
        .cell(store::kTrialsPk, 40);
    d.v.setSettingsField(store::kAbortCounter, 2);
    AppFixture f(d.bytes());
    // Every draw is 0.5, so all 200 ESP draws land in the third of four counts and all 500 PK
    // draws in the sixth of ten.
    f.pf.randomSource = [] { return 0.5; };

    auto pad = [](std::string s) {
        s.resize(24, ' ');
        return s;
    };
    const std::string blank(24, ' ');
    // Nine filler groups come first. Groups ten to twelve carry the coded 20-, 30- and 40-trial
    // scores with a filler as second character, and the run numbers of the row's saved runs
    // follow.
    const std::string fillers = [] {
        std::string s;
        for (int g = 0; g < 9; ++g) s += "KK ";
        return s;
    }();
    std::string expected = kHeader + " 0  2 \n\n";
    expected += pad("02/03/92 E 3 1 F") + "  " + blank + "  " + pad("02/03/92 P 18 8 F") + "\n";
    expected += pad("12/25/91 E 15 7 n") + "  " + blank + "  " + blank + "\n";
    expected += pad("01/05/92 E 16 0 F") + "  " + blank + "  " + blank + "\n";
    for (int j = 3; j < 10; ++j) expected += kEmptyDetails + "\n";
    expected += fillers + "IK KK eK  3 1\n";  // 8 -> 'I', 25 -> 'e'
    // Only the 20-trial slot has a run here, so a single run number follows.
    expected += fillers + "FK KK KK  1\n";
    expected += fillers + "FK KK KK  2\n";
    for (int j = 3; j < 10; ++j) expected += fillers + "KK KK KK \n";
    // ESP block: 5, 5, 8 in 20 trials.
    expected += "\n5:2  8:1  \n\n\n\n" + kStatsHeader + "\n";
    // From 5, 5, 8: mean 6; V = (1 + 1 + 4) / 2 = 3.000; CS = 6 / (20 × 0.25 × 0.75) = 1.600; ZS =
    // (18 − 15) / √11.25 = 0.894.
    expected += "20:    3   6.000   0.894     3.000     1.600  \n";
    expected += "30:" + kZeroStats + "\n40:" + kZeroStats + "\n";
    // PK block: one run of 25 in 40 trials: ZS = 15 / sqrt(7.5).
    expected += "\n\n\n25:1  \n\n" + kStatsHeader + "\n";
    expected += "20:" + kZeroStats + "\n30:" + kZeroStats + "\n";
    // A single run gives V and CS of zero; ZS = (25 − 10) / √7.5 = 5.477.
    expected += "40:    1  25.000   5.477     0.000     0.000  \n";
    expected += "\n      H       T      ZS\n";
    expected += "E:    18      60   0.894\n";
    expected += "P:     5      40  -1.826\n";
    // The sum of both rows: (23 − 25) / √(100 × 0.25 × 0.75) = −0.462.
    expected += "S:    23     100  -0.462\n";
    expected += "\n";
    // The last value equals (200 − 50)² / 50 + 3 × 50²/50 = 450 + 150 = 600 over the four counts.
    expected += "20 E   8  5  5    0  0  200  0  600 \n";
    // Likewise (500 − 50)² / 50 + 9 × 50 = 4500, too wide for its field, so it is printed behind
    // '%'.
    expected += "20 P     0  0  0  0  0  500  0  0  0  0 %4500.00\n";
    expected += "30    \n";
    expected += "40     25 \n";
    expected += "\f\n";

    EXPECT_EQ(printReport(f), expected);
}

TEST(MailInReport, CodedScoresDecodeToTheSavedScores) {
    // Scores at both ends of both bands, in all three sections.
    DatImage d;
    // One row per trials section; -1 leaves that slot empty.
    const int scores[3][4] = {{20, 11, 0, -1}, {30, 21, 7, 2}, {40, 39, 20, 1}};
    for (int k = 0; k < 3; ++k) {
        for (int j = 0; j < 4; ++j) {
            // Slot j gets run number 100 + j, so the run-number column shows which slots were
            // printed.
            if (scores[k][j] >= 0)
                d.run(20 + 10 * k, j, static_cast<float>(scores[k][j]), 0, 100 + j);
        }
    }
    // No random source is set, so the fillers can be any filler character; the checks below accept
    // the whole filler range.
    AppFixture f(d.bytes());  // the headless generator's own numbers
    auto out = lines(printReport(f));
    // The header, a blank line and ten detail rows put the coded rows at indices 12 to 21.
    ASSERT_GE(out.size(), 22u);
    for (int j = 0; j < 10; ++j) {
        const std::string& coded = out[12 + static_cast<size_t>(j)];
        ASSERT_GE(coded.size(), 36u) << coded;
        for (size_t g = 0; g < 12; ++g) {
            for (size_t i = 0; i < 2; ++i) {
                char c = coded[3 * g + i];
                bool filler = c >= format::coding::kFillerStart &&
                              c < format::coding::kFillerStart + format::coding::kFillerCount;
                // The first character of groups ten to twelve is a coded score, or a filler where
                // the slot is empty; it is checked only through decodeScore.
                if (g < 9 || i == 1) {
                    EXPECT_TRUE(filler) << coded;
                }
            }
            EXPECT_EQ(coded[3 * g + 2], ' ');
        }
        for (int k = 0; k < 3; ++k) {
            int want = j < 4 ? scores[k][j] : -1;
            if (want < 0) continue;
            EXPECT_EQ(format::coding::decodeScore(coded[27 + 3 * static_cast<size_t>(k)]), want)
                << coded;
        }
    }
    // Slot 0 has runs in all three sections. Slot 3 has none at 20 trials, so only two numbers
    // follow.
    EXPECT_EQ(out[12].substr(36), " 100 100 100");
    EXPECT_EQ(out[15].substr(36), " 103 103");
    // Every score from 0 to 40 survives encodeScore then decodeScore.
    for (int s = 0; s <= 40; ++s)
        EXPECT_EQ(format::coding::decodeScore(format::coding::encodeScore(s)), s);
}

TEST(MailInReport, AnEarlierFailureOfTheJobStopsAfterTheHeader) {
    AppFixture f;
    review::Printout out(f.pf.printer());
    out.open();
    // Failing the printer for one line marks the Printout failed. The mark stays after the printer
    // recovers, so mailInReport gets no further than the header prefix.
    f.pf.headlessPrinter().failing = true;
    out.line("participant\n");  // a participant line failed to print
    f.pf.headlessPrinter().failing = false;
    review::mailInReport(f.app, out);
    EXPECT_TRUE(out.failed());
    EXPECT_EQ(f.pf.headlessPrinter().current, kHeader);
}

TEST(MailInReport, ValuesItCannotCodeOrCountAreFatal) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::pair<const char*, std::function<void(DatImage&)>> cases[] = {
        {"score 41", [](DatImage& d) { d.run(40, 2, 41, 0, 1); }},
        {"score 2.5", [](DatImage& d) { d.run(20, 0, 2.5f, 0, 1); }},
        {"score NaN", [=](DatImage& d) { d.run(30, 9, nan, 0, 1); }},
        {"last-five score 50", [](DatImage& d) { d.cell(1520, 50); }},
        {"frequency infinite", [](DatImage& d) { d.freq(40, 1, 3, INFINITY); }},
        {"hit total NaN", [=](DatImage& d) { d.cell(store::kHitsPk, nan); }},
    };
    for (const auto& [name, setup] : cases) {
        SCOPED_TRACE(name);
        DatImage d;
        setup(d);
        // Start-up refuses each of these files; Unchecked loads it anyway, so mailInReport has to
        // catch the value itself.
        EXPECT_FALSE(AppFixture::startupTakes(d.bytes()));
        AppFixture f(d.bytes(), AppFixture::Unchecked{});
        review::Printout out(f.pf.printer());
        EXPECT_THROW(review::mailInReport(f.app, out), FatalError);
    }
}

TEST(RunStatistics, WideValuesOverflowTheirMasks) {
    // 500 runs of 0 and 500 of 40 hits: MX 20, a huge z-score and chi-square.
    DatImage d;
    // Mean (0 + 40) / 2 = 20; ZS = 10000 / √(1000 × 7.5) = 115.470; V = 1000 × 400 / 999 =
    // 400.400.
    d.freq(40, 0, 0, 500).freq(40, 0, 40, 500);
    AppFixture f(d.bytes());
    review::Printout job(f.pf.printer());
    review::runStatistics(f.app, job, Mode::kEsp);
    auto out = lines(f.pf.headlessPrinter().current);
    ASSERT_EQ(out.size(), 9u);
    EXPECT_EQ(out[3], "0:500  40:500  ");
    EXPECT_EQ(out[8].substr(0, 28), "40: 1000  20.000  %115.470  ");
    EXPECT_EQ(out[8].substr(28, 10), " 400.400  ");
    // 400000 / 7.5 = 53333.3, too wide for its field, hence the '%'.
    EXPECT_EQ(out[8].substr(38, 8), "%53333.3") << out[8];
}

TEST(RunStatistics, EachModePrintsItsOwnTables) {
    DatImage d;
    d.freq(30, 0, 0, 4).freq(30, 1, 12, 1);
    AppFixture f(d.bytes());
    review::Printout job(f.pf.printer());
    // Each call adds nine lines: a blank, one frequency line each for 20, 30 and 40 trials, a
    // blank, the header and three rows. The PK block therefore starts at index 9.
    review::runStatistics(f.app, job, Mode::kEsp);
    review::runStatistics(f.app, job, Mode::kPk);
    auto out = lines(f.pf.headlessPrinter().current);
    ASSERT_EQ(out.size(), 18u);
    EXPECT_EQ(out[2], "0:4  ");
    // Four runs of 0 in 30 trials: ZS = (0 − 4 × 7.5) / √(4 × 30 × 0.1875) = −30 / 4.743 = −6.325.
    EXPECT_EQ(out[7], "30:    4   0.000  -6.325     0.000     0.000  ");
    // The 30-trial frequency line of the PK block, at 9 + 2.
    EXPECT_EQ(out[11], "12:1  ");
}

}  // namespace
}  // namespace aumi::testing
