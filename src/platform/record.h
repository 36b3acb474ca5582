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

// What the record holds now, for settling its latest run at start-up and
// for telling whether it belongs to the data file.
struct RecordTally {
    // The saved runs it accounts for: its baseline, its saved rows and the
    // saved runs played while it was locked.
    int64_t accountedSaved = 0;
    // Its latest run (id 0: none).
    int64_t latestId = 0;
    std::string latestMode, latestOutcome;
    int latestTrials = 0;
    int latestTrialHits = 0;
    // The run announced before the latest guard ("" when none).
    std::string nextMode;
    int nextTrials = 0;
    // The participant lines it holds last (empty: none yet).
    std::vector<std::string> participant;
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

    // What the record holds (see RecordTally); false on failure.
    virtual bool tally(RecordTally& out) = 0;
    // The user run about to begin, kept before its guard is written.
    virtual bool announceRun(std::string_view mode, int trials) = 0;
    // Start-up settles a run a stop left behind, with a line saying so: the
    // latest run's outcome, hits and run number (0: none) set from AUMI.DAT,
    // or a row for a run cut off before its row was written.
    virtual bool settleRun(int64_t run, int hits, std::string_view outcome, int runNumber,
                           std::string_view note) = 0;
    virtual bool addCutOffRun(std::string_view mode, int trials, std::string_view note) = 0;
    // Runs played while another program held the record locked, added to
    // its counts of them.
    virtual bool countUnrecorded(int64_t saved, int64_t aborted) = 0;
    // Keeps AUMI.DAT's participant lines when they differ from the last
    // ones kept.
    virtual bool keepParticipant(const std::vector<std::string>& lines) = 0;
    // The last failure was another program holding the record locked: a
    // later call may succeed.
    virtual bool busy() const = 0;
    // The record's name no longer leads to the file open (deleted or
    // replaced meanwhile): it is to be opened afresh.
    virtual bool nameMoved() = 0;

    // Why the last call failed, in words.
    virtual const std::string& failure() const = 0;
    // What the player should hear of since the last open (the record
    // upgraded to a newer schema at a run's beginning), or "".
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
        bool valid = true;      // its mode, trials count and outcome are the program's
    };
    int64_t schemaVersion = 0;
    RecordBaseline baseline;
    std::string recordId;
    // Every set of participant lines kept, oldest first.
    std::vector<std::vector<std::string>> participants;
    int64_t unrecordedSaved = 0, unrecordedAborted = 0;
    std::vector<std::string> reconciled;
    std::vector<Run> runs;
    int64_t strayTrials = 0;  // trials of no run
    // The rows that do not add up, in the words aumi-eval uses too.
    std::vector<std::string> findings;
};

}  // namespace aumi::platform
