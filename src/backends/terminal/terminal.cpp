// The terminal backend's object: its devices, messages on the shell's own
// screen, the date and the files; makeTerminalPlatform() prepares the
// process for it.
#include "backends/terminal/terminal.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <string>

#include "backends/record/sqlite_record.h"
#include "backends/terminal/terminal_impl.h"
#include "backends/terminal/wallclock.h"
#include "core/error.h"
#include "format/cp437.h"

namespace aumi::platform {

namespace term {

TerminalPlatform::TerminalPlatform()
    : printer_(makePrinter(std::getenv("AUMI_PRINTER"))),
      speaker_(makeSpeaker(std::getenv("AUMI_SOUND"), [] {
          // The bell only sounds in full-screen mode,
          // where it cannot mix with the shell's text.
          if (g.fullScreen) writeAll(ttyOut(), "\a", 1);
      })) {
    // A system whose random source cannot be read stops here, before the
    // screen is taken over, rather than at the first target.
    rng_.next();
    const char* setting = std::getenv("AUMI_COLORS");
    if (setting != nullptr) colourSetting_ = setting;
    hasColourSetting_ = setting != nullptr;
    bool remote = std::getenv("SSH_CONNECTION") != nullptr || std::getenv("SSH_TTY") != nullptr;
    escDelayMs_ = escapeDelayMs(std::getenv("ESCDELAY"), remote);
}

TerminalPlatform::~TerminalPlatform() {
    // The last picture the program drew goes out before the terminal is
    // handed back: on a terminal without an alternate screen it is what
    // stays under the shell's prompt (cleared, at a normal exit). Not
    // while an error unwinds: the report follows on a restored terminal.
    if (std::uncaught_exceptions() == 0) present();
    restoreTerminal();
    for (const auto& line : afterExit_) std::fprintf(stderr, "aumi: %s\n", line.c_str());
}

void TerminalPlatform::shellMessage(int fg, std::string_view text) {
    const std::string line = shellMessageLine(fg, text);
    std::fflush(stderr);
    writeAll(STDERR_FILENO, line.data(), line.size());
}

std::string TerminalPlatform::date() {
    time_t now = time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return dateText(local);
}

std::unique_ptr<File> TerminalPlatform::openReadOnly(const std::string& name) {
    if (!posixCanOpenForReading(name)) return nullptr;
    try {
        return posixOpen(name, false);
    } catch (const FileError&) {
        return nullptr;
    }
}

std::unique_ptr<TrialRecord> TerminalPlatform::trialRecord(const std::string& dataFileName) {
    const char* setting = std::getenv("AUMI_RECORD");
    if (setting != nullptr && std::string_view(setting) == "off") return nullptr;
    return makeSqliteRecord(recordPathBeside(dataFileName), dataFileName);
}

void TerminalPlatform::reportAfterExit(std::string_view text) {
    for (const auto& line : afterExit_)
        if (line == text) return;
    afterExit_.emplace_back(text);
}

}  // namespace term

std::string environmentProblem() {
    return printerTimeoutProblem();
}

std::unique_ptr<Platform> makeTerminalPlatform() {
    // Before anything opens a file, a device or a command: their failed
    // writes are reported, not fatal.
    term::catchWriteErrorSignals();
    // A printer command still running when a signal ends the program is
    // stopped with it.
    setFatalSignalHook(stopPrinterCommand);
    // A signal that ends the program while it waits leaves the record whole,
    // its log merged into it.
    setExitAtWaitHook(closeOpenRecordAtExit);
    return std::make_unique<term::TerminalPlatform>();
}

}  // namespace aumi::platform
