// Printouts made by the program's own code: an AUMI.DAT image filled by
// saving runs, its participant lines, and F1 on the participant form of the
// headless platform, which prints the lines and the mail-in report.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "backends/headless/headless.h"
#include "eval/judge/check.h"
#include "eval/judge/evaluate.h"
#include "eval/judge/evaluated.h"
#include "eval/judge/pool.h"
#include "eval/judge/words.h"
#include "eval/read/printout.h"
#include "eval/write/csv.h"
#include "eval/write/report.h"
#include "platform/key.h"
#include "review/form.h"
#include "review/review_support.h"
#include "store/save.h"
#include "store/settings_block.h"
#include "support/fixture.h"

namespace key = aumi::platform::keys;

namespace aumi::testing {

// The five participant lines, each as typed (the form pads them to 33).
using Participant = std::array<std::string, 5>;

inline std::string line33(std::string s) {
    s.resize(33, ' ');
    return s;
}

// Saves runs of one trials count and mode as finished user runs do.
inline DatImage& saved(DatImage& d, int trials, float mode, const std::vector<int>& scores) {
    for (int s : scores) {
        store::saveRun(d.v, {.date = "02-03-1992",
                             .hits = s,
                             .trials = store::trialsOf(trials),
                             .mode = store::modeOf(mode),
                             .outsideColour = 3,
                             .targetColour = 1});
    }
    return d;
}

// The printout of a data file image as the form's F1 prints it.
// runGuard is what the guard holds when the report is printed: -1 after a
// user run whose save did not complete (the program's start has long
// passed).
inline std::string printout(const DatImage& d, const Participant& who = {"ADA TESTER", "1 MAIN ST"},
                            const std::string& date = "02-03-1992", float runGuard = 0) {
    AppFixture f(d.bytes());
    f.dat().setSettingsField(store::kRunGuard, runGuard);
    for (int i = 0; i < 5; ++i) f.dat().setParticipantLine(i, line33(who[static_cast<size_t>(i)]));
    f.pf.today = date;
    f.pf.type(key::kF1);
    review::participantForm(f.app);
    EXPECT_EQ(f.pf.headlessPrinter().jobs.size(), 1u);
    return f.pf.headlessPrinter().jobs.empty() ? std::string() : f.pf.headlessPrinter().jobs[0];
}

inline eval::ReadResult read(const std::string& text, const std::string& name = "AUMI.PRN") {
    return eval::readPrintouts(std::string_view(text), name);
}

inline eval::Evaluated evaluated(const eval::Printout& p) {
    eval::Evaluated x;
    x.findings = eval::checkPrintout(p);
    x.e = eval::evaluate(p);
    x.p = p;
    return x;
}

// The line numbers of a printout that starts on line 1 (56 lines, the
// layout's own count).
static_assert(format::layout::printoutLines() == 56);
namespace at {
inline constexpr int kHeader = 6;
inline constexpr int kCoded = 18;  // slot 1
inline constexpr int kEspFreq20 = 29;
inline constexpr int kEspStats20 = 34;
inline constexpr int kPkFreq20 = 38;
inline constexpr int kTotalsE = 48;
inline constexpr int kTotalsS = 50;
inline constexpr int kLastFive20E = 52;
inline constexpr int kLines = 56;
}  // namespace at

// Replaces the text of one line (1-based) of a printout.
inline std::string withLine(const std::string& text, int line, const std::string& replacement) {
    std::vector<std::string> lines;
    size_t i = 0;
    while (i < text.size()) {
        size_t j = text.find('\n', i);
        if (j == std::string::npos) j = text.size();
        lines.push_back(text.substr(i, j - i));
        i = j + 1;
    }
    lines.at(static_cast<size_t>(line - 1)) = replacement;
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

inline std::string lineOf(const std::string& text, int line) {
    size_t i = 0;
    for (int n = 1; n < line; ++n) i = text.find('\n', i) + 1;
    return text.substr(i, text.find('\n', i) - i);
}

}  // namespace aumi::testing
