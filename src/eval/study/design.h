// The declared test of a protocol and what it does under chance and under
// an effect. A fixed design tests all declared trials once with the exact
// binomial test at the declared error rate. A sequential design computes,
// at each checkpoint, the Bayes factor of an effect against chance for the
// trials so far: a binomial likelihood, chance at 1/4 against a hit rate
// with a beta prior restricted to the side of the hypothesis, in closed
// form; the study stops at the first checkpoint where it crosses a
// threshold, or at the last.
#pragma once

#include <cstdint>
#include <vector>

#include "eval/judge/evaluate.h"
#include "eval/study/protocol.h"

namespace aumi::eval::study {

// The natural logarithm of the Bayes factor BF10 of k hits in n trials:
// the marginal likelihood under the prior beta(a, b) on the hit rate,
// restricted to (1/4, 1] (above), [0, 1/4) (below) or the whole of [0, 1]
// (different), over the likelihood at 1/4.
double logBayesFactor(int64_t k, int64_t n, double a, double b, Side side);

enum class Decision { kContinue, kEffect, kChance, kUndecided };
// What the protocol prescribes at a checkpoint: stop for an effect, stop for
// chance, stop undecided at the last one, or go on.
Decision decide(const Protocol& p, double logBf, bool lastCheckpoint);

// The fixed design's test of hits in trials: the exact binomial p on the
// declared side (two-sided: outcomes no likelier than the one seen), and
// whether it is below the declared error rate.
struct FixedResult {
    int64_t hits = 0, trials = 0;
    PValue p;
    bool effect = false;
};
FixedResult fixedTest(const Protocol& p, int64_t hits, int64_t trials);

// A sequential study's course over a stream of hits: the checkpoints
// reached and the decision at each, up to the one where it stops.
struct Checkpoint {
    int64_t trials = 0, hits = 0;
    double logBf = 0;
    Decision decision = Decision::kContinue;
};

// Simulated studies under one true hit rate.
struct OperatingPoint {
    double rate = 0.25;
    int64_t studies = 0;
    int64_t effect = 0, chance = 0, undecided = 0;
    double meanTrials = 0;
};
inline constexpr uint64_t kSimulationSeed = 20261214;
inline constexpr int64_t kSimulatedStudies = 100000;
// Chance, and the two effects the check shows: 2 and 5 points off chance on
// the side of the hypothesis (above for "different").
std::vector<double> simulatedRates(Side side);
// The studies are drawn from one generator (mt19937_64, the seed given) so
// that the same protocol always shows the same figures. A fixed design is
// simulated with the planned participants' trials.
std::vector<OperatingPoint> operatingCharacteristics(const Protocol& p,
                                                     const std::vector<double>& rates,
                                                     int64_t studies, uint64_t seed);

}  // namespace aumi::eval::study
