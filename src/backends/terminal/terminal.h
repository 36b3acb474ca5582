// The terminal backend: the screen through ncursesw, the keyboard, the
// wall clock, the speaker, the printer and the files of the working folder.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

namespace aumi::platform {

// Reads the settings of the environment (AUMI_COLORS, AUMI_SOUND,
// AUMI_PRINTER) and checks that the system's random source can be read
// (FatalError when it cannot). The terminal is left alone until
// beginFullScreen().
std::unique_ptr<Platform> makeTerminalPlatform();

// The message refusing a setting of the environment that the backend cannot
// take (AUMI_PRINTER_TIMEOUT), or empty when there is none. Checked before
// anything else starts.
std::string environmentProblem();

// A function the handlers of the signals that end the program call first,
// before the terminal is restored (for example to stop a printer command).
// It must be async-signal-safe; nullptr removes it.
void setFatalSignalHook(void (*hook)());

// A function the handlers of the signals that end the program call when the
// signal came while the program slept waiting for input, where no other work
// of the program is half done (closing the trial record: its log merged).
void setExitAtWaitHook(void (*hook)());

// Puts the terminal back as the shell had it. Safe to call more than once and
// from any way out of the program.
void restoreTerminal();

}  // namespace aumi::platform
