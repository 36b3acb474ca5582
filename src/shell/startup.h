// Start-up and shutdown.
#pragma once

#include "core/exit_status.h"
#include "platform/platform.h"
#include "store/app.h"

namespace aumi::shell {

// Runs the program from start-up to shutdown; returns the exit status
// (kOk after Exit, or the data file's status from loadDataFile). A FatalError thrown from here
// is the run-time error report, for the caller to show once the terminal is
// back.
ExitStatus runProgram(platform::Platform& pf);

// Checks that AUMI.DAT exists, opens and locks it, refuses a file the
// program cannot run with, reads the settings and counts a cut-off run (its
// guard back to 0), then makes the file durable. kOk when loaded; otherwise
// the exit status, its message written: AUMI.DAT missing, in use by another
// copy, or too damaged to run with.
ExitStatus loadDataFile(App& app);

// Clears the screen, writes the five settings back and closes AUMI.DAT.
void shutdown(App& app);

}  // namespace aumi::shell
