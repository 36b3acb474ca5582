/*
 * Computes the study's two tests and simulates how often each design decides. logBayesFactor gives
 * the sequential Bayes factor in closed form, decide compares it with the protocol's thresholds,
 * and fixedTest gives the exact binomial p on the declared side. operatingCharacteristics draws
 * hit counts with BinomialDraw from one seeded generator and passes them through those same
 * functions.
 */
#include "eval/study/design.h"

#include <algorithm>
#include <boost/math/distributions/binomial.hpp>
#include <boost/math/special_functions/beta.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <cmath>
#include <random>
#include <unordered_map>

namespace aumi::eval::study {

namespace {

constexpr double kP0 = 0.25;
// ln 10, used to turn natural logarithms into base-10 ones.
constexpr double kLn10 = 2.302585092994046;

double logBeta(double a, double b) {
    return boost::math::lgamma(a) + boost::math::lgamma(b) - boost::math::lgamma(a + b);
}

// The prior's (or posterior's) share of the side of the hypothesis.
double sideMass(double a, double b, Side side) {
    // kAbove gives the beta mass above 1/4 and kBelow the mass below it; kDifferent keeps the
    // whole prior, so its logarithm adds nothing.
    switch (side) {
        case Side::kAbove:
            return boost::math::ibetac(a, b, kP0);
        case Side::kBelow:
            return boost::math::ibeta(a, b, kP0);
        case Side::kDifferent:
            break;
    }
    return 1;
}

// Draws binomial counts by inverting the distribution's table, with the
// generator's raw 53 bits as the uniform number: the same numbers from the
// same seed with any compiler and library.
class BinomialDraw {
  public:
    // The table spans mean ± (40 sd + 10), clipped to 0..n, and is renormalised to sum 1; for n =
    // 100 and p = 0.25 (sd about 4.33) that is all of 0..100.
    BinomialDraw(int64_t n, double p) : lo_(0) {
        const double mean = double(n) * p;
        const double sd = std::sqrt(double(n) * p * (1 - p));
        lo_ = std::max<int64_t>(0, int64_t(std::floor(mean - 40 * sd - 10)));
        const int64_t hi = std::min<int64_t>(n, int64_t(std::ceil(mean + 40 * sd + 10)));
        boost::math::binomial_distribution<double> d(double(n), p);
        double sum = 0;
        for (int64_t k = lo_; k <= hi; ++k) {
            sum += boost::math::pdf(d, double(k));
            cdf_.push_back(sum);
        }
        for (double& c : cdf_) c /= sum;
    }
    int64_t operator()(std::mt19937_64& g) const {
        // u is in [0, 1), and the draw is the first k whose cumulative share exceeds u, clamped to
        // the last entry if rounding leaves u at or above the table's end.
        const double u = double(g() >> 11) * 0x1.0p-53;
        const auto it = std::upper_bound(cdf_.begin(), cdf_.end(), u);
        return lo_ + std::min<int64_t>(it - cdf_.begin(), int64_t(cdf_.size()) - 1);
    }

  private:
    int64_t lo_;
    std::vector<double> cdf_;
};

}  // namespace

double logBayesFactor(int64_t k, int64_t n, double a, double b, Side side) {
    // The binomial coefficient cancels between the two likelihoods and is left out, and the side
    // restriction divides by the prior's side mass and keeps the posterior's. Example: a = b = 1,
    // kDifferent, k = n = 1 gives ln B(2,1) - ln B(1,1) = ln 0.5 against a null of ln 0.25, so
    // logBf = ln 2.
    const double K = double(k), N = double(n);
    const double marginal = logBeta(a + K, b + N - K) - logBeta(a, b) +
                            std::log(sideMass(a + K, b + N - K, side)) -
                            std::log(sideMass(a, b, side));
    const double null = K * std::log(kP0) + (N - K) * std::log1p(-kP0);
    return marginal - null;
}

Decision decide(const Protocol& p, double logBf, bool lastCheckpoint) {
    // The effect bound is tested first: with supportEffect 10, a logBf of at least ln 10 ≈ 2.303
    // stops for an effect. At the last checkpoint a value inside both bounds gives kUndecided
    // rather than kContinue.
    if (logBf >= std::log(p.supportEffect)) return Decision::kEffect;
    if (logBf <= -std::log(p.supportChance)) return Decision::kChance;
    return lastCheckpoint ? Decision::kUndecided : Decision::kContinue;
}

FixedResult fixedTest(const Protocol& p, int64_t hits, int64_t trials) {
    FixedResult r;
    r.hits = hits;
    r.trials = trials;
    if (trials <= 0) return r;
    const Binomial b = binomialTest(double(hits), double(trials));
    switch (p.side) {
        case Side::kAbove:
            r.p = {b.pOne, b.lgOne};
            break;
        case Side::kDifferent:
            r.p = {b.pTwo, b.lgTwo};
            break;
        case Side::kBelow: {
            // P(X <= hits) is P(X' >= trials - hits) for the misses' count
            // at 3/4; its logarithm from the hits' side, as the upper tail's.
            boost::math::binomial_distribution<double> d(double(trials), kP0);
            const double cdf = boost::math::cdf(d, double(hits));
            r.p = cdf > 0 ? fromLog10(std::log10(cdf)) : fromLog10(-400);
            // On underflow, lg is the log10 of the probability of exactly hits, computed from
            // log-gamma so it stays finite.
            if (cdf <= 0) {
                // Below a double: the largest term bounds the tail closely.
                const double lg =
                    (boost::math::lgamma(double(trials) + 1) -
                     boost::math::lgamma(double(hits) + 1) -
                     boost::math::lgamma(double(trials - hits) + 1) + double(hits) * std::log(kP0) +
                     double(trials - hits) * std::log1p(-kP0)) /
                    kLn10;
                r.p = fromLog10(lg);
            }
            break;
        }
    }
    // The comparison is made in log10 so that tiny p values still decide; an error rate of 0.05
    // needs lg below about -1.301.
    r.effect = r.p.lg < std::log10(p.errorRate);
    return r;
}

std::vector<double> simulatedRates(Side side) {
    if (side == Side::kBelow) return {0.25, 0.23, 0.20};
    return {0.25, 0.27, 0.30};
}

std::vector<OperatingPoint> operatingCharacteristics(const Protocol& p,
                                                     const std::vector<double>& rates,
                                                     int64_t studies, uint64_t seed) {
    std::mt19937_64 g(seed);
    std::vector<OperatingPoint> out;
    // The decision at a checkpoint depends only on the hits there: each is
    // worked out once.
    std::vector<std::unordered_map<int64_t, Decision>> known(p.checkpoints.size());
    for (double rate : rates) {
        OperatingPoint op;
        op.rate = rate;
        op.studies = studies;
        double trialsSum = 0;
        if (!p.sequential) {
            const int64_t n = int64_t(p.participants) * p.trialsPerParticipant();
            const BinomialDraw draw(n, rate);
            for (int64_t s = 0; s < studies; ++s) {
                // A fixed design never counts chance: anything but an effect is undecided.
                if (fixedTest(p, draw(g), n).effect) {
                    ++op.effect;
                } else {
                    ++op.undecided;
                }
                trialsSum += double(n);
            }
        } else {
            std::vector<BinomialDraw> draws;
            int64_t before = 0;
            for (int64_t c : p.checkpoints) {
                // Each draw covers the trials since the previous checkpoint: {100, 250} draws 100
                // then 150 trials, and hits accumulates them.
                draws.emplace_back(c - before, rate);
                before = c;
            }
            for (int64_t s = 0; s < studies; ++s) {
                int64_t hits = 0;
                for (size_t i = 0; i < p.checkpoints.size(); ++i) {
                    hits += draws[i](g);
                    const bool last = i + 1 == p.checkpoints.size();
                    auto [it, fresh] = known[i].try_emplace(hits, Decision::kContinue);
                    if (fresh)
                        it->second = decide(
                            p, logBayesFactor(hits, p.checkpoints[i], p.priorA, p.priorB, p.side),
                            last);
                    // The last checkpoint never gives kContinue, so each study is counted once, at
                    // the trials where it stopped.
                    if (it->second == Decision::kContinue) continue;
                    trialsSum += double(p.checkpoints[i]);
                    if (it->second == Decision::kEffect) ++op.effect;
                    if (it->second == Decision::kChance) ++op.chance;
                    if (it->second == Decision::kUndecided) ++op.undecided;
                    break;
                }
            }
        }
        op.meanTrials = studies > 0 ? trialsSum / double(studies) : 0;
        out.push_back(op);
    }
    return out;
}

}  // namespace aumi::eval::study
