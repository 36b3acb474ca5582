// Printouts made by the program's own code: an AUMI.DAT image, its
// participant lines, and F1 on the participant form of the headless
// platform, which prints the lines and the mail-in report.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "eval/printout.h"
#include "platform/headless.h"
#include "platform/keys.h"
#include "review/form.h"
#include "review/review_support.h"
#include "support/fixture.h"

namespace aumi::testing {

// The five participant lines, each as typed (the form pads them to 33).
using Participant = std::array<std::string, 5>;

inline std::string line33(std::string s) {
    s.resize(33, ' ');
    return s;
}

// The printout of a data file image as the form's F1 prints it.
inline std::string printout(const DatImage& d, const Participant& who = {"ADA TESTER", "1 MAIN ST"},
                            const std::string& date = "02-03-1992",
                            std::function<double()> rnd = {}) {
    AppFixture f(d.bytes());
    for (int i = 0; i < 5; ++i) f.dat().setParticipantLine(i, line33(who[static_cast<size_t>(i)]));
    f.pf.today = date;
    if (rnd) f.pf.randomSource = std::move(rnd);
    f.pf.type(key::kF1);
    review::participantForm(f.app);
    EXPECT_EQ(f.pf.headlessPrinter().jobs.size(), 1u);
    return f.pf.headlessPrinter().jobs.empty() ? std::string() : f.pf.headlessPrinter().jobs[0];
}

// Frequencies of one table from a list of scores.
inline DatImage& scores(DatImage& d, int trials, float mode, std::initializer_list<int> list) {
    std::array<float, 41> f{};
    for (int s : list) f[static_cast<size_t>(s)] += 1;
    for (int s = 0; s <= trials; ++s)
        if (f[static_cast<size_t>(s)] != 0) d.freq(trials, mode, s, f[static_cast<size_t>(s)]);
    return d;
}

inline eval::ReadResult read(const std::string& text, const std::string& name = "AUMI.PRN") {
    return eval::readPrintouts(std::string_view(text), name);
}

}  // namespace aumi::testing
