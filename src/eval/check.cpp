#include "eval/check.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <span>

#include "core/numtext.h"
#include "review/chance.h"
#include "review/coding.h"

namespace aumi::eval {

namespace {

const char* kModeName[] = {"ESP", "PK"};

std::string rstrip(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(' ');
    return a == std::string::npos ? std::string() : rstrip(s.substr(a));
}

std::string num(double v) {
    return trim(numStr(v));
}

bool whole(double v) {
    return v >= 0 && v == std::floor(v);
}

class Checker {
  public:
    explicit Checker(const Printout& p) : p_(p) {}

    std::vector<Finding> run() {
        participants();
        header();
        statistics();
        totals();
        topTen();
        lastFive();
        generator();
        std::stable_sort(out_.begin(), out_.end(),
                         [](const Finding& a, const Finding& b) { return a.line < b.line; });
        return std::move(out_);
    }

  private:
    void add(int line, std::string message) { out_.push_back({line, std::move(message)}); }

    double runs(int mode, size_t k) const {
        double n = 0;
        for (double f : p_.blocks[static_cast<size_t>(mode)].freq[k]) n += f;
        return n;
    }

    void participants() {
        for (size_t i = 0; i < kParticipantLines; ++i) {
            if (!p_.participantTwin[i]) {
                add(p_.firstLine + static_cast<int>(i),
                    "the two copies of participant line " + std::to_string(i + 1) + " differ");
            }
        }
    }

    void header() {
        if (p_.runGuard != 0) {
            add(p_.headerLine, "run guard " + num(p_.runGuard) +
                                   " (a printout is made between runs, with the guard at 0)");
        }
        if (!whole(p_.abortCounter)) {
            add(p_.headerLine, "abort counter " + num(p_.abortCounter) + " is not a count");
        }
    }

    // Each RT..CS line recomputed from the frequency line above it, with the
    // report's own arithmetic and masks.
    void statistics() {
        static const char* kNames[] = {"RT", "MX", "ZS", "V", "CS"};
        for (size_t b = 0; b < 2; ++b) {
            const StatsBlock& blk = p_.blocks[b];
            for (size_t k = 0; k < 3; ++k) {
                int t = kTrialsCounts[k];
                std::vector<float> f(blk.freq[k].begin(), blk.freq[k].end());
                review::TrialStats st = review::chanceStats(f, t);
                std::array<std::string, 5> want = {
                    formatUsing(st.n, "#####"), formatUsing(st.mx, "##.###"),
                    formatUsing(st.zs, "##.###"), formatUsing(st.v, "####.###"),
                    formatUsing(st.cs, "####.###")};
                // The line as the report prints it: each field and its two blanks.
                std::string line = std::to_string(t) + ":";
                for (const std::string& w : want) line += w + "  ";
                if (rstrip(line) == blk.statsText[k]) continue;
                std::vector<std::string> printed;
                {
                    std::string rest = blk.statsText[k].substr(3);
                    size_t i = 0;
                    while ((i = rest.find_first_not_of(' ', i)) != std::string::npos) {
                        size_t j = rest.find(' ', i);
                        printed.push_back(rest.substr(i, j - i));
                        i = j;
                    }
                }
                std::string diff;
                for (size_t i = 0; i < 5 && i < printed.size(); ++i) {
                    std::string expect = trim(want[i]);
                    if (printed[i] == expect) continue;
                    if (!diff.empty()) diff += ", ";
                    diff += std::string(kNames[i]) + " printed " + printed[i] + ", recomputed " +
                            expect;
                }
                if (diff.empty()) diff = "the columns are out of place";
                add(blk.statsLine[k], std::string(kModeName[b]) + " " + std::to_string(t) +
                                          "-trial statistics do not follow from the " +
                                          "frequencies on line " + std::to_string(blk.freqLine[k]) +
                                          ": " + diff);
            }
        }
    }

    void totals() {
        double h[2] = {0, 0};
        double t[2] = {0, 0};
        for (size_t b = 0; b < 2; ++b) {
            for (size_t k = 0; k < 3; ++k) {
                const auto& f = p_.blocks[b].freq[k];
                for (size_t s = 0; s < f.size(); ++s) {
                    h[b] += static_cast<double>(s) * f[s];
                    t[b] += kTrialsCounts[k] * f[s];
                }
            }
        }
        const double wantH[3] = {h[0], h[1], h[0] + h[1]};
        const double wantT[3] = {t[0], t[1], t[0] + t[1]};
        static const char* kLabel[] = {"E:", "P:", "S:"};
        static const char* kWhat[] = {"ESP", "PK", "ESP and PK"};
        for (size_t i = 0; i < 3; ++i) {
            const Totals& x = p_.totals[i];
            if (x.hits != wantH[i] || x.trials != wantT[i]) {
                add(x.line, std::string(kLabel[i]) + " H " + num(x.hits) + " and T " +
                                num(x.trials) + ", but the " + kWhat[i] +
                                " frequency tables hold " + num(wantH[i]) + " hits in " +
                                num(wantT[i]) + " trials");
            }
            auto hf = static_cast<float>(x.hits);
            auto tf = static_cast<float>(x.trials);
            std::string line = std::string(kLabel[i]) + formatUsing(hf, "######  ") +
                               formatUsing(tf, "######  ") +
                               formatUsing(review::totalsZ(hf, tf), "##.###");
            if (rstrip(line) != x.text) {
                add(x.line, std::string(kLabel[i]) + " ZS " + num(x.z) +
                                " does not follow from its H and T (recomputed " +
                                trim(formatUsing(review::totalsZ(hf, tf), "##.###")) + ")");
            }
        }
    }

    void topTen() {
        for (size_t k = 0; k < 3; ++k) {
            int t = kTrialsCounts[k];
            std::string sect = std::to_string(t) + "-trial top ten";
            std::array<std::vector<double>, 2> used;  // per mode: counts per score
            used[0].assign(static_cast<size_t>(t) + 1, 0);
            used[1].assign(static_cast<size_t>(t) + 1, 0);
            std::vector<int> listed;
            bool emptySeen = false;
            int prev = 1000;
            for (size_t j = 0; j < kTopTen; ++j) {
                const Slot& slot = p_.top[k][j];
                if (!slot.run) {
                    emptySeen = true;
                    int c = static_cast<unsigned char>(slot.letter);
                    if (c < review::coding::kFillerStart ||
                        c >= review::coding::kFillerStart + review::coding::kFillerCount) {
                        add(p_.headerLine + kCodedOffset + static_cast<int>(j),
                            sect + ", slot " + std::to_string(j + 1) +
                                ": a score letter where no run is saved");
                    }
                    continue;
                }
                const SavedRun& r = *slot.run;
                std::string where = sect + ", slot " + std::to_string(j + 1) + ": ";
                if (emptySeen) add(r.detailsLine, where + "a saved run after an empty slot");
                if (r.score > t) {
                    add(r.codedLine, where + "letter " + std::string(1, r.letter) +
                                         " codes score " + std::to_string(r.score) +
                                         ", more than " + std::to_string(t) + " trials");
                    continue;
                }
                if (r.score > prev) {
                    add(r.codedLine, where + "score " + std::to_string(r.score) +
                                         " above the score before it (" + std::to_string(prev) +
                                         "): the list is not in descending order");
                }
                prev = r.score;
                listed.push_back(r.score);
                auto m = static_cast<size_t>(r.mode);
                auto s = static_cast<size_t>(r.score);
                used[m][s] += 1;
                if (used[m][s] > p_.blocks[m].freq[k][s]) {
                    add(r.codedLine, where + "letter " + std::string(1, r.letter) +
                                         " codes score " + std::to_string(r.score) + " of " +
                                         (m == kEsp ? "an " : "a ") + kModeName[m] +
                                         " run, but the " + kModeName[m] + " frequencies on line " +
                                         std::to_string(p_.blocks[m].freqLine[k]) + " hold " +
                                         num(p_.blocks[m].freq[k][s]) + " such run" +
                                         (p_.blocks[m].freq[k][s] == 1 ? "" : "s") + " for " +
                                         std::to_string(used[m][s]) + " in the list");
                }
                double n = runs(r.mode, k);
                if (r.runNumber && (!whole(*r.runNumber) || *r.runNumber < 1 || *r.runNumber > n)) {
                    add(r.codedLine, where + "run number " + num(*r.runNumber) + " but " + num(n) +
                                         " " + kModeName[m] + " runs of " + std::to_string(t) +
                                         " trials are in the table");
                }
            }
            // The list must hold the highest scores of both tables together.
            std::vector<int> best;
            for (int s = t; s >= 0 && best.size() < kTopTen; --s) {
                double c = p_.blocks[0].freq[k][static_cast<size_t>(s)] +
                           p_.blocks[1].freq[k][static_cast<size_t>(s)];
                for (double i = 0; i < c && best.size() < kTopTen; ++i) best.push_back(s);
            }
            std::vector<int> sorted = listed;
            std::sort(sorted.rbegin(), sorted.rend());
            if (sorted != best) {
                add(p_.headerLine + kCodedOffset,
                    sect + ": the listed scores are not the " + std::to_string(best.size()) +
                        " highest of the frequency tables on lines " +
                        std::to_string(p_.blocks[0].freqLine[k]) + " and " +
                        std::to_string(p_.blocks[1].freqLine[k]));
            }
        }
    }

    void lastFive() {
        static const char* kLabel[] = {"20 E", "20 P", "30", "40"};
        const int trials[] = {20, 20, 30, 40};
        for (size_t i = 0; i < 4; ++i) {
            int t = trials[i];
            size_t k = static_cast<size_t>(t / 10 - 2);
            double n = i == 0   ? runs(kEsp, 0)
                       : i == 1 ? runs(kPk, 0)
                                : runs(kEsp, k) + runs(kPk, k);
            const auto& list = p_.lastFive[i];
            for (double s : list) {
                if (!whole(s) || s > t) {
                    add(p_.lastFiveLine[i], std::string("last-five list ") + kLabel[i] +
                                                ": score " + num(s) + " outside 0 to " +
                                                std::to_string(t));
                }
            }
            if (static_cast<double>(list.size()) != std::min(5.0, n)) {
                add(p_.lastFiveLine[i], std::string("last-five list ") + kLabel[i] + ": " +
                                            std::to_string(list.size()) + " scores, but " + num(n) +
                                            " runs are in the frequency tables");
            }
        }
    }

    void generator() {
        std::array<float, 4> c4{};
        double sum4 = 0;
        for (size_t i = 0; i < 4; ++i) {
            c4[i] = static_cast<float>(p_.gen4[i]);
            sum4 += p_.gen4[i];
        }
        std::array<float, 10> c10{};
        double sum10 = 0;
        for (size_t i = 0; i < 10; ++i) {
            c10[i] = static_cast<float>(p_.gen10[i]);
            sum10 += p_.gen10[i];
        }
        int l4 = p_.lastFiveLine[0];
        int l10 = p_.lastFiveLine[1];
        if (sum4 != 200)
            add(l4, "the first generator test counts " + num(sum4) + " draws, not 200");
        if (sum10 != 500) {
            add(l10, "the second generator test counts " + num(sum10) + " draws, not 500");
        }
        std::string want4 = num(review::uniformChi(c4));
        if (want4 != p_.chi4Text) {
            add(l4, "generator chi-square " + p_.chi4Text + ", recomputed " + want4);
        }
        std::string want10 = trim(formatUsing(review::uniformChi(c10), "##.##"));
        if (want10 != p_.chi10Text) {
            add(l10, "generator chi-square " + p_.chi10Text + ", recomputed " + want10);
        }
    }

    const Printout& p_;
    std::vector<Finding> out_;
};

}  // namespace

std::vector<Finding> checkPrintout(const Printout& p) {
    return Checker(p).run();
}

}  // namespace aumi::eval
