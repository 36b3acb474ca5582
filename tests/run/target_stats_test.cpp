// Draw target with the program's real generator: every box equally likely,
// and successive targets independent. Chi-square tests with a fixed seed,
// rejected at p = 0.001.
#include <gtest/gtest.h>

#include <array>

#include "platform/headless.h"
#include "platform/random.h"
#include "run/run.h"

namespace aumi::run {
namespace {

template <size_t N>
double chiSquare(const std::array<long, N>& counts, long total) {
    double expected = double(total) / double(N);
    double chi = 0;
    for (long c : counts) chi += (double(c) - expected) * (double(c) - expected) / expected;
    return chi;
}

TEST(DrawTarget, UniformSinglesAndPairsFromTheRealGenerator) {
    platform::HeadlessPlatform pf;
    platform::Xoshiro256 rng(20240517);
    pf.randomSource = [&rng] { return rng.uniform(); };
    App app(pf);

    constexpr long kPairs = 200000;
    std::array<long, 4> singles{};
    std::array<long, 16> pairs{};
    for (long i = 0; i < kPairs; ++i) {
        int a = drawTarget(app);
        int b = drawTarget(app);
        ASSERT_TRUE(a >= 1 && a <= 4 && b >= 1 && b <= 4);
        ++singles[size_t(a - 1)];
        ++singles[size_t(b - 1)];
        ++pairs[size_t((a - 1) * 4 + (b - 1))];
    }
    // Critical values of chi-square at p = 0.001: 16.266 (3 dof), 37.697 (15 dof).
    EXPECT_LT(chiSquare(singles, 2 * kPairs), 16.266);
    EXPECT_LT(chiSquare(pairs, kPairs), 37.697);
}

TEST(DrawTarget, EdgesOfTheUnitInterval) {
    platform::HeadlessPlatform pf;
    App app(pf);
    pf.randomScript = {0.0, 0.2499999, 0.25, 0.5, 0.75, 0.9999999};
    for (int expected : {1, 1, 2, 3, 4, 4}) EXPECT_EQ(drawTarget(app), expected);
}

}  // namespace
}  // namespace aumi::run
