#include "eval/judge/evaluate.h"

#include <algorithm>
#include <boost/math/distributions/binomial.hpp>
#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/normal.hpp>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>

namespace aumi::eval {

namespace {

namespace bm = boost::math;

// Double precision throughout: the default promotes to long double, which
// costs about three times as much for digits no report prints.
using Policy =
    bm::policies::policy<bm::policies::promote_float<false>, bm::policies::promote_double<false>>;
using Binom = bm::binomial_distribution<double, Policy>;
using ChiSquared = bm::chi_squared_distribution<double, Policy>;
using Normal = bm::normal_distribution<double, Policy>;

// Figures kept by their two arguments, one table for each kind of figure:
// printouts repeat the same hits and trials counts, and the generator tests
// the same chi-squares, over and over. eval_bench's CSV of
// 9,000 printouts takes 0.62 s of processor time with it, 0.82 s without;
// a hand-written flat table did no better than this one.
template <class V, class F>
V kept(double a, double b, F compute) {
    struct Hash {
        size_t operator()(const std::pair<double, double>& k) const noexcept {
            return std::hash<double>()(k.first) * 1000003u ^ std::hash<double>()(k.second);
        }
    };
    static std::unordered_map<std::pair<double, double>, V, Hash> table;
    const std::pair<double, double> key(a, b);
    if (auto it = table.find(key); it != table.end()) return it->second;
    if (table.size() >= 100000) table.clear();  // a bound on memory
    return table.emplace(key, compute()).first->second;
}

constexpr double kLn10 = 2.302585092994046;
constexpr double kNone = -std::numeric_limits<double>::infinity();
// Where a tail computed directly is this small, it is computed again by its
// logarithm, which stays finite far beyond what a double holds.
constexpr double kLogBelow = 1e-280;

// ln P(X = k) for X binomial with n trials and chance 1/4.
double logPmf(double n, double k) {
    return std::lgamma(n + 1) - std::lgamma(k + 1) - std::lgamma(n - k + 1) +
           k * std::log(kChance) + (n - k) * std::log1p(-kChance);
}

// ln of the tail from k outward (up: k and above; else k and below), as
// the outcome's probability times the sum of the ratios of the terms after
// it, which fall fast in a tail this thin.
double logTail(double n, double k, bool up) {
    double sum = 1;
    double t = 1;
    for (int i = 0; i < 1000000; ++i) {
        const double j = up ? k + i : k - i;
        if (up ? j >= n : j <= 0) break;
        t *= up ? (n - j) / (j + 1) * (kChance / (1 - kChance))
                : j / (n - j + 1) * ((1 - kChance) / kChance);
        sum += t;
        if (t < 1e-17 * sum) break;
    }
    return logPmf(n, k) + std::log(sum);
}

// P(X >= k) (up) or P(X <= k); k may lie outside 0..n.
PValue tail(const Binom& d, double k, bool up) {
    const double n = d.trials();
    if (up ? k <= 0 : k >= n) return {1, 0};
    if (up ? k > n : k < 0) return {0, kNone};
    const double p = up ? bm::cdf(bm::complement(d, k - 1)) : bm::cdf(d, k);
    if (p >= kLogBelow) return {p, std::log10(p)};
    return fromLog10(logTail(n, k, up) / kLn10);
}

// a + b by their logarithms.
PValue sum(const PValue& a, const PValue& b) {
    const double hi = std::max(a.lg, b.lg);
    const double lo = std::min(a.lg, b.lg);
    if (hi == kNone) return {0, kNone};
    const double lg = hi + std::log10(1 + std::pow(10.0, lo - hi));
    return fromLog10(std::min(lg, 0.0));
}

// The smallest i in [lo, hi) for which below(i) holds, or hi when none
// does; below must be false up to some point and true from there on.
// Starting from a guess near the answer it needs a few tests where a plain
// bisection of the whole range needs log2 of its width, and it finds the
// same i.
template <class Below>
double firstBelow(double lo, double hi, double guess, Below below) {
    guess = std::clamp(guess, lo, hi - 1);
    // Widen a bracket [a, b) around the guess with below(b - 1) true (or
    // b == hi) and below(a - 1) false (or a == lo).
    double a = lo;
    double b = hi;
    if (below(guess)) {
        b = guess + 1;
        for (double step = 1;; step *= 2) {
            double probe = guess - step;
            if (probe < lo) break;
            if (!below(probe)) {
                a = probe + 1;
                break;
            }
            b = probe + 1;
        }
        // below(b - 1) holds: the answer is in [a, b - 1].
        --b;
    } else {
        a = guess + 1;
        for (double step = 1;; step *= 2) {
            double probe = guess + step;
            if (probe >= hi) break;
            if (below(probe)) {
                b = probe;
                break;
            }
            a = probe + 1;
        }
    }
    // The answer is in [a, b]: b itself when nothing before it holds.
    while (a < b) {
        double mid = std::floor((a + b) / 2);
        if (below(mid)) {
            b = mid;
        } else {
            a = mid + 1;
        }
    }
    return a;
}

// The two-sided p-value: the probability of every outcome no likelier than
// the one seen (with a relative tolerance of 1e-7 for rounding), as the
// usual exact binomial test defines it. The probabilities fall away from
// the mode on both sides, so the other side's cut is searched from its
// mirror image around the mean; they are compared by their logarithms,
// which hold far into the tails. pOne is P(X >= x), already computed.
PValue twoSided(const Binom& d, double x, const PValue& pOne) {
    const double n = d.trials();
    const double m = n * kChance;
    if (x == m) return {1, 0};
    const double lpx = logPmf(n, x) + std::log1p(1e-7);
    const double mirror = std::round(2 * m - x);
    if (x < m) {
        // Smallest i >= ceil(m) with pmf(i) <= pmf(x); n + 1 stands for "none".
        double lo =
            firstBelow(std::ceil(m), n + 1, mirror, [&](double i) { return logPmf(n, i) <= lpx; });
        return sum(tail(d, x, false), tail(d, lo, true));
    }
    // Largest i <= floor(m) with pmf(i) <= pmf(x); -1 stands for "none". The
    // pmf rises up to the mode, so "pmf(i) > pmf(x)" holds from the cut on.
    double above =
        firstBelow(0, std::floor(m) + 1, mirror, [&](double i) { return logPmf(n, i) > lpx; });
    return sum(tail(d, above - 1, false), pOne);
}

void fillBinomial(Binomial& r);

Binomial computeBinomial(double hits, double trials) {
    Binomial r;
    r.hits = hits;
    r.trials = trials;
    if (!(trials > 0) || hits < 0 || hits > trials) return r;
    try {
        fillBinomial(r);
    } catch (const std::exception&) {
        // Counts beyond what the distributions can take: no figures.
        const double nan = std::nan("");
        r.pOne = r.pTwo = r.lgOne = r.lgTwo = r.ciLow = r.ciHigh = r.normalP = nan;
    }
    return r;
}

void fillBinomial(Binomial& r) {
    const double hits = r.hits;
    const double trials = r.trials;
    Binom d(trials, kChance);
    r.rate = hits / trials;
    const PValue one = tail(d, hits, true);
    const PValue two = twoSided(d, hits, one);
    r.pOne = one.p;
    r.lgOne = one.lg;
    // Above the mean both sides hold at least the one-sided tail, whatever
    // rounding did.
    const bool above = hits > kChance * trials;
    r.pTwo = above ? std::max(two.p, one.p) : two.p;
    r.lgTwo = above ? std::max(two.lg, one.lg) : two.lg;
    using B = Binom;
    r.ciLow = B::find_lower_bound_on_p(trials, hits, 0.025, B::clopper_pearson_exact_interval);
    r.ciHigh = B::find_upper_bound_on_p(trials, hits, 0.025, B::clopper_pearson_exact_interval);
    r.effect = r.rate - kChance;
    r.cohenH = 2 * std::asin(std::sqrt(r.rate)) - 2 * std::asin(std::sqrt(kChance));
    double z = (hits - kChance * trials) / std::sqrt(kChance * (1 - kChance) * trials);
    r.normalP = bm::cdf(bm::complement(Normal(), z));
}

// ln Q(a, x), the upper regularised incomplete gamma function, for x far
// above a: the asymptotic series x^(a-1) e^-x / Gamma(a) (1 + (a-1)/x +
// (a-1)(a-2)/x^2 + ...), summed while its terms fall.
double logGammaQ(double a, double x) {
    double sum = 1;
    double t = 1;
    for (int k = 1; k < 200; ++k) {
        const double next = t * (a - k) / x;
        if (std::abs(next) >= std::abs(t) || std::abs(next) < 1e-17 * std::abs(sum)) break;
        t = next;
        sum += t;
    }
    return (a - 1) * std::log(x) - x - std::lgamma(a) + std::log(sum);
}

// ln P(a, x), the lower regularised incomplete gamma function, by its
// series x^a e^-x / Gamma(a + 1) (1 + x/(a+1) + x^2/((a+1)(a+2)) + ...).
double logGammaP(double a, double x) {
    double sum = 1;
    double t = 1;
    for (int k = 1; k < 100000; ++k) {
        t *= x / (a + k);
        sum += t;
        if (t < 1e-17 * sum) break;
    }
    return a * std::log(x) - x - std::lgamma(a + 1) + std::log(sum);
}

PValue chiSquareLower(double chi, double df) {
    if (!(chi > 0)) return {0, kNone};
    try {
        const double p = bm::cdf(ChiSquared(df), chi);
        if (p >= kLogBelow) return {p, std::log10(p)};
        return fromLog10(logGammaP(df / 2, chi / 2) / kLn10);
    } catch (const std::exception&) {
        return {std::nan(""), std::nan("")};
    }
}

// The generator tests' counts always sum to 200 and 500, so few values of
// their chi-square occur: each tail is computed once.
PValue generatorP(double chi, double df) {
    return kept<PValue>(chi, df, [&] { return chiSquareUpper(chi, df); });
}

double sum(const std::vector<double>& v) {
    double n = 0;
    for (double x : v) n += x;
    return n;
}

// The variance test of a row, both tails. The lower tail is at least the
// chance that every run scores the same, computed exactly, which also
// holds where the chi-square of a variance of 0 would give 0.
void varianceTest(Row& row, size_t k) {
    const double chi = *row.varChi2;
    const double df = row.varDf;
    const PValue up = chiSquareUpper(chi, df);
    PValue low = chiSquareLower(chi, df);
    const auto t = static_cast<double>(kTrialsCounts[k]);
    PValue same{0, kNone};
    for (int s = 0; s <= kTrialsCounts[k]; ++s)
        same = sum(same, fromLog10(row.runs * logPmf(t, s) / kLn10));
    if (same.lg > low.lg) low = same;
    row.varSide = up.lg < low.lg ? 1 : -1;
    const double lg = std::min(0.0, std::log10(2.0) + std::min(up.lg, low.lg));
    const PValue two = fromLog10(lg);
    row.varP = two.p;
    row.varLg = two.lg;
}

// P(X = s) for one run of each trials count, computed once.
const std::vector<double>& chancePmf(size_t k) {
    static const std::array<std::vector<double>, 3> table = [] {
        std::array<std::vector<double>, 3> t;
        for (size_t i = 0; i < 3; ++i) {
            Binom d(kTrialsCounts[i], kChance);
            for (int s = 0; s <= kTrialsCounts[i]; ++s) t[i].push_back(bm::pdf(d, s));
        }
        return t;
    }();
    return table[k];
}

}  // namespace

PValue fromLog10(double lg) {
    if (std::isnan(lg)) return {std::nan(""), lg};
    return {lg < std::log10(kTinyP) ? 0 : std::pow(10.0, lg), lg};
}

PValue chiSquareUpper(double chi, double df) {
    if (!(df > 0) || !(chi > 0) || !std::isfinite(chi)) return {1, 0};
    try {
        const double p = bm::cdf(bm::complement(ChiSquared(df), chi));
        if (p >= kLogBelow) return {p, std::log10(p)};
        return fromLog10(logGammaQ(df / 2, chi / 2) / kLn10);
    } catch (const std::exception&) {
        return {std::nan(""), std::nan("")};
    }
}

const char* testName(Test::Kind kind) {
    switch (kind) {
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
        case Test::kAllTrials:
            return "all_trials";
    }
    return "";
}

std::vector<Test> family(std::vector<Row>& rows, const PValue* gen4, const PValue* gen10,
                         const std::vector<Test>& extra) {
    std::vector<Test> tests;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        if (r.trials == 0)
            tests.push_back({Test::kHits, static_cast<int>(i), {r.b.pTwo, r.b.lgTwo}, {}});
        if (r.varChi2)
            tests.push_back({Test::kScatter, static_cast<int>(i), {r.varP, r.varLg}, {}});
    }
    if (gen4) tests.push_back({Test::kGenerator4, -1, *gen4, {}});
    if (gen10) tests.push_back({Test::kGenerator10, -1, *gen10, {}});
    tests.insert(tests.end(), extra.begin(), extra.end());
    // Holm: the i-th smallest p (from 0) times the m - i tests left, never
    // below the adjusted p before it, at most 1.
    std::vector<size_t> order(tests.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        auto key = [](const Test& t) { return std::isnan(t.p.lg) ? 0.0 : t.p.lg; };
        return key(tests[a]) < key(tests[b]);
    });
    double running = kNone;
    for (size_t i = 0; i < order.size(); ++i) {
        Test& t = tests[order[i]];
        const double lg = std::min(0.0, std::log10(static_cast<double>(order.size() - i)) + t.p.lg);
        running = std::max(running, std::isnan(lg) ? 0.0 : lg);
        t.adjusted = fromLog10(running);
    }
    for (const Test& t : tests) {
        if (t.row < 0) continue;
        Row& r = rows[static_cast<size_t>(t.row)];
        (t.kind == Test::kHits ? r.hitsAdjusted : r.varAdjusted) = t.adjusted.p;
    }
    return tests;
}

PValue binomialHalfTwoSided(double k, double n) {
    if (!(n > 0)) return {1, 0};
    const double lo = std::min(k, n - k);
    if (lo * 2 >= n) return {1, 0};
    double p = 1;
    try {
        p = bm::cdf(Binom(n, 0.5), lo);
    } catch (const std::exception&) {
        return {std::nan(""), std::nan("")};
    }
    if (p >= kLogBelow) return fromLog10(std::min(0.0, std::log10(2 * p)));
    // Far in the tail: the sum of the terms by their logarithms.
    double top = kNone;
    double acc = 0;
    for (double i = lo; i >= 0; --i) {
        const double l =
            std::lgamma(n + 1) - std::lgamma(i + 1) - std::lgamma(n - i + 1) - n * std::log(2.0);
        if (top == kNone) top = l;
        acc += std::exp(l - top);
        if (std::exp(l - top) < 1e-17 * acc) break;
    }
    return fromLog10(std::min(0.0, (top + std::log(acc) + std::log(2.0)) / kLn10));
}

const char* modeName(int mode) {
    return mode == kEsp ? "ESP" : mode == kPk ? "PK" : "both";
}

// Printouts of many participants hold the same small counts over and over
// (a few runs of 20 to 40 trials), so the exact figures are kept by hits
// and trials once computed.
Binomial binomialTest(double hits, double trials) {
    return kept<Binomial>(hits, trials, [&] { return computeBinomial(hits, trials); });
}

Tables tablesOf(const Printout& p) {
    Tables t;
    for (size_t m = 0; m < 2; ++m) t[m] = p.blocks[m].freq;
    return t;
}

namespace {

// The frequency tables of a printout where rows() wants tab[mode][trials
// index], without copying them.
struct BlockTables {
    const std::array<StatsBlock, 2>& blocks;
    const std::array<std::vector<double>, 3>& operator[](size_t m) const { return blocks[m].freq; }
};

// The rows of tables, with the observed and expected runs per score only
// when charts is set (the charts are all that reads them).
template <class T>
std::vector<Row> rows(const T& tab, bool withVariance, bool charts) {
    std::vector<Row> rows;
    rows.reserve(12);
    // "both" only when both modes have runs: otherwise it repeats a mode.
    bool has[2] = {false, false};
    for (size_t m = 0; m < 2; ++m)
        for (const auto& f : tab[m])
            for (double c : f) has[m] = has[m] || c > 0;
    for (int mode : {kEsp, kPk, kBoth}) {
        if (mode == kBoth && !(has[0] && has[1])) continue;
        double allHits = 0;
        double allTrials = 0;
        double allRuns = 0;
        for (size_t k = 0; k < 3; ++k) {
            const int t = kTrialsCounts[k];
            Row row;
            row.mode = mode;
            row.trials = t;
            std::array<double, 41> observed{};
            double sx = 0;
            double sxx = 0;
            for (size_t s = 0; s <= static_cast<size_t>(t); ++s) {
                double f = 0;
                if (mode != kPk && s < tab[0][k].size()) f += tab[0][k][s];
                if (mode != kEsp && s < tab[1][k].size()) f += tab[1][k][s];
                observed[s] = f;
                row.runs += f;
                sx += static_cast<double>(s) * f;
                sxx += static_cast<double>(s * s) * f;
            }
            if (row.runs == 0) continue;
            // "both" for a trials count only where both modes have runs of
            // it: otherwise it repeats the one mode's row.
            if (mode == kBoth && (row.runs == sum(tab[0][k]) || row.runs == sum(tab[1][k]))) {
                allHits += sx;
                allTrials += row.runs * t;
                allRuns += row.runs;
                continue;
            }
            row.b = binomialTest(sx, row.runs * t);
            if (charts) {
                const std::vector<double>& pmf = chancePmf(k);
                row.observed.assign(observed.begin(), observed.begin() + t + 1);
                row.expected.resize(row.observed.size());
                for (size_t s = 0; s < row.expected.size(); ++s)
                    row.expected[s] = row.runs * pmf[s];
            }
            if (withVariance && row.runs > 1) {
                // (n - 1) V / sigma^2 with V the sample variance, in double.
                double n = row.runs;
                double v = (n * sxx - sx * sx) / ((n - 1) * n);
                row.varDf = n - 1;
                row.varChi2 = v * (n - 1) / (0.1875 * t);
                varianceTest(row, k);
            }
            allHits += sx;
            allTrials += row.runs * t;
            allRuns += row.runs;
            rows.push_back(std::move(row));
        }
        if (allRuns > 0) {
            Row all;
            all.mode = mode;
            all.trials = 0;
            all.runs = allRuns;
            all.b = binomialTest(allHits, allTrials);
            rows.push_back(std::move(all));
        }
    }
    return rows;
}

}  // namespace

std::vector<Row> evaluateTables(const Tables& tab, bool withVariance) {
    return rows(tab, withVariance, true);
}

Evaluation evaluate(const Printout& p, bool charts) {
    Evaluation e;
    e.rows = rows(BlockTables{p.blocks}, true, charts);
    for (Row& r : e.rows) {
        if (r.mode != kBoth && r.trials != 0) {
            size_t k = static_cast<size_t>(r.trials / 10 - 2);
            r.printedZ = p.blocks[static_cast<size_t>(r.mode)].printed[k][2];
        } else if (r.trials == 0) {
            r.printedZ = p.totals[static_cast<size_t>(r.mode)].z;
        }
    }
    double chi4 = 0;
    for (double c : p.gen4) chi4 += (c - 50) * (c - 50) / 50;
    double chi10 = 0;
    for (double c : p.gen10) chi10 += (c - 50) * (c - 50) / 50;
    e.gen4Chi = chi4;
    e.gen10Chi = chi10;
    const PValue g4 = generatorP(chi4, 3);
    const PValue g10 = generatorP(chi10, 9);
    e.gen4P = g4.p;
    e.gen10P = g10.p;
    e.tests = family(e.rows, &g4, &g10);
    return e;
}

}  // namespace aumi::eval
