// The trial record AUMI.DB as a player leaves it with the real program: a
// user run trial by trial, a run killed after five guesses found cut off at
// the next start, a save given up, and a folder or disk that cannot take the
// record (the run is saved to AUMI.DAT all the same, the failure reported
// once the program has ended). aumi-init --check compares it with AUMI.DAT.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "e2e/harness.h"
#include "e2e/record_query.h"
#include "e2e/steps.h"
#include "store/datafile.h"

namespace {

namespace st = aumi::store;
using e2e::aumiInit;
using e2e::endProgram;
using e2e::Millis;
using e2e::query;
using e2e::Rows;
using e2e::Terminal;

float settingsField(const std::vector<uint8_t>& bytes, int k) {
    st::MemoryImage img(bytes);
    return st::Views(img).settingsField(k);
}

bool promptUp(const Terminal& t) {
    return t.text(24, 22, 57) == " Press [Spacebar] to return to menu ";
}

// The boxes the keys of playUserRun choose: top, left, right, bottom.
const std::string_view kGuessKeys[] = {e2e::keys::kUp, "4", e2e::keys::kRight, "5"};

// From the main screen: a user run begun, `n` guesses sent.
void beginUserRun(Terminal& t, int n) {
    t.f(2);
    ASSERT_TRUE(t.waitForText(23, 21, " [Spacebar] to begin / [Esc] to return ")) << t.dump();
    t.space();
    for (int i = 0; i < n; ++i) {
        t.send(kGuessKeys[i % 4]);
        t.pumpFor(Millis(20));
    }
}

// Passes the title and plays a user run of 20 guesses to the closing
// prompt; the hits shown.
int playUserRun(Terminal& t) {
    std::string why;
    EXPECT_TRUE(e2e::passTitle(t, &why)) << why;
    beginUserRun(t, 20);
    EXPECT_TRUE(t.waitFor(promptUp)) << t.dump();
    return std::stoi(t.text(9, 15, 18));
}

TEST(TrialRecord, AUserRunIsRecordedTrialByTrialAndCheckedAgainstAumiDat) {
    Terminal t;
    t.putFreshDataFile();
    t.start();
    const int hits = playUserRun(t);
    endProgram(t);
    const std::string db = t.path("AUMI.DB");

    EXPECT_EQ(query(db, "SELECT mode, trials, hits, outcome, run_number FROM runs"),
              (Rows{{"ESP", "20", std::to_string(hits), "saved", "1"}}));
    const Rows trials = query(db, "SELECT n, target, guess, hit, ms FROM trials ORDER BY n");
    ASSERT_EQ(trials.size(), 20u);
    int sum = 0;
    long lastMs = -1;
    for (int i = 0; i < 20; ++i) {
        const auto& r = trials[size_t(i)];
        EXPECT_EQ(r[0], std::to_string(i + 1));
        EXPECT_EQ(r[2], std::to_string(i % 4 + 1)) << "trial " << i + 1;
        EXPECT_EQ(r[3], r[1] == r[2] ? "1" : "0") << "trial " << i + 1;
        sum += std::stoi(r[3]);
        EXPECT_GE(std::stol(r[4]), lastMs);
        lastMs = std::stol(r[4]);
    }
    EXPECT_EQ(sum, hits) << "the record's hits are the result screen's";
    EXPECT_EQ(t.output().find("trial record"), std::string::npos) << "nothing to report";

    const auto [out, status] = aumiInit("--check " + t.dir());
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("1 run (1 saved, 0 cut off, 0 not saved, 0 in progress), 20 trials; in "
                       "agreement with AUMI.DAT"),
              std::string::npos)
        << out;

    // Turned off, nothing more is written.
    Terminal again;
    again.putDataFile(t.readFile(st::kDataFileName));
    again.putFile("AUMI.DB", t.readFile("AUMI.DB"));
    again.setEnv("AUMI_RECORD", "off");
    again.start();
    playUserRun(again);
    endProgram(again);
    EXPECT_EQ(query(again.path("AUMI.DB"), "SELECT count(*) FROM runs"), (Rows{{"1"}}));
}

TEST(TrialRecord, ARunKilledMidwayIsFoundCutOffAtTheNextStart) {
    Terminal t;
    t.putFreshDataFile();
    t.start();
    std::string why;
    ASSERT_TRUE(e2e::passTitle(t, &why)) << why;
    beginUserRun(t, 5);
    const std::string db = t.path("AUMI.DB");
    ASSERT_TRUE(t.waitFor([&](const Terminal&) {
        return query(db, "SELECT count(*) FROM trials") == Rows{{"5"}};
    })) << "five trials recorded while the run goes on";
    t.kill(9);
    const auto killed = t.readFile(st::kDataFileName);
    EXPECT_EQ(settingsField(killed, st::kRunGuard), -1);
    EXPECT_EQ(query(db, "SELECT outcome FROM runs"), (Rows{{"in progress"}}));
    {
        const auto [out, status] = aumiInit("--check " + t.dir());
        EXPECT_EQ(status, 0) << "the guard counts the run in progress:\n" << out;
    }

    Terminal next;
    next.putDataFile(killed);
    next.putFile("AUMI.DB", t.readFile("AUMI.DB"));
    if (t.hasFile("AUMI.DB-wal")) next.putFile("AUMI.DB-wal", t.readFile("AUMI.DB-wal"));
    next.start();
    ASSERT_TRUE(e2e::passTitle(next, &why)) << why;
    const std::string db2 = next.path("AUMI.DB");
    EXPECT_EQ(settingsField(next.readFile(st::kDataFileName), st::kAbortCounter), 1);
    EXPECT_EQ(query(db2,
                    "SELECT r.outcome, r.hits = sum(t.hit), count(*) FROM runs r JOIN trials "
                    "t ON t.run_id = r.id GROUP BY r.id"),
              (Rows{{"cut off", "1", "5"}}));
    EXPECT_EQ(query(db2,
                    "SELECT group_concat(guess, '') FROM (SELECT guess FROM trials ORDER BY "
                    "n)"),
              (Rows{{"12341"}}));
    next.esc();
    next.esc();
    EXPECT_EQ(next.waitExit(), 0);
    const auto [out, status] = aumiInit("--check " + next.dir());
    EXPECT_EQ(status, 0) << out;
}

// A save that fails (the disk reports an I/O error on every sync of
// AUMI.DAT), given up: the run is "not saved" in the record.
TEST(TrialRecord, AGivenUpSaveIsNotSaved) {
    Terminal t;
    t.putFreshDataFile();
    t.preload(AUMI_FAILSYNC_SHIM);
    t.start();
    std::string why;
    ASSERT_TRUE(e2e::passTitle(t, &why)) << why;
    beginUserRun(t, 19);
    t.putFile("FAIL-SYNC", "");
    t.send(kGuessKeys[19 % 4]);
    ASSERT_TRUE(t.waitForText(22, 10, "\xB4Run not saved\xC3")) << t.dump();
    t.esc();
    ASSERT_TRUE(t.waitFor(promptUp)) << t.dump();
    const int hits = std::stoi(t.text(9, 15, 18));
    t.removeFile("FAIL-SYNC");
    endProgram(t);
    EXPECT_EQ(settingsField(t.readFile(st::kDataFileName), st::kRunGuard), -1);
    EXPECT_EQ(query(t.path("AUMI.DB"), "SELECT hits, outcome, run_number FROM runs"),
              (Rows{{std::to_string(hits), "not saved", "NULL"}}));
    const auto [out, status] = aumiInit("--check " + t.dir());
    EXPECT_EQ(status, 0) << out;
}

// A folder the player cannot write, and a full disk: the run is saved to
// AUMI.DAT as always, no record is left behind, and the failure is
// reported after the program has ended.
TEST(TrialRecord, AFolderOrDiskThatCannotTakeItLeavesTheRunSaved) {
    for (bool fullDisk : {false, true}) {
        SCOPED_TRACE(fullDisk ? "full disk" : "read-only folder");
        Terminal t;
        struct Unmount {
            std::string dir;
            ~Unmount() {
                if (!dir.empty()) ::umount2(dir.c_str(), MNT_DETACH);
            }
        } unmount;
        if (fullDisk) {
            if (::mount("tmpfs", t.dir().c_str(), "tmpfs", 0, "size=12k,mode=0700") != 0) {
                std::printf("cannot mount a small tmpfs here (%s); the full disk is not tested\n",
                            std::strerror(errno));
                continue;
            }
            unmount.dir = t.dir();
        }
        t.putDataFile(st::freshFile());
        if (fullDisk) {
            std::ofstream filler(t.path("filler"), std::ios::binary);
            std::string block(1024, 'x');
            while (filler.write(block.data(), 1024) && filler.flush()) {
            }
            filler.close();
            struct statvfs fsInfo {};
            ASSERT_EQ(::statvfs(t.dir().c_str(), &fsInfo), 0);
            ASSERT_EQ(fsInfo.f_bavail, 0u) << "the disk is not full";
            t.start();
        } else {
            ASSERT_EQ(::chmod(t.dir().c_str(), 0755), 0);
            ASSERT_EQ(::chown(t.path(st::kDataFileName).c_str(), 65534, 65534), 0);
            t.startProgram("/usr/bin/setpriv",
                           {"--reuid=65534", "--regid=65534", "--clear-groups", AUMI_BIN});
        }
        const int hits = playUserRun(t);
        endProgram(t);
        st::MemoryImage img(t.readFile(st::kDataFileName));
        st::Views v(img);
        EXPECT_EQ(v.cell(1000 + hits), 1);
        EXPECT_EQ(v.settingsField(st::kRunGuard), 0);
        EXPECT_FALSE(t.hasFile("AUMI.DB"));
        const std::string& out = t.output();
        const auto at = out.find("aumi: trial record: cannot ");
        ASSERT_NE(at, std::string::npos) << out.substr(out.size() > 400 ? out.size() - 400 : 0);
        const std::string line = out.substr(at, out.find('\n', at) - at);
        EXPECT_NE(line.find(fullDisk ? "full" : "Permission denied"), std::string::npos) << line;
        EXPECT_EQ(out.find("aumi: trial record", at + 1), std::string::npos) << "reported once";
    }
}

// A damaged record: the run is saved, the record left exactly as it is and
// the reason reported; --check names it, --repair moves it aside, and the
// next user run begins a new one.
TEST(TrialRecord, ADamagedRecordIsLeftAloneUntilRepairSetsItAside) {
    Terminal t;
    t.putFreshDataFile();
    const std::string junk(5000, 'j');
    t.putFile("AUMI.DB", junk);
    t.start();
    playUserRun(t);
    endProgram(t);
    EXPECT_EQ(t.readFile("AUMI.DB"), std::vector<uint8_t>(junk.begin(), junk.end()));
    EXPECT_NE(t.output().find("trial record: cannot read " + t.path("AUMI.DB") +
                              ": file is not a database"),
              std::string::npos);

    auto [out, status] = aumiInit("--check " + t.dir());
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("AUMI.DB: damaged: file is not a database"), std::string::npos) << out;
    std::tie(out, status) = aumiInit("--repair " + t.dir());
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(t.readFile("AUMI.DB.damaged"), std::vector<uint8_t>(junk.begin(), junk.end()));
    EXPECT_FALSE(t.hasFile("AUMI.DB"));

    Terminal next;
    next.putDataFile(t.readFile(st::kDataFileName));
    next.start();
    playUserRun(next);
    endProgram(next);
    std::tie(out, status) = aumiInit("--check " + next.dir());
    EXPECT_EQ(status, 0) << "the new record's baseline is the run saved before it:\n" << out;
}

}  // namespace
