// A mail-in printout as read back from a printer file: the participant
// lines, the header, the top-ten details and coded scores, both statistics
// blocks, the summary and the generator tests, each with the number of the
// line it came from so that every finding can name it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "format/layout.h"

namespace aumi::eval {

using format::layout::kParticipantLines;
using format::layout::kTopTen;
using format::layout::kTrialsCounts;

// Modes as the printout tells them apart: the first statistics block is
// ESP, the second PK; a details field says " E" or " P".
enum Mode : int { kEsp = 0, kPk = 1, kBoth = 2 };

// A saved run in a top-ten slot: its details field and its coded score.
struct SavedRun {
    std::string details;  // "02/03/92 P 3 1 F"
    std::string date;     // "02/03/92"
    int mode = kEsp;
    char letter = 0;  // the score letter as printed
    int score = -1;   // decoded, -1 when the letter codes no score
    std::optional<double> runNumber;
    int detailsLine = 0;
    int codedLine = 0;
};

// One top-ten slot of one trials count: a saved run, or fillers only.
struct Slot {
    std::optional<SavedRun> run;
    char letter = 0;  // the letter in the score position (a filler when empty)
};

// One statistics block (ESP or PK).
struct StatsBlock {
    std::array<std::vector<double>, 3> freq;  // per trials count, scores 0..t
    std::array<int, 3> freqLine{};
    std::array<std::array<std::string, 5>, 3> fields;  // RT, MX, ZS, V, CS as printed (text)
    std::array<std::array<double, 5>, 3> printed{};    // the same as numbers
    std::array<int, 3> statsLine{};
};

// A summary line: hits, trials and the printed z.
struct Totals {
    double hits = 0;
    double trials = 0;
    double z = 0;
    std::array<std::string, 3> fields;  // H, T and ZS as printed (text)
    int line = 0;
};

struct Printout {
    std::string file;
    int firstLine = 0;   // the first participant line
    int headerLine = 0;  // the line with the date and PL:
    int lastLine = 0;    // the "40" last-five line, or the form feed after it

    // The non-empty lines above the header, up to five, each as one copy
    // with its words joined by single blanks; the rest empty.
    std::array<std::string, kParticipantLines> participant;
    std::array<bool, kParticipantLines> participantTwin{};  // the line holds two equal copies
    std::string date;                                       // "MM-DD-YYYY"
    double runGuard = 0;  // 0 between runs; -1 after a save that did not complete
    double abortCounter = 0;

    std::array<std::array<Slot, kTopTen>, 3> top;  // [trials index][slot]
    std::array<int, kTopTen> codedLine{};          // the coded line of each slot
    std::array<StatsBlock, 2> blocks;              // ESP, PK
    std::array<Totals, 3> totals;                  // E, P, S

    std::array<std::vector<double>, 4> lastFive;  // 20 E, 20 P, 30, 40; newest first
    std::array<int, 4> lastFiveLine{};
    std::array<double, 4> gen4{};
    double chi4 = 0;
    std::string chi4Text;
    std::array<double, 10> gen10{};
    double chi10 = 0;
    std::string chi10Text;

    // The participant lines as one key (for finding a player's repeated
    // printouts); empty when all five are blank.
    std::string participantKey() const;
    // The date as YYYYMMDD for ordering; 0 when it cannot be read.
    long dateKey() const;
    // The date as ISO 8601 ("1992-02-03").
    std::string isoDate() const;
};

// Why a printout, or a stretch of a file, could not be read.
struct ReadError {
    std::string file;
    int line = 0;
    std::string message;
};

struct ReadResult {
    std::vector<Printout> printouts;
    std::vector<ReadError> errors;
};

// Longest line kept: no line of a printout comes near it; a longer one is
// cut there and named with its length.
inline constexpr size_t kMaxLine = 4096;

// Reads every printout of a stream, by its content: any run of blanks or
// tabs separates two words, leading and trailing blanks, empty lines, CR LF
// line ends and the form feed after the last printout are all optional.
// Printouts follow one another in any number. A printout that cannot be
// read gives one error naming the line where it goes wrong and why; the
// reader then starts again at the next header line.
ReadResult readPrintouts(std::istream& in, const std::string& file);
// The same, handing each printout on as soon as it is read, so that files of
// thousands of printouts need not be held in memory.
void readPrintouts(std::istream& in, const std::string& file,
                   const std::function<void(Printout&&)>& sink, std::vector<ReadError>& errors,
                   size_t blockBytes = 1 << 20);
// The same over text in memory.
ReadResult readPrintouts(std::string_view text, const std::string& file);

}  // namespace aumi::eval
