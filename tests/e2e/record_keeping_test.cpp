// The trial record kept whole, in step with AUMI.DAT and private, with the
// real program: one whole file between sessions (a kill, a signal), backup
// and restore, a record that is either absent or whole, a record locked by
// another program, stops between two writes settled at the next start, a
// record deleted or replaced while aumi runs, set-ups where the record would
// belong to another data file, the record's mode and owner, and values of
// AUMI.DAT that start-up refuses and --repair mends.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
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
using e2e::Millis;
using e2e::query;
using e2e::Rows;
using e2e::Terminal;

bool promptUp(const Terminal& t) {
    return t.text(24, 22, 57) == " Press [Spacebar] to return to menu ";
}

// From the main screen: a user run of 20 guesses to its closing prompt.
void userRun(Terminal& t) {
    t.f(2);
    ASSERT_TRUE(t.waitForText(23, 21, " [Spacebar] to begin / [Esc] to return ")) << t.dump();
    t.space();
    const std::string_view keys[] = {e2e::keys::kUp, "4", e2e::keys::kRight, "5"};
    for (int i = 0; i < 20; ++i) {
        t.send(keys[i % 4]);
        t.pumpFor(Millis(20));
    }
    ASSERT_TRUE(t.waitFor(promptUp)) << t.dump();
}

// From the closing prompt back to the main screen.
void backToMenu(Terminal& t) {
    t.space();
    ASSERT_TRUE(t.waitFor([](const Terminal& s) { return e2e::menuCurrent(s, 1); })) << t.dump();
}

// Starts the program and passes its title.
void startToMenu(Terminal& t) {
    t.start();
    std::string why;
    ASSERT_TRUE(e2e::passTitle(t, &why)) << why << t.dump();
}

// From the main screen through the Exit menu; status 0.
void quit(Terminal& t) {
    t.esc();
    t.esc();
    EXPECT_EQ(t.waitExit(), 0) << t.dump();
}

// A session started and quit at once: what start-up does to the record.
void startAndQuit(Terminal& t) {
    startToMenu(t);
    quit(t);
}

// The folder's files carried into a fresh play folder, as the next session
// finds them.
void carry(const Terminal& from, Terminal& to) {
    for (const auto& name : from.files()) {
        struct stat s {};
        if (::stat(from.path(name).c_str(), &s) == 0 && S_ISREG(s.st_mode))
            to.putFile(name, from.readFile(name));
    }
}

bool has(const std::vector<std::string>& files, const std::string& name) {
    return std::find(files.begin(), files.end(), name) != files.end();
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The record alone, copied as a plain file into a folder of its own: what a
// plain backup of AUMI.DB holds.
Rows plainCopyRuns(const Terminal& t) {
    Terminal copy;
    copy.putFile("AUMI.DB", t.readFile("AUMI.DB"));
    return query(copy.path("AUMI.DB"), "SELECT outcome, run_number FROM runs ORDER BY id");
}

TEST(RecordKeeping, BetweenSessionsTheRecordIsOneWholeFile) {
    // Killed at the prompt of its second saved run, the log left behind.
    Terminal t;
    t.putFreshDataFile();
    startToMenu(t);
    userRun(t);
    backToMenu(t);
    userRun(t);
    t.kill(9);

    // A clean start and quit merges the log: a plain copy holds both runs.
    Terminal next;
    carry(t, next);
    startAndQuit(next);
    EXPECT_FALSE(has(next.files(), "AUMI.DB-wal")) << ::testing::PrintToString(next.files());
    EXPECT_FALSE(has(next.files(), "AUMI.DB-shm"));
    EXPECT_EQ(plainCopyRuns(next), (Rows{{"saved", "1"}, {"saved", "2"}}));

    // A signal that ends the program while it waits merges it too.
    Terminal term;
    carry(next, term);
    startToMenu(term);
    userRun(term);
    term.kill(SIGTERM);
    EXPECT_EQ(term.exitStatus(), 128 + SIGTERM);
    EXPECT_FALSE(has(term.files(), "AUMI.DB-wal")) << ::testing::PrintToString(term.files());
    EXPECT_EQ(plainCopyRuns(term).size(), 3u);
}

TEST(RecordKeeping, BackupAndRestoreRoundTripPastAnOldLog) {
    Terminal t;
    t.putFreshDataFile();
    startToMenu(t);
    userRun(t);
    e2e::endProgram(t);
    const std::string bk = t.path("bk");
    auto [out, status] = aumiInit("--backup " + bk + " " + t.dir());
    ASSERT_EQ(status, 0) << out;
    EXPECT_FALSE(has(t.files(), "AUMI.DB-wal"));

    // Two more runs, the second killed at its prompt: a log lies beside
    // the record.
    Terminal later;
    carry(t, later);
    startToMenu(later);
    userRun(later);
    backToMenu(later);
    userRun(later);
    later.kill(9);
    ASSERT_TRUE(has(later.files(), "AUMI.DB-wal"));

    // While the program runs, neither is allowed.
    Terminal busy;
    carry(later, busy);
    startToMenu(busy);
    std::tie(out, status) = aumiInit("--restore " + bk + " " + busy.dir());
    EXPECT_EQ(status, 4) << out;
    busy.kill(9);

    std::tie(out, status) = aumiInit("--restore " + bk + " " + later.dir());
    ASSERT_EQ(status, 0) << out;
    EXPECT_FALSE(has(later.files(), "AUMI.DB-wal"))
        << ::testing::PrintToString(later.files()) << out;
    EXPECT_FALSE(has(later.files(), "AUMI.DB-shm"));
    EXPECT_EQ(later.readFile("AUMI.DAT"), t.readFile("AUMI.DAT"));
    EXPECT_EQ(query(later.path("AUMI.DB"), "PRAGMA integrity_check"), (Rows{{"ok"}}));
    EXPECT_EQ(query(later.path("AUMI.DB"), "SELECT outcome, run_number FROM runs"),
              (Rows{{"saved", "1"}}));
    std::tie(out, status) = aumiInit("--check " + later.dir());
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(contains(out, "in agreement with AUMI.DAT")) << out;
}

TEST(RecordKeeping, AKillInTheRecordsFirstSyncLeavesNoRecord) {
    Terminal t;
    t.putFreshDataFile();
    t.preload(AUMI_KILLAT_SHIM);
    t.setEnv("AUMI_KILL_AT", "fsync:AUMI.DB:1");
    startToMenu(t);
    t.f(2);
    ASSERT_TRUE(t.waitForText(23, 21, " [Spacebar] to begin / [Esc] to return ")) << t.dump();
    t.space();
    EXPECT_EQ(t.waitExit(), 128 + 9);
    EXPECT_FALSE(has(t.files(), "AUMI.DB"));
    EXPECT_FALSE(has(t.files(), "AUMI.DB-journal"));
    auto [out, status] = aumiInit("--check " + t.dir());
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(contains(out, "no trial record")) << out;

    // The next run makes the record whole, and what the stop left goes.
    Terminal next;
    carry(t, next);
    startToMenu(next);
    userRun(next);
    e2e::endProgram(next);
    for (const auto& name : next.files())
        EXPECT_TRUE(name == "AUMI.DAT" || name == "AUMI.DB" || name == "AUMI.TXT") << name;
    std::tie(out, status) = aumiInit("--check " + next.dir());
    EXPECT_EQ(status, 0) << out;
}

TEST(RecordKeeping, ALockedRecordIsTriedAgainAtTheNextRun) {
    Terminal t;
    t.putFreshDataFile();
    startToMenu(t);
    userRun(t);
    backToMenu(t);

    // Another program holds the record in a write transaction for run 2.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(t.path("AUMI.DB").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    userRun(t);
    backToMenu(t);
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    userRun(t);
    e2e::endProgram(t);
    EXPECT_TRUE(contains(t.output(), "1 run not recorded while it was locked")) << t.output();
    const std::string db = t.path("AUMI.DB");
    EXPECT_EQ(query(db, "SELECT outcome, run_number FROM runs ORDER BY id"),
              (Rows{{"saved", "1"}, {"saved", "3"}}));
    EXPECT_EQ(query(db, "SELECT value FROM meta WHERE key = 'unrecorded_saved'"), (Rows{{"1"}}));
    auto [out, status] = aumiInit("--check " + t.dir());
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(contains(out, "1 run not recorded while the record was locked")) << out;
    EXPECT_TRUE(contains(out, "in agreement with AUMI.DAT")) << out;
}

TEST(RecordKeeping, StopsBetweenTwoWritesAreSettledAtTheNextStart) {
    struct Case {
        const char* what;
        const char* killAt;
        Rows runs;
        const char* note;
    } cases[] = {
        {"after the guard, before the run's row",
         "fsync:AUMI.DAT:1",
         {{"cut off", "0", "0"}},
         "record run 1: cut off before its row was written"},
        {"after the save, before the run's outcome",
         "rename:AUMI.DAT:1",
         {{"saved", "20", "1"}},
         "record run 1: saved in AUMI.DAT before the program stopped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Terminal t;
        t.putFreshDataFile();
        t.preload(AUMI_KILLAT_SHIM);
        t.setEnv("AUMI_KILL_AT", c.killAt);
        startToMenu(t);
        t.f(2);
        ASSERT_TRUE(t.waitForText(23, 21, " [Spacebar] to begin / [Esc] to return ")) << t.dump();
        t.space();
        const std::string_view keys[] = {e2e::keys::kUp, "4", e2e::keys::kRight, "5"};
        for (int i = 0; i < 20 && t.running(); ++i) {
            t.send(keys[i % 4]);
            t.pumpFor(Millis(20));
        }
        EXPECT_EQ(t.waitExit(), 128 + 9) << t.dump();

        Terminal next;
        carry(t, next);
        startAndQuit(next);
        EXPECT_EQ(query(next.path("AUMI.DB"),
                        "SELECT outcome, (SELECT count(*) FROM trials WHERE run_id = r.id),"
                        " coalesce(run_number, 0) FROM runs r"),
                  c.runs);
        auto [out, status] = aumiInit("--check " + next.dir());
        EXPECT_EQ(status, 0) << out;
        EXPECT_TRUE(contains(out, c.note)) << out;
        EXPECT_TRUE(contains(out, "in agreement with AUMI.DAT")) << out;
    }
}

TEST(RecordKeeping, TheRecordFollowsItsNameWhileAumiRuns) {
    // Deleted after run 1: run 2 goes into a new record, and it is said.
    Terminal t;
    t.putFreshDataFile();
    startToMenu(t);
    userRun(t);
    backToMenu(t);
    for (const char* name : {"AUMI.DB", "AUMI.DB-wal", "AUMI.DB-shm"})
        if (has(t.files(), name)) t.removeFile(name);
    userRun(t);
    e2e::endProgram(t);
    EXPECT_TRUE(contains(t.output(), "was deleted or replaced while aumi ran")) << t.output();
    EXPECT_EQ(query(t.path("AUMI.DB"), "SELECT outcome, run_number FROM runs"),
              (Rows{{"saved", "2"}}));
    auto [out, status] = aumiInit("--check " + t.dir());
    EXPECT_EQ(status, 0) << out;

    // Replaced by a copy after run 1: run 2 goes into the file at the name.
    Terminal r;
    r.putFreshDataFile();
    startToMenu(r);
    userRun(r);
    backToMenu(r);
    const std::string copy = r.path("copy.db");
    {
        sqlite3* src = nullptr;
        sqlite3* dst = nullptr;
        sqlite3_open(r.path("AUMI.DB").c_str(), &src);
        sqlite3_open(copy.c_str(), &dst);
        sqlite3_backup* b = sqlite3_backup_init(dst, "main", src, "main");
        sqlite3_backup_step(b, -1);
        sqlite3_backup_finish(b);
        sqlite3_exec(dst, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr);
        sqlite3_close(dst);
        sqlite3_close(src);
    }
    ASSERT_EQ(::rename(copy.c_str(), r.path("AUMI.DB").c_str()), 0);
    userRun(r);
    e2e::endProgram(r);
    EXPECT_EQ(query(r.path("AUMI.DB"), "SELECT run_number FROM runs ORDER BY id"),
              (Rows{{"1"}, {"2"}}));
}

TEST(RecordKeeping, ARecordThatWouldBelongToAnotherDataFileIsRefused) {
    // One data file under two names: no record beside either.
    Terminal t;
    t.putFreshDataFile();
    Terminal other;
    ASSERT_EQ(::link(t.path("AUMI.DAT").c_str(), other.path("AUMI.DAT").c_str()), 0);
    startToMenu(t);
    userRun(t);
    e2e::endProgram(t);
    EXPECT_FALSE(has(t.files(), "AUMI.DB"));
    EXPECT_TRUE(contains(t.output(), "hard links")) << t.output();

    // A link to a file beside another AUMI.DAT: that folder's record is
    // left to it.
    Terminal owner;
    owner.putFreshDataFile();
    startToMenu(owner);
    userRun(owner);
    e2e::endProgram(owner);
    owner.putFile("OTHER.DAT", e2e::freshDataFile());
    Terminal linked;
    ASSERT_EQ(::symlink(owner.path("OTHER.DAT").c_str(), linked.path("AUMI.DAT").c_str()), 0);
    startToMenu(linked);
    userRun(linked);
    e2e::endProgram(linked);
    EXPECT_TRUE(contains(linked.output(), "belongs to " + owner.path("AUMI.DAT")))
        << linked.output();
    EXPECT_EQ(query(owner.path("AUMI.DB"), "SELECT count(*) FROM runs"), (Rows{{"1"}}));
}

TEST(RecordKeeping, TheRecordTakesTheDataFilesModeAndOwner) {
    Terminal t;
    t.putFreshDataFile();
    ASSERT_EQ(::chmod(t.path("AUMI.DAT").c_str(), 0600), 0);
    ASSERT_EQ(::chown(t.path("AUMI.DAT").c_str(), 65534, 65534), 0);
    startToMenu(t);
    userRun(t);
    struct stat s {};
    for (const char* name : {"AUMI.DB", "AUMI.DB-wal"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(::stat(t.path(name).c_str(), &s), 0);
        EXPECT_EQ(s.st_mode & 0777, 0600u);
        EXPECT_EQ(s.st_uid, 65534u);
    }
    e2e::endProgram(t);
}

TEST(RecordKeeping, ValuesAScreenCannotTakeAreRefusedAtStartAndMended) {
    auto bytes = e2e::freshDataFile();
    st::MemoryImage img(bytes);
    st::Views v(img);
    st::ScoreRecord top{99, 93, 4, 5, 0, 1, 7, 1, 1};
    v.setRecord(st::listBase(20.0), top);
    v.setCell(st::frequencyBase(20.0, 0.0) + 3, -2);
    v.setCell(st::frequencyBase(30.0, 1.0) + 4, NAN);
    v.setSettingsField(st::kAbortCounter, NAN);

    Terminal t;
    t.putDataFile(img.bytes());
    t.start();
    EXPECT_EQ(t.waitExit(), 5) << t.dump();
    const std::string out = t.output();
    for (const char* want :
         {"File AUMI.DAT cannot be used:", "the abort counter is not a number (0 or more)",
          "the score in the top ten of 20 trials, place 1 is 99 (-1 or 0 to 20)",
          "the count of 20 trials ESP runs scoring 3 is -2 (0 or more)",
          "the count of 30 trials PK runs scoring 4 is not a number (0 or more)",
          "Repair it with: aumi-init --repair"})
        EXPECT_TRUE(contains(out, want)) << want << "\n" << out;

    auto [rep, status] = aumiInit("--repair " + t.dir());
    EXPECT_TRUE(contains(rep, "the abort counter was not a number, now 0")) << rep;
    EXPECT_TRUE(contains(rep, "now an empty place")) << rep;
    Terminal again;
    carry(t, again);
    startAndQuit(again);
}

}  // namespace
