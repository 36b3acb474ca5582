// Start-up and shutdown.
#pragma once

#include "platform/platform.h"
#include "shell/app.h"

namespace aumi::shell {

// Runs the program from start-up to shutdown; returns the exit status
// (0 after Exit, 1 when AUMI.DAT is missing). A FatalError thrown from here is
// the run-time error report, for the caller to show once the terminal is back.
int runProgram(platform::Platform& pf);

// Start-up steps 2 to 6 (existence check, handles, settings, run-guard
// recovery, durable write). False when AUMI.DAT is missing (the message has
// been written).
bool loadDataFile(App& app);

// Writes the five settings back, closes the files and ends the program.
[[noreturn]] void shutdown(App& app);

}  // namespace aumi::shell
