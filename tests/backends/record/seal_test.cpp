// The record's seal on records written by the program's own SQLite
// backend: a code taken after some runs still lies on the chain when the
// record grows after it, and no longer does when a row before it is changed,
// removed or put in, whether or not the links after it are rewritten to
// match; a record of the first schema is sealed from its next run on.
#include "backends/record/seal.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>

#include "backends/record/record_rows.h"
#include "backends/record/sqlite_record.h"

namespace aumi::testing {
namespace {

namespace fs = std::filesystem;
using platform::SealCheck;
using platform::TrialRecord;

struct Sealed : ::testing::Test {
    fs::path dir;
    std::string db;
    Sealed() {
        char tmpl[] = "/tmp/aumi-seal-XXXXXX";
        dir = ::mkdtemp(tmpl);
        db = (dir / "AUMI.DB").string();
    }
    ~Sealed() override { fs::remove_all(dir); }

    // Runs of 20 trials, each saved; trial n's target is n % 4 + 1 and
    // every third trial hits.
    void play(int runs, const char* mode = "ESP") {
        auto rec = platform::makeSqliteRecord(db);
        ASSERT_EQ(rec->open(true, {0, 0}), TrialRecord::Opened::kOpen) << rec->failure();
        for (int r = 0; r < runs; ++r) {
            const int64_t id = rec->beginRun(mode, 20);
            ASSERT_GT(id, 0) << rec->failure();
            int hits = 0;
            for (int n = 1; n <= 20; ++n) {
                const int target = n % 4 + 1;
                const bool hit = n % 3 == 0;
                hits += hit;
                ASSERT_TRUE(rec->addTrial(id, n, target, hit ? target : target % 4 + 1, hit));
            }
            ASSERT_TRUE(rec->endRun(id, hits, format::outcome::kSaved, int(id)));
        }
    }

    SealCheck check(const std::vector<std::string>& codes = {}) {
        std::vector<platform::seal::Code> parsed;
        for (const std::string& c : codes) parsed.push_back(*platform::seal::parseCode(c));
        SealCheck s;
        std::string why;
        EXPECT_TRUE(platform::checkSeal(db, parsed, s, &why)) << why;
        return s;
    }
    std::string code() {
        const SealCheck s = check();
        return platform::seal::codeText(s.trials, s.head);
    }

    void exec(const std::string& sql) {
        sqlite3* h = nullptr;
        ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
        char* err = nullptr;
        EXPECT_EQ(sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK)
            << (err ? err : "") << "\n"
            << sql;
        sqlite3_free(err);
        sqlite3_close(h);
    }

    // Writes every link again from the rows as they now stand, as someone
    // who knows the chain's rules would after an edit.
    void relink() {
        struct Relink : platform::RowVisitor {
            Sealed& t;
            platform::seal::Link head{};
            std::string sql;
            explicit Relink(Sealed& t) : t(t) {}
            static std::string blob(const platform::seal::Link& l) {
                return "x'" + platform::seal::hex(l) + "'";
            }
            void run(const platform::RowRun& r) override {
                head = platform::chain::ofRun(head, r);
                sql += "UPDATE runs SET link = " + blob(head) +
                       " WHERE id = " + std::to_string(r.id) + ";";
            }
            void trial(const platform::RowRun& r, const platform::RowTrial& tr) override {
                head = platform::chain::ofTrial(head, r, tr);
                sql += "UPDATE trials SET link = " + blob(head) +
                       " WHERE run_id = " + std::to_string(r.id) +
                       " AND n = " + std::to_string(tr.n) + ";";
            }
            void runEnd(const platform::RowRun& r) override {
                if (!platform::chain::hasOutcome(r)) return;
                head = platform::chain::ofOutcome(head, r);
                sql += "UPDATE runs SET outcome_link = " + blob(head) +
                       " WHERE id = " + std::to_string(r.id) + ";";
            }
        } v(*this);
        platform::RowMeta meta;
        std::string why;
        struct Start : platform::RowVisitor {
            Relink& v;
            platform::RowMeta& meta;
            bool begun = false;
            Start(Relink& v, platform::RowMeta& m) : v(v), meta(m) {}
            void run(const platform::RowRun& r) override {
                if (!begun) v.head = platform::seal::genesis(meta.chainStart), begun = true;
                v.run(r);
            }
            void trial(const platform::RowRun& r, const platform::RowTrial& t) override {
                v.trial(r, t);
            }
            void runEnd(const platform::RowRun& r) override { v.runEnd(r); }
        } start(v, meta);
        ASSERT_TRUE(platform::walkRecord(db, meta, start, &why)) << why;
        exec(v.sql);
    }
};

TEST_F(Sealed, CodesHoldWhileTheRecordGrowsAfterThem) {
    play(1);
    const std::string first = code();
    EXPECT_EQ(first.substr(0, 3), "20-");
    play(2);
    const std::string second = code();
    play(1, "PK");
    const SealCheck s = check({first, second});
    EXPECT_TRUE(s.storedWhole);
    EXPECT_EQ(s.trials, 80);
    EXPECT_EQ(s.unsealedTrials, 0);
    ASSERT_EQ(s.codes.size(), 2u);
    EXPECT_TRUE(s.codes[0].found);
    EXPECT_TRUE(s.codes[1].found);
    // A code that was never given is on no chain.
    std::string wrong = second;
    wrong.back() = wrong.back() == '0' ? '1' : '0';
    EXPECT_FALSE(check({wrong}).codes[0].found);
}

// The first code covers run 1 (20 trials), the second runs 1 to 3 (60);
// each edit is made in run 2, between them, or in run 1, before both.
TEST_F(Sealed, AChangeBeforeACodeIsCaughtWithTheTrialsInDoubt) {
    const struct {
        const char* what;
        const char* sql;
        bool beforeFirst;
        const char* breakAt;
    } cases[] = {
        {"a trial's guess", "UPDATE trials SET guess = target, hit = 1 WHERE run_id = 2 AND n = 4",
         false, "run 2, trial 4"},
        {"a trial's time", "UPDATE trials SET ms = ms + 1 WHERE run_id = 1 AND n = 20", true,
         "run 1, trial 20"},
        {"an outcome's hits", "UPDATE runs SET hits = hits + 1 WHERE id = 2", false,
         "run 2's outcome"},
        {"a run's mode", "UPDATE runs SET mode = 'PK' WHERE id = 1", true, "run 1"},
        {"a trial removed", "DELETE FROM trials WHERE run_id = 2 AND n = 7", false,
         "run 2, trial 8"},
        {"a run removed", "DELETE FROM trials WHERE run_id = 2; DELETE FROM runs WHERE id = 2",
         false, "run 3"},
        {"a trial put in",
         "INSERT INTO trials(run_id, n, target, guess, hit, ms) VALUES (1, 0, 1, 1, 1, 0)", true,
         "run 1, trial 0"},
        {"a run put in",
         "INSERT INTO runs(id, started, mode, trials, outcome) SELECT 0, started, mode, trials,"
         " 'cut off' FROM runs WHERE id = 1",
         true, "run 1"},
    };
    for (const auto& c : cases) {
        for (bool rewritten : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (rewritten ? ", links rewritten" : ""));
            fs::remove(db);
            play(1);
            const std::string first = code();
            play(2);
            const std::string second = code();
            play(1);
            exec(c.sql);
            if (rewritten) relink();
            const SealCheck s = check({first, second});
            if (rewritten) {
                EXPECT_TRUE(s.storedWhole);
            } else {
                EXPECT_FALSE(s.storedWhole);
                EXPECT_EQ(s.breakAt, c.breakAt);
            }
            EXPECT_EQ(s.codes[0].found, !c.beforeFirst);
            EXPECT_FALSE(s.codes[1].found);
            EXPECT_EQ(s.codes[1].doubtFrom, c.beforeFirst ? 1 : 21);
            EXPECT_EQ(s.codes[1].doubtTo, 60);
            if (!c.beforeFirst && std::string(c.what) == "a trial's guess") {
                EXPECT_EQ(s.codes[1].doubtRows, "run 2, trial 1 to run 3, trial 20");
            }
        }
    }
}

TEST_F(Sealed, ARecordOfTheFirstSchemaIsSealedFromItsNextRun) {
    // The first schema as the program wrote it, with one saved run of 20.
    std::string sql =
        "CREATE TABLE runs(id INTEGER PRIMARY KEY, started TEXT, ended TEXT, mode TEXT,"
        " trials INTEGER, hits INTEGER, outcome TEXT, run_number INTEGER);"
        "CREATE TABLE trials(run_id INTEGER, n INTEGER, target INTEGER, guess INTEGER,"
        " hit INTEGER, ms INTEGER, PRIMARY KEY(run_id, n));"
        "CREATE TABLE meta(key TEXT PRIMARY KEY, value);"
        "INSERT INTO meta VALUES ('schema_version', 1), ('baseline_runs', 0),"
        " ('baseline_aborts', 0), ('created', '2026-01-01T00:00:00.000Z');"
        "INSERT INTO runs VALUES (1, '2026-01-01T00:00:01.000Z', '2026-01-01T00:01:00.000Z',"
        " 'ESP', 20, 5, 'saved', 1);";
    for (int n = 1; n <= 20; ++n)
        sql += "INSERT INTO trials VALUES (1, " + std::to_string(n) + ", 1, " +
               (n <= 5 ? "1, 1" : "2, 0") + ", " + std::to_string(n * 900) + ");";
    exec(sql);
    // Opened only to mark a run cut off (at start-up), it stays as it is.
    {
        auto rec = platform::makeSqliteRecord(db);
        ASSERT_EQ(rec->open(false, {}), TrialRecord::Opened::kOpen) << rec->failure();
        EXPECT_EQ(rec->cutOffLatestRun(), 0);
        EXPECT_EQ(rec->notice(), "");
    }
    EXPECT_EQ(check().meta.chainFromRun, 0);
    // At the next user run's beginning it is upgraded, and says so.
    {
        auto rec = platform::makeSqliteRecord(db);
        ASSERT_EQ(rec->open(true, {}), TrialRecord::Opened::kOpen) << rec->failure();
        EXPECT_EQ(rec->notice(), "");
        ASSERT_EQ(rec->beginRun("ESP", 20), 2) << rec->failure();
        EXPECT_NE(rec->notice().find("now carries a seal, from run 2 on"), std::string::npos)
            << rec->notice();
        ASSERT_EQ(rec->cutOffLatestRun(), 1) << rec->failure();
    }
    play(1);
    const std::string c = code();
    const SealCheck s = check({c});
    EXPECT_EQ(s.meta.schemaVersion, format::kRecordSchemaVersion);
    EXPECT_EQ(s.meta.chainFromRun, 2);
    EXPECT_EQ(s.unsealedTrials, 20);
    EXPECT_EQ(s.trials, 40);  // run 2, cut off before its first trial, has none
    EXPECT_TRUE(s.storedWhole);
    EXPECT_TRUE(s.codes[0].found);
    // The trials before the seal are in it as they were when it began.
    exec("UPDATE trials SET guess = 1, hit = 1 WHERE run_id = 1");
    const SealCheck changed = check({c});
    EXPECT_FALSE(changed.codes[0].found);
    EXPECT_FALSE(changed.storedWhole);
    EXPECT_EQ(changed.breakAt, "run 2");
}

TEST(SealCode, ReadsWhatItWritesAndRefusesOtherText) {
    platform::seal::Link l{};
    for (size_t i = 0; i < l.size(); ++i) l[i] = static_cast<unsigned char>(i * 37);
    const std::string text = platform::seal::codeText(240, l);
    EXPECT_EQ(text, "240-0025-4A6F-94B9-DE03");
    for (const std::string& same :
         {text, std::string("240-00254a6f94b9de03"), std::string(" 240 0025 4A6F 94B9 DE03")}) {
        auto c = platform::seal::parseCode(same);
        ASSERT_TRUE(c) << same;
        EXPECT_EQ(c->trials, 240);
        EXPECT_TRUE(platform::seal::matches(*c, l));
    }
    for (const char* bad :
         {"", "240", "240-0025-4A6F-94B9", "x-0025-4A6F-94B9-DE03", "240-0025-4A6F-94B9-DE0G"})
        EXPECT_FALSE(platform::seal::parseCode(bad)) << bad;
}

}  // namespace
}  // namespace aumi::testing
