// Turns the bytes a terminal sends for key presses into the keys of the key
// reads: one character for an ordinary key, NUL plus the scan code for an
// extended key. Knows the sequences of xterm (normal and application cursor
// mode), the Linux console, rxvt, tmux and screen, with or without modifiers;
// unknown sequences are swallowed, never passed on as keys.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace aumi::platform {

class KeyDecoder {
  public:
    // Feeds bytes read from the terminal; returns the keys they complete, in
    // order. Bytes of an unfinished sequence are kept for the next call.
    std::vector<std::string> feed(std::string_view bytes);
    // True when an unfinished sequence (or a lone ESC) waits for more bytes.
    bool pending() const { return !buf_.empty(); }
    // The wait for the rest of a sequence has run out: a lone ESC is the Esc
    // key, ESC followed by "[" or "O" is Esc and that character, anything
    // else unfinished is dropped.
    std::vector<std::string> expire();

    // How long a lone ESC waits for the rest of a sequence.
    static constexpr int kEscTimeoutMs = 25;

  private:
    std::string buf_;
};

}  // namespace aumi::platform
