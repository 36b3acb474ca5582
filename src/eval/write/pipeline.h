// aumi-eval's work on one input: its printouts are read, checked, evaluated
// and handed to the report one at a time, as they come, so that memory does
// not grow with the input.
#pragma once

#include <cstddef>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "eval/read/printout.h"
#include "eval/write/report.h"

namespace aumi::eval {

class Pipeline {
  public:
    // Printouts go to report and their check findings, as messages, to diag.
    // The input is read in blocks of blockBytes.
    Pipeline(Report& report, std::ostream& diag, size_t blockBytes = 1 << 20)
        : report_(report), diag_(diag), blockBytes_(blockBytes) {}

    // Reads every printout of in; the file's read errors are appended to
    // errors, ordered by line.
    void run(std::istream& in, const std::string& file, std::vector<ReadError>& errors);

  private:
    Report& report_;
    std::ostream& diag_;
    size_t blockBytes_;
};

}  // namespace aumi::eval
