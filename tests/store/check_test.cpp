// The check of AUMI.DAT: each region's values at their byte positions,
// nothing read beyond the end of a short file, every allowed value kept, and
// the tables against each other.
#include "store/check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>

#include "store/save.h"

namespace aumi::store {
namespace {

std::vector<std::string> described(const std::vector<Problem>& problems) {
    std::vector<std::string> out;
    for (const auto& p : problems) out.push_back(describe(p));
    return out;
}

TEST(FileProblems, EachRegionAtItsBytePosition) {
    struct Case {
        const char* name;
        std::function<void(Views&)> damage;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"fresh file", [](Views&) {}, {}},
        {"every value a fresh or saved file may hold",
         [](Views& v) {
             v.setSettingsField(kRunGuard, -1);
             v.setSettingsField(kAbortCounter, 12);
             v.setRecord(80, {0, 99, 12, 31, 1, 23, 8, 0, 7});
             v.setCell(1490, 3);
             v.setCell(1520, 40);
             v.setCell(1604, 16777216);
         },
         {}},
        {"an empty slot's other fields are not read",
         [](Views& v) {
             v.setRecord(66, {-1, NAN, -5, 99, 7, 99, 99, 99, -3});
         },
         {}},
        {"bottom five, frequency, last five and totals",
         [](Views& v) {
             v.setRecord(50, {21, 92, 1, 1, 0, 15, 7, 1, 1});
             v.setCell(1050, 0.5f);
             v.setCell(1511, 31);
             v.setCell(1603, -1);
         },
         {"byte 1765: the score in the bottom five of 20 trials, place 5 is 21 (-1 or 0 to 20)",
          "byte 4197: the count of 20 trials PK runs scoring 0 is 0.5 (0 or more)",
          "byte 6041: score 1 of the last five of 30 trials is 31 (-1 or 0 to 30)",
          "byte 6409: the PK hit total is -1 (0 or more)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryImage img(freshFile());
        Views v(img);
        c.damage(v);
        EXPECT_EQ(described(fileProblems(img, img.bytes().size())), c.want);
    }
    // The fields of a filled record, each at its offset.
    MemoryImage img(freshFile());
    Views(img).setRecord(51, {30, 100, 13, 0, 2, 24, 9, 0.5f, 0});
    const auto problems = fileProblems(img, img.bytes().size());
    std::vector<uint64_t> positions;
    for (const auto& p : problems) positions.push_back(p.position);
    EXPECT_EQ(positions, (std::vector<uint64_t>{1805, 1809, 1813, 1817, 1821, 1825, 1829, 1833}));
}

TEST(FileProblems, AShortFileIsReadOnlyToItsEnd) {
    auto bytes = freshFile();
    bytes.resize(1270);  // ends inside the first score record's fields
    MemoryImage img(bytes);
    Views(img).setSettingsField(kMode, 3);
    EXPECT_EQ(described(fileProblems(img, bytes.size())),
              (std::vector<std::string>{"the file is 1270 bytes long; it must hold 8165",
                                        "byte 14: the mode is 3 (0 or 1)"}));
    EXPECT_EQ(described(startupProblems(img, 17)),
              (std::vector<std::string>{"the file is 17 bytes long; it must hold 8165",
                                        "byte 14: the mode is 3 (0 or 1)"}));
    EXPECT_EQ(described(startupProblems(img, 16)),
              (std::vector<std::string>{"the file is 16 bytes long; it must hold 8165"}));
}

// A file the saves made: three 20-trial runs (ESP 7, ESP 5, PK 9) and one of
// 30 trials (ESP 12).
std::vector<uint8_t> savedFile() {
    MemoryImage img(freshFile());
    Views v(img);
    saveRun(v, {.date = "02-03-1992", .hits = 7});
    saveRun(v, {.date = "02-03-1992", .hits = 5});
    saveRun(v, {.date = "02-03-1992", .hits = 9, .mode = Mode::kPk});
    saveRun(v, {.date = "02-03-1992", .hits = 12, .trials = Trials::k30});
    return img.bytes();
}

std::string joined(const std::vector<Problem>& problems) {
    std::string out;
    for (const auto& p : problems) out += describe(p) + "\n";
    return out;
}

// One disagreement between the tables each, named with its bytes. The 20
// trials lists hold: top ten 9 (PK) 7 5, bottom five 5 7 9, last five ESP 5
// 7, PK 9.
TEST(TableProblems, EachDisagreementIsNamedWithItsBytes) {
    const auto swap = [](Views& v, int a, int b) {
        ScoreRecord ra = v.record(a);
        v.setRecord(a, v.record(b));
        v.setRecord(b, ra);
    };
    struct Case {
        const char* name;
        std::function<void(Views&)> damage;
        std::string want;  // one line of the report
    };
    const Case cases[] = {
        {"hit total", [](Views& v) { v.setCell(1601, 25); },
         "byte 6401: the ESP hit total is 25, but the ESP frequency tables (bytes 3997 to 4080, "
         "bytes 4797 to 4920, bytes 5597 to 5760) give 24"},
        {"trial total", [](Views& v) { v.setCell(1604, 40); },
         "byte 6413: the PK trial total is 40, but the PK frequency tables"},
        {"top ten short of the runs", [](Views& v) { v.setRecord(38, ScoreRecord{}); },
         "bytes 1261 to 1620: the top ten of 20 trials holds 2 scores, but the frequency tables "
         "(bytes 3997 to 4080 and bytes 4197 to 4280) count 3 runs"},
        {"bottom five beyond the runs", [](Views& v) { v.setRecord(49, v.record(48)); },
         "bytes 1621 to 1800: the bottom five of 20 trials holds 4 scores"},
        {"last five short of the runs", [](Views& v) { v.setCell(1502, -1); },
         "bytes 6001 to 6020: the last five of 20 trials ESP holds 1 score, but the frequency "
         "table (bytes 3997 to 4080) counts 2 runs"},
        {"empty place first",
         [&](Views& v) {
             v.setRecord(39, v.record(36));
             v.setRecord(36, ScoreRecord{});
         },
         "byte 1297: the top ten of 20 trials has a score at place 2 after an empty place 1"},
        {"top ten order", [&](Views& v) { swap(v, 36, 37); },
         "byte 1297: the top ten of 20 trials is out of order: 9 at place 2 after 7"},
        {"bottom five order", [&](Views& v) { swap(v, 47, 48); },
         "byte 1693: the bottom five of 20 trials is out of order: 7 at place 3 after 9"},
        {"a listed score no run has",
         [](Views& v) {
             ScoreRecord r = v.record(36);
             r.score = 8;
             v.setRecord(36, r);
         },
         "byte 1261: the score 8 (PK) at place 1 of top ten of 20 trials is not among the saved "
         "runs: byte 4229 counts 0 of them"},
        {"a last-five score no run has", [](Views& v) { v.setCell(1511, 11); },
         "byte 6041: the score 11 at place 1 of last five of 30 trials is not among the saved "
         "runs: the frequency tables count 0 of them"},
        {"run number",
         [](Views& v) {
             ScoreRecord r = v.record(37);
             r.runNumber = 3;
             v.setRecord(37, r);
         },
         "byte 1329: the run number at place 2 of top ten of 20 trials is 3, but 20 trials ESP "
         "has 2 runs saved (bytes 3997 to 4080)"},
        {"a count that stops growing", [](Views& v) { v.setCell(1007, 16777216); },
         "byte 4025: the count of 20 trials ESP runs scoring 7 is 16777216: a count stops "
         "growing at 16777216"},
        {"a total that stops growing", [](Views& v) { v.setCell(1602, 16777216); },
         "byte 6405: the ESP trial total is 16777216: a total stops growing exactly at "
         "16777216"},
    };
    {
        MemoryImage img(savedFile());
        EXPECT_EQ(joined(allProblems(img, img.bytes().size())), "");
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryImage img(savedFile());
        Views v(img);
        c.damage(v);
        const auto problems = allProblems(img, img.bytes().size());
        const std::string report = joined(problems);
        EXPECT_NE(report.find(c.want), std::string::npos) << report;
        for (const auto& p : problems) EXPECT_EQ(p.settingsField, -1) << describe(p);
    }
}

// Tables the saves made never disagree, whatever runs came; and a value out
// of range leaves the tables unchecked (the range says enough).
TEST(TableProblems, ManyRealSavesAgreeAndRangesComeFirst) {
    std::mt19937 rng(99);
    MemoryImage img(freshFile());
    Views v(img);
    for (int i = 0; i < 400; ++i) {
        const Trials t = kAllTrials[rng() % 3];
        const Mode mode = rng() % 2 == 0 ? Mode::kEsp : Mode::kPk;
        const int hits = int(rng() % (unsigned(count(t)) + 1));
        saveRun(v, {.date = "02-03-1992", .hits = hits, .trials = t, .mode = mode});
    }
    EXPECT_EQ(joined(allProblems(img, img.bytes().size())), "");
    v.setCell(1601, 0);
    v.setCell(1000, -1);
    EXPECT_EQ(tableProblems(img, img.bytes().size()).size(), 0u);
    EXPECT_FALSE(fileProblems(img, img.bytes().size()).empty());
}

}  // namespace
}  // namespace aumi::store
