// The flat table that keeps exact figures by their two arguments.
#include "eval/memo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace aumi::eval {
namespace {

TEST(FlatMemo, KeepsEachValueByTheExactBitsOfBothArgumentsThroughGrowthAndClearing) {
    FlatMemo<double> memo;
    int computed = 0;
    auto get = [&](double a, double b) {
        return memo.get(a, b, [&] {
            ++computed;
            return a * 1000003 + b;
        });
    };
    // Far more keys than the table keeps at once: it grows, then starts
    // afresh, and every answer is still the one for its own arguments.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 200000; ++i) {
            ASSERT_EQ(get(i % 997, i), (i % 997) * 1000003.0 + i) << i;
        }
    }
    EXPECT_GE(computed, 200000);

    // A kept value is found again without computing it.
    get(9, 20);
    const int before = computed;
    EXPECT_EQ(get(9, 20), 9 * 1000003.0 + 20);
    EXPECT_EQ(computed, before);

    // Arguments that compare equal but differ in their bits are different
    // keys; a NaN argument is found again by its bits.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(memo.get(0.0, 1, [] { return 1.0; }), 1.0);
    EXPECT_EQ(memo.get(-0.0, 1, [] { return 2.0; }), 2.0);
    EXPECT_EQ(memo.get(nan, 1, [] { return 3.0; }), 3.0);
    EXPECT_EQ(memo.get(nan, 1, [] { return 4.0; }), 3.0);
}

}  // namespace
}  // namespace aumi::eval
