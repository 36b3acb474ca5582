// Trial records from anyone, through both readers (aumi-init --check and
// aumi-eval): one answer for each odd record, records that define code of
// their own refused before any of it runs, damaged ones called damaged, and
// a record read without leaving anything beside it, as an unprivileged user,
// in a read-only folder, on a read-only mount and while aumi writes it.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "backends/record/sqlite_record.h"
#include "format/record_schema.h"

namespace aumi::testing {
namespace {

namespace fs = std::filesystem;
namespace outcome = format::outcome;

// What stands in a folder: each file's name, size and time of change.
std::map<std::string, std::string> listing(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        struct stat st {};
        ::stat(e.path().c_str(), &st);
        out[e.path().filename().string()] = std::to_string(st.st_size) + "@" +
                                            std::to_string(st.st_mtim.tv_sec) + "." +
                                            std::to_string(st.st_mtim.tv_nsec);
    }
    return out;
}

std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

struct Tool {
    int status = -1;
    std::string out, err;
};

// Three runs of 20 trials, written by the program's own backend: ESP saved
// (run 1), PK saved (run 2), ESP not saved (run 3). The record is closed,
// its log merged, unless `open` keeps it for a run still being played.
std::unique_ptr<platform::TrialRecord> writeRecord(const std::string& path, bool open = false) {
    auto rec = platform::makeSqliteRecord(path);
    EXPECT_EQ(rec->open(true, {0, 0}), platform::TrialRecord::Opened::kOpen) << rec->failure();
    const struct {
        const char* mode;
        std::string_view outcome;
        int runNumber;
    } runs[] = {
        {"ESP", outcome::kSaved, 1}, {"PK", outcome::kSaved, 1}, {"ESP", outcome::kNotSaved, 0}};
    for (const auto& r : runs) {
        const int64_t id = rec->beginRun(r.mode, 20);
        int hits = 0;
        for (int n = 1; n <= 20; ++n) {
            const int target = n % 4 + 1;
            const bool hit = n % 3 == 0;
            hits += hit;
            EXPECT_TRUE(rec->addTrial(id, n, target, hit ? target : target % 4 + 1, hit));
        }
        EXPECT_TRUE(rec->endRun(id, hits, r.outcome, r.runNumber)) << rec->failure();
    }
    if (open) {
        // A fourth run in progress: its trials are in the log only.
        const int64_t id = rec->beginRun("ESP", 20);
        for (int n = 1; n <= 5; ++n) EXPECT_TRUE(rec->addTrial(id, n, 1, 1, true));
        return rec;
    }
    return nullptr;
}

void edit(const std::string& path, const std::string& sql) {
    sqlite3* d = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &d), SQLITE_OK);
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(d, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK)
        << sql << ": " << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(d);
}

struct RecordSafety : ::testing::Test {
    fs::path dir;
    std::string db;
    RecordSafety() {
        char tmpl[] = "/tmp/aumi-record-safety-XXXXXX";
        dir = ::mkdtemp(tmpl);
        db = (dir / format::kRecordFileName).string();
    }
    ~RecordSafety() override {
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir);
    }
    // Runs a command line; `prefix` goes in front of the tool (setpriv).
    Tool run(const std::string& cmd) {
        char tmpl[] = "/tmp/aumi-record-out-XXXXXX";
        const fs::path o = ::mkdtemp(tmpl);
        const std::string line =
            cmd + " >'" + (o / "out").string() + "' 2>'" + (o / "err").string() + "' </dev/null";
        const int st = std::system(line.c_str());
        Tool t{WIFEXITED(st) ? WEXITSTATUS(st) : -1, slurp(o / "out"), slurp(o / "err")};
        fs::remove_all(o);
        return t;
    }
    Tool eval(const std::string& args, const std::string& prefix = "") {
        return run(prefix + AUMI_EVAL_BIN + std::string(" ") + args);
    }
    Tool check(const std::string& prefix = "") {
        return run(prefix + AUMI_INIT_BIN + std::string(" --check '") + dir.string() + "'");
    }
    void makeDataFile() {
        ASSERT_EQ(run(std::string(AUMI_INIT_BIN) + " '" + dir.string() + "'").status, 0);
    }
};

const char* const kNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";

// Odd records: each tool gives the same line, aumi-init among its
// disagreements, aumi-eval among the record's failed checks.
TEST_F(RecordSafety, OddRecordsGetOneAnswerFromBothTools) {
    makeDataFile();
    const struct {
        const char* what;
        const char* sql;
        const char* want;
    } cases[] = {
        {"trials of a deleted run", "DELETE FROM runs WHERE id = 2", "20 trials belong to no run"},
        {"a run not saved whose hits disagree", "UPDATE runs SET hits = hits + 1 WHERE id = 3",
         "run 3: its hits read 7, its trials add up to 6"},
        {"a run not saved short of a trial", "DELETE FROM trials WHERE run_id = 3 AND n = 20",
         "run 3: not saved, but 19 of its 20 trials are recorded"},
        {"a NULL hit", "UPDATE trials SET hit = NULL WHERE run_id = 1 AND n = 4",
         "run 1, trial 4: hit is empty, not a whole number"},
        {"a target of 2.5", "UPDATE trials SET target = 2.5 WHERE run_id = 2 AND n = 2",
         "run 2, trial 2: target is 2.5, not a whole number"},
        {"a guess in words", "UPDATE trials SET guess = 'two' WHERE run_id = 2 AND n = 3",
         "run 2, trial 3: guess is 'two', not a whole number"},
        {"an ms at the end of 64 bits",
         "UPDATE trials SET ms = 9223372036854775807 WHERE run_id = 1 AND n = 1",
         "run 1, trial 1: ms 9223372036854775807 is out of range"},
    };
    for (const auto& c : cases) {
        fs::remove(db);
        writeRecord(db);
        edit(db, c.sql);
        const Tool init = check();
        EXPECT_EQ(init.status, 1) << c.what << "\n" << init.out << init.err;
        EXPECT_NE(init.out.find(db + ": " + c.want), std::string::npos) << c.what << "\n"
                                                                        << init.out;
        const Tool ev = eval("'" + db + "'");
        EXPECT_EQ(ev.status, 0) << c.what << "\n" << ev.err;
        EXPECT_NE(ev.out.find("FLAGGED"), std::string::npos) << c.what << "\n" << ev.out;
        EXPECT_NE(ev.out.find("    " + std::string(c.want)), std::string::npos) << c.what << "\n"
                                                                                << ev.out;
    }
}

// Records neither tool reads: the same sentence from both, after the
// file's name.
TEST_F(RecordSafety, UnreadableRecordsGetOneAnswerFromBothTools) {
    makeDataFile();
    const struct {
        const char* what;
        std::function<void()> make;
        const char* want;
        int initStatus;
    } cases[] = {
        {"schema version as text",
         [&] {
             writeRecord(db);
             edit(db, "UPDATE meta SET value = '1' WHERE key = 'schema_version'");
         },
         "not a trial record of schema 1 or 2 (its meta's schema version is '1', not a whole "
         "number)",
         1},
        {"schema version as a real number",
         [&] {
             writeRecord(db);
             edit(db, "UPDATE meta SET value = 1.0 WHERE key = 'schema_version'");
         },
         "not a trial record of schema 1 or 2 (its meta's schema version is 1.0, not a whole "
         "number)",
         1},
        {"an empty file", [&] { std::ofstream(db, std::ios::binary); },
         "holds no trial record: it is empty", 0},
        {"an unfinished journal",
         [&] {
             writeRecord(db);
             std::ofstream(db + "-journal", std::ios::binary) << std::string(512, 'j');
         },
         "begun but not finished: an unfinished journal (AUMI.DB-journal) lies beside it", 0},
    };
    for (const auto& c : cases) {
        for (const char* s : {"", "-journal", "-wal", "-shm"}) fs::remove(db + s);
        c.make();
        const auto before = listing(dir);
        const Tool init = check();
        EXPECT_EQ(init.status, c.initStatus) << c.what << "\n" << init.out << init.err;
        EXPECT_NE(init.out.find(db + ": " + c.want), std::string::npos) << c.what << "\n"
                                                                        << init.out;
        const Tool ev = eval("'" + db + "'");
        EXPECT_EQ(ev.status, 1) << c.what;
        EXPECT_NE(ev.err.find("aumi-eval: " + db + ": " + c.want), std::string::npos)
            << c.what << "\n"
            << ev.err;
        EXPECT_EQ(listing(dir), before) << c.what;
    }
}

// What a record defines is never run: each crafted record ends both tools
// with exit 1 and a sentence that says why, long before the test's time
// limit (an endless view read would never end), and leaves the folder as it
// was.
TEST_F(RecordSafety, RecordsThatDefineCodeAreRefused) {
    makeDataFile();
    const char* const endless =
        " AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x";
    const struct {
        const char* what;
        std::string sql;
        const char* want;
        bool schema = true;  // refused by its schema alone: aumi does not write it either
    } cases[] = {
        {"a view named RUNS in capitals",
         std::string("ALTER TABLE runs RENAME TO kept; CREATE VIEW RUNS") + endless +
             " AS id, '' AS started, '' AS ended, 'ESP' AS mode, 20 AS trials, 0 AS hits,"
             " 'saved' AS outcome, 1 AS run_number FROM c",
         "not read: it defines a view (RUNS)"},
        {"an endless view named Trials",
         std::string("ALTER TABLE trials RENAME TO kept; CREATE VIEW Trials") + endless +
             " AS run_id, 1 AS n, 1 AS target, 1 AS guess, 1 AS hit, 0 AS ms FROM c",
         "not read: it defines a view (Trials)"},
        {"a view beside the tables", std::string("CREATE VIEW meta2") + endless + " FROM c",
         "not read: it defines a view (meta2)"},
        {"a trigger",
         "CREATE TRIGGER every AFTER INSERT ON trials BEGIN UPDATE trials SET hit = 1; END",
         "not read: it defines a trigger (every)"},
        {"a computed column", "ALTER TABLE runs ADD COLUMN slow TEXT AS (hex(zeroblob(100000000)))",
         "not read: its table runs has a computed column (slow)"},
        {"a stored computed column in another table", "CREATE TABLE other(a, b AS (a * 2) STORED)",
         "not read: its table other has a computed column (b)"},
        {"an index on an expression", "CREATE INDEX slow ON trials(hex(zeroblob(ms)))",
         "not read: its index slow computes values"},
        {"an oversized value", "INSERT INTO meta VALUES ('pad', zeroblob(8000000))",
         "not read: it holds a value far larger than a trial record ever holds", false},
    };
    for (const auto& c : cases) {
        for (const char* s : {"", "-wal", "-shm"}) fs::remove(db + s);
        writeRecord(db);
        edit(db, c.sql);
        const auto before = listing(dir);
        const Tool init = check();
        EXPECT_EQ(init.status, 1) << c.what << "\n" << init.out << init.err;
        EXPECT_NE(init.out.find(db + ": " + c.want), std::string::npos) << c.what << "\n"
                                                                        << init.out;
        const Tool ev = eval("'" + db + "'");
        EXPECT_EQ(ev.status, 1) << c.what;
        EXPECT_NE(ev.err.find(db + ": " + c.want), std::string::npos) << c.what << "\n" << ev.err;
        EXPECT_EQ(listing(dir), before) << c.what;
        if (!c.schema) continue;
        // aumi opens no such record to write it either.
        auto rec = platform::makeSqliteRecord(db);
        EXPECT_EQ(rec->open(false, {}), platform::TrialRecord::Opened::kFailed) << c.what;
        EXPECT_NE(rec->failure().find(c.want), std::string::npos) << rec->failure();
    }
}

// Bytes flipped across a record of many pages: every copy that SQLite's
// own integrity check fails is called damaged by both tools; none is
// evaluated as if whole.
TEST_F(RecordSafety, ByteFlippedRecordsThatFailTheirCheckAreDamaged) {
    makeDataFile();
    const std::string whole = (dir / "whole.db").string();
    {
        auto rec = platform::makeSqliteRecord(whole);
        ASSERT_EQ(rec->open(true, {0, 0}), platform::TrialRecord::Opened::kOpen);
        for (int r = 0; r < 60; ++r) {
            const int64_t id = rec->beginRun("ESP", 40);
            for (int n = 1; n <= 40; ++n) rec->addTrial(id, n, n % 4 + 1, n % 4 + 1, true);
            rec->endRun(id, 40, outcome::kNotSaved, 0);
        }
    }
    const std::string bytes = slurp(whole);
    ASSERT_GT(bytes.size(), 20000u);
    int failing = 0;
    for (size_t at = 4096 + 37; at < bytes.size(); at += 997) {
        std::string flipped = bytes;
        flipped[at] = static_cast<char>(flipped[at] ^ 0x5a);
        for (const char* s : {"", "-wal", "-shm"}) fs::remove(db + s);
        std::ofstream(db, std::ios::binary) << flipped;
        // SQLite's own verdict, on a copy of its own.
        const std::string probe = (dir / "probe.db").string();
        std::ofstream(probe, std::ios::binary) << flipped;
        sqlite3* d = nullptr;
        sqlite3_open_v2(probe.c_str(), &d, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        std::string verdict = "error";
        if (sqlite3_prepare_v2(d, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            verdict = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
        sqlite3_close(d);
        fs::remove(probe);
        if (verdict == "ok") continue;
        ++failing;
        const Tool init = check();
        EXPECT_NE(init.out.find(db + ": damaged: "), std::string::npos)
            << "byte " << at << ": " << verdict << "\n"
            << init.out;
        const Tool ev = eval("'" + db + "'");
        EXPECT_EQ(ev.status, 1) << "byte " << at;
        EXPECT_NE(ev.err.find(db + ": damaged: "), std::string::npos)
            << "byte " << at << ": " << verdict << "\n"
            << ev.err;
    }
    EXPECT_GT(failing, 5) << "the flips should damage some pages";
}

// The trials CSV adds a run's start to each trial's ms: an ms out of range
// is named and its time left empty, never summed past 64 bits.
TEST_F(RecordSafety, TrialTimesOutOfRangeAreNamedNotSummed) {
    writeRecord(db);
    edit(db,
         "UPDATE trials SET ms = 9223372036854775807 WHERE run_id = 1 AND n = 1;"
         "UPDATE trials SET ms = -5 WHERE run_id = 1 AND n = 2");
    const std::string csv = (dir / "trials.csv").string();
    const Tool ev = eval("--trials-csv '" + csv + "' '" + db + "'");
    EXPECT_EQ(ev.status, 0) << ev.err;
    EXPECT_NE(ev.out.find("run 1, trial 2: ms -5 is out of range"), std::string::npos) << ev.out;
    const std::string rows = slurp(csv);
    EXPECT_NE(rows.find(",1,2,3,0,9223372036854775807,\n"), std::string::npos) << rows;
    EXPECT_NE(rows.find(",2,3,4,0,-5,\n"), std::string::npos) << rows;
    EXPECT_EQ(rows.find("-9223372036854775"), std::string::npos) << rows;
}

// Nothing is made or changed beside a record by reading it, as a user who
// may not write the folder or the record, and both tools read it.
TEST_F(RecordSafety, ReadingLeavesNothingBesideTheRecord) {
    makeDataFile();
    writeRecord(db);
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    for (const auto& e : fs::directory_iterator(dir))
        fs::permissions(e.path(), fs::perms::owner_read | fs::perms::owner_write |
                                      fs::perms::group_read | fs::perms::others_read);
    const auto before = listing(dir);
    const std::string want = "Runs: 3 (2 saved, 0 cut off, 1 not saved, 0 in progress)";

    // As root, in a folder root may write; then as nobody, who may not.
    for (const std::string& prefix : {std::string(), std::string(kNobody)}) {
        const Tool ev = eval("'" + db + "'", prefix);
        EXPECT_EQ(ev.status, 0) << prefix << ev.err;
        EXPECT_NE(ev.out.find(want), std::string::npos) << prefix << ev.out;
        EXPECT_EQ(listing(dir), before) << prefix;
    }
    // A folder nobody may write, as for the owner too.
    fs::permissions(dir, fs::perms::owner_write, fs::perm_options::remove);
    {
        const Tool ev = eval("'" + db + "'", kNobody);
        EXPECT_EQ(ev.status, 0) << ev.err;
        EXPECT_NE(ev.out.find(want), std::string::npos) << ev.out;
        EXPECT_EQ(listing(dir), before);
    }
    fs::permissions(dir, fs::perms::owner_write, fs::perm_options::add);

    // A read-only mount, in a mount namespace of the test's own.
    const std::string mount = "unshare -m sh -c \"mount --bind '" + dir.string() + "' '" +
                              dir.string() + "' && mount -o remount,ro,bind '" + dir.string() +
                              "' '" + dir.string() + "' && " + kNobody + AUMI_EVAL_BIN + " '" + db +
                              "'\"";
    const Tool ro = run(mount);
    if (ro.err.find("unshare") != std::string::npos || ro.err.find("mount") != std::string::npos) {
        GTEST_SKIP() << "no mount namespace here: " << ro.err;
    }
    EXPECT_EQ(ro.status, 0) << ro.err;
    EXPECT_NE(ro.out.find(want), std::string::npos) << ro.out;
    EXPECT_EQ(listing(dir), before);
}

// A record aumi is writing at this moment: its last run's trials are in
// the log, and a reader sees them without writing the log or its shared
// memory, where the folder lets the writer keep them.
TEST_F(RecordSafety, ARecordBeingWrittenIsReadAsItStands) {
    makeDataFile();
    auto writer = writeRecord(db, true);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(fs::exists(db + "-wal"));
    fs::permissions(dir,
                    fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                        fs::perms::others_exec,
                    fs::perm_options::add);
    for (const auto& e : fs::directory_iterator(dir))
        fs::permissions(e.path(), fs::perms::group_read | fs::perms::others_read,
                        fs::perm_options::add);
    const auto before = listing(dir);
    for (const std::string& prefix : {std::string(), std::string(kNobody)}) {
        const Tool ev = eval("'" + db + "'", prefix);
        EXPECT_EQ(ev.status, 0) << prefix << ev.err;
        EXPECT_NE(ev.out.find("Runs: 4 (2 saved, 0 cut off, 1 not saved, 1 in progress)"),
                  std::string::npos)
            << prefix << ev.out;
        EXPECT_EQ(listing(dir), before) << prefix;
    }
    const Tool init = check();
    EXPECT_NE(init.out.find("4 runs (2 saved, 0 cut off, 1 not saved, 1 in progress), 65 trials"),
              std::string::npos)
        << init.out;
    EXPECT_EQ(listing(dir), before);
    // The writer goes on as if no one had read.
    EXPECT_EQ(writer->cutOffLatestRun(), 1) << writer->failure();
}

}  // namespace
}  // namespace aumi::testing
