// Messages before full-screen mode: on standard error after the program's
// name, the text coloured only where standard error is a terminal whose
// terminfo entry has colours and NO_COLOR is unset or empty.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "backends/terminal/colours.h"
#include "backends/terminal/terminal_impl.h"
#include "format/cp437.h"

// Last: the terminfo functions. Its macros name every capability, so this
// file uses nothing else.
#include <term.h>

namespace aumi::platform::term {

namespace {

std::string capability(const char* name) {
    const char* s = tigetstr(name);
    if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return "";
    return s;
}

// The sequences around a message in PC foreground `fg`; both empty when the
// message is to stay plain.
struct Colouring {
    std::string before, after;
};

Colouring colouring(int fg) {
    if (fg < 0 || isatty(STDERR_FILENO) == 0) return {};
    const char* noColor = std::getenv("NO_COLOR");
    if (noColor != nullptr && *noColor != '\0') return {};
    // Standard error's terminal, read apart from the one full-screen mode
    // will set up, and let go of again.
    TERMINAL* before = cur_term;
    int status = 0;
    if (setupterm(nullptr, STDERR_FILENO, &status) != 0) {
        set_curterm(before);
        return {};
    }
    Colouring c;
    const int colours = tigetnum("colors");
    const std::string setaf = capability("setaf");
    if (colours >= 8 && !setaf.empty()) {
        const int ansi = pcToAnsi(fg & 15);
        // The bright half of the palette is bold on a terminal of 8 colours.
        const bool bold = ansi >= 8 && colours < 16;
        const char* set = tiparm(setaf.c_str(), colours >= 16 ? ansi : ansi & 7);
        if (set != nullptr) {
            c.before = (bold ? capability("bold") : "") + set;
            const std::string op = capability("op");
            c.after = bold || op.empty() ? capability("sgr0") : op;
        }
        if (c.after.empty()) c = {};
    }
    del_curterm(set_curterm(before));
    return c;
}

}  // namespace

std::string shellMessageLine(int fg, std::string_view text) {
    const Colouring c = colouring(fg);
    std::string out = "aumi: " + c.before;
    for (char ch : text) out += format::cp437ToUtf8(static_cast<uint8_t>(ch));
    out += c.after;
    out += "\n";
    return out;
}

}  // namespace aumi::platform::term
