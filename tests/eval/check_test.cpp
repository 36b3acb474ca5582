// Tampered printouts: one number or letter changed is flagged on the line
// where it no longer agrees with the rest.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "eval/eval_support.h"

namespace aumi::testing {
namespace {

// Replaces the first `from` on a line with `to`.
std::string edit(const std::string& text, int line, const std::string& from,
                 const std::string& to) {
    std::string l = lineOf(text, line);
    size_t i = l.find(from);
    EXPECT_NE(i, std::string::npos) << "line " << line << ": " << l;
    if (i == std::string::npos) return text;
    return withLine(text, line, l.replace(i, from.size(), to));
}

TEST(Checks, TamperedPrintoutsAreFlaggedOnTheRightLines) {
    DatImage d;
    saved(d, 20, 0, {5, 5, 8});
    const std::string good = printout(d);
    ASSERT_EQ(lineOf(good, at::kEspFreq20), "5:2  8:1  ");
    // The 20-trial score letter of slot 1 sits in column 28 of the coded line.
    const std::string coded = lineOf(good, at::kCoded);
    ASSERT_EQ(coded[27], 'I');  // score 8

    struct Case {
        const char* name;
        std::string text;
        std::set<int> lines;
        const char* message;  // a piece of the first finding
    };
    const Case cases[] = {
        {"one frequency changed",
         edit(good, at::kEspFreq20, "5:2", "5:3"),
         {at::kCoded + 3, at::kEspStats20, at::kTotalsE, at::kTotalsS, at::kLastFive20E},
         "20-trial top ten, slot 4: no score, where the frequency tables on lines 29 and 38 hold "
         "4 runs for the list"},
        {"one summary number changed",
         edit(good, at::kTotalsE, "18", "19"),
         {at::kTotalsE},
         "E: H 19 and T 60, but the ESP frequency tables hold 18 hits in 60 trials"},
        {"one coded letter changed",
         withLine(good, at::kCoded, coded.substr(0, 27) + "J" + coded.substr(28)),
         {at::kCoded},
         "codes score 9 of an ESP run, but the ESP frequencies on line 29 hold 0 such runs"},
        {"one printed statistic changed",
         edit(good, at::kEspStats20, "0.894", "0.900"),
         {at::kEspStats20},
         "ESP 20-trial statistics do not follow from the frequencies on line 29: ZS printed "
         "0.900, recomputed 0.894"},
        {"the copies of a participant line differ",
         withLine(good, 1, line33("ADA TESTER") + std::string(10, ' ') + "ADA TASTER"),
         {1},
         "the two copies of participant line 1 differ"},
        {"a generator count changed",
         edit(good, at::kLastFive20E,
              "  " +
                  std::to_string(
                      static_cast<int>(eval::readPrintouts(good, "x").printouts[0].gen4[0])) +
                  " ",
              "  1 "),
         {at::kLastFive20E},
         "the first generator test counts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = read(c.text);
        ASSERT_TRUE(r.errors.empty()) << r.errors[0].message;
        ASSERT_EQ(r.printouts.size(), 1u);
        auto findings = eval::checkPrintout(r.printouts[0]);
        std::set<int> lines;
        std::string all;
        for (const auto& f : findings) {
            lines.insert(f.line);
            all += f.message + "\n";
        }
        EXPECT_EQ(lines, c.lines) << all;
        EXPECT_NE(all.find(c.message), std::string::npos) << all;
    }
}

TEST(Checks, StatisticsOnAnExactHalfAreRoundedAsTheReportRoundsThem) {
    // Sixteen runs make means of k/16: 5.0625 and 4.9375 print as 5.063 and
    // 4.938 (half away from zero), where printf alone would give 5.062 and
    // 4.937. A recomputation that rounds a half to even flags these
    // printouts falsely.
    const std::pair<const char*, std::function<void(DatImage&)>> cases[] = {
        {"mean 5.0625",
         [](DatImage& d) {
             saved(d, 20, 0, {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 6});
         }},
        {"mean 4.9375",
         [](DatImage& d) {
             saved(d, 20, 1, {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 4});
         }},
    };
    for (const auto& [name, build] : cases) {
        SCOPED_TRACE(name);
        DatImage d;
        build(d);
        const std::string text = printout(d);
        ASSERT_NE(text.find(name[5] == '5' ? "5.063" : "4.938"), std::string::npos);
        auto r = read(text);
        ASSERT_EQ(r.printouts.size(), 1u);
        auto findings = eval::checkPrintout(r.printouts[0]);
        EXPECT_TRUE(findings.empty()) << findings[0].message;
    }
}

}  // namespace
}  // namespace aumi::testing
