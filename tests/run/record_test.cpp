// The trial record as the program writes it, on the headless backend's
// record in memory: what a user run leaves there, the outcome of its save,
// a run found cut off at start-up, and a record that fails or is turned off.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/key.h"
#include "run/run.h"
#include "support/fixture.h"

namespace key = aumi::platform::keys;

namespace aumi::run {
namespace {

using platform::HeadlessRecord;
using platform::ScriptEnd;
using testing::AppFixture;
namespace outcome = format::outcome;

struct RecordTest : ::testing::Test {
    AppFixture fx;
    App& app = fx.app;
    platform::HeadlessPlatform& pf = fx.pf;
    HeadlessRecord& rec = pf.record;

    RecordTest() { pf.idleLimit = 60; }

    // A run whose targets are all box 1, guessed with `keys` one a second,
    // left with Space; `extra` keys (a failed save's answer) come before it.
    bool play(RunKind kind, const std::vector<platform::Typed>& keys,
              const std::vector<platform::Typed>& extra = {}) {
        pf.randomScript = std::deque<double>(keys.size() + 1, 0.1);
        double t = 0;
        for (const auto& k : keys) pf.typeAfter(t += 1.6, k);
        for (const auto& k : extra) pf.typeAfter(t += 1, k);
        pf.typeAfter(t + 1, " ");
        try {
            run(app, kind);
            return true;
        } catch (const ScriptEnd&) {
            return false;
        }
    }
    static std::vector<platform::Typed> guesses(int hitsFirst, int n) {
        std::vector<platform::Typed> k;
        for (int i = 0; i < n; ++i)
            k.push_back(i < hitsFirst ? key::kUp : platform::Key::character('4'));
        return k;
    }
};

TEST_F(RecordTest, AUserRunIsRecordedTrialByTrialAndSavedWithItsRunNumber) {
    ASSERT_TRUE(play(RunKind::kDemo, guesses(20, 20)));
    EXPECT_FALSE(rec.exists) << "a demo run is practice: no record is made";

    fx.dat().setCell(1005, 3);  // three runs saved before the record began
    fx.dat().setSettingsField(store::kAbortCounter, 2);
    // The record is made before the guard is written, the run's row after.
    std::vector<std::pair<bool, size_t>> atGuardWrites;  // record made, its runs
    pf.onWrite = [&](const std::string&, uint64_t offset, size_t) {
        if (offset == store::settingsPosition(store::kRunGuard) - 1)
            atGuardWrites.emplace_back(rec.exists, rec.runs.size());
    };
    ASSERT_TRUE(play(RunKind::kUser, guesses(15, 20)));
    pf.onWrite = nullptr;
    EXPECT_EQ(atGuardWrites, (std::vector<std::pair<bool, size_t>>{{true, 0}}));
    ASSERT_TRUE(rec.exists);
    EXPECT_EQ(rec.baseline.savedRuns, 3);
    EXPECT_EQ(rec.baseline.abortCounter, 2);
    ASSERT_EQ(rec.runs.size(), 1u);
    const auto& r = rec.runs[0];
    EXPECT_EQ(r.mode, "ESP");
    EXPECT_EQ(r.trials, 20);
    EXPECT_EQ(r.hits, 15);
    EXPECT_EQ(r.outcome, format::outcome::kSaved);
    EXPECT_EQ(r.runNumber, 4);
    EXPECT_EQ(r.runNumber, fx.dat().record(36).runNumber);
    ASSERT_EQ(rec.trials.size(), 20u);
    for (int i = 0; i < 20; ++i) {
        const auto& t = rec.trials[size_t(i)];
        EXPECT_EQ(t.run, 1);
        EXPECT_EQ(t.n, i + 1);
        EXPECT_EQ(t.target, 1);
        EXPECT_EQ(t.guess, i < 15 ? 1 : 2);
        EXPECT_EQ(t.hit, i < 15);
        // Typed 1.6 s apart from the run's start, give or take a tick.
        EXPECT_NEAR(double(t.ms), 1600.0 * (i + 1), 60) << "trial " << i + 1;
    }

    app.settings.mode = Mode::kPk;
    ASSERT_TRUE(play(RunKind::kUser, guesses(7, 20)));
    ASSERT_EQ(rec.runs.size(), 2u);
    EXPECT_EQ(rec.runs[1].mode, "PK");
    EXPECT_EQ(rec.runs[1].runNumber, 1) << "the first PK run of 20";
    EXPECT_EQ(rec.opens, 1) << "opened once a session";
    EXPECT_TRUE(pf.afterExit.empty());
}

// The save fails and the player gives up: the run is "not saved"; the next
// user run counts it in the abort counter, and the record already says so.
TEST_F(RecordTest, AGivenUpSaveIsNotSaved) {
    pf.canReplace = false;
    pf.onIdle = [armed = false](platform::HeadlessPlatform& p) mutable {
        if (!armed && p.tones.size() == 60) {
            armed = true;
            p.failingWrites = 1;
        }
    };
    ASSERT_TRUE(play(RunKind::kUser, guesses(15, 20), {key::kEsc}));
    ASSERT_EQ(rec.runs.size(), 1u);
    EXPECT_EQ(rec.runs[0].outcome, format::outcome::kNotSaved);
    EXPECT_EQ(rec.runs[0].hits, 15);
    EXPECT_EQ(rec.runs[0].runNumber, 0);

    pf.onIdle = nullptr;
    ASSERT_TRUE(play(RunKind::kUser, guesses(3, 20)));
    EXPECT_EQ(fx.dat().settingsField(store::kAbortCounter), 1);
    EXPECT_EQ(rec.runs[1].outcome, format::outcome::kSaved);
    EXPECT_EQ(rec.runs[1].runNumber, 1);
}

// Start-up with the guard at -1 marks the latest run cut off, with the hits
// of its recorded trials, as the abort counter counts it; a start with the
// guard at 0, or a latest run that ended, leaves the record alone.
TEST(RecordAtStartUp, TheRunInProgressIsCutOffAsTheAbortCounterCountsIt) {
    struct Case {
        float guard;
        std::string latest;
        std::string want;
        float aborts;
    } cases[] = {
        {-1, std::string(format::outcome::kInProgress), std::string(format::outcome::kCutOff), 1},
        {0, std::string(format::outcome::kInProgress), std::string(format::outcome::kInProgress),
         0},
        {-1, std::string(format::outcome::kNotSaved), std::string(format::outcome::kNotSaved), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.latest + " with guard " + std::to_string(c.guard));
        platform::HeadlessPlatform pf;
        auto bytes = store::freshFile();
        store::MemoryImage img(bytes);
        store::Views(img).setSettingsField(store::kRunGuard, c.guard);
        // The saved run of the record, in AUMI.DAT's tables too.
        store::Views(img).setCell(store::frequencyBase(Trials::k20, Mode::kEsp) + 9, 1);
        pf.files[store::kDataFileName] = img.bytes();
        pf.record.exists = true;
        pf.record.runs = {{1, "ESP", 20, 9, std::string(format::outcome::kSaved), 1, true},
                          {2, "PK", 30, -1, c.latest, 0, false}};
        pf.record.trials = {{2, 1, 3, 3, true, 1700},
                            {2, 2, 1, 4, false, 3300},
                            {2, 3, 2, 2, true, 5000},
                            {1, 1, 1, 1, true, 1500}};
        // What the record says when the guard and the abort counter are
        // written: the run is cut off first.
        std::string atWrite = "no write";
        pf.onWrite = [&](const std::string&, uint64_t, size_t) {
            atWrite = pf.record.runs[1].outcome;
        };
        App app(pf);
        ASSERT_EQ(shell::loadDataFile(app), ExitStatus::kOk);
        EXPECT_EQ(pf.record.runs[1].outcome, c.want);
        EXPECT_EQ(atWrite, c.guard == -1 ? c.want : "no write");
        if (c.want == format::outcome::kCutOff) {
            EXPECT_EQ(pf.record.runs[1].hits, 2);
        }
        EXPECT_EQ(pf.record.runs[0].outcome, format::outcome::kSaved);
        EXPECT_EQ(app.dat->settingsField(store::kAbortCounter), c.aborts);
    }
    // No record yet: a start does not make one.
    platform::HeadlessPlatform pf;
    store::MemoryImage img(store::freshFile());
    store::Views(img).setSettingsField(store::kRunGuard, -1);
    pf.files[store::kDataFileName] = img.bytes();
    App app(pf);
    ASSERT_EQ(shell::loadDataFile(app), ExitStatus::kOk);
    EXPECT_FALSE(pf.record.exists);
}

// A record that cannot be written never costs the run: it is saved, and the
// failure is reported once, after the program. Turned off, nothing is
// written and nothing reported.
TEST_F(RecordTest, AFailingOrTurnedOffRecordLeavesTheRunToAumiDat) {
    rec.failing = true;
    ASSERT_TRUE(play(RunKind::kUser, guesses(15, 20)));
    ASSERT_TRUE(play(RunKind::kUser, guesses(5, 20)));
    EXPECT_EQ(fx.dat().cell(1015), 1);
    EXPECT_EQ(fx.dat().cell(1005), 1);
    ASSERT_EQ(pf.afterExit.size(), 1u);
    EXPECT_EQ(pf.afterExit[0],
              "trial record: cannot write AUMI.DB: disk I/O error; the runs from then on are not "
              "in it (AUMI.DAT is written as always; aumi-init --check compares the two, --repair "
              "sets a damaged record aside)");

    // Failing in the middle of a run: the trials before stay, no more come.
    AppFixture fx2;
    fx2.pf.idleLimit = 60;
    fx2.pf.onIdle = [](platform::HeadlessPlatform& p) {
        if (p.tones.size() == 15) p.record.failing = true;  // after the fifth guess
    };
    fx2.pf.randomScript = std::deque<double>(21, 0.1);
    for (int i = 0; i < 20; ++i) fx2.pf.typeAfter(1.6 * (i + 1), key::kUp);
    fx2.pf.typeAfter(1.6 * 21, " ");
    run(fx2.app, RunKind::kUser);
    EXPECT_EQ(fx2.pf.record.trials.size(), 5u);
    EXPECT_EQ(fx2.dat().cell(1020), 1);
    EXPECT_EQ(fx2.pf.afterExit.size(), 1u);

    AppFixture off;
    off.pf.record.off = true;
    off.pf.idleLimit = 60;
    off.pf.randomScript = std::deque<double>(21, 0.1);
    for (int i = 0; i < 20; ++i) off.pf.typeAfter(1.6 * (i + 1), key::kUp);
    off.pf.typeAfter(1.6 * 21, " ");
    run(off.app, RunKind::kUser);
    EXPECT_FALSE(off.pf.record.exists);
    EXPECT_TRUE(off.pf.afterExit.empty());
    EXPECT_EQ(off.dat().cell(1020), 1);
}

}  // namespace
}  // namespace aumi::run
