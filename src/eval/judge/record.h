// A trial record (AUMI.DB, an SQLite database) read back for evaluation:
// opened read-only, its trials streamed in time order (by run, then by
// trial), and evaluated as it is read, so that memory does not grow with the
// number of trials. Saved runs are tested as a printout's tables are; the
// record adds what only trials show: runs broken off with their partial
// scores, the cumulative deviation from chance with its envelope, the
// targets over the four boxes, and the first against the second half of each
// run.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "eval/judge/evaluate.h"

namespace aumi::eval {

// The first 16 bytes of every SQLite database.
inline constexpr std::string_view kSqliteHeader{"SQLite format 3\0", 16};
bool isSqliteHeader(std::string_view first16);

// An ISO 8601 UTC time "YYYY-MM-DDTHH:MM:SS.mmmZ" as milliseconds since
// 1970; -1 when it cannot be read.
int64_t epochMs(const std::string& iso);

// A run that did not end with a completed save, with its partial score.
struct BrokenRun {
    int64_t id = 0;
    std::string started;
    std::string outcome;  // "cut off", "not saved" or "in progress"
    int mode = kEsp;
    int trials = 0;    // the run's trials count
    int64_t done = 0;  // trials recorded
    int64_t hits = 0;
};

// The cumulative deviation after n trials: hits minus n/4, and the
// pointwise 95 % envelope 1.96 sqrt(3n/16).
struct DeviationPoint {
    int64_t n = 0;
    double deviation = 0;
    double envelope = 0;
};
double envelope95(double n);

// A saved run as the printout numbers it: run numbers count the saved runs
// of one mode and trials count.
struct SavedRunKey {
    int mode = kEsp;
    int trials = 0;
    int64_t runNumber = 0;
    int64_t hits = 0;
};

struct RecordEvaluation {
    std::string file;
    std::string created;   // when the record was made (meta), ISO 8601
    std::string identity;  // the same for copies of one record
    std::string recordId;  // its random identifier (meta), when it has one
    // The participant lines the record kept, each time they changed, in the
    // form Printout::participantKey() gives them.
    std::vector<std::string> participantLines;
    int64_t trialRows = 0;  // rows of trials, counted before they are read
    int64_t schemaVersion = 0;
    int64_t baselineRuns = 0;  // runs AUMI.DAT held when the record was made
    int64_t baselineAborts = 0;
    // Runs played while another program held the record locked (meta).
    int64_t unrecordedWhileLocked = 0;

    int64_t runs = 0, saved = 0, cutOff = 0, notSaved = 0, inProgress = 0;
    int64_t trials = 0, hits = 0;       // every recorded trial that was counted
    std::vector<std::string> findings;  // rows that do not add up; the record is flagged

    // Saved runs: their frequency tables, evaluated as a printout's.
    Tables tables;
    std::vector<Row> rows;
    std::vector<SavedRunKey> savedRuns;
    // Every recorded trial, broken-off runs included: ESP, PK, both.
    std::array<Binomial, 3> allTrials;
    // The first kBrokenListed of them; brokenMore counts the rest.
    std::vector<BrokenRun> broken;
    int64_t brokenMore = 0;
    // Every broken-off run: ESP and PK, and their trials and hits.
    std::array<int64_t, 2> brokenRuns{};
    int64_t brokenTrials = 0, brokenHits = 0;

    // The four boxes (1 top, 2 left, 3 right, 4 bottom) over every trial.
    std::array<int64_t, 4> targets{}, guesses{}, boxHits{};
    double targetsChi2 = 0;
    PValue targetsP;
    bool targetsExact = true;  // exact multinomial, else chi-square 3 df

    // The first against the second half of each complete saved run: trial k
    // paired with trial k + t/2; firstOnly pairs hit only in the first half.
    int64_t declineRuns = 0, halfTrials = 0, firstHits = 0, secondHits = 0;
    int64_t firstOnly = 0, secondOnly = 0;
    PValue declineP;

    // Samples of the cumulative deviation (every trial up to kDeviationPoints
    // trials, else that many evenly spread, the last trial always), and the
    // point where it lies farthest out in units of its envelope.
    std::vector<DeviationPoint> deviation;
    DeviationPoint farthest;

    std::vector<Test> tests;
    bool flagged() const { return !findings.empty(); }
};

inline constexpr int64_t kDeviationPoints = 200;
// Broken-off runs kept one by one; the rest are counted, so that a record of
// a million cut-off runs takes no more memory than one of a few.
inline constexpr size_t kBrokenListed = 100;
// Up to this many trials the targets' test sums the multinomial exactly;
// beyond, every box expects more than 250 and the chi-square tail with 3
// degrees of freedom is used.
inline constexpr int64_t kExactTargetsMax = 1000;

// The exact p of Pearson's chi-square for counts over four equally likely
// boxes: the chance of counts whose sum of squares is at least as large.
PValue uniformFourExact(const std::array<int64_t, 4>& counts);

// A run of a record as read, and one of its trials: what a RecordSink is
// handed while the record streams past.
struct RecordRun {
    int64_t id = 0;
    std::string started;
    std::string outcome;
    int mode = kEsp;
    int trials = 0;
    int64_t runNumber = 0;  // 0 when it has none
    int64_t done = 0;       // trials recorded
    int64_t hits = 0;
};
struct RecordTrial {
    int64_t run = 0;
    int64_t n = 0;
    int target = 0, guess = 0, hit = 0;
    int64_t ms = 0;
};
class RecordSink {
  public:
    virtual ~RecordSink() = default;
    // The record's meta is read (file, identity, trialRows); no run yet.
    virtual void begin(const RecordEvaluation&) {}
    // Each run once its trials are read (after them), each trial as read;
    // rows that do not add up are left out, as the evaluation leaves them.
    virtual void run(const RecordRun&) {}
    virtual void trial(const RecordTrial&) {}
};

// The trials CSV: one row per trial of every record read.
void writeTrialsCsvHeader(std::ostream& out);

// Reads and evaluates the record at path, read-only. With trialsCsv, each
// trial is written there as a row with participant as its first field.
// False, with the reason in *why, when the file cannot be read, is damaged,
// or is not a trial record of the schema this tool reads.
// With sink, every run and trial is handed to it as read.
bool evaluateRecord(const std::string& path, RecordEvaluation& out, std::string* why,
                    std::ostream* trialsCsv = nullptr, const std::string& participant = "",
                    RecordSink* sink = nullptr);

}  // namespace aumi::eval
