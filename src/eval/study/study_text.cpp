/*
 * Turns a protocol, its simulated operating characteristics and a study's result into the text
 * aumi-eval prints. Each paragraph goes through wrapped, which fills words up to column 79 with
 * separate indents for the first and the later lines, while fixed, percent, pText and bfText shape
 * numbers so that tiny p-values and huge Bayes factors stay readable. writeProtocol serves both
 * the protocol check and writeStudy, so a test's report repeats the protocol in the same words
 * under its fingerprint. The confirmatory report lists each participant's runs before the result,
 * which takes a fixed or a sequential shape as the protocol declares.
 */
#include "eval/study/study_text.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "eval/read/printable.h"

namespace aumi::eval::study {

namespace {

// Text to 80 columns: words filled up to 79, the first line indented by
// `first`, the others by `rest`.
std::string wrapped(const std::string& text, size_t first = 2, size_t rest = 4) {
    // A word longer than the width is left whole on a line of its own, since a line breaks only
    // once it already holds a word.
    constexpr size_t kWidth = 79;
    std::string out(first, ' ');
    size_t col = first;
    bool fresh = true;
    size_t i = 0;
    while (i < text.size()) {
        // find gives npos when no space is left; min turns that into the text's end, so the last
        // word is taken and i steps past the end, ending the loop.
        const size_t j = std::min(text.find(' ', i), text.size());
        const std::string word = text.substr(i, j - i);
        i = j + 1;
        // Runs of spaces give empty words, which are skipped, so the input's spacing never reaches
        // the output.
        if (word.empty()) continue;
        // A word moves to a new line when the space and the word would pass column 79: at column
        // 75 a 4-letter word needs 75 + 1 + 4 = 80 and goes to a line indented by rest.
        if (!fresh && col + 1 + word.size() > kWidth) {
            out += "\n" + std::string(rest, ' ');
            col = rest;
            fresh = true;
        }
        if (!fresh) {
            out += ' ';
            ++col;
        }
        out += word;
        col += word.size();
        fresh = false;
    }
    return out + "\n";
}

std::string fixed(double v, int decimals) {
    char buf[64];
    // %.*f rounds to the given number of decimals, so fixed(0.04999, 2) gives "0.05".
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

std::string percent(double share) {
    return fixed(100 * share, 2) + " %";
}

// Three shapes by size: 0.0123 prints as 0.0123, 0.00042 as 4.20e-04, and a p below kTinyP as its
// log10 from p.lg, since the value itself is not printed.
std::string pText(const PValue& p) {
    if (p.p >= 0.001) return fixed(p.p, 4);
    if (p.p >= kTinyP) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.2e", p.p);
        return buf;
    }
    return "< 1e-300 (log10 " + fixed(p.lg, 1) + ")";
}

std::string bfText(double logBf) {
    // logBf is a natural log; dividing by ln 10 gives its log10, which picks the shape. Within
    // three decades it prints with three decimals (logBf 2.3 gives 9.974), beyond that with three
    // significant digits, past 300 decades as a power of ten, and an infinite log only names its
    // direction.
    const double lg = logBf / std::log(10.0);
    if (std::isinf(lg)) return lg > 0 ? "above 1e300" : "below 1e-300";
    if (std::abs(lg) < 3) return fixed(std::exp(logBf), 3);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3g", std::exp(logBf));
    return std::abs(lg) < 300 ? buf : "10^" + fixed(lg, 1);
}

std::string sideWords(Side s) {
    switch (s) {
        case Side::kAbove:
            return "above 25 % (chance)";
        case Side::kBelow:
            return "below 25 % (chance)";
        case Side::kDifferent:
            return "different from 25 % (chance), either way";
    }
    // Reached only for a value outside the three enumerators.
    return "";
}

std::string priorWords(const Protocol& p) {
    std::string w = "beta(" + fixed(p.priorA, 3) + ", " + fixed(p.priorB, 3) + ")";
    // Drop the zeros of whole numbers: beta(1, 1), not beta(1.000, 1.000).
    auto trim = [](std::string s) {
        std::string out;
        for (size_t i = 0; i < s.size(); ++i) {
            // A point and the zeros after it are dropped unless a non-zero digit follows: 1.000
            // becomes 1, while 0.500 and 2.050 stay as they are, their trailing zeros included.
            if (s[i] == '.') {
                size_t j = i + 1;
                while (j < s.size() && s[j] == '0') ++j;
                if (j < s.size() && std::isdigit((unsigned char)s[j])) {
                    out += s[i];
                    continue;
                }
                i = j - 1;
                continue;
            }
            out += s[i];
        }
        return out;
    };
    w = trim(w);
    // For the two one-sided hypotheses the prior is named as truncated to that side; the two-sided
    // one is named unrestricted.
    if (p.side == Side::kAbove) w += " restricted to rates above 25 %";
    if (p.side == Side::kBelow) w += " restricted to rates below 25 %";
    return w;
}

const char* decisionWords(Decision d) {
    switch (d) {
        case Decision::kContinue:
            return "go on";
        case Decision::kEffect:
            return "stop: the data support an effect";
        case Decision::kChance:
            return "stop: the data support chance";
        case Decision::kUndecided:
            return "stop: the maximum is reached, undecided";
    }
    return "";
}

// Run ids are listed until eight are shown or the text passes 60 characters; twelve short ids give
// eight of them, then " and 4 more".
std::string runList(const std::vector<StudyRun>& runs) {
    std::string out;
    for (size_t i = 0; i < runs.size(); ++i) {
        if (i == 8) return out + " and " + std::to_string(runs.size() - i) + " more";
        out += (i ? ", " : "") + std::to_string(runs[i].id);
        if (out.size() > 60) return out + (i + 1 < runs.size() ? " and more" : "");
    }
    return out;
}

}  // namespace

// Default ostream formatting, six significant digits: 0.05 prints as 0.05 and 10 as 10, with no
// trailing zeros.
std::string num(double v) {
    std::ostringstream o;
    o << v;
    return o.str();
}

// The fixed design's total is participants times trialsPerParticipant in 64 bits: 50 participants
// of 10 runs of 20 trials give 10000 trials.
void writeProtocol(std::ostream& out, const Protocol& p) {
    out << wrapped("Protocol: " + printable(p.title), 0, 2);
    out << wrapped("Each participant plays " + std::to_string(p.runsPerParticipant) + " run" +
                   (p.runsPerParticipant == 1 ? "" : "s") + " of " +
                   std::to_string(p.trialsPerRun) + " trials in " + modeName(p.mode) + " mode (" +
                   std::to_string(p.trialsPerParticipant()) +
                   " trials), taken from the participant's trial record in the order played.");
    out << wrapped("Hypothesis: the hit rate is " + sideWords(p.side) + ".");
    if (!p.sequential) {
        out << wrapped("Design: fixed, " + std::to_string(p.participants) + " participant" +
                       (p.participants == 1 ? "" : "s") + ", " +
                       std::to_string(int64_t(p.participants) * p.trialsPerParticipant()) +
                       " trials in all; one exact binomial test of all their hits, " +
                       (p.side == Side::kDifferent ? "two-sided" : "one-sided") +
                       ", at error rate " + num(p.errorRate) + ".");
    } else {
        std::string at;
        const size_t n = p.checkpoints.size();
        for (size_t i = 0; i < n; ++i) {
            // More than six checkpoints are shortened to the first three, an ellipsis and the last
            // one, the maximum: setting i to n - 2 lets the loop's increment land on n - 1.
            if (n > 6 && i == 3) {
                at += "... ";
                i = n - 2;
                continue;
            }
            at += std::to_string(p.checkpoints[i]) + (i + 1 < n ? ", " : " trials");
        }
        out << wrapped(
            "Design: sequential; the trials of all participants in the order they "
            "were played, the Bayes factor for an effect against chance at " +
            at + " (prior on the hit rate: " + priorWords(p) +
            "). The study stops in support of an effect when it reaches " + num(p.supportEffect) +
            ", in support of chance when it falls to 1/" + num(p.supportChance) + ", and at " +
            std::to_string(p.maximum()) + " trials in any case; declared error rate " +
            num(p.errorRate) + ".");
    }
}

// Nothing is written without operating points. The closing paragraph reads ops.front() as the
// point under chance.
void writeOperating(std::ostream& out, const Protocol& p, const std::vector<OperatingPoint>& ops) {
    if (ops.empty()) return;
    out << "Operating characteristics (" << ops.front().studies
        << " simulated studies a hit rate, seed " << kSimulationSeed << "):\n"
        << "  the share of studies that end in support of an effect, in support of chance\n"
        << "  or undecided, and their mean length:\n"
        << "  hit rate     for an effect (95 % interval)  for chance  undecided   trials\n";
    for (const OperatingPoint& o : ops) {
        const double n = double(o.studies);
        // The 95 % interval here is on the share of simulated studies that ended in support of an
        // effect, so it shows the simulation's own uncertainty.
        const Binomial e = binomialTest(double(o.effect), n);
        char line[160];
        std::snprintf(line, sizeof line, "  %-11s  %8s (%5.2f to %5.2f %%)  %10s  %9s  %7.0f\n",
                      (fixed(100 * o.rate, 0) + " %" + (o.rate == 0.25 ? " chance" : "")).c_str(),
                      percent(double(o.effect) / n).c_str(), 100 * e.ciLow, 100 * e.ciHigh,
                      p.sequential ? percent(double(o.chance) / n).c_str() : "-",
                      percent(double(o.undecided) / n).c_str(), o.meanTrials);
        out << line;
    }
    const OperatingPoint& chance = ops.front();
    const Binomial e = binomialTest(double(chance.effect), double(chance.studies));
    out << wrapped("Under chance, " + percent(double(chance.effect) / double(chance.studies)) +
                   " of studies end in support of an effect (95 % interval " +
                   fixed(100 * e.ciLow, 2) + " to " + fixed(100 * e.ciHigh, 2) +
                   " %); the declared error rate is " + percent(p.errorRate) +
                   (e.ciLow > p.errorRate ? ": the design exceeds it." : "."));
}

void writeStudy(std::ostream& out, const Protocol& p, const StudyResult& r) {
    // The report opens with the fingerprint so it can be matched with the one registered, then
    // repeats the protocol.
    out << "CONFIRMATORY TEST of the protocol with fingerprint\n  " << fingerprint(p) << "\n";
    writeProtocol(out, p);
    out << "Participants (" << r.participants.size() << " trial record"
        << (r.participants.size() == 1 ? "" : "s") << "):\n";
    auto runs = [](size_t n) { return std::to_string(n) + (n == 1 ? " run" : " runs"); };
    for (const Participant& q : r.participants) {
        int64_t broken = 0;
        // Broken runs are counted only to be named; their trials stay in the participant's totals.
        for (const StudyRun& run : q.declared) broken += run.broken() ? 1 : 0;
        std::string line = q.name + ": " + std::to_string(q.declared.size()) + " of " +
                           std::to_string(p.runsPerParticipant) + " declared runs, " +
                           std::to_string(q.trials) + " trials, " + std::to_string(q.hits) +
                           " hits";
        if (broken > 0)
            line +=
                " (" + std::to_string(broken) + " broken off, counted with the trials they have)";
        if (q.incomplete) line += "; INCOMPLETE, its runs counted";
        out << wrapped(line);
        if (!q.beyond.empty())
            out << wrapped("not used, beyond the declared runs: " + runs(q.beyond.size()) + " (" +
                               runList(q.beyond) + ")",
                           4, 6);
        if (!q.outside.empty())
            out << wrapped("outside the protocol (another mode or trials count): " +
                               runs(q.outside.size()) + " (" + runList(q.outside) + ")",
                           4, 6);
    }
    // A fixed design given more or fewer participants than planned is only noted; the test is
    // still made on those given.
    if (!p.sequential && int64_t(r.participants.size()) != p.participants)
        out << wrapped("The protocol plans " + std::to_string(p.participants) + " participants; " +
                       std::to_string(r.participants.size()) +
                       (r.participants.size() == 1 ? " is" : " are") + " given.");
    if (!p.sequential) {
        const FixedResult& f = r.fixed;
        // With no declared trials the hit rate would divide by zero, so the report ends here.
        if (f.trials == 0) {
            out << "CONFIRMATORY RESULT: none; there are no declared trials.\n\n";
            return;
        }
        out << wrapped("Result: " + std::to_string(f.hits) + " hits in " +
                           std::to_string(f.trials) + " trials (" +
                           percent(double(f.hits) / double(f.trials)) +
                           "), exact binomial p = " + pText(f.p) + " (" +
                           (p.side == Side::kDifferent ? "two-sided" : "one-sided") +
                           ") against the error rate " + num(p.errorRate) + ".",
                       0, 2)
            << wrapped(std::string("CONFIRMATORY RESULT: the data ") +
                           (f.effect ? "support" : "do not support") +
                           " the hypothesis that the hit rate is " + sideWords(p.side) + ".",
                       0, 2);
    } else {
        out << "Checkpoints (the trials of all participants merged in the order played):\n";
        for (const Checkpoint& c : r.checkpoints)
            out << wrapped(std::to_string(c.trials) + " trials, " + std::to_string(c.hits) +
                           " hits: Bayes factor " + bfText(c.logBf) + ", " +
                           decisionWords(c.decision));
        // While the study goes on, r.checkpoints holds only the checkpoints reached, so its size
        // is the index of the next declared one in p.checkpoints.
        if (r.decision == Decision::kContinue) {
            const size_t next = r.checkpoints.size();
            out << wrapped("CONFIRMATORY RESULT: none yet; " + std::to_string(r.used) +
                               " declared trials so far, the next checkpoint is at " +
                               std::to_string(p.checkpoints[next]) + " trials.",
                           0, 2);
        } else {
            out << wrapped(std::string("CONFIRMATORY RESULT: ") + decisionWords(r.decision) +
                               " (after " + std::to_string(r.used) + " trials).",
                           0, 2);
            // Trials past the stop are named by participant and by where they begin, so it is
            // visible that they were left out.
            for (const Unused& u : r.unused)
                out << wrapped("not used, after the stop: " + u.participant + ", " +
                               std::to_string(u.trials) + (u.trials == 1 ? " trial" : " trials") +
                               " from run " + std::to_string(u.firstRun) + ", trial " +
                               std::to_string(u.firstTrial));
        }
    }
    // A blank line closes the confirmatory report before the exploratory part.
    out << "\n";
}

void writeExploratoryHeading(std::ostream& out) {
    out << wrapped(
               "EXPLORATORY: every figure below was not declared in the protocol; none of "
               "its tests is confirmatory.",
               0, 2)
        << "\n";
}

}  // namespace aumi::eval::study
