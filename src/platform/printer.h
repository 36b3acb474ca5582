// LPT1 on Linux: the destination chosen with AUMI_PRINTER.
//   unset        append to AUMI.PRN in the working folder
//   file:PATH    append to that file or device
//   |COMMAND     pipe each report to a command started without a shell
//   cups[:QUEUE] one text job on the default or named CUPS queue, or on the
//                IPP printer QUEUE names by its ipp:// or ipps:// URI
#pragma once

#include <memory>

#include "platform/platform.h"

namespace aumi::platform {

std::unique_ptr<Printer> makePrinter(const char* setting);

}  // namespace aumi::platform
