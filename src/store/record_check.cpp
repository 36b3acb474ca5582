#include "store/record_check.h"

#include <map>
#include <utility>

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
    std::vector<std::string> out;
    const RecordSummary sum = summarise(rec);
    const bool guardSet = dat.settingsField(kRunGuard) == -1;
    const Run* latest = rec.runs.empty() ? nullptr : &rec.runs.back();

    // Each run on its own: its columns, and its hits against its trials.
    for (const auto& r : rec.runs) {
        const std::string name = runName(r);
        if (!modeNamed(r.mode)) out.push_back(name + ": mode is '" + r.mode + "'");
        if (r.trials != 20 && r.trials != 30 && r.trials != 40)
            out.push_back(name + ": trials is " + std::to_string(r.trials));
        if (r.badTrials > 0)
            out.push_back(name + ": " + plural(r.badTrials, "trial has", "trials have") +
                          " box numbers or a hit that do not add up");
        if (r.trialRows != r.lastN || r.trialRows > r.trials)
            out.push_back(name + ": its trials are not numbered 1 to " +
                          std::to_string(r.trialRows));
        const bool ended =
            r.outcome == format::outcome::kSaved || r.outcome == format::outcome::kNotSaved;
        if (ended && r.trialRows != r.trials)
            out.push_back(name + " (" + r.outcome + "): " + plural(r.trialRows, "trial", "trials") +
                          " of " + std::to_string(r.trials));
        if ((ended || r.outcome == format::outcome::kCutOff) && r.hits != r.trialHits)
            out.push_back(name + " (" + r.outcome + "): " + std::to_string(r.hits) +
                          " hits, its trials " + std::to_string(r.trialHits));
        if (r.outcome == format::outcome::kInProgress && !(guardSet && &r == latest))
            out.push_back(name +
                          ": still in progress, though no run is (the record broke off "
                          "during it, or the program stopped right after its save)");
        if (!ended && r.outcome != format::outcome::kCutOff &&
            r.outcome != format::outcome::kInProgress)
            out.push_back(name + ": outcome is '" + r.outcome + "'");
    }
    if (rec.strayTrials > 0)
        out.push_back(plural(rec.strayTrials, "trial belongs", "trials belong") + " to no run");

    // Saved runs against the frequency tables, from the record's baseline on.
    const int64_t savedInFile = savedRuns(dat) - rec.baseline.savedRuns;
    if (sum.saved != savedInFile)
        out.push_back("AUMI.DAT saved " + plural(savedInFile, "run", "runs") +
                      " since the record began, the record " + std::to_string(sum.saved));

    // Per trials count and mode: the saved runs' numbers go up by one and
    // end at the count of the table, and each score is in the table.
    std::map<std::pair<int64_t, int>, std::vector<const Run*>> byKind;
    for (const auto& r : rec.runs) {
        if (r.outcome != format::outcome::kSaved) continue;
        if (r.trials != 20 && r.trials != 30 && r.trials != 40) continue;
        byKind[{r.trials, modeNamed(r.mode) == Mode::kEsp ? 0 : 1}].push_back(&r);
    }
    for (const auto& [kind, runs] : byKind) {
        const int base = frequencyBase(static_cast<double>(kind.first), kind.second);
        const std::string what = std::to_string(kind.first) + " " +
                                 std::string(modeName(kind.second == 0 ? Mode::kEsp : Mode::kPk));
        double inTable = 0;
        for (int s = 0; s <= kind.first; ++s) inTable += dat.cell(base + s);
        for (size_t i = 0; i < runs.size(); ++i) {
            const int64_t want =
                static_cast<int64_t>(inTable) - static_cast<int64_t>(runs.size() - 1 - i);
            if (runs[i]->runNumber != want)
                out.push_back(runName(*runs[i]) + " (" + what + "): run number " +
                              std::to_string(runs[i]->runNumber) + ", AUMI.DAT's tables make it " +
                              std::to_string(want));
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
    const int64_t growth =
        static_cast<int64_t>(dat.settingsField(kAbortCounter)) - rec.baseline.abortCounter;
    const int64_t pending = guardSet ? 1 : 0;
    const int64_t counted =
        sum.cutOff + sum.notSaved +
        (guardSet && latest && latest->outcome == format::outcome::kInProgress ? 1 : 0);
    if (counted != growth + pending)
        out.push_back("the abort counter grew by " + std::to_string(growth) +
                      (guardSet ? " (and the run guard counts one more)" : "") +
                      " since the record began; the record holds " +
                      plural(sum.cutOff, "run", "runs") + " cut off and " +
                      std::to_string(sum.notSaved) + " not saved" +
                      (counted > sum.cutOff + sum.notSaved ? " and one in progress" : ""));
    return out;
}

}  // namespace aumi::store
