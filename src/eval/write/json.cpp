/*
 * Streams evaluated printouts, trial records, read errors and the pool into one JSON document, one
 * item at a time. JsonText appends tokens to a caller's string and keeps a stack of open
 * containers, so commas fall only between siblings. The free functions (rowJson, testsJson,
 * printoutJson, recordJson) each write one object with its keys in ascending byte order, because
 * JsonText never sorts. JsonWriter writes the document's head in its constructor. It builds each
 * printout or record in a reused buffer and flushes it to the stream. Its finish call closes the
 * printouts array, adds the errors and the optional pool, and must come last.
 */
#include <charconv>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "eval/judge/verdict.h"
#include "eval/judge/words.h"
#include "eval/read/printable.h"
#include "eval/write/common.h"
#include "eval/write/writer.h"

namespace aumi::eval {

namespace {

// JSON written as it goes, compact as nlohmann-json dumps a tree, with the
// keys of every object in its order (ascending bytes), numbers by its own
// formatting and invalid UTF-8 replaced as its serializer does: the same
// bytes as building the tree and dumping it, without the tree.
class JsonText {
  public:
    // The string is only appended to, and it must outlive this object, which holds a reference to
    // it.
    explicit JsonText(std::string& out) : out_(out) {}

    JsonText& object() {
        open('{');
        return *this;
    }
    JsonText& array() {
        open('[');
        return *this;
    }
    // Closes the innermost open container with the bracket recorded when it was opened, so each
    // object() or array() needs one matching end().
    JsonText& end() {
        out_ += stack_.back().close;
        stack_.pop_back();
        return *this;
    }
    // The next member of an object; keys come in ascending order.
    JsonText& key(std::string_view k) {
        // The comma, if any, comes before the key, and keyed_ then stops the value that follows
        // from writing one of its own. For example,
        // object().key("a").integer(1).key("b").integer(2).end() gives {"a":1,"b":2}.
        separate();
        string(k);
        out_ += ':';
        keyed_ = true;
        return *this;
    }

    JsonText& null() {
        separate();
        out_ += "null";
        return *this;
    }
    JsonText& boolean(bool b) {
        separate();
        out_ += b ? "true" : "false";
        return *this;
    }
    JsonText& integer(int64_t v) {
        separate();
        // 24 characters hold any int64_t: at most 19 digits plus a sign.
        char buf[24];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
        out_.append(buf, end);
        return *this;
    }
    // A double; NaN and infinities are null.
    JsonText& real(double v) {
        separate();
        if (!std::isfinite(v)) {
            out_ += "null";
            return *this;
        }
        char buf[64];
        // nlohmann-json's own double formatting, so the digits match what a dumped tree would
        // show.
        char* end = nlohmann::detail::to_chars(buf, buf + sizeof buf, v);
        out_.append(buf, end);
        return *this;
    }
    // A count as an integer where it is one.
    JsonText& count(double v) {
        // Whole values below 2^53 in magnitude, where a double holds every integer exactly, print
        // as integers. 3.0 gives 3, while 2.5 goes through real. NaN fails the floor test and
        // infinity fails the bound, so both reach real and end as null.
        if (v == std::floor(v) && std::abs(v) < 9007199254740992.0)
            return integer(static_cast<int64_t>(v));
        return real(v);
    }
    JsonText& text(std::string_view s) {
        separate();
        string(s);
        return *this;
    }

  private:
    struct Level {
        // The closing bracket that matches the opening one.
        char close;
        // Stays true until the level's first member, so separate writes no comma before it.
        bool first = true;
    };
    void open(char c) {
        separate();
        out_ += c;
        // The level is pushed after the bracket is written, so the bracket's own comma belongs to
        // the enclosing level. This is how a nested object inside an array gets separated from its
        // sibling.
        stack_.push_back({c == '{' ? '}' : ']'});
    }
    // The comma before a value or a key, except after a key.
    void separate() {
        // keyed_ is set only by key(), so this is the value right after a colon.
        if (keyed_) {
            keyed_ = false;
            return;
        }
        // At top level there is no container and so no comma.
        if (stack_.empty()) return;
        if (!stack_.back().first) out_ += ',';
        stack_.back().first = false;
    }
    void string(std::string_view s) {
        // Fast path: printable ASCII with no quote or backslash needs no escaping and is copied
        // between quotes as it stands.
        bool plain = true;
        for (char c : s) {
            const auto u = static_cast<unsigned char>(c);
            // DEL and every byte from 0x80 up also take the slow path.
            if (u < 0x20 || u > 0x7e || c == '"' || c == '\\') {
                plain = false;
                break;
            }
        }
        if (plain) {
            out_ += '"';
            out_ += s;
            out_ += '"';
            return;
        }
        // Escapes and bytes beyond ASCII as nlohmann-json's serializer
        // writes them, invalid UTF-8 replaced.
        out_ += nlohmann::json(std::string(s))
                    .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }

    std::string& out_;
    // Open containers, innermost last.
    std::vector<Level> stack_;
    // True only between a key and its value.
    bool keyed_ = false;
};

// A p-value: 0 below 1e-300, where its log10 says how far.
void pJson(JsonText& j, const PValue& p) {
    // NaN stands for no p-value and is written as null. Any other value goes through real,
    // including 0 for p-values below the floor.
    if (std::isnan(p.p)) {
        j.null();
    } else {
        j.real(p.p);
    }
}
void lgJson(JsonText& j, const PValue& p) {
    // An infinite or NaN log10 is written as null.
    if (std::isfinite(p.lg)) {
        j.real(p.lg);
    } else {
        j.null();
    }
}

// An array of counts, each written as an integer when it is whole.
void counts(JsonText& j, const double* v, size_t n) {
    j.array();
    for (size_t i = 0; i < n; ++i) j.count(v[i]);
    j.end();
}
// Any container of doubles with data() and size().
template <class C>
void counts(JsonText& j, const C& v) {
    counts(j, v.data(), v.size());
}

void trialsPerRun(JsonText& j, int trials) {
    // Zero trials per run is written as null rather than 0.
    if (trials == 0) {
        j.null();
    } else {
        j.integer(trials);
    }
}

// One evaluation row as an object. The optional fields p_adjusted, printed_z and variance_test are
// left out when empty rather than written as null, and every key still comes in ascending order.
void rowJson(JsonText& j, const Row& r) {
    j.object();
    j.key("ci95").array().real(r.b.ciLow).real(r.b.ciHigh).end();
    j.key("cohen_h").real(r.b.cohenH);
    j.key("effect").real(r.b.effect);
    j.key("hit_rate").real(r.b.rate);
    j.key("hits").count(r.b.hits);
    j.key("mode").text(modeName(r.mode));
    if (r.hitsAdjusted) j.key("p_adjusted").real(*r.hitsAdjusted);
    pJson(j.key("p_one_sided"), oneSided(r.b));
    lgJson(j.key("p_one_sided_log10"), oneSided(r.b));
    pJson(j.key("p_two_sided"), twoSided(r.b));
    lgJson(j.key("p_two_sided_log10"), twoSided(r.b));
    if (r.printedZ) j.key("printed_z").real(*r.printedZ);
    j.key("runs").count(r.runs);
    j.key("trials").count(r.b.trials);
    trialsPerRun(j.key("trials_per_run"), r.trials);
    if (r.varChi2) {
        j.key("variance_test").object();
        j.key("chi2").real(*r.varChi2);
        j.key("df").count(r.varDf);
        if (r.varAdjusted) j.key("p_adjusted").real(*r.varAdjusted);
        pJson(j.key("p_two_sided"), variance(r));
        lgJson(j.key("p_two_sided_log10"), variance(r));
        // A varSide above 0 reads "more"; zero or below reads "less".
        j.key("side").text(r.varSide > 0 ? "more" : "less");
        j.end();
    }
    j.end();
}

void rowsJson(JsonText& j, const std::vector<Row>& rows) {
    j.array();
    for (const Row& r : rows) rowJson(j, r);
    j.end();
}

void testsJson(JsonText& j, const std::vector<Test>& tests, const std::vector<Row>& rows) {
    j.array();
    for (const Test& t : tests) {
        // A negative row means the test belongs to no row, and mode, side and trials_per_run are
        // then left out. A row index that is not negative must lie within rows.
        const Row* r = t.row >= 0 ? &rows[static_cast<size_t>(t.row)] : nullptr;
        j.object();
        j.key("claim").boolean(t.claim());
        if (r) j.key("mode").text(modeName(r->mode));
        pJson(j.key("p"), t.p);
        pJson(j.key("p_adjusted"), t.adjusted);
        lgJson(j.key("p_adjusted_log10"), t.adjusted);
        // A rate equal to kChance counts as "below".
        if (r && t.kind == Test::kHits) j.key("side").text(r->b.rate > kChance ? "above" : "below");
        if (r && t.kind == Test::kScatter) j.key("side").text(r->varSide > 0 ? "more" : "less");
        j.key("test").text(testName(t.kind));
        if (r) trialsPerRun(j.key("trials_per_run"), r->trials);
        j.end();
    }
    j.end();
}

void textsJson(JsonText& j, const std::vector<std::string>& texts) {
    j.array();
    for (const std::string& s : texts) j.text(s);
    j.end();
}

// One printout and its evaluation as an object, with keys in ascending byte order and nested
// blocks built by the helpers above.
void printoutJson(JsonText& j, const Evaluated& x) {
    const Printout& p = x.p;
    j.object();
    j.key("abort_counter").count(p.abortCounter);
    j.key("date").text(p.isoDate());
    rowsJson(j.key("evaluation"), x.e.rows);
    j.key("file").text(p.file);
    j.key("findings").array();
    for (const Finding& f : x.findings)
        j.object().key("line").integer(f.line).key("message").text(f.message).end();
    j.end();
    j.key("first_line").integer(p.firstLine);
    j.key("flagged").boolean(x.flagged());
    j.key("frequencies").object();
    // Two modes, each with the score frequencies for the three trial counts of kTrialsCounts,
    // keyed by that count as text.
    for (size_t m = 0; m < 2; ++m) {
        j.key(modeName(static_cast<int>(m))).object();
        for (size_t k = 0; k < 3; ++k)
            counts(j.key(std::to_string(kTrialsCounts[k])), p.blocks[m].freq[k]);
        j.end();
    }
    j.end();
    j.key("generator").object();
    j.key("chi2_10").real(x.e.gen10Chi);
    j.key("chi2_4").real(x.e.gen4Chi);
    counts(j.key("counts10"), p.gen10);
    counts(j.key("counts4"), p.gen4);
    j.key("p10").real(x.e.gen10P);
    j.key("p4").real(x.e.gen4P);
    j.end();
    j.key("header_line").integer(p.headerLine);
    j.key("kind").text("printout");
    j.key("last_five").object();
    // The four last-five lists are named so that their keys already sort in this order.
    const char* lists[] = {"20 E", "20 P", "30", "40"};
    for (size_t i = 0; i < 4; ++i) counts(j.key(lists[i]), p.lastFive[i]);
    j.end();
    j.key("last_line").integer(p.lastLine);
    j.key("participant").array();
    for (const auto& l : p.participant) j.text(utf8(l));
    j.end();
    j.key("run_guard").count(p.runGuard);
    j.key("top_ten").object();
    for (size_t k = 0; k < 3; ++k) {
        j.key(std::to_string(kTrialsCounts[k])).array();
        for (size_t s = 0; s < kTopTen; ++s) {
            const Slot& slot = p.top[k][s];
            // Empty slots are skipped while slot keeps the 1-based position, so a list can have
            // gaps: runs in slots 1 and 3 are written with slot 1 and slot 3.
            if (!slot.run) continue;
            const SavedRun& run = *slot.run;
            j.object();
            j.key("details").text(run.details);
            // The single letter written as a one-character string.
            j.key("letter").text(std::string_view(&run.letter, 1));
            j.key("mode").text(modeName(run.mode));
            // The key is written on its own so that either branch can supply the value.
            j.key("run_number");
            if (run.runNumber) {
                j.count(*run.runNumber);
            } else {
                j.null();
            }
            j.key("score").integer(run.score);
            j.key("slot").integer(static_cast<int64_t>(s + 1));
            j.end();
        }
        j.end();
    }
    j.end();
    j.key("totals").object();
    const char* totals[] = {"E", "P", "S"};
    for (size_t i = 0; i < 3; ++i) {
        const Totals& t = p.totals[i];
        j.key(totals[i]).object();
        j.key("hits").count(t.hits).key("trials").count(t.trials).key("z").real(t.z);
        j.end();
    }
    j.end();
    j.key("verdict").object();
    testsJson(j.key("tests"), x.e.tests, x.e.rows);
    textsJson(j.key("text"), printoutVerdict(x, false));
    j.end();
    j.end();
}

// One trial record and its evaluation as an object, with keys in ascending byte order.
void recordJson(JsonText& j, const RecordEvaluation& r) {
    j.object();
    j.key("all_trials").object();
    for (size_t m = 0; m < 3; ++m) {
        const Binomial& b = r.allTrials[m];
        // Modes that showsAllTrials rejects are left out, so all_trials can be an empty object.
        if (!showsAllTrials(r, m)) continue;
        j.key(modeName(static_cast<int>(m))).object();
        j.key("hit_rate").real(b.rate);
        j.key("hits").count(b.hits);
        pJson(j.key("p_one_sided"), oneSided(b));
        pJson(j.key("p_two_sided"), twoSided(b));
        lgJson(j.key("p_two_sided_log10"), twoSided(b));
        j.key("trials").count(b.trials);
        j.end();
    }
    j.end();
    j.key("baseline_aborts").integer(r.baselineAborts);
    j.key("baseline_runs").integer(r.baselineRuns);
    j.key("boxes").array();
    // Four boxes, numbered from 1. hit_rate is hits over targets, so 7 of 28 gives 0.25, and it is
    // null when there are no targets, to avoid dividing by zero.
    for (size_t i = 0; i < 4; ++i) {
        j.object();
        j.key("box").integer(static_cast<int64_t>(i + 1));
        j.key("guesses").integer(r.guesses[i]);
        j.key("hit_rate");
        if (r.targets[i]) {
            j.real(static_cast<double>(r.boxHits[i]) / static_cast<double>(r.targets[i]));
        } else {
            j.null();
        }
        j.key("hits").integer(r.boxHits[i]);
        j.key("name").text(kBoxNames[i]);
        j.key("targets").integer(r.targets[i]);
        j.end();
    }
    j.end();
    j.key("broken_off").array();
    for (const BrokenRun& b : r.broken) {
        j.object();
        j.key("hits").integer(b.hits);
        j.key("id").integer(b.id);
        j.key("mode").text(modeName(b.mode));
        j.key("outcome").text(b.outcome);
        j.key("started").text(b.started);
        j.key("trials_done").integer(b.done);
        j.key("trials_per_run").integer(b.trials);
        j.end();
    }
    j.end();
    j.key("created").text(r.created);
    j.key("cumulative_deviation").object();
    // columns names the positions of each triple in farthest and points, in the order they are
    // written.
    j.key("columns").array().text("n").text("deviation").text("envelope95").end();
    j.key("farthest")
        .array()
        .integer(r.farthest.n)
        .real(r.farthest.deviation)
        .real(r.farthest.envelope)
        .end();
    j.key("points").array();
    for (const DeviationPoint& d : r.deviation)
        j.array().integer(d.n).real(d.deviation).real(d.envelope).end();
    j.end();
    j.end();
    j.key("decline").object();
    j.key("first_hits").integer(r.firstHits);
    j.key("first_only").integer(r.firstOnly);
    j.key("half_trials").integer(r.halfTrials);
    pJson(j.key("p"), r.declineP);
    j.key("runs").integer(r.declineRuns);
    j.key("second_hits").integer(r.secondHits);
    j.key("second_only").integer(r.secondOnly);
    j.key("test").text("exact McNemar");
    j.end();
    rowsJson(j.key("evaluation"), r.rows);
    j.key("file").text(r.file);
    textsJson(j.key("findings"), r.findings);
    j.key("flagged").boolean(r.flagged());
    j.key("hits").integer(r.hits);
    j.key("kind").text("record");
    j.key("runs").object();
    j.key("all").integer(r.runs);
    j.key("cut_off").integer(r.cutOff);
    j.key("in_progress").integer(r.inProgress);
    j.key("not_saved").integer(r.notSaved);
    j.key("saved").integer(r.saved);
    j.end();
    j.key("schema_version").integer(r.schemaVersion);
    j.key("targets_test").object();
    j.key("chi2").real(r.targetsChi2);
    // Four boxes give three degrees of freedom.
    j.key("df").integer(3);
    j.key("method").text(r.targetsExact ? "exact multinomial" : "chi-square");
    pJson(j.key("p"), r.targetsP);
    lgJson(j.key("p_log10"), r.targetsP);
    j.end();
    j.key("trials").integer(r.trials);
    j.key("unrecorded_while_locked").integer(r.unrecordedWhileLocked);
    j.key("verdict").object();
    testsJson(j.key("tests"), r.tests, r.rows);
    textsJson(j.key("text"), recordVerdict(r));
    j.end();
    j.end();
}

// Printouts and records share the one "printouts" array, in the order they arrive.
class JsonWriter : public FormatWriter {
  public:
    explicit JsonWriter(std::ostream& out) : out_(out) {
        std::string about;
        JsonText j(about);
        // The two word lists form the about array, written before any item.
        j.array().text(kSelectionWords).text(kTrustWords).end();
        out_ << "{\n\"about\": " << about << ",\n\"printouts\": [";
    }

    void printout(const Evaluated& x, size_t index) override {
        // index counts from 1, as Report passes it, so only the first item goes without a leading
        // comma. buf_ is overwritten rather than rebuilt, which keeps its capacity.
        buf_ = index > 1 ? ",\n" : "\n";
        JsonText j(buf_);
        printoutJson(j, x);
        out_ << buf_;
        // count_ only records whether any item has been written.
        count_ = index;
    }

    void record(const RecordEvaluation& r, size_t index) override {
        buf_ = index > 1 ? ",\n" : "\n";
        JsonText j(buf_);
        recordJson(j, r);
        out_ << buf_;
        count_ = index;
    }

    void finish(const std::vector<ReadError>& errors, const Pool* pool) override {
        // When items were written, the array closes on a new line. With none, it closes straight
        // after its bracket to give [].
        buf_ = count_ ? "\n],\n\"errors\": " : "],\n\"errors\": ";
        JsonText e(buf_);
        e.array();
        for (const ReadError& x : errors) {
            e.object().key("file").text(x.file).key("line").integer(x.line);
            e.key("message").text(x.message).end();
        }
        e.end();
        // The pool object is written only when a pool is passed.
        if (pool) {
            buf_ += ",\n\"pool\": ";
            JsonText j(buf_);
            j.object();
            rowsJson(j.key("evaluation"), pool->rows);
            textsJson(j.key("notes"), pool->notes);
            j.key("printouts").integer(static_cast<int64_t>(pool->used));
            j.key("records").integer(static_cast<int64_t>(pool->records));
            j.key("verdict").object();
            testsJson(j.key("tests"), pool->tests, pool->rows);
            j.end();
            j.end();
        }
        // The closing brace ends the top-level object opened in the constructor.
        out_ << buf_ << "\n}\n";
    }

  private:
    std::ostream& out_;
    std::string buf_;  // one printout's JSON at a time
    size_t count_ = 0;
};

}  // namespace

std::unique_ptr<FormatWriter> jsonWriter(std::ostream& out) {
    return std::make_unique<JsonWriter>(out);
}

}  // namespace aumi::eval
