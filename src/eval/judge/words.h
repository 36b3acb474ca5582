// The evaluation's figures as the verdicts and the reports write them: counts,
// p-values, the name of a table and the tests of a family.
#pragma once

#include <string>
#include <vector>

#include "eval/judge/evaluate.h"

namespace aumi::eval {

// A number through a printf format ("%.3f").
std::string fmt(const char* f, double v);
// A count as a whole number.
std::string count(double v);
// "1 test" or "3 tests".
std::string plural(double n, const char* one, const char* many);
// "ESP 20 trials", "both all trials".
std::string tableName(const Row& r);

// The participant's first line as UTF-8, "(no name)" when it is blank.
std::string participantLine1(const Printout& p);

// A p-value as the reports write it: "< 1e-300" below that.
std::string formatP(double p);
std::string formatP(const PValue& p);

PValue oneSided(const Binomial& b);
PValue twoSided(const Binomial& b);
// The variance test's two-sided p of a row.
PValue variance(const Row& r);

// The test of this kind (and row) in the family, or null.
const Test* testOf(const std::vector<Test>& tests, Test::Kind kind, int row = -1);

}  // namespace aumi::eval
