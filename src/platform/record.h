// The trial record: every user run and each of its trials, kept beside
// AUMI.DAT in AUMI.DB. The platform opens and writes it (an SQLite database
// in the terminal backend, tables in memory in the headless one); when to
// write what is decided by store::Recorder. No call throws: a record that
// cannot be written reports it by its result, and the run goes on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "format/record_schema.h"

namespace aumi::platform {

// What AUMI.DAT held when the record was made, kept in meta: the runs it
// had saved (the record accounts for the runs after them) and its abort
// counter.
struct RecordBaseline {
    int64_t savedRuns = 0;
    int64_t abortCounter = 0;
};

class TrialRecord {
  public:
    enum class Opened { kOpen, kAbsent, kFailed };
    virtual ~TrialRecord() = default;

    // Opens the record. A missing one is made (its tables and meta, with the
    // baseline) when `create` is true, else kAbsent. kFailed with the reason
    // in failure(): it cannot be opened, made or read, or it is not a trial
    // record of this schema. A record that exists is never overwritten.
    virtual Opened open(bool create, const RecordBaseline& baseline) = 0;
    // A new run row, "in progress", started now; its id, or 0 on failure.
    virtual int64_t beginRun(std::string_view mode, int trials) = 0;
    // One scored trial of the run, in a transaction of its own, with the
    // milliseconds since beginRun.
    virtual bool addTrial(int64_t run, int n, int target, int guess, bool hit) = 0;
    // The run's end, now: its hits, outcome and run number (0: none).
    virtual bool endRun(int64_t run, int hits, std::string_view outcome, int runNumber) = 0;
    // When the latest run is "in progress", it becomes "cut off", its hits
    // those of its recorded trials. 1 when a run was marked, 0 when none,
    // -1 on failure.
    virtual int cutOffLatestRun() = 0;

    // Why the last call failed, in words.
    virtual const std::string& failure() const = 0;
    // What the last open did that the player should hear of (a record
    // upgraded to a newer schema), or "".
    virtual const std::string& notice() const {
        static const std::string none;
        return none;
    }
    // Where the record is (for messages).
    virtual const std::string& path() const = 0;
};

// A record read back whole for a check (aumi-init --check): its meta and
// each run with what its trials add up to.
struct RecordContents {
    struct Run {
        int64_t id = 0;
        std::string started, ended, mode, outcome;
        int64_t trials = 0;
        int64_t hits = -1;      // -1: none recorded
        int64_t runNumber = 0;  // 0: none
        int64_t trialRows = 0;  // its rows in trials
        int64_t trialHits = 0;  // the sum of their hit column
        int64_t lastN = 0;      // their highest n
        int64_t badTrials = 0;  // rows whose box numbers or hit do not add up
    };
    int64_t schemaVersion = 0;
    RecordBaseline baseline;
    std::vector<Run> runs;
    int64_t strayTrials = 0;  // trials of no run
};

}  // namespace aumi::platform
