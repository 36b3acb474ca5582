// A declared study: the protocol read and fingerprinted, the Bayes factor
// against values worked out another way, and the declared runs taken from
// trial records written by the program's own SQLite backend.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "backends/record/record_rows.h"
#include "backends/record/sqlite_record.h"
#include "eval/study/confirm.h"
#include "eval/study/design.h"
#include "eval/study/protocol.h"

namespace aumi::testing {
namespace {

namespace fs = std::filesystem;
using namespace eval::study;

const std::string kFixed = R"(title = "Fixed"
mode = "ESP"
trials_per_run = 20
runs_per_participant = 4
hypothesis = "above"
error_rate = 0.05
[design]
kind = "fixed"
participants = 2
)";

const std::string kSequential = R"(title = "Sequential"
mode = "PK"
trials_per_run = 40
runs_per_participant = 10
hypothesis = "different"
error_rate = 0.05
[design]
kind = "sequential"
prior_beta = [2, 6]
support_effect = 6
support_chance = 3
check_every = 100
maximum_trials = 400
)";

// Parses text that a test expects to be valid. A failed parse is only a non-fatal expectation that
// shows the first error, so the caller still gets a default Protocol and the test carries on.
Protocol parsed(const std::string& text) {
    Protocol p;
    std::vector<std::string> errors;
    EXPECT_TRUE(parseProtocol(text, p, &errors)) << (errors.empty() ? "" : errors.front());
    return p;
}

// Replaces only the first occurrence of from. The edits in the tests rely on this: in kSequential,
// "= 40" first meets trials_per_run, before maximum_trials = 400. A pattern that is absent fails
// the test but returns the text unchanged.
std::string replaced(std::string s, const std::string& from, const std::string& to) {
    const auto at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

// Both built-in protocols must parse into the fields they declare, and so must the example shipped
// under docs, read from disk through AUMI_SOURCE_DIR.
TEST(StudyProtocol, ReadsBothDesignsAndTheExample) {
    const Protocol f = parsed(kFixed);
    EXPECT_EQ(f.title, "Fixed");
    EXPECT_FALSE(f.sequential);
    EXPECT_EQ(f.participants, 2);
    // 20 trials per run times 4 runs per participant gives 80.
    EXPECT_EQ(f.trialsPerParticipant(), 80);
    const Protocol s = parsed(kSequential);
    EXPECT_TRUE(s.sequential);
    EXPECT_EQ(s.side, Side::kDifferent);
    // check_every = 100 up to maximum_trials = 400 expands to four checkpoints, the last equal to
    // the maximum.
    EXPECT_EQ(s.checkpoints, (std::vector<int64_t>{100, 200, 300, 400}));
    EXPECT_DOUBLE_EQ(s.priorB, 6);

    Protocol example;
    std::vector<std::string> errors;
    EXPECT_TRUE(readProtocol(std::string(AUMI_SOURCE_DIR) + "/docs/examples/protocol.toml", example,
                             &errors))
        << (errors.empty() ? "" : errors.front());
}

TEST(StudyProtocol, NamesEachProblemByKeyAndLine) {
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {replaced(kFixed, "mode = \"ESP\"\n", ""), "mode: missing"},
        {replaced(kFixed, "\"ESP\"", "\"esp\""), "line 2: mode: 'esp' is neither"},
        {replaced(kFixed, "= 20", "= 25"), "trials_per_run: 25 is not 20, 30 or 40"},
        {replaced(kFixed, "\"above\"", "\"more\""), "hypothesis: 'more' is not"},
        {replaced(kFixed, "0.05", "0.5"), "error_rate: 0.5 is not between 0 and 0.5"},
        {replaced(kFixed, "participants = 2", "participants = 2\nparticipant = 3"),
         "design.participant: is not a key of a protocol"},
        {replaced(kFixed, "title", "titel"), "titel: is not a key"},
        {replaced(kSequential, "check_every = 100", "checkpoints = [100, 100]"),
         "design.maximum_trials: is the last checkpoint"},
        {replaced(replaced(kSequential, "check_every = 100\n", "checkpoints = [200, 100]\n"),
                  "maximum_trials = 400\n", ""),
         "design.checkpoints: must rise"},
        {replaced(kSequential, "[2, 6]", "[2]"), "design.prior_beta: must be two numbers"},
        {replaced(kSequential, "support_chance = 3", "support_chance = 1"),
         "design.support_chance: 1 is not between 1"},
        {replaced(kSequential, "\"sequential\"", "\"adaptive\""), "design.kind: 'adaptive'"},
        {"title = \"x\"\nmode = ", "line 2"},
    };
    // Every broken text must be rejected. The errors are joined with newlines, so the wanted
    // fragment may sit in any one of them, and the message shows all of them when it is missing.
    for (const auto& c : cases) {
        Protocol p;
        std::vector<std::string> errors;
        EXPECT_FALSE(parseProtocol(c.text, p, &errors)) << c.error;
        std::string all;
        for (const std::string& e : errors) all += e + "\n";
        EXPECT_NE(all.find(c.error), std::string::npos) << "wanted: " << c.error << "\ngot:\n"
                                                        << all;
    }
}

// The fingerprint is 64 characters, the hex length of a SHA-256 digest, which is the hash the
// tool's printout names.
TEST(StudyProtocol, FingerprintFollowsMeaningOnly) {
    const std::string base = fingerprint(parsed(kSequential));
    EXPECT_EQ(base.size(), 64u);
    // Spacing, blank lines, comments, the order of keys and another way of
    // writing the same checkpoints or numbers leave it.
    const std::string same[] = {
        "# a comment\n\n" + replaced(kSequential, "error_rate = 0.05", "error_rate=5e-2   # "),
        replaced(replaced(kSequential, "title = \"Sequential\"\n", ""), "error_rate = 0.05\n",
                 "error_rate = 0.05\ntitle   =   \"Sequential\"\n"),
        replaced(replaced(kSequential, "check_every = 100\n",
                          "checkpoints = [100, 200, 300, "
                          "400]\n"),
                 "maximum_trials = 400\n", ""),
        replaced(kSequential, "[2, 6]", "[ 2.0 , 6 ]"),
    };
    // Each equivalent spelling, such as 5e-2 for 0.05, moved keys or explicit checkpoints [100,
    // 200, 300, 400], must hash to exactly the base value.
    for (const std::string& s : same) EXPECT_EQ(fingerprint(parsed(s)), base) << s;
    // Each change of what it declares changes it.
    const std::pair<std::string, std::string> changes[] = {
        {"\"Sequential\"", "\"Sequential \""},
        {"\"PK\"", "\"ESP\""},
        {"= 40", "= 30"},
        {"= 10\n", "= 11\n"},
        {"\"different\"", "\"above\""},
        {"0.05", "0.01"},
        {"[2, 6]", "[2, 5]"},
        {"support_effect = 6", "support_effect = 6.5"},
        {"support_chance = 3", "support_chance = 4"},
        {"check_every = 100", "check_every = 200"},
        {"maximum_trials = 400", "maximum_trials = 500"},
    };
    // seen starts with the base, so each one-key change must differ both from the unchanged
    // protocol and from every earlier change. Even a trailing space in the title counts.
    std::vector<std::string> seen{base};
    for (const auto& [from, to] : changes) {
        const std::string f = fingerprint(parsed(replaced(kSequential, from, to)));
        EXPECT_EQ(std::count(seen.begin(), seen.end(), f), 0) << from << " -> " << to;
        seen.push_back(f);
    }
    // The fixed design's participant count is covered too, because it appears only in kFixed.
    EXPECT_NE(fingerprint(parsed(kFixed)),
              fingerprint(parsed(replaced(kFixed, "participants = 2", "participants = 3"))));
}

// The marginal likelihood of k hits in n trials under the beta(a, b) prior
// restricted to [lo, hi], over its likelihood at 1/4, by Simpson's rule on
// 200,000 intervals: no closed form, no special function.
double simpsonBayesFactor(int k, int n, double a, double b, double lo, double hi) {
    // Simpson's rule needs an even number of intervals; 200,000 is even.
    const int m = 200000;
    const double h = (hi - lo) / m;
    // Log of the unnormalised posterior, t^(a-1+k) (1-t)^(b-1+n-k). log1p(-t) keeps log(1-t)
    // accurate for small t.
    auto logf = [&](double t) {
        return (a - 1 + k) * std::log(t) + (b - 1 + n - k) * std::log1p(-t);
    };
    // Log of the unnormalised prior density. Integrating it over [lo, hi] gives the restricted
    // prior's mass, and the beta function constant cancels between num and den.
    auto prior = [&](double t) { return (a - 1) * std::log(t) + (b - 1) * std::log1p(-t); };
    // Subtracting the log posterior at its mode, (k+a-1)/(n+a+b-2) clamped into [lo, hi], keeps
    // exp from underflowing at large n. For example, 280 hits in 1000 trials under a uniform prior
    // puts the mode at 0.28.
    const double shift = logf(std::clamp(double(k + a - 1) / (n + a + b - 2), lo, hi));
    double num = 0, den = 0;
    for (int i = 0; i <= m; ++i) {
        // The grid is kept strictly inside (0, 1), so that log(0) never turns 0 * -inf into NaN
        // when an exponent is zero.
        const double t = std::clamp(lo + i * h, 1e-12, 1 - 1e-12);
        // Weights run 1, 4, 2, 4, ..., 4, 1. The h/3 factor is left out because it cancels in num
        // / den.
        const double w = (i == 0 || i == m) ? 1 : (i % 2 ? 4 : 2);
        num += w * std::exp(logf(t) - shift);
        den += w * std::exp(prior(t));
    }
    // Log likelihood at 1/4 without the binomial coefficient. The numerator leaves the coefficient
    // out as well, so the two agree.
    const double null = k * std::log(0.25) + (n - k) * std::log(0.75);
    // Restores the shift, divides by the prior mass and by the likelihood at chance, all in logs.
    return std::exp(std::log(num) + shift - std::log(den) - null);
}

TEST(StudyBayes, AgreesWithValuesWorkedOutAnotherWay) {
    // Uniform prior, 5 hits in 10 trials, both sides: the marginal
    // likelihood is B(6, 6) = 5! 5! / 11! = 1/2772, so BF = 1 / (2772 *
    // 0.1875^5) = 1.556699...
    EXPECT_NEAR(std::exp(logBayesFactor(5, 10, 1, 1, Side::kDifferent)),
                1 / (2772 * std::pow(0.1875, 5)), 1e-9);
    // Restricted priors and larger counts against Simpson's rule.
    const struct {
        int k, n;
        double a, b;
        Side side;
    } cases[] = {
        {5, 10, 1, 1, Side::kAbove},     {280, 1000, 1, 1, Side::kAbove},
        {230, 1000, 2, 6, Side::kBelow}, {280, 1000, 2, 6, Side::kDifferent},
        {30, 200, 1, 1, Side::kAbove},   {62, 200, 3, 7, Side::kDifferent},
    };
    for (const auto& c : cases) {
        // The above side integrates over [0.25, 1], the below side over [0, 0.25], and the
        // different side over the whole of [0, 1].
        const double lo = c.side == Side::kAbove ? 0.25 : 0;
        const double hi = c.side == Side::kBelow ? 0.25 : 1;
        const double want = simpsonBayesFactor(c.k, c.n, c.a, c.b, lo, hi);
        // The comparison is a ratio to 1 within 1e-6, a relative tolerance, because these Bayes
        // factors span many orders of magnitude.
        EXPECT_NEAR(std::exp(logBayesFactor(c.k, c.n, c.a, c.b, c.side)) / want, 1, 1e-6)
            << c.k << "/" << c.n;
    }
}

TEST(StudyBayes, DecisionsFollowTheThresholds) {
    // The checks at log 6 and at -log 3 show that a factor exactly on a threshold already decides.
    const Protocol p = parsed(kSequential);  // 6 for an effect, 1/3 for chance
    EXPECT_EQ(decide(p, std::log(6.0), false), Decision::kEffect);
    EXPECT_EQ(decide(p, std::log(5.9), false), Decision::kContinue);
    // With the third argument true, a factor between the thresholds gives kUndecided instead of
    // kContinue.
    EXPECT_EQ(decide(p, std::log(5.9), true), Decision::kUndecided);
    EXPECT_EQ(decide(p, -std::log(3.0), false), Decision::kChance);
}

TEST(StudyOperating, SameSeedSameFiguresAndChanceRarelySupportsAnEffect) {
    const Protocol p = parsed(kSequential);
    // Two runs with the same seed and 2000 simulated studies per rate must match count for count.
    // Three rates come back for this protocol's side.
    const auto a = operatingCharacteristics(p, simulatedRates(p.side), 2000, kSimulationSeed);
    const auto b = operatingCharacteristics(p, simulatedRates(p.side), 2000, kSimulationSeed);
    ASSERT_EQ(a.size(), 3u);
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].effect, b[i].effect);
        // Every simulated study ends in exactly one of the three outcomes.
        EXPECT_EQ(a[i].effect + a[i].chance + a[i].undecided, 2000);
        // The mean sample size lies between the first checkpoint (100) and maximum_trials (400).
        EXPECT_GE(a[i].meanTrials, 100);
        EXPECT_LE(a[i].meanTrials, 400);
    }
    // A stronger effect is found more often than chance.
    EXPECT_LT(a[0].effect, a[2].effect);
}

// A record written by the program's SQLite backend: each run by mode,
// trials count, trials played, hits among them (the first ones) and how it
// ended.
struct Played {
    const char* mode;
    int trials;
    // Trials actually played. This can be fewer than trials for a cut-off run or one still in
    // progress.
    int done;
    int hits;
    std::string_view outcome;
};

// Writes each run through the backend. Targets cycle 2, 3, 4, 1 with n, and a miss guesses target
// % 4 + 1, which always differs from the target: for n = 3 the target is 4 and the miss guesses 1.
void writeRecord(const std::string& path, const std::vector<Played>& runs) {
    auto rec = platform::makeSqliteRecord(path);
    ASSERT_EQ(rec->open(true, {0, 0}), platform::TrialRecord::Opened::kOpen) << rec->failure();
    for (const Played& r : runs) {
        const int64_t id = rec->beginRun(r.mode, r.trials);
        ASSERT_GT(id, 0) << rec->failure();
        for (int n = 1; n <= r.done; ++n) {
            const int target = n % 4 + 1;
            const bool hit = n <= r.hits;
            ASSERT_TRUE(rec->addTrial(id, n, target, hit ? target : target % 4 + 1, hit));
        }
        // cutOffLatestRun must report exactly one run. Runs still in progress are left open, and
        // every other run is ended with its hits and outcome. An ASSERT here leaves only this
        // helper, not the calling test.
        if (r.outcome == format::outcome::kCutOff) {
            ASSERT_EQ(rec->cutOffLatestRun(), 1) << rec->failure();
        } else if (r.outcome != format::outcome::kInProgress) {
            ASSERT_TRUE(rec->endRun(id, r.hits, r.outcome, 1)) << rec->failure();
        }
    }
}

// mkdtemp creates a fresh, uniquely named directory for each test. The destructor removes it
// together with every record and output file written into it.
struct StudyRecords : ::testing::Test {
    fs::path dir;
    StudyRecords() {
        char tmpl[] = "/tmp/aumi-study-XXXXXX";
        dir = ::mkdtemp(tmpl);
    }
    ~StudyRecords() override { fs::remove_all(dir); }
    std::string path(const std::string& name) { return (dir / name).string(); }
};

// Lists run ids in order so that a whole classification can be compared in one assertion.
std::vector<int64_t> ids(const std::vector<StudyRun>& runs) {
    std::vector<int64_t> out;
    for (const StudyRun& r : runs) out.push_back(r.id);
    return out;
}

TEST_F(StudyRecords, TakesTheFirstDeclaredRunsAndListsTheRest) {
    using namespace format::outcome;
    // Four declared runs of ESP 20: run 2 (PK) and run 4 (ESP 30) are
    // outside, run 3 is given up and run 6 cut off (both counted with the
    // trials they have), run 8 comes after the fourth and is not used.
    writeRecord(path("a.db"), {{"ESP", 20, 20, 8, kSaved},
                               {"PK", 20, 20, 20, kSaved},
                               {"ESP", 20, 20, 1, kNotSaved},
                               {"ESP", 30, 30, 30, kSaved},
                               {"ESP", 20, 20, 6, kSaved},
                               {"ESP", 20, 7, 2, kCutOff},
                               {"ESP", 20, 3, 3, kInProgress},
                               {"ESP", 20, 20, 20, kSaved}});
    writeRecord(path("b.db"), {{"ESP", 20, 20, 9, kSaved}, {"ESP", 20, 20, 5, kSaved}});
    const Protocol p = parsed(kFixed);
    Participant a, b;
    std::string why;
    ASSERT_TRUE(readParticipant(p, path("a.db"), a, &why)) << why;
    ASSERT_TRUE(readParticipant(p, path("b.db"), b, &why)) << why;
    // Runs 1, 3, 5 and 6 are the first four ESP-20 runs. Run 3 counts even though it was not
    // saved.
    EXPECT_EQ(ids(a.declared), (std::vector<int64_t>{1, 3, 5, 6}));
    // Both run 7, still in progress, and run 8 fall beyond the four declared runs.
    EXPECT_EQ(ids(a.beyond), (std::vector<int64_t>{7, 8}));
    EXPECT_EQ(ids(a.outside), (std::vector<int64_t>{2, 4}));
    EXPECT_FALSE(a.incomplete);
    // Run 6 was cut off after 7 of its 20 trials, so it adds 7 trials.
    EXPECT_EQ(a.trials, 20 + 20 + 20 + 7);
    EXPECT_EQ(a.hits, 8 + 1 + 6 + 2);
    // declared[3] is run 6, the cut-off one.
    EXPECT_TRUE(a.declared[3].broken());
    // b.db holds only 2 of the 4 declared runs, so it is marked incomplete and still counted with
    // its 40 trials.
    EXPECT_TRUE(b.incomplete);
    EXPECT_EQ(b.trials, 40);

    const StudyResult r = runStudy(p, {a, b});
    // 67 trials from a plus 40 from b gives 107. Its 17 hits plus b's 9 + 5 gives 31.
    EXPECT_EQ(r.trials, 107);
    EXPECT_EQ(r.hits, 31);
    // P(X >= 31) for 107 trials at 1/4, from the binomial's terms.
    double tail = 0;
    // Each term is C(107, k) 0.25^k 0.75^(107-k) in logs: lgamma(108) is log 107!, and lgamma(k+1)
    // and lgamma(108-k) are log k! and log (107-k)!.
    for (int k = 31; k <= 107; ++k)
        tail += std::exp(std::lgamma(108) - std::lgamma(k + 1) - std::lgamma(108 - k) +
                         k * std::log(0.25) + (107 - k) * std::log(0.75));
    EXPECT_NEAR(r.fixed.p.p, tail, 1e-9);
    // An effect is claimed only when p is strictly below the error rate of 0.05.
    EXPECT_EQ(r.fixed.effect, tail < 0.05);
}

// Participants built by hand: each run's start and trial times set, so the
// merged order is known.
StudyRun madeRun(int64_t id, int64_t startMs, int trials, const std::vector<bool>& hits) {
    // Trial times are i * 1000 ms and the run start is startMs. done is the number of outcomes
    // given, which may fall short of trials, as in the 30-of-40 run below.
    StudyRun r;
    r.id = id;
    r.startedMs = startMs;
    r.mode = "PK";
    r.trials = trials;
    r.done = int64_t(hits.size());
    for (size_t i = 0; i < hits.size(); ++i) {
        r.ms.push_back(int64_t(i) * 1000);
        r.hitList.push_back(hits[i]);
        r.hits += hits[i];
    }
    return r;
}

TEST(StudySequential, MergesByTimeStopsAtTheThresholdAndListsTheRest) {
    // The parsed protocol is altered after reading: three checkpoints of 40 and a threshold of 3
    // for an effect.
    Protocol p = parsed(kSequential);
    p.side = Side::kAbove;
    p.checkpoints = {40, 80, 120};
    p.supportEffect = 3;
    // Participant A hits every trial from t = 0; B misses every trial,
    // starting half a trial later: merged, they alternate, 20 hits in the
    // first 40.
    std::vector<bool> allHit(40, true), allMiss(40, false);
    Participant a, b;
    a.name = "A";
    b.name = "B";
    for (int i = 0; i < 3; ++i) {
        // Runs start 100,000 ms apart, so each 40-trial run, lasting 39 s, is over before the next
        // begins. B's 500 ms offset interleaves the two participants trial by trial.
        a.declared.push_back(madeRun(i + 1, i * 100000, 40, allHit));
        b.declared.push_back(madeRun(i + 1, i * 100000 + 500, 40, allMiss));
    }
    const StudyResult r = runStudy(p, {a, b});
    ASSERT_FALSE(r.checkpoints.empty());
    EXPECT_EQ(r.checkpoints[0].trials, 40);
    EXPECT_EQ(r.checkpoints[0].hits, 20);
    // At 40 merged trials, A's first 20 give 20 hits and B's first 20 give none. The Bayes factor
    // reaches 3 there, so the study stops at the first checkpoint.
    EXPECT_NEAR(r.checkpoints[0].logBf, logBayesFactor(20, 40, 2, 6, Side::kAbove), 1e-12);
    EXPECT_EQ(r.checkpoints[0].decision, Decision::kEffect);
    EXPECT_EQ(r.decision, Decision::kEffect);
    // Only the 40 trials up to the stopping checkpoint are used.
    EXPECT_EQ(r.used, 40);
    ASSERT_EQ(r.unused.size(), 2u);
    EXPECT_EQ(r.unused[0].participant, "A");
    // A played 3 × 40 = 120 trials and only 20 were used. The unused 100 start at run 1, trial 21.
    EXPECT_EQ(r.unused[0].trials, 100);
    EXPECT_EQ(r.unused[0].firstRun, 1);
    EXPECT_EQ(r.unused[0].firstTrial, 21);

    // Short of the first checkpoint: no decision, nothing set aside.
    Participant c;
    // A single participant with 30 trials never reaches the first checkpoint at 40. Everything
    // played is used, and nothing is listed as unused.
    c.declared.push_back(madeRun(1, 0, 40, std::vector<bool>(30, true)));
    const StudyResult waiting = runStudy(p, {c});
    EXPECT_TRUE(waiting.checkpoints.empty());
    EXPECT_EQ(waiting.decision, Decision::kContinue);
    EXPECT_EQ(waiting.used, 30);
    EXPECT_TRUE(waiting.unused.empty());
}

// aumi-eval as an evaluator runs it: the protocol checked, a printout
// refused, the confirmatory test with its lists, and seal codes checked.
struct StudyTool : StudyRecords {
    struct Outcome {
        // Stays -1 when the tool did not exit normally, for example when it was killed by a
        // signal.
        int status = -1;
        std::string out, err;
    };
    // Runs the built tool through the shell with args pasted in verbatim, so callers wrap paths in
    // single quotes. Each call overwrites out.txt and err.txt in the test directory.
    Outcome eval(const std::string& args) {
        const std::string out = path("out.txt"), err = path("err.txt");
        const int st = std::system(
            (std::string(AUMI_EVAL_BIN) + " " + args + " >'" + out + "' 2>'" + err + "'").c_str());
        return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, slurp(out), slurp(err)};
    }
    static std::string slurp(const std::string& p) {
        std::ifstream f(p, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // The ofstream is a temporary, so it is flushed and closed before the path is returned.
    std::string file(const std::string& name, const std::string& text) {
        std::ofstream(path(name), std::ios::binary) << text;
        return path(name);
    }
};

TEST_F(StudyTool, ChecksAProtocolAndPrintsItsFingerprintAndOperatingCharacteristics) {
    const std::string example = std::string(AUMI_SOURCE_DIR) + "/docs/examples/protocol.toml";
    const Outcome r = eval("--protocol '" + example + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    Protocol p;
    std::vector<std::string> errors;
    ASSERT_TRUE(readProtocol(example, p, &errors));
    // The fingerprint the tool prints, indented two spaces under its heading, must equal the one
    // the library computes from the same file.
    EXPECT_NE(r.out.find("Fingerprint (SHA-256, to be registered before the first trial):\n  " +
                         fingerprint(p) + "\n"),
              std::string::npos)
        << r.out;
    for (const char* line : {"Operating characteristics (100000 simulated studies",
                             "\n  25 % chance ", "\n  27 % ", "\n  30 % ", "Under chance, "})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    // The lambda splits stdout into lines, and each line must be at most 79 characters.
    for (const std::string& l : [&] {
             std::vector<std::string> v;
             std::istringstream in(r.out);
             for (std::string x; std::getline(in, x);) v.push_back(x);
             return v;
         }())
        EXPECT_LE(l.size(), 79u) << l;

    const Outcome bad =
        eval("--protocol '" + file("bad.toml", replaced(kFixed, "0.05", "5")) + "'");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("bad.toml: line 6: error_rate: 5 is not between 0 and 0.5"),
              std::string::npos)
        << bad.err;
    EXPECT_EQ(bad.out, "");
}

TEST_F(StudyTool, MakesTheConfirmatoryTestOnRecordsOnly) {
    using namespace format::outcome;
    const std::string proto = file("p.toml", kFixed);
    // The declared runs are 1, 3, 4 (cut off after 5 trials) and 5. That gives 20+20+5+20 = 65
    // trials and 8+6+2+5 = 21 hits, while run 2 is outside and run 6 beyond. With b.db's 20 trials
    // and 9 hits, the total is 30 hits in 85, or 35.29 %.
    writeRecord(path("a.db"), {{"ESP", 20, 20, 8, kSaved},
                               {"PK", 20, 20, 20, kSaved},
                               {"ESP", 20, 20, 6, kSaved},
                               {"ESP", 20, 5, 2, kCutOff},
                               {"ESP", 20, 20, 5, kSaved},
                               {"ESP", 20, 20, 20, kSaved}});
    writeRecord(path("b.db"), {{"ESP", 20, 20, 9, kSaved}});

    // A file that is not a trial record makes the whole run fail with status 1, even though a.db
    // beside it is valid.
    const Outcome printout = eval("--protocol '" + proto + "' '" + path("a.db") + "' '" +
                                  file("AUMI.PRN", "not a record\n") + "'");
    EXPECT_EQ(printout.status, 1);
    EXPECT_NE(printout.err.find("AUMI.PRN: not a trial record; a declared study reads trial "
                                "records (AUMI.DB) only"),
              std::string::npos)
        << printout.err;
    EXPECT_EQ(printout.out, "");

    // A copy of one record would count its participant twice.
    fs::copy_file(path("a.db"), path("copy.db"));
    const Outcome twice =
        eval("--protocol '" + proto + "' '" + path("a.db") + "' '" + path("copy.db") + "'");
    EXPECT_EQ(twice.status, 1);
    EXPECT_NE(twice.err.find("copy.db: a copy of the record " + path("a.db")), std::string::npos)
        << twice.err;
    EXPECT_EQ(twice.out, "");

    Outcome r = eval("--protocol '" + proto + "' '" + path("a.db") + "' '" + path("b.db") + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    // Lines wrapped at 80 columns, read as one.
    r.out = std::regex_replace(r.out, std::regex("\n +"), " ");
    Protocol p = parsed(kFixed);
    for (const std::string& want :
         {"CONFIRMATORY TEST of the protocol with fingerprint " + fingerprint(p),
          path("a.db") + ": 4 of 4 declared runs, 65 trials, 21 hits (1 broken off, counted with "
                         "the trials they have)",
          std::string("not used, beyond the declared runs: 1 run (6)"),
          std::string("outside the protocol (another mode or trials count): 1 run (2)"),
          path("b.db") + ": 1 of 4 declared runs, 20 trials, 9 hits; INCOMPLETE, its runs counted",
          std::string("Result: 30 hits in 85 trials (35.29 %), exact binomial p = 0.0222 "
                      "(one-sided) against the error rate 0.05."),
          std::string("CONFIRMATORY RESULT: the data support the hypothesis that the hit rate "
                      "is above 25 % (chance).")})
        EXPECT_NE(r.out.find(want), std::string::npos) << want << "\n" << r.out;
    // Everything after the confirmatory test is the usual report, headed
    // exploratory.
    const auto exploratory = r.out.find("EXPLORATORY: every figure below");
    ASSERT_NE(exploratory, std::string::npos) << r.out;
    EXPECT_LT(r.out.find("CONFIRMATORY RESULT"), exploratory);
    // No confirmatory wording may appear after the exploratory heading, yet the per-file report
    // for a.db still does.
    EXPECT_EQ(r.out.find("CONFIRMATORY", exploratory), std::string::npos);
    EXPECT_NE(r.out.find(path("a.db"), exploratory), std::string::npos) << r.out;
}

TEST_F(StudyTool, ChecksSealCodesAndNamesTheTrialsInDoubt) {
    using namespace format::outcome;
    const std::string db = path("AUMI.DB");
    // Takes the seal over the record as it stands and renders the code from its trial count and
    // head. Each code is taken after another run has been appended to the same file.
    auto code = [&] {
        platform::SealCheck s;
        std::string why;
        EXPECT_TRUE(platform::checkSeal(db, {}, s, &why)) << why;
        return platform::seal::codeText(s.trials, s.head);
    };
    writeRecord(db, {{"ESP", 20, 20, 5, kSaved}});
    // first covers trials 1 to 20 and second covers trials 1 to 40. The PK run written afterwards
    // adds trials 41 to 60, which no code covers.
    const std::string first = code();
    writeRecord(db, {{"ESP", 20, 20, 7, kSaved}});
    const std::string second = code();
    writeRecord(db, {{"PK", 20, 20, 4, kSaved}});

    // Each item of the output as one line: its wrapped lines rejoined.
    auto joined = [](std::string s) {
        // Joins lines wrapped with a four-space indent back into one line.
        for (size_t at; (at = s.find("\n    ")) != std::string::npos;) s.replace(at, 5, " ");
        return s;
    };
    Outcome r = eval("--seal " + first + " --seal " + second + " '" + db + "'");
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_NE(joined(r.out).find("Code " + second +
                                 ": on the chain; no trial up to trial 40 was "
                                 "changed, removed or added since it was sent."),
              std::string::npos)
        << r.out;

    // Trial 15 of run 2 changed: the first code holds, the second does
    // not, and the trials between them are in doubt.
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
    // Moves the guess of run 2, trial 15 to the next symbol and recomputes hit, which changes a
    // stored trial. This is overall trial 35, between the two codes.
    ASSERT_EQ(sqlite3_exec(h,
                           "UPDATE trials SET guess = guess % 4 + 1, hit = (guess % 4 + 1 = target)"
                           " WHERE run_id = 2 AND n = 15",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(h);
    r = eval("--seal " + first + " --seal " + second + " '" + db + "'");
    // A code that is not on the chain makes the tool exit with status 1.
    EXPECT_EQ(r.status, 1);
    for (const std::string& want :
         {std::string("The stored chain BREAKS at run 2, trial 15: that row"),
          "Code " + first + ": on the chain",
          "Code " + second +
              ": NOT on the chain; trials 21 to 40 (run 2, trial 1 to run 2, trial 20) are in "
              "doubt."})
        EXPECT_NE(joined(r.out).find(want), std::string::npos) << want << "\n" << r.out;
    // Every line fits a terminal of 80 columns (the output is ASCII).
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;

    // Status 2 is used for bad invocations: a malformed code, two records given with --seal, or
    // --protocol combined with --seal.
    r = eval("--seal 12-XYZ '" + db + "'");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("not a seal code"), std::string::npos) << r.err;
    EXPECT_EQ(eval("--seal " + first + " '" + db + "' '" + db + "'").status, 2);
    EXPECT_EQ(eval("--protocol x --seal " + first + " '" + db + "'").status, 2);
}

}  // namespace
}  // namespace aumi::testing
