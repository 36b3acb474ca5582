/*
 * Keeps the trial record in step with AUMI.DAT through a session. ready opens or makes the record,
 * and check then compares its saved-run count with AUMI.DAT's frequency tables before writing the
 * participant lines and any pending counts. start settles a run left unsettled by a stop; open,
 * beginRun, trial, saved and notSaved follow one user run from announcement to outcome. Every
 * failed call splits the same way: a busy record goes to locked, which only notes the lock and
 * drops the current row, while any other failure goes to fail, which reports once and sets failed_
 * so that later calls return early.
 */
#include "store/recorder.h"

#include <algorithm>
#include <vector>

#include "core/whole.h"

namespace aumi::store {

namespace outcome = format::outcome;

namespace {

// The runs of one trials count and mode in AUMI.DAT's frequency table; a
// count that is no whole number of 0 or more (the start-up check refuses
// one) adds nothing.
int64_t tableRuns(Views& v, double trials, double mode) {
    double n = 0;
    const int base = frequencyBase(trials, mode);
    // One cell per possible score, from 0 hits to trials hits: for 20 trials that is 21 cells,
    // base to base+20.
    for (int s = 0; s <= static_cast<int>(trials); ++s) {
        const float c = v.cell(base + s);
        if (isWholeInRange(c, 0, 1e15)) n += c;
    }
    return static_cast<int64_t>(n);
}

std::string runsText(int64_t n) {
    // Singular only for exactly 1: "1 run", but "0 runs" and "2 runs".
    return std::to_string(n) + (n == 1 ? " run" : " runs");
}

}  // namespace

int64_t savedRuns(Views& v) {
    // Sums every trials count in kTrialsCounts under both stored modes, 0 and 1.
    int64_t n = 0;
    for (int t : kTrialsCounts)
        for (int mode : {0, 1}) n += tableRuns(v, t, mode);
    return n;
}

bool Recorder::ready(DataFile& dat, bool create) {
    if (failed_) return false;
    if (opened_ && rec_->nameMoved()) {
        // Deleted or replaced meanwhile: the runs from now on go to the
        // record at the name, as the save follows AUMI.DAT's.
        pf_.reportAfterExit("trial record: " + rec_->path() +
                            " was deleted or replaced while aumi ran; the runs from then on went "
                            "into the record at its name");
        // Dropping rec_ and clearing opened_ sends control on to pf_.trialRecord, which gives a
        // fresh record at the data file's current name.
        rec_.reset();
        opened_ = false;
    }
    if (opened_) return true;
    if (!rec_) {
        rec_ = pf_.trialRecord(dat.file().name());
        // A null record sets failed_ directly instead of calling fail, so nothing is reported.
        if (!rec_) {
            failed_ = true;  // turned off: nothing to report
            return false;
        }
    }
    platform::RecordBaseline baseline;
    // Only a call that may make the record computes a baseline; at start the baseline stays
    // default. An abort counter that is not a whole number in range counts as 0.
    if (create) {
        baseline.savedRuns = savedRuns(dat);
        const float aborts = dat.settingsField(kAbortCounter);
        baseline.abortCounter = isWholeInRange(aborts, 0, 1e15) ? static_cast<int64_t>(aborts) : 0;
    }
    switch (rec_->open(create, baseline)) {
        case platform::TrialRecord::Opened::kOpen:
            opened_ = true;
            return check(dat);
        // failed_ stays false and rec_ is dropped, so a later call asks the platform again; open's
        // create=true call can then make the missing record.
        case platform::TrialRecord::Opened::kAbsent:
            rec_.reset();
            return false;
        case platform::TrialRecord::Opened::kFailed:
            break;
    }
    // A busy record leaves failed_ clear and rec_ held, so the next ready calls rec_->open again.
    if (rec_->busy()) {
        locked();
        return false;
    }
    fail(rec_->failure());
    return false;
}

bool Recorder::check(DataFile& dat) {
    platform::RecordTally t;
    if (!rec_->tally(t)) {
        rec_->busy() ? locked() : fail(rec_->failure());
        return false;
    }
    // A record that accounts for more saved runs than AUMI.DAT holds is
    // another data file's.
    const int64_t inFile = savedRuns(dat);
    // For example, a record accounting for 12 saved runs against a file holding 10 is refused; a
    // count equal to or below the file's passes.
    if (t.accountedSaved > inFile) {
        fail("not written: " + rec_->path() + " accounts for " + runsText(t.accountedSaved) +
             " saved, " + kDataFileName + " for " + std::to_string(inFile) +
             ": it belongs to another data file");
        return false;
    }
    std::vector<std::string> lines;
    for (int i = 0; i < kParticipantLines; ++i) lines.push_back(dat.participantLine(i));
    if (!rec_->keepParticipant(lines)) {
        rec_->busy() ? locked() : fail(rec_->failure());
        return false;
    }
    // Counts pending from locked runs go in only after the record has matched this data file.
    writePending();
    return true;
}

void Recorder::fail(std::string_view why) {
    failed_ = true;
    // Clearing run_ makes trial, saved and notSaved ignore the run in progress.
    run_ = 0;
    pf_.reportAfterExit(
        "trial record: " + std::string(why) + "; the runs from then on are not in it (" +
        kDataFileName +
        " is written as always; aumi-init --check compares the two, --repair sets a "
        "damaged record aside)");
    rec_.reset();
    opened_ = false;
}

void Recorder::locked() {
    // rec_ and opened_ are kept, unlike fail, so the record is tried again later; lockSeen_ makes
    // close report the lock.
    lockSeen_ = true;
    run_ = 0;
}

void Recorder::writePending() {
    if (pendingSaved_ == 0 && pendingAborted_ == 0) return;
    // On failure, or while the record is closed, the counts stay pending for the next try, and
    // close reports what is left.
    if (!opened_ || !rec_->countUnrecorded(pendingSaved_, pendingAborted_)) return;
    pendingSaved_ = pendingAborted_ = 0;
}

void Recorder::start(DataFile& dat) {
    // Opens without making a record; settle runs only when ready has opened it and check has
    // passed.
    if (!ready(dat, false)) return;
    settle(dat);
}

void Recorder::settle(DataFile& dat) {
    platform::RecordTally t;
    bool ok = rec_->tally(t);
    if (ok && dat.settingsField(kRunGuard) == -1) {
        // A run began (its guard is on disk) and was stopped: its row is cut
        // off, or, when the stop came before its row, a row is added.
        if (t.latestOutcome == outcome::kInProgress) {
            ok = rec_->cutOffLatestRun() >= 0;
        } else if (!t.nextMode.empty()) {
            ok = rec_->addCutOffRun(t.nextMode, t.nextTrials,
                                    "cut off before its row was written; added at start-up");
        }
    } else if (ok && t.latestOutcome == outcome::kInProgress &&
               savedRuns(dat) == t.accountedSaved + 1) {
        // The run was saved (the guard is back at 0 and AUMI.DAT holds one
        // saved run more) and the program stopped before its outcome.
        const double trials = t.latestTrials;
        // The same 0/1 mode numbering that tableRuns and savedRuns use.
        const double mode = t.latestMode == "PK" ? 1 : 0;
        const bool known = t.latestTrials == 20 || t.latestTrials == 30 || t.latestTrials == 40;
        // Only 20, 30 and 40 trials have a frequency table; any other count gets run number 0.
        const int64_t number = known ? tableRuns(dat, trials, mode) : 0;
        // Capping at 1 << 30 keeps the int cast in range.
        ok = rec_->settleRun(t.latestId, t.latestTrialHits, outcome::kSaved,
                             static_cast<int>(std::min<int64_t>(number, 1 << 30)),
                             "record run " + std::to_string(t.latestId) + ": saved in " +
                                 kDataFileName +
                                 " before the program stopped; its outcome set at start-up");
    }
    if (!ok) rec_->busy() ? locked() : fail(rec_->failure());
}

void Recorder::open(DataFile& dat, Mode mode, Trials trials) {
    unrecorded_ = false;
    run_ = 0;
    if (!ready(dat, true)) {
        // Set only when the record is merely locked (lock seen, no failure, record still held), so
        // saved or notSaved counts this run as pending.
        unrecorded_ = lockSeen_ && !failed_ && rec_ != nullptr;
        return;
    }
    // Needed because ready skips check, and with it check's writePending, when the record was
    // already open.
    writePending();
    if (!rec_->announceRun(modeName(mode), count(trials))) {
        if (rec_->busy()) {
            locked();
            unrecorded_ = true;
        } else {
            fail(rec_->failure());
        }
    }
}

void Recorder::beginRun(Mode mode, Trials trials) {
    run_ = 0;
    // No row is made after a failure, before the record is open, or for a run already marked
    // unrecorded.
    if (failed_ || !opened_ || unrecorded_) return;
    run_ = rec_->beginRun(modeName(mode), count(trials));
    if (run_ != 0) {
        // The record's first run in a newer schema (its seal begun).
        if (!rec_->notice().empty() && rec_->notice() != noticed_) {
            noticed_ = rec_->notice();
            pf_.reportAfterExit("trial record: " + noticed_);
        }
        return;
    }
    if (rec_->busy()) {
        locked();
        unrecorded_ = true;
    } else {
        fail(rec_->failure());
    }
}

void Recorder::trial(int n, int target, int guess, bool hit) {
    // Once locked or fail has cleared run_, the remaining trials of the run are skipped.
    if (run_ == 0 || failed_) return;
    if (rec_->addTrial(run_, n, target, guess, hit)) return;
    // Locked midway: the row stays in progress, settled at a later start.
    rec_->busy() ? locked() : fail(rec_->failure());
}

void Recorder::saved(int hits, int runNumber) {
    if (unrecorded_) {
        // lockedRuns_ feeds close's report, and pendingSaved_ goes to the record at the next
        // writePending; clearing unrecorded_ lets the next run start fresh.
        ++pendingSaved_;
        ++lockedRuns_;
        unrecorded_ = false;
        return;
    }
    if (run_ == 0 || failed_) return;
    if (!rec_->endRun(run_, hits, outcome::kSaved, runNumber))
        rec_->busy() ? locked() : fail(rec_->failure());
    run_ = 0;
}

void Recorder::notSaved(int hits) {
    if (unrecorded_) {
        ++pendingAborted_;
        ++lockedRuns_;
        unrecorded_ = false;
        return;
    }
    if (run_ == 0 || failed_) return;
    // An unsaved run gets number 0, where a saved one gets its run number.
    if (!rec_->endRun(run_, hits, outcome::kNotSaved, 0))
        rec_->busy() ? locked() : fail(rec_->failure());
    run_ = 0;
}

void Recorder::close() {
    if (opened_) writePending();
    if (lockSeen_) {
        // rec_ may already be gone after a fail or an absent record, so the format's file name
        // stands in.
        const std::string path = rec_ ? rec_->path() : format::kRecordFileName;
        // For example, 3 locked runs with 1 still pending report "3 runs not recorded" and "1 of
        // them could not be counted in it".
        const int64_t left = pendingSaved_ + pendingAborted_;
        std::string text = "trial record: another program held " + path + " locked; " +
                           runsText(lockedRuns_) + " not recorded while it was locked";
        text += left == 0 ? " (counted in it"
                          : " (" + std::to_string(left) + " of them could not be counted in it";
        text += "; " + kDataFileName + " is written as always)";
        pf_.reportAfterExit(text);
    }
    rec_.reset();
    opened_ = false;
    run_ = 0;
}

}  // namespace aumi::store
