// The run-time error report: any failure the program does not handle ends it
// with one clear message, shown after the terminal has been restored.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace aumi {

class FatalError : public std::runtime_error {
  public:
    explicit FatalError(const std::string& what) : std::runtime_error(what) {}
};

// "AUMI.DAT, byte 8001: unexpected end of file".
[[noreturn]] void throwFileError(const std::string& file, uint64_t position1,
                                 const std::string& reason);
// A value taken from a file that a screen or a table cannot take.
[[noreturn]] void throwBadValue(const std::string& what, double value);

}  // namespace aumi
