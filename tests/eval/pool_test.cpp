// The pooled exact test over several printouts: one printout per player
// (the later when a player mailed in twice), flagged printouts left out.
//
// Expected figures: exact binomial tails summed over fractions.Fraction in
// Python 3.11, as in evaluate_test.cpp.
#include <gtest/gtest.h>

#include "eval/eval_support.h"

namespace aumi::testing {
namespace {

TEST(Pool, RepeatedPlayerCountsOnceWithTheLaterPrintoutAndFlaggedOnesAreLeftOut) {
    DatImage early;
    saved(early, 20, 0, {5});
    DatImage later;
    saved(later, 20, 0, {5, 9});
    DatImage other;
    saved(other, 20, 0, {8});
    DatImage tampered;
    saved(tampered, 20, 0, {20});

    // The later printout of ADA comes first in the file: the date decides.
    std::string text = printout(later, {"ADA TESTER"}, "03-01-1992") +
                       printout(early, {"ADA TESTER"}, "02-03-1992") +
                       printout(other, {"BEN SECOND"}) +
                       withLine(printout(tampered, {"CY FORGER"}), 48, "E:    20      40   6.532");
    auto r = read(text);
    ASSERT_TRUE(r.errors.empty());
    std::vector<eval::Evaluated> all;
    for (const auto& p : r.printouts) all.push_back(evaluated(p));
    ASSERT_EQ(all.size(), 4u);
    EXPECT_TRUE(all[3].flagged());

    eval::Pool pool = eval::poolPrintouts(all);
    EXPECT_EQ(pool.used, 2u);
    ASSERT_EQ(pool.notes.size(), 2u);
    EXPECT_NE(pool.notes[0].find("only the later printout (03-01-1992, line 6)"), std::string::npos)
        << pool.notes[0];
    EXPECT_NE(pool.notes[1].find("Left out, it fails its checks"), std::string::npos)
        << pool.notes[1];
    EXPECT_NE(pool.notes[1].find("CY FORGER"), std::string::npos) << pool.notes[1];
    // ADA's 5 and 9 and BEN's 8: 22 hits in 60 trials, P(X >= 22) = 0.02980087001.
    const eval::Row* esp = nullptr;
    for (const auto& row : pool.rows)
        if (row.mode == eval::kEsp && row.trials == 20) esp = &row;
    ASSERT_NE(esp, nullptr);
    EXPECT_EQ(esp->b.hits, 22);
    EXPECT_EQ(esp->b.trials, 60);
    EXPECT_NEAR(esp->b.pOne / 0.02980087001, 1, 1e-8);
}

}  // namespace
}  // namespace aumi::testing
