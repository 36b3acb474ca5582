// The trial record in SQLite: made with its tables at the first open that
// may make it, written and read back, and left exactly as it is when it is
// not a record of ours; a damaged one set aside without overwriting.
#include "backends/record/sqlite_record.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace aumi::platform {
namespace {

namespace fs = std::filesystem;

// Each test gets its own directory from mkdtemp, with the record path AUMI.DB inside it; the
// destructor deletes the whole directory, so no test sees another's files.
struct SqliteRecordTest : ::testing::Test {
    fs::path dir;
    std::string db;
    SqliteRecordTest() {
        char tmpl[] = "/tmp/aumi-record-XXXXXX";
        dir = ::mkdtemp(tmpl);
        db = (dir / "AUMI.DB").string();
    }
    ~SqliteRecordTest() override { fs::remove_all(dir); }
    // The temporary stream is flushed and closed at the end of the statement, so a read straight
    // after sees every byte.
    void put(const fs::path& p, const std::string& bytes) {
        std::ofstream(p, std::ios::binary) << bytes;
    }
    std::string get(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

// Goes through one record's whole life: it is made, two runs are written, the recorder is reopened
// as if after a kill, and the file is checked through readRecord and through raw SQLite.
TEST_F(SqliteRecordTest, MadeWrittenAndReadBack) {
    auto rec = makeSqliteRecord(db);
    // Opening with false and no file reports kAbsent and creates nothing.
    EXPECT_EQ(rec->open(false, {}), TrialRecord::Opened::kAbsent);
    EXPECT_FALSE(fs::exists(db)) << "only a user run makes the record";
    // The pair passed here comes back from readRecord as baseline.savedRuns 12 and
    // baseline.abortCounter 3.
    ASSERT_EQ(rec->open(true, {12, 3}), TrialRecord::Opened::kOpen) << rec->failure();
    const int64_t a = rec->beginRun("ESP", 20);
    ASSERT_GT(a, 0) << rec->failure();
    // n % 4 == 0 holds for n = 4, 8, 12, 16 and 20, so five hits, which matches hits and trialHits
    // of 5 below.
    for (int n = 1; n <= 20; ++n) ASSERT_TRUE(rec->addTrial(a, n, 1, n % 4 + 1, n % 4 == 0));
    ASSERT_TRUE(rec->endRun(a, 5, format::outcome::kSaved, 13));
    const int64_t b = rec->beginRun("PK", 30);
    for (int n = 1; n <= 4; ++n) ASSERT_TRUE(rec->addTrial(b, n, 2, 2, true));
    // Run b already has a trial 4, so a second trial with that number is refused.
    EXPECT_FALSE(rec->addTrial(b, 4, 2, 2, true)) << "a trial is recorded once";
    // Run b never gets endRun, so it is still in progress when the recorder is destroyed.
    rec.reset();

    // Killed here: the next start finds run b in progress and cuts it off.
    rec = makeSqliteRecord(db);
    ASSERT_EQ(rec->open(false, {}), TrialRecord::Opened::kOpen);
    // The first call cuts off run b and returns 1. The second returns 0 because no run is left in
    // progress.
    EXPECT_EQ(rec->cutOffLatestRun(), 1);
    EXPECT_EQ(rec->cutOffLatestRun(), 0);
    rec.reset();

    RecordContents c;
    std::string why;
    ASSERT_EQ(readRecord(db, c, &why), RecordState::kOk) << why;
    EXPECT_EQ(c.schemaVersion, format::kRecordSchemaVersion);
    EXPECT_EQ(c.baseline.savedRuns, 12);
    EXPECT_EQ(c.baseline.abortCounter, 3);
    ASSERT_EQ(c.runs.size(), 2u);
    EXPECT_EQ(c.runs[0].mode, "ESP");
    EXPECT_EQ(c.runs[0].outcome, "saved");
    EXPECT_EQ(c.runs[0].hits, 5);
    EXPECT_EQ(c.runs[0].runNumber, 13);
    EXPECT_EQ(c.runs[0].trialRows, 20);
    EXPECT_EQ(c.runs[0].trialHits, 5);
    EXPECT_EQ(c.runs[0].badTrials, 0);
    // The cut-off run keeps the 4 hits from its four trials. Its run number stays 0 because it was
    // never saved.
    EXPECT_EQ(c.runs[1].outcome, "cut off");
    EXPECT_EQ(c.runs[1].hits, 4);
    EXPECT_EQ(c.runs[1].runNumber, 0);
    EXPECT_EQ(c.runs[1].trialRows, 4);

    // The columns as documented: ISO 8601 UTC times with milliseconds, the
    // write-ahead log, the application id.
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    // Returns the first column of the first row as text, or an empty string when there is no row
    // or the value is NULL.
    auto one = [&](const char* sql) {
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(h, sql, -1, &st, nullptr), SQLITE_OK) << sql;
        std::string out;
        if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
            out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
        return out;
    };
    EXPECT_EQ(one("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(one("PRAGMA application_id"), std::to_string(0x41554D49));
    const std::string started = one("SELECT started FROM runs WHERE id = 1");
    // The 24 characters are date, T, time to the second, a dot, three digits of milliseconds and
    // Z, so positions 10, 19 and 23 hold T, the dot and Z.
    EXPECT_EQ(started.size(), 24u) << started;
    EXPECT_EQ(started.substr(10, 1) + started.substr(19, 1) + started.substr(23), "T.Z") << started;
    EXPECT_EQ(one("SELECT count(*) FROM runs WHERE ended >= started AND id = 1"), "1");
    // The cut-off run has no end time.
    EXPECT_EQ(one("SELECT ended IS NULL FROM runs WHERE id = 2"), "1");
    EXPECT_EQ(one("SELECT min(ms) >= 0 AND max(ms) < 60000 FROM trials"), "1");
    sqlite3_close(h);
}

// Not a database, or a database of something else: refused, untouched,
// reported; --repair's setting aside moves it under a free name.
TEST_F(SqliteRecordTest, ARecordNotOursIsLeftAsItIsAndSetAside) {
    // 4096 bytes of 'x' have no SQLite header, so SQLite refuses the file.
    put(db, std::string(4096, 'x'));
    auto rec = makeSqliteRecord(db);
    EXPECT_EQ(rec->open(true, {}), TrialRecord::Opened::kFailed);
    EXPECT_NE(rec->failure().find("file is not a database"), std::string::npos) << rec->failure();
    rec.reset();
    // The failed open left the file byte for byte as it was.
    EXPECT_EQ(get(db), std::string(4096, 'x'));
    RecordContents c;
    std::string why;
    EXPECT_EQ(readRecord(db, c, &why), RecordState::kDamaged) << why;

    // A file already holding the plain .damaged name forces setRecordAside to take the next free
    // name, .damaged.1, and to leave the earlier file alone.
    put(dir / "AUMI.DB.damaged", "earlier");
    const std::string to = setRecordAside(db, &why);
    EXPECT_EQ(to, db + ".damaged.1") << why;
    EXPECT_FALSE(fs::exists(db));
    EXPECT_EQ(get(to), std::string(4096, 'x'));
    EXPECT_EQ(get(dir / "AUMI.DB.damaged"), "earlier");

    // A valid SQLite database with an unrelated table, which the recorder must still refuse as not
    // its own.
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(h, "CREATE TABLE notes(x); INSERT INTO notes VALUES (1)", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(h);
    const std::string before = get(db);
    rec = makeSqliteRecord(db);
    EXPECT_EQ(rec->open(true, {}), TrialRecord::Opened::kFailed);
    EXPECT_NE(rec->failure().find("not a trial record"), std::string::npos) << rec->failure();
    rec.reset();
    EXPECT_EQ(get(db), before);
    EXPECT_EQ(readRecord(db, c, &why), RecordState::kDamaged);
}

// AUMI.DAT is a symlink into scores, so the record goes beside the real file. The expected path
// goes through canonical(dir) because the temporary directory may itself be reached through a
// link.
TEST_F(SqliteRecordTest, TheRecordLivesBesideTheRealDataFile) {
    fs::create_directory(dir / "scores");
    put(dir / "scores" / "AUMI.DAT", "x");
    fs::create_symlink("scores/AUMI.DAT", dir / "AUMI.DAT");
    EXPECT_EQ(recordPathBeside((dir / "AUMI.DAT").string()),
              (fs::canonical(dir) / "scores" / "AUMI.DB").string());
}

}  // namespace
}  // namespace aumi::platform
