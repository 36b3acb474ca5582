// The pooled exact tests over several printouts and trial records: flagged
// ones are left out, of printouts with the same participant lines only the
// latest (by printed date, then by order) counts, and of copies of one
// record (one identifier, the longer holding every saved run of the
// shorter) only the longest. A printout is the same participant's as a
// record only as Matcher finds it (the same participant lines, every listed
// run in the record or saved before it): the runs the record holds are
// taken from the record, and the printout adds only the runs saved before
// the record began. Anything less counts both in full, with a note.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "eval/judge/evaluate.h"
#include "eval/judge/evaluated.h"
#include "eval/judge/identity.h"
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
    void settleRecords();
    Matcher matcher_;
    std::vector<Tables> recordTables_;  // as matcher_.records()
    std::vector<std::string> copyNotes_;
    bool settled_ = false;
};
Pool poolPrintouts(const std::vector<Evaluated>& all);

}  // namespace aumi::eval
