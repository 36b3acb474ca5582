// When the trial record (AUMI.DB, platform/record.h) is written, and what:
// a user run's row after its guard, each trial as it is scored, the outcome
// with the save, and a run found cut off at start-up in the same moment as
// the abort counter counts it. The record never costs a run: its first
// failure is reported once, after the program ends, and the record is left
// alone for the rest of the session (AUMI.DAT is written as always).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/settings.h"
#include "platform/platform.h"
#include "store/datafile.h"

namespace aumi::store {

// The saved runs AUMI.DAT holds: the sum of its frequency tables.
int64_t savedRuns(Views& v);

class Recorder {
  public:
    explicit Recorder(platform::Platform& pf) : pf_(pf) {}

    // Start-up found the run guard at -1: the latest run of the record, if
    // it is in progress, is cut off. Call it before the abort counter's
    // write, so that a stop between the two leaves the guard at -1 and the
    // count to the next start. A missing record is not made here.
    void cutOff(DataFile& dat);
    // A user run is about to begin: the record is opened, and made when it
    // is missing (with AUMI.DAT's saved runs and abort counter as its
    // baseline). Before the guard's write, so that only the run's row
    // comes after it.
    void open(DataFile& dat);
    // The user run has begun (its guard is on disk): its row, "in progress".
    void beginRun(Mode mode, Trials trials);
    // A scored trial of the run begun last: n from 1, boxes 1 to 4.
    void trial(int n, int target, int guess, bool hit);
    // The run begun last has ended: saved (with its run number) or given up
    // after a failed save.
    void saved(int hits, int runNumber);
    void notSaved(int hits);
    // Closes the record; AUMI.DAT's lock must still be held.
    void close();

  private:
    // Opens the record when not yet open; false when it is not to be written.
    bool ready(DataFile& dat, bool create);
    void fail(std::string_view why);

    platform::Platform& pf_;
    std::unique_ptr<platform::TrialRecord> rec_;
    bool opened_ = false;
    bool failed_ = false;  // failed, or turned off: not written again
    int64_t run_ = 0;      // the row of the run in progress, 0 when none
};

}  // namespace aumi::store
