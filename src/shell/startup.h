// Start-up and shutdown.
#pragma once

#include "platform/platform.h"
#include "store/app.h"

namespace aumi::shell {

// Exit statuses of the program (3, the run-time error report, is main's).
inline constexpr int kExitNotFound = 1;
inline constexpr int kExitInUse = 4;
inline constexpr int kExitDamaged = 5;

// Runs the program from start-up to shutdown; returns the exit status
// (0 after Exit, or one of the statuses above). A FatalError thrown from here
// is the run-time error report, for the caller to show once the terminal is
// back.
int runProgram(platform::Platform& pf);

// Checks that AUMI.DAT exists, opens and locks it, refuses a file the
// program cannot run with, reads the settings and counts a cut-off run (its
// guard back to 0), then makes the file durable. 0 when loaded; otherwise the
// exit status, its message written: AUMI.DAT missing, in use by another copy,
// or too damaged to run with.
int loadDataFile(App& app);

// Clears the screen, writes the five settings back and closes AUMI.DAT.
void shutdown(App& app);

}  // namespace aumi::shell
