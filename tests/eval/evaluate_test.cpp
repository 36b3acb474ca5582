// Printouts of AUMI.DAT fixtures, made by the report code, read back: the
// decoded top-ten scores, the verdict of the checks and the exact figures.
//
// Expected p-values, intervals and chi-square tails were computed outside
// this code with Python 3.11: exact binomial sums over fractions.Fraction
// (one-sided P(X >= k); two-sided as the sum of all outcomes no likelier
// than k, relative tolerance 1e-7), Clopper-Pearson ends by solving the
// regularised incomplete beta function for 0.025 / 0.975 with mpmath 1.3
// at 40 digits, and chi-square upper tails with mpmath's regularised
// incomplete gamma function. The 9-of-20 two-sided value 0.06524 is also
// what R's binom.test(9, 20, 0.25) prints. The variance test is two-sided:
// twice the smaller chi-square tail (SciPy 1.x, chi2.sf and chi2.cdf); its
// lower tail is at least the chance that all runs score the same, summed
// over fractions.Fraction.
#include <gtest/gtest.h>

#include <boost/math/distributions/binomial.hpp>
#include <cmath>
#include <functional>

#include "eval/eval_support.h"

namespace aumi::testing {
namespace {

struct Expect {
    int mode;    // eval::kEsp, kPk, kBoth
    int trials;  // 20, 30, 40, 0 = all
    double hits, of, pOne, pTwo, ciLow, ciHigh;
    double varChi2 = -1, varP = -1;  // -1: no variance test
};

struct Fixture {
    const char* name;
    std::function<void(DatImage&)> build;
    std::array<std::vector<int>, 3> top;  // decoded top-ten scores per trials count
    std::vector<Expect> rows;             // a selection of the rows
    size_t rowCount;
};

void near(double got, double want, const char* what) {
    // The expectations carry ten significant digits.
    if (want == 0) {
        EXPECT_EQ(got, 0) << what;
    } else {
        EXPECT_NEAR(got / want, 1.0, 1e-8) << what;
    }
}

const eval::Row* find(const eval::Evaluation& e, int mode, int trials) {
    for (const auto& r : e.rows)
        if (r.mode == mode && r.trials == trials) return &r;
    return nullptr;
}

// A row of a temporary evaluation would be gone before it is read.
const eval::Row* find(const eval::Evaluation&& e, int mode, int trials) = delete;

TEST(Evaluate, FixturesReadBackWithDecodedScoresCleanChecksAndExactFigures) {
    using eval::kBoth;
    using eval::kEsp;
    using eval::kPk;
    const Fixture fixtures[] = {
        {"fresh file", [](DatImage&) {}, {}, {}, 0},
        {"one run of 9 in 20",
         [](DatImage& d) { saved(d, 20, 0, {9}); },
         {{{9}, {}, {}}},
         {{kEsp, 20, 9, 20, 0.04092516771, 0.06523779257, 0.2305778968, 0.684721867}},
         2},
        {"scores 5, 5, 8",
         [](DatImage& d) {
             saved(d, 20, 0, {5, 5, 8});
         },
         {{{8, 5, 5}, {}, {}}},
         {{kEsp, 20, 18, 60, 0.2247383787, 0.372321045, 0.1884514454, 0.4320831339, 1.6,
           0.8986579282}},
         2},
        {"PK only",
         [](DatImage& d) {
             saved(d, 40, 1, {25, 12, 10, 9});
         },
         {{{}, {}, {25, 12, 10, 9}}},
         {{kPk, 40, 56, 160, 0.003050531986, 0.00456092062, 0.2763879961, 0.4292834341,
           22.133333333, 1.223879539e-4}},
         2},
        {"full tables",
         [](DatImage& d) {
             saved(d, 20, 0, {3, 4, 5, 5, 6, 6, 7, 8, 9, 10, 11, 12});
             saved(d, 20, 1, {4, 6});
             saved(d, 30, 1, {7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17});
             saved(d, 40, 0, {8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19});
         },
         {{{12, 11, 10, 9, 8, 7, 6, 6, 6, 5},
           {17, 16, 15, 14, 13, 12, 11, 10, 9, 8},
           {19, 18, 17, 16, 15, 14, 13, 12, 11, 10}}},
         {{kEsp, 20, 86, 240, 0.0001232646874, 0.0001824577409, 0.2976742886, 0.4225402081,
           23.911111111, 0.02622640703},
          {kPk, 20, 10, 40, 0.5604602683, 1, 0.1269147989, 0.4119619802, 0.53333333333,
           0.9304176369},
          {kBoth, 20, 96, 280, 0.0003245451122, 0.0005325936811, 0.2874014127, 0.4016798832,
           26.59047619, 0.02829757631},
          {kPk, 30, 132, 330, 1.543081712e-09, 2.286764436e-09, 0.3467367568, 0.4550749896,
           19.555555556, 0.06749593359},
          {kEsp, 40, 162, 480, 1.11580733e-05, 1.834033437e-05, 0.295271077, 0.3817456395,
           19.066666667, 0.1198145384},
          {kEsp, 0, 248, 720, 9.879131445e-09, 1.518472856e-08, 0.3097388428, 0.3804309254},
          {kBoth, 0, 390, 1090, 1.748944485e-15, 3.250333207e-15, 0.3292988054, 0.3870676984}},
         8},  // both: 20 trials and all; 30 and 40 have one mode only
        {"aborted runs",
         [](DatImage& d) {
             saved(d, 30, 0, {10, 12});
             d.v.setSettingsField(store::kAbortCounter, 4);
         },
         {{{}, {12, 10}, {}}},
         {{kEsp, 30, 22, 60, 0.02980087001, 0.05101582778, 0.2459406104, 0.5010307176,
           0.35555555556, 0.8980300248}},
         2},
    };
    for (const Fixture& fx : fixtures) {
        SCOPED_TRACE(fx.name);
        DatImage d;
        fx.build(d);
        auto r = read(printout(d));
        ASSERT_TRUE(r.errors.empty()) << r.errors[0].message;
        ASSERT_EQ(r.printouts.size(), 1u);
        const eval::Printout& p = r.printouts[0];
        EXPECT_EQ(p.firstLine, 1);
        EXPECT_EQ(p.lastLine, at::kLines);
        EXPECT_EQ(p.participant[0], "ADA TESTER");
        for (size_t k = 0; k < 3; ++k) {
            std::vector<int> got;
            for (const auto& s : p.top[k])
                if (s.run) got.push_back(s.run->score);
            EXPECT_EQ(got, fx.top[k]) << "trials " << eval::kTrialsCounts[k];
        }
        auto findings = eval::checkPrintout(p);
        EXPECT_TRUE(findings.empty()) << findings[0].message;

        eval::Evaluation e = eval::evaluate(p);
        EXPECT_EQ(e.rows.size(), fx.rowCount);
        for (const Expect& x : fx.rows) {
            const eval::Row* row = find(e, x.mode, x.trials);
            ASSERT_NE(row, nullptr) << eval::modeName(x.mode) << " " << x.trials;
            EXPECT_EQ(row->b.hits, x.hits);
            EXPECT_EQ(row->b.trials, x.of);
            near(row->b.pOne, x.pOne, "one-sided p");
            near(row->b.pTwo, x.pTwo, "two-sided p");
            near(row->b.ciLow, x.ciLow, "interval, low end");
            near(row->b.ciHigh, x.ciHigh, "interval, high end");
            near(row->b.effect, x.hits / x.of - 0.25, "effect");
            near(row->b.cohenH, 2 * std::asin(std::sqrt(x.hits / x.of)) - 2 * std::asin(0.5),
                 "Cohen's h");
            if (x.varChi2 < 0) {
                EXPECT_FALSE(row->varChi2.has_value());
            } else {
                ASSERT_TRUE(row->varChi2.has_value());
                near(*row->varChi2, x.varChi2, "variance chi-square");
                near(row->varP, x.varP, "variance p");
            }
        }
    }
}

TEST(Evaluate, ExtremeCountsStayFiniteAndInRange) {
    // Boundary outcomes of the exact test, with values from the same
    // independent source: 0 of 40 (the interval's upper end is
    // 1 - 0.025^(1/40)) and 40 of 40 (p = 0.25^40).
    auto none = eval::binomialTest(0, 40);
    EXPECT_EQ(none.pOne, 1);
    EXPECT_EQ(none.ciLow, 0);
    near(none.ciHigh, 0.08809730288, "upper end for 0 of 40");
    near(none.pTwo, 2.236114323e-05, "two-sided for 0 of 40");
    auto all = eval::binomialTest(40, 40);
    near(all.pOne, std::pow(0.25, 40), "40 of 40");
    EXPECT_EQ(all.ciHigh, 1);
    // A table far beyond any printout's size gives figures, not a failure.
    auto big = eval::binomialTest(2.5e8 + 200000, 1e9);
    EXPECT_GT(big.pOne, 0);
    EXPECT_LT(big.pOne, 1e-6);
    EXPECT_LT(big.ciLow, big.rate);
    EXPECT_GT(big.ciHigh, big.rate);
}

TEST(Evaluate, TwoSidedCountsEveryOutcomeNoLikelierThanTheOneSeen) {
    // The definition summed term by term with Boost's binomial pdf, against
    // the figure that finds the other side's cut by a search: odd and even
    // sizes, both tails, the mode, and outcomes so rare that the cut lies
    // far from the mirror image of the outcome.
    using Binom = boost::math::binomial_distribution<double>;
    for (int n : {1, 2, 3, 7, 10, 20, 37, 100, 1000}) {
        Binom d(n, 0.25);
        for (int x = 0; x <= n; x += n > 100 ? 7 : 1) {
            const double px = boost::math::pdf(d, x) * (1 + 1e-7);
            long double want = 0;
            for (int i = n; i >= 0; --i) {
                double pi = boost::math::pdf(d, i);
                if (pi <= px) want += pi;
            }
            double got = eval::binomialTest(x, n).pTwo;
            SCOPED_TRACE(::testing::Message() << x << " of " << n);
            if (4 * x == n) {
                EXPECT_EQ(got, 1);
            } else if (want < 1e-280) {
                EXPECT_LE(got, 1e-280);  // beyond the range of double
            } else {
                EXPECT_NEAR(got / static_cast<double>(std::min(want, 1.0L)), 1.0, 1e-9);
            }
        }
    }
}

}  // namespace
}  // namespace aumi::testing

namespace aumi::testing {
namespace {

TEST(Evaluate, HolmAdjustsEveryClaimOfTheFamily) {
    // p = 0.01, 0.04, 0.03, 0.005: sorted, 4 x 0.005 = 0.02, 3 x 0.01 = 0.03,
    // 2 x 0.03 = 0.06 and 1 x 0.04, raised to the 0.06 before it (exact
    // fractions). Two claims hold at 5 %.
    std::vector<eval::Row> rows(4);
    const double p[] = {0.01, 0.04, 0.03, 0.005};
    for (size_t i = 0; i < 4; ++i) {
        rows[i].trials = 0;
        rows[i].b.pTwo = p[i];
        rows[i].b.lgTwo = std::log10(p[i]);
    }
    const auto tests = eval::family(rows);
    ASSERT_EQ(tests.size(), 4u);
    const double want[] = {0.03, 0.06, 0.06, 0.02};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(tests[i].adjusted.p, want[i], 1e-12) << i;
        EXPECT_NEAR(*rows[i].hitsAdjusted, want[i], 1e-12) << i;
        EXPECT_EQ(tests[i].claim(), want[i] < 0.05) << i;
    }
}

TEST(Evaluate, ScoresTooAlikeAndExtremesKeepDefinedConsistentFigures) {
    // Four runs of 20 all scoring 5: variance 0, so the lower tail is the
    // chance that all four score alike, sum of P(X = s)^4, and the two-sided
    // p twice that: 0.008588730522 (fractions.Fraction).
    DatImage d;
    saved(d, 20, 0, {5, 5, 5, 5});
    auto r = read(printout(d));
    ASSERT_EQ(r.printouts.size(), 1u);
    const eval::Evaluation e = eval::evaluate(r.printouts[0]);
    const eval::Row* row = find(e, eval::kEsp, 20);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(*row->varChi2, 0);
    EXPECT_EQ(row->varSide, -1);
    near(row->varP, 0.008588730522, "two-sided variance p of equal scores");

    // 500 equal scores of 20 trials: log10 of twice the sum of P(X = s)^500
    // is -346.6675930331 (fractions.Fraction), far below a double.
    eval::Tables many;
    for (auto& mode : many)
        for (size_t k = 0; k < 3; ++k)
            mode[k].assign(static_cast<size_t>(eval::kTrialsCounts[k]) + 1, 0);
    many[0][0][5] = 500;
    // 1000 runs of 40 hits in 40: P(X >= 40000) = 0.25^40000, log10
    // -24082.3996531185; no outcome below the mean is as unlikely, so the
    // two-sided p is the same.
    many[1][2][40] = 1000;
    eval::Evaluation all;
    all.rows = eval::evaluateTables(many, true);
    for (const eval::Row& x : all.rows) {
        SCOPED_TRACE(std::string(eval::modeName(x.mode)) + std::to_string(x.trials));
        EXPECT_FALSE(std::isnan(x.b.lgOne) || std::isnan(x.b.lgTwo) || std::isnan(x.varP));
        EXPECT_GE(x.b.lgTwo, x.b.lgOne);
        EXPECT_GE(x.b.pTwo, x.b.pOne);
    }
    const eval::Row* same = find(all, eval::kEsp, 20);
    ASSERT_NE(same, nullptr);
    EXPECT_NEAR(same->varLg, -346.6675930331, 1e-6);
    EXPECT_EQ(same->varP, 0);
    const eval::Row* best = find(all, eval::kPk, 40);
    ASSERT_NE(best, nullptr);
    EXPECT_NEAR(best->b.lgOne, -24082.3996531185, 1e-6);
    EXPECT_NEAR(best->b.lgTwo, best->b.lgOne, 1e-6);
    EXPECT_EQ(eval::formatP(eval::PValue{best->b.pTwo, best->b.lgTwo}),
              "< 1e-300 (log10 -24082.4)");
    EXPECT_EQ(eval::formatP(best->b.pOne), "< 1e-300");
}

}  // namespace
}  // namespace aumi::testing
