/*
 * Maps code page 437 bytes to UTF-8 one byte at a time: printable ASCII is copied as is, and other
 * bytes go through the code page table, except that printable turns control bytes into "?".
 */
#include "eval/read/printable.h"

#include "format/cp437.h"

namespace aumi::eval {

std::string utf8(const std::string& cp437) {
    std::string out;
    out.reserve(cp437.size());
    for (char c : cp437) {
        auto u = static_cast<unsigned char>(c);
        if (u >= 32 && u < 127) {
            out += c;
        } else {
            out += format::cp437ToUtf8(u);
        }
    }
    return out;
}

std::string printable(const std::string& message) {
    std::string out;
    out.reserve(message.size());
    for (char c : message) {
        auto u = static_cast<unsigned char>(c);
        // Bytes 0 to 31 and 127 become "?", so a tab in quoted input shows as "?"; utf8 sends
        // these same bytes to the table instead.
        if (u < 32 || u == 127) {
            out += '?';
        } else if (u < 127) {
            out += c;
        } else {
            out += format::cp437ToUtf8(u);
        }
    }
    return out;
}

}  // namespace aumi::eval
