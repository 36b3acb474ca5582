// Code page 437 to Unicode: every one of the 256 codes maps to a printable,
// single-width character, so no byte from a file or a key ever reaches the
// terminal as a control character. Code 0 shows as a blank; 1 to 31 and 127
// show as their graphic glyphs.
#pragma once

#include <cstdint>
#include <string>

namespace aumi::format {

char32_t cp437ToUnicode(uint8_t code);
// The UTF-8 form of a code's character.
std::string cp437ToUtf8(uint8_t code);
// Code page 437 code of a Unicode character, or -1 when it has none.
int unicodeToCp437(char32_t u);

}  // namespace aumi::format
