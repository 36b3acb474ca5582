// The one reader of trial records (AUMI.DB), for aumi-init --check and
// aumi-eval alike. A record can come from anyone, so it is read as SQLite
// advises for files of unknown origin: nothing it defines is run (no view,
// trigger, virtual table, computed column or expression index is accepted),
// its pages are checked before its rows are read, and a read that would run
// or grow far beyond what a record of its size needs is ended. Reading
// leaves nothing beside the record: no log, no shared-memory file, in a
// folder that cannot be written or on a read-only mount too, while aumi may
// be writing the record at that moment.
//
// Every run and trial is checked here once, in one set of words, and handed
// on in time order (runs by id, each run's trials by n); the caller keeps
// what it needs, so that memory does not grow with the number of trials.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace aumi::recordread {

enum class Status {
    kOk,
    kAbsent,      // no file of that name
    kEmpty,       // an empty file, or a database with nothing in it
    kUnfinished,  // an unfinished journal lies beside it
    kDamaged,     // not a database, or one that fails its integrity check
    kNotRecord,   // a database, but not a trial record of this schema
    kRefused,     // it defines code of its own, or reading it costs too much
    kUnreadable,  // there, but it cannot be read (permissions, a lock)
};

// A link of the record's seal (SHA-256), as a row of schema 2 stores it.
using Link = std::array<unsigned char, 32>;

// What meta holds.
struct Meta {
    int64_t schemaVersion = 0;
    int64_t baselineRuns = 0;
    int64_t baselineAborts = 0;
    std::string created;
    std::string recordId;
    // Runs played while another program held the record locked.
    int64_t unrecordedSaved = 0, unrecordedAborted = 0;
    // Every key with its value as text, for keys a later version adds.
    std::map<std::string, std::string> values;
};

// A row of runs. A run that is not valid (its mode, trials count or outcome
// is none the program writes) has its trials passed over.
struct Run {
    int64_t id = 0;
    std::string started, ended, mode, outcome;
    int trials = 0;
    std::optional<int64_t> hits;
    int64_t runNumber = 0;  // 0: none
    bool valid = false;
    bool hasEnded = false;  // ended is not NULL
    // The seal's links (schema 2): absent where the column is NULL or not
    // 32 bytes.
    std::optional<Link> link, outcomeLink;
};

// A row of trials whose values are whole numbers that add up.
struct Trial {
    int64_t n = 0, target = 0, guess = 0, hit = 0, ms = 0;
    bool msInRange = true;  // 0 to kMaxTrialMs
    std::optional<Link> link;
};

// What a run's trials added up to.
struct RunTally {
    int64_t rows = 0;  // trials that add up
    int64_t hits = 0;
    int64_t lastN = 0;
    int64_t badRows = 0;  // trials left out: wrong types, or values that do not add up
};

// No trial is made later than this after its run began (ten years): a
// larger ms is out of range, so that a run's start plus a trial's ms always
// fits.
inline constexpr int64_t kMaxTrialMs = 10LL * 366 * 24 * 3600 * 1000;
// Findings listed one by one; the rest are counted.
inline constexpr size_t kFindingsListed = 20;

class Visitor {
  public:
    virtual ~Visitor() = default;
    // Before the first run: meta, and the count of trials that belong to a run.
    virtual void begin(const Meta&, int64_t) {}
    virtual void beginRun(const Run&) {}
    virtual void trial(const Run&, const Trial&) {}
    // A row of trials left out (its run is not valid, or its values are
    // not whole numbers that add up), with its values read as whole
    // numbers, in its place among the others: for the seal, which covers
    // every row.
    virtual void leftOutTrial(const Run&, const Trial&) {}
    virtual void endRun(const Run&, const RunTally&) {}
};

struct Result {
    Status status = Status::kOk;
    // A sentence that says why, when the status is not kOk; the caller puts
    // the file's name in front.
    std::string why;
    Meta meta;
    // Rows that do not add up, in words ("run 3, trial 5: ..."), at most
    // kFindingsListed and a last line counting the rest.
    std::vector<std::string> findings;
    int64_t strayTrials = 0;  // trials of no run
};

// Reads the record at path through the visitor. A file that is not a
// regular file, or a link, is not read.
Result read(const std::string& path, Visitor& visitor);
// The same on a record the caller holds open (the writer's own
// connection, to work out its seal's chain).
Result readConnection(sqlite3* db, Visitor& visitor);

// The settings every connection to a record gets, the program's own writer
// included: defensive mode, no trusted schema, no triggers or views, SQLite's
// heap bounded and its values, statements and expressions held to sizes a
// record never needs, each page's cells checked as they are read.
void harden(sqlite3* db);

// Whether the schema of an open record holds only what a trial record may:
// tables without computed or hidden columns, and plain indexes. False with
// the reason in *why (a sentence). Tables are found by name whatever its
// case: the program's three must each be there once when `complete`.
bool schemaIsSafe(sqlite3* db, bool complete, std::string* why);

}  // namespace aumi::recordread
