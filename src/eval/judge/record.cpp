/*
 * Evaluates one trial record by streaming it through recordread::read with an Evaluator as the
 * visitor. begin takes the meta, beginRun resets the per-run state, trial accumulates hits,
 * deviation samples and optional CSV rows, and endRun files each run as saved or broken. The
 * record's identity is built from its creation time and its first run's start, targets and
 * guesses. A sink is told of the record only after that first run ends, and the trials read until
 * then are buffered. finish then computes the samples' last point, the table rows, the binomial,
 * target-uniformity and decline tests, and the test family.
 */
#include "eval/judge/record.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <limits>
#include <memory>

#include "backends/record_read/reader.h"
#include "eval/judge/identity.h"
#include "eval/read/csv.h"
#include "format/record_schema.h"

namespace aumi::eval {

// Parses only the exact form with milliseconds and a trailing Z; anything else gives -1. timegm
// reads the fields as UTC, and the milliseconds are added after the seconds are scaled.
int64_t epochMs(const std::string& iso) {
    std::tm tm{};
    int milli = 0;
    if (std::sscanf(iso.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ", &tm.tm_year, &tm.tm_mon,
                    &tm.tm_mday, &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &milli) != 7) {
        return -1;
    }
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return static_cast<int64_t>(timegm(&tm)) * 1000 + milli;
}

namespace {

// Converts a natural logarithm to base 10 in uniformFourExact.
constexpr double kLn10 = 2.302585092994046;

// Milliseconds since 1970 in the same form; "" before 1970.
std::string isoTime(int64_t ms) {
    if (ms < 0) return "";
    // The whole seconds are formatted by strftime, and the remaining milliseconds are appended as
    // three digits.
    const auto secs = static_cast<time_t>(ms / 1000);
    std::tm out{};
    if (!gmtime_r(&secs, &out)) return "";
    char buf[48];
    size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &out);
    std::snprintf(buf + n, sizeof buf - n, ".%03dZ", static_cast<int>(ms % 1000));
    return buf;
}

// What is known of the run being read while its trials stream past.
struct RunState {
    int64_t startedMs = -1;  // -1: the start cannot be read
    int mode = kEsp;
    // Twenty entries cover the first half of runs up to 40 trials.
    std::array<bool, 20> firstHalf{};  // hit of trial k (from 0) of the first half
    int64_t firstHits = 0, secondHits = 0, firstOnly = 0, secondOnly = 0;
};

// The record's rows, as the reader hands them on after its checks.
class Evaluator : public recordread::Visitor {
  public:
    Evaluator(RecordEvaluation& out, std::ostream* csv, const std::string& participant,
              RecordSink* sink)
        : out_(out), csv_(csv), participant_(participant), sink_(sink) {
        for (size_t m = 0; m < 2; ++m)
            for (size_t k = 0; k < 3; ++k)
                out_.tables[m][k].assign(static_cast<size_t>(kTrialsCounts[k]) + 1, 0);
    }

    void begin(const recordread::Meta& meta, int64_t total) override {
        out_.schemaVersion = meta.schemaVersion;
        out_.baselineRuns = meta.baselineRuns;
        out_.baselineAborts = meta.baselineAborts;
        out_.created = meta.created;
        // Each count is capped at 2^40 so that their sum cannot overflow int64.
        constexpr int64_t kCap = int64_t(1) << 40;
        out_.unrecordedWhileLocked =
            std::min(meta.unrecordedSaved, kCap) + std::min(meta.unrecordedAborted, kCap);
        takeMeta(meta);
        total_ = total;
        out_.trialRows = total;
        // The first sample point. Later ones come from sampleAt as trials pass them.
        next_ = sampleAt(1);
        // The sink learns of the record once its identity is whole: after
        // the first run's trials, which wait for it here (at most 40).
        beginPending_ = sink_ != nullptr;
    }

    void beginRun(const recordread::Run& r) override {
        ++out_.runs;
        namespace oc = format::outcome;
        if (r.outcome == oc::kSaved) ++out_.saved;
        if (r.outcome == oc::kCutOff) ++out_.cutOff;
        if (r.outcome == oc::kNotSaved) ++out_.notSaved;
        if (r.outcome == oc::kInProgress) ++out_.inProgress;
        run_ = {};
        run_.startedMs = epochMs(r.started);
        run_.mode = r.mode == "PK" ? kPk : kEsp;
        // Copies of one record share the moment it was made, its first
        // run's start and that run's targets and guesses.
        first_ = out_.runs == 1;
        // Identity starts as created|started|. Each of the first run's trials then appends its
        // target and guess digits.
        if (first_) out_.identity = out_.created + "|" + r.started + "|";
    }

    void trial(const recordread::Run& run, const recordread::Trial& t) override {
        RunState& r = run_;
        const int64_t hit = t.hit;
        if (first_) out_.identity += std::to_string(t.target) + std::to_string(t.guess);
        const int half = run.trials / 2;
        if (t.n <= half) {
            // t.n counts from 1, so the first-half trial n is kept at index n-1.
            r.firstHalf[static_cast<size_t>(t.n - 1)] = hit != 0;
            r.firstHits += hit;
        } else {
            // Trial n of the second half pairs with trial n-half of the first. With 20 trials,
            // trial 13 pairs with trial 3 (index 2).
            const bool first = r.firstHalf[static_cast<size_t>(t.n - 1 - half)];
            r.secondHits += hit;
            // Only discordant pairs are counted: a hit early but not late, or late but not early.
            if (first && !hit) ++r.firstOnly;
            if (!first && hit) ++r.secondOnly;
        }
        // Targets and guesses count from 1, and boxes from 0.
        const auto b = static_cast<size_t>(t.target - 1);
        ++out_.targets[b];
        ++out_.guesses[static_cast<size_t>(t.guess - 1)];
        out_.boxHits[b] += hit;
        ++out_.trials;
        out_.hits += hit;
        modeHits_[static_cast<size_t>(r.mode)] += static_cast<double>(hit);
        modeTrials_[static_cast<size_t>(r.mode)] += 1;
        const auto m = out_.trials;
        const double dev = static_cast<double>(out_.hits) - static_cast<double>(m) * kChance;
        const double env = envelope95(static_cast<double>(m));
        // Keeps the point where the hits strayed farthest relative to the envelope, not in
        // absolute terms.
        if (std::abs(dev) / env > farthestRatio_) {
            farthestRatio_ = std::abs(dev) / env;
            out_.farthest = {m, dev, env};
        }
        // The last trial is always sampled. The loop skips any sample points at or before m, which
        // happens when sampleAt rounds two samples to one trial.
        if (m == next_ || m == total_) {
            out_.deviation.push_back({m, dev, env});
            while (next_ <= m) next_ = sampleAt(++sample_);
        }
        if (sink_) {
            const RecordTrial rt{run.id,
                                 t.n,
                                 static_cast<int>(t.target),
                                 static_cast<int>(t.guess),
                                 static_cast<int>(hit),
                                 t.ms};
            // Held back until the first run ends, so the sink begins with a whole identity.
            if (beginPending_) {
                waiting_.push_back(rt);
            } else {
                sink_->trial(rt);
            }
        }
        if (csv_) {
            // A start that cannot be read, or an ms out of range, leaves the
            // time empty: the two are added only where the sum is a time.
            const bool timed = r.startedMs >= 0 && t.msInRange;
            std::string row =
                csvField(participant_) + ',' + std::to_string(run.id) + ',' + modeName(r.mode) +
                ',' + std::to_string(run.trials) + ',' + run.outcome + ',' +
                (run.runNumber > 0 ? std::to_string(run.runNumber) : "") + ',' +
                std::to_string(t.n) + ',' + std::to_string(t.target) + ',' +
                std::to_string(t.guess) + ',' + std::to_string(hit) + ',' + std::to_string(t.ms) +
                ',' + (timed ? isoTime(r.startedMs + t.ms) : std::string()) + '\n';
            *csv_ << row;
        }
    }

    void endRun(const recordread::Run& run, const recordread::RunTally& tally) override {
        // The first run's end completes the identity, since its trials have all been appended by
        // then.
        if (beginPending_) beginSink();
        // An invalid run still reaches the sink's begin above, but adds nothing to the tallies.
        if (!run.valid) return;
        const RunState& r = run_;
        if (sink_) {
            sink_->run({run.id, run.started, run.outcome, r.mode, run.trials, run.runNumber,
                        tally.rows, tally.hits});
        }
        if (run.outcome == format::outcome::kSaved) {
            // A saved run with rows left out or missing is not a run of its
            // trials count: its lines are among the findings.
            if (tally.rows != run.trials) return;
            // k is 0, 1 or 2 for runs of 20, 30 or 40 trials.
            const size_t k = static_cast<size_t>(run.trials / 10 - 2);
            out_.tables[static_cast<size_t>(r.mode)][k][static_cast<size_t>(tally.hits)] += 1;
            out_.savedRuns.push_back({r.mode, run.trials, run.runNumber, tally.hits});
            ++out_.declineRuns;
            out_.halfTrials += run.trials / 2;
            out_.firstHits += r.firstHits;
            out_.secondHits += r.secondHits;
            out_.firstOnly += r.firstOnly;
            out_.secondOnly += r.secondOnly;
        } else {
            ++out_.brokenRuns[static_cast<size_t>(r.mode)];
            out_.brokenTrials += tally.rows;
            out_.brokenHits += tally.hits;
            // Only the first kBrokenListed broken runs are kept in full. The rest are only
            // counted.
            if (out_.broken.size() < kBrokenListed) {
                out_.broken.push_back(
                    {run.id, run.started, run.outcome, r.mode, run.trials, tally.rows, tally.hits});
            } else {
                ++out_.brokenMore;
            }
        }
    }

    void finish() {
        if (beginPending_) beginSink();
        // Rows left out make fewer trials than counted: the last one still
        // ends the samples.
        if (out_.trials > 0 && (out_.deviation.empty() || out_.deviation.back().n != out_.trials)) {
            const double m = static_cast<double>(out_.trials);
            out_.deviation.push_back(
                {out_.trials, static_cast<double>(out_.hits) - m * kChance, envelope95(m)});
        }
        out_.rows = evaluateTables(out_.tables, true);
        for (size_t m = 0; m < 3; ++m) {
            // Index 2 combines both modes.
            const double h = m < 2 ? modeHits_[m] : modeHits_[0] + modeHits_[1];
            const double t = m < 2 ? modeTrials_[m] : modeTrials_[0] + modeTrials_[1];
            out_.allTrials[m] = binomialTest(h, t);
        }
        const int64_t n = out_.targets[0] + out_.targets[1] + out_.targets[2] + out_.targets[3];
        if (n > 0) {
            double chi = 0;
            const double e = static_cast<double>(n) / 4;
            for (int64_t c : out_.targets)
                chi += (static_cast<double>(c) - e) * (static_cast<double>(c) - e) / e;
            out_.targetsChi2 = chi;
            // Small counts use the exact tail, and larger ones fall back to the chi-square with 3
            // degrees of freedom.
            out_.targetsExact = n <= kExactTargetsMax;
            out_.targetsP =
                out_.targetsExact ? uniformFourExact(out_.targets) : chiSquareUpper(chi, 3);
        }
        // Under chance, a discordant pair is equally likely to go either way, so firstOnly is
        // tested against half of all discordant pairs.
        out_.declineP = binomialHalfTwoSided(static_cast<double>(out_.firstOnly),
                                             static_cast<double>(out_.firstOnly + out_.secondOnly));
        std::vector<Test> extra;
        if (n > 0) extra.push_back({Test::kTargets, -1, out_.targetsP, {}});
        if (out_.firstOnly + out_.secondOnly > 0)
            extra.push_back({Test::kDecline, -1, out_.declineP, {}});
        // The hits with broken-off runs are a test of their own only where
        // broken-off runs add trials.
        const Binomial& all = out_.allTrials[2];
        double savedTrials = 0;
        // The trials in the per-mode, per-count rows, which hold only saved runs. all.trials is
        // larger only when broken-off runs added trials.
        for (const Row& row : out_.rows)
            if (row.trials == 0 && row.mode != kBoth) savedTrials += row.b.trials;
        if (all.trials > savedTrials)
            extra.push_back({Test::kAllTrials, -1, {all.pTwo, all.lgTwo}, {}});
        out_.tests = family(out_.rows, nullptr, nullptr, extra);
    }

  private:
    void beginSink() {
        // The flag is cleared first, so that trials sent from here on go straight to the sink.
        beginPending_ = false;
        sink_->begin(out_);
        for (const RecordTrial& t : waiting_) sink_->trial(t);
        waiting_.clear();
        // Releases the buffer, which is no longer needed once the trials are sent.
        waiting_.shrink_to_fit();
    }

    // The record's identifier, and its participant lines in the order they
    // were kept (participant_1, participant_2, ... by number, not as text).
    void takeMeta(const recordread::Meta& meta) {
        const std::string_view prefix = format::metakey::kParticipantPrefix;
        std::vector<std::pair<uint64_t, const std::string*>> lines;
        for (const auto& [key, value] : meta.values) {
            // Only keys that are the prefix plus a number with nothing after it count as
            // participant lines. Other keys go to takeIdentityMeta straight away.
            if (key.size() > prefix.size() && key.compare(0, prefix.size(), prefix) == 0) {
                uint64_t n = 0;
                const char* b = key.data() + prefix.size();
                const char* e = key.data() + key.size();
                auto [p, ec] = std::from_chars(b, e, n);
                if (ec == std::errc() && p == e) lines.push_back({n, &key});
            } else {
                takeIdentityMeta(key, value, out_);
            }
        }
        // Numeric order puts participant_2 before participant_10, which text order would not.
        std::sort(lines.begin(), lines.end());
        for (const auto& [n, key] : lines) takeIdentityMeta(*key, meta.values.at(*key), out_);
    }

    // The trial number of the i-th sample (from 1).
    int64_t sampleAt(int64_t i) const {
        // Small records sample every trial. Otherwise sample i falls at the ceiling of
        // i*total/kDeviationPoints. With 1000 trials and 400 points, i=1 gives (1000+399)/400 = 3.
        if (total_ <= kDeviationPoints) return i;
        return (i * total_ + kDeviationPoints - 1) / kDeviationPoints;
    }

    RecordEvaluation& out_;
    std::ostream* csv_;
    // A reference: the string passed to evaluateRecord must outlive the Evaluator.
    const std::string& participant_;
    RecordSink* sink_;
    bool beginPending_ = false;
    std::vector<RecordTrial> waiting_;
    int64_t total_ = 0;
    RunState run_;
    bool first_ = false;
    std::array<double, 2> modeHits_{}, modeTrials_{};
    // Starting below 0 makes the first trial always set farthest.
    double farthestRatio_ = -1;
    int64_t sample_ = 1;
    int64_t next_ = 1;
};

}  // namespace

bool isSqliteHeader(std::string_view first16) {
    return first16.size() >= kSqliteHeader.size() &&
           first16.substr(0, kSqliteHeader.size()) == kSqliteHeader;
}

double envelope95(double n) {
    // A binomial deviation with p = 1/4 has variance n*p*(1-p) = 3n/16, and 1.96 standard
    // deviations bound 95%.
    return 1.96 * std::sqrt(3 * n / 16);
}

PValue uniformFourExact(const std::array<int64_t, 4>& counts) {
    const int64_t n = counts[0] + counts[1] + counts[2] + counts[3];
    // No trials gives p = 1.
    if (n <= 0) return {1, 0};
    int64_t seen = 0;
    // For a fixed n, chi-square rises with the sum of squared counts. The tail is therefore every
    // composition whose sum of squares is at least this one.
    for (int64_t c : counts) seen += c * c;
    std::vector<double> lf(static_cast<size_t>(n) + 1);
    for (size_t i = 0; i < lf.size(); ++i) lf[i] = std::lgamma(static_cast<double>(i) + 1);
    // The log of n!/4^n, the multinomial probability before dividing by the parts' factorials.
    const double base = lf[static_cast<size_t>(n)] - static_cast<double>(n) * std::log(4.0);
    // Every composition a >= b >= c >= d of n once, times the number of its
    // orderings; the tail is summed by logarithms against its largest term.
    double top = -std::numeric_limits<double>::infinity();
    double acc = 0;
    // The lower bounds keep a >= b >= c >= d. For example, a starts at ceil(n/4), because the
    // largest part can be no less.
    for (int64_t a = (n + 3) / 4; a <= n; ++a) {
        for (int64_t b = (n - a + 2) / 3; b <= std::min(a, n - a); ++b) {
            for (int64_t c = (n - a - b + 1) / 2; c <= std::min(b, n - a - b); ++c) {
                const int64_t d = n - a - b - c;
                if (a * a + b * b + c * c + d * d < seen) continue;
                // 4! over the factorials of the runs of equal parts.
                double ways = 24;
                if (a == b && b == c && c == d) {
                    ways = 1;
                } else if ((a == b && b == c) || (b == c && c == d)) {
                    ways = 4;
                } else if (a == b && c == d) {
                    ways = 6;
                } else if (a == b || b == c || c == d) {
                    ways = 12;
                }
                const double l = base - lf[static_cast<size_t>(a)] - lf[static_cast<size_t>(b)] -
                                 lf[static_cast<size_t>(c)] - lf[static_cast<size_t>(d)] +
                                 std::log(ways);
                // A new largest term rescales the running sum to it, so no exp overflows.
                if (l > top) {
                    acc = acc * std::exp(top - l) + 1;
                    top = l;
                } else {
                    acc += std::exp(l - top);
                }
            }
        }
    }
    // The clamp stops rounding from giving a p above 1.
    return fromLog10(std::min(0.0, (top + std::log(acc)) / kLn10));
}

void writeTrialsCsvHeader(std::ostream& out) {
    out << "participant,run,mode,trials_per_run,outcome,run_number,n,target,guess,hit,ms,time\n";
}

bool evaluateRecord(const std::string& path, RecordEvaluation& out, std::string* why,
                    std::ostream* trialsCsv, const std::string& participant, RecordSink* sink) {
    // Cleared first, so nothing from an earlier record carries over.
    out = {};
    out.file = path;
    Evaluator e(out, trialsCsv, participant, sink);
    recordread::Result r = recordread::read(path, e);
    if (r.status != recordread::Status::kOk) {
        *why = r.why;
        // On failure only the file is left in out, and why holds the reader's reason.
        out = {};
        out.file = path;
        return false;
    }
    // The findings are moved before finish, which does not use them.
    out.findings = std::move(r.findings);
    e.finish();
    return true;
}

}  // namespace aumi::eval
