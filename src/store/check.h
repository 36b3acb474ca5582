// Values in AUMI.DAT outside the ranges of its byte map, each with its byte
// position: the start-up check (settings no screen can show, a file too short
// for the byte map) and aumi-init's --check and --repair.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/datafile.h"

namespace aumi::store {

struct Problem {
    uint64_t position;          // 1-based byte of the value; 0 for the file's length
    std::string text;           // "the outside colour is 99 (0 to 23)"
    int settingsField = -1;     // the settings field (0 to 6) it is, else -1
    uint64_t lastPosition = 0;  // the last byte, where the problem is a whole region
    bool operator==(const Problem&) const = default;
};

// "byte 2: the outside colour is 99 (0 to 23)", "bytes 1261 to 1620: ..."
// for a region, or the text alone for the file's length.
std::string describe(const Problem& p);

// What stops the program at start-up: a file shorter than the byte map, and
// every value out of the range a screen, the save or the printout relies on
// (fileProblems but the run guard, which is read as set at -1 and clear at
// any other number). `io` holds the file's first `size` bytes.
std::vector<Problem> startupProblems(ByteIO& io, uint64_t size);

// The values out of range that a repair can name and mend, each in words:
// the abort counter (to 0), a score record holding any value out of range
// (made an empty place), a frequency count (to 0), a last-five score (to
// empty) and a hit or trial total (to what the frequency tables give).
// Written only when `write`; nothing on a file shorter than the byte map.
std::vector<std::string> mendValues(ByteIO& io, uint64_t size, bool write);

// Every value outside its range: the file's length, the whole settings block
// (run guard and abort counter too), each score record of the lists, the
// frequency tables, the last-five lists and the hit totals. Values beyond
// the end of a short file are not read.
std::vector<Problem> fileProblems(ByteIO& io, uint64_t size);

// The tables against each other (what a save cut short, or a hand edit,
// leaves), once the file holds the byte map and every value of its tables is
// in range: the hit and trial totals against the frequency tables; the
// filled places of the top-ten, bottom-five and last-five lists against the
// runs counted, with no empty place before a filled one; the top ten in
// descending, the bottom five in ascending order; every listed score among
// the runs of its frequency table; run numbers no higher than the runs of
// their trials count and mode; and counts of 16777216 or more, where a
// single-precision count stops growing. None of these is a settings field.
std::vector<Problem> tableProblems(ByteIO& io, uint64_t size);

// Both, in the order of their byte positions: what aumi-init --check
// reports.
std::vector<Problem> allProblems(ByteIO& io, uint64_t size);

// The value a fresh file holds in settings field k.
float freshSetting(int k);

}  // namespace aumi::store
