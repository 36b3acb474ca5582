#include "backends/record_read/reader.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <utility>

#include "core/settings.h"
#include "format/record_schema.h"

namespace aumi::recordread {

namespace {

namespace tbl = format::table;
namespace metakey = format::metakey;

// SQLite's heap, for every connection of the process: past the soft limit
// it gives back cached pages, past the hard one an allocation fails and the
// statement ends with "out of memory". A record's read needs a few MB.
constexpr int64_t kSoftHeap = 32LL << 20;
constexpr int64_t kHardHeap = 256LL << 20;
// Sizes no record comes near: a value (a time, a mode, a line of meta) is
// short, the statements are the program's own.
constexpr int kMaxValueBytes = 1 << 20;
// Virtual-machine steps: the budget of a read is a fixed part and a part
// for each page of the file (the heaviest read of a page of trials takes
// about a thousand steps a KiB), counted in units of kStepsPerCall.
constexpr int kStepsPerCall = 1000;
constexpr int64_t kBaseCalls = 20000;
constexpr int64_t kCallsPerKiB = 16;
constexpr int kBusyMs = 2000;

const char* const kEmptyWhy =
    "holds no trial record: it is empty (its making was cut off; aumi makes it again at the "
    "next user run)";

// One prepared statement, finalised when it goes.
class Statement {
  public:
    sqlite3_stmt* get() { return st_; }

  public:
    Statement(sqlite3* db, const std::string& sql) {
        rc_ = sqlite3_prepare_v2(db, sql.c_str(), -1, &st_, nullptr);
    }
    ~Statement() { sqlite3_finalize(st_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool ok() const { return rc_ == SQLITE_OK; }
    int rc() const { return rc_; }
    int step() {
        seen_ = 0;
        return rc_ = ok() || rc_ == SQLITE_ROW ? sqlite3_step(st_) : rc_;
    }
    void bind(int i, const std::string& s) {
        sqlite3_bind_text(st_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    // A column's type, and its value when it is a whole number, are asked
    // for once a row: the checks of a trial ask for each several times.
    int type(int c) {
        if (c >= kCached) return sqlite3_column_type(st_, c);
        const uint32_t bit = 1u << c;
        if (!(seen_ & bit)) {
            seen_ |= bit;
            sqlite3_value* v = sqlite3_column_value(st_, c);
            types_[c] = sqlite3_value_type(v);
            if (types_[c] == SQLITE_INTEGER) ints_[c] = sqlite3_value_int64(v);
        }
        return types_[c];
    }
    int64_t integer(int c) {
        return type(c) == SQLITE_INTEGER && c < kCached ? ints_[c] : sqlite3_column_int64(st_, c);
    }
    double real(int c) { return sqlite3_column_double(st_, c); }
    std::string text(int c) {
        const auto* p = sqlite3_column_text(st_, c);
        return p ? std::string(reinterpret_cast<const char*>(p),
                               static_cast<size_t>(sqlite3_column_bytes(st_, c)))
                 : std::string();
    }
    // A value as a reader sees it in a message: a number as written, a text
    // in quotes, "empty" for NULL.
    std::string shown(int c) {
        switch (type(c)) {
            case SQLITE_NULL:
                return "empty";
            case SQLITE_INTEGER:
            case SQLITE_FLOAT:
                return text(c);
            case SQLITE_TEXT:
                return "'" + printable(text(c)) + "'";
            default:
                return "a blob of " + std::to_string(sqlite3_column_bytes(st_, c)) + " bytes";
        }
    }
    static std::string printable(const std::string& s) {
        std::string out;
        for (unsigned char ch : s.substr(0, 40)) out += ch >= 0x20 && ch < 0x7f ? char(ch) : '?';
        return s.size() > 40 ? out + "..." : out;
    }

  private:
    static constexpr int kCached = 16;
    sqlite3_stmt* st_ = nullptr;
    int rc_;
    uint32_t seen_ = 0;
    int types_[kCached] = {};
    int64_t ints_[kCached] = {};
};

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// "file:" and the path, with every byte a URI could read otherwise
// escaped.
std::string uriOf(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string u = "file:";
    size_t i = 0;
    while (path.size() > i + 1 && path[i] == '/' && path[i + 1] == '/') ++i;
    for (; i < path.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(path[i]);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '/' || c == '.' || c == '-' || c == '_' || c == '~') {
            u += static_cast<char>(c);
        } else {
            u += '%';
            u += hex[c >> 4];
            u += hex[c & 15];
        }
    }
    return u;
}

// What a file's status says of its content: the same values before and
// after a read show that nothing wrote it meanwhile.
struct Seen {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{}, ctime{};
    bool operator==(const Seen& o) const {
        return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
               mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
               ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

Seen seen(const std::string& path) {
    struct stat st {};
    Seen s;
    if (::stat(path.c_str(), &st) != 0) return s;
    s = {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    return s;
}

struct Budget {
    int64_t calls = 0;
    bool spent = false;
};

int onProgress(void* p) {
    auto* b = static_cast<Budget*>(p);
    if (--b->calls > 0) return 0;
    b->spent = true;
    return 1;
}

// A copy of a record and its log in a private folder, removed when it goes:
// the way to read a log that has no shared-memory file beside it without
// making one there.
class PrivateCopy {
  public:
    ~PrivateCopy() {
        if (!dir_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
        }
    }
    // The copy's path, or "" with the reason in *why.
    std::string make(const std::string& path, std::string* why) {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/aumi-read-XXXXXX";
        if (!::mkdtemp(tmpl.data())) return *why = std::strerror(errno), "";
        dir_ = tmpl;
        const std::string to = dir_ + "/record";
        for (const char* suffix : {"", "-wal"})
            if (!copy(path + suffix, to + suffix, why)) return "";
        return to;
    }

  private:
    static bool copy(const std::string& from, const std::string& to, std::string* why) {
        const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (in < 0) return *why = std::strerror(errno), false;
        const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        bool ok = out >= 0;
        char buf[1 << 16];
        while (ok) {
            const ssize_t n = ::read(in, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            for (ssize_t done = 0; ok && done < n;) {
                const ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
                if (w < 0 && errno == EINTR) continue;
                ok = w > 0;
                done += w > 0 ? w : 0;
            }
        }
        if (!ok) *why = std::strerror(errno);
        ::close(in);
        if (out >= 0) ::close(out);
        return ok;
    }
    std::string dir_;
};

// The words for a failed statement.
Result failed(sqlite3* db, int rc, const Budget& budget) {
    Result r;
    const int primary = rc & 0xff;
    const std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    if (budget.spent) {
        r.status = Status::kRefused;
        r.why = "not read: reading it takes far longer than a trial record of its size can";
    } else if (primary == SQLITE_NOMEM) {
        r.status = Status::kRefused;
        r.why = "not read: reading it needs far more memory than a trial record can";
    } else if (primary == SQLITE_TOOBIG) {
        r.status = Status::kRefused;
        r.why = "not read: it holds a value far larger than a trial record ever holds";
    } else if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) {
        r.status = Status::kDamaged;
        r.why = "damaged: " + msg;
    } else {
        r.status = Status::kUnreadable;
        r.why = "cannot be read: " + msg;
        const int e = db ? sqlite3_system_errno(db) : 0;
        if (e != 0 && msg.find(std::strerror(e)) == std::string::npos)
            r.why += std::string(" (") + std::strerror(e) + ")";
    }
    return r;
}

Result notRecord(const std::string& detail) {
    return {Status::kNotRecord,
            "not a trial record of schema " + format::kRecordSchemaNames + detail,
            {},
            {},
            0};
}

// The schema, checked before any table is read. kOk, or the reason.
Result checkSchema(sqlite3* db, const Budget& budget) {
    struct Object {
        std::string type, name, table;
    };
    std::vector<Object> objects;
    {
        Statement q(db, "SELECT type, name, tbl_name, rootpage, sql FROM sqlite_schema");
        while (q.step() == SQLITE_ROW) {
            Object o{q.text(0), q.text(1), q.text(2)};
            std::string sql = lower(q.text(4).substr(0, 64));
            sql.erase(0, sql.find_first_not_of(" \t\r\n"));
            const std::string name = Statement::printable(o.name);
            if (o.type == "view" || o.type == "trigger")
                return {Status::kRefused,
                        "not read: it defines a " + o.type + " (" + name +
                            "), which a trial record never has",
                        {},
                        {},
                        0};
            if (o.type == "table" && (q.integer(3) <= 0 || sql.rfind("create virtual", 0) == 0))
                return {Status::kRefused,
                        "not read: it defines a virtual table (" + name +
                            "), which a trial record never has",
                        {},
                        {},
                        0};
            if (o.type != "table" && o.type != "index")
                return {Status::kRefused,
                        "not read: its schema holds a '" + Statement::printable(o.type) + "'",
                        {},
                        {},
                        0};
            objects.push_back(std::move(o));
        }
        if (q.rc() != SQLITE_DONE) return failed(db, q.rc(), budget);
    }
    if (objects.empty()) return {Status::kEmpty, "", {}, {}, 0};
    for (const Object& o : objects) {
        if (o.type == "table") {
            Statement q(db, "SELECT name FROM pragma_table_xinfo(?1) WHERE hidden != 0");
            q.bind(1, o.name);
            const int rc = q.step();
            if (rc == SQLITE_ROW)
                return {Status::kRefused,
                        "not read: its table " + Statement::printable(o.name) +
                            " has a computed column (" + Statement::printable(q.text(0)) +
                            "), which a trial record never has",
                        {},
                        {},
                        0};
            if (rc != SQLITE_DONE) return failed(db, rc, budget);
        } else {
            Statement q(db,
                        "SELECT (SELECT count(*) FROM pragma_index_xinfo(?1) WHERE cid = -2)"
                        " + (SELECT count(*) FROM pragma_index_list(?2) WHERE name = ?1"
                        " AND partial)");
            q.bind(1, o.name);
            q.bind(2, o.table);
            const int rc = q.step();
            if (rc != SQLITE_ROW) return failed(db, rc, budget);
            if (q.integer(0) != 0)
                return {Status::kRefused,
                        "not read: its index " + Statement::printable(o.name) +
                            " computes values, which a trial record's never do",
                        {},
                        {},
                        0};
        }
    }
    return {};
}

// One of the program's tables: there once, with every column read (of
// schema 2, the seal's links too).
Result requireTable(sqlite3* db, const char* table, const Budget& budget,
                    int64_t version = format::kRecordSchemaFirst) {
    {
        Statement q(db,
                    "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND lower(name) = ?1");
        q.bind(1, table);
        if (q.step() != SQLITE_ROW) return failed(db, q.rc(), budget);
        if (q.integer(0) == 0 && std::string_view(table) == tbl::kMeta)
            return {Status::kNotRecord,
                    "an SQLite database, but not a trial record (it has no meta table)",
                    {},
                    {},
                    0};
        if (q.integer(0) != 1)
            return notRecord(std::string(": ") +
                             (q.integer(0) == 0 ? "no such table: " : "more than one table ") +
                             table);
    }
    static const std::map<std::string_view, std::vector<const char*>> columns = {
        {tbl::kRuns, {"id", "started", "ended", "mode", "trials", "hits", "outcome", "run_number"}},
        {tbl::kTrials, {"run_id", "n", "target", "guess", "hit", "ms"}},
        {tbl::kMeta, {"key", "value"}},
    };
    static const std::map<std::string_view, std::vector<const char*>> links = {
        {tbl::kRuns, {"link", "outcome_link"}},
        {tbl::kTrials, {"link"}},
        {tbl::kMeta, {}},
    };
    std::vector<const char*> wanted = columns.at(table);
    if (version >= format::kRecordSchemaSealed)
        wanted.insert(wanted.end(), links.at(table).begin(), links.at(table).end());
    for (const char* c : wanted) {
        Statement q(db, "SELECT count(*) FROM pragma_table_xinfo(?1) WHERE lower(name) = ?2");
        q.bind(1, table);
        q.bind(2, c);
        if (q.step() != SQLITE_ROW) return failed(db, q.rc(), budget);
        if (q.integer(0) != 1)
            return notRecord(std::string(": its table ") + table + " has no column " + c);
    }
    return {};
}

// A link's column: absent unless it holds 32 bytes.
std::optional<Link> linkAt(Statement& q, int c) {
    if (q.type(c) != SQLITE_BLOB || sqlite3_column_bytes(q.get(), c) != 32) return std::nullopt;
    Link l;
    std::memcpy(l.data(), sqlite3_column_blob(q.get(), c), l.size());
    return l;
}

// The rows, checked and handed on.
class Pass {
  public:
    Pass(Visitor& v, Result& r) : v_(v), r_(r) {}

    void finding(std::string s) {
        if (r_.findings.size() < kFindingsListed) {
            r_.findings.push_back(std::move(s));
        } else {
            ++more_;
        }
    }

    void beginRun(Statement& q) {
        endRun();
        Run r;
        if (q.type(0) != SQLITE_INTEGER) {
            finding("a run's id is " + q.shown(0) + ", not a whole number");
            run_ = {};
            return;
        }
        r.id = q.integer(0);
        const std::string where = "run " + std::to_string(r.id);
        r.started = q.text(1);
        r.ended = q.text(12);
        r.hasEnded = q.type(12) != SQLITE_NULL;
        r.link = linkAt(q, 14);
        r.outcomeLink = linkAt(q, 15);
        r.mode = q.text(2);
        r.outcome = q.text(5);
        r.valid = true;
        if (q.type(2) != SQLITE_TEXT || !modeNamed(r.mode)) {
            finding(where + ": mode " + q.shown(2) + " is neither ESP nor PK");
            r.valid = false;
        }
        const int64_t t = q.integer(3);
        if (q.type(3) != SQLITE_INTEGER || (t != 20 && t != 30 && t != 40)) {
            finding(where + ": trials " + (q.type(3) == SQLITE_INTEGER ? q.text(3) : q.shown(3)) +
                    " is not 20, 30 or 40");
            r.valid = false;
        } else {
            r.trials = static_cast<int>(t);
        }
        namespace oc = format::outcome;
        if (q.type(5) != SQLITE_TEXT ||
            (r.outcome != oc::kSaved && r.outcome != oc::kCutOff && r.outcome != oc::kNotSaved &&
             r.outcome != oc::kInProgress)) {
            finding(where + ": outcome " + q.shown(5) + " is none of the four");
            r.valid = false;
        }
        if (q.type(4) == SQLITE_INTEGER) {
            r.hits = q.integer(4);
        } else if (q.type(4) != SQLITE_NULL) {
            finding(where + ": hits is " + q.shown(4) + ", not a whole number");
            r.valid = false;
        }
        if (q.type(6) == SQLITE_INTEGER && q.integer(6) > 0) {
            r.runNumber = q.integer(6);
        } else if (q.type(6) != SQLITE_NULL) {
            finding(where + ": run number is " + q.shown(6) + ", not a whole number above 0");
            r.valid = false;
        }
        run_ = std::move(r);
        tally_ = {};
        open_ = true;
        v_.beginRun(run_);
    }

    void trial(Statement& q) {
        if (!run_.valid) return v_.leftOutTrial(run_, raw(q));
        // Where a finding is, in words: made only for a finding, so that a
        // trial that adds up costs no text.
        const bool nInteger = q.type(7) == SQLITE_INTEGER;
        auto where = [&] {
            return "run " + std::to_string(run_.id) + ", trial " +
                   (nInteger ? std::to_string(q.integer(7))
                             : "after trial " + std::to_string(tally_.lastN));
        };
        // A row left out still holds its place, so that the next one does
        // not seem to follow a gap.
        auto leftOut = [&](std::string why) {
            finding(where() + ": " + why);
            v_.leftOutTrial(run_, raw(q));
            ++tally_.badRows;
            const int64_t n = q.integer(7);
            if (nInteger && n > tally_.lastN && n <= run_.trials) tally_.lastN = n;
        };
        static const char* const names[] = {"n", "target", "guess", "hit", "ms"};
        for (int c = 7; c <= 11; ++c)
            if (q.type(c) != SQLITE_INTEGER)
                return leftOut(std::string(names[c - 7]) + " is " + q.shown(c) +
                               ", not a whole number");
        Trial t{q.integer(7),  q.integer(8), q.integer(9), q.integer(10),
                q.integer(11), true,         linkAt(q, 16)};
        if (t.n < 1 || t.n > run_.trials || t.n <= tally_.lastN || t.target < 1 || t.target > 4 ||
            t.guess < 1 || t.guess > 4 || t.hit != (t.target == t.guess ? 1 : 0))
            return leftOut("n, target, guess and hit do not add up");
        if (t.n != tally_.lastN + 1)
            finding(where() + ": follows trial " + std::to_string(tally_.lastN));
        if (t.ms < 0 || t.ms > kMaxTrialMs) {
            finding(where() + ": ms " + std::to_string(t.ms) + " is out of range (0 to " +
                    std::to_string(kMaxTrialMs) + ")");
            t.msInRange = false;
        }
        tally_.lastN = t.n;
        ++tally_.rows;
        tally_.hits += t.hit;
        v_.trial(run_, t);
    }

    // A row's values as whole numbers, whatever their type.
    static Trial raw(Statement& q) {
        return {q.integer(7),  q.integer(8), q.integer(9), q.integer(10),
                q.integer(11), false,        linkAt(q, 16)};
    }

    // Every run that began ends, a run that is not valid with no trials.
    void endRun() {
        if (!open_) return;
        open_ = false;
        if (run_.valid) checkRun();
        v_.endRun(run_, tally_);
    }

    void checkRun() {
        namespace oc = format::outcome;
        const std::string where = "run " + std::to_string(run_.id);
        const bool ended = run_.outcome == oc::kSaved || run_.outcome == oc::kNotSaved;
        // Rows left out are counted as recorded: their own lines say what
        // is wrong with them, and the run's hits cannot be known.
        const int64_t recorded = tally_.rows + tally_.badRows;
        if (ended && recorded != run_.trials)
            finding(where + ": " + run_.outcome + ", but " + std::to_string(recorded) + " of its " +
                    std::to_string(run_.trials) + " trials are recorded");
        else if ((ended || run_.outcome == oc::kCutOff) && tally_.badRows == 0 &&
                 run_.hits != tally_.hits)
            finding(where + ": its hits read " +
                    (run_.hits ? std::to_string(*run_.hits) : std::string("empty")) +
                    ", its trials add up to " + std::to_string(tally_.hits));
    }

    void finish() {
        endRun();
        if (r_.strayTrials > 0)
            finding(std::to_string(r_.strayTrials) +
                    (r_.strayTrials == 1 ? " trial belongs" : " trials belong") + " to no run");
        if (more_ > 0) r_.findings.push_back("and " + std::to_string(more_) + " more such rows");
    }

  private:
    Visitor& v_;
    Result& r_;
    Run run_;
    RunTally tally_;
    bool open_ = false;
    size_t more_ = 0;
};

// Meta's rows into out; kOk, or why the record is not one of this schema.
Result readMeta(sqlite3* db, Meta& out, const Budget& budget, Pass& pass) {
    Statement q(db, std::string("SELECT key, value FROM ") + tbl::kMeta);
    bool version = false;
    std::string versionShown;
    while (q.step() == SQLITE_ROW) {
        const std::string k = q.text(0);
        out.values[k] = q.text(1);
        auto whole = [&](int64_t& into) {
            if (q.type(1) == SQLITE_INTEGER && q.integer(1) >= 0) {
                into = q.integer(1);
            } else {
                pass.finding("meta: " + Statement::printable(k) + " is " + q.shown(1) +
                             ", not a whole number");
            }
        };
        if (k == metakey::kSchemaVersion) {
            version = q.type(1) == SQLITE_INTEGER;
            out.schemaVersion = q.integer(1);
            versionShown = q.shown(1);
        } else if (k == metakey::kBaselineRuns) {
            whole(out.baselineRuns);
        } else if (k == metakey::kBaselineAborts) {
            whole(out.baselineAborts);
        } else if (k == metakey::kCreated) {
            out.created = q.text(1);
        } else if (k == metakey::kRecordId) {
            out.recordId = q.text(1);
        } else if (k == metakey::kUnrecordedSaved) {
            whole(out.unrecordedSaved);
        } else if (k == metakey::kUnrecordedAborted) {
            whole(out.unrecordedAborted);
        }
    }
    if (q.rc() != SQLITE_DONE) return failed(db, q.rc(), budget);
    if (versionShown.empty()) return notRecord(" (its meta holds no schema version)");
    if (!version)
        return notRecord(" (its meta's schema version is " + versionShown +
                         ", not a whole number)");
    if (out.schemaVersion < format::kRecordSchemaFirst ||
        out.schemaVersion > format::kRecordSchemaVersion)
        return notRecord(" (its meta says schema " + std::to_string(out.schemaVersion) + ")");
    return {};
}

// Whether the record's tables are the program's own, word for word, with no
// index but the primary keys of trials and meta: then runs in row-id order
// are runs by id, and trials' one index is (run_id, n).
bool ownLayout(sqlite3* db) {
    Statement q(db, "SELECT type, name, tbl_name, sql FROM sqlite_schema");
    int tables = 0;
    bool trialsIndex = false;
    while (q.step() == SQLITE_ROW) {
        const std::string type = q.text(0), name = q.text(1), table = q.text(2), sql = q.text(3);
        if (type == "table") {
            namespace def = format::tabledef;
            if (sql != def::kRuns && sql != def::kTrials && sql != def::kMeta &&
                sql != def::kRunsFirst && sql != def::kTrialsFirst)
                return false;
            ++tables;
        } else if (type == "index" && q.type(3) == SQLITE_NULL && table == tbl::kTrials &&
                   name == std::string("sqlite_autoindex_") + tbl::kTrials + "_1") {
            trialsIndex = true;
        } else if (!(type == "index" && q.type(3) == SQLITE_NULL && table == tbl::kMeta)) {
            return false;
        }
    }
    return q.rc() == SQLITE_DONE && tables == 3 && trialsIndex;
}

// The two values are the same: of one type, and equal as that type.
bool same(Statement& a, int i, Statement& b, int j) {
    const int t = a.type(i);
    if (t != b.type(j)) return false;
    switch (t) {
        case SQLITE_NULL:
            return true;
        case SQLITE_INTEGER:
            return a.integer(i) == b.integer(j);
        case SQLITE_FLOAT:
            return a.real(i) == b.real(j);
        default: {
            const void* x = sqlite3_column_blob(a.get(), i);
            const int n = sqlite3_column_bytes(a.get(), i);
            const void* y = sqlite3_column_blob(b.get(), j);
            return n == sqlite3_column_bytes(b.get(), j) &&
                   (n == 0 || std::memcmp(x, y, size_t(n)) == 0);
        }
    }
}

// Whether a trial's run_id (column c) sorts before the run id `id`, in the
// order of trials' index: empty first, then numbers, then text and blobs.
bool sortsBefore(Statement& q, int c, int64_t id) {
    switch (q.type(c)) {
        case SQLITE_NULL:
            return true;
        case SQLITE_INTEGER:
            return q.integer(c) < id;
        case SQLITE_FLOAT:
            return q.real(c) < static_cast<double>(id);
        default:
            return false;
    }
}

// PRAGMA `what`: kOk when it says "ok", else damaged with its first line.
Result integrityCheck(sqlite3* db, const std::string& what, const Budget& budget) {
    Statement q(db, "PRAGMA " + what);
    if (q.step() != SQLITE_ROW) return failed(db, q.rc(), budget);
    if (q.text(0) != "ok")
        return {Status::kDamaged, "damaged: its integrity check fails: " + q.text(0), {}, {}, 0};
    return {};
}

// Trials' index of (run_id, n), entry by entry in key order.
const std::string kTrialsByKey = std::string("SELECT run_id, n, rowid FROM ") + tbl::kTrials +
                                 " INDEXED BY sqlite_autoindex_" + tbl::kTrials +
                                 "_1 ORDER BY run_id, n";

// A key of trials' index as the previous entry left it.
struct KeyValue {
    int type = SQLITE_NULL;
    int64_t i = 0;
    double d = 0;
    std::string bytes;
    void take(Statement& q, int c) {
        type = q.type(c);
        if (type == SQLITE_INTEGER) i = q.integer(c);
        if (type == SQLITE_FLOAT) d = q.real(c);
        if (type == SQLITE_TEXT || type == SQLITE_BLOB) {
            const auto* p = static_cast<const char*>(sqlite3_column_blob(q.get(), c));
            bytes.assign(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(q.get(), c)));
        }
    }
    bool is(Statement& q, int c) const {
        if (type != q.type(c)) return false;
        if (type == SQLITE_INTEGER) return i == q.integer(c);
        if (type == SQLITE_FLOAT) return d == q.real(c);
        const auto* p = static_cast<const char*>(sqlite3_column_blob(q.get(), c));
        return bytes.size() == static_cast<size_t>(sqlite3_column_bytes(q.get(), c)) &&
               (bytes.empty() || std::memcmp(bytes.data(), p, bytes.size()) == 0);
    }
};

// Through trials' index alone: the trials that belong to a run (*total)
// and those of none (*stray, as NOT IN counts them), and whether the row
// ids rise with the keys and no two keys are the same (*ordered): then the
// table read in row-id order is its rows in key order.
Result countInKeyOrder(sqlite3* db, const Budget& budget, int64_t* total, int64_t* stray,
                       bool* ordered) {
    Statement ids(db, std::string("SELECT id FROM ") + tbl::kRuns);
    Statement ix(db, kTrialsByKey);
    bool idHas = ids.step() == SQLITE_ROW;
    const bool anyRun = idHas;
    int64_t lastRowid = 0;
    bool first = true;
    KeyValue lastRun, lastN;
    *total = *stray = 0;
    while (ix.step() == SQLITE_ROW) {
        const int64_t rowid = ix.integer(2);
        if (!first &&
            (rowid <= lastRowid || (ix.type(0) != SQLITE_NULL && ix.type(1) != SQLITE_NULL &&
                                    lastRun.is(ix, 0) && lastN.is(ix, 1)))) {
            *ordered = false;
            return {};
        }
        first = false;
        lastRowid = rowid;
        lastRun.take(ix, 0);
        lastN.take(ix, 1);
        if (ix.type(0) == SQLITE_INTEGER) {
            const int64_t v = ix.integer(0);
            while (idHas && ids.integer(0) < v) idHas = ids.step() == SQLITE_ROW;
            if (idHas && ids.integer(0) == v) {
                ++*total;
            } else {
                ++*stray;
            }
        } else if (ix.type(0) != SQLITE_NULL || !anyRun) {
            ++*stray;
        }
    }
    if (ix.rc() != SQLITE_DONE) return failed(db, ix.rc(), budget);
    if (ids.rc() != SQLITE_DONE && ids.rc() != SQLITE_ROW) return failed(db, ids.rc(), budget);
    *ordered = true;
    return {};
}

// Runs and trials each read once in row-id order, merged by run id; each
// trial's row held against the next entry of trials' index, so that an
// index that does not hold exactly the table's rows is damage.
Result readInKeyOrder(sqlite3* db, const Budget& budget, Pass& pass, bool sealed) {
    // Each column where Pass reads it: a run's 0 to 6, 12, 14 and 15, a
    // trial's 7 to 11 and 16.
    Statement runs(db, std::string("SELECT id, started, mode, trials, hits, outcome, run_number,"
                                   " NULL, NULL, NULL, NULL, NULL, ended, NULL, ") +
                           (sealed ? "link, outcome_link" : "NULL, NULL") + " FROM " + tbl::kRuns);
    Statement trials(db, std::string("SELECT run_id, rowid, NULL, NULL, NULL, NULL, NULL, n,"
                                     " target, guess, hit, ms, NULL, NULL, NULL, NULL, ") +
                             (sealed ? "link" : "NULL") + " FROM " + tbl::kTrials + " NOT INDEXED");
    Statement ix(db, kTrialsByKey);
    // 1: a row, held against its entry; 0: the end; -1: a failed step;
    // -2: the index disagrees.
    auto next = [&]() -> int {
        const int rc = trials.step();
        if (rc == SQLITE_DONE) return 0;
        if (rc != SQLITE_ROW) return -1;
        const int e = ix.step();
        if (e != SQLITE_ROW) return e == SQLITE_DONE ? -2 : -1;
        return same(trials, 0, ix, 0) && same(trials, 7, ix, 1) &&
                       trials.integer(1) == ix.integer(2)
                   ? 1
                   : -2;
    };
    int t = next();
    while (runs.step() == SQLITE_ROW) {
        const int64_t id = runs.integer(0);
        pass.beginRun(runs);
        while (t == 1 && sortsBefore(trials, 0, id)) t = next();
        while (t == 1 && trials.type(0) == SQLITE_INTEGER && trials.integer(0) == id) {
            pass.trial(trials);
            t = next();
        }
        if (t < 0) break;
    }
    if (t >= 0 && runs.rc() != SQLITE_DONE) return failed(db, runs.rc(), budget);
    while (t == 1) t = next();
    if (t == 0) {
        const int e = ix.step();
        if (e == SQLITE_ROW) t = -2;
        if (e != SQLITE_ROW && e != SQLITE_DONE) return failed(db, e, budget);
    }
    if (t == -1)
        return failed(
            db, trials.rc() != SQLITE_ROW && trials.rc() != SQLITE_DONE ? trials.rc() : ix.rc(),
            budget);
    if (t == -2) {
        if (Result c = integrityCheck(db, "integrity_check(1)", budget); c.status != Status::kOk)
            return c;
        return {Status::kDamaged,
                "damaged: its integrity check fails: the index of its trials disagrees with "
                "their table",
                {},
                {},
                0};
    }
    return {};
}

// Everything after the connection is open.
Result readOpen(sqlite3* db, int64_t fileBytes, Visitor& v) {
    harden(db);
    sqlite3_busy_timeout(db, kBusyMs);
    Budget budget{kBaseCalls + kCallsPerKiB * (fileBytes / 1024 + 1), false};
    sqlite3_progress_handler(db, kStepsPerCall, onProgress, &budget);
    struct Off {
        sqlite3* db;
        ~Off() { sqlite3_progress_handler(db, 0, nullptr, nullptr); }
    } off{db};
    // One snapshot for every statement that follows, while aumi may be
    // writing the record: the checks, the counts and the rows are of one
    // state of it. A connection already in a transaction (the writer's
    // own) has one; a transaction begun here ends here, after the
    // statements below.
    struct Snapshot {
        sqlite3* db;
        bool begun;
        ~Snapshot() {
            if (begun) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        }
    } snapshot{db, sqlite3_get_autocommit(db) != 0 &&
                       sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK};

    Result r = checkSchema(db, budget);
    if (r.status == Status::kEmpty) {
        r.why = kEmptyWhy;
        return r;
    }
    if (r.status != Status::kOk) return r;
    // The whole check where the tables are not the program's own; on the
    // program's own, the quick check (every page, every row's header) and
    // the whole check of meta, and the one thing the quick check leaves out
    // for trials, that their index holds their rows and nothing else, is
    // seen as the rows are read: both in one order, entry for row.
    const bool own = ownLayout(db);
    if (Result c = integrityCheck(db, own ? "quick_check(1)" : "integrity_check(1)", budget);
        c.status != Status::kOk)
        return c;
    if (own) {
        if (Result c =
                integrityCheck(db, std::string("integrity_check(") + tbl::kMeta + ")", budget);
            c.status != Status::kOk)
            return c;
    }
    // Meta first: a record of another schema may hold other tables.
    Pass pass(v, r);
    if (Result m = requireTable(db, tbl::kMeta, budget); m.status != Status::kOk) return m;
    if (Result m = readMeta(db, r.meta, budget, pass); m.status != Status::kOk) return m;
    for (const char* t : {tbl::kRuns, tbl::kTrials})
        if (Result m = requireTable(db, t, budget, r.meta.schemaVersion); m.status != Status::kOk)
            return m;
    const std::string runs = tbl::kRuns, trials = tbl::kTrials;
    int64_t total = 0;
    bool ordered = false;
    if (own) {
        if (Result a = countInKeyOrder(db, budget, &total, &r.strayTrials, &ordered);
            a.status != Status::kOk)
            return a;
    }
    if (!ordered) {
        // Trials whose row ids do not follow their keys (not written by
        // the program in order): the whole check, then the rows through
        // their index.
        if (own)
            if (Result c = integrityCheck(db, "integrity_check(1)", budget);
                c.status != Status::kOk)
                return c;
        {
            Statement q(
                db, "SELECT count(*) FROM " + runs + " r JOIN " + trials + " t ON t.run_id = r.id");
            if (q.step() != SQLITE_ROW) return failed(db, q.rc(), budget);
            total = q.integer(0);
        }
        {
            Statement q(db, "SELECT count(*) FROM " + trials +
                                " WHERE run_id NOT IN (SELECT id FROM " + runs + ")");
            if (q.step() != SQLITE_ROW) return failed(db, q.rc(), budget);
            r.strayTrials = q.integer(0);
        }
    }
    v.begin(r.meta, total);
    if (ordered) {
        if (Result b = readInKeyOrder(db, budget, pass,
                                      r.meta.schemaVersion >= format::kRecordSchemaSealed);
            b.status != Status::kOk)
            return b;
        pass.finish();
        return r;
    }
    // Runs by id (the order they began in), each run's trials by n: the
    // time order of every trial, one row at a time.
    const std::string links = r.meta.schemaVersion >= format::kRecordSchemaSealed
                                  ? "r.link, r.outcome_link, t.link"
                                  : "NULL, NULL, NULL";
    Statement q(db,
                "SELECT r.id, r.started, r.mode, r.trials, r.hits, r.outcome, r.run_number,"
                " t.n, t.target, t.guess, t.hit, t.ms, r.ended, t.run_id IS NULL, " +
                    links + " FROM " + runs + " r LEFT JOIN " + trials +
                    " t ON t.run_id = r.id ORDER BY r.id, t.n");
    int64_t current = 0;
    bool any = false;
    while (q.step() == SQLITE_ROW) {
        const int64_t id = q.integer(0);
        if (!any || id != current) {
            pass.beginRun(q);
            current = id;
            any = true;
        }
        if (q.integer(13) == 0) pass.trial(q);
    }
    if (q.rc() != SQLITE_DONE) return failed(db, q.rc(), budget);
    pass.finish();
    return r;
}

Result opened(const std::string& uri, int64_t bytes, Visitor& v, bool* begun) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(
        uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    struct Close {
        sqlite3*& db;
        ~Close() { sqlite3_close_v2(db); }
    } close{db};
    if (rc != SQLITE_OK) return failed(db, rc, Budget{});
    struct Watch : Visitor {
        Visitor& v;
        bool* begun;
        Watch(Visitor& to, bool* b) : v(to), begun(b) {}
        void begin(const Meta& m, int64_t n) override {
            *begun = true;
            v.begin(m, n);
        }
        void beginRun(const Run& r) override { v.beginRun(r); }
        void trial(const Run& r, const Trial& t) override { v.trial(r, t); }
        void leftOutTrial(const Run& r, const Trial& t) override { v.leftOutTrial(r, t); }
        void endRun(const Run& r, const RunTally& t) override { v.endRun(r, t); }
    } watch(v, begun);
    return readOpen(db, bytes, watch);
}

}  // namespace

void harden(sqlite3* db) {
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_soft_heap_limit64(kSoftHeap);
        sqlite3_hard_heap_limit64(kHardHeap);
    });
    sqlite3_extended_result_codes(db, 1);
    for (int op : {SQLITE_DBCONFIG_DEFENSIVE}) sqlite3_db_config(db, op, 1, nullptr);
    for (int op : {SQLITE_DBCONFIG_TRUSTED_SCHEMA, SQLITE_DBCONFIG_ENABLE_TRIGGER,
                   SQLITE_DBCONFIG_ENABLE_VIEW, SQLITE_DBCONFIG_DQS_DML, SQLITE_DBCONFIG_DQS_DDL,
                   SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION})
        sqlite3_db_config(db, op, 0, nullptr);
    const std::pair<int, int> limits[] = {
        {SQLITE_LIMIT_LENGTH, kMaxValueBytes},
        {SQLITE_LIMIT_SQL_LENGTH, 100000},
        {SQLITE_LIMIT_COLUMN, 100},
        {SQLITE_LIMIT_EXPR_DEPTH, 100},
        {SQLITE_LIMIT_COMPOUND_SELECT, 10},
        {SQLITE_LIMIT_VDBE_OP, 25000},
        {SQLITE_LIMIT_FUNCTION_ARG, 8},
        {SQLITE_LIMIT_ATTACHED, 0},
        {SQLITE_LIMIT_LIKE_PATTERN_LENGTH, 100},
        {SQLITE_LIMIT_VARIABLE_NUMBER, 100},
        {SQLITE_LIMIT_TRIGGER_DEPTH, 1},
    };
    for (const auto& [id, value] : limits) sqlite3_limit(db, id, value);
    sqlite3_exec(db, "PRAGMA cell_size_check = ON; PRAGMA mmap_size = 0", nullptr, nullptr,
                 nullptr);
}

bool schemaIsSafe(sqlite3* db, bool complete, std::string* why) {
    Result r = checkSchema(db, Budget{});
    if (r.status == Status::kEmpty && !complete) return true;
    for (const char* t : {tbl::kMeta, tbl::kRuns, tbl::kTrials})
        if (r.status == Status::kOk && complete) r = requireTable(db, t, Budget{});
    if (r.status == Status::kOk) return true;
    *why = r.status == Status::kEmpty ? "it holds no tables" : r.why;
    return false;
}

Result readConnection(sqlite3* db, Visitor& v) {
    int64_t bytes = 0;
    {
        Statement q(db, "SELECT page_count * page_size FROM pragma_page_count, pragma_page_size");
        if (q.step() == SQLITE_ROW) bytes = q.integer(0);
    }
    return readOpen(db, bytes, v);
}

Result read(const std::string& path, Visitor& v) {
    std::string real = path;
    if (char* p = ::realpath(path.c_str(), nullptr)) {
        real = p;
        std::free(p);
    }
    struct stat st {};
    if (::stat(real.c_str(), &st) != 0) {
        if (errno == ENOENT) return {Status::kAbsent, "cannot be read: no such file", {}, {}, 0};
        return {
            Status::kUnreadable, std::string("cannot be read: ") + std::strerror(errno), {}, {}, 0};
    }
    if (!S_ISREG(st.st_mode))
        return {Status::kDamaged, "damaged: it is not a regular file", {}, {}, 0};
    const std::string name = std::filesystem::path(real).filename().string();
    if (const Seen j = seen(real + "-journal"); j.exists && j.size > 0)
        return {Status::kUnfinished,
                "begun but not finished: an unfinished journal (" + name +
                    "-journal) lies beside it; aumi finishes or undoes that change when it next "
                    "opens the record",
                {},
                {},
                0};
    if (st.st_size == 0) return {Status::kEmpty, kEmptyWhy, {}, {}, 0};
    const Seen before = seen(real), wal = seen(real + "-wal"), shm = seen(real + "-shm");
    const int64_t bytes = st.st_size + (wal.exists ? wal.size : 0);
    bool begun = false;
    if (!wal.exists || wal.size == 0) {
        // Everything is in the file itself: read it as a file nothing
        // writes, which takes no lock and makes no log beside it; that
        // nothing wrote it meanwhile is seen from its status after.
        Result r = opened(uriOf(real) + "?mode=ro&immutable=1", bytes, v, &begun);
        if (!(seen(real) == before))
            return {Status::kUnreadable,
                    "cannot be read: it changed while it was read (aumi was writing it); read "
                    "it again",
                    {},
                    {},
                    0};
        return r;
    }
    if (shm.exists) {
        // A log with its shared-memory file: aumi may be writing the record
        // now. The shared memory is read, never written, so nothing beside
        // the record changes.
        Result r = opened(uriOf(real) + "?mode=ro&readonly_shm=1", bytes, v, &begun);
        if (r.status != Status::kUnreadable || begun) return r;
    }
    // A log without its shared memory (copied so, or left unreadable): read
    // from a private copy of the two.
    PrivateCopy copy;
    std::string why;
    const std::string at = copy.make(real, &why);
    if (at.empty()) return {Status::kUnreadable, "cannot be read: " + why, {}, {}, 0};
    return opened(uriOf(at) + "?mode=ro", bytes, v, &begun);
}

}  // namespace aumi::recordread
