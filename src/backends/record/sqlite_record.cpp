/*
 * Keeps the trial record as a SQLite database in write-ahead-log mode. SqliteRecord opens or makes
 * it, holds an exclusive flock on the file while it is open, and writes runs, trials, outcomes and
 * meta keys while extending the seal's chain, whose latest link it keeps in head_. open must
 * succeed before any write; for each run, beginRun, addTrial and endRun (or settleRun) then follow
 * in that order, each computing the next link from head_. The free functions choose the record's
 * path beside the data file, refuse ambiguous data files, lock or copy a record, and close the
 * open record at exit through two atomic globals.
 */
#include "backends/record/sqlite_record.h"

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "backends/record/lines.h"
#include "backends/record/record_rows.h"
#include "backends/record/seal.h"
#include "backends/record_read/reader.h"
#include "format/cp437.h"

namespace aumi::platform {

namespace outcome = format::outcome;
namespace metakey = format::metakey;

namespace {

// "AUMI" in the database header, so that the file says what it is.
constexpr int kApplicationId = 0x41554D49;
// How long a write waits for another program that holds the database (a
// reader never blocks it in a write-ahead log; only another writer does).
constexpr int kBusyMs = 50;

namespace tbl = format::table;

// The tables, as the header above documents them.
const std::string kSchema = std::string(format::tabledef::kRuns) + ";" + format::tabledef::kTrials +
                            ";" + format::tabledef::kMeta + ";";

// ISO 8601 in UTC with milliseconds: a tv_nsec of 45123456 gives ".045Z" after the seconds.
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

// Monotonic, so trial times do not move when the wall clock is changed.
int64_t monotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The database's message, with the system's reason when there is one.
std::string reasonOf(sqlite3* db, int rc) {
    // Without a connection, only the code's generic text is available.
    if (db == nullptr) return sqlite3_errstr(rc);
    std::string why = sqlite3_errmsg(db);
    int e = sqlite3_system_errno(db);
    // The system's reason is added only when the message does not already contain it, so it is not
    // said twice.
    if (e != 0 && why.find(std::strerror(e)) == std::string::npos)
        why += std::string(" (") + std::strerror(e) + ")";
    return why;
}

// One prepared statement, finalised when it goes.
class Statement {
  public:
    // rc_ holds the result of the prepare, and step() overwrites it, so rc() reports whichever
    // came last.
    Statement(sqlite3* db, const char* sql) {
        rc_ = sqlite3_prepare_v2(db, sql, -1, &st_, nullptr);
    }
    Statement(sqlite3* db, const std::string& sql) : Statement(db, sql.c_str()) {}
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
        // A NULL column reads as an empty text.
        return p ? reinterpret_cast<const char*>(p) : "";
    }

  private:
    sqlite3_stmt* st_ = nullptr;
    int rc_;
};

void bindText(sqlite3_stmt* st, int i, std::string_view s) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view may end before the statement is
    // stepped.
    sqlite3_bind_text(st, i, s.data(), int(s.size()), SQLITE_TRANSIENT);
}

void bindLink(sqlite3_stmt* st, int i, const seal::Link& l) {
    sqlite3_bind_blob(st, i, l.data(), int(l.size()), SQLITE_TRANSIENT);
}

// The one record this program holds open, for closing at a signal's exit.
std::atomic<sqlite3*> gOpenDb{nullptr};
// The trial insert of that same record, finalised with it at exit.
std::atomic<sqlite3_stmt*> gOpenInsert{nullptr};

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    // A path with no slash is in the working folder; otherwise the folder keeps its trailing
    // slash, so "/d/r" gives "/d/".
    return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

// Syncs the folder so that a rename into it survives a crash; a folder that cannot be opened is
// skipped without a word.
void syncFolder(const std::string& path) {
    int fd = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

bool busyCode(int rc) {
    // An extended result code carries its primary code in the low byte, so the extended forms of
    // busy and locked count too.
    rc &= 0xff;
    return rc == SQLITE_BUSY || rc == SQLITE_LOCKED;
}

// Trailing NUL and blank bytes are dropped, then each remaining byte is converted from code page
// 437 to UTF-8; a line of only blanks becomes empty.
std::string trimLine(const std::string& bytes) {
    std::string out;
    size_t end = bytes.size();
    while (end > 0 && (bytes[end - 1] == '\0' || bytes[end - 1] == ' ')) --end;
    for (size_t i = 0; i < end; ++i) out += format::cp437ToUtf8(static_cast<uint8_t>(bytes[i]));
    return out;
}

std::string joinLines(const std::vector<std::string>& lines) {
    std::string out;
    // A newline goes between lines, and none goes at the end.
    for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
    return out;
}

class SqliteRecord : public TrialRecord {
  public:
    // A non-empty refusal makes every open fail without touching the file.
    SqliteRecord(std::string path, std::string dataPath, std::string refusal)
        : path_(std::move(path)), dataPath_(std::move(dataPath)), refusal_(std::move(refusal)) {}
    ~SqliteRecord() override { closeDb(); }

    // Returns kAbsent only when the file is missing and create is false. lstat means that a
    // symbolic link at the path is not a regular file and is refused.
    Opened open(bool create, const RecordBaseline& baseline) override {
        busy_ = false;
        notice_.clear();
        closeDb();
        if (!refusal_.empty()) return fail("not written", refusal_), Opened::kFailed;
        struct stat st {};
        if (::lstat(path_.c_str(), &st) != 0) {
            if (errno != ENOENT) return fail("cannot open", std::strerror(errno)), Opened::kFailed;
            if (!create) return Opened::kAbsent;
            if (!makeNew(baseline)) return Opened::kFailed;
        } else if (!S_ISREG(st.st_mode)) {
            return fail("cannot open", "it is not a regular file"), Opened::kFailed;
        }
        Opened result = openExisting();
        // Only an empty database can be replaced, and only when creating was asked for; any other
        // failure leaves the file as it is.
        if (result == Opened::kFailed && empty_ && create) {
            // A database with nothing in it is a record whose making an
            // older version began and never finished: it holds nothing.
            closeDb();
            for (const char* suffix : {"-journal", "-wal", "-shm", ""})
                ::unlink((path_ + suffix).c_str());
            result = makeNew(baseline) ? openExisting() : Opened::kFailed;
        }
        if (result == Opened::kFailed) closeDb();
        return result;
    }

  private:
    // A new record, whole (tables, meta, the log's mode) under a name of its
    // own, then put at the record's name: a record is either absent or
    // whole, whenever the program is stopped. It gets the data file's mode
    // and owner, and so do its journal files, which SQLite makes alike.
    bool makeNew(const RecordBaseline& baseline) {
        // Without a data file to stat, the record gets mode 0600 and the process's own owner.
        struct stat dat {};
        mode_t mode = 0600;
        bool haveOwner = false;
        if (::stat(dataPath_.c_str(), &dat) == 0) {
            mode = dat.st_mode & 0666;
            haveOwner = true;
        }
        removeUnfinished();
        std::string tmp = path_ + ".new.XXXXXX";
        int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
        if (fd < 0) {
            const int e = errno;
            // Permission errors and a read-only file system are reported as a folder that cannot
            // be written.
            if (e == EACCES || e == EROFS || e == EPERM)
                return fail("cannot make",
                            std::string("its folder cannot be written (") + std::strerror(e) + ")"),
                       false;
            return fail("cannot make", std::strerror(e)), false;
        }
        (void)::fchmod(fd, mode);
        // Only root can give the file to the data file's owner.
        if (haveOwner && ::geteuid() == 0) (void)::fchown(fd, dat.st_uid, dat.st_gid);
        ::close(fd);
        auto drop = [&] {
            for (const char* suffix : {"-journal", "-wal", "-shm", ""})
                ::unlink((tmp + suffix).c_str());
        };
        sqlite3* db = nullptr;
        // The temporary file exists but is empty, and SQLite makes a new database in it.
        int rc = sqlite3_open_v2(tmp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW,
                                 nullptr);
        bool ok = rc == SQLITE_OK;
        if (ok) recordread::harden(db);
        if (ok) {
            // The tables, the meta rows and the application id are all written in one transaction
            // with synchronous FULL, so they land together or not at all.
            std::string sql = std::string("PRAGMA synchronous = FULL; BEGIN;") + kSchema +
                              "PRAGMA application_id = " + std::to_string(kApplicationId) + ";";
            rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
            ok = rc == SQLITE_OK;
        }
        if (ok) {
            // The meta rows hold the schema version, the baseline runs and aborts, the created
            // time, a random record id of 32 lower-case hex digits, chain_start equal to the
            // created time (?8 is used twice), and chain_from_run 1, so a new record is sealed
            // from its first run.
            Statement ins(db, std::string("INSERT INTO ") + tbl::kMeta +
                                  "(key, value) VALUES (?1, ?2), (?3, ?4), (?5, ?6), (?7, ?8),"
                                  " (?9, lower(hex(randomblob(16)))), (?10, ?8), (?11, 1)");
            bindText(ins.get(), 1, metakey::kSchemaVersion);
            sqlite3_bind_int(ins.get(), 2, format::kRecordSchemaVersion);
            bindText(ins.get(), 3, metakey::kBaselineRuns);
            sqlite3_bind_int64(ins.get(), 4, baseline.savedRuns);
            bindText(ins.get(), 5, metakey::kBaselineAborts);
            sqlite3_bind_int64(ins.get(), 6, baseline.abortCounter);
            bindText(ins.get(), 7, metakey::kCreated);
            bindText(ins.get(), 8, utcNow());
            bindText(ins.get(), 9, metakey::kRecordId);
            bindText(ins.get(), 10, format::kMetaChainStart);
            bindText(ins.get(), 11, format::kMetaChainFromRun);
            ok = ins.ok() && ins.step() == SQLITE_DONE;
            rc = ins.rc();
        }
        if (ok) {
            // WAL is set only after the commit, because SQLite cannot change the journal mode
            // inside a transaction.
            rc = sqlite3_exec(db, "COMMIT; PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
            ok = rc == SQLITE_OK;
        }
        const std::string why = ok ? "" : reasonOf(db, rc);
        // A close that fails counts as a failure too, so a record that may be half written is
        // never put in place.
        if (sqlite3_close(db) != SQLITE_OK) ok = false;
        if (!ok) {
            drop();
            return fail("cannot make", why.empty() ? "it cannot be closed" : why), false;
        }
        // A log left beside the name by a record that is gone belongs to no
        // record: SQLite would apply it to the new one.
        for (const char* suffix : {"-wal", "-shm"}) ::unlink((path_ + suffix).c_str());
        // RENAME_NOREPLACE never overwrites an existing record; the temporary file is dropped
        // whether the rename works or not.
        if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE) != 0) {
            const int e = errno;
            drop();
            // Another program made one meanwhile: that one is opened.
            if (e == EEXIST) return true;
            return fail("cannot make", std::strerror(e)), false;
        }
        syncFolder(path_);
        return true;
    }

    // Records an earlier making left unfinished under their temporary
    // names (a stop before the rename): they hold nothing. Only the aumi
    // that holds the data file's lock makes this folder's record.
    void removeUnfinished() {
        const std::string dir = folderOf(path_);
        // The prefix is the record's base name plus ".new.", which matches the mkostemp names;
        // with no slash, rfind gives npos and npos + 1 is 0, so the whole path is taken.
        const std::string prefix = path_.substr(path_.rfind('/') + 1) + ".new.";
        DIR* d = ::opendir(dir.c_str());
        if (d == nullptr) return;
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name.compare(0, prefix.size(), prefix) == 0) ::unlink((dir + name).c_str());
        }
        ::closedir(d);
    }

    Opened openExisting() {
        // Reset first, so that only this open's finding can let open() replace the file.
        empty_ = false;
        // Held exclusively while the program runs: another aumi whose data
        // file leads to this folder's record writes none. Readers take no
        // such lock.
        lockFd_ = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        // O_NOFOLLOW refuses a symbolic link at the record's name.
        if (lockFd_ < 0) return fail("cannot open", std::strerror(errno)), Opened::kFailed;
        if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
            return fail("not written", errno == EWOULDBLOCK
                                           ? "another AUMI is writing it (through another data "
                                             "file that leads to this folder)"
                                           : std::strerror(errno)),
                   Opened::kFailed;
        }
        struct stat st {};
        // The locked file's device and inode are kept, so nameMoved can tell when the name no
        // longer leads to it.
        if (::fstat(lockFd_, &st) == 0) {
            dev_ = st.st_dev;
            ino_ = st.st_ino;
        }
        int rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW,
                                 nullptr);
        if (rc != SQLITE_OK) return fail("cannot open", reasonOf(db_, rc)), Opened::kFailed;
        // Extended codes are turned on here; busyCode masks them back down to the primary code.
        sqlite3_extended_result_codes(db_, 1);
        recordread::harden(db_);
        // A write blocked by another writer gives up after the wait, and fail marks the record
        // busy through busyCode.
        sqlite3_busy_timeout(db_, kBusyMs);
        // Read before anything is written: a file that is no database, or
        // another one, is left exactly as it is.
        int64_t objects = 0;
        if (!usable(&objects)) return Opened::kFailed;
        empty_ = objects == 0;
        if (empty_)
            return fail("cannot use", "it holds no tables (not a trial record)"), Opened::kFailed;
        {
            Statement q(db_, "PRAGMA journal_mode = WAL");
            if (!q.ok() || q.step() != SQLITE_ROW || q.text(0) != "wal")
                return fail("cannot open", reasonOf(db_, q.rc())), Opened::kFailed;
        }
        // Checkpoints (the copying of the log into the database, with its
        // syncs) are made between runs, after a run's outcome, never
        // during its trials; closing the record copies the rest and
        // removes the log.
        if (!exec("PRAGMA synchronous = FULL; PRAGMA wal_autocheckpoint = 0", "cannot open"))
            return Opened::kFailed;
        // loadChainHead sets sealed_, which decides the trial statement's columns, so it has to
        // come before prepareInsert.
        if (!loadChainHead() || !prepareInsert()) return Opened::kFailed;
        // Published only once the record is fully open, so the exit handler never closes a
        // half-opened database.
        gOpenDb.store(db_);
        return Opened::kOpen;
    }

    // Read before anything is written, so that a file that is no database,
    // another one, or a record that defines code of its own (a view, a
    // trigger, a computed column) is left exactly as it is and nothing of
    // it runs. *objects: what the schema holds, 0 for a new record.
    bool usable(int64_t* objects) {
        {
            Statement q(db_, "SELECT count(*) FROM sqlite_schema");
            if (!q.ok() || q.step() != SQLITE_ROW)
                return fail("cannot read", reasonOf(db_, q.rc())), false;
            *objects = q.integer(0);
        }
        // A new, empty database needs no schema check.
        if (*objects == 0) return true;
        std::string why;
        if (!recordread::schemaIsSafe(db_, true, &why)) return fail("cannot use", why), false;
        Statement q(db_, std::string("SELECT value FROM ") + tbl::kMeta + " WHERE key = ?1");
        bindText(q.get(), 1, metakey::kSchemaVersion);
        // The schema version must be stored as an integer inside the known range; text or a
        // missing row is refused.
        if (!q.ok() || q.step() != SQLITE_ROW ||
            sqlite3_column_type(q.get(), 0) != SQLITE_INTEGER ||
            q.integer(0) < format::kRecordSchemaFirst ||
            q.integer(0) > format::kRecordSchemaVersion)
            return fail("cannot use",
                        "it is not a trial record of schema " + format::kRecordSchemaNames),
                   false;
        version_ = q.integer(0);
        return true;
    }

  public:
    // Returns the new run's id, or 0 on any failure, with the reason in failure().
    int64_t beginRun(std::string_view mode, int trials) override {
        busy_ = false;
        // A record of the first schema is sealed at its next user run.
        if (version_ < format::kRecordSchemaSealed &&
            (!upgradeToSealed() || !loadChainHead() || !prepareInsert()))
            return 0;
        // The row replaces the announcement in one transaction.
        if (!exec("BEGIN IMMEDIATE", "cannot write")) return 0;
        // The row's id is part of its link: it is taken, and the row
        // written, in this transaction.
        const int64_t id = nextRunId();
        // nextRunId has already recorded the failure; rollback undoes the BEGIN.
        if (id == 0) return rollback(), 0;
        const std::string started = utcNow();
        // The link is computed from head_ before the insert, but head_ moves only after the
        // commit, so a failed write leaves the chain where it was.
        const seal::Link link = seal::runLink(head_, id, started, mode, trials);
        {
            Statement ins(db_,
                          "INSERT INTO runs(id, started, mode, trials, outcome, link)"
                          " VALUES (?1, ?2, ?3, ?4, ?5, ?6)");  // sealed by now
            sqlite3_bind_int64(ins.get(), 1, id);
            bindText(ins.get(), 2, started);
            bindText(ins.get(), 3, mode);
            sqlite3_bind_int(ins.get(), 4, trials);
            bindText(ins.get(), 5, outcome::kInProgress);
            // In an unsealed record ?6 stays unbound, and SQLite stores NULL for it.
            if (sealed_) bindLink(ins.get(), 6, link);
            if (!ins.ok() || ins.step() != SQLITE_DONE)
                return fail("cannot write", reasonOf(db_, ins.rc()), ins.rc()), rollback(), 0;
        }
        // The announcement made by announceRun goes in the same transaction as the row, so the
        // record never shows both.
        Statement del(db_, "DELETE FROM meta WHERE key = ?1");
        bindText(del.get(), 1, metakey::kNextRun);
        if (!del.ok() || del.step() != SQLITE_DONE)
            return fail("cannot write", reasonOf(db_, del.rc()), del.rc()), rollback(), 0;
        if (!exec("COMMIT", "cannot write")) return rollback(), 0;
        if (sealed_) head_ = link;
        // Trial times are measured from this moment.
        startMs_ = monotonicMs();
        return id;
    }

    // Uses the statement from prepareInsert. sqlite3_reset keeps the old bindings, so every
    // parameter is bound again for each trial.
    bool addTrial(int64_t run, int n, int target, int guess, bool hit) override {
        busy_ = false;
        // One transaction per trial, in the log without a sync.
        if (!exec("PRAGMA synchronous = NORMAL", "cannot write")) return false;
        sqlite3_stmt* st = insertTrial_;
        sqlite3_reset(st);
        // ms counts from beginRun, so a trial made 2.5 s after it stores 2500.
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
        // Reset straight after the step, so the statement holds no open read of the database
        // between trials.
        sqlite3_reset(st);
        bool ok = rc == SQLITE_DONE;
        if (ok && sealed_) head_ = link;
        if (!ok) fail("cannot write", reasonOf(db_, rc), rc);
        return exec("PRAGMA synchronous = FULL", "cannot write") && ok;
    }

    // The outcome link is computed from the same ended text that is written. A runNumber of 0 or
    // less is stored as NULL and hashed as absent, so a later check recomputes the same link.
    bool endRun(int64_t run, int hits, std::string_view outc, int runNumber) override {
        busy_ = false;
        Statement up(db_, sealed_ ? "UPDATE runs SET ended = ?1, hits = ?2, outcome = ?3,"
                                    " run_number = ?4, outcome_link = ?6 WHERE id = ?5"
                                  : "UPDATE runs SET ended = ?1, hits = ?2, outcome = ?3,"
                                    " run_number = ?4 WHERE id = ?5");
        const std::string ended = utcNow();
        const seal::Link link =
            seal::outcomeLink(head_, run, ended, hits, outc, numberOf(runNumber));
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
            return fail("cannot write", reasonOf(db_, up.rc()), up.rc()), false;
        // No row changed means no run has that id, and head_ does not move.
        if (sqlite3_changes(db_) != 1) return fail("cannot write", "the run's row is gone"), false;
        if (sealed_) head_ = link;
        // The run's trials into the database; a checkpoint that cannot be
        // made now (another program reading) is made after a later run.
        sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        return true;
    }

    // Returns 1 when the latest run was in progress and is now cut off, 0 when there is no run or
    // the latest already has an outcome, and -1 on failure.
    int cutOffLatestRun() override {
        busy_ = false;
        if (!exec("BEGIN IMMEDIATE", "cannot write")) return -1;
        int64_t id = 0;
        {
            Statement q(db_, "SELECT id, outcome FROM runs ORDER BY id DESC LIMIT 1");
            int rc = q.ok() ? q.step() : q.rc();
            if (rc == SQLITE_ROW) {
                if (q.text(1) == format::outcome::kInProgress) id = q.integer(0);
            } else if (rc != SQLITE_DONE) {
                return fail("cannot read", reasonOf(db_, rc), rc), rollback(), -1;
            }
        }
        if (id != 0) {
            // hits is recounted from the run's trials in the same statement, and RETURNING gives
            // back the stored values that the outcome link must cover.
            Statement up(db_,
                         "UPDATE runs SET outcome = ?1, hits = (SELECT coalesce(sum(hit), 0)"
                         " FROM trials WHERE run_id = ?2) WHERE id = ?2 RETURNING hits, ended,"
                         " run_number");
            bindText(up.get(), 1, format::outcome::kCutOff);
            sqlite3_bind_int64(up.get(), 2, id);
            if (!up.ok() || up.step() != SQLITE_ROW)
                return fail("cannot write", reasonOf(db_, up.rc()), up.rc()), rollback(), -1;
            const int64_t hits = up.integer(0);
            const std::optional<std::string> ended =
                up.isNull(1) ? std::nullopt : std::optional<std::string>(up.text(1));
            const std::optional<int64_t> number =
                up.isNull(2) ? std::nullopt : std::optional<int64_t>(up.integer(2));
            // The second step ends the RETURNING statement; one id updates one row, so DONE is
            // expected.
            if (up.step() != SQLITE_DONE)
                return fail("cannot write", reasonOf(db_, up.rc()), up.rc()), rollback(), -1;
            // The link follows head_, which for an in-progress latest run is its last trial's link
            // or, with no trials, its row's link.
            if (!sealOutcome(id, ended, hits, format::outcome::kCutOff, number))
                return rollback(), -1;
        }
        if (!exec("COMMIT", "cannot write")) return rollback(), -1;
        return id != 0 ? 1 : 0;
    }

    // Each count adds to out after out is reset. accountedSaved is the baseline runs, plus the
    // saved runs not recorded, plus the runs in the record with the saved outcome: 10, 2 and 5
    // give 17.
    bool tally(RecordTally& out) override {
        busy_ = false;
        out = {};
        std::string text;
        auto metaInt = [&](std::string_view key, int64_t& v) {
            if (!metaValue(key, text)) return false;
            // A key that is absent reads as empty and adds 0.
            v += text.empty() ? 0 : std::strtoll(text.c_str(), nullptr, 10);
            return true;
        };
        int64_t unrecorded = 0;
        if (!metaInt("baseline_runs", out.accountedSaved) ||
            !metaInt(metakey::kUnrecordedSaved, unrecorded))
            return false;
        out.accountedSaved += unrecorded;
        {
            Statement q(db_, "SELECT count(*) FROM runs WHERE outcome = ?1");
            bindText(q.get(), 1, outcome::kSaved);
            if (!q.ok() || q.step() != SQLITE_ROW)
                return fail("cannot read", reasonOf(db_, q.rc()), q.rc()), false;
            out.accountedSaved += q.integer(0);
        }
        {
            Statement q(db_,
                        "SELECT r.id, r.mode, r.trials, r.outcome,"
                        " (SELECT coalesce(sum(hit), 0) FROM trials WHERE run_id = r.id)"
                        " FROM runs r ORDER BY r.id DESC LIMIT 1");
            int rc = q.ok() ? q.step() : q.rc();
            if (rc == SQLITE_ROW) {
                out.latestId = q.integer(0);
                out.latestMode = q.text(1);
                out.latestTrials = static_cast<int>(q.integer(2));
                out.latestOutcome = q.text(3);
                out.latestTrialHits = static_cast<int>(q.integer(4));
            } else if (rc != SQLITE_DONE) {
                return fail("cannot read", reasonOf(db_, rc), rc), false;
            }
        }
        if (!metaValue(metakey::kNextRun, text)) return false;
        // The announcement holds the mode, a blank and the trial count: "X 25" gives mode "X" and
        // 25 trials. Without a blank, nothing is taken.
        if (const auto sp = text.find(' '); sp != std::string::npos) {
            out.nextMode = text.substr(0, sp);
            out.nextTrials = std::atoi(text.c_str() + sp + 1);
        }
        {
            // Participant entries are keyed by a prefix followed by a number. The highest number
            // wins, compared as an integer so that 10 sorts after 9, and substr starts at the
            // first character after the prefix.
            Statement q(db_,
                        "SELECT value FROM meta WHERE key GLOB ?1"
                        " ORDER BY CAST(substr(key, ?2) AS INTEGER) DESC LIMIT 1");
            bindText(q.get(), 1, std::string(metakey::kParticipantPrefix) + "[0-9]*");
            sqlite3_bind_int(q.get(), 2, static_cast<int>(metakey::kParticipantPrefix.size()) + 1);
            int rc = q.ok() ? q.step() : q.rc();
            if (rc == SQLITE_ROW)
                out.participant = splitLines(q.text(0));
            else if (rc != SQLITE_DONE)
                return fail("cannot read", reasonOf(db_, rc), rc), false;
        }
        return true;
    }

    // Written outside any transaction; beginRun deletes it in the same transaction that writes the
    // run's row.
    bool announceRun(std::string_view mode, int trials) override {
        busy_ = false;
        return setMeta(metakey::kNextRun, std::string(mode) + " " + std::to_string(trials));
    }

    // Sets a run's result afterwards, then seals its outcome and appends the note in the same
    // transaction. head_ is put back if anything after the seal fails, because a rollback undoes
    // the rows but not head_.
    bool settleRun(int64_t run, int hits, std::string_view outc, int runNumber,
                   std::string_view note) override {
        busy_ = false;
        if (!exec("BEGIN IMMEDIATE", "cannot write")) return false;
        Statement up(db_, "UPDATE runs SET hits = ?1, outcome = ?2, run_number = ?3 WHERE id = ?4");
        sqlite3_bind_int(up.get(), 1, hits);
        bindText(up.get(), 2, outc);
        if (runNumber > 0)
            sqlite3_bind_int(up.get(), 3, runNumber);
        else
            sqlite3_bind_null(up.get(), 3);
        sqlite3_bind_int64(up.get(), 4, run);
        if (!up.ok() || up.step() != SQLITE_DONE)
            return fail("cannot write", reasonOf(db_, up.rc()), up.rc()), rollback(), false;
        // The latest run, still in progress: its outcome follows its last
        // trial in the chain.
        std::optional<std::string> ended;
        {
            // ended is read back so that the outcome link covers the stored value, which is NULL
            // for a run that never ended.
            Statement q(db_, "SELECT ended FROM runs WHERE id = ?1");
            sqlite3_bind_int64(q.get(), 1, run);
            if (!q.ok() || q.step() != SQLITE_ROW)
                return fail("cannot read", reasonOf(db_, q.rc()), q.rc()), rollback(), false;
            if (!q.isNull(0)) ended = q.text(0);
        }
        const seal::Link before = head_;
        if (!sealOutcome(run, ended, hits, outc, numberOf(runNumber))) return rollback(), false;
        if (!appendNote(note)) return head_ = before, rollback(), false;
        if (!exec("COMMIT", "cannot write")) return head_ = before, rollback(), false;
        return true;
    }

    // Adds a run that never began: started NULL, hits 0 and the cut-off outcome, then its outcome
    // link and a note naming its id, all in one transaction.
    bool addCutOffRun(std::string_view mode, int trials, std::string_view note) override {
        busy_ = false;
        if (!exec("BEGIN IMMEDIATE", "cannot write")) return false;
        const int64_t id = nextRunId();
        if (id == 0) return rollback(), false;
        // No time of its own (it never began), so its link holds none.
        const seal::Link before = head_;
        const seal::Link link = seal::runLink(head_, id, "", mode, trials);
        Statement ins(db_, sealed_ ? "INSERT INTO runs(id, started, mode, trials, hits, outcome,"
                                     " link) VALUES (?1, NULL, ?2, ?3, 0, ?4, ?5)"
                                   : "INSERT INTO runs(id, started, mode, trials, hits, outcome)"
                                     " VALUES (?1, NULL, ?2, ?3, 0, ?4)");
        sqlite3_bind_int64(ins.get(), 1, id);
        bindText(ins.get(), 2, mode);
        sqlite3_bind_int(ins.get(), 3, trials);
        bindText(ins.get(), 4, outcome::kCutOff);
        if (sealed_) bindLink(ins.get(), 5, link);
        if (!ins.ok() || ins.step() != SQLITE_DONE)
            return fail("cannot write", reasonOf(db_, ins.rc()), ins.rc()), rollback(), false;
        if (sealed_) head_ = link;
        // ended and runNumber are hashed as absent, to match the row's NULL columns.
        if (!sealOutcome(id, std::nullopt, 0, outcome::kCutOff, std::nullopt))
            return head_ = before, rollback(), false;
        // An id of 12 and the note "X" give "record run 12: X".
        const std::string line = "record run " + std::to_string(id) + ": " + std::string(note);
        if (!appendNote(line)) return head_ = before, rollback(), false;
        if (!exec("COMMIT", "cannot write")) return head_ = before, rollback(), false;
        return true;
    }

    // Adds to the two unrecorded counters, making each key on its first use; a count of zero is
    // skipped, so no key is made for it.
    bool countUnrecorded(int64_t saved, int64_t aborted) override {
        busy_ = false;
        if (!exec("BEGIN IMMEDIATE", "cannot write")) return false;
        for (auto [key, n] : {std::pair{metakey::kUnrecordedSaved, saved},
                              std::pair{metakey::kUnrecordedAborted, aborted}}) {
            if (n == 0) continue;
            Statement up(db_,
                         "INSERT INTO meta(key, value) VALUES (?1, ?2) ON CONFLICT(key)"
                         " DO UPDATE SET value = CAST(value AS INTEGER) + ?2");
            bindText(up.get(), 1, key);
            sqlite3_bind_int64(up.get(), 2, n);
            if (!up.ok() || up.step() != SQLITE_DONE)
                return fail("cannot write", reasonOf(db_, up.rc()), up.rc()), rollback(), false;
        }
        // A COMMIT that fails is rolled back, and the result is false.
        return exec("COMMIT", "cannot write") || (rollback(), false);
    }

    // Writes a new numbered entry only when the trimmed lines differ from the latest entry;
    // all-blank lines with no entry yet write nothing. The new key's number is the count of
    // entries plus one, so three entries give the number 4.
    bool keepParticipant(const std::vector<std::string>& lines) override {
        busy_ = false;
        std::vector<std::string> trimmed;
        for (const auto& l : lines) trimmed.push_back(trimLine(l));
        RecordTally now;
        if (!tally(now)) return false;
        const bool blank = std::all_of(trimmed.begin(), trimmed.end(),
                                       [](const std::string& l) { return l.empty(); });
        if (now.participant == trimmed || (now.participant.empty() && blank)) return true;
        int64_t n = 0;
        {
            Statement q(db_, "SELECT count(*) FROM meta WHERE key GLOB ?1");
            bindText(q.get(), 1, std::string(metakey::kParticipantPrefix) + "[0-9]*");
            if (!q.ok() || q.step() != SQLITE_ROW)
                return fail("cannot read", reasonOf(db_, q.rc()), q.rc()), false;
            n = q.integer(0);
        }
        return setMeta(std::string(metakey::kParticipantPrefix) + std::to_string(n + 1),
                       joinLines(trimmed));
    }

    bool busy() const override { return busy_; }

    // True when the name is gone or now leads to another file than the one locked at open; false
    // when no record is open.
    bool nameMoved() override {
        struct stat st {};
        if (lockFd_ < 0) return false;
        return ::stat(path_.c_str(), &st) != 0 || st.st_dev != dev_ || st.st_ino != ino_;
    }

    const std::string& failure() const override { return failure_; }
    const std::string& notice() const override { return notice_; }
    const std::string& path() const override { return path_; }

  private:
    // Any runNumber of 0 or less is absent, the same way it is stored as NULL.
    static std::optional<int64_t> numberOf(int runNumber) {
        return runNumber > 0 ? std::optional<int64_t>(runNumber) : std::nullopt;
    }

    // The statement that adds a trial, with its link once the record is
    // sealed.
    bool prepareInsert() {
        // The global is cleared before the statement is finalised, so the exit handler never sees
        // a freed statement.
        if (gOpenInsert.load() == insertTrial_) gOpenInsert.store(nullptr);
        sqlite3_finalize(insertTrial_);
        insertTrial_ = nullptr;
        const int rc =
            sqlite3_prepare_v2(db_,
                               sealed_ ? "INSERT INTO trials(run_id, n, target, guess, hit, ms,"
                                         " link) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"
                                       : "INSERT INTO trials(run_id, n, target, guess, hit, ms)"
                                         " VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                               -1, &insertTrial_, nullptr);
        if (rc != SQLITE_OK) return fail("cannot read", reasonOf(db_, rc), rc), false;
        gOpenInsert.store(insertTrial_);
        return true;
    }

    // The id the next run's row gets (its link holds it), inside the
    // caller's transaction; 0 on failure.
    int64_t nextRunId() {
        // One more than the highest id, or 1 in an empty record; it stays unique only because
        // callers run it inside their own write transaction.
        Statement q(db_, "SELECT coalesce(max(id), 0) + 1 FROM runs");
        if (!q.ok() || q.step() != SQLITE_ROW)
            return fail("cannot write", reasonOf(db_, q.rc()), q.rc()), 0;
        return q.integer(0);
    }

    // The seal (backends/record/seal.h): a record of the first schema gets
    // the links' columns and the start of its chain, which covers the runs
    // from the next one on; the trials before it stay as they are.
    bool upgradeToSealed() {
        // Adds the three link columns, sets chain_start to now and chain_from_run to the next
        // run's id, and raises the schema version, all in one transaction; a record with runs 1 to
        // 9 is sealed from run 10 on.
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
        version_ = format::kRecordSchemaVersion;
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
        // A chain_from_run that is absent or 0 leaves the record unsealed.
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
        // Only a latest run at or after the seal's first run carries links; an older one, as just
        // after an upgrade, falls through to the full recompute below.
        if (rc == SQLITE_ROW && q.integer(0) >= from) {
            const int64_t id = q.integer(0);
            auto linkAt = [](Statement& s, int c) {
                return seal::linkOf(sqlite3_column_blob(s.get(), c),
                                    sqlite3_column_bytes(s.get(), c));
            };
            // An outcome, or an outcome link, puts that link last; otherwise the run's last trial
            // by n is last, and with no trials the run's own row.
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
        // When no stored link can be used (none yet, or a BLOB that is not 32 bytes), the head is
        // recomputed from every row.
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
        // An unsealed record gets no outcome link, and head_ stays as it is.
        if (!sealed_) return true;
        std::optional<std::string_view> e;
        if (ended) e = *ended;
        const seal::Link link = seal::outcomeLink(head_, run, e, hits, outc, runNumber);
        Statement up(db_, "UPDATE runs SET outcome_link = ?1 WHERE id = ?2");
        bindLink(up.get(), 1, link);
        sqlite3_bind_int64(up.get(), 2, run);
        if (!up.ok() || up.step() != SQLITE_DONE)
            return fail("cannot write", reasonOf(db_, up.rc())), false;
        // head_ moves before the caller commits, so callers that may still roll back keep the old
        // head in order to put it back.
        head_ = link;
        return true;
    }

    // Only the last failure is kept; busy_ becomes true only for a busy or locked code.
    void fail(const char* action, const std::string& why, int rc = SQLITE_OK) {
        failure_ = std::string(action) + " " + path_ + ": " + why;
        busy_ = busyCode(rc);
    }
    bool exec(const char* sql, const char* action) {
        int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) fail(action, reasonOf(db_, rc), rc);
        return rc == SQLITE_OK;
    }
    void rollback() {
        // Runs ROLLBACK only inside a transaction, so it does nothing after a BEGIN that failed or
        // after a commit.
        if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    // The value of a meta key as text ("" when absent); false on failure.
    bool metaValue(std::string_view key, std::string& out) {
        out.clear();
        Statement q(db_, "SELECT value FROM meta WHERE key = ?1");
        bindText(q.get(), 1, key);
        int rc = q.ok() ? q.step() : q.rc();
        if (rc == SQLITE_ROW) out = q.text(0);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            return fail("cannot read", reasonOf(db_, rc), rc), false;
        return true;
    }
    bool setMeta(std::string_view key, const std::string& value) {
        Statement up(db_, "INSERT OR REPLACE INTO meta(key, value) VALUES (?1, ?2)");
        bindText(up.get(), 1, key);
        bindText(up.get(), 2, value);
        if (!up.ok() || up.step() != SQLITE_DONE)
            return fail("cannot write", reasonOf(db_, up.rc()), up.rc()), false;
        return true;
    }
    bool appendNote(std::string_view line) {
        std::string text;
        if (!metaValue(metakey::kReconciled, text)) return false;
        // Lines are joined by newlines, with none before the first.
        return setMeta(metakey::kReconciled, text + (text.empty() ? "" : "\n") + std::string(line));
    }
    // Closes the database (which copies the log into it and removes the log
    // when no other program has it open) and then the lock.
    void closeDb() {
        // The globals are cleared first, so the exit handler cannot close this database a second
        // time; the lock is released only after the database is closed.
        if (gOpenDb.load() == db_ && db_ != nullptr) {
            gOpenDb.store(nullptr);
            gOpenInsert.store(nullptr);
        }
        sqlite3_finalize(insertTrial_);
        insertTrial_ = nullptr;
        sqlite3_close_v2(db_);
        db_ = nullptr;
        if (lockFd_ >= 0) ::close(lockFd_);
        lockFd_ = -1;
    }

    std::string path_, dataPath_, refusal_;
    std::string notice_;
    int64_t version_ = format::kRecordSchemaVersion;
    bool sealed_ = false;
    seal::Link head_{};
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insertTrial_ = nullptr;
    int lockFd_ = -1;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    int64_t startMs_ = 0;
    bool busy_ = false;
    bool empty_ = false;
    std::string failure_;
};

}  // namespace

// Uses the data file's real path where it resolves, so a symbolic link leads to the real file's
// folder; otherwise the name is used as given.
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

std::unique_ptr<TrialRecord> makeSqliteRecord(std::string path, std::string dataFileName) {
    std::string refusal;
    if (!dataFileName.empty()) refusal = recordRefusal(dataFileName);
    return std::make_unique<SqliteRecord>(std::move(path), std::move(dataFileName),
                                          std::move(refusal));
}

// An empty result means no refusal; a data file that cannot be stat'ed is not refused.
std::string recordRefusal(const std::string& dataFileName) {
    struct stat dat {};
    if (::stat(dataFileName.c_str(), &dat) != 0) return "";
    // One data file under two names in two folders would keep a record in
    // each, each missing the other's runs.
    if (S_ISREG(dat.st_mode) && dat.st_nlink > 1)
        return dataFileName + " has " + std::to_string(dat.st_nlink) +
               " hard links, and a record beside each would hold only some of its runs";
    // A link to a file beside another AUMI.DAT: the record there is that
    // file's.
    const std::string record = recordPathBeside(dataFileName);
    const std::string beside = folderOf(record) + "AUMI.DAT";
    struct stat other {};
    // Refused only when a file of that name exists there and is not the same file by device and
    // inode.
    if (::stat(beside.c_str(), &other) == 0 &&
        (other.st_dev != dat.st_dev || other.st_ino != dat.st_ino))
        return record + " belongs to " + beside + ", not to " + dataFileName;
    return "";
}

// Returns the locked descriptor, -1 when there is no record, or -2 with *why set. The caller owns
// the descriptor, and the lock lasts until it is closed.
int holdRecord(const std::string& path, std::string* why) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return -1;
        *why = "cannot open " + path + ": " + std::strerror(errno);
        return -2;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        *why = path + " is in use by another AUMI";
        ::close(fd);
        return -2;
    }
    return fd;
}

// Returns an empty text on success, or else the reason. The copy is made under a temporary name
// beside to, with like's mode, and then renamed over to, so to is either the old file or the whole
// copy.
std::string copyRecord(const std::string& from, const std::string& to, const std::string& like) {
    struct stat st {};
    mode_t mode = 0600;
    bool owner = ::stat(like.c_str(), &st) == 0;
    if (owner) mode = st.st_mode & 0666;
    std::string tmp = to + ".new.XXXXXX";
    int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return "cannot create a file beside " + to + ": " + std::strerror(errno);
    (void)::fchmod(fd, mode);
    if (owner && ::geteuid() == 0) (void)::fchown(fd, st.st_uid, st.st_gid);
    ::close(fd);
    auto drop = [&] {
        for (const char* suffix : {"-journal", "-wal", "-shm", ""})
            ::unlink((tmp + suffix).c_str());
    };
    sqlite3* src = nullptr;
    sqlite3* dst = nullptr;
    std::string why;
    // Opened for writing where it can be, so that closing it merges a log
    // beside it and leaves nothing new there (the caller holds it).
    int rc =
        sqlite3_open_v2(from.c_str(), &src, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
    // When the record cannot be opened read-write, it is opened read-only instead.
    if (rc != SQLITE_OK) {
        sqlite3_close(src);
        src = nullptr;
        rc = sqlite3_open_v2(from.c_str(), &src, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW,
                             nullptr);
    }
    if (rc != SQLITE_OK) why = "cannot open " + from + ": " + reasonOf(src, rc);
    if (why.empty()) {
        recordread::harden(src);
        sqlite3_busy_timeout(src, 1000);
        rc = sqlite3_open_v2(tmp.c_str(), &dst, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW,
                             nullptr);
        if (rc != SQLITE_OK) why = "cannot open " + tmp + ": " + reasonOf(dst, rc);
        if (why.empty()) recordread::harden(dst);
    }
    if (why.empty()) {
        sqlite3_backup* b = sqlite3_backup_init(dst, "main", src, "main");
        if (b == nullptr) {
            why = "cannot copy " + from + ": " + reasonOf(dst, sqlite3_errcode(dst));
        } else {
            // A page count of -1 copies every page in one step.
            rc = sqlite3_backup_step(b, -1);
            sqlite3_backup_finish(b);
            if (rc != SQLITE_DONE) why = "cannot copy " + from + ": " + reasonOf(src, rc);
        }
    }
    if (why.empty()) {
        // One file, with no log: what a plain copy of it holds is all of it.
        rc = sqlite3_exec(dst, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) why = "cannot write " + tmp + ": " + reasonOf(dst, rc);
    }
    sqlite3_close(src);
    if (sqlite3_close(dst) != SQLITE_OK && why.empty()) why = "cannot close " + tmp;
    if (why.empty()) {
        fd = ::open(tmp.c_str(), O_RDONLY | O_CLOEXEC);
        // The copy's bytes are synced before the rename, so the name never leads to a file that is
        // only partly on disk.
        if (fd < 0 || ::fsync(fd) != 0) why = "cannot write " + tmp + ": " + std::strerror(errno);
        if (fd >= 0) ::close(fd);
    }
    if (why.empty()) {
        // Journal files left at the target name would be applied to the new file, so they are
        // removed first.
        for (const char* suffix : {"-wal", "-shm", "-journal"}) ::unlink((to + suffix).c_str());
        if (::rename(tmp.c_str(), to.c_str()) != 0)
            why = "cannot put " + to + " in place: " + std::strerror(errno);
    }
    if (!why.empty()) {
        drop();
        return why;
    }
    syncFolder(to);
    return "";
}

void closeOpenRecordAtExit() {
    // exchange takes each global only once, so a second call finds null and returns.
    sqlite3* db = gOpenDb.exchange(nullptr);
    if (db == nullptr) return;
    sqlite3_finalize(gOpenInsert.exchange(nullptr));
    sqlite3_close_v2(db);
}

}  // namespace aumi::platform
