/*
 * Writes evaluated printouts and trial records as text, JSON, CSV or SVG, and pools clean
 * printouts and records into one set of frequency tables for joint exact tests. Report takes each
 * item through add or addRecord and writes its section at once in the chosen format. keep and
 * addRecordToPool then hand it on to the PoolBuilder and, when asked, to the buffered SVG panels.
 * PoolBuilder writes each named printout's tables to Spill storage under a hash of its participant
 * lines; result() sorts and merges those keys so that repeated printouts of one participant count
 * once. finish writes the pool and closes the document, and writeSvg must come after it so the
 * pooled panels are included.
 */
#include "eval/output.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <queue>
#include <tuple>

#include "eval/csv.h"
#include "format/cp437.h"

namespace aumi::eval {

namespace {

using nlohmann::json;

// snprintf stops at 63 characters and always terminates the buffer, so the result is at most 63
// bytes long. f must consume exactly one double.
std::string fmt(const char* f, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

// Rounds to a whole number with no decimals, so 12.0 prints as "12"; counts are held as doubles
// throughout.
std::string count(double v) {
    return fmt("%.0f", v);
}

// The singular is chosen only when n is exactly 1: plural(0, "test", "tests") gives "0 tests".
std::string plural(double n, const char* one, const char* many) {
    return count(n) + " " + (n == 1 ? one : many);
}

// A trials count of 0 marks the row over every trials count of its mode, which is named "all
// trials" instead of a number.
std::string tableName(const Row& r) {
    std::string s = modeName(r.mode);
    s += r.trials ? " " + std::to_string(r.trials) + " trials" : " all trials";
    return s;
}

// Never truncates: a string already w or more long comes back unchanged, so a long name pushes the
// later columns of its line to the right.
std::string padRight(std::string s, size_t w) {
    if (s.size() < w) s.resize(w, ' ');
    return s;
}

// Like padRight, it leaves a string of width w or more unchanged rather than cutting it.
std::string padLeft(const std::string& s, size_t w) {
    return s.size() < w ? std::string(w - s.size(), ' ') + s : s;
}

// The first participant line is converted from CP437 before the blank test, so a line of only
// control bytes that map to characters is not blank.
std::string participantLine1(const Printout& p) {
    std::string s = utf8(p.participant[0]);
    return s.empty() ? "(no name)" : s;
}

// A row of kBoth alone sets neither flag; a printout with no rows reads "-" in the overview.
std::string modesOf(const Evaluation& e) {
    bool esp = false;
    bool pk = false;
    for (const Row& r : e.rows) {
        esp = esp || r.mode == kEsp;
        pk = pk || r.mode == kPk;
    }
    return esp && pk ? "ESP+PK" : esp ? "ESP" : pk ? "PK" : "-";
}

// A mode's row over all its trials counts is the one with trials 0; the first such row is
// returned, or null when the mode has none.
const Row* overall(const std::vector<Row>& rows, int mode) {
    for (const Row& r : rows)
        if (r.mode == mode && r.trials == 0) return &r;
    return nullptr;
}

// Each PValue pairs p with its log10, so formatP and the JSON can still report how small a p below
// the double range is.
PValue oneSided(const Binomial& b) {
    return {b.pOne, b.lgOne};
}
PValue twoSided(const Binomial& b) {
    return {b.pTwo, b.lgTwo};
}
PValue variance(const Row& r) {
    return {r.varP, r.varLg};
}

// Linear search that returns the first match. The default row -1 matches tests that belong to no
// single row: the generator tests in appendCsvRows, and the targets, decline and all-trials tests
// through kindOf.
const Test* testOf(const std::vector<Test>& tests, Test::Kind kind, int row = -1) {
    for (const Test& t : tests)
        if (t.kind == kind && t.row == row) return &t;
    return nullptr;
}

// --- The verdict in plain words ---------------------------------------------

// What the family of tests holds, in words.
std::string familyWords(const std::vector<Test>& tests) {
    // kHits and kAllTrials both count as tests of the hits, and kTargets counts with the two
    // generator tests. The opening total is tests.size(), so it always equals the sum of the
    // clauses.
    int hits = 0;
    int scatter = 0;
    int generator = 0;
    int decline = 0;
    for (const Test& t : tests) {
        if (t.kind == Test::kHits || t.kind == Test::kAllTrials) ++hits;
        if (t.kind == Test::kScatter) ++scatter;
        if (t.kind == Test::kGenerator4 || t.kind == Test::kGenerator10 || t.kind == Test::kTargets)
            ++generator;
        if (t.kind == Test::kDecline) ++decline;
    }
    // The hits clause is always written, even as "0 tests of the hits"; the others only when
    // nonzero. Five tests of which 2 are hits, 1 scatter and 2 generator give "5 tests were made
    // on these figures (2 tests of the hits, 1 test of the scatter of the scores, 2 tests of the
    // generator)".
    std::string s = plural(static_cast<double>(tests.size()), "test was", "tests were") +
                    " made on these figures (" + plural(hits, "test", "tests") + " of the hits";
    if (scatter) s += ", " + plural(scatter, "test", "tests") + " of the scatter of the scores";
    if (generator) s += ", " + plural(generator, "test", "tests") + " of the generator";
    if (decline) s += ", " + plural(decline, "test", "tests") + " of a decline within runs";
    s += "). Holm's method holds the chance that any claim below is false at 5 %; each claim "
         "gives its adjusted p. The table's p-values are exact and unadjusted.";
    return s;
}

// The verdict of the hits of a mode, over all its trials counts.
std::string hitsWords(const Row& r, const std::vector<Test>& tests, int index) {
    // The rate is shown as a percent with one decimal: 30 hits in 100 trials give "30.0 %".
    std::string s = std::string(modeName(r.mode)) + ", all saved runs: " + count(r.b.hits) +
                    " hits in " + count(r.b.trials) + " trials (" + fmt("%.1f", 100 * r.b.rate) +
                    " %, chance 25 %). ";
    // index must be r's position in the rows the tests were built over, because a test names its
    // row by that index.
    const Test* t = testOf(tests, Test::kHits, index);
    const std::string adjusted = t ? formatP(t->adjusted) : "n/a";
    // A claim takes its side from the observed rate against kChance and cites only the two-sided
    // exact p. Without a claim both exact sides are cited; without any test the adjusted p reads
    // "n/a" and the no-claim wording is used.
    if (t && t->claim()) {
        s += std::string(r.b.rate > kChance ? "Above" : "Below") +
             " chance at the 5 % level: adjusted p = " + adjusted +
             " (exact two-sided p = " + formatP(twoSided(r.b)) + ").";
    } else {
        s += "Not beyond chance at the 5 % level: adjusted p = " + adjusted +
             " (exact one-sided p = " + formatP(oneSided(r.b)) +
             ", two-sided p = " + formatP(twoSided(r.b)) + ").";
    }
    return s;
}

// The run guard and the abort counter as the printout reports them: a guard
// of -1 is a user run whose save did not complete, which the counter counts
// only at the program's next start.
std::string abortWords(const Printout& p) {
    // A guard of -1 adds one run the counter does not yet hold: a counter of 2 with guard -1 gives
    // 3 broken-off user runs.
    const bool cutSave = p.runGuard == -1;
    const double cut = p.abortCounter + (cutSave ? 1 : 0);
    std::string s = "The printout reports an abort counter of " + count(p.abortCounter);
    if (cutSave) {
        s += " and a run guard of -1: a user run's save did not complete, one more cut-off run "
             "that the counter takes in only at the program's next start";
    }
    // cut == 1 picks the singular in both the run count and "its score".
    if (cut > 0) {
        s += ". So " + plural(cut, "user run was", "user runs were") +
             " started and never saved completely; no table can be trusted to hold " +
             (cut == 1 ? "its score" : "their scores") +
             ". Runs broken off can hide bad scores; the more there are, the weaker any result "
             "above.";
    } else {
        s += ": by its own account no user run was broken off before its save.";
    }
    // With the guard quoted as well, the sentence says "these figures"; with only the counter it
    // says "it".
    s += " Nothing else in the printout fixes " + std::string(cutSave ? "these figures" : "it") +
         ": it is taken on trust.";
    return s;
}

// What holds for every printout alike: the JSON says it once.
constexpr const char* kSelectionWords =
    "The top-ten lists show only the best runs, a selection: they prove nothing on their own. "
    "The tests above count every saved run of the frequency tables.";
// Placed in the JSON "about" array once by the Report constructor, and in each printout's text
// verdict when verdict is called with general.
constexpr const char* kTrustWords =
    "Cross-checked against the frequency tables: RT, MX, ZS, V and CS, the E:, P: and S: "
    "totals, the decoded top-ten scores and their order, the generator chi-squares against "
    "their counts. Taken on trust, since nothing else in the printout fixes them: the date, "
    "the run guard and the abort counter, the details (dates, modes, colours, sound), the run "
    "numbers within the runs of their table, the last-five scores within 0 and the trials "
    "count, the participant lines and the filler letters.";

// The verdict: one line a claim or fact; with general, also what holds for
// every printout alike.
std::vector<std::string> verdict(const Evaluated& x, bool general = true) {
    // Lines come in a fixed order: the flag warning, the family summary, the hits of each
    // all-trials row, printed z values that mislead, scatter claims, the selection note, the abort
    // account, the generator verdict and the trust note. The JSON passes general false, since its
    // "about" array holds the two general notes once.
    const Printout& p = x.p;
    const Evaluation& e = x.e;
    std::vector<std::string> out;
    if (x.flagged()) {
        out.push_back(
            "This printout fails its consistency checks (above): its numbers do not agree with "
            "one another, so none of them can be trusted as printed. It is left out of any "
            "pool.");
    }
    if (!e.tests.empty()) out.push_back(familyWords(e.tests));
    bool any = false;
    // Only rows with trials 0, a mode over all its trials counts, get a hits line; when there are
    // none, a single "No saved runs" line stands in.
    for (size_t i = 0; i < e.rows.size(); ++i) {
        const Row& r = e.rows[i];
        if (r.trials != 0) continue;
        any = true;
        out.push_back(hitsWords(r, e.tests, static_cast<int>(i)));
    }
    if (!any) out.push_back("No saved runs: there is nothing to test.");
    // counts[mode] is the number of single-trials-count rows each mode has, used below to skip an
    // all row that only repeats its one table; r.mode must be 0, 1 or 2 to index it.
    int counts[3] = {0, 0, 0};
    for (const Row& r : e.rows)
        if (r.trials != 0) ++counts[r.mode];
    for (const Row& r : e.rows) {
        // Rows of both modes and rows without a printed z are skipped, since only single-mode
        // tables carry a printed z.
        if (r.mode == kBoth || !r.printedZ) continue;
        // With one trials count the mode's "all" row repeats it.
        if (r.trials == 0 && counts[r.mode] == 1) continue;
        double z = *r.printedZ;
        // normal is the upper tail of the standard normal at z, the one-sided p that the printed z
        // implies: z = 1.645 gives about 0.05.
        double normal = 0.5 * std::erfc(z / std::sqrt(2.0));
        // The note is written when the normal and exact one-sided p fall on different sides of
        // 0.05, or when the exact p is under 0.2 and they differ by more than a fifth of it. Exact
        // 0.04 against normal 0.06 qualifies on both counts.
        bool verdictDiffers = (normal < 0.05) != (r.b.pOne < 0.05);
        bool far = std::abs(normal - r.b.pOne) > 0.2 * r.b.pOne && r.b.pOne < 0.2;
        if (verdictDiffers || far) {
            out.push_back("The printout's z of " + fmt("%.3f", z) + " for " + tableName(r) +
                          " is a normal approximation (one-sided p " + formatP(normal) +
                          "); the exact p is " + formatP(oneSided(r.b)) + ".");
        }
    }
    for (size_t i = 0; i < e.rows.size(); ++i) {
        const Row& r = e.rows[i];
        // The scatter test of row i is found by the row's index; only tests that make a claim are
        // reported.
        const Test* t = testOf(e.tests, Test::kScatter, static_cast<int>(i));
        if (!t || !t->claim()) continue;
        std::string s = "The scores of " + tableName(r) + " scatter " +
                        (r.varSide > 0 ? "more" : "less") +
                        " than chance allows: adjusted p = " + formatP(t->adjusted) +
                        " (variance chi-square " + fmt("%.3f", *r.varChi2) + " with " +
                        count(r.varDf) + " df, exact two-sided p = " + formatP(variance(r)) + ").";
        // Only scatter that is too small (varSide < 0) gets the warning about invented or copied
        // figures; too much scatter is stated without it.
        if (r.varSide < 0) s += " Scores this alike are a sign of invented or copied figures.";
        out.push_back(s);
    }
    if (general) out.push_back(kSelectionWords);
    out.push_back(abortWords(p));
    // Generator tests that make a claim are joined into one line with "; ", each as "4 values:
    // adjusted p = 0.0123".
    std::vector<std::string> generator;
    for (const Test& t : e.tests) {
        if ((t.kind == Test::kGenerator4 || t.kind == Test::kGenerator10) && t.claim()) {
            generator.push_back(std::string(t.kind == Test::kGenerator4 ? "4" : "10") +
                                " values: adjusted p = " + formatP(t.adjusted));
        }
    }
    if (!generator.empty()) {
        std::string s = "A generator test deviates at the 5 % level (";
        for (size_t i = 0; i < generator.size(); ++i) s += (i ? "; " : "") + generator[i];
        out.push_back(s + "): the computer's random targets may not be uniform.");
    } else {
        out.push_back("The generator tests show nothing unusual about the random targets.");
    }
    if (general) out.push_back(kTrustWords);
    return out;
}

// --- Text -----------------------------------------------------------------

void rowsTable(std::ostream& out, const std::vector<Row>& rows) {
    // The padding widths below (17, 6, 14, 9, 13, 13, 16, 7, 9, then 20 and 13) set each value
    // under its header column. The two variance columns are added only on rows with a variance
    // chi-square, so other lines end after Cohen h.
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
    // lo and hi close in on the scores worth drawing; lo starts past the last score so that an
    // empty selection shows up as lo > hi.
    if (r.observed.empty()) return;
    size_t lo = r.observed.size();
    size_t hi = 0;
    double top = 0;
    for (size_t s = 0; s < r.observed.size(); ++s) {
        // A score is in range when any run had it or chance expects at least 0.5 % of the runs
        // there; with 200 runs that means an expectation of 1.0 or more. top is the largest
        // observed or expected value over all scores and sets the scale.
        if (r.observed[s] > 0 || r.expected[s] >= 0.005 * r.runs) {
            lo = std::min(lo, s);
            hi = std::max(hi, s);
        }
        top = std::max({top, r.observed[s], r.expected[s]});
    }
    // Nothing is drawn when no score qualified or every value is 0, which would otherwise divide
    // by zero below.
    if (lo > hi || top <= 0) return;
    constexpr double kWidth = 40;
    out << "  " << tableName(r) << ": runs per score, # seen, | expected by chance\n";
    for (size_t s = lo; s <= hi; ++s) {
        // The line has 41 cells, 0 to kWidth. The bar scales observed so that top fills 40 cells,
        // and '|' marks the expected value on the same scale. The mark is set after the bar so it
        // stays visible inside it: with top 20, observed 10 and expected 5, there are 20 '#' and
        // '|' in cell 10.
        std::string cells(static_cast<size_t>(kWidth) + 1, ' ');
        auto bar = static_cast<size_t>(std::lround(r.observed[s] / top * kWidth));
        for (size_t i = 0; i < bar && i < cells.size(); ++i) cells[i] = '#';
        auto mark = static_cast<size_t>(std::lround(r.expected[s] / top * kWidth));
        cells[std::min(mark, cells.size() - 1)] = '|';
        out << padLeft(std::to_string(s), 6) << " " << cells << padLeft(count(r.observed[s]), 7)
            << "  (" << fmt("%.2f", r.expected[s]) << ")\n";
    }
}

// Sections in order: source lines, participant, date and counters, the checks or their failures,
// the decoded top ten, the table of rows, the generator tests, one chart per single-mode row, then
// the full verdict with its general notes.
void printoutText(std::ostream& out, const Evaluated& x, size_t index) {
    const Printout& p = x.p;
    out << "Printout " << index << ": " << p.file << ", lines " << p.firstLine << " to "
        << p.lastLine << "\n";
    // Blank participant lines are skipped; later lines are indented to sit under the first.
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
            // Finding messages pass through printable, so control bytes read from a file cannot
            // reach the terminal.
            out << "    line " << f.line << ": " << printable(f.message) << "\n";
        }
    } else {
        out << "  Checks: every cross-checked figure agrees with the frequency tables\n";
    }
    out << "  Top ten (decoded):";
    // Each of the three top-ten lists prints its filled slots as score plus "E" for ESP or "P" for
    // any other mode; a list with no filled slot prints "-".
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
    // The degrees of freedom are the number of values less one: 3 for the 4-value table, 9 for the
    // 10-value table.
    out << "  Generator tests: 4 values chi-square " << fmt("%.2f", x.e.gen4Chi) << " (3 df), p "
        << formatP(x.e.gen4P) << "; 10 values chi-square " << fmt("%.2f", x.e.gen10Chi)
        << " (9 df), p " << formatP(x.e.gen10P) << "\n\n";
    for (const Row& r : x.e.rows) {
        if (r.mode == kBoth) continue;
        textChart(out, r);
    }
    out << "\n  What it means:\n";
    for (const std::string& s : verdict(x)) out << "  - " << s << "\n";
    out << "\n";
}

// --- JSON -----------------------------------------------------------------

// A count as a JSON integer where it is one.
json num(double v) {
    // Whole numbers within the bound become JSON integers, so counts print without ".0".
    // Fractions, NaN, infinities and larger values stay floating point.
    if (v == std::floor(v) && std::abs(v) < 9007199254740992.0) {
        return json(static_cast<int64_t>(v));
    }
    return json(v);
}

json nums(const std::vector<double>& v) {
    json a = json::array();
    for (double x : v) a.push_back(num(x));
    return a;
}

// A p-value: 0 below 1e-300, where its log10 says how far.
json pJson(const PValue& p) {
    // NaN becomes null because JSON has no NaN.
    return std::isnan(p.p) ? json(nullptr) : json(p.p);
}
json lgJson(const PValue& p) {
    // An infinite log10, as of a p of exactly 0, and a NaN one both become null.
    return std::isfinite(p.lg) ? json(p.lg) : json(nullptr);
}

json rowJson(const Row& r, bool charts) {
    // trials_per_run is null on a mode's all-trials row. The adjusted p, the variance test and the
    // printed z are added only when the row carries them, so consumers must treat those keys as
    // optional.
    json j = {{"mode", modeName(r.mode)},
              {"trials_per_run", r.trials == 0 ? json(nullptr) : json(r.trials)},
              {"runs", num(r.runs)},
              {"hits", num(r.b.hits)},
              {"trials", num(r.b.trials)},
              {"hit_rate", r.b.rate},
              {"p_one_sided", pJson(oneSided(r.b))},
              {"p_one_sided_log10", lgJson(oneSided(r.b))},
              {"p_two_sided", pJson(twoSided(r.b))},
              {"p_two_sided_log10", lgJson(twoSided(r.b))},
              {"ci95", {r.b.ciLow, r.b.ciHigh}},
              {"effect", r.b.effect},
              {"cohen_h", r.b.cohenH}};
    if (r.hitsAdjusted) j["p_adjusted"] = *r.hitsAdjusted;
    if (r.varChi2) {
        j["variance_test"] = {{"chi2", *r.varChi2},
                              {"df", num(r.varDf)},
                              {"p_two_sided", pJson(variance(r))},
                              {"p_two_sided_log10", lgJson(variance(r))},
                              {"side", r.varSide > 0 ? "more" : "less"}};
        if (r.varAdjusted) j["variance_test"]["p_adjusted"] = *r.varAdjusted;
    }
    if (r.printedZ) j["printed_z"] = *r.printedZ;
    // With charts, the per-score counts are added: observed through nums as integers, expected as
    // plain doubles.
    if (charts && !r.observed.empty()) {
        j["observed"] = nums(r.observed);
        j["expected"] = r.expected;
    }
    return j;
}

// Every kind not listed, kAllTrials among them, is named "all_trials".
const char* testName(Test::Kind k) {
    switch (k) {
        case Test::kHits:
            return "hits";
        case Test::kScatter:
            return "scatter";
        case Test::kGenerator4:
            return "generator4";
        case Test::kGenerator10:
            return "generator10";
        case Test::kTargets:
            return "targets";
        case Test::kDecline:
            return "decline";
        default:
            return "all_trials";
    }
}

// A test with a row index gets that row's mode, trials count and side; t.row must index rows.
// Tests over no row (row -1) carry only their name, p values and claim.
json testsJson(const std::vector<Test>& tests, const std::vector<Row>& rows) {
    json a = json::array();
    for (const Test& t : tests) {
        json j = {{"test", testName(t.kind)}};
        if (t.row >= 0) {
            const Row& r = rows[static_cast<size_t>(t.row)];
            j["mode"] = modeName(r.mode);
            j["trials_per_run"] = r.trials == 0 ? json(nullptr) : json(r.trials);
            // The side of a hits test is taken from the rate against kChance, the same rule
            // hitsWords uses for "Above" and "Below".
            if (t.kind == Test::kHits) j["side"] = r.b.rate > kChance ? "above" : "below";
            if (t.kind == Test::kScatter) j["side"] = r.varSide > 0 ? "more" : "less";
        }
        j["p"] = pJson(t.p);
        j["p_adjusted"] = pJson(t.adjusted);
        j["p_adjusted_log10"] = lgJson(t.adjusted);
        j["claim"] = t.claim();
        a.push_back(j);
    }
    return a;
}

json printoutJson(const Evaluated& x) {
    const Printout& p = x.p;
    json participant = json::array();
    // Participant lines are converted from CP437 here. Bytes that still are not valid UTF-8, such
    // as finding messages, are replaced when the Report dumps the JSON.
    for (const auto& l : p.participant) participant.push_back(utf8(l));
    json findings = json::array();
    for (const Finding& f : x.findings)
        findings.push_back({{"line", f.line}, {"message", f.message}});
    json top = json::object();
    for (size_t k = 0; k < 3; ++k) {
        json list = json::array();
        // slot is 1-based, and empty slots are skipped, so a list can be shorter than kTopTen with
        // gaps in its slot numbers.
        for (size_t j = 0; j < kTopTen; ++j) {
            const Slot& s = p.top[k][j];
            if (!s.run) continue;
            list.push_back({{"slot", j + 1},
                            {"score", s.run->score},
                            {"letter", std::string(1, s.run->letter)},
                            {"mode", modeName(s.run->mode)},
                            {"details", s.run->details},
                            {"run_number", s.run->runNumber ? num(*s.run->runNumber) : json()}});
        }
        top[std::to_string(kTrialsCounts[k])] = list;
    }
    json freq = json::object();
    // Frequency tables exist for mode indices 0 and 1 only, keyed by mode name and then by trials
    // count.
    for (size_t m = 0; m < 2; ++m) {
        json t = json::object();
        for (size_t k = 0; k < 3; ++k)
            t[std::to_string(kTrialsCounts[k])] = nums(p.blocks[m].freq[k]);
        freq[modeName(static_cast<int>(m))] = t;
    }
    json rows = json::array();
    for (const Row& r : x.e.rows) rows.push_back(rowJson(r, false));
    auto totals = [&](size_t i) {
        return json{{"hits", num(p.totals[i].hits)},
                    {"trials", num(p.totals[i].trials)},
                    {"z", p.totals[i].z}};
    };
    // Copies any container of numbers into doubles for nums, so integer arrays also print as JSON
    // integers.
    auto list = [&](const auto& v) { return nums(std::vector<double>(v.begin(), v.end())); };
    // The verdict text is built with general false; the two notes shared by every printout sit
    // once in the document's "about" array.
    return {{"file", p.file},
            {"kind", "printout"},
            {"first_line", p.firstLine},
            {"header_line", p.headerLine},
            {"last_line", p.lastLine},
            {"participant", participant},
            {"date", p.isoDate()},
            {"run_guard", num(p.runGuard)},
            {"abort_counter", num(p.abortCounter)},
            {"flagged", x.flagged()},
            {"findings", findings},
            {"top_ten", top},
            {"frequencies", freq},
            {"totals", {{"E", totals(0)}, {"P", totals(1)}, {"S", totals(2)}}},
            {"last_five",
             {{"20 E", list(p.lastFive[0])},
              {"20 P", list(p.lastFive[1])},
              {"30", list(p.lastFive[2])},
              {"40", list(p.lastFive[3])}}},
            {"generator",
             {{"counts4", list(p.gen4)},
              {"chi2_4", x.e.gen4Chi},
              {"p4", x.e.gen4P},
              {"counts10", list(p.gen10)},
              {"chi2_10", x.e.gen10Chi},
              {"p10", x.e.gen10P}}},
            {"evaluation", rows},
            {"verdict", {{"tests", testsJson(x.e.tests, x.e.rows)}, {"text", verdict(x, false)}}}};
}

// --- CSV ------------------------------------------------------------------

// The shortest text that reads back as the same double.
void appendG(std::string& out, double v) {
    // to_chars without a format writes the shortest text that reads back exactly. An infinity
    // writes nothing, leaving its CSV field empty, and NaN writes "nan".
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    if (ec == std::errc() && std::isfinite(v)) {
        out.append(buf, end);
    } else if (std::isnan(v)) {
        out += "nan";
    }
}

// A count as a whole number where it is one.
void appendCount(std::string& out, double v) {
    // Whole values from 0 up to 1e18 go through uint64, so large counts print as plain digits;
    // shortest double text would write 1e17 as "1e+17". Everything else falls back to appendG.
    if (v >= 0 && v < 1e18 && v == std::floor(v)) {
        char buf[24];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<uint64_t>(v));
        out.append(buf, end);
        return;
    }
    appendG(out, v);
}

// Each value is preceded by its comma, so the caller's text must end just before the first of
// these fields.
void appendFields(std::string& out, std::initializer_list<double> values) {
    for (double v : values) {
        out += ',';
        appendG(out, v);
    }
}

// prefix supplies the first six columns of kCsvHeader and must end with a comma; this writes mode
// through printed_z; tail supplies the generator, source and record columns. The scope is "one"
// for a single trials count and "all" for a mode over every count, with trials_per_run left empty
// on "all" rows.
void csvRow(std::string& out, const std::string& prefix, const Row& r, const std::string& tail) {
    out += prefix;
    out += modeName(r.mode);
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
        // Five commas for the six variance columns, keeping later columns in place when the row
        // has no variance test.
        out += ",,,,,";
    }
    out += ',';
    if (r.printedZ) appendG(out, *r.printedZ);
    out += tail;
    out += '\n';
}

// Column order is binding: every writer builds rows as prefix, csvRow's fields and a tail that
// must fill exactly the columns after printed_z.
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

// --- SVG ------------------------------------------------------------------

std::string xmlText(const std::string& s) {
    // Escapes the four characters that would end element text or a double-quoted attribute early;
    // every other byte is copied as it is.
    std::string o;
    for (char c : s) {
        switch (c) {
            case '<':
                o += "&lt;";
                break;
            case '>':
                o += "&gt;";
                break;
            case '&':
                o += "&amp;";
                break;
            case '"':
                o += "&quot;";
                break;
            default:
                o += c;
        }
    }
    return o;
}

constexpr int kSvgWidth = 640;
constexpr int kPanelHeight = 200;

// One chart of the picture, the index-th from the top.
std::string svgPanel(const std::string& title, const Row& r, size_t index) {
    std::string out;
    // Each panel sits 200 px below the previous one, after a 40 px band for the picture's title.
    // The plot is 580 px wide and 140 px high, and its baseline lies 160 px below the panel's top.
    const int top = 40 + static_cast<int>(index) * kPanelHeight;
    const int left = 40;
    const int plotW = kSvgWidth - left - 20;
    const int plotH = kPanelHeight - 60;
    const int base = top + 20 + plotH;
    double maxV = 0;
    for (size_t s = 0; s < r.observed.size(); ++s)
        maxV = std::max({maxV, r.observed[s], r.expected[s]});
    // maxV falls back to 1 when every value is 0 or when it is not finite, so the heights below
    // stay finite.
    if (!(maxV > 0) || !std::isfinite(maxV)) maxV = 1;
    // Each score gets an equal share of the width: 21 scores (0 to 20) in 580 px give about 27.6
    // px each. Every caller skips rows with no observed scores.
    const double slot = static_cast<double>(plotW) / static_cast<double>(r.observed.size());
    out += "<g>\n<text x=\"" + std::to_string(left) + "\" y=\"" + std::to_string(top + 12) + "\">" +
           xmlText(utf8(title)) + "</text>\n";
    out += "<line x1=\"" + std::to_string(left) + "\" y1=\"" + std::to_string(base) + "\" x2=\"" +
           std::to_string(left + plotW) + "\" y2=\"" + std::to_string(base) +
           "\" stroke=\"black\"/>\n";
    out += "<text x=\"" + std::to_string(left - 4) + "\" y=\"" + std::to_string(top + 24) +
           "\" text-anchor=\"end\">" + count(maxV) + "</text>\n";
    std::string points;
    for (size_t s = 0; s < r.observed.size(); ++s) {
        double x = left + slot * static_cast<double>(s);
        // Heights are capped at the plot's top. A bar is drawn only for a score that was observed,
        // while every score adds a point at its slot's centre to the expected line.
        double h = std::min(1.0, r.observed[s] / maxV) * plotH;
        if (h > 0) {
            out += "<rect x=\"" + fmt("%.1f", x + 1) + "\" y=\"" + fmt("%.1f", base - h) +
                   "\" width=\"" + fmt("%.1f", slot - 2) + "\" height=\"" + fmt("%.1f", h) +
                   "\" fill=\"#4a7bd0\"/>\n";
        }
        double ey = base - std::min(1.0, r.expected[s] / maxV) * plotH;
        points += fmt("%.1f", x + slot / 2) + "," + fmt("%.1f", ey) + " ";
        // Score labels go under the axis at every fifth score, starting with 0.
        if (s % 5 == 0) {
            out += "<text x=\"" + fmt("%.1f", x + slot / 2) + "\" y=\"" +
                   std::to_string(base + 13) + "\" text-anchor=\"middle\">" + std::to_string(s) +
                   "</text>\n";
        }
    }
    out += "<polyline points=\"" + points +
           "\" fill=\"none\" stroke=\"#d04a4a\" stroke-width=\"1.5\"/>\n</g>\n";
    return out;
}

// Two independent 64-bit hashes of the participant lines (FNV-1a from two
// starting points, each finished by splitmix64): printouts with the same
// lines are found by them.
uint64_t mix(uint64_t x) {
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9u;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebu;
    return x ^ (x >> 31);
}
// a and b run the FNV-1a step from different seeds, b also adding a constant each byte, and b's
// finish mixes in the length. result() groups printouts whose two words both match.
std::pair<uint64_t, uint64_t> keyHash(const std::string& s) {
    uint64_t a = 0xcbf29ce484222325u;
    uint64_t b = 0x84222325cbf29ce4u;
    for (char c : s) {
        a = (a ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
        b = (b ^ static_cast<unsigned char>(c)) * 0x100000001b3u + 0x9e3779b97f4a7c15u;
    }
    return {mix(a), mix(b ^ s.size())};
}

// A pooled printout's record in the temporary file: its tables and what a
// note about it says.
constexpr size_t kTableCells = 2 * (21 + 31 + 41);
// cells holds a pooled printout's tables in cellsOf's order; the strings and headerLine name it in
// the note written when a later printout of the same participant replaces it.
struct Record {
    std::array<double, kTableCells> cells{};
    std::string file;
    std::string name;
    std::string date;
    int headerLine = 0;
};

// Layout: a 4-byte total that excludes itself, the raw bytes of cells, then each string as a
// 4-byte length and its bytes, with headerLine stored as decimal text. Integers go in the
// machine's own byte order, and decode reads exactly this layout back.
std::string encode(const Record& r) {
    std::string s(reinterpret_cast<const char*>(r.cells.data()), sizeof r.cells);
    auto put = [&](const std::string& t) {
        const auto n = static_cast<uint32_t>(t.size());
        s.append(reinterpret_cast<const char*>(&n), sizeof n);
        s += t;
    };
    put(r.file);
    put(r.name);
    put(r.date);
    put(std::to_string(r.headerLine));
    const auto total = static_cast<uint32_t>(s.size());
    return std::string(reinterpret_cast<const char*>(&total), sizeof total) + s;
}

// at is the position kept in a Key when the encoded Record was written to data_. The fields are
// read in encode's order, each length telling how far to step.
Record decode(Spill& spill, uint64_t at) {
    uint32_t total = 0;
    spill.read(at, &total, sizeof total);
    std::string s(total, '\0');
    spill.read(at + sizeof total, s.data(), total);
    Record r;
    std::memcpy(r.cells.data(), s.data(), sizeof r.cells);
    size_t i = sizeof r.cells;
    auto get = [&] {
        uint32_t n = 0;
        std::memcpy(&n, s.data() + i, sizeof n);
        i += sizeof n;
        std::string t = s.substr(i, n);
        i += n;
        return t;
    };
    r.file = get();
    r.name = get();
    r.date = get();
    r.headerLine = std::atoi(get().c_str());
    return r;
}

// Cells go in the order mode, then trials count, then score 0 to the count, the same walk as
// addCells. Scores missing from a shorter table are written as 0.
void cellsOf(const Tables& t, std::array<double, kTableCells>& cells) {
    size_t i = 0;
    for (size_t m = 0; m < 2; ++m)
        for (size_t k = 0; k < 3; ++k)
            for (int s = 0; s <= kTrialsCounts[k]; ++s, ++i)
                cells[i] =
                    static_cast<size_t>(s) < t[m][k].size() ? t[m][k][static_cast<size_t>(s)] : 0;
}

// sum must be shaped like emptyTables, every table one longer than its trials count, so each cell
// index lands on the score it came from.
void addCells(Tables& sum, const std::array<double, kTableCells>& cells) {
    size_t i = 0;
    for (size_t m = 0; m < 2; ++m)
        for (size_t k = 0; k < 3; ++k)
            for (size_t s = 0; s <= static_cast<size_t>(kTrialsCounts[k]); ++s, ++i)
                sum[m][k][s] += cells[i];
}

// One zeroed table per mode and trials count with a cell for each score from 0 to the count; the
// pool's anonymous sum starts from this.
Tables emptyTables() {
    Tables t;
    for (size_t m = 0; m < 2; ++m)
        for (size_t k = 0; k < 3; ++k) t[m][k].assign(static_cast<size_t>(kTrialsCounts[k]) + 1, 0);
    return t;
}

// --- Trial records ------------------------------------------------------------

const char* boxNames[4] = {"top", "left", "right", "bottom"};

// The first ten characters of created become the CSV date and the overview's date; a shorter
// string gives an empty field.
std::string recordDate(const RecordEvaluation& r) {
    return r.created.size() >= 10 ? r.created.substr(0, 10) : "";
}

std::string brokenCounts(const RecordEvaluation& r) {
    return count(static_cast<double>(r.cutOff)) + " cut off, " +
           count(static_cast<double>(r.notSaved)) + " not saved, " +
           count(static_cast<double>(r.inProgress)) + " in progress";
}

// Whether the figures over every recorded trial of this mode are shown:
// "both" only when both modes have trials, else it repeats the one.
bool showsAllTrials(const RecordEvaluation& r, size_t m) {
    // Index 2 is both modes together. It is shown only when each single mode has trials, since
    // otherwise it repeats that mode's figures. With ESP trials alone, only index 0 is shown. A
    // NaN trials count also fails the test.
    if (!(r.allTrials[m].trials > 0)) return false;
    return m < 2 || (r.allTrials[0].trials > 0 && r.allTrials[1].trials > 0);
}

const Test* kindOf(const std::vector<Test>& tests, Test::Kind kind) {
    return testOf(tests, kind, -1);
}

// Without a test the words are "not tested", so a caller can pass kindOf's result straight in.
std::string claimWords(const Test* t) {
    if (!t) return "not tested";
    return std::string(t->claim() ? "beyond chance at the 5 % level"
                                  : "not beyond chance at the 5 % level") +
           ": adjusted p = " + formatP(t->adjusted);
}

// How each outcome is counted, said once.
constexpr const char* kOutcomeWords =
    "Only saved runs enter the tables and the tests of saved runs, as on a printout. A run "
    "'cut off' (found in progress at the program's next start, counted in the abort counter), "
    "'not saved' (its save was given up; the abort counter takes it in at the next user run or "
    "start) or "
    "'in progress' (the program is running it now, or was stopped and not started again since) "
    "is a broken-off run: its recorded trials count, with their hits, in the test of all "
    "recorded trials, in the cumulative deviation and in the box counts, never in the tables.";
// Written, with kOutcomeWords, only when recordVerdict is called with general, which recordText
// and recordJson both do.
constexpr const char* kRecordTrustWords =
    "The record is written by aumi trial by trial. Checked: every trial's boxes and hit, the "
    "order of its trials, each saved run's trials against its trials count and its stored "
    "hits. Taken on trust, since nothing else in the record fixes them: the times, the run "
    "numbers and an edit that keeps a row consistent.";
constexpr const char* kEnvelopeWords =
    "The envelope 1.96 sqrt(3n/16) holds 95 % of chance walks at each single n; a chance walk "
    "crosses it somewhere far more often than 5 % of the time, so a crossing is no claim: the "
    "tests are.";

// Same order as the printout verdict for the flag, family, hits and scatter lines. Then come the
// broken-off runs, the targets over the boxes, the decline within runs and the cumulative
// deviation, and last, with general, the outcome and trust notes.
std::vector<std::string> recordVerdict(const RecordEvaluation& r, bool general = true) {
    std::vector<std::string> out;
    if (r.flagged()) {
        out.push_back(
            "This record fails its checks (above): rows that do not add up are left out of its "
            "figures, and the record is left out of any pool.");
    }
    if (!r.tests.empty()) out.push_back(familyWords(r.tests));
    bool any = false;
    for (size_t i = 0; i < r.rows.size(); ++i) {
        const Row& row = r.rows[i];
        if (row.trials != 0) continue;
        any = true;
        out.push_back(hitsWords(row, r.tests, static_cast<int>(i)));
    }
    if (!any) out.push_back("No saved runs: there is nothing to test in the tables.");
    for (size_t i = 0; i < r.rows.size(); ++i) {
        const Row& row = r.rows[i];
        const Test* t = testOf(r.tests, Test::kScatter, static_cast<int>(i));
        if (!t || !t->claim()) continue;
        out.push_back("The scores of " + tableName(row) + " scatter " +
                      (row.varSide > 0 ? "more" : "less") +
                      " than chance allows: adjusted p = " + formatP(t->adjusted) + ".");
    }
    // The three outcome counts give the number of broken-off runs; their recorded trials and hits
    // are summed from the broken list, which may hold partial runs.
    const int64_t broken = r.cutOff + r.notSaved + r.inProgress;
    if (broken > 0) {
        int64_t done = 0;
        int64_t hits = 0;
        for (const BrokenRun& b : r.broken) {
            done += b.done;
            hits += b.hits;
        }
        // Index 2 of allTrials is both modes together, every recorded trial whether its run was
        // saved or broken off.
        const Binomial& all = r.allTrials[2];
        out.push_back(plural(static_cast<double>(broken), "run was", "runs were") +
                      " broken off (" + brokenCounts(r) + "), with " +
                      plural(static_cast<double>(done), "trial", "trials") + " and " +
                      plural(static_cast<double>(hits), "hit", "hits") +
                      " recorded. With them, all recorded trials: " + count(all.hits) +
                      " hits in " + count(all.trials) + " (" + fmt("%.1f", 100 * all.rate) +
                      " %), exact two-sided p = " + formatP(twoSided(all)) + ", " +
                      claimWords(kindOf(r.tests, Test::kAllTrials)) +
                      ". Compare the saved runs alone above: where the two verdicts differ, "
                      "breaking off runs changed the result.");
    } else if (r.runs > 0) {
        out.push_back("No run was broken off: every recorded run was saved.");
    } else {
        out.push_back("The record holds no runs.");
    }
    // Only written when the record has trials; targetsExact decides whether the exact multinomial
    // or the chi-square p is quoted.
    if (r.trials > 0) {
        out.push_back("Targets over the boxes (top, left, right, bottom) " +
                      std::to_string(r.targets[0]) + ", " + std::to_string(r.targets[1]) + ", " +
                      std::to_string(r.targets[2]) + ", " + std::to_string(r.targets[3]) +
                      ": chi-square " + fmt("%.3f", r.targetsChi2) + " (3 df), " +
                      (r.targetsExact ? "exact multinomial p = " : "chi-square p = ") +
                      formatP(r.targetsP) + "; the generator is " +
                      (kindOf(r.tests, Test::kTargets) && kindOf(r.tests, Test::kTargets)->claim()
                           ? "not uniform at the 5 % level: adjusted p = "
                           : "not shown to deviate: adjusted p = ") +
                      formatP(kindOf(r.tests, Test::kTargets)->adjusted) + ".");
    }
    // The McNemar test compares the pairs that hit in only one half. More first-only pairs is read
    // as a decline, otherwise a rise: 12 first-only against 5 second-only is a decline.
    if (const Test* t = kindOf(r.tests, Test::kDecline)) {
        out.push_back(
            "First against second half of " +
            plural(static_cast<double>(r.declineRuns), "saved run", "saved runs") + ": " +
            std::to_string(r.firstHits) + " against " + std::to_string(r.secondHits) + " hits in " +
            std::to_string(r.halfTrials) + " trials each; " + std::to_string(r.firstOnly) +
            " pairs hit only in the first half, " + std::to_string(r.secondOnly) +
            " only in the second (exact McNemar test, two-sided p = " + formatP(r.declineP) +
            "): " +
            (t->claim()
                 ? std::string(r.firstOnly > r.secondOnly ? "a decline within runs"
                                                          : "a rise within runs") +
                       " at the 5 % level: adjusted p = " + formatP(t->adjusted)
                 : "no change within runs at the 5 % level: adjusted p = " + formatP(t->adjusted)) +
            ".");
    } else if (r.declineRuns > 0) {
        // A record with runs but no decline test had no pair of half-trials that differed, so the
        // test has nothing to count.
        out.push_back("First against second half: no pair of trials differs, nothing to test.");
    }
    if (!r.deviation.empty()) {
        const DeviationPoint& last = r.deviation.back();
        const DeviationPoint& far = r.farthest;
        // The last point gives the final deviation; farthest is the point farthest out, whose
        // envelope is quoted beside it for comparison.
        out.push_back("Cumulative deviation after " +
                      plural(static_cast<double>(last.n), "trial", "trials") + ": " +
                      fmt("%+.2f", last.deviation) + " hits (95 % envelope +/-" +
                      fmt("%.2f", last.envelope) + "); farthest out after trial " +
                      std::to_string(far.n) + " at " + fmt("%+.2f", far.deviation) + " (envelope " +
                      fmt("%.2f", far.envelope) + "). " + kEnvelopeWords);
    }
    if (general) {
        out.push_back(kOutcomeWords);
        out.push_back(kRecordTrustWords);
    }
    return out;
}

// The cumulative deviation as rows of text: '*' the deviation, '|' the
// envelope on both sides, ':' chance.
void deviationChart(std::ostream& out, const RecordEvaluation& r) {
    // A record without deviation points draws nothing.
    if (r.deviation.empty()) return;
    constexpr size_t kRows = 20;
    constexpr int kHalf = 25;
    double top = 1;
    for (const DeviationPoint& d : r.deviation)
        top = std::max({top, std::abs(d.deviation), d.envelope});
    out << "  Cumulative deviation (hits - trials/4), * seen, | 95 % envelope, : chance\n";
    // step is the point count over 20, rounded up, so at most 20 lines are drawn. With 45 points
    // the step is 3: points 0, 3, … 39, and then the last point, 44, in place of 42.
    const size_t step = (r.deviation.size() + kRows - 1) / kRows;
    for (size_t i = 0; i < r.deviation.size(); i += step) {
        // The last row is always the last point.
        const DeviationPoint& d =
            r.deviation[i + step >= r.deviation.size() ? r.deviation.size() - 1 : i];
        std::string cells(2 * kHalf + 1, ' ');
        // Maps a value between -top and top onto cells 0 to 50, with chance in cell 25; values
        // past top are clamped to the edge.
        auto at = [&](double v) {
            return static_cast<size_t>(
                std::clamp<long>(std::lround(v / top * kHalf) + kHalf, 0, 2 * kHalf));
        };
        // Drawing order sets precedence: the deviation '*' goes last and covers an envelope mark
        // or the chance ':' in the same cell.
        cells[kHalf] = ':';
        cells[at(-d.envelope)] = '|';
        cells[at(d.envelope)] = '|';
        cells[at(d.deviation)] = '*';
        out << padLeft(std::to_string(d.n), 10) << " " << cells
            << padLeft(fmt("%+.2f", d.deviation), 10) << "  (+/-" << fmt("%.2f", d.envelope)
            << ")\n";
        // Stops after the line that showed the last point, so that point is never drawn twice.
        if (i + step >= r.deviation.size()) break;
    }
}

void recordText(std::ostream& out, const RecordEvaluation& r, size_t index) {
    // File names and times pass through printable, so control bytes from the record cannot reach
    // the terminal.
    out << "Record " << index << ": " << printable(r.file) << " (trial record, schema "
        << r.schemaVersion << ", made "
        << (r.created.empty() ? std::string("at an unknown time") : printable(r.created))
        << " when AUMI.DAT held "
        << plural(static_cast<double>(r.baselineRuns), "saved run", "saved runs") << ")\n";
    out << "  Runs: " << r.runs << " (" << r.saved << " saved, " << brokenCounts(r) << "); "
        << plural(static_cast<double>(r.trials), "trial", "trials") << ", "
        << plural(static_cast<double>(r.hits), "hit", "hits") << "\n";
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
    // The rows over every recorded trial include broken-off runs, which the table above leaves
    // out; the both row appears only under showsAllTrials.
    for (size_t m = 0; m < 3; ++m) {
        const Binomial& b = r.allTrials[m];
        if (!showsAllTrials(r, m)) continue;
        out << "    " << padRight(modeName(static_cast<int>(m)), 5)
            << padLeft(count(b.hits) + "/" + count(b.trials), 16)
            << padLeft(fmt("%.1f %%", 100 * b.rate), 9) << "  p one-sided " << formatP(oneSided(b))
            << ", two-sided " << formatP(twoSided(b)) << " (exact, unadjusted)\n";
    }
    out << "\n  Boxes:      targets   guesses   hits  hit rate (95 % interval)\n";
    // Each box is tested on its own hits out of the times it was the target, so the rate is hits
    // over targets. A box that was never a target shows "-" and no interval.
    for (size_t i = 0; i < 4; ++i) {
        const Binomial b =
            binomialTest(static_cast<double>(r.boxHits[i]), static_cast<double>(r.targets[i]));
        out << "    " << i + 1 << " " << padRight(boxNames[i], 7)
            << padLeft(std::to_string(r.targets[i]), 8) << padLeft(std::to_string(r.guesses[i]), 10)
            << padLeft(std::to_string(r.boxHits[i]), 7)
            << padLeft(r.targets[i] ? fmt("%.1f %%", 100 * b.rate) : "-", 9)
            << (r.targets[i] ? "  (" + fmt("%.3f", b.ciLow) + " to " + fmt("%.3f", b.ciHigh) + ")"
                             : "")
            << "\n";
    }
    // Same targets test and wording as the verdict line, here without the adjusted p.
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

// The record's verdict keeps its general lines, because the document's "about" array holds only
// the printout notes.
json recordJson(const RecordEvaluation& r) {
    json rows = json::array();
    for (const Row& row : r.rows) rows.push_back(rowJson(row, false));
    json broken = json::array();
    for (const BrokenRun& b : r.broken) {
        broken.push_back({{"id", b.id},
                          {"started", b.started},
                          {"outcome", b.outcome},
                          {"mode", modeName(b.mode)},
                          {"trials_per_run", b.trials},
                          {"trials_done", b.done},
                          {"hits", b.hits}});
    }
    json all = json::object();
    for (size_t m = 0; m < 3; ++m) {
        const Binomial& b = r.allTrials[m];
        if (!showsAllTrials(r, m)) continue;
        all[modeName(static_cast<int>(m))] = {{"hits", num(b.hits)},
                                              {"trials", num(b.trials)},
                                              {"hit_rate", b.rate},
                                              {"p_one_sided", pJson(oneSided(b))},
                                              {"p_two_sided", pJson(twoSided(b))},
                                              {"p_two_sided_log10", lgJson(twoSided(b))}};
    }
    json boxes = json::array();
    for (size_t i = 0; i < 4; ++i) {
        boxes.push_back({{"box", i + 1},
                         {"name", boxNames[i]},
                         {"targets", r.targets[i]},
                         {"guesses", r.guesses[i]},
                         {"hits", r.boxHits[i]},
                         {"hit_rate", r.targets[i] ? json(static_cast<double>(r.boxHits[i]) /
                                                          static_cast<double>(r.targets[i]))
                                                   : json(nullptr)}});
    }
    json dev = json::array();
    // Each point is an [n, deviation, envelope] triple in the order "columns" names; farthest uses
    // the same order.
    for (const DeviationPoint& d : r.deviation) dev.push_back({d.n, d.deviation, d.envelope});
    json findings = r.findings;
    return {{"file", r.file},
            {"kind", "record"},
            {"schema_version", r.schemaVersion},
            {"created", r.created},
            {"baseline_runs", r.baselineRuns},
            {"baseline_aborts", r.baselineAborts},
            {"runs",
             {{"all", r.runs},
              {"saved", r.saved},
              {"cut_off", r.cutOff},
              {"not_saved", r.notSaved},
              {"in_progress", r.inProgress}}},
            {"trials", r.trials},
            {"hits", r.hits},
            {"flagged", r.flagged()},
            {"findings", findings},
            {"evaluation", rows},
            {"broken_off", broken},
            {"all_trials", all},
            {"boxes", boxes},
            {"targets_test",
             {{"chi2", r.targetsChi2},
              {"df", 3},
              {"method", r.targetsExact ? "exact multinomial" : "chi-square"},
              {"p", pJson(r.targetsP)},
              {"p_log10", lgJson(r.targetsP)}}},
            {"decline",
             {{"runs", r.declineRuns},
              {"half_trials", r.halfTrials},
              {"first_hits", r.firstHits},
              {"second_hits", r.secondHits},
              {"first_only", r.firstOnly},
              {"second_only", r.secondOnly},
              {"test", "exact McNemar"},
              {"p", pJson(r.declineP)}}},
            {"cumulative_deviation",
             {{"columns", {"n", "deviation", "envelope95"}},
              {"points", dev},
              {"farthest", {r.farthest.n, r.farthest.deviation, r.farthest.envelope}}}},
            {"verdict", {{"tests", testsJson(r.tests, r.rows)}, {"text", recordVerdict(r)}}}};
}

// A record's CSV rows: its saved runs' tables as a printout's, then one row
// per mode over every recorded trial (scope "recorded"); the record's own
// columns on each.
void appendRecordCsvRows(std::string& out, const RecordEvaluation& r) {
    // A record has no header line or participant, so the file name fills both the file and the
    // participant columns and the header_line field stays empty.
    const std::string prefix = csvField(r.file) + ",," + csvField(r.file) + "," + recordDate(r) +
                               "," + (r.flagged() ? "1" : "0") + "," +
                               std::to_string(r.findings.size()) + ",";
    // Four empty fields for the generator columns, which a record does not fill.
    std::string tail = ",,,,";
    auto adjusted = [&](Test::Kind k) {
        std::string s;
        if (const Test* t = kindOf(r.tests, k)) appendG(s, t->adjusted.p);
        return s;
    };
    // The record's own columns, written the same on every row: source "record", broken-off runs,
    // the targets test, the decline pairs and test, and the final deviation with its envelope.
    // Without points, the last two fields are left empty.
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
    for (size_t m = 0; m < 3; ++m) {
        const Binomial& b = r.allTrials[m];
        if (!showsAllTrials(r, m)) continue;
        // A row built only for output holds every recorded trial of the mode. Its runs are the
        // saved runs of the mode's all row plus one per broken-off run of that mode, or every
        // broken-off run for both modes.
        Row row;
        row.mode = static_cast<int>(m);
        row.b = b;
        row.runs = 0;
        for (const Row& x : r.rows)
            if (x.mode == row.mode && x.trials == 0) row.runs = x.runs;
        for (const BrokenRun& x : r.broken)
            if (m == 2 || x.mode == row.mode) row.runs += 1;
        // The all-trials test's adjusted p goes on the both row, or on the single mode's row when
        // the both row is not shown. With only ESP trials, the ESP row carries it.
        if (m == 2 || !showsAllTrials(r, 2)) {
            if (const Test* t = kindOf(r.tests, Test::kAllTrials)) row.hitsAdjusted = t->adjusted.p;
        }
        std::string line;
        csvRow(line, prefix, row, tail + own);
        // The scope says these rows hold every recorded trial.
        const std::string mode = std::string(modeName(row.mode)) + ",all,";
        // The search starts after the prefix so the file name there is never matched. "all" is
        // rewritten to "recorded" to tell these rows from the saved-run rows with scope "all".
        const size_t at = line.find(mode, prefix.size());
        if (at != std::string::npos)
            line.replace(at, mode.size(), std::string(modeName(row.mode)) + ",recorded,");
        out += line;
    }
}

// The cumulative deviation as one panel of the picture.
std::string svgDeviationPanel(const std::string& title, const RecordEvaluation& r, size_t index) {
    // Same panel geometry as svgPanel, but with a zero line through the middle of the plot and
    // values from -maxV to maxV drawn above and below it.
    std::string out;
    const int top = 40 + static_cast<int>(index) * kPanelHeight;
    const int left = 40;
    const int plotW = kSvgWidth - left - 20;
    const int plotH = kPanelHeight - 60;
    const double mid = top + 20 + plotH / 2.0;
    // maxV starts at 1 so that a flat walk still scales to a finite height.
    double maxV = 1;
    for (const DeviationPoint& d : r.deviation)
        maxV = std::max({maxV, std::abs(d.deviation), d.envelope});
    // The horizontal axis runs from 0 to the last point's trial number; without points it spans 1
    // to avoid dividing by zero.
    const double last = r.deviation.empty() ? 1 : static_cast<double>(r.deviation.back().n);
    auto x = [&](double n) { return left + n / last * plotW; };
    auto y = [&](double v) { return mid - v / maxV * (plotH / 2.0); };
    out += "<g>\n<text x=\"" + std::to_string(left) + "\" y=\"" + std::to_string(top + 12) + "\">" +
           xmlText(title) + "</text>\n";
    out += "<line x1=\"" + std::to_string(left) + "\" y1=\"" + fmt("%.1f", mid) + "\" x2=\"" +
           std::to_string(left + plotW) + "\" y2=\"" + fmt("%.1f", mid) + "\" stroke=\"black\"/>\n";
    out += "<text x=\"" + std::to_string(left - 4) + "\" y=\"" + std::to_string(top + 24) +
           "\" text-anchor=\"end\">" + fmt("%+.0f", maxV) + "</text>\n";
    out += "<text x=\"" + std::to_string(left + plotW) + "\" y=\"" +
           fmt("%.1f", mid + plotH / 2.0 + 13) + "\" text-anchor=\"end\">" +
           std::to_string(static_cast<int64_t>(last)) + " trials</text>\n";
    // The deviation and both envelope lines start at the origin, 0 trials and 0 deviation, before
    // the first recorded point.
    std::string dev = fmt("%.1f", x(0)) + "," + fmt("%.1f", y(0)) + " ";
    std::string up = dev;
    std::string down = dev;
    for (const DeviationPoint& d : r.deviation) {
        const double n = static_cast<double>(d.n);
        dev += fmt("%.1f", x(n)) + "," + fmt("%.1f", y(d.deviation)) + " ";
        up += fmt("%.1f", x(n)) + "," + fmt("%.1f", y(d.envelope)) + " ";
        down += fmt("%.1f", x(n)) + "," + fmt("%.1f", y(-d.envelope)) + " ";
    }
    for (const std::string* e : {&up, &down}) {
        out += "<polyline class=\"envelope\" points=\"" + *e +
               "\" fill=\"none\" stroke=\"#d04a4a\" stroke-dasharray=\"4 3\"/>\n";
    }
    out += "<polyline class=\"deviation\" points=\"" + dev +
           "\" fill=\"none\" stroke=\"#4a7bd0\" stroke-width=\"1.5\"/>\n</g>\n";
    return out;
}

}  // namespace

void appendCsvRows(std::string& out, const Evaluated& x) {
    // The first six columns for every row of this printout: file, header line, participant's first
    // line, date, flag and number of findings.
    const std::string prefix = csvField(x.p.file) + "," + std::to_string(x.p.headerLine) + "," +
                               csvField(utf8(x.p.participant[0])) + "," + x.p.isoDate() + "," +
                               (x.flagged() ? "1" : "0") + "," + std::to_string(x.findings.size()) +
                               ",";
    std::string tail;
    // Each generator test writes its raw p and, when the family holds that test, its adjusted p;
    // otherwise the adjusted field stays empty.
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

// Printable ASCII bytes are kept as they are; every other byte, control bytes included, is read as
// CP437 and replaced by its UTF-8 character.
std::string utf8(const std::string& cp437) {
    std::string out;
    out.reserve(cp437.size());
    for (char c : cp437) {
        auto u = static_cast<unsigned char>(c);
        if (u >= 32 && u < 127) {
            out += c;
        } else {
            out += format::cp437ToUtf8(u);
        }
    }
    return out;
}

// Unlike utf8, control bytes and DEL become '?', so the result can be written to a terminal; bytes
// from 128 up are read as CP437.
std::string printable(const std::string& message) {
    std::string out;
    out.reserve(message.size());
    for (char c : message) {
        auto u = static_cast<unsigned char>(c);
        if (u < 32 || u == 127) {
            out += '?';
        } else if (u < 127) {
            out += c;
        } else {
            out += format::cp437ToUtf8(u);
        }
    }
    return out;
}

// Below kTinyP no figure is printed. From 0.001 up the value gets four decimals, under that
// two-digit scientific form: 0.0123 gives "0.0123", 0.00045 gives "4.50e-04".
std::string formatP(double p) {
    if (std::isnan(p)) return "n/a";
    if (p < kTinyP) return "< 1e-300";
    if (p >= 0.001) return fmt("%.4f", p);
    return fmt("%.2e", p);
}

// The log10 is tested first, so a p whose log10 lies past the double floor still reports how far
// down it is, e.g. "< 1e-300 (log10 -412.3)".
std::string formatP(const PValue& p) {
    if (std::isnan(p.lg)) return "n/a";
    if (p.lg < std::log10(kTinyP)) return "< 1e-300 (log10 " + fmt("%.1f", p.lg) + ")";
    return formatP(p.p);
}

// The anonymous sum starts as zeroed tables of the full shape, so add can add a printout's tables
// into it cell by cell.
PoolBuilder::PoolBuilder() : anonymous_(emptyTables()) {}

// A record must be added before the printouts it should replace, because add compares each
// printout only with the records present at that moment.
void PoolBuilder::addRecord(const RecordEvaluation& r) {
    if (r.flagged()) {
        notes_.push_back("Left out, it fails its checks: the trial record " + r.file + ".");
        return;
    }
    RecordPart part;
    part.file = r.file;
    part.identity = r.identity;
    part.trials = r.trials;
    part.tables = r.tables;
    part.runs = r.savedRuns;
    // Sorted by mode, trials count and run number, the same ordering findRun's binary search uses;
    // with any other order lower_bound would miss runs.
    std::sort(part.runs.begin(), part.runs.end(), [](const SavedRunKey& a, const SavedRunKey& b) {
        return std::tie(a.mode, a.trials, a.runNumber) < std::tie(b.mode, b.trials, b.runNumber);
    });
    records_.push_back(std::move(part));
}

namespace {

// The saved run of a record with this mode, trials count and run number.
const SavedRunKey* findRun(const std::vector<SavedRunKey>& runs, int mode, int trials,
                           int64_t number) {
    // The key's last field, the hits, plays no part in the comparison.
    SavedRunKey key{mode, trials, number, 0};
    auto it = std::lower_bound(runs.begin(), runs.end(), key,
                               [](const SavedRunKey& a, const SavedRunKey& b) {
                                   return std::tie(a.mode, a.trials, a.runNumber) <
                                          std::tie(b.mode, b.trials, b.runNumber);
                               });
    if (it == runs.end() || it->mode != mode || it->trials != trials || it->runNumber != number)
        return nullptr;
    return &*it;
}

}  // namespace

void PoolBuilder::add(const Evaluated& x) {
    // order_ counts every printout, flagged ones included, so it keeps each printout's place in
    // the input for the notes and for ties between dates.
    ++order_;
    if (x.flagged()) {
        notes_.push_back("Left out, it fails its checks: " + x.p.file + ", printout on line " +
                         std::to_string(x.p.headerLine) + " (" + participantLine1(x.p) + ").");
        return;
    }
    Tables tables = tablesOf(x.p);
    // The same player's record: the printout's listed runs (top ten, with
    // run numbers) are found in it with their scores, and none differs.
    for (const RecordPart& rec : records_) {
        // A record is taken as the same player's only when at least one listed run is found in it
        // with the same score and none is found with a different score. Listed runs without a run
        // number, or not in the record, count neither way.
        int same = 0;
        int differ = 0;
        for (size_t k = 0; k < 3; ++k) {
            for (const Slot& slot : x.p.top[k]) {
                if (!slot.run || !slot.run->runNumber) continue;
                const SavedRunKey* run = findRun(rec.runs, slot.run->mode, kTrialsCounts[k],
                                                 static_cast<int64_t>(*slot.run->runNumber));
                if (!run) continue;
                (run->hits == slot.run->score ? same : differ) += 1;
            }
        }
        if (same == 0 || differ > 0) continue;
        // The record's saved runs that the printout's tables hold (run
        // numbers up to the runs of their table as printed, before any is
        // taken out) are taken from the record.
        const Tables printed = tables;
        double shared = 0;
        bool fits = true;
        for (const SavedRunKey& run : rec.runs) {
            const auto m = static_cast<size_t>(run.mode);
            // Maps the trials count to the table index, 20 to 0, 30 to 1 and 40 to 2.
            const auto k = static_cast<size_t>(run.trials / 10 - 2);
            double held = 0;
            for (double c : printed[m][k]) held += c;
            // A record run numbered above the runs its table held was saved after the printout and
            // stays only in the record. With 12 runs in the table, run 15 is skipped and run 7 is
            // removed from the table at its score.
            if (static_cast<double>(run.runNumber) > held) continue;
            const auto score = static_cast<size_t>(run.hits);
            // A record run that the printout's table has no run left for means the two do not fit
            // together.
            if (score >= tables[m][k].size() || tables[m][k][score] < 1) {
                fits = false;
                break;
            }
            tables[m][k][score] -= 1;
            shared += 1;
        }
        const std::string where = x.p.file + ", printout on line " +
                                  std::to_string(x.p.headerLine) + " (" + participantLine1(x.p) +
                                  ")";
        if (!fits) {
            notes_.push_back(where + " lists saved runs of the trial record " + rec.file +
                             ", but its tables do not hold all the record's runs up to it: "
                             "only the record is pooled.");
            // The printout is then left out entirely, so its runs are not counted twice beside the
            // record.
            return;
        }
        // rest is the runs left in the printout's tables, those saved before the record began;
        // only these are pooled from the printout.
        double rest = 0;
        for (const auto& mode : tables)
            for (const auto& t : mode)
                for (double c : t) rest += c;
        notes_.push_back(where + " is the same player's as the trial record " + rec.file + " (" +
                         std::to_string(same) + " listed runs agree by run number and score): " +
                         plural(shared, "run is", "runs are") + " taken from the record, the " +
                         count(rest) + " saved before the record began from the printout.");
        // Only the first matching record is used.
        break;
    }
    const std::string key = x.p.participantKey();
    // Printouts with blank participant lines cannot be matched to one another, so each is added to
    // the anonymous sum at once and counted as a player of its own.
    if (key.empty()) {
        ++anonymousCount_;
        for (size_t m = 0; m < 2; ++m)
            for (size_t k = 0; k < 3; ++k)
                for (size_t s = 0; s < anonymous_[m][k].size() && s < tables[m][k].size(); ++s)
                    anonymous_[m][k][s] += tables[m][k][s];
        return;
    }
    Record r;
    cellsOf(tables, r.cells);
    r.file = x.p.file;
    r.name = participantLine1(x.p);
    r.date = x.p.date;
    r.headerLine = x.p.headerLine;
    const auto [h1, h2] = keyHash(key);
    // The key holds both hash words, the date key and the input order for sorting, plus the
    // position where data_ stored the encoded record.
    Key k{h1, h2, x.p.dateKey(), order_, data_.write(encode(r))};
    keys_.write(&k, sizeof k);
}

Pool PoolBuilder::result() {
    Pool pool;
    // The anonymous printouts are already summed and counted; the named ones are added group by
    // group below.
    Tables sum = anonymous_;
    pool.used = anonymousCount_;
    // Sort the keys in pieces of fixed size, each written back as a run,
    // then merge the runs: printouts of the same participant lines come
    // together, the latest last.
    auto before = [](const Key& a, const Key& b) {
        // Sorted by the two hash words and then by date and input order, so each participant's
        // printouts come together with the latest last; a later input wins between equal dates.
        return std::tie(a.h1, a.h2, a.date, a.order) < std::tie(b.h1, b.h2, b.date, b.order);
    };
    // The keys are sorted in pieces of 16384 that are written back to runs as sorted runs; then a
    // k-way merge reads one key at a time from each run.
    constexpr size_t kPiece = 16384;
    const size_t n = keys_.size() / sizeof(Key);
    Spill runs;
    std::vector<std::pair<uint64_t, uint64_t>> bounds;  // [first, end) of each run, in keys
    {
        std::vector<Key> piece;
        for (size_t at = 0; at < n; at += kPiece) {
            piece.resize(std::min(kPiece, n - at));
            keys_.read(at * sizeof(Key), piece.data(), piece.size() * sizeof(Key));
            std::sort(piece.begin(), piece.end(), before);
            runs.write(piece.data(), piece.size() * sizeof(Key));
            bounds.emplace_back(at, at + piece.size());
        }
    }
    struct Head {
        Key key;
        size_t run;
    };
    // std::priority_queue keeps its largest element on top, so the comparison is reversed to bring
    // the smallest key up first.
    auto later = [&](const Head& a, const Head& b) { return before(b.key, a.key); };
    std::priority_queue<Head, std::vector<Head>, decltype(later)> heads(later);
    // Moves a run's read position on by one key and pushes that key; an exhausted run pushes
    // nothing, so the heap holds at most one key per run.
    auto next = [&](size_t run) {
        auto& [first, end] = bounds[run];
        if (first == end) return;
        Key k;
        runs.read(first * sizeof(Key), &k, sizeof k);
        ++first;
        heads.push({k, run});
    };
    for (size_t i = 0; i < bounds.size(); ++i) next(i);

    std::vector<std::pair<uint64_t, std::string>> notes;  // by the kept printout's order
    std::vector<Key> group;
    // Only the last key of a group, the latest printout, is decoded into the sum. Each earlier one
    // is decoded only to name it in a note filed under the kept printout's order.
    auto settle = [&] {
        if (group.empty()) return;
        const Key& keep = group.back();
        const Record kept = decode(data_, keep.at);
        addCells(sum, kept.cells);
        ++pool.used;
        for (size_t i = 0; i + 1 < group.size(); ++i) {
            const Record drop = decode(data_, group[i].at);
            notes.emplace_back(
                keep.order,
                "The same participant lines (" + kept.name + ") are on " + drop.file + " line " +
                    std::to_string(drop.headerLine) + " (" + drop.date + ") and " + kept.file +
                    " line " + std::to_string(kept.headerLine) + " (" + kept.date +
                    "): a player who mailed in twice counts once, so only the later printout (" +
                    kept.date + ", line " + std::to_string(kept.headerLine) + ") is pooled.");
        }
        group.clear();
    };
    while (!heads.empty()) {
        const Head h = heads.top();
        heads.pop();
        // The popped key's run is refilled before the key is used, so the heap always holds the
        // smallest unread key of every run.
        next(h.run);
        // Groups split only where a hash word changes, so printouts of one participant lines form
        // one group whatever their dates.
        if (!group.empty() && (group.back().h1 != h.key.h1 || group.back().h2 != h.key.h2)) {
            settle();
        }
        group.push_back(h.key);
    }
    settle();
    // The stable sort by the kept printout's input order puts the duplicate notes in input order;
    // notes of one group keep their dating order.
    std::stable_sort(notes.begin(), notes.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [order, text] : notes) pool.notes.push_back(std::move(text));
    for (const std::string& s : notes_) pool.notes.push_back(s);
    // A single anonymous printout needs no note, since there is nothing it could duplicate.
    if (anonymousCount_ > 1) {
        pool.notes.push_back(std::to_string(anonymousCount_) +
                             " printouts have blank participant lines; they are pooled as "
                             "different players, which cannot be checked.");
    }
    // Records: one copy of each (the one with the most trials).
    std::vector<const RecordPart*> recs;
    for (const RecordPart& rec : records_) recs.push_back(&rec);
    // Sorted by identity and, within one identity, by trials in descending order, so the first
    // copy is the longest. An empty identity is never merged with another.
    std::stable_sort(recs.begin(), recs.end(), [](const RecordPart* a, const RecordPart* b) {
        return std::tie(a->identity, b->trials) < std::tie(b->identity, a->trials);
    });
    for (size_t i = 0; i < recs.size(); ++i) {
        if (i > 0 && !recs[i]->identity.empty() && recs[i]->identity == recs[i - 1]->identity) {
            pool.notes.push_back("The trial records " + recs[i - 1]->file + " and " +
                                 recs[i]->file +
                                 " are copies of one record (made at the same "
                                 "moment, the same first run): only " +
                                 recs[i - 1]->file + ", the longer, is pooled.");
            continue;
        }
        for (size_t m = 0; m < 2; ++m)
            for (size_t k = 0; k < 3; ++k)
                for (size_t s = 0; s < sum[m][k].size() && s < recs[i]->tables[m][k].size(); ++s)
                    sum[m][k][s] += recs[i]->tables[m][k][s];
        ++pool.records;
    }
    // The sum holds the anonymous printouts, the latest printout of each participant and one copy
    // of each record; the test family is formed over its rows.
    pool.rows = evaluateTables(sum, true);
    pool.tests = family(pool.rows);
    return pool;
}

Pool poolPrintouts(const std::vector<Evaluated>& all) {
    PoolBuilder b;
    for (const Evaluated& x : all) b.add(x);
    return b.result();
}

// CSV collects its header in the buffer, and JSON opens the document with the shared "about" notes
// and the printouts array that add and addRecord fill.
Report::Report(std::ostream& out, Format format, bool pool, bool svg)
    : out_(out), format_(format), pool_(pool), svg_(svg) {
    if (format_ == Format::kCsv) {
        buf_ = kCsvHeader;
    } else if (format_ == Format::kJson) {
        out_ << "{\n\"about\": " << json::array({kSelectionWords, kTrustWords}).dump()
             << ",\n\"printouts\": [";
    }
}

void Report::add(const Evaluated& x) {
    // count_ numbers printouts and records together, so text sections, SVG titles and the overview
    // share one running index.
    ++count_;
    switch (format_) {
        case Format::kText: {
            printoutText(out_, x, count_);
            // The overview's hits and adjusted p come from the both row when there is one, else
            // from the ESP or PK all row; "0/0" and "-" stand in when none exists.
            const Row* r = overall(x.e.rows, kBoth);
            if (!r) r = overall(x.e.rows, kEsp);
            if (!r) r = overall(x.e.rows, kPk);
            std::string ht = r ? count(r->b.hits) + "/" + count(r->b.trials) : "0/0";
            std::string p = r && r->hitsAdjusted ? formatP(*r->hitsAdjusted) : "-";
            overview_.write("  " + padRight(std::to_string(count_), 5) +
                            padRight(participantLine1(x.p), 35) + padRight(x.p.date, 12) +
                            padRight(modesOf(x.e), 9) + padRight(ht, 15) + padRight(p, 12) +
                            (x.flagged() ? "FLAGGED" : "ok") + "\n");
            break;
        }
        case Format::kJson:
            // Compact dump without ASCII escaping; invalid UTF-8 in any string is replaced instead
            // of raising an exception. Items after the first are preceded by a comma.
            out_ << (count_ > 1 ? ",\n" : "\n")
                 << printoutJson(x).dump(-1, ' ', false, json::error_handler_t::replace);
            break;
        case Format::kCsv:
            appendCsvRows(buf_, x);
            flushCsv();
            break;
    }
    keep(x);
}

void Report::addRecordToPool(const RecordEvaluation& r) {
    // Kept apart from addRecord so a caller can add records to the pool first; add then finds them
    // when it looks for the same player.
    if (pool_) poolBuilder_.addRecord(r);
}

void Report::addRecord(const RecordEvaluation& r) {
    ++count_;
    switch (format_) {
        case Format::kText: {
            recordText(out_, r, count_);
            const Row* row = overall(r.rows, kBoth);
            if (!row) row = overall(r.rows, kEsp);
            if (!row) row = overall(r.rows, kPk);
            std::string ht = row ? count(row->b.hits) + "/" + count(row->b.trials) : "0/0";
            std::string p = row && row->hitsAdjusted ? formatP(*row->hitsAdjusted) : "-";
            bool esp = false;
            bool pk = false;
            for (const Row& x : r.rows) {
                esp = esp || x.mode == kEsp;
                pk = pk || x.mode == kPk;
            }
            overview_.write(
                "  " + padRight(std::to_string(count_), 5) +
                padRight("(record) " + printable(r.file), 35) + padRight(recordDate(r), 12) +
                padRight(esp && pk ? "ESP+PK"
                         : esp     ? "ESP"
                         : pk      ? "PK"
                                   : "-",
                         9) +
                padRight(ht, 15) + padRight(p, 12) + (r.flagged() ? "FLAGGED" : "ok") + "\n");
            break;
        }
        case Format::kJson:
            out_ << (count_ > 1 ? ",\n" : "\n")
                 << recordJson(r).dump(-1, ' ', false, json::error_handler_t::replace);
            break;
        case Format::kCsv:
            appendRecordCsvRows(buf_, r);
            flushCsv();
            break;
    }
    // The deviation panel comes first, then one chart per single-mode row with observed scores;
    // flagged records are marked in every title.
    if (svg_) {
        const std::string name =
            "Record " + std::to_string(count_) + " (" + printable(r.file) + ")";
        if (!r.deviation.empty()) {
            panels_.write(svgDeviationPanel(name +
                                                ": cumulative deviation, dashed the 95 % envelope" +
                                                (r.flagged() ? " - FLAGGED" : ""),
                                            r, panelCount_++));
        }
        for (const Row& row : r.rows) {
            if (row.mode == kBoth || row.observed.empty()) continue;
            panel(name + ": saved runs, " + tableName(row) + (r.flagged() ? " - FLAGGED" : ""),
                  row);
        }
    }
}

void Report::flushCsv() {
    // The CSV is written out once the buffer passes 1 MiB; finish writes what remains.
    if (buf_.size() > (1u << 20)) {
        out_ << buf_;
        buf_.clear();
    }
}

void Report::panel(const std::string& title, const Row& r) {
    // panelCount_ is the panel's place from the top; writeSvg uses the final count to size the
    // picture.
    panels_.write(svgPanel(title, r, panelCount_++));
}

void Report::keep(const Evaluated& x) {
    if (pool_) poolBuilder_.add(x);
    // Only single-mode rows with observed scores get a panel, the same rule the text charts
    // follow.
    if (svg_) {
        for (const Row& r : x.e.rows) {
            if (r.mode == kBoth || r.observed.empty()) continue;
            panel("Printout " + std::to_string(count_) + " (" + participantLine1(x.p) + ", " +
                      x.p.date + "): " + tableName(r) + (x.flagged() ? " - FLAGGED" : ""),
                  r);
        }
    }
}

void Report::finish(const std::vector<ReadError>& errors) {
    // The pool is settled here, after every add, and its panels are added to the SVG before
    // writeSvg runs.
    if (pool_) {
        pooled_ = poolBuilder_.result();
        if (svg_) {
            for (const Row& r : pooled_.rows) {
                if (r.mode == kBoth || r.observed.empty()) continue;
                panel("Pooled: " + tableName(r), r);
            }
        }
    }
    switch (format_) {
        case Format::kText:
            // With a single item the overview table would repeat its section, so it is printed
            // only for two or more.
            if (count_ > 1) {
                out_ << "All printouts and records\n"
                     << "  #    Participant                        Date        Modes    "
                        "Hits/Trials    Adjusted p  Flags\n";
                overview_.copyTo(out_);
                out_ << "\n";
            }
            if (pool_) poolText();
            break;
        case Format::kJson: {
            json errs = json::array();
            for (const ReadError& e : errors)
                errs.push_back({{"file", e.file}, {"line", e.line}, {"message", e.message}});
            // The printouts array is closed on a new line only if something was written into it;
            // the read errors follow as their own array.
            out_ << (count_ ? "\n],\n" : "],\n")
                 << "\"errors\": " << errs.dump(-1, ' ', false, json::error_handler_t::replace);
            if (pool_) {
                json rows = json::array();
                for (const Row& r : pooled_.rows) rows.push_back(rowJson(r, false));
                json pj = {{"printouts", pooled_.used},
                           {"records", pooled_.records},
                           {"notes", pooled_.notes},
                           {"evaluation", rows},
                           {"verdict", {{"tests", testsJson(pooled_.tests, pooled_.rows)}}}};
                out_ << ",\n\"pool\": " << pj.dump(-1, ' ', false, json::error_handler_t::replace);
            }
            out_ << "\n}\n";
            break;
        }
        case Format::kCsv:
            if (pool_) {
                // The pool's rows carry "pool" as the file, the printout and record counts in the
                // participant column, and 0 for the flag and findings.
                std::string prefix = "pool,," + std::to_string(pooled_.used) + " printouts and " +
                                     std::to_string(pooled_.records) + " records,,0,0,";
                for (const Row& r : pooled_.rows)
                    csvRow(buf_, prefix, r, std::string(",,,,,pool") + kNoRecordColumns);
            }
            out_ << buf_;
            buf_.clear();
            break;
    }
}

void Report::poolText() {
    const Pool& pool = pooled_;
    out_ << "Pooled exact tests over " << pool.used << " printout" << (pool.used == 1 ? "" : "s");
    if (pool.records > 0)
        out_ << " and " << pool.records << " trial record" << (pool.records == 1 ? "" : "s");
    out_ << "\n";
    for (const std::string& n : pool.notes) out_ << "  Note: " << printable(n) << "\n";
    if (pool.rows.empty()) {
        out_ << "  No saved runs to pool.\n\n";
        return;
    }
    rowsTable(out_, pool.rows);
    out_ << "  - " << familyWords(pool.tests) << "\n";
    // Each all-trials row gets its pooled hits line, and any row whose scatter test makes a claim
    // gets a scatter line.
    for (size_t i = 0; i < pool.rows.size(); ++i) {
        const Row& r = pool.rows[i];
        if (r.trials == 0) {
            out_ << "  - Pooled " << hitsWords(r, pool.tests, static_cast<int>(i)) << "\n";
        }
        const Test* t = testOf(pool.tests, Test::kScatter, static_cast<int>(i));
        if (t && t->claim()) {
            out_ << "  - Pooled, the scores of " << tableName(r) << " scatter "
                 << (r.varSide > 0 ? "more" : "less")
                 << " than chance allows: adjusted p = " << formatP(t->adjusted) << ".\n";
        }
    }
    out_ << "\n";
}

void Report::writeSvg(std::ostream& out) {
    // The height is 200 px per panel plus the 40 px title band, and at least 60 px, so an empty
    // picture still has room for its note.
    const int height = std::max<int>(60, static_cast<int>(panelCount_) * kPanelHeight + 40);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kSvgWidth << "\" height=\""
        << height << "\" viewBox=\"0 0 " << kSvgWidth << " " << height
        << "\" font-family=\"sans-serif\" "
        << "font-size=\"11\">\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
        << "<text x=\"10\" y=\"20\" font-size=\"13\">Runs per score: bars seen, line "
           "expected by chance (p = 1/4)</text>\n";
    if (panelCount_ == 0) out << "<text x=\"10\" y=\"45\">No saved runs.</text>\n";
    panels_.copyTo(out);
    out << "</svg>\n";
}

void writeReport(std::ostream& out, Format format, const std::vector<Evaluated>& all,
                 const std::vector<ReadError>& errors, bool pool, std::ostream* svg) {
    // The SVG panels are collected only when a stream for them is given.
    Report r(out, format, pool, svg != nullptr);
    for (const Evaluated& x : all) r.add(x);
    r.finish(errors);
    if (svg) r.writeSvg(*svg);
}

}  // namespace aumi::eval
