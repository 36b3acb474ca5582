// The terminal's description: the terminfo entry of TERM, read once when
// full-screen mode begins, and its capabilities by name.
#include <cstring>
#include <string>

#include "backends/terminal/terminal_impl.h"

// Last: its capability names are macros (bell, lines, tab...).
#include <term.h>

namespace aumi::platform::term {

bool loadTerminfo(int fd) {
    int status = 0;
    return setupterm(nullptr, fd, &status) == 0 && status == 1;
}

void freeTerminfo() {
    if (cur_term != nullptr) del_curterm(cur_term);
    cur_term = nullptr;
}

const char* capability(const char* name) {
    if (cur_term == nullptr) return nullptr;
    char* s = tigetstr(name);
    if (s == nullptr || s == reinterpret_cast<char*>(-1)) return nullptr;
    return s;
}

int numberCapability(const char* name) {
    return cur_term == nullptr ? -1 : tigetnum(name);
}

bool flagCapability(const char* name) {
    return cur_term != nullptr && tigetflag(name) > 0;
}

std::string capabilityWith(const char* name, int p1, int p2) {
    const char* s = capability(name);
    if (s == nullptr) return {};
    const char* out = tiparm(s, p1, p2);
    return out == nullptr ? std::string() : withoutPadding(out);
}

// Terminfo strings may hold padding ("$<5>"), which only tputs understands.
std::string withoutPadding(const char* s) {
    std::string out;
    for (const char* p = s; *p; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* end = std::strchr(p, '>');
            if (end != nullptr) {
                p = end;
                continue;
            }
        }
        out += *p;
    }
    return out;
}

void appendCapability(std::string& out, const char* name) {
    if (const char* s = capability(name)) out += withoutPadding(s);
}

}  // namespace aumi::platform::term
