/*
 * Writes the plain-text report: for each printout or trial record a detailed section with its
 * header, checks, exact-test tables, bar charts and verdict lines, and at the end an overview
 * table and an optional pooled section. TextWriter is the text FormatWriter. printout() and
 * record() write their section straight to the stream and then add one line to the overview_
 * spill. finish() copies that spill out only when the last index seen is above 1, so it relies on
 * indexes arriving in order from 1. The chart helpers scale every mark to the largest value they
 * plot.
 */
#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>

#include "eval/judge/textwrap.h"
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
    // Pads on the left by max(w, size + 1) - size blanks: "12345" with w 6 gets one blank, and so
    // does a 9-character text with w 6.
    return std::string(std::max(w, s.size() + 1) - s.size(), ' ') + s;
}

void rowsTable(std::ostream& out, const std::vector<Row>& rows) {
    // The variance columns are added for the whole table as soon as any row carries a variance
    // chi-square; only such rows fill those two cells.
    const bool var =
        std::any_of(rows.begin(), rows.end(), [](const Row& r) { return r.varChi2.has_value(); });
    std::vector<TextTable::Column> cols = {
        {"Table", true}, {"Runs"},        {"Hits/Trials"},         {"Rate"},
        {"p one-sided"}, {"p two-sided"}, {"95 % interval", true}, {"Effect"},
        {"Cohen h"}};
    if (var) {
        cols.push_back({"Var chi2 (df)"});
        cols.push_back({"p variance"});
    }
    TextTable t("  ", std::move(cols));
    for (const Row& r : rows) {
        std::vector<std::string> cells = {tableName(r),
                                          count(r.runs),
                                          count(r.b.hits) + "/" + count(r.b.trials),
                                          fmt("%.1f %%", 100 * r.b.rate),
                                          formatP(oneSided(r.b)),
                                          formatP(twoSided(r.b)),
                                          fmt("%.3f", r.b.ciLow) + " to " + fmt("%.3f", r.b.ciHigh),
                                          fmt("%+.3f", r.b.effect),
                                          fmt("%+.3f", r.b.cohenH)};
        if (r.varChi2) {
            // The chi-square with three decimals and its degrees of freedom in brackets.
            cells.push_back(fmt("%.3f", *r.varChi2) + " (" + count(r.varDf) + ")");
            cells.push_back(formatP(variance(r)));
        }
        t.row(std::move(cells));
    }
    t.write(out);
    out << "  (exact p-values, each unadjusted for the other tests)\n";
}

// A chart of observed runs per score (#) against the binomial expectation
// (|), over the scores that were seen or that chance makes likely.
void textChart(std::ostream& out, const Row& r) {
    // Indexes expected by the same score as observed, so expected must have at least
    // observed.size() entries.
    if (r.observed.empty()) return;
    size_t lo = r.observed.size();
    size_t hi = 0;
    double top = 0;
    for (size_t s = 0; s < r.observed.size(); ++s) {
        // Keeps a score when it was seen or chance expects at least 0.5 % of the runs there: with
        // 200 runs, an expected count of 1.0 or more. lo starts past the end and hi at 0, so lo >
        // hi afterwards means no score qualified.
        if (r.observed[s] > 0 || r.expected[s] >= 0.005 * r.runs) {
            lo = std::min(lo, s);
            hi = std::max(hi, s);
        }
        // top is taken over every score, not only the kept range, so bars across all charts of one
        // row share its scale.
        top = std::max({top, r.observed[s], r.expected[s]});
    }
    if (lo > hi || top <= 0) return;
    constexpr double kWidth = 40;
    paragraph(out, "  ", tableName(r) + ": runs per score, # seen, | expected by chance", "    ");
    for (size_t s = lo; s <= hi; ++s) {
        // 41 cells, so a mark at full scale (expected equal to top gives 40) still has a cell of
        // its own.
        std::string cells(static_cast<size_t>(kWidth) + 1, ' ');
        // Observed 12 with top 30 gives lround(16.0) = 16 '#'. The bar never exceeds 40 because
        // observed is at most top.
        auto bar = static_cast<size_t>(std::lround(r.observed[s] / top * kWidth));
        for (size_t i = 0; i < bar && i < cells.size(); ++i) cells[i] = '#';
        auto mark = static_cast<size_t>(std::lround(r.expected[s] / top * kWidth));
        // The expected mark is drawn after the bar, so '|' overwrites a '#' where they meet. The
        // clamp keeps it inside the cells.
        cells[std::min(mark, cells.size() - 1)] = '|';
        out << padLeft(std::to_string(s), 6) << " " << cells << padLeft(count(r.observed[s]), 7)
            << "  (" << fmt("%.2f", r.expected[s]) << ")\n";
    }
}

void printoutText(std::ostream& out, const Evaluated& x, size_t index) {
    const Printout& p = x.p;
    paragraph(out, "",
              "Printout " + std::to_string(index) + ": " + p.file + ", lines " +
                  std::to_string(p.firstLine) + " to " + std::to_string(p.lastLine),
              "  ");
    // 15 blanks, the width of "  Participant: ", so the wrapped text of every participant line
    // lines up under the first.
    const std::string hang(15, ' ');
    for (size_t i = 0; i < kParticipantLines; ++i) {
        if (p.participant[i].empty()) continue;
        paragraph(out, i == 0 ? "  Participant: " : hang, utf8(p.participant[i]), hang);
    }
    paragraph(out, "  ",
              "Printed " + p.date + ", run guard " + count(p.runGuard) + ", abort counter " +
                  count(p.abortCounter),
              "    ");
    if (x.flagged()) {
        out << "  FLAGGED: " << x.findings.size() << " failed check"
            << (x.findings.size() == 1 ? "" : "s") << "\n";
        for (const Finding& f : x.findings) {
            paragraph(out, "    ", "line " + std::to_string(f.line) + ": " + printable(f.message),
                      "      ");
        }
    } else {
        paragraph(out, "  ", "Checks: every cross-checked figure agrees with the frequency tables",
                  "    ");
    }
    out << "  Top ten (decoded):\n";
    // One line per trials count, labelled from kTrialsCounts. Each saved slot adds its decoded
    // score and E for ESP or P for any other mode; a line with no saved slot shows " -".
    for (size_t k = 0; k < 3; ++k) {
        std::string scores;
        for (const Slot& s : p.top[k]) {
            if (!s.run) continue;
            scores += " " + std::to_string(s.run->score) + (s.run->mode == kEsp ? "E" : "P");
        }
        paragraph(out, "    " + std::to_string(kTrialsCounts[k]) + ": ",
                  scores.empty() ? " -" : scores, "        ");
    }
    out << "\n";
    if (!x.e.rows.empty()) {
        rowsTable(out, x.e.rows);
        out << "\n";
    }
    paragraph(out, "  ",
              "Generator tests: 4 values chi-square " + fmt("%.2f", x.e.gen4Chi) + " (3 df), p " +
                  formatP(x.e.gen4P) + "; 10 values chi-square " + fmt("%.2f", x.e.gen10Chi) +
                  " (9 df), p " + formatP(x.e.gen10P),
              "    ");
    out << "\n";
    for (const Row& r : x.e.rows) {
        // Charts are drawn only for the single-mode rows; the combined row has none.
        if (r.mode == kBoth) continue;
        textChart(out, r);
    }
    out << "\n  What it means:\n";
    for (const std::string& s : printoutVerdict(x)) paragraph(out, "  - ", s, "    ");
    out << "\n";
}

// The cumulative deviation as rows of text: '*' the deviation, '|' the
// envelope on both sides, ':' chance.
void deviationChart(std::ostream& out, const RecordEvaluation& r) {
    if (r.deviation.empty()) return;
    constexpr size_t kRows = 20;
    constexpr int kHalf = 21;
    // top starts at 1, so the scale never divides by zero and tiny deviations don't stretch across
    // the whole width.
    double top = 1;
    for (const DeviationPoint& d : r.deviation)
        top = std::max({top, std::abs(d.deviation), d.envelope});
    paragraph(out, "  ",
              "Cumulative deviation (hits - trials/4), * seen, | 95 % envelope, : chance", "    ");
    // step is the point count divided by 20, rounded up. With 45 points step is 3, rows are
    // printed for points 0, 3, ..., 39, and the row at i = 42 prints point 44 and stops: 15 rows,
    // never more than 20.
    const size_t step = (r.deviation.size() + kRows - 1) / kRows;
    for (size_t i = 0; i < r.deviation.size(); i += step) {
        // The last row is always the last point.
        const DeviationPoint& d =
            r.deviation[i + step >= r.deviation.size() ? r.deviation.size() - 1 : i];
        std::string cells(2 * kHalf + 1, ' ');
        // Maps -top..top onto columns 0..42 with chance at 21. Half of top gives lround(10.5) =
        // 11, plus 21, column 32. Values beyond top are clamped to the edges.
        auto at = [&](double v) {
            return static_cast<size_t>(
                std::clamp<long>(std::lround(v / top * kHalf) + kHalf, 0, 2 * kHalf));
        };
        // Drawn in this order so the deviation's '*' wins over an envelope '|', and both win over
        // the chance ':'.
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

// A run's start without its milliseconds: "2026-01-31T12:00:00Z".
std::string startedText(const std::string& started) {
    // Only a 24-character text with '.' at index 19 and 'Z' at index 23 is shortened: its first 19
    // characters plus "Z". Any other text is returned unchanged.
    if (started.size() == 24 && started[19] == '.' && started[23] == 'Z')
        return started.substr(0, 19) + "Z";
    return started;
}

void recordText(std::ostream& out, const RecordEvaluation& r, size_t index) {
    paragraph(out, "",
              "Record " + std::to_string(index) + ": " + printable(r.file) +
                  " (trial record, schema " + std::to_string(r.schemaVersion) + ", made " +
                  (r.created.empty() ? std::string("at an unknown time") : printable(r.created)) +
                  " when AUMI.DAT held " +
                  plural(static_cast<double>(r.baselineRuns), "saved run", "saved runs") + ")",
              "  ");
    paragraph(out, "  ",
              "Runs: " + std::to_string(r.runs) + " (" + std::to_string(r.saved) + " saved, " +
                  brokenCounts(r) + "); " +
                  plural(static_cast<double>(r.trials), "trial", "trials") + ", " +
                  plural(static_cast<double>(r.hits), "hit", "hits"),
              "    ");
    // The locked-record line appears only when such runs exist.
    if (r.unrecordedWhileLocked > 0)
        paragraph(out, "  ",
                  plural(static_cast<double>(r.unrecordedWhileLocked), "run", "runs") +
                      " not recorded while the record was locked",
                  "    ");
    if (r.flagged()) {
        out << "  FLAGGED: " << r.findings.size() << " failed check"
            << (r.findings.size() == 1 ? "" : "s") << "\n";
        for (const std::string& f : r.findings) paragraph(out, "    ", printable(f), "      ");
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
            paragraph(out, "    ",
                      "run " + std::to_string(b.id) + ", " + printable(startedText(b.started)) +
                          ", " + modeName(b.mode) + " " + std::to_string(b.trials) + " trials, " +
                          b.outcome + " after " + std::to_string(b.done) +
                          " trials: " + plural(static_cast<double>(b.hits), "hit", "hits"),
                      "      ");
        }
        // brokenMore counts broken-off runs beyond those listed above.
        if (r.brokenMore > 0) {
            paragraph(out, "    ",
                      "and " + std::to_string(r.brokenMore) +
                          " more (every run is in the runs table of --export)",
                      "    ");
        }
        out << "\n";
    }
    out << "  All recorded trials, broken-off runs included (exact p, unadjusted):\n";
    TextTable all("    ",
                  {{"Mode", true}, {"Hits/Trials"}, {"Rate"}, {"p one-sided"}, {"p two-sided"}});
    // Modes 0 to 2 by index into allTrials, each shown only when showsAllTrials allows it.
    for (size_t m = 0; m < 3; ++m) {
        const Binomial& b = r.allTrials[m];
        if (!showsAllTrials(r, m)) continue;
        all.row({modeName(static_cast<int>(m)), count(b.hits) + "/" + count(b.trials),
                 fmt("%.1f %%", 100 * b.rate), formatP(oneSided(b)), formatP(twoSided(b))});
    }
    all.write(out);
    out << "\n  Boxes:      targets   guesses   hits  hit rate (95 % interval)\n";
    for (size_t i = 0; i < 4; ++i) {
        // Each box's hits are tested against its targets as trials. A box with no targets prints
        // "-" as its rate and no interval.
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
    paragraph(out, "    ",
              "targets: chi-square " + fmt("%.3f", r.targetsChi2) + " (3 df), " +
                  (r.targetsExact ? "exact multinomial p " : "chi-square p ") + formatP(r.targetsP),
              "      ");
    paragraph(out, "  ",
              "Decline: first halves " + std::to_string(r.firstHits) + "/" +
                  std::to_string(r.halfTrials) + ", second halves " + std::to_string(r.secondHits) +
                  "/" + std::to_string(r.halfTrials) + "; pairs hit only first " +
                  std::to_string(r.firstOnly) + ", only second " + std::to_string(r.secondOnly) +
                  "; exact McNemar p " + formatP(r.declineP),
              "    ");
    out << "\n";
    deviationChart(out, r);
    out << "\n";
    for (const Row& row : r.rows) {
        if (row.mode == kBoth) continue;
        textChart(out, row);
    }
    out << "\n  What it means:\n";
    for (const std::string& s : recordVerdict(r)) paragraph(out, "  - ", s, "    ");
    out << "\n";
}

// A name cut to at most w code points, "..." at its end when cut.
std::string fitName(const std::string& name, size_t w) {
    // A name that already fits is returned as it is; otherwise w - 3 code points are kept and
    // "..." added. With w 10 a 14-point name keeps 7.
    if (columns(name) <= w) return name;
    std::string out;
    size_t n = 0;
    for (size_t i = 0; i < name.size() && n < w - 3; ++n) {
        size_t j = i + 1;
        while (j < name.size() && (static_cast<unsigned char>(name[j]) & 0xC0) == 0x80) ++j;
        out.append(name, i, j - i);
        i = j;
    }
    return out + "...";
}

// The modes of a printout's or a record's tables.
std::string modesOf(const std::vector<Row>& rows) {
    bool esp = false;
    bool pk = false;
    for (const Row& r : rows) {
        esp = esp || r.mode == kEsp;
        pk = pk || r.mode == kPk;
    }
    // "ESP+PK" when both modes occur, "-" when neither does.
    return esp && pk ? "ESP+PK" : esp ? "ESP" : pk ? "PK" : "-";
}

class TextWriter : public FormatWriter {
  public:
    explicit TextWriter(std::ostream& out) : out_(out) {}

    void printout(const Evaluated& x, size_t index) override {
        printoutText(out_, x, index);
        // The detailed section is written first, then the printout's line is kept for the final
        // table.
        overviewLine(index, participantLine1(x.p), x.p.date, x.e.rows, x.flagged());
    }

    void record(const RecordEvaluation& r, size_t index) override {
        recordText(out_, r, index);
        overviewLine(index, "(record) " + printable(r.file), recordDate(r), r.rows, r.flagged());
    }

    void finish(const std::vector<ReadError>&, const Pool* pool) override {
        // The table of all items is only written when the last index was above 1; a single
        // printout or record gets no summary table.
        if (count_ > 1) {
            out_ << "All printouts and records\n"
                 << "  " << padRight("#", 6) << padRight("Participant", 19) << padRight("Date", 12)
                 << padRight("Modes", 8) << padRight("Hits/Trials", 15)
                 << padRight("Adjusted p", 11) << "Flags\n";
            overview_.copyTo(out_);
            out_ << "\n";
        }
        // pool is null when no pooling was asked for; the read errors are not written by this
        // format.
        if (pool) poolText(*pool);
    }

  private:
    // One line of the overview at the end, for the table of all printouts.
    void overviewLine(size_t index, const std::string& name, const std::string& date,
                      const std::vector<Row>& rows, bool flagged) {
        // Each call overwrites count_, so after the last call it holds the highest index, provided
        // they come in order.
        count_ = index;
        // Prefers the overall row of both modes, then ESP, then PK. Without any, the line shows
        // "0/0" and "-".
        const Row* r = overall(rows, kBoth);
        if (!r) r = overall(rows, kEsp);
        if (!r) r = overall(rows, kPk);
        std::string ht = r ? count(r->b.hits) + "/" + count(r->b.trials) : "0/0";
        std::string p = r && r->hitsAdjusted ? formatP(*r->hitsAdjusted) : "-";
        const std::string head = "  " + padRight(std::to_string(index), 6);
        const std::string rest =
            padRight(date, 12) + padRight(modesOf(rows), 8) + padRight(ht, 15) + padRight(p, 11);
        // The name gets what the other columns leave of the line, cut short
        // with "..." when it is longer.
        const size_t used = columns(head) + columns(rest) + 7;
        // room never drops below 10, even when the other columns fill the line, so fitName always
        // gets at least 9.
        const size_t room = std::max<size_t>(kTextWidth > used ? kTextWidth - used : 0, 10);
        // The name is cut to room - 1 and padded to room, so at least one blank separates it from
        // the date.
        overview_.write(head + padRight(fitName(name, room - 1), room) + rest +
                        (flagged ? "FLAGGED" : "ok") + "\n");
    }

    void poolText(const Pool& pool) {
        std::string title = "Pooled exact tests over " + std::to_string(pool.used) + " printout" +
                            (pool.used == 1 ? "" : "s");
        if (pool.records > 0) {
            title += " and " + std::to_string(pool.records) + " trial record" +
                     (pool.records == 1 ? "" : "s");
        }
        paragraph(out_, "", title, "  ");
        for (const std::string& n : pool.notes) paragraph(out_, "  Note: ", printable(n), "    ");
        // With nothing to pool the notes still print, but the table and verdicts are skipped.
        if (pool.rows.empty()) {
            out_ << "  No saved runs to pool.\n\n";
            return;
        }
        rowsTable(out_, pool.rows);
        for (const std::string& s : poolVerdict(pool)) paragraph(out_, "  - ", s, "    ");
        out_ << "\n";
    }

    std::ostream& out_;
    // The highest index seen so far; 0 until the first printout or record.
    size_t count_ = 0;
    Spill overview_;  // one line per printout, for the table at the end
};

}  // namespace

// Gives the text format's writer, writing to out, which must outlive it since the writer keeps a
// reference.
std::unique_ptr<FormatWriter> textWriter(std::ostream& out) {
    return std::make_unique<TextWriter>(out);
}

}  // namespace aumi::eval
