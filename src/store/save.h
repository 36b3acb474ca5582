// Saving a finished user run into AUMI.DAT: frequency table, run number,
// last-five list, hit totals, top-ten and bottom-five lists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/settings.h"
#include "store/datafile.h"

namespace aumi::store {

// One finished user run as the save records it: its score, the date it
// ended and the settings it was played with.
struct SavedRun {
    std::string date;  // "MM-DD-YYYY"
    int hits = 0;      // 0 to the trials count
    Trials trials = Trials::k20;
    Mode mode = Mode::kEsp;
    OutsideColour outsideColour = 15;
    TargetColour targetColour = 7;
    bool sound = true;
};

// The run just played with the settings s.
SavedRun savedRun(std::string date, int hits, const Settings& s);

// Applies one save to the given views, step by step: frequency, run number,
// last-five shift, hit totals, top-ten list, bottom-five list. The settings
// block is not touched. Gives the run's number.
float saveRun(Views& v, const SavedRun& run);

// How a save reached the disk.
enum class SaveWay {
    kReplaced,  // a new file with the save and the guard at 0 renamed over the old
    kInPlace,   // written into the file step by step, the guard's 0 last
};

// One finished user run's save and the run guard's return to 0. The new
// bytes are built once, from the byte map's bytes as they stand at the first
// attempt, so the save costs the byte map's memory whatever the file's
// length, and an attempt repeated after a failure writes the same bytes.
//
// Where the file can be replaced (File::replaceHead), the save and the guard
// reach the disk in one step: whenever the program is stopped, the file holds
// either everything as before (guard still -1, so the next start counts the
// run as aborted) or the complete save with the guard at 0. Elsewhere (a
// folder the player cannot write, no free space, hard links, a file owned by
// someone else) the save is written in place, in the order of its steps, made
// durable, and only then the guard's 0 is written and made durable: a stop in
// between leaves the guard at -1 and part of the save. Settings changed only
// in memory are not written.
class RunSave {
  public:
    RunSave(DataFile& dat, SavedRun run);
    // Writes the save; throws FileError (naming the file, the position and
    // the reason) when it could not, leaving the guard at -1 on disk and, as
    // far as the file lets it, nothing of the save.
    SaveWay attempt();
    // The run number the save gives the run (once an attempt has built it).
    int runNumber() const { return runNumber_; }

  private:
    struct Write {
        uint64_t offset;
        std::vector<uint8_t> bytes;
    };
    void build();
    SaveWay writeInPlace();
    // Puts back the bytes that the first `started` writes in place (the
    // guard's 0 counted last) had changed.
    void writeBack(size_t started);

    DataFile& dat_;
    SavedRun run_;
    bool built_ = false;
    int runNumber_ = 0;
    std::vector<uint8_t> before_;  // the byte map as the save found it
    std::vector<uint8_t> head_;    // the byte map with the save and the guard at 0
    std::vector<Write> writes_;    // the save's writes, in the order of its steps
};

}  // namespace aumi::store
