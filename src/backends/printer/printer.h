// LPT1 on Linux: the destination chosen with AUMI_PRINTER.
//   unset        append to AUMI.PRN in the working folder
//   file:PATH    append to that file or device
//   |COMMAND     pipe each report to a command started without a shell
//   cups[:QUEUE] one text job on the default or named CUPS queue, or on the
//                IPP printer QUEUE names by its ipp:// or ipps:// URI
//   ipp://...    the same as cups:ipp://... (and ipps:// as cups:ipps://)
// AUMI_PRINTER_TIMEOUT (seconds, default 30) bounds how long a destination
// may take to take the next part of a report, a command to end after the
// last byte, and a CUPS server to connect and answer; past it the report
// fails as not ready. libcups is loaded only when a CUPS report is printed.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

namespace aumi::platform {

std::unique_ptr<Printer> makePrinter(const char* setting);

// Empty when AUMI_PRINTER_TIMEOUT is unset, empty or a number of seconds
// above 0 and at most 366 days; else the message that refuses it.
std::string printerTimeoutProblem();

// Sends SIGTERM to the process group of a report command that is still
// running, if any. Async-signal-safe: meant for the handlers of signals that
// end the program, so that no command outlives it. It also runs at exit.
void stopPrinterCommand();

}  // namespace aumi::platform
