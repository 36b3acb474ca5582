#include "core/numtext.h"

#include <gtest/gtest.h>

namespace aumi {
namespace {

TEST(NumberText, PlainPrinterAndConversions) {
    struct Case {
        double v;
        const char* plain;
        const char* str;
    } cases[] = {
        {20, " 20 ", " 20"},
        {-1.5, "-1.5 ", "-1.5"},
        {0, " 0 ", " 0"},
        {-1, "-1 ", "-1"},
        {1.6000001f, " 1.6 ", " 1.6"},
        {0.1f, " 0.1 ", " 0.1"},
        {16777216, " 16777216 ", " 16777216"},
        {3.25, " 3.25 ", " 3.25"},
        {2.3456789, " 2.345679 ", " 2.345679"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(numberText(c.v), c.plain) << c.v;
        EXPECT_EQ(numStr(c.v), c.str) << c.v;
    }
}

TEST(NumberText, TwoDigitDateParts) {
    EXPECT_EQ(twoDigits(3), "03");
    EXPECT_EQ(twoDigits(12), "12");
    EXPECT_EQ(twoDigits(1992), "92");
    EXPECT_EQ(twoDigits(0), "00");
    EXPECT_EQ(twoDigits(-1), "-1") << "a minus sign is no blank to drop";
    EXPECT_EQ(twoDigits(-12), "12");
}

TEST(NumberText, Masks) {
    struct Case {
        double v;
        const char* mask;
        const char* out;
    } cases[] = {
        {0.894427, "##.###", " 0.894"},
        {3, "####.###  ", "   3.000  "},
        {1.6000001f, "####.###  ", "   1.600  "},
        {-0.5, "##.###", "-0.500"},
        {12345.678, "####.###  ", "%12345.678  "},
        {7, "##  ", " 7  "},
        {3, "#####  ", "    3  "},
        {0, "######  ", "     0  "},
        {2.555, "##.##", " 2.56"},
        {-12.5, "##.###", "%-12.500"},
        {99.9996, "##.###", "%100.000"},
        // Exact binary halves round away from zero, not to the even digit.
        {5.0625, "##.###", " 5.063"},
        {-5.0625, "##.###", "-5.063"},
        {0.125, "##.##", " 0.13"},
        {2.5, "##  ", " 3  "},
        {9.5, "#  ", "%10  "},
        {5.0624999, "##.###", " 5.062"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatUsing(c.v, c.mask), c.out) << c.v << " " << c.mask;
}

}  // namespace
}  // namespace aumi
