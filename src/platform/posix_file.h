// Files in the working folder, on POSIX.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

namespace aumi::platform {

// True for an existing regular file that can be opened for reading; never
// blocks (a FIFO or a device counts as missing).
bool posixCanOpenForReading(const std::string& path);
// Opens a regular file; throws FatalError when it cannot. Never blocks on a
// FIFO (it is refused as not a regular file).
std::unique_ptr<File> posixOpen(const std::string& path, bool writable);
// Opens a regular file (for reading and writing unless told otherwise) with
// an exclusive lock on the real file (flock, after following links), checked
// to be the file the path leads to once the lock is held. nullptr when
// another process holds the lock; throws FatalError when the file cannot be
// opened or locked.
std::unique_ptr<File> posixOpenLocked(const std::string& path, bool writable = true);

}  // namespace aumi::platform
