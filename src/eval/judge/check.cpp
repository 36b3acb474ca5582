#include "eval/judge/check.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "core/numtext.h"
#include "format/chance.h"
#include "format/coding.h"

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

// One "#" mask, taken apart: digits before the point, decimals (-1 without
// a point) and the literal text after the field.
struct Mask {
    const char* text;
    int intDigits;
    int decimals;
    std::string_view literal;
};
constexpr Mask kCount{"#####", 5, -1, ""};
constexpr Mask kThree{"##.###", 2, 3, ""};
constexpr Mask kWideThree{"####.###", 4, 3, ""};
constexpr Mask kTwo{"##.##", 2, 2, ""};

// Appends formatUsing(v, mask.text). The checks format several numbers of
// every printout, all computed in single precision, so the usual case is
// done here with whole numbers: a float times 10^decimals (at most 1000)
// has at most 34 significant bits, exact in a long double, and so is its
// sum with one half: its floor is |v| rounded to the nearest, an exact half
// away from zero, as formatUsing rounds. Other values go through
// formatUsing itself.
void appendUsing(std::string& out, double v, const Mask& mask) {
    const int decimals = std::max(mask.decimals, 0);
    const double a = std::fabs(v);
    static constexpr long double kScale[] = {1, 10, 100, 1000};
    if (!(a < 1e6) || decimals > 3 || static_cast<double>(static_cast<float>(v)) != v) {
        out += formatUsing(v, mask.text);
        return;
    }
    auto rounded =
        static_cast<uint64_t>(std::floor(static_cast<long double>(a) * kScale[decimals] + 0.5L));
    char buf[32];
    char* end = buf + sizeof buf;
    char* p = end;
    for (int i = 0; i < decimals; ++i) {
        *--p = static_cast<char>('0' + rounded % 10);
        rounded /= 10;
    }
    if (decimals > 0) *--p = '.';
    do {
        *--p = static_cast<char>('0' + rounded % 10);
        rounded /= 10;
    } while (rounded > 0);
    if (std::signbit(v)) *--p = '-';
    const auto len = static_cast<int>(end - p);
    const int width = mask.intDigits + (mask.decimals >= 0 ? mask.decimals + 1 : 0);
    if (len > width) {
        out += '%';
    } else {
        out.append(static_cast<size_t>(width - len), ' ');
    }
    out.append(p, end);
    out += mask.literal;
}

std::string using1(double v, const Mask& mask) {
    std::string s;
    appendUsing(s, v, mask);
    return s;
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
            if (p_.participant[i].empty()) continue;
            if (!p_.participantTwin[i]) {
                add(p_.firstLine + static_cast<int>(i),
                    "the two copies of participant line " + std::to_string(i + 1) + " differ");
            }
        }
    }

    void header() {
        // 0 between runs; -1 when a user run's save did not complete (the
        // next start counts it as cut off). The program writes nothing else.
        if (p_.runGuard != 0 && p_.runGuard != -1) {
            add(p_.headerLine, "run guard " + num(p_.runGuard) +
                                   ": the program leaves it at 0 between runs, or at -1 after a "
                                   "save that did not complete");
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
                std::array<float, 41> f{};
                const size_t nf = std::min(f.size(), blk.freq[k].size());
                for (size_t s = 0; s < nf; ++s) f[s] = static_cast<float>(blk.freq[k][s]);
                format::TrialStats st =
                    format::chanceStats(std::span<const float>(f.data(), nf), t);
                const float values[] = {st.n, st.mx, st.zs, st.v, st.cs};
                const Mask* masks[] = {&kCount, &kThree, &kThree, &kWideThree, &kWideThree};
                std::string diff;
                for (size_t i = 0; i < 5; ++i) {
                    line_.clear();
                    appendUsing(line_, values[i], *masks[i]);
                    const std::string expect = trim(line_);
                    const std::string& printed = blk.fields[k][i];
                    if (printed == expect) continue;
                    if (!diff.empty()) diff += ", ";
                    diff +=
                        std::string(kNames[i]) + " printed " + printed + ", recomputed " + expect;
                }
                if (diff.empty()) continue;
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
            const std::string z = trim(using1(format::totalsZ(hf, tf), kThree));
            if (z != x.fields[2]) {
                add(x.line, std::string(kLabel[i]) + " ZS " + x.fields[2] +
                                " does not follow from its H and T (recomputed " + z + ")");
            }
        }
    }

    void topTen() {
        for (size_t k = 0; k < 3; ++k) {
            int t = kTrialsCounts[k];
            // Messages are put together only for a finding.
            auto sect = [t] { return std::to_string(t) + "-trial top ten"; };
            std::array<std::array<double, 41>, 2> used{};  // per mode: counts per score
            std::vector<int>& listed = listed_;
            listed.clear();
            bool emptySeen = false;
            int prev = 1000;
            for (size_t j = 0; j < kTopTen; ++j) {
                const Slot& slot = p_.top[k][j];
                if (!slot.run) {
                    emptySeen = true;
                    int c = static_cast<unsigned char>(slot.letter);
                    if (c < format::coding::kFillerStart ||
                        c >= format::coding::kFillerStart + format::coding::kFillerCount) {
                        add(p_.codedLine[j], sect() + ", slot " + std::to_string(j + 1) +
                                                 ": a score letter where no run is saved");
                    }
                    continue;
                }
                const SavedRun& r = *slot.run;
                auto where = [&] { return sect() + ", slot " + std::to_string(j + 1) + ": "; };
                if (emptySeen) add(r.detailsLine, where() + "a saved run after an empty slot");
                if (r.score > t) {
                    add(r.codedLine, where() + "letter " + std::string(1, r.letter) +
                                         " codes score " + std::to_string(r.score) +
                                         ", more than " + std::to_string(t) + " trials");
                    continue;
                }
                if (r.score > prev) {
                    add(r.codedLine, where() + "score " + std::to_string(r.score) +
                                         " above the score before it (" + std::to_string(prev) +
                                         "): the list is not in descending order");
                }
                prev = r.score;
                listed.push_back(r.score);
                auto m = static_cast<size_t>(r.mode);
                auto s = static_cast<size_t>(r.score);
                used[m][s] += 1;
                if (used[m][s] > p_.blocks[m].freq[k][s]) {
                    add(r.codedLine, where() + "letter " + std::string(1, r.letter) +
                                         " codes score " + std::to_string(r.score) + " of " +
                                         (m == kEsp ? "an " : "a ") + kModeName[m] +
                                         " run, but the " + kModeName[m] + " frequencies on line " +
                                         std::to_string(p_.blocks[m].freqLine[k]) + " hold " +
                                         num(p_.blocks[m].freq[k][s]) + " such run" +
                                         (p_.blocks[m].freq[k][s] == 1 ? "" : "s") + " for " +
                                         num(used[m][s]) + " in the list");
                }
                double n = runs(r.mode, k);
                if (r.runNumber && (!whole(*r.runNumber) || *r.runNumber < 1 || *r.runNumber > n)) {
                    add(r.codedLine, where() + "run number " + num(*r.runNumber) + " but " +
                                         num(n) + " " + kModeName[m] + " runs of " +
                                         std::to_string(t) + " trials are in the table");
                }
            }
            // The list must hold the highest scores of both tables together,
            // slot by slot: the first slot that does not is named.
            std::vector<int>& best = best_;
            best.clear();
            for (int s = t; s >= 0 && best.size() < kTopTen; --s) {
                double c = p_.blocks[0].freq[k][static_cast<size_t>(s)] +
                           p_.blocks[1].freq[k][static_cast<size_t>(s)];
                for (double i = 0; i < c && best.size() < kTopTen; ++i) best.push_back(s);
            }
            for (size_t j = 0; j < std::max(listed.size(), best.size()); ++j) {
                if (j < listed.size() && j < best.size() && listed[j] == best[j]) continue;
                const std::string tables = "the frequency tables on lines " +
                                           std::to_string(p_.blocks[0].freqLine[k]) + " and " +
                                           std::to_string(p_.blocks[1].freqLine[k]);
                std::string what;
                if (j >= listed.size()) {
                    what = "no score, where " + tables + " hold " + std::to_string(best.size()) +
                           " runs for the list";
                } else if (j >= best.size()) {
                    what = "score " + std::to_string(listed[j]) + ", but " + tables +
                           " hold only " + std::to_string(best.size()) + " run" +
                           (best.size() == 1 ? "" : "s");
                } else {
                    what = "score " + std::to_string(listed[j]) + " where number " +
                           std::to_string(j + 1) + " of the highest scores of " + tables + " is " +
                           std::to_string(best[j]);
                }
                add(p_.codedLine[std::min<size_t>(j, kTopTen - 1)],
                    sect() + ", slot " + std::to_string(j + 1) + ": " + what);
                break;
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
        const std::string want4 = num(format::uniformChi(c4));
        if (want4 != p_.chi4Text) {
            add(l4, "generator chi-square " + p_.chi4Text + ", recomputed " + want4);
        }
        std::string want10 = trim(using1(format::uniformChi(c10), kTwo));
        if (want10 != p_.chi10Text) {
            add(l10, "generator chi-square " + p_.chi10Text + ", recomputed " + want10);
        }
    }

    const Printout& p_;
    std::vector<Finding> out_;
    std::string line_;
    std::vector<int> listed_;  // buffers of topTen()
    std::vector<int> best_;
};

}  // namespace

std::vector<Finding> checkPrintout(const Printout& p) {
    return Checker(p).run();
}

}  // namespace aumi::eval
