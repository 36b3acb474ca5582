// aumi-eval on trial records written by the program's own SQLite backend:
// the figures against exact fractions, damaged and foreign databases, a
// record beside a printout of the same player, and the trials CSV.
#include "eval/judge/record.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "backends/record/sqlite_record.h"
#include "eval/eval_support.h"
#include "eval/judge/textwrap.h"
#include "format/record_schema.h"

namespace aumi::testing {
namespace {

namespace fs = std::filesystem;
namespace outcome = format::outcome;

struct ScriptedRun {
    const char* mode;
    std::vector<int> hitsAt;  // the trials (from 1) that hit
    int done;                 // trials scored
    std::string_view outcome;
    int runNumber;
};

// Five runs of 20 trials: ESP saved (9 hits, run number 2: one run was
// saved before the record began), PK saved (3 hits), ESP cut off after 5
// trials (4 hits), PK not saved (3 hits), PK in progress after 2 trials
// (1 hit). Trial g (from 0, over all runs) has target (5g + g/7) mod 4 + 1;
// a miss guesses the next box.
const std::vector<ScriptedRun> kRuns = {
    {"ESP", {1, 2, 3, 4, 5, 6, 7, 12, 15}, 20, format::outcome::kSaved, 2},
    {"PK", {11, 14, 18}, 20, format::outcome::kSaved, 1},
    {"ESP", {1, 3, 4, 5}, 5, format::outcome::kCutOff, 0},
    {"PK", {2, 9, 17}, 20, format::outcome::kNotSaved, 0},
    {"PK", {2}, 2, format::outcome::kInProgress, 0},
};

void writeRecord(const std::string& path, const std::vector<ScriptedRun>& runs) {
    auto rec = platform::makeSqliteRecord(path);
    ASSERT_EQ(rec->open(true, {1, 0}), platform::TrialRecord::Opened::kOpen) << rec->failure();
    int g = 0;
    for (const ScriptedRun& r : runs) {
        const int64_t id = rec->beginRun(r.mode, 20);
        ASSERT_GT(id, 0) << rec->failure();
        int hits = 0;
        for (int n = 1; n <= r.done; ++n, ++g) {
            const int target = (5 * g + g / 7) % 4 + 1;
            const bool hit = std::find(r.hitsAt.begin(), r.hitsAt.end(), n) != r.hitsAt.end();
            hits += hit;
            ASSERT_TRUE(rec->addTrial(id, n, target, hit ? target : target % 4 + 1, hit));
        }
        if (r.outcome == format::outcome::kCutOff) {
            ASSERT_EQ(rec->cutOffLatestRun(), 1) << rec->failure();
        } else if (r.outcome != format::outcome::kInProgress) {
            ASSERT_TRUE(rec->endRun(id, hits, r.outcome, r.runNumber)) << rec->failure();
        }
    }
}

// The participant lines a record keeps in meta, as the participant form
// saved them: a printout is matched to the record only by them.
void keepParticipant(const std::string& path, const std::string& lines) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    const std::string sql = "INSERT INTO meta VALUES ('" +
                            std::string(format::metakey::kParticipantPrefix) + "1', '" + lines +
                            "');" + "PRAGMA wal_checkpoint(TRUNCATE)";
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

struct RecordFiles : ::testing::Test {
    fs::path dir;
    RecordFiles() {
        char tmpl[] = "/tmp/aumi-eval-record-XXXXXX";
        dir = ::mkdtemp(tmpl);
    }
    ~RecordFiles() override { fs::remove_all(dir); }
    std::string path(const std::string& name) { return (dir / name).string(); }
    static std::string slurp(const std::string& p) {
        std::ifstream f(p, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    struct Outcome {
        int status = -1;
        std::string out, err;
    };
    Outcome run(const std::string& args) {
        const std::string out = path("out.txt");
        const std::string err = path("err.txt");
        const std::string cmd =
            std::string(AUMI_EVAL_BIN) + " " + args + " >'" + out + "' 2>'" + err + "'";
        const int st = std::system(cmd.c_str());
        return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, slurp(out), slurp(err)};
    }
};

const eval::Row& overallRow(const eval::RecordEvaluation& r, int mode) {
    for (const eval::Row& row : r.rows)
        if (row.mode == mode && row.trials == 0) return row;
    static const eval::Row none;
    ADD_FAILURE() << "no overall row of mode " << mode;
    return none;
}

TEST_F(RecordFiles, FiguresAgreeWithExactFractions) {
    const std::string db = path("AUMI.DB");
    writeRecord(db, kRuns);
    eval::RecordEvaluation r;
    std::string why;
    ASSERT_TRUE(eval::evaluateRecord(db, r, &why)) << why;

    // Expected figures: exact fractions (Python's fractions module, sums of
    // binomial and multinomial terms), printed as doubles.
    EXPECT_FALSE(r.flagged()) << r.findings.front();
    EXPECT_EQ(r.runs, 5);
    EXPECT_EQ(r.saved, 2);
    EXPECT_EQ(r.cutOff, 1);
    EXPECT_EQ(r.notSaved, 1);
    EXPECT_EQ(r.inProgress, 1);
    EXPECT_EQ(r.trials, 67);
    EXPECT_EQ(r.hits, 20);
    const eval::Row& esp = overallRow(r, eval::kEsp);
    EXPECT_EQ(esp.b.hits, 9);
    EXPECT_EQ(esp.b.trials, 20);
    EXPECT_NEAR(esp.b.pOne, 0.04092516770651855, 1e-14);
    EXPECT_NEAR(esp.b.pTwo, 0.06523779257167917, 1e-14);
    EXPECT_NEAR(overallRow(r, eval::kPk).b.pTwo, 0.4393741000631053, 1e-14);
    EXPECT_NEAR(overallRow(r, eval::kBoth).b.pTwo, 0.4668097611024688, 1e-14);
    // Every recorded trial, broken-off runs included: 20 hits in 67.
    EXPECT_EQ(r.allTrials[eval::kBoth].hits, 20);
    EXPECT_NEAR(r.allTrials[eval::kBoth].pTwo, 0.39668201859679714, 1e-14);
    ASSERT_EQ(r.broken.size(), 3u);
    EXPECT_EQ(r.broken[0].outcome, format::outcome::kCutOff);
    EXPECT_EQ(r.broken[0].done, 5);
    EXPECT_EQ(r.broken[0].hits, 4);

    // Targets 19, 19, 19, 10: chi-square 243/67, exact multinomial p.
    EXPECT_EQ(r.targets, (std::array<int64_t, 4>{19, 19, 19, 10}));
    EXPECT_NEAR(r.targetsChi2, 3.626865671641791, 1e-12);
    EXPECT_TRUE(r.targetsExact);
    EXPECT_NEAR(r.targetsP.p, 0.3174165788617576, 1e-12);
    // Halves of the two saved runs: 5 pairs hit only first, 3 only second;
    // exact McNemar p = 2 (1 + 8 + 28 + 56) / 256.
    EXPECT_EQ(r.firstOnly, 5);
    EXPECT_EQ(r.secondOnly, 3);
    EXPECT_DOUBLE_EQ(r.declineP.p, 186.0 / 256);

    // The cumulative deviation at three points: after trial 1 (a hit),
    // after the first run (9 hits) and after the last trial (20 hits), with
    // the envelope 1.96 sqrt(3n/16).
    ASSERT_EQ(r.deviation.size(), 67u);
    const struct {
        size_t n;
        double deviation, envelope;
    } points[] = {{1, 0.75, 0.8487048957087499},
                  {20, 4.0, 3.7955236792832685},
                  {67, 3.25, 6.946948970591334}};
    for (const auto& p : points) {
        const eval::DeviationPoint& d = r.deviation[p.n - 1];
        EXPECT_EQ(d.n, static_cast<int64_t>(p.n));
        EXPECT_NEAR(d.deviation, p.deviation, 1e-12) << p.n;
        EXPECT_NEAR(d.envelope, p.envelope, 1e-12) << p.n;
    }
    // The family: hits of ESP, PK and both, the scatter of both modes' two
    // 20-trial runs, the targets, the decline and all recorded trials.
    EXPECT_EQ(r.tests.size(), 7u);
}

TEST(UniformFour, ExactAgainstFractionsAndAtTheLimits) {
    // P(sum of squares >= seen) for four equally likely boxes, from exact
    // fractions (Python, every composition of n).
    EXPECT_NEAR(eval::uniformFourExact({19, 19, 19, 10}).p, 0.3174165788617576, 1e-12);
    EXPECT_DOUBLE_EQ(eval::uniformFourExact({1, 1, 1, 1}).p, 1.0);
    EXPECT_DOUBLE_EQ(eval::uniformFourExact({4, 0, 0, 0}).p, 4.0 / 256);
    // All of 1,000 in one box: 4^-999, below a double, with its logarithm.
    const eval::PValue far = eval::uniformFourExact({1000, 0, 0, 0});
    EXPECT_EQ(far.p, 0);
    EXPECT_NEAR(far.lg, -999 * std::log10(4.0), 1e-9);
}

TEST_F(RecordFiles, DamagedAndForeignDatabasesAreInputErrors) {
    const std::string good = path("AUMI.DB");
    writeRecord(good, kRuns);
    sqlite3* db = nullptr;
    {
        // Checkpoint the log into the database so the file holds it all.
        ASSERT_EQ(sqlite3_open(good.c_str(), &db), SQLITE_OK);
        sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE); PRAGMA journal_mode = DELETE", nullptr,
                     nullptr, nullptr);
        sqlite3_close(db);
    }
    const std::string bytes = slurp(good);
    ASSERT_GT(bytes.size(), 8192u);
    auto make = [&](const std::string& name, const std::string& content) {
        std::ofstream(path(name), std::ios::binary) << content;
        return path(name);
    };
    auto sql = [&](const std::string& name, const char* statements) {
        sqlite3* d = nullptr;
        EXPECT_EQ(sqlite3_open(path(name).c_str(), &d), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(d, statements, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(d);
        return path(name);
    };
    std::string garbled = bytes;
    for (size_t i = 4096; i < garbled.size(); ++i) garbled[i] = static_cast<char>(i * 31);
    const struct {
        std::string file;
        std::string want;
    } cases[] = {
        {make("garbled.db", garbled), "damaged: "},
        {make("header-only.db", bytes.substr(0, 100)), "damaged: "},
        {sql("foreign.db", "CREATE TABLE t(x)"), "not a trial record (it has no meta table)"},
        {sql("later.db",
             "CREATE TABLE meta(key, value); INSERT INTO meta VALUES "
             "('schema_version', 3)"),
         "not a trial record of schema 1 or 2 (its meta says schema 3)"},
        {sql("unlinked.db",
             "CREATE TABLE meta(key, value); INSERT INTO meta VALUES ('schema_version', 2);"
             "CREATE TABLE runs(id, started, ended, mode, trials, hits, outcome, run_number);"
             "CREATE TABLE trials(run_id, n, target, guess, hit, ms)"),
         "not a trial record of schema 1 or 2: its table runs has no column link"},
        {sql("view.db",
             "CREATE TABLE meta(key, value); INSERT INTO meta VALUES ('schema_version', 1);"
             "CREATE VIEW runs AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 "
             "FROM c) SELECT x FROM c; CREATE TABLE trials(x)"),
         "not read: it defines a view (runs)"},
        {sql("no-runs.db",
             "CREATE TABLE meta(key, value); INSERT INTO meta VALUES "
             "('schema_version', 1)"),
         "not a trial record of schema 1 or 2: no such table: runs"},
    };
    std::string files;
    for (const auto& c : cases) {
        eval::RecordEvaluation r;
        std::string why;
        EXPECT_FALSE(eval::evaluateRecord(c.file, r, &why)) << c.file;
        EXPECT_NE(why.find(c.want), std::string::npos) << c.file << ": " << why;
        files += " '" + c.file + "'";
    }
    // The tool: each is an input error of its own, the good record is
    // still evaluated.
    Outcome o = run("--json" + files + " '" + good + "'");
    EXPECT_EQ(o.status, 1) << o.err;
    for (const auto& c : cases) EXPECT_NE(o.err.find(c.file + ": "), std::string::npos) << o.err;
    const auto j = nlohmann::json::parse(o.out);
    ASSERT_EQ(j["printouts"].size(), 1u);
    EXPECT_EQ(j["printouts"][0]["kind"], "record");
    EXPECT_EQ(j["errors"].size(), std::size(cases));
}

TEST_F(RecordFiles, RowsThatDoNotAddUpFlagTheRecord) {
    const struct {
        const char* edit;
        const char* want;
    } cases[] = {
        {"UPDATE trials SET hit = 0 WHERE run_id = 1 AND n = 1",
         "run 1, trial 1: n, target, guess and hit do not add up"},
        {"UPDATE runs SET hits = 10 WHERE id = 1",
         "run 1: its hits read 10, its trials add up to 9"},
        {"DELETE FROM trials WHERE run_id = 2 AND n = 20",
         "run 2: saved, but 19 of its 20 trials are recorded"},
        {"UPDATE runs SET mode = 'ESPX' WHERE id = 2", "run 2: mode 'ESPX' is neither ESP nor PK"},
        {"UPDATE trials SET n = 30 WHERE run_id = 1 AND n = 20",
         "run 1, trial 30: n, target, guess and hit do not add up"},
    };
    for (const auto& c : cases) {
        const std::string db = path("edited.db");
        fs::remove(db);
        writeRecord(db, kRuns);
        sqlite3* d = nullptr;
        ASSERT_EQ(sqlite3_open(db.c_str(), &d), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(d, c.edit, nullptr, nullptr, nullptr), SQLITE_OK) << c.edit;
        sqlite3_close(d);
        eval::RecordEvaluation r;
        std::string why;
        ASSERT_TRUE(eval::evaluateRecord(db, r, &why)) << why;
        ASSERT_TRUE(r.flagged()) << c.edit;
        EXPECT_EQ(r.findings[0], c.want) << c.edit;
        // Left out of the pool, as a flagged printout is.
        Outcome o = run("--json --pool '" + db + "'");
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(nlohmann::json::parse(o.out)["pool"]["records"], 0) << c.edit;
    }
}

// The trials' rows are read in the order of their row ids where those
// follow the keys, and through the index where they do not: either way the
// same report, odd rows (of no run, of an id that is no whole number, an n
// out of its run) included.
TEST_F(RecordFiles, TheOrderOfTheRowsInTheFileChangesNothing) {
    const std::string made = path("made.db");
    writeRecord(made, kRuns);
    std::string reports[2];
    for (int reversed = 0; reversed < 2; ++reversed) {
        const fs::path folder = dir / (reversed ? "reversed" : "ordered");
        fs::create_directory(folder);
        const std::string db = (folder / "AUMI.DB").string();
        fs::copy_file(made, db);
        const std::string sql =
            "INSERT INTO trials(run_id, n, target, guess, hit, ms) VALUES"
            " (99, 1, 1, 1, 1, 0), (NULL, 1, 1, 2, 0, 0), ('x', 1, 1, 1, 1, 0),"
            " (2.5, 1, 1, 1, 1, 0), (1, 21, 1, 1, 1, 0), (4, 'a', 1, 1, 1, 0);"
            "CREATE TEMP TABLE t AS SELECT * FROM trials; DELETE FROM trials;"
            "INSERT INTO trials SELECT * FROM t ORDER BY " +
            std::string(reversed ? "run_id DESC, n DESC" : "run_id, n") +
            "; PRAGMA wal_checkpoint(TRUNCATE)";
        sqlite3* d = nullptr;
        ASSERT_EQ(sqlite3_open(db.c_str(), &d), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(d, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(d);
        sqlite3_close(d);
        const Outcome o = run("'" + db + "'");
        EXPECT_EQ(o.status, 0) << o.err;
        reports[reversed] = std::regex_replace(o.out, std::regex(folder.string()), "DIR");
    }
    EXPECT_NE(reports[0].find("3 trials belong to no run"), std::string::npos);
    EXPECT_NE(reports[0].find("run 4, trial after trial 20: n is 'a'"), std::string::npos);
    EXPECT_TRUE(reports[0] == reports[1]) << "in key order:\n"
                                          << reports[0] << "\nreversed:\n"
                                          << reports[1];
}

TEST_F(RecordFiles, RecordAndPrintoutOfOnePlayerArePooledOnce) {
    // AUMI.DAT: one ESP run of 7 saved before the record began, then the
    // record's two saved runs (ESP 9 as ESP run 2, PK 3 as PK run 1).
    DatImage d;
    saved(d, 20, 0, {7, 9});
    saved(d, 20, 1, {3});
    const std::string prn = path("AUMI.PRN");
    std::ofstream(prn, std::ios::binary) << printout(d, {"ADA TESTER"});
    const std::string db = path("AUMI.DB");
    writeRecord(db, kRuns);
    keepParticipant(db, "ADA TESTER");
    // Another player's record whose ESP run 2 scored otherwise.
    std::vector<ScriptedRun> other = {{"ESP", {1, 2}, 20, format::outcome::kSaved, 2}};
    const std::string otherDb = path("OTHER.DB");
    writeRecord(otherDb, other);

    const std::string csv = path("trials.csv");
    Outcome o = run("--json --pool --trials-csv '" + csv + "' '" + prn + "' '" + db + "' '" +
                    otherDb + "'");
    ASSERT_EQ(o.status, 0) << o.err;
    const auto j = nlohmann::json::parse(o.out);
    ASSERT_EQ(j["printouts"].size(), 3u);
    EXPECT_EQ(j["printouts"][0]["kind"], "printout");
    const auto& pool = j["pool"];
    EXPECT_EQ(pool["printouts"], 1);
    EXPECT_EQ(pool["records"], 2);
    // ESP: 7 (the printout's own run) + 9 (from the record) + 2 (the other
    // record); PK: 3 once.
    std::map<std::string, std::pair<int, int>> hits;
    for (const auto& row : pool["evaluation"])
        if (row["trials_per_run"].is_null()) hits[row["mode"]] = {row["hits"], row["trials"]};
    EXPECT_EQ(hits["ESP"], std::make_pair(18, 60));
    EXPECT_EQ(hits["PK"], std::make_pair(3, 20));
    bool said = false;
    for (const auto& n : pool["notes"])
        said = said || n.get<std::string>().find("is the same player's as the trial record") !=
                           std::string::npos;
    EXPECT_TRUE(said) << pool["notes"].dump();

    // Every trial of both records, one row each, in time order.
    std::istringstream rows(slurp(csv));
    std::string line;
    std::getline(rows, line);
    EXPECT_EQ(line,
              "participant,run,mode,trials_per_run,outcome,run_number,n,target,guess,hit,ms,time");
    std::vector<std::string> lines;
    while (std::getline(rows, line)) lines.push_back(line);
    ASSERT_EQ(lines.size(), 67u + 20u);
    EXPECT_EQ(lines[0].rfind(db + ",1,ESP,20,saved,2,1,1,1,1,", 0), 0u) << lines[0];
    EXPECT_EQ(lines[40].rfind(db + ",3,ESP,20,cut off,,1,", 0), 0u) << lines[40];
}

// A record begun with AUMI.DAT holds every run of the printout's table:
// each is taken from the record once, however many share the table.
TEST_F(RecordFiles, ARecordHoldingEveryRunOfATableLeavesThePrintoutNone) {
    DatImage d;
    saved(d, 20, 0, {3, 5});
    const std::string prn = path("AUMI.PRN");
    std::ofstream(prn, std::ios::binary) << printout(d, {"ADA TESTER"});
    const std::string db = path("AUMI.DB");
    writeRecord(db, {{"ESP", {1, 2, 3}, 20, format::outcome::kSaved, 1},
                     {"ESP", {4, 5, 6, 7, 8}, 20, format::outcome::kSaved, 2}});
    keepParticipant(db, "ADA TESTER");

    Outcome o = run("--json --pool '" + prn + "' '" + db + "'");
    ASSERT_EQ(o.status, 0) << o.err;
    const auto pool = nlohmann::json::parse(o.out)["pool"];
    std::map<std::string, std::pair<int, int>> hits;
    for (const auto& row : pool["evaluation"])
        if (row["trials_per_run"].is_null()) hits[row["mode"]] = {row["hits"], row["trials"]};
    EXPECT_EQ(hits["ESP"], std::make_pair(8, 40));
    ASSERT_EQ(pool["notes"].size(), 1u);
    EXPECT_NE(pool["notes"][0].get<std::string>().find(
                  "2 runs are taken from the record, the 0 saved before the record began"),
              std::string::npos)
        << pool["notes"].dump();
}

TEST_F(RecordFiles, TextCsvAndSvgShowTheRecord) {
    const std::string db = path("AUMI.DB");
    writeRecord(db, kRuns);
    Outcome text = run("--svg '" + path("p.svg") + "' '" + db + "'");
    ASSERT_EQ(text.status, 0) << text.err;
    for (const char* want :
         {"Record 1: ", "3 runs were broken off (1 cut off, 1 not saved, 1 in progress)", "run 3, ",
          "ESP 20 trials, cut off after 5 trials: 4 hits", "Cumulative deviation (hits - trials/4)",
          "exact multinomial p 0.3174", "exact McNemar p 0.7266", "        67 "}) {
        EXPECT_NE(text.out.find(want), std::string::npos) << want << "\n" << text.out;
    }
    const std::string svg = slurp(path("p.svg"));
    EXPECT_NE(svg.find("class=\"deviation\""), std::string::npos);
    EXPECT_NE(svg.find("class=\"envelope\""), std::string::npos);

    Outcome csv = run("--csv '" + db + "'");
    ASSERT_EQ(csv.status, 0) << csv.err;
    std::istringstream lines(csv.out);
    std::string header;
    std::getline(lines, header);
    size_t columns = std::count(header.begin(), header.end(), ',');
    int recorded = 0;
    for (std::string l; std::getline(lines, l);) {
        EXPECT_EQ(static_cast<size_t>(std::count(l.begin(), l.end(), ',')), columns) << l;
        recorded += l.find(",recorded,") != std::string::npos;
    }
    EXPECT_EQ(recorded, 3);  // ESP, PK and both over every recorded trial
}

// One table, 30 ESP runs of 20 trials that all scored 5, gets the same words
// from a printout, from the pool and from a trial record; only the adjusted
// p differs, each family holding other tests beside the table's.
TEST_F(RecordFiles, EveryLineOfTheTextReportFitsEightyColumns) {
    // A printout with full top tens in both modes, a long name and a long
    // file name; a record with cut-off and given-up runs that keeps the
    // printout's participant lines but not its runs (a note in the pool);
    // a record of more cut-off runs than are listed one by one.
    DatImage d;
    saved(d, 20, 0, {5, 9, 6, 7, 8, 4, 3, 11, 12, 2, 10});
    saved(d, 30, 1, {7, 8, 9, 10, 11, 12, 13, 14, 15, 6, 5});
    saved(d, 40, 0, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20});
    const std::string long33 = "Maximiliane Ottilie Wigglesworth-";
    const std::string folder = path(std::string(70, 'f'));
    fs::create_directory(folder);
    const std::string prn = folder + "/AUMI.PRN";
    std::ofstream(prn, std::ios::binary)
        << printout(d, {long33, long33, long33, long33, long33}, "13-45-1992");
    const std::string db = path("AUMI.DB");
    writeRecord(db, kRuns);
    // The printout's participant lines, but not its runs: a pair that looks alike.
    keepParticipant(db, long33 + "\n" + long33 + "\n" + long33 + "\n" + long33 + "\n" + long33);
    std::vector<ScriptedRun> cut(eval::kBrokenListed + 3, {"PK", {1}, 2, outcome::kCutOff, 0});
    cut.push_back({"ESP", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, 20, outcome::kSaved, 1});
    const std::string cutDb = path("CUT.DB");
    writeRecord(cutDb, cut);

    Outcome o = run("--pool '" + prn + "' '" + db + "' '" + cutDb + "'");
    ASSERT_EQ(o.status, 0) << o.err;
    for (const char* want : {"and 3 more", "Note: ", "Var chi2 (df)", "Top ten"})
        EXPECT_NE(o.out.find(want), std::string::npos) << want << "\n" << o.out;
    std::istringstream lines(o.out);
    int n = 0;
    for (std::string l; std::getline(lines, l); ++n)
        EXPECT_LE(eval::columns(l), eval::kTextWidth) << "line " << n + 1 << ": " << l;
    EXPECT_GT(n, 100);

    // Prose wraps at blanks with its hanging indent; a word wider than a
    // line is cut where the line ends; code points count, not bytes.
    std::ostringstream para;
    eval::paragraph(para, "  - ", "d\u00e9j\u00e0 vu: the runs of /a/very/long/path and more",
                    "    ", 20);
    EXPECT_EQ(para.str(),
              "  - d\u00e9j\u00e0 vu: the\n"
              "    runs of\n"
              "    /a/very/long/pat\n"
              "    h and more\n");
}

TEST_F(RecordFiles, OneTableGetsTheSameVerdictFromAPrintoutThePoolAndARecord) {
    DatImage d;
    saved(d, 20, 0, std::vector<int>(30, 5));
    const std::string prn = path("AUMI.PRN");
    std::ofstream(prn, std::ios::binary) << printout(d, {"ADA TESTER"});
    std::vector<ScriptedRun> runs;
    for (int i = 1; i <= 30; ++i)
        runs.push_back({"ESP", {1, 2, 3, 4, 5}, 20, format::outcome::kSaved, i});
    const std::string db = path("AUMI.DB");
    writeRecord(db, runs);

    // The verdict's lines on the table: the hits and the scatter.
    auto words = [](const std::string& text) {
        std::vector<std::string> out;
        // Each item of the verdict as one line: its wrapped lines rejoined.
        std::istringstream in(std::regex_replace(text, std::regex("\n    (?=\\S)"), " "));
        for (std::string l; std::getline(in, l);) {
            if (l.rfind("  - ESP, all saved runs: ", 0) == 0 ||
                l.rfind("  - The scores of ", 0) == 0)
                out.push_back(
                    std::regex_replace(l, std::regex("adjusted p = \\S+"), "adjusted p = *"));
        }
        return out;
    };
    const Outcome printed = run("'" + prn + "'");
    const Outcome pooled = run("--pool '" + prn + "'");
    const Outcome recorded = run("'" + db + "'");
    ASSERT_EQ(printed.status, 0) << printed.err;
    ASSERT_EQ(pooled.status, 0) << pooled.err;
    ASSERT_EQ(recorded.status, 0) << recorded.err;
    const auto want = words(printed.out);
    ASSERT_EQ(want.size(), 2u) << printed.out;
    EXPECT_NE(want[1].find("The scores of ESP 20 trials scatter less than chance allows: adjusted "
                           "p = * (variance chi-square 0.000 with 29 df"),
              std::string::npos)
        << want[1];
    EXPECT_NE(want[1].find("Scores this alike are a sign of invented or copied figures."),
              std::string::npos)
        << want[1];
    const size_t pool = pooled.out.find("Pooled exact tests over 1 printout");
    ASSERT_NE(pool, std::string::npos) << pooled.out;
    EXPECT_EQ(words(pooled.out.substr(pool)), want) << pooled.out.substr(pool);
    EXPECT_EQ(words(recorded.out), want) << recorded.out;
}

}  // namespace
}  // namespace aumi::testing
