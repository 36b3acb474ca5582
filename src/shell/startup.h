// Start-up and shutdown.
#pragma once

#include "core/app.h"
#include "platform/platform.h"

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

// Start-up steps 2 to 6 (existence check, the locked open, the check of the
// file's length and settings, settings, run-guard recovery, durable write).
// 0 when loaded; otherwise the exit status, its message written: AUMI.DAT
// missing, in use by another copy, or too damaged to run with.
int loadDataFile(App& app);

// Thrown by the shutdown to leave the program with an exit status.
struct ProgramExit {
    int status;
};

// Writes the five settings back, closes the files and ends the program.
[[noreturn]] void shutdown(App& app);

}  // namespace aumi::shell
