#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>

#include "eval/judge/verdict.h"
#include "eval/judge/words.h"
#include "eval/read/printable.h"
#include "eval/write/common.h"
#include "eval/write/writer.h"

namespace aumi::eval {

namespace {

// A cell of a table, aligned in a column w wide. Columns never touch: a
// cell as wide as its column or wider keeps one blank after it (aligned
// left) or before it (aligned right).
std::string padRight(std::string s, size_t w) {
    s.resize(std::max(w, s.size() + 1), ' ');
    return s;
}

std::string padLeft(const std::string& s, size_t w) {
    return std::string(std::max(w, s.size() + 1) - s.size(), ' ') + s;
}

void rowsTable(std::ostream& out, const std::vector<Row>& rows) {
    out << "  Table              Runs   Hits/Trials    Rate   p one-sided  p two-sided"
           "  95 % interval     Effect  Cohen h  Variance chi2 (df)  p two-sided\n";
    for (const Row& r : rows) {
        std::string line =
            "  " + padRight(tableName(r), 17) + padLeft(count(r.runs), 6) +
            padLeft(count(r.b.hits) + "/" + count(r.b.trials), 14) +
            padLeft(fmt("%.1f %%", 100 * r.b.rate), 9) + padLeft(formatP(oneSided(r.b)), 13) +
            padLeft(formatP(twoSided(r.b)), 13) + "  " +
            padRight(fmt("%.3f", r.b.ciLow) + " to " + fmt("%.3f", r.b.ciHigh), 16) +
            padLeft(fmt("%+.3f", r.b.effect), 7) + padLeft(fmt("%+.3f", r.b.cohenH), 9);
        if (r.varChi2) {
            line += padLeft(fmt("%.3f", *r.varChi2) + " (" + count(r.varDf) + ")", 20) +
                    padLeft(formatP(variance(r)), 13);
        }
        out << line << "\n";
    }
    out << "  (exact p-values, each unadjusted for the other tests)\n";
}

// A chart of observed runs per score (#) against the binomial expectation
// (|), over the scores that were seen or that chance makes likely.
void textChart(std::ostream& out, const Row& r) {
    if (r.observed.empty()) return;
    size_t lo = r.observed.size();
    size_t hi = 0;
    double top = 0;
    for (size_t s = 0; s < r.observed.size(); ++s) {
        if (r.observed[s] > 0 || r.expected[s] >= 0.005 * r.runs) {
            lo = std::min(lo, s);
            hi = std::max(hi, s);
        }
        top = std::max({top, r.observed[s], r.expected[s]});
    }
    if (lo > hi || top <= 0) return;
    constexpr double kWidth = 40;
    out << "  " << tableName(r) << ": runs per score, # seen, | expected by chance\n";
    for (size_t s = lo; s <= hi; ++s) {
        std::string cells(static_cast<size_t>(kWidth) + 1, ' ');
        auto bar = static_cast<size_t>(std::lround(r.observed[s] / top * kWidth));
        for (size_t i = 0; i < bar && i < cells.size(); ++i) cells[i] = '#';
        auto mark = static_cast<size_t>(std::lround(r.expected[s] / top * kWidth));
        cells[std::min(mark, cells.size() - 1)] = '|';
        out << padLeft(std::to_string(s), 6) << " " << cells << padLeft(count(r.observed[s]), 7)
            << "  (" << fmt("%.2f", r.expected[s]) << ")\n";
    }
}

void printoutText(std::ostream& out, const Evaluated& x, size_t index) {
    const Printout& p = x.p;
    out << "Printout " << index << ": " << p.file << ", lines " << p.firstLine << " to "
        << p.lastLine << "\n";
    for (size_t i = 0; i < kParticipantLines; ++i) {
        if (p.participant[i].empty()) continue;
        out << (i == 0 ? "  Participant: " : "               ") << utf8(p.participant[i]) << "\n";
    }
    out << "  Printed " << p.date << ", run guard " << count(p.runGuard) << ", abort counter "
        << count(p.abortCounter) << "\n";
    if (x.flagged()) {
        out << "  FLAGGED: " << x.findings.size() << " failed check"
            << (x.findings.size() == 1 ? "" : "s") << "\n";
        for (const Finding& f : x.findings) {
            out << "    line " << f.line << ": " << printable(f.message) << "\n";
        }
    } else {
        out << "  Checks: every cross-checked figure agrees with the frequency tables\n";
    }
    out << "  Top ten (decoded):";
    for (size_t k = 0; k < 3; ++k) {
        out << "  " << kTrialsCounts[k] << ":";
        bool none = true;
        for (const Slot& s : p.top[k]) {
            if (!s.run) continue;
            none = false;
            out << " " << s.run->score << (s.run->mode == kEsp ? "E" : "P");
        }
        if (none) out << " -";
    }
    out << "\n\n";
    if (!x.e.rows.empty()) {
        rowsTable(out, x.e.rows);
        out << "\n";
    }
    out << "  Generator tests: 4 values chi-square " << fmt("%.2f", x.e.gen4Chi) << " (3 df), p "
        << formatP(x.e.gen4P) << "; 10 values chi-square " << fmt("%.2f", x.e.gen10Chi)
        << " (9 df), p " << formatP(x.e.gen10P) << "\n\n";
    for (const Row& r : x.e.rows) {
        if (r.mode == kBoth) continue;
        textChart(out, r);
    }
    out << "\n  What it means:\n";
    for (const std::string& s : printoutVerdict(x)) out << "  - " << s << "\n";
    out << "\n";
}

// The cumulative deviation as rows of text: '*' the deviation, '|' the
// envelope on both sides, ':' chance.
void deviationChart(std::ostream& out, const RecordEvaluation& r) {
    if (r.deviation.empty()) return;
    constexpr size_t kRows = 20;
    constexpr int kHalf = 25;
    double top = 1;
    for (const DeviationPoint& d : r.deviation)
        top = std::max({top, std::abs(d.deviation), d.envelope});
    out << "  Cumulative deviation (hits - trials/4), * seen, | 95 % envelope, : chance\n";
    const size_t step = (r.deviation.size() + kRows - 1) / kRows;
    for (size_t i = 0; i < r.deviation.size(); i += step) {
        // The last row is always the last point.
        const DeviationPoint& d =
            r.deviation[i + step >= r.deviation.size() ? r.deviation.size() - 1 : i];
        std::string cells(2 * kHalf + 1, ' ');
        auto at = [&](double v) {
            return static_cast<size_t>(
                std::clamp<long>(std::lround(v / top * kHalf) + kHalf, 0, 2 * kHalf));
        };
        cells[kHalf] = ':';
        cells[at(-d.envelope)] = '|';
        cells[at(d.envelope)] = '|';
        cells[at(d.deviation)] = '*';
        out << padLeft(std::to_string(d.n), 10) << " " << cells
            << padLeft(fmt("%+.2f", d.deviation), 10) << "  (+/-" << fmt("%.2f", d.envelope)
            << ")\n";
        if (i + step >= r.deviation.size()) break;
    }
}

void recordText(std::ostream& out, const RecordEvaluation& r, size_t index) {
    out << "Record " << index << ": " << printable(r.file) << " (trial record, schema "
        << r.schemaVersion << ", made "
        << (r.created.empty() ? std::string("at an unknown time") : printable(r.created))
        << " when AUMI.DAT held "
        << plural(static_cast<double>(r.baselineRuns), "saved run", "saved runs") << ")\n";
    out << "  Runs: " << r.runs << " (" << r.saved << " saved, " << brokenCounts(r) << "); "
        << plural(static_cast<double>(r.trials), "trial", "trials") << ", "
        << plural(static_cast<double>(r.hits), "hit", "hits") << "\n";
    if (r.unrecordedWhileLocked > 0)
        out << "  " << plural(static_cast<double>(r.unrecordedWhileLocked), "run", "runs")
            << " not recorded while the record was locked\n";
    if (r.flagged()) {
        out << "  FLAGGED: " << r.findings.size() << " failed check"
            << (r.findings.size() == 1 ? "" : "s") << "\n";
        for (const std::string& f : r.findings) out << "    " << printable(f) << "\n";
    } else {
        out << "  Checks: every trial and every saved run adds up\n";
    }
    out << "\n";
    if (!r.rows.empty()) {
        out << "  Saved runs:\n";
        rowsTable(out, r.rows);
        out << "\n";
    }
    if (!r.broken.empty()) {
        out << "  Broken-off runs (partial scores):\n";
        for (const BrokenRun& b : r.broken) {
            out << "    run " << b.id << ", " << printable(b.started) << ", " << modeName(b.mode)
                << " " << b.trials << " trials, " << b.outcome << " after " << b.done
                << " trials: " << plural(static_cast<double>(b.hits), "hit", "hits") << "\n";
        }
        out << "\n";
    }
    out << "  All recorded trials, broken-off runs included:\n";
    for (size_t m = 0; m < 3; ++m) {
        const Binomial& b = r.allTrials[m];
        if (!showsAllTrials(r, m)) continue;
        out << "    " << padRight(modeName(static_cast<int>(m)), 5)
            << padLeft(count(b.hits) + "/" + count(b.trials), 16)
            << padLeft(fmt("%.1f %%", 100 * b.rate), 9) << "  p one-sided " << formatP(oneSided(b))
            << ", two-sided " << formatP(twoSided(b)) << " (exact, unadjusted)\n";
    }
    out << "\n  Boxes:      targets   guesses   hits  hit rate (95 % interval)\n";
    for (size_t i = 0; i < 4; ++i) {
        const Binomial b =
            binomialTest(static_cast<double>(r.boxHits[i]), static_cast<double>(r.targets[i]));
        out << "    " << i + 1 << " " << padRight(kBoxNames[i], 7)
            << padLeft(std::to_string(r.targets[i]), 8) << padLeft(std::to_string(r.guesses[i]), 10)
            << padLeft(std::to_string(r.boxHits[i]), 7)
            << padLeft(r.targets[i] ? fmt("%.1f %%", 100 * b.rate) : "-", 9)
            << (r.targets[i] ? "  (" + fmt("%.3f", b.ciLow) + " to " + fmt("%.3f", b.ciHigh) + ")"
                             : "")
            << "\n";
    }
    out << "    targets: chi-square " << fmt("%.3f", r.targetsChi2) << " (3 df), "
        << (r.targetsExact ? "exact multinomial p " : "chi-square p ") << formatP(r.targetsP)
        << "\n";
    out << "  Decline: first halves " << r.firstHits << "/" << r.halfTrials << ", second halves "
        << r.secondHits << "/" << r.halfTrials << "; pairs hit only first " << r.firstOnly
        << ", only second " << r.secondOnly << "; exact McNemar p " << formatP(r.declineP)
        << "\n\n";
    deviationChart(out, r);
    out << "\n";
    for (const Row& row : r.rows) {
        if (row.mode == kBoth) continue;
        textChart(out, row);
    }
    out << "\n  What it means:\n";
    for (const std::string& s : recordVerdict(r)) out << "  - " << s << "\n";
    out << "\n";
}

// The modes of a printout's or a record's tables.
std::string modesOf(const std::vector<Row>& rows) {
    bool esp = false;
    bool pk = false;
    for (const Row& r : rows) {
        esp = esp || r.mode == kEsp;
        pk = pk || r.mode == kPk;
    }
    return esp && pk ? "ESP+PK" : esp ? "ESP" : pk ? "PK" : "-";
}

class TextWriter : public FormatWriter {
  public:
    explicit TextWriter(std::ostream& out) : out_(out) {}

    void printout(const Evaluated& x, size_t index) override {
        printoutText(out_, x, index);
        overviewLine(index, participantLine1(x.p), x.p.date, x.e.rows, x.flagged());
    }

    void record(const RecordEvaluation& r, size_t index) override {
        recordText(out_, r, index);
        overviewLine(index, "(record) " + printable(r.file), recordDate(r), r.rows, r.flagged());
    }

    void finish(const std::vector<ReadError>&, const Pool* pool) override {
        if (count_ > 1) {
            out_ << "All printouts and records\n"
                 << "  #    Participant                        Date        Modes    "
                    "Hits/Trials    Adjusted p  Flags\n";
            overview_.copyTo(out_);
            out_ << "\n";
        }
        if (pool) poolText(*pool);
    }

  private:
    // One line of the overview at the end, for the table of all printouts.
    void overviewLine(size_t index, const std::string& name, const std::string& date,
                      const std::vector<Row>& rows, bool flagged) {
        count_ = index;
        const Row* r = overall(rows, kBoth);
        if (!r) r = overall(rows, kEsp);
        if (!r) r = overall(rows, kPk);
        std::string ht = r ? count(r->b.hits) + "/" + count(r->b.trials) : "0/0";
        std::string p = r && r->hitsAdjusted ? formatP(*r->hitsAdjusted) : "-";
        overview_.write("  " + padRight(std::to_string(index), 5) + padRight(name, 35) +
                        padRight(date, 12) + padRight(modesOf(rows), 9) + padRight(ht, 15) +
                        padRight(p, 12) + (flagged ? "FLAGGED" : "ok") + "\n");
    }

    void poolText(const Pool& pool) {
        out_ << "Pooled exact tests over " << pool.used << " printout"
             << (pool.used == 1 ? "" : "s");
        if (pool.records > 0)
            out_ << " and " << pool.records << " trial record" << (pool.records == 1 ? "" : "s");
        out_ << "\n";
        for (const std::string& n : pool.notes) out_ << "  Note: " << printable(n) << "\n";
        if (pool.rows.empty()) {
            out_ << "  No saved runs to pool.\n\n";
            return;
        }
        rowsTable(out_, pool.rows);
        for (const std::string& s : poolVerdict(pool)) out_ << "  - " << s << "\n";
        out_ << "\n";
    }

    std::ostream& out_;
    size_t count_ = 0;
    Spill overview_;  // one line per printout, for the table at the end
};

}  // namespace

std::unique_ptr<FormatWriter> textWriter(std::ostream& out) {
    return std::make_unique<TextWriter>(out);
}

}  // namespace aumi::eval
