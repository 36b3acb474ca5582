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
    uint64_t position;       // 1-based byte of the value; 0 for the file's length
    std::string text;        // "the outside colour is 99 (0 to 23)"
    int settingsField = -1;  // the settings field (0 to 6) it is, else -1
    bool operator==(const Problem&) const = default;
};

// "byte 2: the outside colour is 99 (0 to 23)", or the text alone for the
// file's length.
std::string describe(const Problem& p);

// What stops the program at start-up: a file shorter than the byte map, and
// the five user settings outside what the screens can show. `io` holds the
// file's first `size` bytes.
std::vector<Problem> startupProblems(ByteIO& io, uint64_t size);

// Every value outside its range: the file's length, the whole settings block
// (run guard and abort counter too), each score record of the lists, the
// frequency tables, the last-five lists and the hit totals. Values beyond
// the end of a short file are not read.
std::vector<Problem> fileProblems(ByteIO& io, uint64_t size);

// The value a fresh file holds in settings field k.
float freshSetting(int k);

}  // namespace aumi::store
