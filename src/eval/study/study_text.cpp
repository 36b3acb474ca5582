#include "eval/study/study_text.h"

#include <cmath>
#include <cstdio>

namespace aumi::eval::study {

namespace {

std::string fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

std::string percent(double share) {
    return fixed(100 * share, 1) + " %";
}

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
    return "";
}

std::string priorWords(const Protocol& p) {
    std::string w = "beta(" + fixed(p.priorA, 3) + ", " + fixed(p.priorB, 3) + ")";
    // Drop the zeros of whole numbers: beta(1, 1), not beta(1.000, 1.000).
    auto trim = [](std::string s) {
        std::string out;
        for (size_t i = 0; i < s.size(); ++i) {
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

void writeProtocol(std::ostream& out, const Protocol& p) {
    out << "Protocol: " << p.title << "\n"
        << "  Each participant plays " << p.runsPerParticipant << " run"
        << (p.runsPerParticipant == 1 ? "" : "s") << " of " << p.trialsPerRun << " trials in "
        << modeName(p.mode) << " mode (" << p.trialsPerParticipant()
        << " trials), taken from the participant's trial record in the order played.\n"
        << "  Hypothesis: the hit rate is " << sideWords(p.side) << ".\n";
    if (!p.sequential) {
        out << "  Design: fixed, " << p.participants << " participant"
            << (p.participants == 1 ? "" : "s") << ", "
            << int64_t(p.participants) * p.trialsPerParticipant()
            << " trials in all; one exact binomial test of all their hits, "
            << (p.side == Side::kDifferent ? "two-sided" : "one-sided") << ", at error rate "
            << p.errorRate << ".\n";
    } else {
        out << "  Design: sequential; the trials of all participants in the order they were "
               "played, the Bayes factor for an effect against chance at ";
        const size_t n = p.checkpoints.size();
        for (size_t i = 0; i < n; ++i) {
            if (n > 6 && i == 3) {
                out << "... ";
                i = n - 2;
                continue;
            }
            out << p.checkpoints[i] << (i + 1 < n ? ", " : " trials");
        }
        out << " (prior on the hit rate: " << priorWords(p)
            << "). The study stops in support of an effect when it reaches " << p.supportEffect
            << ", in support of chance when it falls to 1/" << p.supportChance
            << ", and at " << p.maximum() << " trials in any case; declared error rate "
            << p.errorRate << ".\n";
    }
}

void writeOperating(std::ostream& out, const Protocol& p, const std::vector<OperatingPoint>& ops) {
    if (ops.empty()) return;
    out << "Operating characteristics (" << ops.front().studies
        << " simulated studies at each hit rate, seed " << kSimulationSeed << "):\n"
        << "  hit rate       supports effect      supports chance   undecided   mean trials\n";
    for (const OperatingPoint& o : ops) {
        const double n = double(o.studies);
        const Binomial e = binomialTest(double(o.effect), n);
        char line[160];
        std::snprintf(line, sizeof line, "  %-13s  %6s (%5.1f-%5.1f)  %15s  %10s  %12.0f\n",
                      (fixed(100 * o.rate, 0) + " %" + (o.rate == 0.25 ? " chance" : "")).c_str(),
                      percent(double(o.effect) / n).c_str(), 100 * e.ciLow, 100 * e.ciHigh,
                      p.sequential ? percent(double(o.chance) / n).c_str() : "-",
                      percent(double(o.undecided) / n).c_str(), o.meanTrials);
        out << line;
    }
    const OperatingPoint& chance = ops.front();
    const Binomial e = binomialTest(double(chance.effect), double(chance.studies));
    out << "  Under chance, " << percent(double(chance.effect) / double(chance.studies))
        << " of studies end in support of an effect (95 % interval " << fixed(100 * e.ciLow, 1)
        << " to " << fixed(100 * e.ciHigh, 1) << " %); the declared error rate is "
        << percent(p.errorRate) << (e.ciLow > p.errorRate ? ": the design exceeds it." : ".")
        << "\n";
}

void writeStudy(std::ostream& out, const Protocol& p, const StudyResult& r) {
    out << "CONFIRMATORY TEST of the protocol with fingerprint " << fingerprint(p) << "\n";
    writeProtocol(out, p);
    out << "Participants (" << r.participants.size() << " trial record"
        << (r.participants.size() == 1 ? "" : "s") << "):\n";
    for (const Participant& q : r.participants) {
        int64_t broken = 0;
        for (const StudyRun& run : q.declared) broken += run.broken() ? 1 : 0;
        out << "  " << q.name << ": " << q.declared.size() << " of " << p.runsPerParticipant
            << " declared runs, " << q.trials << " trials, " << q.hits << " hits";
        if (broken > 0)
            out << " (" << broken << " broken off, counted with the trials they have)";
        out << (q.incomplete ? "; INCOMPLETE" : "") << "\n";
        if (!q.beyond.empty())
            out << "    not used, beyond the declared runs: " << q.beyond.size() << " run"
                << (q.beyond.size() == 1 ? "" : "s") << " (" << runList(q.beyond) << ")\n";
        if (!q.outside.empty())
            out << "    outside the protocol (another mode or trials count): " << q.outside.size()
                << " run" << (q.outside.size() == 1 ? "" : "s") << " (" << runList(q.outside)
                << ")\n";
    }
    if (!p.sequential && int64_t(r.participants.size()) != p.participants)
        out << "  The protocol plans " << p.participants << " participants; "
            << r.participants.size() << " are given.\n";
    if (!p.sequential) {
        const FixedResult& f = r.fixed;
        out << "Result: " << f.hits << " hits in " << f.trials << " trials";
        if (f.trials > 0)
            out << " (" << percent(double(f.hits) / double(f.trials)) << "), exact binomial p = "
                << pText(f.p) << " (" << (p.side == Side::kDifferent ? "two-sided" : "one-sided")
                << ") against error rate " << p.errorRate << ".\n"
                << "CONFIRMATORY RESULT: "
                << (f.effect ? "the data support the hypothesis that the hit rate is "
                             : "the data do not support the hypothesis that the hit rate is ")
                << sideWords(p.side) << ".\n";
        else
            out << ".\nCONFIRMATORY RESULT: none; there are no declared trials.\n";
    } else {
        out << "Checkpoints (the trials of all participants merged in the order played):\n";
        for (const Checkpoint& c : r.checkpoints)
            out << "  " << c.trials << " trials, " << c.hits << " hits: Bayes factor "
                << bfText(c.logBf) << ", " << decisionWords(c.decision) << "\n";
        if (r.decision == Decision::kContinue) {
            const size_t next = r.checkpoints.size();
            out << "CONFIRMATORY RESULT: none yet; " << r.used << " declared trials so far, the "
                << "next checkpoint is at " << p.checkpoints[next] << " trials.\n";
        } else {
            out << "CONFIRMATORY RESULT: " << decisionWords(r.decision) << " (after " << r.used
                << " trials).\n";
            for (const Unused& u : r.unused)
                out << "  not used, after the stop: " << u.participant << ", " << u.trials
                    << " trial" << (u.trials == 1 ? "" : "s") << " from run " << u.firstRun
                    << ", trial " << u.firstTrial << "\n";
        }
    }
    out << "\n";
}

void writeExploratoryHeading(std::ostream& out) {
    out << "EXPLORATORY: every figure below was not declared in the protocol; its tests are "
           "not confirmatory.\n\n";
}

}  // namespace aumi::eval::study
