#include "backends/record/sqlite_record.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "backends/record/record_rows.h"
#include "backends/record/seal.h"

namespace aumi::platform {

namespace {

// "AUMI" in the database header, so that the file says what it is.
constexpr int kApplicationId = 0x41554D49;
// How long a write waits for another program that holds the database (a
// reader never blocks it in a write-ahead log; only another writer does).
constexpr int kBusyMs = 50;

const char* const kSchema =
    "CREATE TABLE runs(id INTEGER PRIMARY KEY, started TEXT, ended TEXT, mode TEXT,"
    " trials INTEGER, hits INTEGER, outcome TEXT, run_number INTEGER, link BLOB,"
    " outcome_link BLOB);"
    "CREATE TABLE trials(run_id INTEGER, n INTEGER, target INTEGER, guess INTEGER,"
    " hit INTEGER, ms INTEGER, link BLOB, PRIMARY KEY(run_id, n));"
    "CREATE TABLE meta(key TEXT PRIMARY KEY, value);";

std::string utcNow() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    gmtime_r(&ts.tv_sec, &tm);
    char buf[40];
    size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    std::snprintf(buf + n, sizeof buf - n, ".%03ldZ", ts.tv_nsec / 1000000);
    return buf;
}

int64_t monotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The database's message, with the system's reason when there is one.
std::string reasonOf(sqlite3* db, int rc) {
    if (db == nullptr) return sqlite3_errstr(rc);
    std::string why = sqlite3_errmsg(db);
    int e = sqlite3_system_errno(db);
    if (e != 0 && why.find(std::strerror(e)) == std::string::npos)
        why += std::string(" (") + std::strerror(e) + ")";
    return why;
}

bool damagedCode(int rc) {
    rc &= 0xff;
    return rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT;
}

// One prepared statement, finalised when it goes.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql) {
        rc_ = sqlite3_prepare_v2(db, sql, -1, &st_, nullptr);
    }
    ~Statement() { sqlite3_finalize(st_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool ok() const { return rc_ == SQLITE_OK; }
    int rc() const { return rc_; }
    sqlite3_stmt* get() { return st_; }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return rc_ = sqlite3_step(st_); }
    int64_t integer(int col) { return sqlite3_column_int64(st_, col); }
    bool isNull(int col) { return sqlite3_column_type(st_, col) == SQLITE_NULL; }
    std::string text(int col) {
        auto* p = sqlite3_column_text(st_, col);
        return p ? reinterpret_cast<const char*>(p) : "";
    }

  private:
    sqlite3_stmt* st_ = nullptr;
    int rc_;
};

void bindText(sqlite3_stmt* st, int i, std::string_view s) {
    sqlite3_bind_text(st, i, s.data(), int(s.size()), SQLITE_TRANSIENT);
}

void bindLink(sqlite3_stmt* st, int i, const seal::Link& l) {
    sqlite3_bind_blob(st, i, l.data(), int(l.size()), SQLITE_TRANSIENT);
}

class SqliteRecord : public TrialRecord {
  public:
    explicit SqliteRecord(std::string path) : path_(std::move(path)) {}
    ~SqliteRecord() override {
        sqlite3_finalize(insertTrial_);
        sqlite3_close_v2(db_);
    }

    Opened open(bool create, const RecordBaseline& baseline) override {
        struct stat st {};
        bool made = false;
        if (::lstat(path_.c_str(), &st) != 0) {
            if (errno != ENOENT) return fail("cannot open", std::strerror(errno)), Opened::kFailed;
            if (!create) return Opened::kAbsent;
            made = true;
        } else if (!S_ISREG(st.st_mode)) {
            return fail("cannot open", "it is not a regular file"), Opened::kFailed;
        }
        const Opened result = openOrMake(create, baseline);
        if (result == Opened::kFailed) {
            sqlite3_finalize(insertTrial_);
            insertTrial_ = nullptr;
            sqlite3_close_v2(db_);
            db_ = nullptr;
            // A record this open began to make and could not finish (a full
            // disk) holds nothing: the folder is left as it was.
            if (made)
                for (const char* suffix : {"-wal", "-shm", ""}) ::unlink((path_ + suffix).c_str());
        }
        return result;
    }

  private:
    Opened openOrMake(bool create, const RecordBaseline& baseline) {
        int flags =
            SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | (create ? SQLITE_OPEN_CREATE : 0);
        int rc = sqlite3_open_v2(path_.c_str(), &db_, flags, nullptr);
        if (rc != SQLITE_OK) {
            // SQLite's own message does not say why a new file cannot be
            // made; the folder's permission does.
            const auto slash = path_.rfind('/');
            const std::string dir = slash == std::string::npos ? "." : path_.substr(0, slash + 1);
            if (!create || ::access(dir.c_str(), W_OK | X_OK) == 0)
                return fail("cannot open", reasonOf(db_, rc)), Opened::kFailed;
            return fail("cannot make",
                        std::string("its folder cannot be written (") + std::strerror(errno) + ")"),
                   Opened::kFailed;
        }
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, kBusyMs);

        // Read before anything is written: a file that is no database, or
        // another one, is left exactly as it is.
        int64_t objects = 0;
        {
            Statement q(db_, "SELECT count(*) FROM sqlite_master");
            if (!q.ok() || q.step() != SQLITE_ROW)
                return fail("cannot read", reasonOf(db_, q.rc())), Opened::kFailed;
            objects = q.integer(0);
        }
        int64_t version = format::kRecordSchemaVersion;
        if (objects != 0) {
            Statement q(db_, "SELECT value FROM meta WHERE key = 'schema_version'");
            if (!q.ok() || q.step() != SQLITE_ROW) version = 0;
            if (version != 0) version = q.integer(0);
            if (version < format::kRecordSchemaFirst || version > format::kRecordSchemaVersion) {
                return fail("cannot use",
                            "it is not a trial record of schema " + format::kRecordSchemaNames),
                       Opened::kFailed;
            }
        }
        {
            Statement q(db_, "PRAGMA journal_mode = WAL");
            if (!q.ok() || q.step() != SQLITE_ROW || q.text(0) != "wal")
                return fail("cannot open", reasonOf(db_, q.rc())), Opened::kFailed;
        }
        // Checkpoints (the copying of the log into the database, with its
        // syncs) are made between runs, after a run's outcome, never
        // during its trials.
        if (!exec("PRAGMA synchronous = FULL; PRAGMA wal_autocheckpoint = 0", "cannot open"))
            return Opened::kFailed;
        if (objects == 0) {
            if (!exec("BEGIN IMMEDIATE", "cannot make")) return Opened::kFailed;
            std::string sql = std::string(kSchema) +
                              "PRAGMA application_id = " + std::to_string(kApplicationId) + ";";
            if (!exec(sql.c_str(), "cannot make")) return rollback(), Opened::kFailed;
            Statement ins(db_,
                          "INSERT INTO meta(key, value) VALUES ('schema_version', ?1),"
                          " ('baseline_runs', ?2), ('baseline_aborts', ?3), ('created', ?4),"
                          " (?5, ?4), (?6, 1)");
            sqlite3_bind_int(ins.get(), 1, format::kRecordSchemaVersion);
            sqlite3_bind_int64(ins.get(), 2, baseline.savedRuns);
            sqlite3_bind_int64(ins.get(), 3, baseline.abortCounter);
            bindText(ins.get(), 4, utcNow());
            bindText(ins.get(), 5, format::kMetaChainStart);
            bindText(ins.get(), 6, format::kMetaChainFromRun);
            if (!ins.ok() || ins.step() != SQLITE_DONE)
                return fail("cannot make", reasonOf(db_, ins.rc())), rollback(), Opened::kFailed;
            if (!exec("COMMIT", "cannot make")) return rollback(), Opened::kFailed;
        }
        if (version < format::kRecordSchemaSealed && create && !upgradeToSealed())
            return Opened::kFailed;
        if (!loadChainHead()) return Opened::kFailed;
        rc = sqlite3_prepare_v2(db_,
                                sealed_ ? "INSERT INTO trials(run_id, n, target, guess, hit, ms,"
                                          " link) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"
                                        : "INSERT INTO trials(run_id, n, target, guess, hit, ms)"
                                          " VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                                -1, &insertTrial_, nullptr);
        if (rc != SQLITE_OK) return fail("cannot read", reasonOf(db_, rc)), Opened::kFailed;
        return Opened::kOpen;
    }

  public:
    int64_t beginRun(std::string_view mode, int trials) override {
        // The row's id is part of its link: it is taken, and the row
        // written, in one transaction.
        if (!exec("BEGIN IMMEDIATE", "cannot write")) return 0;
        int64_t id = 0;
        {
            Statement q(db_, "SELECT coalesce(max(id), 0) + 1 FROM runs");
            if (!q.ok() || q.step() != SQLITE_ROW)
                return fail("cannot write", reasonOf(db_, q.rc())), rollback(), 0;
            id = q.integer(0);
        }
        const std::string started = utcNow();
        const seal::Link link = seal::runLink(head_, id, started, mode, trials);
        Statement ins(db_,
                      "INSERT INTO runs(id, started, mode, trials, outcome, link)"
                      " VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        sqlite3_bind_int64(ins.get(), 1, id);
        bindText(ins.get(), 2, started);
        bindText(ins.get(), 3, mode);
        sqlite3_bind_int(ins.get(), 4, trials);
        bindText(ins.get(), 5, format::outcome::kInProgress);
        if (sealed_) bindLink(ins.get(), 6, link);
        if (!ins.ok() || ins.step() != SQLITE_DONE) {
            fail("cannot write", reasonOf(db_, ins.rc()));
            return rollback(), 0;
        }
        if (!exec("COMMIT", "cannot write")) return rollback(), 0;
        if (sealed_) head_ = link;
        startMs_ = monotonicMs();
        return id;
    }

    bool addTrial(int64_t run, int n, int target, int guess, bool hit) override {
        // One transaction per trial, in the log without a sync.
        if (!exec("PRAGMA synchronous = NORMAL", "cannot write")) return false;
        sqlite3_stmt* st = insertTrial_;
        sqlite3_reset(st);
        const int64_t ms = monotonicMs() - startMs_;
        sqlite3_bind_int64(st, 1, run);
        sqlite3_bind_int(st, 2, n);
        sqlite3_bind_int(st, 3, target);
        sqlite3_bind_int(st, 4, guess);
        sqlite3_bind_int(st, 5, hit ? 1 : 0);
        sqlite3_bind_int64(st, 6, ms);
        const seal::Link link = seal::trialLink(head_, run, n, target, guess, hit ? 1 : 0, ms);
        if (sealed_) bindLink(st, 7, link);
        int rc = sqlite3_step(st);
        sqlite3_reset(st);
        bool ok = rc == SQLITE_DONE;
        if (ok && sealed_) head_ = link;
        if (!ok) fail("cannot write", reasonOf(db_, rc));
        return exec("PRAGMA synchronous = FULL", "cannot write") && ok;
    }

    bool endRun(int64_t run, int hits, std::string_view outc, int runNumber) override {
        Statement up(db_,
                     "UPDATE runs SET ended = ?1, hits = ?2, outcome = ?3, run_number = ?4,"
                     " outcome_link = ?6 WHERE id = ?5");
        const std::string ended = utcNow();
        const seal::Link link =
            seal::outcomeLink(head_, run, ended, hits, outc,
                              runNumber > 0 ? std::optional<int64_t>(runNumber) : std::nullopt);
        if (sealed_) bindLink(up.get(), 6, link);
        bindText(up.get(), 1, ended);
        sqlite3_bind_int(up.get(), 2, hits);
        bindText(up.get(), 3, outc);
        if (runNumber > 0)
            sqlite3_bind_int(up.get(), 4, runNumber);
        else
            sqlite3_bind_null(up.get(), 4);
        sqlite3_bind_int64(up.get(), 5, run);
        if (!up.ok() || up.step() != SQLITE_DONE)
            return fail("cannot write", reasonOf(db_, up.rc())), false;
        if (sqlite3_changes(db_) != 1) return fail("cannot write", "the run's row is gone"), false;
        if (sealed_) head_ = link;
        // The run's trials into the database; a checkpoint that cannot be
        // made now (another program reading) is made after a later run.
        sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        return true;
    }

    int cutOffLatestRun() override {
        if (!exec("BEGIN IMMEDIATE", "cannot write")) return -1;
        int64_t id = 0;
        {
            Statement q(db_, "SELECT id, outcome FROM runs ORDER BY id DESC LIMIT 1");
            int rc = q.ok() ? q.step() : q.rc();
            if (rc == SQLITE_ROW) {
                if (q.text(1) == format::outcome::kInProgress) id = q.integer(0);
            } else if (rc != SQLITE_DONE) {
                return fail("cannot read", reasonOf(db_, rc)), rollback(), -1;
            }
        }
        if (id != 0) {
            Statement up(db_,
                         "UPDATE runs SET outcome = ?1, hits = (SELECT coalesce(sum(hit), 0)"
                         " FROM trials WHERE run_id = ?2) WHERE id = ?2 RETURNING hits, ended,"
                         " run_number");
            bindText(up.get(), 1, format::outcome::kCutOff);
            sqlite3_bind_int64(up.get(), 2, id);
            if (!up.ok() || up.step() != SQLITE_ROW)
                return fail("cannot write", reasonOf(db_, up.rc())), rollback(), -1;
            const int64_t hits = up.integer(0);
            const std::optional<std::string> ended =
                up.isNull(1) ? std::nullopt : std::optional<std::string>(up.text(1));
            const std::optional<int64_t> number =
                up.isNull(2) ? std::nullopt : std::optional<int64_t>(up.integer(2));
            if (up.step() != SQLITE_DONE)
                return fail("cannot write", reasonOf(db_, up.rc())), rollback(), -1;
            if (!sealOutcome(id, ended, hits, format::outcome::kCutOff, number))
                return rollback(), -1;
        }
        if (!exec("COMMIT", "cannot write")) return rollback(), -1;
        return id != 0 ? 1 : 0;
    }

    const std::string& failure() const override { return failure_; }
    const std::string& notice() const override { return notice_; }
    const std::string& path() const override { return path_; }

  private:
    // The seal (backends/record/seal.h): a record of the first schema gets
    // the links' columns and the start of its chain, which covers the runs
    // from the next one on; the trials before it stay as they are.
    bool upgradeToSealed() {
        if (!exec("BEGIN IMMEDIATE", "cannot upgrade")) return false;
        const std::string now = utcNow();
        if (!exec("ALTER TABLE runs ADD COLUMN link BLOB;"
                  "ALTER TABLE runs ADD COLUMN outcome_link BLOB;"
                  "ALTER TABLE trials ADD COLUMN link BLOB;",
                  "cannot upgrade"))
            return rollback(), false;
        int64_t from = 1;
        {
            Statement q(db_, "SELECT coalesce(max(id), 0) + 1 FROM runs");
            if (!q.ok() || q.step() != SQLITE_ROW)
                return fail("cannot upgrade", reasonOf(db_, q.rc())), rollback(), false;
            from = q.integer(0);
        }
        Statement ins(db_,
                      "INSERT OR REPLACE INTO meta(key, value) VALUES (?1, ?2), (?3, ?4),"
                      " ('schema_version', ?5)");
        bindText(ins.get(), 1, format::kMetaChainStart);
        bindText(ins.get(), 2, now);
        bindText(ins.get(), 3, format::kMetaChainFromRun);
        sqlite3_bind_int64(ins.get(), 4, from);
        sqlite3_bind_int(ins.get(), 5, format::kRecordSchemaVersion);
        if (!ins.ok() || ins.step() != SQLITE_DONE)
            return fail("cannot upgrade", reasonOf(db_, ins.rc())), rollback(), false;
        if (!exec("COMMIT", "cannot upgrade")) return rollback(), false;
        notice_ = path_ + " now carries a seal, from run " + std::to_string(from) +
                  " on; its runs before are sealed as they stand now (aumi-init --seal gives "
                  "the seal's code)";
        return true;
    }

    // The link the next row follows: the last one written (the latest run's
    // outcome, else its last trial, else its row), or, where that run has
    // none of its own (just upgraded), the chain worked out over every
    // row. A record of the first schema (opened only to mark a run cut
    // off) has no chain, and its rows get no links.
    bool loadChainHead() {
        int64_t from = 0;
        {
            Statement q(db_, "SELECT value FROM meta WHERE key = ?1");
            bindText(q.get(), 1, format::kMetaChainFromRun);
            const int rc = q.step();
            if (rc == SQLITE_ROW) from = q.integer(0);
            if (rc != SQLITE_ROW && rc != SQLITE_DONE)
                return fail("cannot read", reasonOf(db_, rc)), false;
        }
        sealed_ = from > 0;
        if (!sealed_) return true;
        std::optional<seal::Link> last;
        Statement q(db_,
                    "SELECT id, outcome, link, outcome_link FROM runs ORDER BY id DESC LIMIT 1");
        int rc = q.step();
        if (rc == SQLITE_ROW && q.integer(0) >= from) {
            const int64_t id = q.integer(0);
            auto linkAt = [](Statement& s, int c) {
                return seal::linkOf(sqlite3_column_blob(s.get(), c),
                                    sqlite3_column_bytes(s.get(), c));
            };
            if (q.text(1) != format::outcome::kInProgress || !q.isNull(3)) {
                last = linkAt(q, 3);
            } else {
                Statement t(db_,
                            "SELECT link FROM trials WHERE run_id = ?1 ORDER BY n DESC LIMIT 1");
                sqlite3_bind_int64(t.get(), 1, id);
                const int trc = t.step();
                if (trc == SQLITE_ROW)
                    last = linkAt(t, 0);
                else if (trc == SQLITE_DONE)
                    last = linkAt(q, 2);
                else
                    return fail("cannot read", reasonOf(db_, trc)), false;
            }
        } else if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            return fail("cannot read", reasonOf(db_, rc)), false;
        }
        if (!last) {
            std::string why;
            last = chainHead(db_, &why);
            if (!last) return fail("cannot read", why), false;
        }
        head_ = *last;
        return true;
    }

    // A run's outcome set afterwards (in the caller's transaction) joins the
    // chain.
    bool sealOutcome(int64_t run, const std::optional<std::string>& ended, int64_t hits,
                     std::string_view outc, std::optional<int64_t> runNumber) {
        if (!sealed_) return true;
        std::optional<std::string_view> e;
        if (ended) e = *ended;
        const seal::Link link = seal::outcomeLink(head_, run, e, hits, outc, runNumber);
        Statement up(db_, "UPDATE runs SET outcome_link = ?1 WHERE id = ?2");
        bindLink(up.get(), 1, link);
        sqlite3_bind_int64(up.get(), 2, run);
        if (!up.ok() || up.step() != SQLITE_DONE)
            return fail("cannot write", reasonOf(db_, up.rc())), false;
        head_ = link;
        return true;
    }

    void fail(const char* action, const std::string& why) {
        failure_ = std::string(action) + " " + path_ + ": " + why;
    }
    bool exec(const char* sql, const char* action) {
        int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) fail(action, reasonOf(db_, rc));
        return rc == SQLITE_OK;
    }
    void rollback() {
        if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }

    std::string path_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insertTrial_ = nullptr;
    int64_t startMs_ = 0;
    std::string failure_;
    std::string notice_;
    bool sealed_ = false;
    seal::Link head_{};
};

}  // namespace

std::string recordPathBeside(const std::string& dataFileName) {
    std::string real = dataFileName;
    if (char* r = ::realpath(dataFileName.c_str(), nullptr)) {
        real = r;
        std::free(r);
    }
    auto slash = real.rfind('/');
    if (slash == std::string::npos) return format::kRecordFileName;
    return real.substr(0, slash + 1) + format::kRecordFileName;
}

std::unique_ptr<TrialRecord> makeSqliteRecord(std::string path) {
    return std::make_unique<SqliteRecord>(std::move(path));
}

RecordState readRecord(const std::string& path, RecordContents& out, std::string* why) {
    out = {};
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return RecordState::kAbsent;
        *why = std::strerror(errno);
        return RecordState::kUnreadable;
    }
    if (!S_ISREG(st.st_mode)) {
        *why = "it is not a regular file";
        return RecordState::kDamaged;
    }
    sqlite3* db = nullptr;
    int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW, nullptr);
    struct Close {
        sqlite3* db;
        ~Close() { sqlite3_close_v2(db); }
    } closer{db};
    if (rc != SQLITE_OK) {
        *why = reasonOf(db, rc);
        return RecordState::kUnreadable;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 1000);
    auto failed = [&](int code) {
        *why = reasonOf(db, code);
        return damagedCode(code) ? RecordState::kDamaged : RecordState::kUnreadable;
    };
    {
        Statement q(db, "PRAGMA quick_check");
        int r = q.ok() ? q.step() : q.rc();
        if (r != SQLITE_ROW) return failed(r);
        if (q.text(0) != "ok") {
            *why = "its integrity check fails: " + q.text(0);
            return RecordState::kDamaged;
        }
    }
    {
        // A database with nothing in it is a record whose making was cut
        // off: aumi makes its tables at the next user run.
        Statement q(db, "SELECT count(*) FROM sqlite_master");
        int r = q.ok() ? q.step() : q.rc();
        if (r != SQLITE_ROW) return failed(r);
        if (q.integer(0) == 0) return RecordState::kAbsent;
    }
    {
        Statement q(db, "SELECT key, value FROM meta");
        if (!q.ok()) {
            *why = "it is not a trial record (" + reasonOf(db, q.rc()) + ")";
            return RecordState::kDamaged;
        }
        int r;
        while ((r = q.step()) == SQLITE_ROW) {
            const std::string key = q.text(0);
            if (key == "schema_version") out.schemaVersion = q.integer(1);
            if (key == "baseline_runs") out.baseline.savedRuns = q.integer(1);
            if (key == "baseline_aborts") out.baseline.abortCounter = q.integer(1);
        }
        if (r != SQLITE_DONE) return failed(r);
        if (out.schemaVersion < format::kRecordSchemaFirst ||
            out.schemaVersion > format::kRecordSchemaVersion) {
            *why = "it is not a trial record of schema " + format::kRecordSchemaNames;
            return RecordState::kDamaged;
        }
    }
    {
        Statement q(
            db,
            "SELECT r.id, r.started, r.ended, r.mode, r.trials, r.hits, r.outcome,"
            " r.run_number, count(t.n), coalesce(sum(t.hit), 0), coalesce(max(t.n), 0),"
            " coalesce(sum(t.target NOT BETWEEN 1 AND 4 OR t.guess NOT BETWEEN 1 AND 4"
            " OR t.hit IS NOT (t.target = t.guess) OR t.n < 1), 0)"
            " FROM runs r LEFT JOIN trials t ON t.run_id = r.id GROUP BY r.id ORDER BY r.id");
        if (!q.ok()) return failed(q.rc());
        int r;
        while ((r = q.step()) == SQLITE_ROW) {
            RecordContents::Run run;
            run.id = q.integer(0);
            run.started = q.text(1);
            run.ended = q.text(2);
            run.mode = q.text(3);
            run.trials = q.integer(4);
            run.hits = q.isNull(5) ? -1 : q.integer(5);
            run.outcome = q.text(6);
            run.runNumber = q.isNull(7) ? 0 : q.integer(7);
            run.trialRows = q.integer(8);
            run.trialHits = q.integer(9);
            run.lastN = q.integer(10);
            run.badTrials = q.integer(11);
            out.runs.push_back(std::move(run));
        }
        if (r != SQLITE_DONE) return failed(r);
    }
    {
        Statement q(db, "SELECT count(*) FROM trials WHERE run_id NOT IN (SELECT id FROM runs)");
        int r = q.ok() ? q.step() : q.rc();
        if (r != SQLITE_ROW) return failed(r);
        out.strayTrials = q.integer(0);
    }
    return RecordState::kOk;
}

std::string setRecordAside(const std::string& path, std::string* why) {
    for (int n = 0; n < 1000; ++n) {
        const std::string to = path + ".damaged" + (n == 0 ? "" : "." + std::to_string(n));
        struct stat st {};
        bool taken = false;
        for (const char* suffix : {"", "-wal", "-shm"})
            taken = taken || ::lstat((to + suffix).c_str(), &st) == 0;
        if (taken) continue;
        // The database with its journal files, which belong to it; the
        // caller holds AUMI.DAT's lock, so no aumi opens them meanwhile.
        for (const char* suffix : {"", "-wal", "-shm"}) {
            const std::string from = path + suffix;
            if (::lstat(from.c_str(), &st) != 0) continue;
            if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, (to + suffix).c_str(),
                            RENAME_NOREPLACE) != 0) {
                *why = "cannot move " + from + " to " + to + suffix + ": " + std::strerror(errno);
                return "";
            }
        }
        return to;
    }
    *why = "every name " + path + ".damaged[.N] is taken";
    return "";
}

}  // namespace aumi::platform
