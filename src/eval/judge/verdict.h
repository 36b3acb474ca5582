// The verdict in plain words, one line a claim or a fact.
#pragma once

#include <string>
#include <vector>

#include "eval/judge/evaluate.h"
#include "eval/judge/evaluated.h"
#include "eval/judge/record.h"

namespace aumi::eval {

// What the family of tests holds, in words.
std::string familyWords(const std::vector<Test>& tests);
// The verdict of the hits of a mode, over all its trials counts: rows[index].
std::string hitsWords(const Row& r, const std::vector<Test>& tests, int index);

// A printout's verdict; with general, also what holds for every printout
// alike (kSelectionWords and kTrustWords).
std::vector<std::string> printoutVerdict(const Evaluated& x, bool general = true);
// A trial record's; with general, also how its outcomes count and what it
// takes on trust.
std::vector<std::string> recordVerdict(const RecordEvaluation& r, bool general = true);

// What holds for every printout alike: the JSON says it once.
extern const char* const kSelectionWords;
extern const char* const kTrustWords;

// A record's broken-off runs by outcome: "1 cut off, 0 not saved, 2 in progress".
std::string brokenCounts(const RecordEvaluation& r);

}  // namespace aumi::eval
