/*
 * Reads a trial record through the recordread reader and turns its callbacks into RowMeta, RowRun
 * and RowTrial values for a RowVisitor. It then uses that walk twice: Fold recomputes the chain's
 * last link from the rows, and ChainWalk checks both the stored links and the codes a participant
 * sent. The Adapter holds one RowRun that beginRun fills, and every trial and runEnd call of that
 * run receives it, so a visitor sees each run's fields before its trials. Meta is filled in begin,
 * before any row, which is why Fold and ChainWalk can build the genesis link at the first run. The
 * chain namespace is the one place where the link formulas are applied to rows.
 */
#include "backends/record/record_rows.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

#include "backends/record_read/reader.h"
#include "format/record_schema.h"

namespace aumi::platform {

namespace {

// The one reader's rows, handed on as the chain reads them.
class Adapter : public recordread::Visitor {
  public:
    Adapter(RowMeta& meta, RowVisitor& v) : meta_(meta), v_(v) {}

    // Copies the record's header fields. The chain's start and first sealed run are read only from
    // a record at or past the sealed schema, so an older record keeps chainStart empty and
    // chainFromRun 0.
    void begin(const recordread::Meta& m, int64_t) override {
        meta_.schemaVersion = m.schemaVersion;
        meta_.created = m.created;
        meta_.recordId = m.recordId;
        if (m.schemaVersion < format::kRecordSchemaSealed) return;
        // A key that is missing reads as an empty text, which strtoll then turns into 0 for
        // chainFromRun.
        auto at = [&](std::string_view key) {
            auto it = m.values.find(std::string(key));
            return it != m.values.end() ? it->second : std::string();
        };
        meta_.chainStart = at(format::kMetaChainStart);
        // Text that does not begin with decimal digits gives 0, the same value as a record with no
        // chain.
        meta_.chainFromRun = std::strtoll(at(format::kMetaChainFromRun).c_str(), nullptr, 10);
    }

    // Starts from an empty RowRun so that no field of the previous run carries over. ended stays
    // unset unless the reader has it, and a runNumber of 0 or less stays absent, as numberOf does
    // in the writer.
    void beginRun(const recordread::Run& r) override {
        run_ = {};
        run_.id = r.id;
        run_.started = r.started;
        run_.mode = r.mode;
        run_.outcome = r.outcome;
        if (r.hasEnded) run_.ended = r.ended;
        run_.trials = r.trials;
        run_.hits = r.hits;
        if (r.runNumber > 0) run_.runNumber = r.runNumber;
        run_.link = r.link;
        run_.outcomeLink = r.outcomeLink;
        // The run is handed on before its trials, so a visitor builds the run's link before any
        // trial link.
        v_.run(run_);
    }

    void trial(const recordread::Run&, const recordread::Trial& t) override {
        // The last field marks the trial valid; leftOutTrial passes the same fields marked not
        // valid, so both kinds stay in the chain.
        v_.trial(run_, RowTrial{t.n, t.target, t.guess, t.hit, t.ms, t.link, true});
    }

    void leftOutTrial(const recordread::Run&, const recordread::Trial& t) override {
        v_.trial(run_, RowTrial{t.n, t.target, t.guess, t.hit, t.ms, t.link, false});
    }

    // The RowRun passed here is the one filled in beginRun, so the outcome link uses the run's
    // stored outcome, ended, hits and runNumber.
    void endRun(const recordread::Run&, const recordread::RunTally&) override { v_.runEnd(run_); }

  private:
    RowMeta& meta_;
    RowVisitor& v_;
    RowRun run_;
};

// Any status other than kOk copies the reader's reason into *why, so why must point somewhere
// whenever the read can fail.
bool finish(const recordread::Result& r, std::string* why) {
    if (r.status == recordread::Status::kOk) return true;
    *why = r.why;
    return false;
}

}  // namespace

// meta is reset first, so a record that fails, or is older, keeps no values left over from an
// earlier call.
bool walkRecord(const std::string& path, RowMeta& meta, RowVisitor& v, std::string* why) {
    meta = {};
    Adapter a(meta, v);
    return finish(recordread::read(path, a), why);
}

// Works like walkRecord, but on a connection that is already open.
bool walkRows(sqlite3* db, RowMeta& meta, RowVisitor& v, std::string* why) {
    meta = {};
    Adapter a(meta, v);
    return finish(recordread::readConnection(db, a), why);
}

namespace chain {

// The run link covers only id, started, mode and trials; the outcome fields are chained later, at
// runEnd.
seal::Link ofRun(const seal::Link& prev, const RowRun& r) {
    return seal::runLink(prev, r.id, r.started, r.mode, r.trials);
}

seal::Link ofTrial(const seal::Link& prev, const RowRun& r, const RowTrial& t) {
    return seal::trialLink(prev, r.id, t.n, t.target, t.guess, t.hit, t.ms);
}

// A run still in progress that has no stored outcome link has no outcome in the chain yet. A
// stored outcome link counts even while the outcome still reads in progress.
bool hasOutcome(const RowRun& r) {
    return r.outcome != format::outcome::kInProgress || r.outcomeLink.has_value();
}

// An absent ended value stays absent, and it hashes differently from an empty text.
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
    // The first run starts from the genesis; each later run follows the last link of the run
    // before, held in head.
    void run(const RowRun& r) override { head = chain::ofRun(start(), r); }
    void trial(const RowRun& r, const RowTrial& t) override { head = chain::ofTrial(head, r, t); }
    void runEnd(const RowRun& r) override {
        if (chain::hasOutcome(r)) head = chain::ofOutcome(head, r);
    }
    // Builds the genesis once, on first use, so a record with no runs gets the genesis itself as
    // its head.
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

// Fold keeps a reference to meta, and walkRows fills it before the first row reaches Fold.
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

    // stored_ follows the links as saved and computed_ the links recomputed from the rows; both
    // start at the same genesis at the first run.
    void run(const RowRun& r) override {
        if (!begun_) {
            stored_ = computed_ = out_.head = seal::genesis(out_.meta.chainStart);
            begun_ = true;
        }
        element(chain::ofRun(computed_, r), chain::ofRun(stored_, r), r.link, sealed(r),
                "run " + std::to_string(r.id));
    }

    void trial(const RowRun& r, const RowTrial& t) override {
        // Counts every trial handed on, valid or not, so positions are numbered from 1 in the
        // record's order.
        ++out_.trials;
        if (!sealed(r)) ++out_.unsealedTrials;
        lastRow_ = "run " + std::to_string(r.id) + ", trial " + std::to_string(t.n);
        // Only the positions that checkSeal asked for keep a row name, so the map stays small.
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

    // computed is the next link of the recomputed chain, and expected is the link that should
    // follow the stored chain's previous link. A row from before the seal has no stored link, so
    // the stored chain simply takes the expected one. Only the first mismatch is recorded,
    // together with the count of trials before it.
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
        // A code can match only where the trial count equals its trials. A code for 240 trials is
        // therefore tried against trial 240's link, against the outcome after it, and against the
        // next run's row, until trial 241 moves the count on.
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
    // Holds position 1 plus each code's trial count and the one after it: the only positions whose
    // row names a doubt range can need.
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
    // A record with no chain stops here, and no doubt ranges are worked out.
    if (out.meta.chainFromRun == 0) return true;
    // With no trials, and no run to start the walk, head is still all zero, so it is set to the
    // genesis here.
    if (out.trials == 0 && out.head == seal::Link{}) out.head = seal::genesis(out.meta.chainStart);
    // The codes that are not found: the trials after the last code found
    // before them, up to theirs, are in doubt.
    for (SealCheck::CodeCheck& c : out.codes) {
        if (c.found) continue;
        // Codes at 100 (found) and 240 (not found) in a record of 300 trials put trials 101 to 240
        // in doubt; with no earlier code found, the doubt starts at 1.
        int64_t from = 1;
        for (const SealCheck::CodeCheck& o : out.codes)
            if (o.found && o.code.trials < c.code.trials) from = std::max(from, o.code.trials + 1);
        // to is capped at the record's trial count, so a code that claims more trials than the
        // record holds puts in doubt everything up to the last trial. When from is greater than
        // to, doubtRows stays empty.
        const int64_t to = std::min(c.code.trials, out.trials);
        c.doubtFrom = from;
        c.doubtTo = to;
        if (from <= to) {
            // Row names come from the positions the walk kept; when the cap made to equal
            // out.trials, the last trial's name is used, and any other position gives an empty
            // name.
            auto at = [&](int64_t pos) {
                auto it = walk.rows().find(pos);
                return it != walk.rows().end() ? it->second
                       : pos == out.trials     ? walk.lastRow()
                                               : std::string();
            };
            // A single trial gives one name such as "run 7, trial 13"; a range gives "run 7, trial
            // 13 to run 8, trial 2".
            c.doubtRows = at(from) + (from == to ? "" : " to " + at(to));
        }
    }
    return true;
}

}  // namespace aumi::platform
