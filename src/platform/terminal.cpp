#include "platform/terminal.h"

#include "platform/error.h"

namespace aumi::platform {

std::unique_ptr<Platform> makeTerminalPlatform() { throw FatalError("terminal backend not built yet"); }

void restoreTerminal() {}

}  // namespace aumi::platform
