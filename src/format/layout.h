// The lines of a mail-in printout, described once: the participant form and
// the report print them from these texts, masks and counts, and aumi-eval
// reads printouts back by the same description. Pure layout: no machine,
// no data file, so that the evaluator's library may include it.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "core/settings.h"

namespace aumi::format::layout {

// Participant lines: each line's text, 33 characters, then 10 blanks and the
// same 33 characters again.
inline constexpr int kParticipantLines = 5;
inline constexpr size_t kParticipantWidth = 33;
inline constexpr size_t kParticipantGap = 10;

// Header: 40 blanks, the date "MM-DD-YYYY", the mark, then the run guard and
// the abort counter in plain number printing.
inline constexpr size_t kHeaderIndent = 40;
inline constexpr std::string_view kPlMark = "       PL:";
inline constexpr std::string_view kPlLabel = "PL:";

// Details table: one line per top-ten slot, the 20-, 30- and 40-trial
// fields side by side, each 24 characters, two blanks between them.
inline constexpr int kTopTen = 10;
using aumi::kTrialsCounts;
inline constexpr int kSections = static_cast<int>(kTrialsCounts.size());  // 20, 30 and 40 trials
inline constexpr size_t kDetailsWidth = 24;
inline constexpr std::string_view kDetailsGap = "  ";
inline constexpr size_t kDetailsColumn(size_t section) {
    return section * (kDetailsWidth + kDetailsGap.size());
}

// Coded listing: twelve groups of two letters and a blank; the first letter
// of the last three groups codes the 20-, 30- and 40-trial score of the
// slot; the run numbers of the slot's saved runs follow.
inline constexpr int kCodedGroups = 12;
inline constexpr int kFillerGroups = kCodedGroups - kSections;

// Statistics block, printed for ESP, then for PK: an empty line, one
// frequency line per trials count ("score:count" and two blanks per score
// seen), an empty line, the header and one line per trials count.
inline constexpr char kFrequencyColon = ':';
inline constexpr std::string_view kFrequencyGap = "  ";
inline constexpr std::string_view kStatsHeader = "      RT     MX      ZS        V        CS";
inline constexpr std::string_view kRunsMask = "#####  ";
inline constexpr std::string_view kMeanMask = "##.###  ";
inline constexpr std::string_view kVarianceMask = "####.###  ";
// The label of a statistics line: "20:", "30:" or "40:".
inline constexpr std::array<std::string_view, kSections> kStatsLabels = {"20:", "30:", "40:"};

// Summary: an empty line, the header, the E:, P: and S: lines (hits,
// trials, z), an empty line and the four last-five lines; the first two
// carry the generator tests after a gap.
inline constexpr std::string_view kSummaryHeader = "      H       T      ZS";
inline constexpr std::array<std::string_view, 3> kTotalsLabels = {"E:", "P:", "S:"};
inline constexpr std::string_view kTotalsCountMask = "######  ";
inline constexpr std::string_view kTotalsZMask = "##.###";
inline constexpr std::array<std::string_view, 4> kLastFiveLabels = {"20 E  ", "20 P  ", "30    ",
                                                                    "40    "};
inline constexpr int kLastFiveLength = 5;
inline constexpr std::string_view kGeneratorGap = "  ";
inline constexpr int kGenerator4Draws = 200;
inline constexpr int kGenerator10Draws = 500;
inline constexpr std::string_view kChi10Mask = "##.##";
inline constexpr std::string_view kEnd = "\f\n";

// The parts of a printout in printing order, with how many lines each
// takes. An empty line separates parts where the report prints one.
enum class Part {
    kParticipant,
    kHeader,
    kEmpty,
    kDetails,
    kCoded,
    kFrequencies,
    kStatsHeader,
    kStats,
    kSummaryHeader,
    kTotals,
    kLastFive,
    kEnd,
};
struct Section {
    Part part;
    int lines;
};
inline constexpr std::array<Section, 21> kPrintout = {{
    {Part::kParticipant, kParticipantLines},
    {Part::kHeader, 1},
    {Part::kEmpty, 1},
    {Part::kDetails, kTopTen},
    {Part::kCoded, kTopTen},
    // ESP
    {Part::kEmpty, 1},
    {Part::kFrequencies, kSections},
    {Part::kEmpty, 1},
    {Part::kStatsHeader, 1},
    {Part::kStats, kSections},
    // PK
    {Part::kEmpty, 1},
    {Part::kFrequencies, kSections},
    {Part::kEmpty, 1},
    {Part::kStatsHeader, 1},
    {Part::kStats, kSections},
    // Summary
    {Part::kEmpty, 1},
    {Part::kSummaryHeader, 1},
    {Part::kTotals, 3},
    {Part::kEmpty, 1},
    {Part::kLastFive, 4},
    {Part::kEnd, 1},
}};

// The lines of a whole printout, participant lines and form feed included.
constexpr int printoutLines() {
    int n = 0;
    for (const Section& s : kPrintout) n += s.lines;
    return n;
}

}  // namespace aumi::format::layout
