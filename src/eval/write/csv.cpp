/*
 * Writes evaluations as CSV: one header, then a row for each table row of each printout, for each
 * record's saved runs and its recorded-trials totals, and for the pool's rows. Every row has the
 * same columns: a prefix naming the file and its flags, the figures from csvRow, then a tail of
 * generator, source and record columns that each kind of input fills or leaves empty. CsvWriter
 * gathers rows in a buffer, writes it out once it passes a megabyte, and empties it at finish
 * after the pool's rows.
 */
#include "eval/write/csv.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <ostream>

#include "eval/judge/words.h"
#include "eval/read/csv.h"
#include "eval/read/printable.h"
#include "eval/write/common.h"
#include "eval/write/writer.h"

namespace aumi::eval {

namespace {

// The shortest text that reads back as the same double.
void appendG(std::string& out, double v) {
    char buf[32];
    // to_chars with no format gives the shortest text that reads back exactly, 0.1 as "0.1"; an
    // infinity leaves the field empty and NaN is written as "nan".
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    if (ec == std::errc() && std::isfinite(v)) {
        out.append(buf, end);
    } else if (std::isnan(v)) {
        out += "nan";
    }
}

// A count as a whole number where it is one.
void appendCount(std::string& out, double v) {
    // Whole values from 0 below 1e18 go through uint64_t, so 1e17 prints as 100000000000000000
    // rather than 1e+17; the bound keeps the cast in range.
    if (v >= 0 && v < 1e18 && v == std::floor(v)) {
        char buf[24];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<uint64_t>(v));
        out.append(buf, end);
        return;
    }
    appendG(out, v);
}

// Each value brings its own leading comma, so the caller writes no separator before them.
void appendFields(std::string& out, std::initializer_list<double> values) {
    for (double v : values) {
        out += ',';
        appendG(out, v);
    }
}

void csvRow(std::string& out, const std::string& prefix, const Row& r, const std::string& tail) {
    out += prefix;
    out += modeName(r.mode);
    // The scope is "one" for a row of one trials-per-run count and "all" for trials 0, the row
    // over every count, whose trials_per_run field stays empty.
    out += r.trials ? ",one," : ",all,";
    if (r.trials) appendCount(out, r.trials);
    out += ',';
    appendCount(out, r.runs);
    out += ',';
    appendCount(out, r.b.hits);
    out += ',';
    appendCount(out, r.b.trials);
    appendFields(out, {r.b.rate, r.b.pOne, r.b.lgOne, r.b.pTwo, r.b.lgTwo});
    out += ',';
    if (r.hitsAdjusted) appendG(out, *r.hitsAdjusted);
    appendFields(out, {r.b.ciLow, r.b.ciHigh, r.b.effect, r.b.cohenH});
    out += ',';
    if (r.varChi2) {
        appendG(out, *r.varChi2);
        out += ',';
        appendCount(out, r.varDf);
        out += ',';
        appendG(out, r.varP);
        out += ',';
        appendG(out, r.varLg);
        out += r.varSide > 0 ? ",more," : ",less,";
        if (r.varAdjusted) appendG(out, *r.varAdjusted);
    } else {
        // Five commas, as many as the branch above writes between its six variance fields, keep
        // the later columns in place.
        out += ",,,,,";
    }
    out += ',';
    if (r.printedZ) appendG(out, *r.printedZ);
    out += tail;
    out += '\n';
}

// The columns in the order the prefixes, csvRow and the tails write them; a column added here
// needs a field in the same place on every kind of row.
constexpr const char* kCsvHeader =
    "file,header_line,participant,date,flagged,findings,mode,scope,trials_per_run,runs,hits,"
    "trials,hit_rate,p_one_sided,p_one_sided_log10,p_two_sided,p_two_sided_log10,p_adjusted,"
    "ci95_low,ci95_high,effect,cohen_h,variance_chi2,variance_df,variance_p,variance_p_log10,"
    "variance_side,variance_p_adjusted,printed_z,generator4_p,generator4_p_adjusted,"
    "generator10_p,generator10_p_adjusted,source,runs_broken_off,targets_chi2,targets_p,"
    "targets_p_adjusted,decline_first_only,decline_second_only,decline_p,decline_p_adjusted,"
    "deviation,envelope95\n";
// The record's columns left empty, on a printout's or the pool's rows.
constexpr const char* kNoRecordColumns = ",,,,,,,,,,";

// A record's CSV rows: its saved runs' tables as a printout's, then one row
// per mode over every recorded trial (scope "recorded"); the record's own
// columns on each.
void appendRecordCsvRows(std::string& out, const RecordEvaluation& r) {
    // The record's file fills both the file and participant columns, with header_line empty.
    const std::string prefix = csvField(r.file) + ",," + csvField(r.file) + "," + recordDate(r) +
                               "," + (r.flagged() ? "1" : "0") + "," +
                               std::to_string(r.findings.size()) + ",";
    // The four empty fields are the generator columns, which a record has no figures for; "record"
    // then fills the source column.
    std::string tail = ",,,,";
    auto adjusted = [&](Test::Kind k) {
        std::string s;
        if (const Test* t = testOf(r.tests, k)) appendG(s, t->adjusted.p);
        return s;
    };
    // runs_broken_off counts every run not saved whole: those cut off, not saved and in progress.
    std::string own = ",record," + std::to_string(r.cutOff + r.notSaved + r.inProgress) + ",";
    appendG(own, r.targetsChi2);
    own += ',';
    appendG(own, r.targetsP.p);
    own += "," + adjusted(Test::kTargets) + "," + std::to_string(r.firstOnly) + "," +
           std::to_string(r.secondOnly) + ",";
    appendG(own, r.declineP.p);
    own += "," + adjusted(Test::kDecline) + ",";
    if (!r.deviation.empty()) {
        appendG(own, r.deviation.back().deviation);
        own += ',';
        appendG(own, r.deviation.back().envelope);
    } else {
        own += ',';
    }
    for (const Row& row : r.rows) csvRow(out, prefix, row, tail + own);
    // Modes 0 and 1 and the combined mode 2 each get a recorded-trials row where showsAllTrials
    // allows; its runs are the mode's overall runs plus its broken runs, or every broken run for
    // mode 2.
    for (size_t m = 0; m < 3; ++m) {
        const Binomial& b = r.allTrials[m];
        if (!showsAllTrials(r, m)) continue;
        Row row;
        row.mode = static_cast<int>(m);
        row.b = b;
        row.runs = 0;
        for (const Row& x : r.rows)
            if (x.mode == row.mode && x.trials == 0) row.runs = x.runs;
        for (const BrokenRun& x : r.broken)
            if (m == 2 || x.mode == row.mode) row.runs += 1;
        // The all-trials test's adjusted p goes on the combined row, or on the single mode's row
        // when no combined row is shown.
        if (m == 2 || !showsAllTrials(r, 2)) {
            if (const Test* t = testOf(r.tests, Test::kAllTrials)) row.hitsAdjusted = t->adjusted.p;
        }
        std::string line;
        csvRow(line, prefix, row, tail + own);
        // The scope says these rows hold every recorded trial.
        const std::string mode = std::string(modeName(row.mode)) + ",all,";
        // csvRow writes "all" for a row of trials 0; the search starts after the prefix so that
        // the same text in a file name is left alone.
        const size_t at = line.find(mode, prefix.size());
        if (at != std::string::npos)
            line.replace(at, mode.size(), std::string(modeName(row.mode)) + ",recorded,");
        out += line;
    }
}

class CsvWriter : public FormatWriter {
  public:
    // The buffer starts with the header, so it goes out before any row.
    explicit CsvWriter(std::ostream& out) : out_(out), buf_(kCsvHeader) {}

    void printout(const Evaluated& x, size_t) override {
        appendCsvRows(buf_, x);
        flush();
    }

    void record(const RecordEvaluation& r, size_t) override {
        appendRecordCsvRows(buf_, r);
        flush();
    }

    // The pool's rows come last, with the generator and record columns empty and "pool" as source;
    // finish writes whatever is still buffered.
    void finish(const std::vector<ReadError>&, const Pool* pool) override {
        if (pool) {
            // The prefix puts "pool" in the file column, the counts of printouts and records in
            // the participant column, and zero flags and findings.
            std::string prefix = "pool,," + std::to_string(pool->used) + " printouts and " +
                                 std::to_string(pool->records) + " records,,0,0,";
            for (const Row& r : pool->rows)
                csvRow(buf_, prefix, r, std::string(",,,,,pool") + kNoRecordColumns);
        }
        out_ << buf_;
        buf_.clear();
    }

  private:
    // The rows go out a megabyte at a time.
    void flush() {
        // Writing only past a megabyte keeps small outputs to one write, while the buffer stays
        // near a megabyte plus one input's rows.
        if (buf_.size() > (1u << 20)) {
            out_ << buf_;
            buf_.clear();
        }
    }

    std::ostream& out_;
    std::string buf_;
};

}  // namespace

void appendCsvRows(std::string& out, const Evaluated& x) {
    // The printout's prefix has its header line and its first participant field as UTF-8, where a
    // record's prefix repeats its file.
    const std::string prefix = csvField(x.p.file) + "," + std::to_string(x.p.headerLine) + "," +
                               csvField(utf8(x.p.participant[0])) + "," + x.p.isoDate() + "," +
                               (x.flagged() ? "1" : "0") + "," + std::to_string(x.findings.size()) +
                               ",";
    std::string tail;
    // For each generator test its p and, when the test is among x.e.tests, its adjusted p; a test
    // not among them leaves that field empty.
    for (Test::Kind k : {Test::kGenerator4, Test::kGenerator10}) {
        const Test* t = testOf(x.e.tests, k);
        tail += ',';
        appendG(tail, k == Test::kGenerator4 ? x.e.gen4P : x.e.gen10P);
        tail += ',';
        if (t) appendG(tail, t->adjusted.p);
    }
    tail += ",printout";
    tail += kNoRecordColumns;
    for (const Row& r : x.e.rows) csvRow(out, prefix, r, tail);
}

std::unique_ptr<FormatWriter> csvWriter(std::ostream& out) {
    return std::make_unique<CsvWriter>(out);
}

}  // namespace aumi::eval
