// study_bench: the declared study's confirmatory test under chance. Makes
// N studies (default 10000) whose every trial hits with chance 1/4, each
// with the participants, runs and trials its protocol declares (every
// participant's runs in its own time line, so that the sequential design
// merges them as it merges real ones), runs the confirmatory test on each
// and prints:
//
//  - fixed design, each hypothesis: the share of studies that claim an
//    effect, with its binomial 95 % interval, beside the declared error
//    rate and the exact test's own rate (the binomial tail at the
//    critical count: a discrete test keeps below its declared rate);
//  - sequential design (docs/examples/protocol.toml): the share of
//    studies that end in support of an effect and their mean length,
//    beside what the protocol check's simulation says for the same
//    design (another seed, another way of drawing).
//
// It prints its figures and judges nothing.
//
//   study_bench [N]
#include <boost/math/distributions/binomial.hpp>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "eval/judge/evaluate.h"
#include "eval/study/confirm.h"
#include "eval/study/design.h"
#include "eval/study/protocol.h"

using namespace aumi::eval;
using namespace aumi::eval::study;

namespace {

// One study of pure chance: each participant's declared runs, their
// starts a run's length apart, the participants' time lines shifted
// against each other by a random part of a second.
std::vector<Participant> chanceStudy(const Protocol& p, int participants, std::mt19937_64& g) {
    std::vector<Participant> out;
    for (int w = 0; w < participants; ++w) {
        std::vector<StudyRun> runs;
        const int64_t shift = int64_t(g() % 1000);
        for (int r = 0; r < p.runsPerParticipant; ++r) {
            StudyRun run;
            run.id = r + 1;
            run.startedMs = shift + int64_t(r) * 60000;
            run.mode = modeName(p.mode);
            run.trials = p.trialsPerRun;
            for (int n = 0; n < p.trialsPerRun; ++n) {
                const bool hit = (g() & 3) == 0;
                run.ms.push_back(int64_t(n) * 1500);
                run.hitList.push_back(hit);
                run.hits += hit;
                ++run.done;
            }
            runs.push_back(std::move(run));
        }
        out.push_back(selectRuns(p, "participant " + std::to_string(w + 1), std::move(runs)));
    }
    return out;
}

void interval(const char* what, int64_t k, int64_t n) {
    const Binomial b = binomialTest(double(k), double(n));
    std::printf("%s %ld of %ld = %.2f %% (95 %% interval %.2f to %.2f %%)", what, long(k), long(n),
                100.0 * double(k) / double(n), 100 * b.ciLow, 100 * b.ciHigh);
}

// The exact test's own rate under chance: the chance of a count it
// rejects, summed over the counts.
double exactSize(const Protocol& p, int64_t trials) {
    boost::math::binomial_distribution<double> d(double(trials), 0.25);
    double size = 0;
    for (int64_t k = 0; k <= trials; ++k)
        if (fixedTest(p, k, trials).effect) size += boost::math::pdf(d, double(k));
    return size;
}

}  // namespace

int main(int argc, char** argv) {
    const int64_t n = argc > 1 ? std::atol(argv[1]) : 10000;
    std::mt19937_64 g(19920203);

    const std::string fixedText = R"(title = "calibration"
mode = "ESP"
trials_per_run = 20
runs_per_participant = 10
hypothesis = "above"
error_rate = 0.05
[design]
kind = "fixed"
participants = 20
)";
    std::printf(
        "fixed design under chance, %ld studies of 20 participants x 10 runs of 20 "
        "trials (4000 trials), error rate 5 %%:\n",
        long(n));
    for (const char* side : {"above", "below", "different"}) {
        std::string text = fixedText;
        text.replace(text.find("\"above\""), 7, std::string("\"") + side + "\"");
        Protocol p;
        std::vector<std::string> errors;
        if (!parseProtocol(text, p, &errors)) return 1;
        int64_t claims = 0;
        for (int64_t s = 0; s < n; ++s)
            claims += runStudy(p, chanceStudy(p, 20, g)).fixed.effect ? 1 : 0;
        std::printf("  %-9s claims an effect in ", side);
        interval("", claims, n);
        std::printf("; the exact test's own rate %.2f %%\n", 100 * exactSize(p, 4000));
    }

    Protocol seq;
    std::vector<std::string> errors;
    if (!readProtocol(std::string(AUMI_SOURCE_DIR) + "/docs/examples/protocol.toml", seq, &errors))
        return 1;
    const int participants =
        int((seq.maximum() + seq.trialsPerParticipant() - 1) / seq.trialsPerParticipant());
    int64_t effect = 0, chance = 0, undecided = 0;
    double trials = 0;
    for (int64_t s = 0; s < n; ++s) {
        const StudyResult r = runStudy(seq, chanceStudy(seq, participants, g));
        effect += r.decision == Decision::kEffect;
        chance += r.decision == Decision::kChance;
        undecided += r.decision == Decision::kUndecided;
        trials += double(r.used);
    }
    std::printf(
        "\nsequential design of docs/examples/protocol.toml under chance, %ld studies of "
        "%d participants:\n  supports an effect in ",
        long(n), participants);
    interval("", effect, n);
    std::printf("\n  supports chance in %.2f %%, undecided in %.2f %%, mean length %.0f trials\n",
                100.0 * double(chance) / double(n), 100.0 * double(undecided) / double(n),
                trials / double(n));
    const auto oc = operatingCharacteristics(seq, {0.25}, kSimulatedStudies, kSimulationSeed);
    std::printf("  the protocol check says: ");
    interval("supports an effect in", oc[0].effect, oc[0].studies);
    std::printf(", mean length %.0f trials\n", oc[0].meanTrials);
    return 0;
}
