/*
 * Turns evaluated figures into verdict sentences, one string per paragraph. tableVerdict is the
 * shared core: a summary of the family of tests, one hits verdict per mode's "all" row and a
 * sentence for each scatter test that makes a claim. printoutVerdict, recordVerdict and
 * poolVerdict each call it and add their own paragraphs. A printout adds the check of its printed
 * z, its abort counter and the generator tests; a record adds what its trials show. With general
 * set, fixed texts on selection, outcomes and trust are added. Tests are found by kind, and by row
 * index where they belong to a row; the adjusted p decides each claim.
 */
#include "eval/judge/verdict.h"

#include <cmath>

#include "eval/judge/words.h"

namespace aumi::eval {

namespace {

// What the family of tests holds, in words.
std::string familyWords(const std::vector<Test>& tests) {
    // Tests are grouped for the summary: kHits and kAllTrials both count as tests of the hits, and
    // kTargets joins the two generator kinds; any other kind enters only the total.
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
    // The total is tests.size(), not the sum of the groups, and the hits group is named even when
    // its count is zero.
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
    // tableVerdict passes only rows with trials 0, the "all" row of a mode, so r.b sums every
    // trials count of that mode.
    std::string s = std::string(modeName(r.mode)) + ", all saved runs: " + count(r.b.hits) +
                    " hits in " + count(r.b.trials) + " trials (" + fmt("%.1f", 100 * r.b.rate) +
                    " %, chance 25 %). ";
    // The hits test is matched by the row's position in the rows vector. Without one, the adjusted
    // p reads "n/a" and the sentence takes the branch that makes no claim.
    const Test* t = testOf(tests, Test::kHits, index);
    const std::string adjusted = t ? formatP(t->adjusted) : "n/a";
    // A claim gives its direction from the rate against kChance and the two-sided p; otherwise
    // both the one-sided and the two-sided p are shown.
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

// The scatter of a table's scores beyond chance, tested by t.
std::string scatterWords(const Row& r, const Test& t) {
    // Only called for a scatter test that claims. A positive varSide reads "more", and any other
    // value reads "less".
    std::string s = "The scores of " + tableName(r) + " scatter " +
                    (r.varSide > 0 ? "more" : "less") +
                    " than chance allows: adjusted p = " + formatP(t.adjusted) +
                    " (variance chi-square " + fmt("%.3f", *r.varChi2) + " with " + count(r.varDf) +
                    " df, exact two-sided p = " + formatP(variance(r)) + ").";
    // Too little scatter, scores closer to one another than chance gives, gets the added warning.
    if (r.varSide < 0) s += " Scores this alike are a sign of invented or copied figures.";
    return s;
}

// The run guard and the abort counter as the printout reports them: a guard
// of -1 is a user run whose save did not complete, which the counter counts
// only at the program's next start.
std::string abortWords(const Printout& p) {
    // A guard of -1 adds one cut-off run to the counter: a counter of 2 with a guard of -1 gives 3
    // runs never saved.
    const bool cutSave = p.runGuard == -1;
    const double cut = p.abortCounter + (cutSave ? 1 : 0);
    std::string s = "The printout reports an abort counter of " + count(p.abortCounter);
    if (cutSave) {
        s += " and a run guard of -1: a user run's save did not complete, one more cut-off run "
             "that the counter takes in only at the program's next start";
    }
    // With cut exactly 1 the singular "its score" is used; any larger count takes "their scores".
    if (cut > 0) {
        s += ". So " + plural(cut, "user run was", "user runs were") +
             " started and never saved completely; no table can be trusted to hold " +
             (cut == 1 ? "its score" : "their scores") +
             ". Runs broken off can hide bad scores; the more there are, the weaker any result "
             "above.";
    } else {
        s += ": by its own account no user run was broken off before its save.";
    }
    // "these figures" covers both the counter and the guard when the guard is -1; otherwise "it"
    // is the counter alone.
    s += " Nothing else in the printout fixes " + std::string(cutSave ? "these figures" : "it") +
         ": it is taken on trust.";
    return s;
}

// Where the printout's normal approximation z and the exact test tell
// different stories, or the two p-values lie far apart.
std::vector<std::string> printedZWords(const Evaluation& e) {
    std::vector<std::string> out;
    // Counts, per mode, the rows of a single trials count; the mode serves as index 0 to 2.
    int counts[3] = {0, 0, 0};
    for (const Row& r : e.rows)
        if (r.trials != 0) ++counts[r.mode];
    for (const Row& r : e.rows) {
        // Rows of both modes together, and rows with no printed z, are not checked.
        if (r.mode == kBoth || !r.printedZ) continue;
        // With one trials count the mode's "all" row repeats it.
        if (r.trials == 0 && counts[r.mode] == 1) continue;
        double z = *r.printedZ;
        // The upper normal tail, 0.5 erfc(z/sqrt 2): z = 1.645 gives about 0.05, set against the
        // exact one-sided p.
        double normal = 0.5 * std::erfc(z / std::sqrt(2.0));
        // A sentence is written when the two p-values fall on opposite sides of 0.05, or when they
        // differ by more than a fifth of the exact p while that p is below 0.2. For example, an
        // exact 0.10 against a normal 0.13 differs by 0.03, more than 0.02, so it is reported.
        bool verdictDiffers = (normal < 0.05) != (r.b.pOne < 0.05);
        bool far = std::abs(normal - r.b.pOne) > 0.2 * r.b.pOne && r.b.pOne < 0.2;
        if (verdictDiffers || far) {
            out.push_back("The printout's z of " + fmt("%.3f", z) + " for " + tableName(r) +
                          " is a normal approximation (one-sided p " + formatP(normal) +
                          "); the exact p is " + formatP(oneSided(r.b)) + ".");
        }
    }
    return out;
}

void append(std::vector<std::string>& out, const std::vector<std::string>& more) {
    out.insert(out.end(), more.begin(), more.end());
}

// Looks a test up by kind alone, passing -1 as the row index.
const Test* kindOf(const std::vector<Test>& tests, Test::Kind kind) {
    return testOf(tests, kind, -1);
}

// A null test, one of a kind that was not made, reads "not tested".
std::string claimWords(const Test* t) {
    if (!t) return "not tested";
    return std::string(t->claim() ? "beyond chance at the 5 % level"
                                  : "not beyond chance at the 5 % level") +
           ": adjusted p = " + formatP(t->adjusted);
}

// How each outcome of a recorded run is counted, said once.
constexpr const char* kOutcomeWords =
    "Only saved runs enter the tables and the tests of saved runs, as on a printout. A run "
    "'cut off' (found in progress at the program's next start, counted in the abort counter), "
    "'not saved' (its save was given up; the abort counter takes it in at the next user run or "
    "start) or "
    "'in progress' (the program is running it now, or was stopped and not started again since) "
    "is a broken-off run: its recorded trials count, with their hits, in the test of all "
    "recorded trials, in the cumulative deviation and in the box counts, never in the tables.";
constexpr const char* kRecordTrustWords =
    "The record is written by aumi trial by trial. Checked: every trial's boxes and hit, the "
    "order of its trials, each saved run's trials against its trials count and its stored "
    "hits. Taken on trust, since nothing else in the record fixes them: the times, the run "
    "numbers and an edit that keeps a row consistent.";
constexpr const char* kEnvelopeWords =
    "The envelope 1.96 sqrt(3n/16) holds 95 % of chance walks at each single n; a chance walk "
    "crosses it somewhere far more often than 5 % of the time, so a crossing is no claim: the "
    "tests are.";

// What only a record's trials show: the broken-off runs, the targets over
// the boxes, the halves of each run and the cumulative deviation.
std::vector<std::string> trialWords(const RecordEvaluation& r) {
    std::vector<std::string> out;
    // The count of broken runs comes from the three outcome counters, so it covers every
    // broken-off run, however many r.broken lists.
    const int64_t broken = r.cutOff + r.notSaved + r.inProgress;
    if (broken > 0) {
        int64_t done = 0;
        int64_t hits = 0;
        for (const BrokenRun& b : r.broken) {
            done += b.done;
            hits += b.hits;
        }
        // Index 2 of allTrials is ESP and PK together.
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
    // The targets sentence is written only when some trial was counted.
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
    // The decline sentence needs a decline test. When it claims, the direction follows which kind
    // of discordant pair is more frequent: more hits only in the first half reads as a decline.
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
        out.push_back("First against second half: no pair of trials differs, nothing to test.");
    }
    // The last sample is the record's final trial, so its n is the number of trials walked.
    if (!r.deviation.empty()) {
        const DeviationPoint& last = r.deviation.back();
        const DeviationPoint& far = r.farthest;
        out.push_back("Cumulative deviation after " +
                      plural(static_cast<double>(last.n), "trial", "trials") + ": " +
                      fmt("%+.2f", last.deviation) + " hits (95 % envelope +/-" +
                      fmt("%.2f", last.envelope) + "); farthest out after trial " +
                      std::to_string(far.n) + " at " + fmt("%+.2f", far.deviation) + " (envelope " +
                      fmt("%.2f", far.envelope) + "). " + kEnvelopeWords);
    }
    return out;
}

}  // namespace

// Added by printoutVerdict only when general is set.
const char* const kSelectionWords =
    "The top-ten lists show only the best runs, a selection: they prove nothing on their own. "
    "The tests above count every saved run of the frequency tables.";
const char* const kTrustWords =
    "Cross-checked against the frequency tables: RT, MX, ZS, V and CS, the E:, P: and S: "
    "totals, the decoded top-ten scores and their order, the generator chi-squares against "
    "their counts. Taken on trust, since nothing else in the printout fixes them: the date, "
    "the run guard and the abort counter, the details (dates, modes, colours, sound), the run "
    "numbers within the runs of their table, the last-five scores within 0 and the trials "
    "count, the participant lines and the filler letters.";

// Only rows with trials 0 get a hits sentence, and any row may get a scatter sentence. The family
// summary is left empty when there are no tests, and callers then skip it.
TableVerdict tableVerdict(const std::vector<Row>& rows, const std::vector<Test>& tests) {
    TableVerdict v;
    if (!tests.empty()) v.family = familyWords(tests);
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        const auto index = static_cast<int>(i);
        if (r.trials == 0) v.hits.push_back(hitsWords(r, tests, index));
        const Test* t = testOf(tests, Test::kScatter, index);
        if (t && t->claim()) v.scatter.push_back(scatterWords(r, *t));
    }
    return v;
}

// The paragraphs come in this order: the consistency warning, the family, hits, the printed-z
// notes, scatter, the selection text, the abort counter, the generator and the trust text. The
// last is added only with general.
std::vector<std::string> printoutVerdict(const Evaluated& x, bool general) {
    const Evaluation& e = x.e;
    std::vector<std::string> out;
    if (x.flagged()) {
        out.push_back(
            "This printout fails its consistency checks (above): its numbers do not agree with "
            "one another, so none of them can be trusted as printed. It is left out of any "
            "pool.");
    }
    const TableVerdict v = tableVerdict(e.rows, e.tests);
    if (!v.family.empty()) out.push_back(v.family);
    append(out, v.hits);
    // No "all" row means the printout held no saved run.
    if (v.hits.empty()) out.push_back("No saved runs: there is nothing to test.");
    append(out, printedZWords(e));
    append(out, v.scatter);
    if (general) out.push_back(kSelectionWords);
    out.push_back(abortWords(x.p));
    std::vector<std::string> generator;
    // Only the generator tests that claim are listed, joined by "; " within one sentence.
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

// A record has no printed z and no abort counter; the paragraphs from its trials take their place
// after the tables' verdicts.
std::vector<std::string> recordVerdict(const RecordEvaluation& r, bool general) {
    std::vector<std::string> out;
    if (r.flagged()) {
        out.push_back(
            "This record fails its checks (above): rows that do not add up are left out of its "
            "figures, and the record is left out of any pool.");
    }
    const TableVerdict v = tableVerdict(r.rows, r.tests);
    if (!v.family.empty()) out.push_back(v.family);
    append(out, v.hits);
    if (v.hits.empty()) out.push_back("No saved runs: there is nothing to test in the tables.");
    append(out, v.scatter);
    append(out, trialWords(r));
    if (general) {
        out.push_back(kOutcomeWords);
        out.push_back(kRecordTrustWords);
    }
    return out;
}

// A pool gets only the tables' verdicts: no notice when there are no hits sentences, and no
// general texts.
std::vector<std::string> poolVerdict(const Pool& pool) {
    const TableVerdict v = tableVerdict(pool.rows, pool.tests);
    std::vector<std::string> out;
    if (!v.family.empty()) out.push_back(v.family);
    append(out, v.hits);
    append(out, v.scatter);
    return out;
}

// The same three counts that trialWords totals into its number of broken-off runs.
std::string brokenCounts(const RecordEvaluation& r) {
    return count(static_cast<double>(r.cutOff)) + " cut off, " +
           count(static_cast<double>(r.notSaved)) + " not saved, " +
           count(static_cast<double>(r.inProgress)) + " in progress";
}

}  // namespace aumi::eval
