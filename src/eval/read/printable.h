// Text of printouts and records made fit to show: participant text (code
// page 437 bytes) as UTF-8, and messages that may quote bytes of the input
// with their control characters taken out.
#pragma once

#include <string>

namespace aumi::eval {

// Participant text (code page 437 bytes) as UTF-8.
std::string utf8(const std::string& cp437);
// A message that may quote bytes of the input, made safe for a terminal:
// control characters become "?", other bytes are read as code page 437.
std::string printable(const std::string& message);

}  // namespace aumi::eval
