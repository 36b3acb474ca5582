// aumi-eval's work on printer files, spread over threads: a file is cut into
// pieces that can be read apart (see pieces.h), each piece's printouts are
// read, checked, evaluated and, for CSV, written out on a worker thread, and
// the calling thread hands them to the report in file order. The output is
// the same for any number of threads.
#pragma once

#include <cstddef>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "eval/output.h"
#include "eval/printout.h"

namespace aumi::eval {

struct PipelineOptions {
    unsigned jobs = 1;            // worker threads; 1 does everything on the calling thread
    size_t pieceBytes = 1 << 20;  // a piece is cut after about this many bytes
    // Text with no place to cut it is read on the calling thread, from
    // memory and then straight from the stream, once it is this long.
    size_t longestPiece = 64 << 20;
};

class Pipeline {
  public:
    // Printouts go to report and their check findings, as messages, to diag.
    Pipeline(Report& report, std::ostream& diag, PipelineOptions options);
    ~Pipeline();
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // Reads every printout of in; the file's read errors are appended to
    // errors, ordered by line.
    void run(std::istream& in, const std::string& file, std::vector<ReadError>& errors);

  private:
    class Workers;
    Report& report_;
    std::ostream& diag_;
    PipelineOptions options_;
    std::unique_ptr<Workers> workers_;  // started with the first file of more than one piece
};

}  // namespace aumi::eval
