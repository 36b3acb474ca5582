// The exact evaluation of a printout: per mode (ESP, PK, both) and trials
// count, the binomial tests of all saved hits against chance (p = 1/4), the
// Clopper-Pearson interval, effect sizes and the variance test; the
// generator tests as chi-square p-values.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "eval/printout.h"

namespace aumi::eval {

inline constexpr double kChance = 0.25;

// The exact binomial figures of hits in trials.
struct Binomial {
    double hits = 0;
    double trials = 0;
    double rate = 0;   // hits / trials
    double pOne = 1;   // P(X >= hits)
    double pTwo = 1;   // outcomes no likelier than the one seen, both sides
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
    // the scatter of the scores against the binomial 0.1875 t.
    std::optional<double> varChi2;
    double varDf = 0;
    double varP = 1;  // P(chi-square >= varChi2)
    // The z the printout shows for this table (ZS of a trials count, or the
    // summary's ZS for all trials counts), when it shows one.
    std::optional<double> printedZ;
    // Observed runs per score and their binomial expectation (one trials
    // count only).
    std::vector<double> observed;
    std::vector<double> expected;
};

struct Evaluation {
    std::vector<Row> rows;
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

}  // namespace aumi::eval
