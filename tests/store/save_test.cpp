#include "store/save.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>

#include "backends/headless/headless.h"
#include "core/error.h"
#include "store/check.h"
#include "support/fixture.h"

namespace aumi::store {
namespace {

// A record as the save builds it on 12-31-2005 with colours 3/5, sound on.
ScoreRecord rec(float score, float mode, float runNumber) {
    return {score, 5, 12, 31, mode, 3, 5, 1, runNumber};
}
// A record left by an earlier save; only its score matters to the lists.
ScoreRecord old(float score) {
    return {score, 91, 1, 1, 0, 15, 7, 0, 1};
}

// A run saved on 02-03-1992 with the colours 15/7 and sound on.
SavedRun ran(int hits, Mode mode = Mode::kEsp, Trials trials = Trials::k20) {
    return {.date = "02-03-1992", .hits = hits, .trials = trials, .mode = mode};
}

void setRecords(Views& v, int first, std::initializer_list<float> scores) {
    int n = first;
    for (float s : scores) v.setRecord(n++, old(s));
}
void setCells(Views& v, int first, std::initializer_list<float> values) {
    int n = first;
    for (float x : values) v.setCell(n++, x);
}

struct SaveCase {
    const char* name;
    std::function<void(Views&)> before;  // on a fresh file
    int hits;
    Mode mode;
    Trials trials;
    std::function<void(Views&)> changes;  // applied to the before state gives the after state
};

// The lists of the 20-trial ties cases: top ten 9 8 8 7 6 5 5 4 3 2, bottom
// five 1 2 2 3 4, last five 5 4 3 2 1, two earlier 8s and three 5s (ESP).
void tiesBefore(Views& v) {
    setRecords(v, 36, {9, 8, 8, 7, 6, 5, 5, 4, 3, 2});
    setRecords(v, 46, {1, 2, 2, 3, 4});
    setCells(v, 1501, {5, 4, 3, 2, 1});
    setCells(v, 1005, {3, 0, 0, 2});
    setCells(v, 1601, {40, 100});
}

const SaveCase kCases[] = {
    {"first save into a fresh file", [](Views&) {}, 7, Mode::kEsp, Trials::k20,
     [](Views& v) {
         v.setCell(1007, 1);
         v.setCell(1501, 7);
         setCells(v, 1601, {7, 20});
         v.setRecord(36, rec(7, 0, 1));
         v.setRecord(46, rec(7, 0, 1));
     }},
    {"0 hits fill the first empty slot of both lists", [](Views&) {}, 0, Mode::kPk, Trials::k20,
     [](Views& v) {
         v.setCell(1050, 1);
         v.setCell(1506, 0);
         setCells(v, 1603, {0, 20});
         v.setRecord(36, rec(0, 1, 1));
         v.setRecord(46, rec(0, 1, 1));
     }},
    {"a tie in the top ten goes after the equal scores", tiesBefore, 8, Mode::kEsp, Trials::k20,
     [](Views& v) {
         v.setCell(1008, 3);
         setCells(v, 1501, {8, 5, 4, 3, 2});
         setCells(v, 1601, {48, 120});
         v.setRecord(39, rec(8, 0, 6));
         setRecords(v, 40, {7, 6, 5, 5, 4, 3});  // the 2 is dropped
     }},
    {"a tie in the bottom five goes after the equal scores", tiesBefore, 2, Mode::kEsp, Trials::k20,
     [](Views& v) {
         v.setCell(1002, 1);
         setCells(v, 1501, {2, 5, 4, 3, 2});
         setCells(v, 1601, {42, 120});
         v.setRecord(49, rec(2, 0, 6));
         setRecords(v, 50, {3});  // the 4 is dropped
     }},
    {"full lists the score enters neither",
     [](Views& v) {
         setRecords(v, 66, {39, 39, 39, 39, 39, 39, 39, 39, 39, 39});
         setRecords(v, 76, {1, 1, 1, 1, 1});
     },
     10, Mode::kEsp, Trials::k40,
     [](Views& v) {
         v.setCell(1410, 1);
         v.setCell(1516, 10);
         setCells(v, 1601, {10, 40});
     }},
    {"30-trial PK run shares the last five with ESP and touches nothing else",
     [](Views& v) {
         setCells(v, 1511, {12, 9});
         v.setCell(1212, 2);  // 30-trial ESP runs do not count towards its run number
         setCells(v, 1254, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
         setCells(v, 1603, {20, 60});
         setRecords(v, 51, {15, 12, 4});
         setRecords(v, 61, {4, 12, 15});
     },
     14, Mode::kPk, Trials::k30,
     [](Views& v) {
         v.setCell(1264, 1);
         setCells(v, 1511, {14, 12, 9});
         setCells(v, 1603, {34, 90});
         v.setRecord(52, rec(14, 1, 3));
         setRecords(v, 53, {12, 4});
         v.setRecord(63, rec(14, 1, 3));
         setRecords(v, 64, {15});
     }},
};

TEST(SaveRun, FileStatesBeforeAndAfter) {
    for (const auto& c : kCases) {
        MemoryImage image(freshFile());
        Views v(image);
        c.before(v);
        MemoryImage expected(image.bytes());
        Views e(expected);
        c.changes(e);

        saveRun(v, {.date = "12-31-2005",
                    .hits = c.hits,
                    .trials = c.trials,
                    .mode = c.mode,
                    .outsideColour = 3,
                    .targetColour = 5});

        ASSERT_EQ(image.bytes().size(), expected.bytes().size()) << c.name;
        for (size_t i = 0; i < image.bytes().size(); ++i) {
            if (image.bytes()[i] != expected.bytes()[i]) {
                ADD_FAILURE() << c.name << ": first differing byte at position " << i + 1;
                break;
            }
        }
    }
}

TEST(SaveRun, RunNumberCountsItsOwnTrialsCountAndMode) {
    MemoryImage image(freshFile());
    Views v(image);
    for (int i = 0; i < 3; ++i) saveRun(v, ran(5));
    saveRun(v, ran(6, Mode::kPk));
    saveRun(v, ran(4, Mode::kEsp, Trials::k30));
    saveRun(v, ran(7, Mode::kPk));
    EXPECT_EQ(v.record(36).score, 7);
    EXPECT_EQ(v.record(36).runNumber, 2);
    EXPECT_EQ(v.record(37).runNumber, 1);  // the first PK run, 6
    EXPECT_EQ(v.record(38).runNumber, 1);  // the first ESP run, 5 (ties keep order)
    EXPECT_EQ(v.record(40).runNumber, 3);
    EXPECT_EQ(v.record(51).runNumber, 1);
    // Date fields from "MM-DD-YYYY".
    EXPECT_EQ(v.record(36).year, 92);
    EXPECT_EQ(v.record(36).month, 2);
    EXPECT_EQ(v.record(36).day, 3);
}

TEST(SaveRun, ValuesNoTableCanTakeAreFatal) {
    MemoryImage image(freshFile());
    Views v(image);
    SavedRun badDate = ran(5);
    badDate.date = "2-3-1992";
    EXPECT_THROW(saveRun(v, ran(21)), FatalError);
    EXPECT_THROW(saveRun(v, ran(-1)), FatalError);
    EXPECT_THROW(saveRun(v, badDate), FatalError);
    EXPECT_EQ(image.bytes(), freshFile()) << "a refused save writes nothing";
}

TEST(RunSaveAttempt, ReplacesTheFileInOneStepWithTheGuardCleared) {
    testing::AppFixture fx;
    fx.app.settings.outsideColour = 20;  // changed this session, held in memory only
    fx.dat().setSettingsField(kRunGuard, -1);
    fx.app.dat->makeDurable();
    const auto before = fx.pf.files[kDataFileName];

    const SavedRun run = savedRun("02-03-1992", 9, fx.app.settings);
    RunSave(*fx.app.dat, run).attempt();

    MemoryImage expected(before);
    Views e(expected);
    saveRun(e, run);
    e.setSettingsField(kRunGuard, 0);
    EXPECT_EQ(fx.pf.atomicReplaces, 1);
    EXPECT_EQ(fx.pf.durable[kDataFileName], expected.bytes());
    EXPECT_EQ(fx.pf.files[kDataFileName], expected.bytes());
    EXPECT_EQ(fx.dat().settingsField(kOutsideColour), 15);
    EXPECT_EQ(fx.dat().record(36).outsideColour, 20);
}

// The bytes a complete save of 9 hits (20 trials, ESP) gives on `before`,
// with the guard at `guard`.
std::vector<uint8_t> savedBytes(const std::vector<uint8_t>& before, float guard) {
    MemoryImage expected(before);
    Views e(expected);
    saveRun(e, ran(9));
    e.setSettingsField(kRunGuard, guard);
    return expected.bytes();
}

struct InPlace : ::testing::Test {
    testing::AppFixture fx;
    std::vector<uint8_t> before;
    InPlace() {
        fx.pf.canReplace = false;
        fx.dat().setSettingsField(kRunGuard, -1);
        fx.app.dat->makeDurable();
        before = fx.pf.files[kDataFileName];
    }
    RunSave save() { return RunSave(*fx.app.dat, ran(9)); }
};

// Where the file cannot be replaced, the save goes in place: every step's
// write reaches the disk before the guard's 0, which is written last.
TEST_F(InPlace, StepsReachTheDiskBeforeTheGuardIsWrittenLast) {
    std::vector<uint64_t> offsets;
    std::vector<uint8_t> durableAtGuard;
    fx.pf.onWrite = [&](const std::string&, uint64_t offset, size_t) {
        offsets.push_back(offset);
        if (offset == settingsPosition(kRunGuard) - 1)
            durableAtGuard = fx.pf.durable[kDataFileName];
    };
    EXPECT_EQ(save().attempt(), SaveWay::kInPlace);
    EXPECT_EQ(fx.pf.atomicReplaces, 0);
    ASSERT_FALSE(offsets.empty());
    EXPECT_EQ(offsets.back(), settingsPosition(kRunGuard) - 1u);
    EXPECT_EQ(durableAtGuard, savedBytes(before, -1));
    EXPECT_EQ(fx.pf.durable[kDataFileName], savedBytes(before, 0));
    // The steps' order: the frequency cell first, the bottom five's record last.
    EXPECT_EQ(offsets.front(), 4u * (1009 - 1));
}

// A failed attempt, even one that stopped halfway through its writes, is
// repeated with the same bytes: the run is counted once.
TEST_F(InPlace, ARetryAfterAFailureHalfwayWritesTheSameSave) {
    int writes = 0;
    fx.pf.onWrite = [&](const std::string&, uint64_t, size_t) {
        if (++writes == 5) fx.pf.failingWrites = 1;
    };
    RunSave s = save();
    EXPECT_THROW(s.attempt(), FatalError);
    EXPECT_EQ(fx.pf.files[kDataFileName], before) << "the writes made are written back";
    fx.pf.onWrite = nullptr;
    EXPECT_EQ(s.attempt(), SaveWay::kInPlace);
    EXPECT_EQ(fx.pf.files[kDataFileName], savedBytes(before, 0));

    // The same through a replacement after a failed write in place.
    fx.pf.files[kDataFileName] = before;
    fx.pf.failingWrites = 1;
    RunSave again = save();
    EXPECT_THROW(again.attempt(), FatalError);
    fx.pf.canReplace = true;
    EXPECT_EQ(again.attempt(), SaveWay::kReplaced);
    EXPECT_EQ(fx.pf.files[kDataFileName], savedBytes(before, 0));
}

// A write in place that fails at any point puts back what it had changed
// before it reports the failure: giving up leaves the file as the run found
// it (the guard at -1), on disk too.
TEST_F(InPlace, AFailureAtAnyPointIsWrittenBack) {
    int total = 0;
    fx.pf.onWrite = [&](const std::string&, uint64_t, size_t) { ++total; };
    save().attempt();
    ASSERT_GT(total, 3);  // the save's writes, then the guard's
    struct Case {
        const char* name;
        int write;  // the write that fails, or, with sync, the one before the failing sync
        bool sync;
    };
    const Case cases[] = {
        {"the first write", 1, false},
        {"a write halfway", 3, false},
        {"the save's last write", total - 1, false},
        {"the sync before the guard", total - 1, true},
        {"the guard's write", total, false},
        {"the last sync", total, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fx.pf.files[kDataFileName] = before;
        fx.pf.durable[kDataFileName] = before;
        int writes = 0;
        fx.pf.onWrite = [&](const std::string& name, uint64_t offset, size_t) {
            if (++writes != c.write) return;
            if (c.sync) {
                fx.pf.failingWrites = 1;
            } else {
                throwFileError(name, offset + 1, "File too large");
            }
        };
        RunSave s = save();
        EXPECT_THROW(s.attempt(), FatalError);
        EXPECT_EQ(fx.pf.files[kDataFileName], before);
        EXPECT_EQ(fx.pf.durable[kDataFileName], before);
    }
    // A file-size limit: every write past byte 5000 fails, the write-back of
    // the failed one too, and the frequency cell before it is put back.
    fx.pf.files[kDataFileName] = before;
    fx.pf.onWrite = [&](const std::string& name, uint64_t offset, size_t n) {
        if (offset + n > 5000) throwFileError(name, offset + 1, "File too large");
    };
    EXPECT_THROW(save().attempt(), FatalError);
    EXPECT_EQ(fx.pf.files[kDataFileName], before);
}

// Where the write-back fails too, the file keeps part of the save, and the
// check names the tables that disagree.
TEST_F(InPlace, AFailedWriteBackLeavesTablesTheCheckNames) {
    int writes = 0;
    fx.pf.onWrite = [&](const std::string& name, uint64_t offset, size_t) {
        if (++writes >= 3) throwFileError(name, offset + 1, "Input/output error");
    };
    EXPECT_THROW(save().attempt(), FatalError);
    auto& bytes = fx.pf.files[kDataFileName];
    EXPECT_NE(bytes, before);
    MemoryImage img(bytes);
    EXPECT_EQ(Views(img).settingsField(kRunGuard), -1);
    std::string report;
    for (const auto& p : allProblems(img, bytes.size())) report += describe(p) + "\n";
    EXPECT_NE(report.find("byte 6401: the ESP hit total is 0, but the ESP frequency tables"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("the top ten of 20 trials holds 0 scores, but the frequency tables"),
              std::string::npos)
        << report;
}

// Bytes after the byte map are kept as they are, on both paths.
TEST(RunSaveTail, BytesAfterTheByteMapAreKept) {
    for (bool replace : {true, false}) {
        auto bytes = freshFile();
        bytes.resize(bytes.size() + 70000);
        for (size_t i = kFileMinBytes; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(i * 7);
        testing::AppFixture fx(bytes);
        fx.pf.canReplace = replace;
        RunSave(*fx.app.dat, ran(9)).attempt();
        EXPECT_EQ(fx.pf.files[kDataFileName], savedBytes(bytes, 0)) << "replace " << replace;
    }
}

}  // namespace
}  // namespace aumi::store
