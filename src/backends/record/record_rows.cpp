#include "backends/record/record_rows.h"

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <set>

#include "format/record_schema.h"

namespace aumi::platform {

namespace {

struct Db {
    ~Db() { sqlite3_close_v2(db); }
    sqlite3* db = nullptr;
};

struct Query {
    Query(sqlite3* db, const std::string& sql) : db(db) {
        rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    }
    ~Query() { sqlite3_finalize(st); }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;
    bool ok() const { return rc == SQLITE_OK; }
    int step() { return rc = sqlite3_step(st); }
    std::string error() const { return sqlite3_errmsg(db); }
    int64_t integer(int c) { return sqlite3_column_int64(st, c); }
    bool isNull(int c) { return sqlite3_column_type(st, c) == SQLITE_NULL; }
    std::optional<int64_t> maybe(int c) {
        return isNull(c) ? std::nullopt : std::optional<int64_t>(integer(c));
    }
    std::string text(int c) {
        auto* p = sqlite3_column_text(st, c);
        return p ? reinterpret_cast<const char*>(p) : "";
    }
    std::optional<seal::Link> link(int c) {
        if (sqlite3_column_type(st, c) != SQLITE_BLOB) return std::nullopt;
        return seal::linkOf(sqlite3_column_blob(st, c), sqlite3_column_bytes(st, c));
    }
    sqlite3* db;
    sqlite3_stmt* st = nullptr;
    int rc;
};

}  // namespace

bool walkRecord(const std::string& path, RowMeta& meta, RowVisitor& v, std::string* why) {
    meta = {};
    Db db;
    int rc = sqlite3_open_v2(path.c_str(), &db.db, SQLITE_OPEN_READONLY, nullptr);
    if (rc != SQLITE_OK) {
        *why = std::string("cannot be opened as a trial record: ") +
               (db.db ? sqlite3_errmsg(db.db) : sqlite3_errstr(rc));
        return false;
    }
    sqlite3_busy_timeout(db.db, 2000);
    // A record comes from elsewhere: nothing of its schema runs.
    sqlite3_db_config(db.db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db.db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    {
        Query q(db.db,
                "SELECT count(*) FROM sqlite_master WHERE type != 'table'"
                " AND lower(name) IN ('meta', 'runs', 'trials')");
        if (!q.ok() || q.step() != SQLITE_ROW) {
            *why = "is damaged or cannot be read as a database: " + q.error();
            return false;
        }
        if (q.integer(0) != 0) {
            *why = "is not a trial record: its meta, runs or trials is not a table";
            return false;
        }
    }
    return walkRows(db.db, meta, v, why);
}

bool walkRows(sqlite3* db, RowMeta& meta, RowVisitor& v, std::string* why) {
    meta = {};
    {
        Query q(db, "SELECT key, value FROM meta");
        if (!q.ok()) {
            *why = "is not a trial record (" + q.error() + ")";
            return false;
        }
        while (q.step() == SQLITE_ROW) {
            const std::string key = q.text(0);
            if (key == "schema_version" && sqlite3_column_type(q.st, 1) == SQLITE_INTEGER)
                meta.schemaVersion = q.integer(1);
            if (key == "created") meta.created = q.text(1);
            if (key == format::kMetaChainStart) meta.chainStart = q.text(1);
            if (key == format::kMetaChainFromRun) meta.chainFromRun = q.integer(1);
        }
        if (q.rc != SQLITE_DONE) {
            *why = "is damaged or cannot be read as a database: " + q.error();
            return false;
        }
        if (meta.schemaVersion < format::kRecordSchemaFirst ||
            meta.schemaVersion > format::kRecordSchemaVersion) {
            *why = "is not a trial record of schema " + format::kRecordSchemaNames;
            return false;
        }
        if (meta.schemaVersion < format::kRecordSchemaSealed) meta.chainFromRun = 0;
    }
    const bool sealed = meta.schemaVersion >= format::kRecordSchemaSealed;
    const std::string links = sealed ? "r.link, r.outcome_link" : "NULL, NULL";
    const std::string trialLink = sealed ? "t.link" : "NULL";
    Query q(db,
            "SELECT r.id, r.started, r.ended, r.mode, r.trials, r.hits, r.outcome,"
            " r.run_number, " +
                links + ", t.n, t.target, t.guess, t.hit, t.ms, " + trialLink +
                " FROM runs r LEFT JOIN trials t ON t.run_id = r.id ORDER BY r.id, t.n");
    if (!q.ok()) {
        *why = "is not a trial record: " + q.error();
        return false;
    }
    RowRun run;
    bool any = false;
    while (q.step() == SQLITE_ROW) {
        const int64_t id = q.integer(0);
        if (!any || id != run.id) {
            if (any) v.runEnd(run);
            any = true;
            run = {};
            run.id = id;
            run.started = q.text(1);
            if (!q.isNull(2)) run.ended = q.text(2);
            run.mode = q.text(3);
            run.trials = q.integer(4);
            run.hits = q.maybe(5);
            run.outcome = q.text(6);
            run.runNumber = q.maybe(7);
            run.link = q.link(8);
            run.outcomeLink = q.link(9);
            v.run(run);
        }
        if (q.isNull(10)) continue;
        RowTrial t;
        t.n = q.integer(10);
        t.target = q.integer(11);
        t.guess = q.integer(12);
        t.hit = q.integer(13);
        t.ms = q.integer(14);
        t.link = q.link(15);
        v.trial(run, t);
    }
    if (q.rc != SQLITE_DONE) {
        *why = "is damaged or cannot be read as a database: " + q.error();
        return false;
    }
    if (any) v.runEnd(run);
    return true;
}

namespace chain {

seal::Link ofRun(const seal::Link& prev, const RowRun& r) {
    return seal::runLink(prev, r.id, r.started, r.mode, r.trials);
}

seal::Link ofTrial(const seal::Link& prev, const RowRun& r, const RowTrial& t) {
    return seal::trialLink(prev, r.id, t.n, t.target, t.guess, t.hit, t.ms);
}

bool hasOutcome(const RowRun& r) {
    return r.outcome != format::outcome::kInProgress || r.outcomeLink.has_value();
}

seal::Link ofOutcome(const seal::Link& prev, const RowRun& r) {
    std::optional<std::string_view> ended;
    if (r.ended) ended = *r.ended;
    return seal::outcomeLink(prev, r.id, ended, r.hits, r.outcome, r.runNumber);
}

}  // namespace chain

namespace {

// The chain folded over the rows, each row's link worked out afresh.
class Fold : public RowVisitor {
  public:
    explicit Fold(const RowMeta& meta) : meta_(meta) {}
    void run(const RowRun& r) override { head = chain::ofRun(start(), r); }
    void trial(const RowRun& r, const RowTrial& t) override { head = chain::ofTrial(head, r, t); }
    void runEnd(const RowRun& r) override {
        if (chain::hasOutcome(r)) head = chain::ofOutcome(head, r);
    }
    const seal::Link& start() {
        if (!begun_) head = seal::genesis(meta_.chainStart), begun_ = true;
        return head;
    }
    seal::Link head{};

  private:
    const RowMeta& meta_;
    bool begun_ = false;
};

}  // namespace

std::optional<seal::Link> chainHead(sqlite3* db, std::string* why) {
    RowMeta meta;
    Fold f(meta);
    if (!walkRows(db, meta, f, why)) return std::nullopt;
    return f.start();
}

namespace {

// Walks the chain twice over: the links as stored (each must follow from
// the stored link before it and its row), and the links recomputed from the
// rows alone, which the codes are checked against.
class ChainWalk : public RowVisitor {
  public:
    ChainWalk(SealCheck& out, const std::set<int64_t>& positions)
        : out_(out), positions_(positions) {}

    void run(const RowRun& r) override {
        if (!begun_) {
            stored_ = computed_ = out_.head = seal::genesis(out_.meta.chainStart);
            begun_ = true;
        }
        element(chain::ofRun(computed_, r), chain::ofRun(stored_, r), r.link, sealed(r),
                "run " + std::to_string(r.id));
    }

    void trial(const RowRun& r, const RowTrial& t) override {
        ++out_.trials;
        if (!sealed(r)) ++out_.unsealedTrials;
        lastRow_ = "run " + std::to_string(r.id) + ", trial " + std::to_string(t.n);
        if (positions_.count(out_.trials)) rows_[out_.trials] = lastRow_;
        element(chain::ofTrial(computed_, r, t), chain::ofTrial(stored_, r, t), t.link, sealed(r),
                lastRow_);
    }

    void runEnd(const RowRun& r) override {
        if (!chain::hasOutcome(r)) return;
        element(chain::ofOutcome(computed_, r), chain::ofOutcome(stored_, r), r.outcomeLink,
                sealed(r), "run " + std::to_string(r.id) + "'s outcome");
    }

    const std::map<int64_t, std::string>& rows() const { return rows_; }
    const std::string& lastRow() const { return lastRow_; }

  private:
    // Rows written since the seal began carry their own links.
    bool sealed(const RowRun& r) const { return r.id >= out_.meta.chainFromRun; }

    void element(const seal::Link& computed, const seal::Link& expected,
                 const std::optional<seal::Link>& stored, bool carriesLink,
                 const std::string& where) {
        computed_ = computed;
        out_.head = computed;
        if (!carriesLink) {
            stored_ = expected;
        } else {
            if (out_.storedWhole && (!stored || *stored != expected)) {
                out_.storedWhole = false;
                out_.breakAt = where;
                out_.breakAfterTrials = out_.trials;
            }
            // The stored chain goes on from the stored link, so that one row
            // changed shows as that row alone.
            stored_ = stored.value_or(expected);
        }
        for (SealCheck::CodeCheck& c : out_.codes)
            if (!c.found && c.code.trials == out_.trials && seal::matches(c.code, computed_))
                c.found = true;
    }

    SealCheck& out_;
    const std::set<int64_t>& positions_;
    bool begun_ = false;
    seal::Link stored_{}, computed_{};
    std::map<int64_t, std::string> rows_;
    std::string lastRow_;
};

}  // namespace

bool checkSeal(const std::string& path, const std::vector<seal::Code>& codes, SealCheck& out,
               std::string* why) {
    out = {};
    std::set<int64_t> positions{1};
    for (const seal::Code& c : codes) {
        out.codes.push_back({seal::codeText(c), c, false, 0, 0, ""});
        positions.insert(c.trials);
        positions.insert(c.trials + 1);
    }
    ChainWalk walk(out, positions);
    // walkRecord fills out.meta before the first row, where the walk
    // starts the chain from it.
    if (!walkRecord(path, out.meta, walk, why)) return false;
    if (out.meta.chainFromRun == 0) return true;
    if (out.trials == 0 && out.head == seal::Link{}) out.head = seal::genesis(out.meta.chainStart);
    // The codes that are not found: the trials after the last code found
    // before them, up to theirs, are in doubt.
    for (SealCheck::CodeCheck& c : out.codes) {
        if (c.found) continue;
        int64_t from = 1;
        for (const SealCheck::CodeCheck& o : out.codes)
            if (o.found && o.code.trials < c.code.trials) from = std::max(from, o.code.trials + 1);
        const int64_t to = std::min(c.code.trials, out.trials);
        c.doubtFrom = from;
        c.doubtTo = to;
        if (from <= to) {
            auto at = [&](int64_t pos) {
                auto it = walk.rows().find(pos);
                return it != walk.rows().end() ? it->second
                       : pos == out.trials     ? walk.lastRow()
                                               : std::string();
            };
            c.doubtRows = at(from) + (from == to ? "" : " to " + at(to));
        }
    }
    return true;
}

}  // namespace aumi::platform
