#include "eval/evaluate.h"

#include <algorithm>
#include <boost/math/distributions/binomial.hpp>
#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/normal.hpp>
#include <cmath>
#include <utility>

#include "eval/memo.h"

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

// Tails of the binomial distribution; k may lie outside 0..n.
double upperTail(const Binom& d, double k) {  // P(X >= k)
    if (k <= 0) return 1;
    if (k > d.trials()) return 0;
    return bm::cdf(bm::complement(d, k - 1));
}
double lowerTail(const Binom& d, double k) {  // P(X <= k)
    if (k < 0) return 0;
    if (k >= d.trials()) return 1;
    return bm::cdf(d, k);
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
// mirror image around the mean. pOne is P(X >= x), already computed.
double twoSided(const Binom& d, double x, double pOne) {
    const double n = d.trials();
    const double m = n * kChance;
    const double px = bm::pdf(d, x) * (1 + 1e-7);
    if (x == m) return 1;
    const double mirror = std::round(2 * m - x);
    if (x < m) {
        // Smallest i >= ceil(m) with pdf(i) <= px; n + 1 stands for "none".
        double lo =
            firstBelow(std::ceil(m), n + 1, mirror, [&](double i) { return bm::pdf(d, i) <= px; });
        return std::min(1.0, lowerTail(d, x) + upperTail(d, lo));
    }
    // Largest i <= floor(m) with pdf(i) <= px; -1 stands for "none". The
    // pdf rises up to the mode, so "pdf(i) > px" holds from the cut on.
    double above =
        firstBelow(0, std::floor(m) + 1, mirror, [&](double i) { return bm::pdf(d, i) > px; });
    return std::min(1.0, lowerTail(d, above - 1) + pOne);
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
        r.pOne = r.pTwo = r.ciLow = r.ciHigh = r.normalP = nan;
    }
    return r;
}

void fillBinomial(Binomial& r) {
    const double hits = r.hits;
    const double trials = r.trials;
    Binom d(trials, kChance);
    r.rate = hits / trials;
    r.pOne = upperTail(d, hits);
    r.pTwo = twoSided(d, hits, r.pOne);
    using B = Binom;
    r.ciLow = B::find_lower_bound_on_p(trials, hits, 0.025, B::clopper_pearson_exact_interval);
    r.ciHigh = B::find_upper_bound_on_p(trials, hits, 0.025, B::clopper_pearson_exact_interval);
    r.effect = r.rate - kChance;
    r.cohenH = 2 * std::asin(std::sqrt(r.rate)) - 2 * std::asin(std::sqrt(kChance));
    double z = (hits - kChance * trials) / std::sqrt(kChance * (1 - kChance) * trials);
    r.normalP = bm::cdf(bm::complement(Normal(), z));
}

double chiSquareP(double chi, double df) {
    if (!(df > 0) || !(chi >= 0) || !std::isfinite(chi)) return 1;
    try {
        return bm::cdf(bm::complement(ChiSquared(df), chi));
    } catch (const std::exception&) {
        return std::nan("");
    }
}

// The generator tests' counts always sum to 200 and 500, so few values of
// their chi-square occur: each tail is computed once.
double generatorP(double chi, double df) {
    static thread_local FlatMemo<double> memo;
    return memo.get(chi, df, [&] { return chiSquareP(chi, df); });
}

double sum(const std::vector<double>& v) {
    double n = 0;
    for (double x : v) n += x;
    return n;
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

const char* modeName(int mode) {
    return mode == kEsp ? "ESP" : mode == kPk ? "PK" : "both";
}

// Printouts of many participants hold the same small counts over and over
// (a few runs of 20 to 40 trials), so the exact figures are kept by hits
// and trials once computed.
Binomial binomialTest(double hits, double trials) {
    static thread_local FlatMemo<Binomial> memo;
    return memo.get(hits, trials, [&] { return computeBinomial(hits, trials); });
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
                row.varP = chiSquareP(*row.varChi2, row.varDf);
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
    e.gen4P = generatorP(chi4, 3);
    e.gen10P = generatorP(chi10, 9);
    return e;
}

}  // namespace aumi::eval
