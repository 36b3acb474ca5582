// When the trial record (AUMI.DB, platform/record.h) is written, and what:
// at start-up the record is opened when it exists (and held until the end),
// and a run a stop left unsettled is settled from what AUMI.DAT holds; a user
// run's row after its guard, each trial as it is scored, the outcome with
// the save. The record never costs a run: a record another program holds
// locked is tried again at each later run start, and the runs played
// meanwhile are counted in it; any other failure is reported once, after
// the program ends, and the record is left alone for the rest of the session
// (AUMI.DAT is written as always).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/settings.h"
#include "platform/platform.h"
#include "store/datafile.h"

namespace aumi::store {

// The saved runs AUMI.DAT holds: the sum of its frequency tables (a count
// that is no whole number of 0 or more counts as none).
int64_t savedRuns(Views& v);

class Recorder {
  public:
    explicit Recorder(platform::Platform& pf) : pf_(pf) {}

    // Start-up, before the abort counter's write for a set run guard: the
    // record, when there is one, is opened and held, and the run a stop
    // left behind is settled: with the guard at -1 the latest run, if in
    // progress, is cut off, or a row is added for a run cut off before its
    // row; with the guard at 0 a latest run still in progress whose save
    // AUMI.DAT holds is marked saved. A stop before the abort counter's write
    // leaves the guard at -1 and the count to the next start. A missing
    // record is not made here.
    void start(DataFile& dat);
    // A user run is about to begin: the record is opened (afresh when its
    // name now leads elsewhere), and made when it is missing (with AUMI.DAT's
    // saved runs and abort counter as its baseline). Before the guard's
    // write, so that only the run's row comes after it.
    void open(DataFile& dat, Mode mode, Trials trials);
    // The user run has begun (its guard is on disk): its row, "in progress".
    void beginRun(Mode mode, Trials trials);
    // A scored trial of the run begun last: n from 1, boxes 1 to 4.
    void trial(int n, int target, int guess, bool hit);
    // The run begun last has ended: saved (with its run number) or given up
    // after a failed save.
    void saved(int hits, int runNumber);
    void notSaved(int hits);
    // Closes the record (its log merged into it); AUMI.DAT's lock must still
    // be held.
    void close();

  private:
    // Opens the record when not yet open; false when it is not to be
    // written now.
    bool ready(DataFile& dat, bool create);
    // The record's counts against AUMI.DAT, then its participant lines.
    bool check(DataFile& dat);
    void settle(DataFile& dat);
    void fail(std::string_view why);
    void locked();
    void writePending();

    platform::Platform& pf_;
    std::unique_ptr<platform::TrialRecord> rec_;
    bool opened_ = false;
    bool failed_ = false;      // failed, or turned off: not written again
    bool unrecorded_ = false;  // the run in progress is not in the record (locked)
    bool lockSeen_ = false;
    std::string noticed_;  // the record's notice, once reported
    int64_t run_ = 0;      // the row of the run in progress, 0 when none
    // Runs played while the record was locked, not yet counted in it.
    int64_t pendingSaved_ = 0, pendingAborted_ = 0, lockedRuns_ = 0;
};

}  // namespace aumi::store
