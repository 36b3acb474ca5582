#include "review/report.h"

#include <array>
#include <cmath>

#include "core/numtext.h"
#include "format/coding.h"
#include "format/layout.h"
#include "review/stats.h"
#include "review/values.h"

namespace aumi::review {

namespace {

constexpr int kSections = 3;

struct Tables {
    std::array<std::array<char, kSections>, store::kTopTen> letter{};
    std::array<std::array<std::string, kSections>, store::kTopTen> details;
    std::array<std::array<std::string, kSections>, store::kTopTen> runNumber;
};

char filler(App& app) {
    return format::coding::fillerLetter(app.pf.rnd());
}

std::string padded(std::string s) {
    s.resize(kDetailsWidth, ' ');
    return s;
}

// One summary line: label, H and T, and the z-score of the hits against
// chance (p = 1/4, variance 0.1875 per trial).
std::string totalsLine(std::string_view label, float h, float t) {
    float z = 0;
    if (t > 0) z = (h - 0.25f * t) / std::sqrt(0.1875f * t);
    return std::string(label) + formatUsing(h, format::layout::kTotalsCountMask) +
           formatUsing(t, format::layout::kTotalsCountMask) +
           formatUsing(z, format::layout::kTotalsZMask) + "\n";
}

// The scores of a last-five list, newest first, in plain number printing.
std::string lastFive(store::Views& dat, int start) {
    std::string s;
    for (int i = 0; i < store::kLastFiveLen; ++i) {
        float v = checkedScore(dat.cell(start + i), "a last-five score");
        if (v != -1) s += numberText(v);
    }
    return s;
}

// Draws n whole numbers from 1 to k; gives the counts and Pearson's
// chi-square against 50 expected per value.
template <size_t K>
float generatorTest(App& app, int draws, std::array<float, K>& counts) {
    for (int i = 0; i < draws; ++i) {
        double x = app.pf.rnd() * static_cast<double>(K);
        auto v = static_cast<size_t>(x >= 0 && x < static_cast<double>(K) ? x : 0);
        counts[v] += 1;
    }
    float chi = 0;
    for (float c : counts) chi += (c - 50) * (c - 50) / 50;
    return chi;
}

}  // namespace

std::string detailsText(const store::ScoreRecord& r) {
    return twoDigits(r.month) + "/" + twoDigits(r.day) + "/" + twoDigits(r.year) +
           (r.mode == 0 ? " E" : " P") + numStr(r.outsideColour) + numStr(r.targetColour) +
           (r.soundFlag == 1 ? " F" : " n");
}

namespace {

// The header line: the date, then after "PL:" the run guard and the abort
// counter; a blank line follows. Returns false, with only the date part
// printed, when the printer has failed since the job was opened (the
// participant lines or this header): the rest of the report is not tried.
bool printHeader(App& app, Printout& out) {
    auto& dat = *app.dat;
    out.line(std::string(format::layout::kHeaderIndent, ' ') + app.pf.date() +
             std::string(format::layout::kPlMark));
    if (out.failed()) return false;
    out.line(numberText(dat.settingsField(store::kRunGuard)));
    out.line(numberText(dat.settingsField(store::kAbortCounter)) + "\n");
    out.line("\n");
    return true;
}

// The three top-ten lists side by side: each slot's details, coded score and
// run number. An empty slot draws its filler letter here, list by list,
// before the coded listing draws its own.
Tables collectTables(App& app) {
    auto& dat = *app.dat;
    Tables tab;
    for (int k = 0; k < kSections; ++k) {
        int first = store::listBase(kTrialsCounts[static_cast<size_t>(k)]);
        for (int j = 0; j < store::kTopTen; ++j) {
            store::ScoreRecord r = dat.record(first + j);
            float score = checkedScore(r.score, "a saved score");
            auto ju = static_cast<size_t>(j);
            auto ku = static_cast<size_t>(k);
            if (score == -1) {
                tab.letter[ju][ku] = filler(app);
                continue;
            }
            tab.details[ju][ku] = detailsText(r).substr(0, kDetailsWidth);
            tab.letter[ju][ku] = format::coding::encodeScore(static_cast<int>(score));
            tab.runNumber[ju][ku] = numStr(r.runNumber);
        }
    }
    return tab;
}

// One line a slot: the details of its 20-, 30- and 40-trial runs.
void printDetailsTable(const Tables& tab, Printout& out) {
    for (size_t j = 0; j < store::kTopTen; ++j) {
        const std::string gap(format::layout::kDetailsGap);
        out.line(padded(tab.details[j][0]) + gap + padded(tab.details[j][1]) + gap +
                 padded(tab.details[j][2]) + "\n");
    }
}

// One line a slot: nine groups of two fillers, then a group for each trials
// count holding the score letter and a filler, then the run numbers of the
// slot's saved runs.
void printCodedListing(App& app, const Tables& tab, Printout& out) {
    for (size_t j = 0; j < store::kTopTen; ++j) {
        std::string line;
        for (int g = 0; g < format::layout::kFillerGroups; ++g) {
            line += filler(app);
            line += filler(app);
            line += ' ';
        }
        for (size_t k = 0; k < kSections; ++k) {
            line += tab.letter[j][k];
            line += filler(app);
            line += ' ';
        }
        line += tab.runNumber[j][0] + tab.runNumber[j][1] + tab.runNumber[j][2];
        out.line(line + "\n");
    }
}

// Hits, trials and z-score for ESP, PK and both together.
void printTotals(App& app, Printout& out) {
    auto& dat = *app.dat;
    out.line("\n");
    out.line(std::string(format::layout::kSummaryHeader) + "\n");
    float hE = checkedCount(dat.cell(store::kHitsEsp), "the ESP hit total");
    float tE = checkedCount(dat.cell(store::kTrialsEsp), "the ESP trial total");
    float hP = checkedCount(dat.cell(store::kHitsPk), "the PK hit total");
    float tP = checkedCount(dat.cell(store::kTrialsPk), "the PK trial total");
    out.line(totalsLine(format::layout::kTotalsLabels[0], hE, tE));
    out.line(totalsLine(format::layout::kTotalsLabels[1], hP, tP));
    out.line(totalsLine(format::layout::kTotalsLabels[2], hE + hP, tE + tP));
    out.line("\n");
}

// The last-five lists; the 20-trial lines also carry a test of the random
// generator: counts of 200 draws from 1 to 4 (ESP) and of 500 from 1 to 10
// (PK), each with its chi-square.
void printLastFiveAndGeneratorTests(App& app, Printout& out) {
    auto& dat = *app.dat;
    const auto& labels = format::layout::kLastFiveLabels;
    std::string line =
        std::string(labels[0]) + lastFive(dat, store::lastFiveStart(Trials::k20, Mode::kEsp));
    std::array<float, 4> four{};
    float chi4 = generatorTest(app, format::layout::kGenerator4Draws, four);
    line += format::layout::kGeneratorGap;
    for (float c : four) line += numberText(c);
    out.line(line + numberText(chi4) + "\n");

    line = std::string(labels[1]) + lastFive(dat, store::lastFiveStart(Trials::k20, Mode::kPk));
    std::array<float, 10> ten{};
    float chi10 = generatorTest(app, format::layout::kGenerator10Draws, ten);
    line += format::layout::kGeneratorGap;
    for (float c : ten) line += numberText(c);
    out.line(line + formatUsing(chi10, format::layout::kChi10Mask) + "\n");

    out.line(std::string(labels[2]) + lastFive(dat, store::lastFiveStart(Trials::k30, Mode::kEsp)) +
             "\n");
    out.line(std::string(labels[3]) + lastFive(dat, store::lastFiveStart(Trials::k40, Mode::kEsp)) +
             "\n");
}

}  // namespace

void mailInReport(App& app, Printout& out) {
    if (!printHeader(app, out)) return;
    Tables tab = collectTables(app);
    printDetailsTable(tab, out);
    printCodedListing(app, tab, out);
    runStatistics(app, out, Mode::kEsp);
    runStatistics(app, out, Mode::kPk);
    printTotals(app, out);
    printLastFiveAndGeneratorTests(app, out);
    out.line(std::string(format::layout::kEnd));
}

}  // namespace aumi::review
