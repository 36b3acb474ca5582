#include "store/recorder.h"

namespace aumi::store {

namespace outcome = format::outcome;

int64_t savedRuns(Views& v) {
    double n = 0;
    for (int t : kTrialsCounts) {
        for (int mode : {0, 1}) {
            const int base = frequencyBase(t, mode);
            for (int s = 0; s <= t; ++s) n += v.cell(base + s);
        }
    }
    return static_cast<int64_t>(n);
}

bool Recorder::ready(DataFile& dat, bool create) {
    if (failed_) return false;
    if (opened_) return true;
    if (!rec_) {
        rec_ = pf_.trialRecord(dat.file().name());
        if (!rec_) {
            failed_ = true;  // turned off: nothing to report
            return false;
        }
    }
    platform::RecordBaseline baseline;
    if (create) {
        baseline.savedRuns = savedRuns(dat);
        baseline.abortCounter = static_cast<int64_t>(dat.settingsField(kAbortCounter));
    }
    switch (rec_->open(create, baseline)) {
        case platform::TrialRecord::Opened::kOpen:
            opened_ = true;
            if (!rec_->notice().empty()) pf_.reportAfterExit("trial record: " + rec_->notice());
            return true;
        case platform::TrialRecord::Opened::kAbsent:
            rec_.reset();
            return false;
        case platform::TrialRecord::Opened::kFailed:
            break;
    }
    fail(rec_->failure());
    return false;
}

void Recorder::fail(std::string_view why) {
    failed_ = true;
    run_ = 0;
    pf_.reportAfterExit(
        "trial record: " + std::string(why) + "; the runs from then on are not in it (" +
        kDataFileName +
        " is written as always; aumi-init --check compares the two, --repair sets a "
        "damaged record aside)");
    rec_.reset();
    opened_ = false;
}

void Recorder::cutOff(DataFile& dat) {
    if (!ready(dat, false)) return;
    if (rec_->cutOffLatestRun() < 0) fail(rec_->failure());
}

void Recorder::open(DataFile& dat) {
    ready(dat, true);
}

void Recorder::beginRun(Mode mode, Trials trials) {
    run_ = 0;
    if (failed_ || !opened_) return;
    run_ = rec_->beginRun(modeName(mode), count(trials));
    if (run_ == 0) fail(rec_->failure());
}

void Recorder::trial(int n, int target, int guess, bool hit) {
    if (run_ == 0 || failed_) return;
    if (!rec_->addTrial(run_, n, target, guess, hit)) fail(rec_->failure());
}

void Recorder::saved(int hits, int runNumber) {
    if (run_ == 0 || failed_) return;
    if (!rec_->endRun(run_, hits, format::outcome::kSaved, runNumber)) fail(rec_->failure());
    run_ = 0;
}

void Recorder::notSaved(int hits) {
    if (run_ == 0 || failed_) return;
    if (!rec_->endRun(run_, hits, format::outcome::kNotSaved, 0)) fail(rec_->failure());
    run_ = 0;
}

void Recorder::close() {
    rec_.reset();
    opened_ = false;
    run_ = 0;
}

}  // namespace aumi::store
