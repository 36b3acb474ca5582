#include "eval/evaluate.h"

#include <boost/math/distributions/binomial.hpp>
#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/normal.hpp>
#include <cmath>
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

// The two-sided p-value: the probability of every outcome no likelier than
// the one seen (with a relative tolerance of 1e-7 for rounding), as the
// usual exact binomial test defines it. The probabilities fall away from
// the mode on both sides, so the other side's cut is found by bisection.
double twoSided(const Binom& d, double x) {
    const double n = d.trials();
    const double m = n * kChance;
    const double px = bm::pdf(d, x) * (1 + 1e-7);
    if (x == m) return 1;
    if (x < m) {
        // Smallest i >= ceil(m) with pdf(i) <= px.
        double lo = std::ceil(m);
        double hi = n + 1;  // n + 1 stands for "none"
        while (lo < hi) {
            double mid = std::floor((lo + hi) / 2);
            if (bm::pdf(d, mid) <= px) {
                hi = mid;
            } else {
                lo = mid + 1;
            }
        }
        return std::min(1.0, lowerTail(d, x) + upperTail(d, lo));
    }
    // Largest i <= floor(m) with pdf(i) <= px.
    double lo = -1;  // -1 stands for "none"
    double hi = std::floor(m);
    while (lo < hi) {
        double mid = std::ceil((lo + hi) / 2);
        if (bm::pdf(d, mid) <= px) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    return std::min(1.0, lowerTail(d, lo) + upperTail(d, x));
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
    r.pTwo = twoSided(d, hits);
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
    struct PairHash {
        size_t operator()(const std::pair<double, double>& k) const {
            return std::hash<double>()(k.first) * 1000003u ^ std::hash<double>()(k.second);
        }
    };
    static thread_local std::unordered_map<std::pair<double, double>, Binomial, PairHash> memo;
    auto key = std::make_pair(hits, trials);
    if (auto it = memo.find(key); it != memo.end()) return it->second;
    Binomial r = computeBinomial(hits, trials);
    if (memo.size() > 100000) memo.clear();
    memo.emplace(key, r);
    return r;
}

Tables tablesOf(const Printout& p) {
    Tables t;
    for (size_t m = 0; m < 2; ++m) t[m] = p.blocks[m].freq;
    return t;
}

std::vector<Row> evaluateTables(const Tables& tab, bool withVariance) {
    std::vector<Row> rows;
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
            row.observed.assign(static_cast<size_t>(t) + 1, 0);
            double sx = 0;
            double sxx = 0;
            for (size_t s = 0; s <= static_cast<size_t>(t); ++s) {
                double f = 0;
                if (mode != kPk && s < tab[0][k].size()) f += tab[0][k][s];
                if (mode != kEsp && s < tab[1][k].size()) f += tab[1][k][s];
                row.observed[s] = f;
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
            const std::vector<double>& pmf = chancePmf(k);
            row.expected.resize(row.observed.size());
            for (size_t s = 0; s < row.expected.size(); ++s) row.expected[s] = row.runs * pmf[s];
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

Evaluation evaluate(const Printout& p) {
    Evaluation e;
    e.rows = evaluateTables(tablesOf(p), true);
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
    e.gen4P = chiSquareP(chi4, 3);
    e.gen10P = chiSquareP(chi10, 9);
    return e;
}

}  // namespace aumi::eval
