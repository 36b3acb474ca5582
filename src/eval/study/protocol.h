// A study's protocol: what an evaluator declares before the first trial (the
// data that count, the hypothesis, the error rate and the design), read
// from a TOML file. Its fingerprint is the SHA-256 of its meaning, written
// out in one canonical form, so that comments, blank lines, spacing and
// the order of keys do not change it and every change of what it declares
// does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace aumi::eval::study {

// The hit rate against chance (25 %).
enum class Side { kAbove, kBelow, kDifferent };

struct Protocol {
    std::string title;
    int mode = 0;  // kEsp or kPk
    int trialsPerRun = 20;
    int runsPerParticipant = 0;
    Side side = Side::kAbove;
    double errorRate = 0.05;

    bool sequential = false;
    // Fixed design: the participants planned.
    int participants = 0;
    // Sequential design: the beta prior on the hit rate (restricted to the
    // side of the hypothesis), the Bayes factors at which the study stops
    // (for an effect at supportEffect or more, for chance at
    // 1/supportChance or less), and the checkpoints in trials, the last of
    // which is the maximum.
    double priorA = 1;
    double priorB = 1;
    double supportEffect = 10;
    double supportChance = 10;
    std::vector<int64_t> checkpoints;

    int64_t trialsPerParticipant() const { return int64_t(trialsPerRun) * runsPerParticipant; }
    int64_t maximum() const { return checkpoints.empty() ? 0 : checkpoints.back(); }
};

// The canonical text of a protocol's meaning: one "key = value" line per
// declared value in a fixed order, numbers in their shortest exact form.
std::string canonicalText(const Protocol& p);
// The SHA-256 of the canonical text, 64 lowercase hex digits.
std::string fingerprint(const Protocol& p);

// Reads a protocol from TOML text. False with every problem in *errors
// (each naming its key, and its line where the file has one).
bool parseProtocol(const std::string& text, Protocol& out, std::vector<std::string>* errors);
// The same from a file; a file that cannot be read is one error.
bool readProtocol(const std::string& path, Protocol& out, std::vector<std::string>* errors);

// "above", "below" or "different".
const char* sideName(Side s);

}  // namespace aumi::eval::study
