/*
 * Turns the evaluation's figures into the words and numbers the verdicts and reports print:
 * counts, plurals, table names, participant names and p-values. It also finds one test of a family
 * by its kind and row.
 */
#include "eval/judge/words.h"

#include <cmath>
#include <cstdio>

#include "eval/read/printable.h"

namespace aumi::eval {

std::string fmt(const char* f, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

std::string count(double v) {
    return fmt("%.0f", v);
}

std::string plural(double n, const char* one, const char* many) {
    // The singular is chosen only when n is exactly 1, so 0 runs and 1.5 runs both take the
    // plural.
    return count(n) + " " + (n == 1 ? one : many);
}

std::string tableName(const Row& r) {
    std::string s = modeName(r.mode);
    s += r.trials ? " " + std::to_string(r.trials) + " trials" : " all trials";
    return s;
}

std::string participantLine1(const Printout& p) {
    std::string s = utf8(p.participant[0]);
    return s.empty() ? "(no name)" : s;
}

std::string formatP(double p) {
    if (std::isnan(p)) return "n/a";
    // Below kTinyP the value itself is no longer printed. From 0.001 up it takes four decimals;
    // under that, two-digit scientific form, so 0.00045 gives "4.50e-04".
    if (p < kTinyP) return "< 1e-300";
    if (p >= 0.001) return fmt("%.4f", p);
    return fmt("%.2e", p);
}

std::string formatP(const PValue& p) {
    if (std::isnan(p.lg)) return "n/a";
    if (p.lg < std::log10(kTinyP)) return "< 1e-300 (log10 " + fmt("%.1f", p.lg) + ")";
    return formatP(p.p);
}

PValue oneSided(const Binomial& b) {
    return {b.pOne, b.lgOne};
}

PValue twoSided(const Binomial& b) {
    return {b.pTwo, b.lgTwo};
}

PValue variance(const Row& r) {
    return {r.varP, r.varLg};
}

const Test* testOf(const std::vector<Test>& tests, Test::Kind kind, int row) {
    for (const Test& t : tests)
        if (t.kind == kind && t.row == row) return &t;
    return nullptr;
}

}  // namespace aumi::eval
