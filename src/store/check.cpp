#include "store/check.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <iomanip>
#include <sstream>

#include "core/settings.h"
#include "core/whole.h"

namespace aumi::store {

namespace {

std::string valueText(float v) {
    if (std::isnan(v)) return "not a number";
    std::ostringstream s;
    s << v;
    return "is " + s.str();
}

using Rule = std::function<bool(float)>;

Rule range(float lo, float hi) {
    return [lo, hi](float v) { return isWholeInRange(v, lo, hi); };
}
Rule oneOf(std::initializer_list<float> values) {
    std::vector<float> ok(values);
    return [ok](float v) {
        for (float x : ok)
            if (v == x) return true;
        return false;
    };
}
// "0 to 23"
std::string upTo(int last) {
    return "0 to " + std::to_string(last);
}
Rule atLeast(float lo) {
    return [lo](float v) { return isWholeInRange(v, lo, FLT_MAX); };
}

struct Checker {
    ByteIO& io;
    uint64_t size;
    std::vector<Problem> out;

    bool has(uint64_t position1, uint64_t n) const { return position1 - 1 + n <= size; }
    float at(uint64_t position1) {
        uint8_t b[4];
        io.read(position1 - 1, b, 4);
        return getFloat(b);
    }
    // Checks the number at position1; returns it (NaN when beyond the end).
    float check(uint64_t position1, const std::string& what, const Rule& ok,
                const std::string& allowed, int field = -1) {
        if (!has(position1, 4)) return NAN;
        float v = at(position1);
        if (!ok(v)) {
            std::string verb = std::isnan(v) ? " is " : " ";
            out.push_back({position1, what + verb + valueText(v) + " (" + allowed + ")", field});
        }
        return v;
    }
    void length() {
        if (size < static_cast<uint64_t>(kFileMinBytes)) {
            out.push_back({0,
                           "the file is " + std::to_string(size) + " bytes long; it must hold " +
                               std::to_string(kFileMinBytes),
                           -1});
        }
    }
    // The five settings the program holds typed: exactly the numbers their
    // types can hold.
    void userSettings() {
        check(settingsPosition(kOutsideColour), "the outside colour",
              range(0, OutsideColour::kLast), upTo(OutsideColour::kLast), kOutsideColour);
        check(settingsPosition(kTargetColour), "the target-area colour",
              range(0, TargetColour::kLast), upTo(TargetColour::kLast), kTargetColour);
        check(settingsPosition(kSoundFlag), "the sound flag", oneOf({0, 1}), "0 or 1", kSoundFlag);
        check(settingsPosition(kMode), "the mode", oneOf({0, 1}), "0 or 1", kMode);
        check(settingsPosition(kTrials), "the trials per run", oneOf({20, 30, 40}), "20, 30 or 40",
              kTrials);
    }
};

// --- The tables against each other -------------------------------------

// A count held in a single-precision number stops growing here: adding 1
// gives the same number again.
constexpr float kCountLimit = 16777216.0f;

uint64_t cellPosition(int n) {
    return static_cast<uint64_t>(kCellBytes) * static_cast<uint64_t>(n - 1) + 1;
}
uint64_t recordPosition(int n) {
    return static_cast<uint64_t>(kRecordBytes) * static_cast<uint64_t>(n - 1) + 1;
}
std::string num(double v) {
    std::ostringstream s;
    if (v == std::floor(v) && std::fabs(v) < 1e15) {
        s << static_cast<long long>(v);
    } else {
        s << std::setprecision(9) << v;
    }
    return s.str();
}
std::string bytesText(uint64_t first, uint64_t last) {
    return "bytes " + std::to_string(first) + " to " + std::to_string(last);
}
std::string runsText(double n) {
    return num(n) + (n == 1 ? " run" : " runs");
}
// A frequency table's mode: 0 the ESP tables, 1 the PK tables.
std::string modeName(int mode) {
    return std::string(aumi::modeName(mode == 0 ? Mode::kEsp : Mode::kPk));
}

// What the frequency tables of one trials count say.
struct Tables {
    int t;
    std::vector<float> freq[2];  // per mode, per score
    double runs[2] = {0, 0};
    std::string span(int mode) const {
        const int base = frequencyBase(t, mode);
        return bytesText(cellPosition(base), cellPosition(base + t) + 3);
    }
    std::string spans() const { return span(0) + " and " + span(1); }
    double allRuns() const { return runs[0] + runs[1]; }
};

// One score list (top ten, bottom five, last five) checked against the
// tables: the number of filled places, no empty place before a filled one,
// the order, every score a run of its table, run numbers within the runs.
struct ListCheck {
    std::vector<Problem>& out;
    const Tables& tab;
    std::string name;  // "the top ten of 20 trials"
    uint64_t first, last;
    int wantFilled;
    std::string countedBy;  // "the frequency tables (...) count 7 runs"
    int filled = 0;
    bool gap = false;
    int emptyAt = 0;
    std::vector<float> seen[2];  // entries per mode and score so far

    ListCheck(std::vector<Problem>& out, const Tables& tab, std::string name, uint64_t first,
              uint64_t last, double wantFilled, std::string countedBy)
        : out(out),
          tab(tab),
          name(std::move(name)),
          first(first),
          last(last),
          wantFilled(static_cast<int>(wantFilled)),
          countedBy(std::move(countedBy)) {
        seen[0].assign(static_cast<size_t>(tab.t) + 1, 0);
        seen[1].assign(static_cast<size_t>(tab.t) + 1, 0);
    }

    void place(int i, uint64_t pos, float score, int mode, bool modeKnown, float runNumber,
               float lastScore, int order) {
        if (score == -1) {
            if (emptyAt == 0) emptyAt = i;
            return;
        }
        ++filled;
        if (emptyAt != 0 && !gap) {
            gap = true;
            out.push_back({pos,
                           name + " has a score at place " + std::to_string(i) +
                               " after an empty place " + std::to_string(emptyAt),
                           -1});
        }
        if (order != 0 && i > 1 && lastScore != -1 &&
            (order > 0 ? score > lastScore : score < lastScore)) {
            out.push_back({pos,
                           name + " is out of order: " + num(score) + " at place " +
                               std::to_string(i) + " after " + num(lastScore),
                           -1});
        }
        const auto s = static_cast<size_t>(score);
        float& counted = seen[modeKnown ? mode : 0][s];
        counted += 1;
        const float have = modeKnown ? tab.freq[mode][s] : tab.freq[0][s] + tab.freq[1][s];
        if (counted > have) {
            const int base = frequencyBase(tab.t, mode);
            out.push_back({pos,
                           "the score " + num(score) +
                               (modeKnown ? " (" + modeName(mode) + ")" : "") + " at place " +
                               std::to_string(i) + " of " + name.substr(4) +
                               " is not among the saved runs: " +
                               (modeKnown ? "byte " + std::to_string(cellPosition(base + int(s))) +
                                                " counts " + num(have)
                                          : "the frequency tables count " + num(have)) +
                               " of them",
                           -1});
        }
        if (runNumber > 0 && runNumber > tab.runs[mode]) {
            out.push_back({pos + 32,
                           "the run number at place " + std::to_string(i) + " of " +
                               name.substr(4) + " is " + num(runNumber) + ", but " +
                               std::to_string(tab.t) + " trials " + modeName(mode) + " has " +
                               runsText(tab.runs[mode]) + " saved (" + tab.span(mode) + ")",
                           -1});
        }
    }
    void end() {
        if (filled != wantFilled) {
            out.push_back({first,
                           name + " holds " + std::to_string(filled) + " score" +
                               (filled == 1 ? "" : "s") + ", but " + countedBy,
                           -1, last});
        }
    }
};

void crossCheck(Views& v, std::vector<Problem>& out) {
    double hits[2] = {0, 0}, trials[2] = {0, 0};
    std::string spans[2];
    for (int t : kTrialsCounts) {
        Tables tab{t, {}, {0, 0}};
        for (int mode : {0, 1}) {
            const int base = frequencyBase(t, mode);
            for (int s = 0; s <= t; ++s) {
                const float c = v.cell(base + s);
                tab.freq[mode].push_back(c);
                tab.runs[mode] += c;
                hits[mode] += double(c) * s;
                trials[mode] += double(c) * t;
                if (c >= kCountLimit) {
                    out.push_back({cellPosition(base + s),
                                   "the count of " + std::to_string(t) + " trials " +
                                       modeName(mode) + " runs scoring " + std::to_string(s) +
                                       " is " + num(c) + ": a count stops growing at 16777216",
                                   -1});
                }
            }
            if (tab.runs[mode] >= kCountLimit) {
                out.push_back({cellPosition(base),
                               "the " + std::to_string(t) + " trials " + modeName(mode) +
                                   " runs number " + num(tab.runs[mode]) +
                                   ": a run number stops growing at 16777216",
                               -1, cellPosition(base + t) + 3});
            }
            spans[mode] += (spans[mode].empty() ? "" : ", ") + tab.span(mode);
        }
        const std::string tn = std::to_string(t) + " trials";
        const double n = tab.allRuns();
        const std::string counted =
            "the frequency tables (" + tab.spans() + ") count " + runsText(n);
        const int lb = listBase(t);

        ListCheck top(out, tab, "the top ten of " + tn, recordPosition(lb),
                      recordPosition(lb + kTopTen) - 1, std::min<double>(kTopTen, n), counted);
        ListCheck bottom(out, tab, "the bottom five of " + tn, recordPosition(lb + kTopTen),
                         recordPosition(lb + kTopTen + kBottomFive) - 1,
                         std::min<double>(kBottomFive, n), counted);
        for (auto* list : {&top, &bottom}) {
            const bool isTop = list == &top;
            const int from = isTop ? lb : lb + kTopTen;
            const int len = isTop ? kTopTen : kBottomFive;
            float last = -1;
            for (int i = 1; i <= len; ++i) {
                const ScoreRecord r = v.record(from + i - 1);
                list->place(i, recordPosition(from + i - 1), r.score, r.mode == 0 ? 0 : 1, true,
                            r.runNumber, last, isTop ? 1 : -1);
                if (r.score != -1) last = r.score;
            }
            list->end();
        }

        // Last five: per mode for 20 trials, both modes together otherwise.
        for (int mode : {0, 1}) {
            const bool perMode = t == 20;
            if (!perMode && mode == 1) break;
            const int start = lastFiveStart(t, mode);
            const double kindRuns = perMode ? tab.runs[mode] : n;
            const std::string kind = perMode ? tn + " " + modeName(mode) : tn;
            ListCheck last(
                out, tab, "the last five of " + kind, cellPosition(start),
                cellPosition(start + kLastFiveLen) - 1, std::min<double>(kLastFiveLen, kindRuns),
                perMode
                    ? "the frequency table (" + tab.span(mode) + ") counts " + runsText(kindRuns)
                    : counted);
            for (int i = 1; i <= kLastFiveLen; ++i) {
                last.place(i, cellPosition(start + i - 1), v.cell(start + i - 1), mode, perMode, 0,
                           -1, 0);
            }
            last.end();
        }
    }

    const char* totalNames[] = {"the ESP hit total", "the ESP trial total", "the PK hit total",
                                "the PK trial total"};
    const double want[] = {hits[0], trials[0], hits[1], trials[1]};
    for (int i = 0; i < 4; ++i) {
        const int cell = kHitsEsp + i;
        const float have = v.cell(cell);
        const int mode = i < 2 ? 0 : 1;
        if (have >= kCountLimit) {
            out.push_back({cellPosition(cell),
                           std::string(totalNames[i]) + " is " + num(have) +
                               ": a total stops growing exactly at 16777216",
                           -1});
        } else if (double(have) != want[i]) {
            out.push_back({cellPosition(cell),
                           std::string(totalNames[i]) + " is " + num(have) + ", but the " +
                               modeName(mode) + " frequency tables (" + spans[mode] + ") give " +
                               num(want[i]),
                           -1});
        }
    }
}

const char* kRecordFields[] = {"year",       "month",          "day",
                               "mode",       "outside colour", "target-area colour",
                               "sound flag", "run number"};

}  // namespace

std::string describe(const Problem& p) {
    if (p.position == 0) return p.text;
    if (p.lastPosition > p.position) return bytesText(p.position, p.lastPosition) + ": " + p.text;
    return "byte " + std::to_string(p.position) + ": " + p.text;
}

std::vector<Problem> startupProblems(ByteIO& io, uint64_t size) {
    // Every value a later screen or the printout relies on: all of the
    // ranges but the run guard's, which is read as set at -1 and clear at
    // any other number.
    auto out = fileProblems(io, size);
    std::erase_if(out, [](const Problem& p) { return p.settingsField == kRunGuard; });
    return out;
}

std::vector<std::string> mendValues(ByteIO& io, uint64_t size, bool write) {
    std::vector<std::string> out;
    if (size < static_cast<uint64_t>(kFileMinBytes)) return out;
    Views v(io);
    MemoryImage freshImg(freshFile());
    Views fresh(freshImg);
    auto shown = [](float x) {
        if (std::isnan(x)) return std::string("not a number");
        std::ostringstream s;
        s << x;
        return s.str();
    };
    const Rule count = atLeast(0);
    if (const float a = v.settingsField(kAbortCounter); !count(a)) {
        out.push_back("byte " + std::to_string(settingsPosition(kAbortCounter)) +
                      ": the abort counter was " + shown(a) + ", now 0");
        if (write) v.setSettingsField(kAbortCounter, 0);
    }
    const Rule fieldRules[] = {range(0, 99), range(1, 12), range(1, 31),  oneOf({0, 1}),
                               range(0, 23), range(0, 8),  oneOf({0, 1}), atLeast(1)};
    for (int t : kTrialsCounts) {
        const std::string tn = std::to_string(t) + " trials";
        const Rule score = [t](float x) { return x == -1 || isWholeInRange(x, 0, t); };
        const int base = listBase(t);
        for (int i = 0; i < kTopTen + kBottomFive; ++i) {
            const int n = base + i;
            const ScoreRecord r = v.record(n);
            bool bad = !score(r.score);
            if (!bad && r.score != -1) {
                const float fields[] = {r.year,          r.month,        r.day,       r.mode,
                                        r.outsideColour, r.targetColour, r.soundFlag, r.runNumber};
                for (int f = 0; f < 8; ++f) bad = bad || !fieldRules[f](fields[f]);
            }
            if (!bad) continue;
            const std::string where =
                i < kTopTen
                    ? "the top ten of " + tn + ", place " + std::to_string(i + 1)
                    : "the bottom five of " + tn + ", place " + std::to_string(i - kTopTen + 1);
            out.push_back(bytesText(recordPosition(n), recordPosition(n + 1) - 1) +
                          ": the score record in " + where + " (score " + shown(r.score) +
                          ") holds a value out of range; now an empty place");
            if (write) v.setRecord(n, fresh.record(n));
        }
        for (int mode : {0, 1}) {
            const int fb = frequencyBase(t, mode);
            for (int sc = 0; sc <= t; ++sc) {
                const float c = v.cell(fb + sc);
                if (count(c)) continue;
                out.push_back("byte " + std::to_string(cellPosition(fb + sc)) + ": the count of " +
                              tn + (mode == 0 ? " ESP" : " PK") + " runs scoring " +
                              std::to_string(sc) + " was " + shown(c) + ", now 0");
                if (write) v.setCell(fb + sc, 0);
            }
        }
        for (int mode : {0, 1}) {
            if (t != 20 && mode == 1) break;
            const int start = lastFiveStart(t, mode);
            for (int i = 0; i < kLastFiveLen; ++i) {
                const float c = v.cell(start + i);
                if (score(c)) continue;
                out.push_back("byte " + std::to_string(cellPosition(start + i)) + ": score " +
                              std::to_string(i + 1) + " of the last five of " + tn +
                              (t == 20 ? (mode == 0 ? " ESP" : " PK") : "") + " was " + shown(c) +
                              ", now empty (-1)");
                if (write) v.setCell(start + i, -1);
            }
        }
    }
    // A total out of range becomes what the frequency tables give.
    const char* totals[] = {"the ESP hit total", "the ESP trial total", "the PK hit total",
                            "the PK trial total"};
    for (int i = 0; i < 4; ++i) {
        const float have = v.cell(kHitsEsp + i);
        if (count(have)) continue;
        double want = 0;
        for (int t : kTrialsCounts) {
            const int fb = frequencyBase(t, i < 2 ? 0 : 1);
            for (int sc = 0; sc <= t; ++sc) {
                const float c = v.cell(fb + sc);
                if (count(c)) want += double(c) * (i % 2 == 0 ? sc : t);
            }
        }
        out.push_back("byte " + std::to_string(cellPosition(kHitsEsp + i)) + ": " + totals[i] +
                      " was " + shown(have) + ", now " + num(want) +
                      " (from the frequency tables)");
        if (write) v.setCell(kHitsEsp + i, static_cast<float>(want));
    }
    return out;
}

std::vector<Problem> fileProblems(ByteIO& io, uint64_t size) {
    Checker c{io, size, {}};
    c.length();
    c.userSettings();
    c.check(settingsPosition(kRunGuard), "the run guard", oneOf({0, -1}), "0 or -1", kRunGuard);
    c.check(settingsPosition(kAbortCounter), "the abort counter", atLeast(0), "0 or more",
            kAbortCounter);

    const Rule fieldRules[] = {range(0, 99), range(1, 12), range(1, 31),  oneOf({0, 1}),
                               range(0, 23), range(0, 8),  oneOf({0, 1}), atLeast(1)};
    const char* fieldAllowed[] = {"0 to 99", "1 to 12", "1 to 31", "0 or 1",
                                  "0 to 23", "0 to 8",  "0 or 1",  "1 or more"};
    for (int t : kTrialsCounts) {
        const std::string tn = std::to_string(t) + " trials";
        const std::string scoreRange = "-1 or 0 to " + std::to_string(t);
        const Rule score = [t](float v) { return v == -1 || isWholeInRange(v, 0, t); };
        const int base = listBase(t);
        for (int i = 0; i < kTopTen + kBottomFive; ++i) {
            const int n = base + i;
            const std::string where =
                i < kTopTen ? "top ten of " + tn + ", place " + std::to_string(i + 1)
                            : "bottom five of " + tn + ", place " + std::to_string(i - kTopTen + 1);
            const uint64_t pos = static_cast<uint64_t>(kRecordBytes) * (n - 1) + 1;
            float s = c.check(pos, "the score in the " + where, score, scoreRange);
            if (s == -1 || std::isnan(s)) continue;  // an empty slot's other fields are never read
            for (int f = 0; f < 8; ++f) {
                c.check(pos + 4 * (f + 1),
                        std::string("the ") + kRecordFields[f] + " in the " + where, fieldRules[f],
                        fieldAllowed[f]);
            }
        }
        for (int mode : {0, 1}) {
            const int fb = frequencyBase(t, mode);
            for (int s = 0; s <= t; ++s) {
                c.check(static_cast<uint64_t>(kCellBytes) * (fb + s - 1) + 1,
                        "the count of " + tn + (mode == 0 ? " ESP" : " PK") + " runs scoring " +
                            std::to_string(s),
                        atLeast(0), "0 or more");
            }
        }
        for (int mode : {0, 1}) {
            if (t != 20 && mode == 1) break;
            const int start = lastFiveStart(t, mode);
            const std::string list =
                "last five of " + tn + (t == 20 ? (mode == 0 ? " ESP" : " PK") : "");
            for (int i = 0; i < kLastFiveLen; ++i) {
                c.check(static_cast<uint64_t>(kCellBytes) * (start + i - 1) + 1,
                        "score " + std::to_string(i + 1) + " of the " + list, score, scoreRange);
            }
        }
    }
    const char* totals[] = {"the ESP hit total", "the ESP trial total", "the PK hit total",
                            "the PK trial total"};
    for (int i = 0; i < 4; ++i) {
        c.check(static_cast<uint64_t>(kCellBytes) * (kHitsEsp + i - 1) + 1, totals[i], atLeast(0),
                "0 or more");
    }
    std::stable_sort(c.out.begin(), c.out.end(),
                     [](const Problem& a, const Problem& b) { return a.position < b.position; });
    return c.out;
}

std::vector<Problem> tableProblems(ByteIO& io, uint64_t size) {
    if (size < static_cast<uint64_t>(kFileMinBytes)) return {};
    const auto ranges = fileProblems(io, size);
    const bool tablesInRange = std::none_of(ranges.begin(), ranges.end(), [](const Problem& p) {
        return p.position >= recordPosition(listBase(20));
    });
    if (!tablesInRange) return {};
    std::vector<Problem> out;
    Views v(io);
    crossCheck(v, out);
    std::stable_sort(out.begin(), out.end(),
                     [](const Problem& a, const Problem& b) { return a.position < b.position; });
    return out;
}

std::vector<Problem> allProblems(ByteIO& io, uint64_t size) {
    auto out = fileProblems(io, size);
    const auto tables = tableProblems(io, size);
    out.insert(out.end(), tables.begin(), tables.end());
    std::stable_sort(out.begin(), out.end(),
                     [](const Problem& a, const Problem& b) { return a.position < b.position; });
    return out;
}

float freshSetting(int k) {
    MemoryImage img(freshFile());
    return Views(img).settingsField(k);
}

}  // namespace aumi::store
