// A printer file read in pieces, each on its own, so that several threads
// can read one file. A piece ends before a line that begins with a form feed
// and is no header line: at such a line the reader lets go of everything
// but the stray lines it has not reported yet, which each piece hands on to
// be joined with its neighbours'.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "eval/printout.h"

namespace aumi::eval {

// Lines that belong to no printout, not yet reported: the first and the last
// of them (0 when there are none).
struct StrayLines {
    int first = 0;
    int last = 0;
};

struct PieceResult {
    std::vector<ReadError> errors;  // in the order they were found
    bool sawHeader = false;
    StrayLines lead;   // before the piece's first header (with sawHeader)
    StrayLines trail;  // after its last printout, or all of them without a header
};

// Reads the printouts of one piece: its text comes in blocks from more() (an
// empty block ends it) and its lines are numbered from firstLine. With
// closing set, the piece's last line is the form-feed line that begins the
// next piece: it ends this piece's printout as one reading of the whole file
// would, and the next piece reads it again from its start.
PieceResult readPiece(const std::function<std::string_view()>& more, int firstLine, bool closing,
                      const std::string& file, const std::function<void(Printout&&)>& sink);

// A source for readPiece() that gives text as one block, then the end.
std::function<std::string_view()> blockOf(std::string_view text);

// Where the last piece that text holds may end: the offset of the last line
// that begins with a form feed after a line end, starts at from or later, is
// whole in text and is no header line; npos when there is none.
size_t lastPieceBreak(std::string_view text, size_t from = 0);

// The error for stray lines.
ReadError strayError(const std::string& file, StrayLines s);

// Joins the results of a file's pieces, given in file order, into the errors
// of the file: stray lines that run across pieces are reported once, a file
// without any printout says so, and the errors end up ordered by line.
class PieceJoiner {
  public:
    // The file's errors start at errors[firstError].
    PieceJoiner(std::string file, size_t firstError) : file_(std::move(file)), first_(firstError) {}
    void add(PieceResult&& r, std::vector<ReadError>& errors);
    void finish(std::vector<ReadError>& errors);

  private:
    std::string file_;
    size_t first_;
    StrayLines carry_;
    bool sawHeader_ = false;
};

}  // namespace aumi::eval
