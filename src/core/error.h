// The program's two kinds of failure. FatalError is the run-time error
// report: any failure the program does not handle ends it with one clear
// message, shown after the terminal has been restored. FileError is a file
// that could not be opened, read or written: a caller that can go on without
// it catches it (a save offers to try again, the guide shows blank lines, an
// unreadable guide file is no guide), and anywhere else it ends the program
// as the run-time error report. The printer reports its failures by its
// results instead (review::Printout), since a printout goes on after one.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace aumi {

class FatalError : public std::runtime_error {
  public:
    explicit FatalError(const std::string& what) : std::runtime_error(what) {}
};

class FileError : public FatalError {
  public:
    explicit FileError(const std::string& what) : FatalError(what) {}
};

// Throws the FileError "AUMI.DAT, byte 8001: unexpected end of file".
[[noreturn]] void throwFileError(const std::string& file, uint64_t position1,
                                 const std::string& reason);
// A value taken from a file that a screen or a table cannot take.
[[noreturn]] void throwBadValue(const std::string& what, double value);

}  // namespace aumi
