// The exact evaluation of a printout: per mode (ESP, PK, both) and trials
// count, the binomial tests of all saved hits against chance (p = 1/4), the
// Clopper-Pearson interval, effect sizes and the two-sided variance test;
// the generator tests as chi-square p-values; and the family of tests that
// the verdict's claims rest on, with Holm's adjusted p-values.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "eval/read/printout.h"

namespace aumi::eval {

inline constexpr double kChance = 0.25;

// A p-value with its base-10 logarithm: p itself is 0 where it lies below
// what a double holds, the logarithm is always finite.
struct PValue {
    double p = 1;
    double lg = 0;
};
PValue fromLog10(double lg);
// p-values below this are written "< 1e-300", with their log10.
inline constexpr double kTinyP = 1e-300;

// The exact binomial figures of hits in trials.
struct Binomial {
    double hits = 0;
    double trials = 0;
    double rate = 0;   // hits / trials
    double pOne = 1;   // P(X >= hits)
    double pTwo = 1;   // outcomes no likelier than the one seen, both sides
    double lgOne = 0;  // log10 of pOne
    double lgTwo = 0;  // log10 of pTwo
    double ciLow = 0;  // 95 % Clopper-Pearson interval of the hit rate
    double ciHigh = 1;
    double effect = 0;   // rate - 0.25
    double cohenH = 0;   // 2 asin(sqrt(rate)) - 2 asin(sqrt(0.25))
    double normalP = 1;  // one-sided p of the normal approximation z
};
Binomial binomialTest(double hits, double trials);

// One evaluated table: a mode (kEsp, kPk or kBoth) and a trials count (20,
// 30, 40, or 0 for all together).
struct Row {
    int mode = kEsp;
    int trials = 0;
    double runs = 0;
    Binomial b;
    // The variance test, for a single trials count with two runs or more:
    // the scatter of the scores against the binomial 0.1875 t, both tails.
    std::optional<double> varChi2;
    double varDf = 0;
    double varP = 1;  // two-sided: twice the smaller tail, at most 1
    double varLg = 0;
    int varSide = 0;  // +1 more scatter than chance, -1 less
    // Holm's adjusted p of the claims on this row, where the row is tested.
    std::optional<double> hitsAdjusted;
    std::optional<double> varAdjusted;
    // The z the printout shows for this table (ZS of a trials count, or the
    // summary's ZS for all trials counts), when it shows one.
    std::optional<double> printedZ;
    // Observed runs per score and their binomial expectation (one trials
    // count only).
    std::vector<double> observed;
    std::vector<double> expected;
};

// One test of the family that the verdict's claims rest on: the hits of a
// mode over all trials counts (two-sided), the scatter of a trials count
// (two-sided), and the two generator tests; for a trial record also the
// targets over the four boxes, the first against the second half of each
// run, and the hits of every recorded trial, broken-off runs included.
// Holm's method holds the chance of any false claim in the family at 5 %.
struct Test {
    enum Kind { kHits, kScatter, kGenerator4, kGenerator10, kTargets, kDecline, kAllTrials };
    Kind kind = kHits;
    int row = -1;  // the row tested (hits and scatter)
    PValue p;
    PValue adjusted;
    bool claim() const { return adjusted.lg < kClaimLg; }
    static constexpr double kClaimLg = -1.3010299956639813;  // log10(0.05)
};
// A test's kind as the machine-read outputs name it ("hits", "scatter",
// "generator4", "generator10", "targets", "decline", "all_trials").
const char* testName(Test::Kind kind);
// The tests of rows (and the generator p-values, when given, and the
// further tests of extra), adjusted by Holm's step-down method; the rows get
// their adjusted p-values.
std::vector<Test> family(std::vector<Row>& rows, const PValue* gen4 = nullptr,
                         const PValue* gen10 = nullptr, const std::vector<Test>& extra = {});

struct Evaluation {
    std::vector<Row> rows;
    std::vector<Test> tests;
    double gen4P = 1;   // chi-square, 3 degrees of freedom
    double gen10P = 1;  // chi-square, 9 degrees of freedom
    double gen4Chi = 0;
    double gen10Chi = 0;
};

// Without charts the rows leave observed and expected empty, which only the
// charts read.
Evaluation evaluate(const Printout& p, bool charts = true);

// Rows from summed frequency tables (the pool of several printouts):
// freq[mode][trials index][score].
using Tables = std::array<std::array<std::vector<double>, 3>, 2>;
std::vector<Row> evaluateTables(const Tables& t, bool withVariance);
Tables tablesOf(const Printout& p);

const char* modeName(int mode);

// The tail P(chi-square >= chi) and its logarithm, finite far into the tail.
PValue chiSquareUpper(double chi, double df);

// The exact two-sided binomial test of k successes in n trials at chance
// 1/2 (the conditional test of an exact McNemar test): twice the smaller
// tail, at most 1.
PValue binomialHalfTwoSided(double k, double n);

}  // namespace aumi::eval
