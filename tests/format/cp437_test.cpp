/*
 * Checks the CP437 table both ways: each of the 256 codes becomes a printable character one column
 * wide, codes 32 and up map back to themselves, the upper half agrees with the system iconv, and
 * single codes turn into UTF-8 text.
 */
#include "format/cp437.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <clocale>
#include <cwchar>

namespace aumi::platform {
namespace {

TEST(Cp437, EveryCodeIsOnePrintableColumn) {
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
    for (int code = 0; code < 256; ++code) {
        char32_t u = format::cp437ToUnicode(static_cast<uint8_t>(code));
        EXPECT_GE(u, U' ') << code;
        EXPECT_FALSE(u >= 0x7F && u < 0xA0) << code;  // no C1 control either
        EXPECT_EQ(wcwidth(static_cast<wchar_t>(u)), 1) << code;
        // Codes below 32 get no round trip: code 0, for one, shows as a blank.
        if (code >= 32) {
            EXPECT_EQ(format::unicodeToCp437(u), code) << code;
        }
    }
    std::setlocale(LC_ALL, "C");
}

TEST(Cp437, UpperHalfAgreesWithIconv) {
    // The UTF-32LE output fills out directly as one code point per input byte.
    iconv_t cd = iconv_open("UTF-32LE", "CP437");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    for (int code = 128; code < 256; ++code) {
        char in = static_cast<char>(code);
        char32_t out = 0;
        char* inp = &in;
        size_t inLeft = 1;
        char* outp = reinterpret_cast<char*>(&out);
        size_t outLeft = sizeof out;
        ASSERT_NE(iconv(cd, &inp, &inLeft, &outp, &outLeft), static_cast<size_t>(-1)) << code;
        EXPECT_EQ(format::cp437ToUnicode(static_cast<uint8_t>(code)), out) << code;
    }
    iconv_close(cd);
}

TEST(Cp437, Utf8Form) {
    EXPECT_EQ(format::cp437ToUtf8('A'), "A");
    EXPECT_EQ(format::cp437ToUtf8(0), " ");
    EXPECT_EQ(format::cp437ToUtf8(130), "\xc3\xa9");      // e acute
    EXPECT_EQ(format::cp437ToUtf8(219), "\xe2\x96\x88");  // full block
    EXPECT_EQ(format::unicodeToCp437(U'\u20AC'), -1);     // the euro sign has no code
}

}  // namespace
}  // namespace aumi::platform
