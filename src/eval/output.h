// What aumi-eval writes: a readable report, JSON, CSV and an SVG picture of
// the score charts, for printouts that were read, checked and evaluated.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "eval/check.h"
#include "eval/evaluate.h"
#include "eval/printout.h"

namespace aumi::eval {

struct Evaluated {
    Printout p;
    std::vector<Finding> findings;
    Evaluation e;
    bool flagged() const { return !findings.empty(); }
};

// The pooled exact tests over several printouts: flagged printouts are left
// out, and of printouts with the same participant lines only the latest
// (by printed date, then by order) counts.
struct Pool {
    std::vector<Row> rows;
    std::vector<std::string> notes;
    size_t used = 0;
};
Pool poolPrintouts(const std::vector<Evaluated>& all);

// A p-value or figure as the reports write it.
std::string formatP(double p);

void writeText(std::ostream& out, const std::vector<Evaluated>& all, const Pool* pool);
void writeJson(std::ostream& out, const std::vector<Evaluated>& all,
               const std::vector<ReadError>& errors, const Pool* pool);
void writeCsv(std::ostream& out, const std::vector<Evaluated>& all, const Pool* pool);
// The charts of every printout (and of the pool) as one SVG picture.
void writeSvg(std::ostream& out, const std::vector<Evaluated>& all, const Pool* pool);

// Participant text (code page 437 bytes) as UTF-8.
std::string utf8(const std::string& cp437);
// A message that may quote bytes of the input, made safe for a terminal:
// control characters become "?", other bytes are read as code page 437.
std::string printable(const std::string& message);

}  // namespace aumi::eval
