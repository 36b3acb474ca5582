// Who a printout or a trial record belongs to. Every source gets one stable
// participant key, the same in every table aumi-eval writes: a record's is
// its random identifier (kept in meta when the record is made), the same
// for every copy of it; a printout's is its participant lines' hash, or the
// key of the record it is matched to.
//
// A printout and a record are one participant's only on evidence a stranger
// cannot share by chance: the printout's participant lines are among the
// lines the record kept, and every run it lists with a number is in the
// record with the same score, or was saved before the record's first run of
// its table. Two records with one identifier are copies only when the
// longer holds every saved run of the shorter. Anything less counts both.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "eval/judge/record.h"
#include "eval/read/printout.h"

namespace aumi::eval {

// Takes one meta row into the record's identity, when it is one of them:
// the record's identifier, or its participant lines as they were at one time
// (format::metakey::kRecordId and kParticipantPrefix with a number).
void takeIdentityMeta(const std::string& key, const std::string& value, RecordEvaluation& r);

// Participant lines in the form Printout::participantKey() gives them:
// each line's words joined by single blanks, five lines each ended by a line
// feed; empty when all five are blank.
std::string participantLinesKey(std::string_view lines);

// The participant keys.
std::string recordKey(const RecordEvaluation& r);
std::string printoutKey(const Printout& p);

// What a printout is to one record.
struct Match {
    enum Kind {
        kNone,   // nothing alike
        kSame,   // one participant's
        kAlike,  // something alike, not enough to be one participant's
    };
    Kind kind = kNone;
    size_t record = 0;  // into Matcher's records
    int agree = 0;      // listed runs found with the same score
    std::string why;    // for kAlike: what differs
};

class Matcher {
  public:
    struct Rec {
        std::string file;
        std::string key;
        int64_t trials = 0;
        std::vector<std::string> lines;  // participant lines keys, each time they changed
        std::vector<SavedRunKey> runs;   // by mode, trials count and run number
        bool copy = false;               // held by a longer copy: not counted
        size_t heldBy = 0;
    };

    // Records come first, flagged ones left out by the caller.
    void add(const RecordEvaluation& r);
    // Finds copies of one record; returns a note for each pair found.
    std::vector<std::string> settleCopies();
    // The best match of the printout among the records that count: a kSame
    // if there is one, else the first kAlike.
    Match match(const Printout& p) const;

    const std::vector<Rec>& records() const { return recs_; }
    // The key of the record at i, or of the copy that holds it.
    const std::string& keyOf(size_t i) const;

  private:
    Match against(const Printout& p, const std::string& lines, size_t i) const;
    std::vector<Rec> recs_;
    std::unordered_multimap<std::string, size_t> byLines_;
    // Records by a saved run (mode, trials, number, score): candidates for
    // printouts that look alike.
    std::unordered_multimap<uint64_t, size_t> byRun_;
};

// The saved run of runs (sorted by mode, trials count and run number) with
// this mode, trials count and number; null when there is none.
const SavedRunKey* findRun(const std::vector<SavedRunKey>& runs, int mode, int trials,
                           int64_t number);

}  // namespace aumi::eval
