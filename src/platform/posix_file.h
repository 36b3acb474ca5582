// Files in the working folder, on POSIX.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

namespace aumi::platform {

bool posixCanOpenForReading(const std::string& path);
// Throws FatalError when the file cannot be opened.
std::unique_ptr<File> posixOpen(const std::string& path, bool writable);

}  // namespace aumi::platform
