// The pooled exact tests over several printouts and trial records: flagged
// ones are left out, of printouts with the same participant lines only the
// latest (by printed date, then by order) counts, and of copies of one
// record only the longest. A printout that lists saved runs of a record (the
// same mode, trials count, run number and score, and none that differs) is
// the same player's: the runs the record holds are taken from the record,
// and the printout adds only the runs saved before the record began.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "eval/judge/evaluate.h"
#include "eval/judge/evaluated.h"
#include "eval/judge/record.h"
#include "eval/read/spill.h"

namespace aumi::eval {

struct Pool {
    std::vector<Row> rows;
    std::vector<Test> tests;  // the claims' family, as for one printout
    std::vector<std::string> notes;
    size_t used = 0;     // printouts
    size_t records = 0;  // trial records
};

// Builds the pool one printout at a time. Each printout's frequency tables
// go to a temporary file with a key of its participant lines; result()
// sorts the keys in pieces of fixed size and merges them, so that the
// memory it takes does not grow with the number of printouts.
class PoolBuilder {
  public:
    PoolBuilder();
    // Records are added before the printouts, so that each printout can be
    // matched against them.
    void addRecord(const RecordEvaluation& r);
    void add(const Evaluated& x);
    Pool result();

  private:
    struct Key {
        uint64_t h1 = 0;
        uint64_t h2 = 0;
        int64_t date = 0;
        uint64_t order = 0;
        uint64_t at = 0;  // the record in data_
    };
    Spill keys_;
    Spill data_;
    Tables anonymous_;  // printouts with blank participant lines, summed
    size_t anonymousCount_ = 0;
    uint64_t order_ = 0;
    std::vector<std::string> notes_;
    struct RecordPart {
        std::string file, identity;
        int64_t trials = 0;
        Tables tables;
        std::vector<SavedRunKey> runs;  // by mode, trials count and run number
    };
    std::vector<RecordPart> records_;
};
Pool poolPrintouts(const std::vector<Evaluated>& all);

}  // namespace aumi::eval
