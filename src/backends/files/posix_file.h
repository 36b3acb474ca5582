// Files in the working folder, on POSIX.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

namespace aumi::platform {

// What stands between a file's name and the six random characters of the
// temporary files a save makes beside it ("AUMI.DAT.save-k3J9aZ").
inline constexpr char kTemporaryInfix[] = ".save-";

// True for an existing regular file that can be opened for reading; never
// blocks (a FIFO or a device counts as missing).
bool posixCanOpenForReading(const std::string& path);
// Opens a regular file; throws FileError when it cannot. Never blocks on a
// FIFO (it is refused as not a regular file).
std::unique_ptr<File> posixOpen(const std::string& path, bool writable);
// Opens a regular file (for reading and writing unless told otherwise) with
// an exclusive lock on the real file (flock, after following links), checked
// to be the file the path leads to once the lock is held. nullptr when
// another process holds the lock; throws FileError when the file cannot be
// opened or locked.
std::unique_ptr<File> posixOpenLocked(const std::string& path, bool writable = true);
// Removes the temporary files that saves cut off (a kill, a power failure)
// left beside the real file `path` leads to: regular files named after it,
// kTemporaryInfix and six letters or digits, owned by this user or by the
// file's owner, that no process holds locked; nothing else. Meant for the
// moment the file's own lock has been taken, when no save of it can be under
// way. The number of files removed.
int posixRemoveLeftoverTemporaries(const std::string& path);

}  // namespace aumi::platform
