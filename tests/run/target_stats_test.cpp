// Draw target: every box equally likely, and successive targets independent.
// Chi-square tests: with the headless backend's seeded generator, rejected at
// p = 0.001; with the system's entropy source, which differs at every run,
// only at p = 1e-6, so that the test never fails by chance.
#include <gtest/gtest.h>

#include <array>

#include "backends/headless/headless.h"
#include "backends/random/random.h"
#include "format/coding.h"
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

TEST(DrawTarget, UniformSinglesAndPairsFromTheSeededGenerator) {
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

// The generator the program draws from on the real machine: the targets and
// the report's filler letters it gives are uniform.
TEST(DrawTarget, TargetsAndFillerLettersFromTheSystemSourceAreUniform) {
    platform::HeadlessPlatform pf;
    platform::SystemRandom rng;
    pf.randomSource = [&rng] { return rng.uniform(); };
    App app(pf);

    constexpr long kDraws = 100000;
    std::array<long, 4> boxes{};
    std::array<long, format::coding::kFillerCount> letters{};
    for (long i = 0; i < kDraws; ++i) {
        int box = drawTarget(app);
        ASSERT_TRUE(box >= 1 && box <= 4);
        ++boxes[size_t(box - 1)];
        int letter = format::coding::fillerLetter(pf.rnd()) - format::coding::kFillerStart;
        ASSERT_TRUE(letter >= 0 && letter < format::coding::kFillerCount);
        ++letters[size_t(letter)];
    }
    // Critical values of chi-square at p = 1e-6: 30.665 (3 dof), 65.421 (20 dof).
    EXPECT_LT(chiSquare(boxes, kDraws), 30.665);
    EXPECT_LT(chiSquare(letters, kDraws), 65.421);
}

TEST(DrawTarget, EdgesOfTheUnitInterval) {
    platform::HeadlessPlatform pf;
    App app(pf);
    pf.randomScript = {0.0, 0.2499999, 0.25, 0.5, 0.75, 0.9999999};
    for (int expected : {1, 1, 2, 3, 4, 4}) EXPECT_EQ(drawTarget(app), expected);
}

}  // namespace
}  // namespace aumi::run
