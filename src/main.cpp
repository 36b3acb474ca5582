// aumi: the exercise program. Without arguments it runs as a full-screen
// program in the working folder, which must hold AUMI.DAT.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "backends/terminal/terminal.h"
#include "core/error.h"
#include "core/exit_status.h"
#include "shell/startup.h"

#ifndef AUMI_VERSION
#define AUMI_VERSION "0.0.0"
#endif

namespace {

void usage(FILE* out) {
    std::fputs(
        "Usage: aumi [--help | --version]\n"
        "\n"
        "Full-screen exercise for testing and training presumed psi abilities.\n"
        "Run it without arguments in a folder that holds AUMI.DAT (make one with\n"
        "aumi-init), or start aumi-play to play in a folder of your own. The Info\n"
        "menu reads AUMI.TXT from the folder, else the installed one. It needs a\n"
        "terminal of at least 80 columns by 25 rows.\n"
        "\n"
        "Options:\n"
        "  --help     print this text and exit\n"
        "  --version  print the version and exit\n"
        "\n"
        "Environment:\n"
        "  AUMI_PRINTER  where reports go, each appended or sent as one job:\n"
        "                unset: to AUMI.PRN in the working folder;\n"
        "                file:PATH: to that file or device;\n"
        "                |COMMAND: piped to that command (no shell);\n"
        "                cups or cups:QUEUE: to the default or that CUPS queue;\n"
        "                ipp://... or ipps://..., with or without cups: in\n"
        "                front: to the IPP printer at that address\n"
        "  AUMI_PRINTER_TIMEOUT  about how many seconds a printer may keep the\n"
        "                program waiting: above 0, at most 31622400 (default\n"
        "                30; a CUPS server or IPP printer that never answers, up\n"
        "                to about 1.5 s more)\n"
        "  AUMI_SOUND    auto (default), on, bell or off\n"
        "  AUMI_COLORS   pc (default: the closest colours to the PC palette on\n"
        "                256-colour terminals) or theme (the terminal's own 16\n"
        "                colours)\n"
        "  AUMI_RECORD   off: no trial record (AUMI.DB beside AUMI.DAT)\n"
        "  ESCDELAY      milliseconds a lone Esc waits for the rest of a key's\n"
        "                sequence (default 25, or 100 in an SSH session)\n"
        "  NO_COLOR      set and not empty: messages before the screen is taken\n"
        "                over are never coloured\n",
        out);
}

}  // namespace

using aumi::ExitStatus;

int main(int argc, char** argv) {
    if (argc > 1) {
        if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
            usage(stdout);
            return code(ExitStatus::kOk);
        }
        if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
            std::printf("aumi %s\n", AUMI_VERSION);
            return code(ExitStatus::kOk);
        }
        std::fprintf(stderr, "aumi: unexpected argument '%s'\n", argv[1]);
        usage(stderr);
        return code(ExitStatus::kUsage);
    }
    if (const std::string problem = aumi::platform::environmentProblem(); !problem.empty()) {
        std::fprintf(stderr, "aumi: %s\n", problem.c_str());
        return code(ExitStatus::kUsage);
    }
    try {
        auto pf = aumi::platform::makeTerminalPlatform();
        const ExitStatus status = aumi::shell::runProgram(*pf);
        pf.reset();
        aumi::platform::restoreTerminal();
        return code(status);
    } catch (const aumi::FatalError& e) {
        aumi::platform::restoreTerminal();
        std::fprintf(stderr, "aumi: run-time error: %s\n", e.what());
        return code(ExitStatus::kRunTimeError);
    } catch (const std::exception& e) {
        aumi::platform::restoreTerminal();
        std::fprintf(stderr, "aumi: run-time error: %s\n", e.what());
        return code(ExitStatus::kRunTimeError);
    }
}
