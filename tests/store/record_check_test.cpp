// aumi-init --check's comparison of the trial record with AUMI.DAT, on
// records written by hand against a data file with two saved runs.
#include "store/record_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "store/datafile.h"

namespace aumi::store {
namespace {

using platform::RecordContents;
namespace outcome = format::outcome;

RecordContents::Run run(int64_t id, std::string mode, int64_t trials, std::string outc,
                        int64_t hits, int64_t runNumber, int64_t rows) {
    RecordContents::Run r;
    r.id = id;
    r.mode = std::move(mode);
    r.trials = trials;
    r.outcome = std::move(outc);
    r.hits = hits;
    r.runNumber = runNumber;
    r.trialRows = rows;
    r.lastN = rows;
    r.trialHits = hits < 0 ? 0 : hits;
    return r;
}

// AUMI.DAT: one 20-trial ESP run of 7 hits before the record began, then
// one of 9 in it; the abort counter went from 1 to 3.
struct Sample {
    MemoryImage img{freshFile()};
    Views dat{img};
    RecordContents rec;
    Sample() {
        dat.setCell(1007, 1);
        dat.setCell(1009, 1);
        dat.setSettingsField(kAbortCounter, 3);
        rec.schemaVersion = format::kRecordSchemaVersion;
        rec.baseline = {1, 1};
        rec.runs = {run(1, "PK", 30, std::string(format::outcome::kCutOff), 2, 0, 5),
                    run(2, "ESP", 20, std::string(format::outcome::kSaved), 9, 2, 20),
                    run(3, "ESP", 40, std::string(format::outcome::kNotSaved), 11, 0, 40)};
    }
};

struct RecordCheck : ::testing::Test, Sample {};

TEST_F(RecordCheck, AgreementAndEachKindOfDisagreement) {
    EXPECT_EQ(recordDisagreements(rec, dat), std::vector<std::string>{});

    struct Case {
        const char* what;
        std::function<void(Sample&)> change;
        std::string want;
    } cases[] = {
        {"a saved run the tables lack", [](Sample& c) { c.dat.setCell(1009, 0); },
         "AUMI.DAT saved 0 runs since the record began, the record 1"},
        {"a run number the tables do not give", [](Sample& c) { c.rec.runs[1].runNumber = 3; },
         "record run 2 (20 ESP): run number 3, but AUMI.DAT's tables count 2 runs of 20 ESP"},
        {"a saved score the table lacks",
         [](Sample& c) {
             c.dat.setCell(1009, 0);
             c.dat.setCell(1010, 1);
         },
         "the record has 1 saved run of 20 ESP with 9 hits, AUMI.DAT's frequency table fewer"},
        {"the record's own rows, as read",
         [](Sample& c) { c.rec.findings = {"run 3: its hits read 11, its trials add up to 10"}; },
         "run 3: its hits read 11, its trials add up to 10"},
        {"an abort the record lacks", [](Sample& c) { c.dat.setSettingsField(kAbortCounter, 4); },
         "the abort counter grew by 3 since the record began; the record holds 1 run cut off "
         "and 1 not saved"},
        {"a run left in progress",
         [](Sample& c) { c.rec.runs[0].outcome = format::outcome::kInProgress; },
         "record run 1: still in progress, though no run is (the record broke off during it, "
         "or the program stopped right after its save)"},
    };
    for (const auto& c : cases) {
        Sample fresh;
        c.change(fresh);
        const auto got = recordDisagreements(fresh.rec, fresh.dat);
        EXPECT_NE(std::find(got.begin(), got.end(), c.want), got.end())
            << c.what << ":\n"
            << ::testing::PrintToString(got);
    }
}

// The guard at -1: the latest run, in progress (killed) or given up, is the
// one the next start counts.
TEST_F(RecordCheck, ASetGuardCountsTheLatestRun) {
    dat.setSettingsField(kRunGuard, -1);
    rec.runs.push_back(run(4, "ESP", 20, std::string(format::outcome::kInProgress), -1, 0, 5));
    EXPECT_EQ(recordDisagreements(rec, dat), std::vector<std::string>{});
    rec.runs.back().outcome = format::outcome::kNotSaved;
    rec.runs.back().trialRows = rec.runs.back().lastN = 20;
    rec.runs.back().hits = 0;
    EXPECT_EQ(recordDisagreements(rec, dat), std::vector<std::string>{});
    rec.runs.pop_back();  // killed before its row was written: one short
    EXPECT_EQ(recordDisagreements(rec, dat).size(), 1u);
}

// Runs are matched by what they are: a saved run the record lacks is one
// line, and no run before or after it is named; runs counted as not recorded
// while the record was locked are no disagreement at all.
TEST_F(RecordCheck, ARunTheRecordLacksIsNamedOnceAndLockedRunsAreCounted) {
    // Two more 20-trial ESP runs in AUMI.DAT (9 and 12 hits); the record has
    // only the second, as run number 4.
    dat.setCell(1009, 2);
    dat.setCell(1012, 1);
    rec.runs.push_back(run(4, "ESP", 20, std::string(format::outcome::kSaved), 12, 4, 20));
    EXPECT_EQ(
        recordDisagreements(rec, dat),
        std::vector<std::string>{"AUMI.DAT saved 3 runs since the record began, the record 2"});
    rec.unrecordedSaved = 1;
    EXPECT_EQ(recordDisagreements(rec, dat), std::vector<std::string>{});
    // A cut-off run played while locked: the abort counter's growth.
    dat.setSettingsField(kAbortCounter, 4);
    rec.unrecordedAborted = 1;
    EXPECT_EQ(recordDisagreements(rec, dat), std::vector<std::string>{});
    // Numbers that go down, or above the table's runs, are named.
    rec.runs[3].runNumber = 2;
    EXPECT_EQ(recordDisagreements(rec, dat),
              std::vector<std::string>{"record run 4 (20 ESP): run number 2 after run number 2"});
}

}  // namespace
}  // namespace aumi::store
