/*
 * Builds each participant's study data from a trial record and runs the declared test over it.
 * readParticipant collects runs and their valid trials with a row visitor, and selectRuns splits
 * them by id into declared, beyond and outside runs. runStudy pools the declared trials. A fixed
 * design tests the totals once. A sequential one replays the trials in time order through the
 * checkpoints and lists those after a stop as unused.
 */
#include "eval/study/confirm.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "backends/record/record_rows.h"
#include "eval/judge/record.h"

namespace aumi::eval::study {

// Sorting by id makes the declared runs the lowest-numbered matching ones, whatever order the
// record lists them in. Totals add done, not trials, so a run broken off after 15 of 20 trials
// adds 15.
Participant selectRuns(const Protocol& p, std::string name, std::vector<StudyRun> runs) {
    Participant out;
    out.name = std::move(name);
    std::stable_sort(runs.begin(), runs.end(),
                     [](const StudyRun& a, const StudyRun& b) { return a.id < b.id; });
    const std::string mode = modeName(p.mode);
    for (StudyRun& r : runs) {
        if (r.mode != mode || r.trials != p.trialsPerRun) {
            out.outside.push_back(std::move(r));
        } else if (int64_t(out.declared.size()) < p.runsPerParticipant) {
            out.trials += r.done;
            out.hits += r.hits;
            out.declared.push_back(std::move(r));
        } else {
            out.beyond.push_back(std::move(r));
        }
    }
    out.incomplete = int64_t(out.declared.size()) < p.runsPerParticipant;
    return out;
}

namespace {

class Collect : public platform::RowVisitor {
  public:
    void run(const platform::RowRun& r) override {
        StudyRun s;
        s.id = r.id;
        s.started = r.started;
        s.startedMs = epochMs(r.started);
        s.mode = r.mode;
        s.trials = r.trials;
        s.outcome = r.outcome;
        runs.push_back(std::move(s));
    }
    void trial(const platform::RowRun&, const platform::RowTrial& t) override {
        if (!t.valid) return;
        // Assumes run was called first for this trial's run, so back() is the run the trial
        // belongs to.
        StudyRun& s = runs.back();
        // A target outside 1 to 4 never scores, even when the guess matches it.
        const bool hit = t.target == t.guess && t.target >= 1 && t.target <= 4;
        ++s.done;
        s.hits += hit ? 1 : 0;
        s.ms.push_back(t.ms);
        s.hitList.push_back(hit);
    }
    void runEnd(const platform::RowRun&) override {}
    std::vector<StudyRun> runs;
};

}  // namespace

bool readParticipant(const Protocol& p, const std::string& path, Participant& out,
                     std::string* why) {
    Collect c;
    platform::RowMeta meta;
    if (!platform::walkRecord(path, meta, c, why)) return false;
    out = selectRuns(p, path, std::move(c.runs));
    out.recordId = meta.recordId;
    return true;
}

StudyResult runStudy(const Protocol& p, std::vector<Participant> participants) {
    StudyResult res;
    res.participants = std::move(participants);
    for (const Participant& q : res.participants) {
        res.trials += q.trials;
        res.hits += q.hits;
    }
    if (!p.sequential) {
        res.fixed = fixedTest(p, res.hits, res.trials);
        res.used = res.trials;
        return res;
    }
    // Every declared trial in the order it was played: by its moment (its
    // run's start and its milliseconds), a participant's runs in their
    // order where a start cannot be read.
    struct At {
        int64_t when;
        size_t who, run;
        int64_t n;
        bool hit;
    };
    std::vector<At> all;
    for (size_t w = 0; w < res.participants.size(); ++w) {
        int64_t base = 0;
        const auto& runs = res.participants[w].declared;
        for (size_t r = 0; r < runs.size(); ++r) {
            // A run whose start cannot be read keeps the previous run's start, or 0 for the first
            // run, so its trials still sort after earlier ones; negative milliseconds count as 0.
            if (runs[r].startedMs >= 0) base = runs[r].startedMs;
            for (size_t t = 0; t < runs[r].ms.size(); ++t)
                all.push_back({base + std::max<int64_t>(0, runs[r].ms[t]), w, r, int64_t(t) + 1,
                               runs[r].hitList[t]});
        }
    }
    // Equal times fall back to participant, run and trial number, which makes the order
    // deterministic.
    std::stable_sort(all.begin(), all.end(), [](const At& a, const At& b) {
        return std::tie(a.when, a.who, a.run, a.n) < std::tie(b.when, b.who, b.run, b.n);
    });
    int64_t hits = 0;
    size_t next = 0;
    for (size_t i = 0; i < all.size() && next < p.checkpoints.size(); ++i) {
        hits += all[i].hit ? 1 : 0;
        const int64_t n = int64_t(i) + 1;
        // Checkpoints are pooled trial counts: with {100, 200} the test runs after the 100th and
        // the 200th trial, and too few trials leave the decision at kContinue.
        if (n != p.checkpoints[next]) continue;
        Checkpoint c;
        c.trials = n;
        c.hits = hits;
        c.logBf = logBayesFactor(hits, n, p.priorA, p.priorB, p.side);
        c.decision = decide(p, c.logBf, next + 1 == p.checkpoints.size());
        res.checkpoints.push_back(c);
        res.used = n;
        ++next;
        if (c.decision != Decision::kContinue) {
            res.decision = c.decision;
            break;
        }
    }
    if (res.decision == Decision::kContinue) res.used = int64_t(all.size());
    // After a stop, the rest is listed and not used.
    std::map<size_t, Unused> unused;
    // Each trial after the stop is charged to its participant. The earliest one sets firstRun and
    // firstTrial, and the map gives the results in participant order.
    for (size_t i = size_t(res.used); res.decision != Decision::kContinue && i < all.size(); ++i) {
        Unused& u = unused[all[i].who];
        if (u.trials++ == 0) {
            u.participant = res.participants[all[i].who].name;
            u.firstRun = res.participants[all[i].who].declared[all[i].run].id;
            u.firstTrial = all[i].n;
        }
    }
    for (auto& [who, u] : unused) res.unused.push_back(u);
    return res;
}

}  // namespace aumi::eval::study
