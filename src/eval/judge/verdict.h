// The verdict in plain words, one line a claim or a fact. What the tests of
// the tables say is built once, so that one table gets the same words
// whether it comes from a printout, a trial record or the pool; each source
// adds what only it shows.
#pragma once

#include <string>
#include <vector>

#include "eval/judge/evaluate.h"
#include "eval/judge/evaluated.h"
#include "eval/judge/pool.h"
#include "eval/judge/record.h"

namespace aumi::eval {

// What the family of tests over some tables says.
struct TableVerdict {
    std::string family;                // the tests made; empty without tests
    std::vector<std::string> hits;     // the hits of each mode, over its trials counts
    std::vector<std::string> scatter;  // each scatter beyond chance
};
TableVerdict tableVerdict(const std::vector<Row>& rows, const std::vector<Test>& tests);

// A printout's verdict; with general, also what holds for every printout
// alike (kSelectionWords and kTrustWords).
std::vector<std::string> printoutVerdict(const Evaluated& x, bool general = true);
// A trial record's; with general, also how its outcomes count and what it
// takes on trust.
std::vector<std::string> recordVerdict(const RecordEvaluation& r, bool general = true);
// The pool's: what its tables say.
std::vector<std::string> poolVerdict(const Pool& pool);

// What holds for every printout alike: the JSON says it once.
extern const char* const kSelectionWords;
extern const char* const kTrustWords;

// A record's broken-off runs by outcome: "1 cut off, 0 not saved, 2 in progress".
std::string brokenCounts(const RecordEvaluation& r);

}  // namespace aumi::eval
