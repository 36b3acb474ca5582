// aumi-eval for a study of many participants: a printout and a trial record
// pool as one participant's only on evidence a stranger cannot share, every
// source gets a stable participant key, and --export writes the study as
// tidy tables (CSV with datapackage.json, and one SQLite file).
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "backends/record/sqlite_record.h"
#include "eval/eval_support.h"
#include "eval/judge/identity.h"
#include "eval/judge/record.h"
#include "eval/write/export.h"
#include "eval/write/progress.h"
#include "format/record_schema.h"

namespace aumi::testing {
namespace {

namespace fs = std::filesystem;

struct Saved {
    const char* mode;
    int hits;
    int runNumber;
};

// A record written by the program's own backend: saved runs of 20 trials,
// the first `hits` trials of each a hit. Its identity (an identifier and
// the participant lines) is kept in meta under the keys the evaluator reads.
void writeRecord(const std::string& path, const std::vector<Saved>& runs, const std::string& id,
                 const std::string& lines) {
    {
        auto rec = platform::makeSqliteRecord(path);
        ASSERT_EQ(rec->open(true, {0, 0}), platform::TrialRecord::Opened::kOpen) << rec->failure();
        for (const Saved& r : runs) {
            const int64_t run = rec->beginRun(r.mode, 20);
            ASSERT_GT(run, 0) << rec->failure();
            for (int n = 1; n <= 20; ++n) {
                const int target = n % 4 + 1;
                const bool hit = n <= r.hits;
                ASSERT_TRUE(rec->addTrial(run, n, target, hit ? target : target % 4 + 1, hit));
            }
            ASSERT_TRUE(rec->endRun(run, r.hits, format::outcome::kSaved, r.runNumber));
        }
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO meta VALUES (?1, ?2)", -1, &st, nullptr);
    auto put = [&](const std::string& k, const std::string& v) {
        sqlite3_reset(st);
        sqlite3_bind_text(st, 1, k.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, v.c_str(), -1, SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
    };
    put(std::string(format::metakey::kRecordId), id);
    if (!lines.empty()) put(std::string(format::metakey::kParticipantPrefix) + "1", lines);
    sqlite3_finalize(st);
    sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

struct Study : ::testing::Test {
    fs::path dir;
    Study() {
        char tmpl[] = "/tmp/aumi-eval-study-XXXXXX";
        dir = ::mkdtemp(tmpl);
    }
    ~Study() override { fs::remove_all(dir); }
    std::string path(const std::string& name) { return (dir / name).string(); }

    eval::RecordEvaluation record(const std::string& name, const std::vector<Saved>& runs,
                                  const std::string& id, const std::string& lines) {
        writeRecord(path(name), runs, id, lines);
        eval::RecordEvaluation r;
        std::string why;
        EXPECT_TRUE(eval::evaluateRecord(path(name), r, &why)) << why;
        return r;
    }
    static eval::Evaluated one(const std::string& text) {
        auto r = read(text);
        EXPECT_EQ(r.printouts.size(), 1u);
        return evaluated(r.printouts.at(0));
    }
    // Runs and trials of the pool over both modes.
    static std::pair<double, double> pooled(const eval::Pool& pool) {
        double runs = 0, trials = 0;
        for (const eval::Row& r : pool.rows)
            if (r.trials != 0 && r.mode != eval::kBoth) {
                runs += r.runs;
                trials += r.b.trials;
            }
        return {runs, trials};
    }
    static bool noted(const eval::Pool& pool, const std::string& words) {
        for (const std::string& n : pool.notes)
            if (n.find(words) != std::string::npos) return true;
        return false;
    }
};

const std::string kAda = "ADA TESTER\n1 MAIN ST\n\n\n\n";

TEST_F(Study, StrangersWhoseRunsScoreAlikeCountInFull) {
    // Twenty printouts and twenty records of other people, every one a
    // single 20-trial ESP run scoring 6: run number and score agree on all.
    eval::PoolBuilder b;
    for (int i = 0; i < 20; ++i)
        b.addRecord(record("R" + std::to_string(i) + ".DB", {{"ESP", 6, 1}},
                           "id-" + std::to_string(i), "REC PERSON " + std::to_string(i) + "\n"));
    for (int i = 0; i < 20; ++i) {
        DatImage d;
        saved(d, 20, 0, {6});
        b.add(one(printout(d, {"PRN PERSON " + std::to_string(i)})));
    }
    eval::Pool pool = b.result();
    EXPECT_EQ(pool.used, 20u);
    EXPECT_EQ(pool.records, 20u);
    EXPECT_EQ(pooled(pool), std::make_pair(40.0, 800.0));
    EXPECT_TRUE(noted(pool, "looks alike")) << pool.notes.front();
    EXPECT_FALSE(noted(pool, "same player's"));
}

TEST_F(Study, OneParticipantsPrintoutAndRecordPoolOnce) {
    struct Case {
        const char* name;
        std::vector<int> before;  // ESP 20 runs saved before the record
        std::vector<Saved> record;
        std::string lines;  // the record's participant lines
        std::pair<double, double> expect;
        const char* note;
    };
    const std::vector<Case> cases = {
        // Run 1 before the record; runs 2 and 3 in both.
        {"own", {7}, {{"ESP", 9, 2}, {"ESP", 4, 3}}, kAda, {3, 60}, "same player's"},
        // Twelve runs: the printout lists the ten best, all saved before
        // the record, whose two runs its tables also hold.
        {"listed runs predate the record",
         {12, 12, 12, 12, 12, 12, 12, 12, 12, 12},
         {{"ESP", 3, 11}, {"ESP", 3, 12}},
         kAda,
         {12, 240},
         "same player's"},
        // The runs agree, the participant lines do not.
        {"other lines",
         {7},
         {{"ESP", 9, 2}, {"ESP", 4, 3}},
         "BEN SECOND\n",
         {5, 100},
         "looks alike"},
        // A record that keeps no participant lines is never matched.
        {"no lines", {7}, {{"ESP", 9, 2}, {"ESP", 4, 3}}, "", {5, 100}, "looks alike"},
        // The same lines, but a listed run scored otherwise in the record.
        {"a run differs", {7}, {{"ESP", 9, 2}, {"ESP", 5, 3}}, kAda, {5, 100}, "looks alike"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DatImage d;
        std::vector<int> scores = c.before;
        for (const Saved& s : c.record)
            scores.push_back(c.name == std::string("a run differs") && s.runNumber == 3 ? 4
                                                                                        : s.hits);
        saved(d, 20, 0, scores);
        eval::PoolBuilder b;
        b.addRecord(record(std::string("AUMI-") + std::to_string(&c - cases.data()) + ".DB",
                           c.record, "id-ada", c.lines));
        b.add(one(printout(d, {"ADA TESTER", "1 MAIN ST"})));
        eval::Pool pool = b.result();
        EXPECT_EQ(pooled(pool), c.expect);
        EXPECT_TRUE(noted(pool, c.note)) << (pool.notes.empty() ? "" : pool.notes.front());
    }
}

TEST_F(Study, CopiesOfOneRecordCountOnceAndStrangersCopiesTwice) {
    eval::PoolBuilder b;
    const std::vector<Saved> runs = {{"ESP", 5, 1}, {"PK", 6, 1}, {"ESP", 7, 2}, {"ESP", 4, 3}};
    // The earlier mailing holds the first two runs, the final one all four.
    b.addRecord(record("EARLY.DB", {runs.begin(), runs.begin() + 2}, "id-1", kAda));
    b.addRecord(record("FINAL.DB", runs, "id-1", kAda));
    // One identifier, but the longer does not hold the shorter's runs.
    b.addRecord(record("X1.DB", {{"ESP", 5, 1}}, "id-2", ""));
    b.addRecord(record("X2.DB", {{"ESP", 8, 1}, {"ESP", 2, 2}}, "id-2", ""));
    eval::Pool pool = b.result();
    EXPECT_EQ(pool.records, 3u);
    EXPECT_EQ(pooled(pool), std::make_pair(7.0, 140.0));
    EXPECT_TRUE(noted(pool, "only " + path("FINAL.DB") + " is pooled"));
    EXPECT_TRUE(noted(pool, "both are pooled in full"));
}

TEST(Identity, KeysAreStableAndParticipantLinesCompareByWords) {
    EXPECT_EQ(eval::participantLinesKey("  ADA   TESTER \n1 MAIN ST"),
              "ADA TESTER\n1 MAIN ST\n\n\n\n");
    EXPECT_EQ(eval::participantLinesKey("\n \n"), "");
    eval::RecordEvaluation r;
    eval::takeIdentityMeta("record_id", "3f2a", r);
    eval::takeIdentityMeta("participant_1", "ADA TESTER\n1 MAIN ST", r);
    eval::takeIdentityMeta("participant_2", "ADA TESTER\n2 HIGH ST", r);
    // Only the writer's numbered keys hold participant lines.
    eval::takeIdentityMeta("participant_", "BEN OTHER", r);
    eval::takeIdentityMeta("participant_note", "BEN OTHER", r);
    eval::takeIdentityMeta("schema_version", "1", r);
    EXPECT_EQ(eval::recordKey(r), "R-3f2a");
    EXPECT_EQ(r.participantLines.size(), 2u);
}

TEST(Export, NumbersKeepTheirTypeAndDatesAreDaysOrNothing) {
    EXPECT_EQ(eval::realText(1), "1.0");
    EXPECT_EQ(eval::realText(0), "0.0");
    EXPECT_EQ(eval::realText(0.25), "0.25");
    EXPECT_EQ(eval::realText(2.5e-7), "2.5e-07");
    EXPECT_EQ(eval::isoDateOf("02-03-1992"), "1992-02-03");
    EXPECT_EQ(eval::isoDateOf("02-29-1992"), "1992-02-29");
    for (const char* no : {"13-45-1992", "02-29-1991", "04-31-1992", "2-3-1992", "ab-cd-efgh"})
        EXPECT_EQ(eval::isoDateOf(no), "") << no;
}

TEST(Progress, ALineOnATerminalOnlyAndNothingElsewhere) {
    std::ostringstream quiet;
    {
        eval::Progress p(quiet, false, 3, 300);
        p.file(100);
        p.fileDone();
    }
    EXPECT_EQ(quiet.str(), "");

    std::ostringstream tty;
    eval::Progress p(tty, true, 500, 5000);
    for (int i = 0; i < 12; ++i) {
        p.file(10);
        p.trials(100000, 100000);
        p.fileDone();
    }
    p.file(10);
    p.trials(50000, 100000);
    // 12.5 of 500 equal files in 5 s: 195 s left.
    EXPECT_EQ(p.line(5), "aumi-eval: 12 of 500 files, 1,250,000 trials read, about 4 min left");
    EXPECT_LE(p.line(5).size(), 79u);
    EXPECT_EQ(tty.str(), "");  // not shown before a second has passed
}

// The whole tool: a record, the same participant's printout and a printout
// of a stranger with a date that names no day and no saved run.
TEST_F(Study, ExportWritesTidyTablesTheirDescriptionAndOneDatabase) {
    writeRecord(path("AUMI.DB"), {{"ESP", 9, 2}, {"PK", 6, 1}}, "id-ada", kAda);
    DatImage ada;
    saved(ada, 20, 0, {7, 9});
    saved(ada, 20, 1, {6});
    DatImage none;
    const std::string prn = path("AUMI.PRN");
    std::ofstream(prn, std::ios::binary) << printout(ada, {"ADA TESTER", "1 MAIN ST"}) +
                                                printout(none, {"BEN SECOND"}, "13-45-1992");
    const std::string out = path("study");
    const std::string cmd = std::string(AUMI_EVAL_BIN) + " --pool --export '" + out + "' '" + prn +
                            "' '" + path("AUMI.DB") + "' >/dev/null 2>'" + path("err") + "'";
    const int st = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(st));
    ASSERT_EQ(WEXITSTATUS(st), 0) << std::ifstream(path("err")).rdbuf();

    auto csv = [&](const std::string& name) {
        std::ifstream f(out + "/" + name + ".csv");
        std::vector<std::vector<std::string>> rows;
        std::string line;
        while (std::getline(f, line)) {
            std::vector<std::string> cells;
            std::string cell;
            bool quoted = false;
            for (char c : line) {
                if (c == '"') {
                    quoted = !quoted;
                } else if (c == ',' && !quoted) {
                    cells.push_back(cell);
                    cell.clear();
                } else {
                    cell += c;
                }
            }
            cells.push_back(cell);
            rows.push_back(cells);
        }
        return rows;
    };
    // Each table's header is the package's description of its columns.
    nlohmann::json pkg;
    std::ifstream(out + "/datapackage.json") >> pkg;
    EXPECT_EQ(pkg["profile"], "tabular-data-package");
    EXPECT_EQ(pkg["aumi_export_version"], eval::kExportVersion);
    std::map<std::string, std::vector<std::vector<std::string>>> t;
    for (const auto& res : pkg["resources"]) {
        const std::string name = res["name"];
        t[name] = csv(name);
        ASSERT_FALSE(t[name].empty()) << name;
        std::vector<std::string> names;
        for (const auto& f : res["schema"]["fields"]) {
            names.push_back(f["name"]);
            EXPECT_FALSE(f["description"].get<std::string>().empty());
        }
        EXPECT_EQ(t[name][0], names) << name;
        for (size_t i = 1; i < t[name].size(); ++i) EXPECT_EQ(t[name][i].size(), names.size());
    }
    auto col = [&](const std::string& table, const std::string& name) {
        const auto& h = t[table][0];
        return static_cast<size_t>(std::find(h.begin(), h.end(), name) - h.begin());
    };
    // Sources: printout, printout, record in the order read (records first).
    const auto& src = t["sources"];
    ASSERT_EQ(src.size(), 4u);
    EXPECT_EQ(src[1][col("sources", "kind")], "record");
    const std::string ada_key = src[1][col("sources", "participant")];
    EXPECT_EQ(ada_key, "R-id-ada");
    EXPECT_EQ(src[2][col("sources", "participant")], ada_key);  // her printout
    EXPECT_EQ(src[2][col("sources", "matched_source")], "1");
    EXPECT_EQ(src[2][col("sources", "date")], "1992-02-03");
    // The stranger: a printed date that is no day, no saved run, yet a row
    // with its generator tests.
    const auto& ben = src[3];
    EXPECT_NE(ben[col("sources", "participant")], ada_key);
    EXPECT_EQ(ben[col("sources", "printed_date")], "13-45-1992");
    EXPECT_EQ(ben[col("sources", "date")], "");
    EXPECT_EQ(ben[col("sources", "saved_runs")], "0");
    EXPECT_NE(ben[col("sources", "generator4_p")].find('.'), std::string::npos);
    std::set<std::string> benTests;
    for (size_t i = 1; i < t["tests"].size(); ++i)
        if (t["tests"][i][col("tests", "source")] == "3")
            benTests.insert(t["tests"][i][col("tests", "test")]);
    EXPECT_EQ(benTests, (std::set<std::string>{"generator4", "generator10"}));
    // Every p is a real number; the pool's tests have no source.
    bool pool = false;
    for (size_t i = 1; i < t["tests"].size(); ++i) {
        const auto& r = t["tests"][i];
        EXPECT_NE(r[col("tests", "p")].find_first_of(".e"), std::string::npos);
        EXPECT_NE(r[col("tests", "p_adjusted")].find_first_of(".e"), std::string::npos);
        pool = pool || r[col("tests", "scope")] == "pool";
    }
    EXPECT_TRUE(pool);
    // Two participants; every trial row is the record's, under her key.
    EXPECT_EQ(t["participants"].size(), 3u);
    EXPECT_EQ(t["trials"].size(), 41u);
    for (size_t i = 1; i < t["trials"].size(); ++i)
        EXPECT_EQ(t["trials"][i][col("trials", "participant")], ada_key);
    // The record's 2 runs and the printouts' 3 listed ones.
    EXPECT_EQ(t["runs"].size(), 6u);

    // The same tables, row for row, in the database.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2((out + "/study.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    for (const auto& [name, rows] : t) {
        sqlite3_stmt* q = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, ("SELECT count(*) FROM " + name).c_str(), -1, &q, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int64(q, 0), static_cast<int64_t>(rows.size()) - 1) << name;
        sqlite3_finalize(q);
    }
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(db, "SELECT typeof(p), typeof(claim) FROM tests LIMIT 1", -1, &q, nullptr);
    ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)), "real");
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(q, 1)), "integer");
    sqlite3_finalize(q);
    sqlite3_close(db);
}

TEST_F(Study, ARecordWithoutIdentifierHasOneKeyInEveryTable) {
    // Made before records had identifiers: its key comes from what its
    // copies share, known only once its first run is read, and its runs
    // and trials must carry the key its source row has.
    writeRecord(path("OLD.DB"), {{"ESP", 9, 1}, {"PK", 6, 1}}, "", "");
    fs::copy_file(path("OLD.DB"), path("COPY.DB"));
    const std::string out = path("study");
    const std::string cmd = std::string(AUMI_EVAL_BIN) + " --export '" + out + "' '" +
                            path("OLD.DB") + "' '" + path("COPY.DB") + "' >/dev/null 2>&1";
    const int st = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(st));
    ASSERT_EQ(WEXITSTATUS(st), 0);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2((out + "/study.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    auto number = [&](const char* sql) {
        sqlite3_stmt* q = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &q, nullptr), SQLITE_OK) << sql;
        const int64_t v = sqlite3_step(q) == SQLITE_ROW ? sqlite3_column_int64(q, 0) : -1;
        sqlite3_finalize(q);
        return v;
    };
    EXPECT_EQ(number("SELECT count(DISTINCT participant) FROM sources"), 1);
    EXPECT_EQ(number("SELECT count(*) FROM trials"), 80);
    for (const char* table : {"trials", "runs"}) {
        const std::string sql = std::string("SELECT count(*) FROM ") + table +
                                " t JOIN sources s USING (source) WHERE t.participant != "
                                "s.participant OR t.participant = ''";
        EXPECT_EQ(number(sql.c_str()), 0) << table;
    }
    sqlite3_close(db);
}

}  // namespace
}  // namespace aumi::testing
