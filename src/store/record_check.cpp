#include "store/record_check.h"

#include <map>
#include <utility>

#include "core/whole.h"
#include "store/recorder.h"

namespace aumi::store {

namespace outcome = format::outcome;
using Run = platform::RecordContents::Run;

namespace {

std::string runName(const Run& r) {
    return "record run " + std::to_string(r.id);
}

std::string plural(int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

RecordSummary summarise(const platform::RecordContents& rec) {
    RecordSummary s;
    for (const auto& r : rec.runs) {
        ++s.runs;
        s.trials += r.trialRows;
        if (r.outcome == format::outcome::kSaved) ++s.saved;
        if (r.outcome == format::outcome::kCutOff) ++s.cutOff;
        if (r.outcome == format::outcome::kNotSaved) ++s.notSaved;
        if (r.outcome == format::outcome::kInProgress) ++s.inProgress;
    }
    return s;
}

std::vector<std::string> recordDisagreements(const platform::RecordContents& rec, Views& dat) {
    // Each run's own rows were checked as the record was read, in the words
    // aumi-eval uses too; what is left for here is AUMI.DAT's side.
    std::vector<std::string> out = rec.findings;
    const RecordSummary sum = summarise(rec);
    const bool guardSet = dat.settingsField(kRunGuard) == -1;
    const Run* latest = rec.runs.empty() ? nullptr : &rec.runs.back();
    for (const auto& r : rec.runs) {
        if (r.outcome == format::outcome::kInProgress && !(guardSet && &r == latest))
            out.push_back(runName(r) +
                          ": still in progress, though no run is (the record broke off "
                          "during it, or the program stopped right after its save)");
    }

    // Saved runs against the frequency tables, from the record's baseline on;
    // the runs played while the record was locked are counted apart.
    const int64_t savedInFile = savedRuns(dat) - rec.baseline.savedRuns - rec.unrecordedSaved;
    if (sum.saved != savedInFile)
        out.push_back("AUMI.DAT saved " + plural(savedInFile, "run", "runs") +
                      " since the record began" +
                      (rec.unrecordedSaved > 0 ? " besides those not recorded" : "") +
                      ", the record " + std::to_string(sum.saved));

    // Per trials count and mode, each saved run matched by what it is: run
    // numbers that go up, none above the runs the table counts. A run
    // missing from the record makes no other run wrong.
    std::map<std::pair<int64_t, int>, std::vector<const Run*>> byKind;
    for (const auto& r : rec.runs) {
        if (r.outcome != format::outcome::kSaved || !r.valid) continue;
        if (r.trials != 20 && r.trials != 30 && r.trials != 40) continue;
        byKind[{r.trials, modeNamed(r.mode) == Mode::kEsp ? 0 : 1}].push_back(&r);
    }
    for (const auto& [kind, runs] : byKind) {
        const int base = frequencyBase(static_cast<double>(kind.first), kind.second);
        const std::string what = std::to_string(kind.first) + " " +
                                 std::string(modeName(kind.second == 0 ? Mode::kEsp : Mode::kPk));
        double inTable = 0;
        for (int s = 0; s <= kind.first; ++s) inTable += dat.cell(base + s);
        const int64_t tableRuns = clampedWhole(inTable, 0, INT64_MAX / 2);
        int64_t before = 0;
        for (const Run* r : runs) {
            if (r->runNumber < 1 || r->runNumber > tableRuns)
                out.push_back(runName(*r) + " (" + what + "): run number " +
                              std::to_string(r->runNumber) + ", but AUMI.DAT's tables count " +
                              plural(tableRuns, "run", "runs") + " of " + what);
            else if (r->runNumber <= before)
                out.push_back(runName(*r) + " (" + what + "): run number " +
                              std::to_string(r->runNumber) + " after run number " +
                              std::to_string(before));
            if (r->runNumber > before && r->runNumber <= tableRuns) before = r->runNumber;
        }
        std::map<int64_t, int64_t> scores;
        for (const Run* r : runs) ++scores[r->hits];
        for (const auto& [hits, n] : scores) {
            if (hits < 0 || hits > kind.first) continue;
            if (dat.cell(base + static_cast<int>(hits)) < static_cast<float>(n))
                out.push_back("the record has " + plural(n, "saved run", "saved runs") + " of " +
                              what + " with " + std::to_string(hits) +
                              " hits, AUMI.DAT's frequency table fewer");
        }
    }

    // Runs cut off or given up against the abort counter's growth. A guard
    // at -1 is a run the next start will count: the latest, in progress or
    // given up.
    const int64_t growth = clampedWhole(dat.settingsField(kAbortCounter), 0, INT64_MAX / 2) -
                           rec.baseline.abortCounter;
    const int64_t pending = guardSet ? 1 : 0;
    const int64_t counted = sum.cutOff + sum.notSaved + rec.unrecordedAborted +
                            (guardSet && latest && latest->outcome == outcome::kInProgress ? 1 : 0);
    if (counted != growth + pending)
        out.push_back(
            "the abort counter grew by " + std::to_string(growth) +
            (guardSet ? " (and the run guard counts one more)" : "") +
            " since the record began; the record holds " + plural(sum.cutOff, "run", "runs") +
            " cut off and " + std::to_string(sum.notSaved) + " not saved" +
            (rec.unrecordedAborted > 0 ? ", and " + std::to_string(rec.unrecordedAborted) +
                                             " not recorded while it was locked"
                                       : "") +
            (counted > sum.cutOff + sum.notSaved ? " and one in progress" : ""));
    return out;
}

}  // namespace aumi::store
