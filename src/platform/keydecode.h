// Turns the bytes a terminal sends for key presses into Keys: a character for
// an ordinary key, the PC scan code for an extended key. Both backends take
// their keys from here (the headless one from the bytes a test types), so a
// byte sequence is the same key in either. Knows the sequences of xterm (normal and application
// cursor mode), the Linux console, rxvt, tmux and screen, with or without modifiers. ESC with a
// printable byte is Alt with that key, one extended key. Reports, mouse sequences and control
// strings (OSC, DCS, APC, PM) are swallowed, never passed on as keys.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/key.h"

namespace aumi::platform {

// How long a lone ESC waits for the rest of a sequence, in milliseconds: the
// ESCDELAY environment variable when it holds a number (as curses programs
// read it), else longer on a remote session, whose bytes may come apart.
int escapeDelayMs(const char* escdelay, bool remote);

class KeyDecoder {
  public:
    // Feeds bytes read from the terminal; returns the keys they complete, in
    // order. Bytes of an unfinished sequence are kept for the next call.
    std::vector<Key> feed(std::string_view bytes);
    // True when an unfinished sequence (or a lone ESC) waits for more bytes.
    bool pending() const { return !buf_.empty() || inLongString_; }
    // The wait for the rest of a sequence has run out: a lone ESC is the Esc
    // key, ESC followed by one byte that may begin a sequence ("[", "O",
    // "]"...) is Alt with that key, anything else unfinished is dropped.
    std::vector<Key> expire();

    // The keys of bytes that arrive together, with no more after them: what
    // a sequence left unfinished gives once the wait for the rest runs out.
    static std::vector<Key> decodeAll(std::string_view bytes);

  private:
    std::string buf_;
    // Inside a control string too long to keep, until its end or the wait
    // for more bytes runs out.
    bool inLongString_ = false;
};

}  // namespace aumi::platform
