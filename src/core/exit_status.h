// How aumi ends, as its exit status. The manual page lists the same
// statuses, and its test holds the two together.
#pragma once

namespace aumi {

enum class ExitStatus : int {
    kOk = 0,                // the Exit menu, --help, --version
    kDataFileNotFound = 1,  // no AUMI.DAT that can be read as a regular file
    kUsage = 2,             // an argument or a setting in the environment it does not take
    kRunTimeError = 3,      // the run-time error report
    kDataFileInUse = 4,     // AUMI.DAT locked by another copy
    kDataFileDamaged = 5,   // AUMI.DAT too short, or settings no screen can show

    // The tools' own (aumi-init, aumi-eval, aumi-mkguide), beside kOk and
    // kUsage; aumi-init --check and --repair also end with kRunTimeError (the
    // file could not be opened, read, copied or written) and kDataFileInUse.
    kFailed = 1,         // what was asked was not done: a file not read, made or written
    kProblemsFound = 1,  // aumi-init --check, --repair: faults in AUMI.DAT or its record
};

inline constexpr ExitStatus kExitStatuses[] = {
    ExitStatus::kOk,           ExitStatus::kDataFileNotFound, ExitStatus::kUsage,
    ExitStatus::kRunTimeError, ExitStatus::kDataFileInUse,    ExitStatus::kDataFileDamaged};

// A signal that ends the program gives this plus the signal's number.
inline constexpr int kSignalExitBase = 128;

constexpr int code(ExitStatus s) {
    return static_cast<int>(s);
}

}  // namespace aumi
