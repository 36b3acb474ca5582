// A trial record read row by row in the order it was written: each run (by
// id) with its trials (by n) and its outcome, through the one reader of
// trial records (backends/record_read), with the seal's links. What the
// seal's check and the declared study's selection read. A run the reader
// finds not valid comes with no trials, and a trial it leaves out is not
// handed on: the chain breaks there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backends/record/seal.h"

struct sqlite3;

namespace aumi::platform {

struct RowMeta {
    int64_t schemaVersion = 0;
    std::string created;
    std::string recordId;  // made with the record; "" in a record made before it was kept
    // The seal: when its chain began, and the first run it covers (0: the
    // record has no chain).
    std::string chainStart;
    int64_t chainFromRun = 0;
};

struct RowRun {
    int64_t id = 0;
    std::string started, mode, outcome;
    std::optional<std::string> ended;
    int64_t trials = 0;
    std::optional<int64_t> hits, runNumber;
    std::optional<seal::Link> link, outcomeLink;
};

struct RowTrial {
    int64_t n = 0, target = 0, guess = 0, hit = 0, ms = 0;
    std::optional<seal::Link> link;
    // False for a row the reader leaves out (see recordread::Visitor): in
    // the chain, never in a count.
    bool valid = true;
};

class RowVisitor {
  public:
    virtual ~RowVisitor() = default;
    virtual void run(const RowRun& r) = 0;
    virtual void trial(const RowRun& r, const RowTrial& t) = 0;
    // After the run's last trial.
    virtual void runEnd(const RowRun& r) = 0;
};

// Reads the record at path. False with the reason in *why (the reader's
// sentence) when it cannot be read, or is not a trial record of a schema
// this program knows.
bool walkRecord(const std::string& path, RowMeta& meta, RowVisitor& v, std::string* why);
// The same on a record already open (the writer's own connection).
bool walkRows(sqlite3* db, RowMeta& meta, RowVisitor& v, std::string* why);

// The chain's rule, kept here alone: every run's row, each of its trials by
// n, and its outcome once it has one, each linked to the one before, from
// the genesis of meta's chain_start. The runs before a record's seal began
// (chain_from_run) are in the chain too, though they carry no link of their
// own: from the moment it began, the seal covers them as they were then.
namespace chain {
seal::Link ofRun(const seal::Link& prev, const RowRun& r);
seal::Link ofTrial(const seal::Link& prev, const RowRun& r, const RowTrial& t);
bool hasOutcome(const RowRun& r);
seal::Link ofOutcome(const seal::Link& prev, const RowRun& r);
}  // namespace chain

// The chain's last link, worked out from every row of an open record.
std::optional<seal::Link> chainHead(sqlite3* db, std::string* why);

// The seal of a record checked: its chain recomputed from its rows, and the
// codes sent checked against it.
struct SealCheck {
    RowMeta meta;
    int64_t trials = 0;          // every trial in the record, each in the chain
    int64_t unsealedTrials = 0;  // of them, the trials played before the seal began
    seal::Link head{};           // the last link, recomputed
    bool storedWhole = true;     // each stored link follows from the row and the one before
    // The first row whose stored link does not follow: "run 7", "run 7,
    // trial 13" or "run 7's outcome", and the trials before it.
    std::string breakAt;
    int64_t breakAfterTrials = 0;

    struct CodeCheck {
        std::string text;
        seal::Code code;
        bool found = false;
        // Where a code is not found, the trials in doubt (from, to;
        // counted from 1 in the record's order) and the rows they are.
        int64_t doubtFrom = 0, doubtTo = 0;
        std::string doubtRows;
    };
    std::vector<CodeCheck> codes;
};

// Checks the record's chain and each code (in any order). False, with the
// reason in *why, only when the record cannot be read.
bool checkSeal(const std::string& path, const std::vector<seal::Code>& codes, SealCheck& out,
               std::string* why);

}  // namespace aumi::platform
