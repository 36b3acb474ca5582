#include "core/whole.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <limits>

namespace aumi {
namespace {

TEST(WholeInRange, BoundsFractionsAndNonNumbers) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        double v, lo, hi;
        bool ok;
    } cases[] = {
        {0, 0, 23, true},         {23, 0, 23, true},         {-1, 0, 23, false},
        {24, 0, 23, false},       {7.5, 0, 23, false},       {-0.0, 0, 8, true},
        {kNaN, 0, 23, false},     {kInf, 0, FLT_MAX, false}, {-kInf, -FLT_MAX, 0, false},
        {1e30, 0, FLT_MAX, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isWholeInRange(c.v, c.lo, c.hi), c.ok) << c.v << " in " << c.lo << ".." << c.hi;
    }
}

TEST(WholeInRange, ReturnsTheIntOrReportsTheValue) {
    EXPECT_EQ(wholeInRange(8, 0, 8, "the target-area colour"), 8);
    try {
        wholeInRange(2.5, 0, 8, "the target-area colour");
        FAIL() << "no error for 2.5";
    } catch (const FatalError& e) {
        EXPECT_STREQ(e.what(), "invalid value in AUMI.DAT: the target-area colour is 2.5");
    }
}

}  // namespace
}  // namespace aumi
