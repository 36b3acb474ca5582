#include "store/check.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <sstream>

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
    void userSettings() {
        check(settingsPosition(kOutsideColour), "the outside colour", range(0, 23), "0 to 23",
              kOutsideColour);
        check(settingsPosition(kTargetColour), "the target-area colour", range(0, 8), "0 to 8",
              kTargetColour);
        check(settingsPosition(kSoundFlag), "the sound flag", oneOf({0, 1}), "0 or 1", kSoundFlag);
        check(settingsPosition(kMode), "the mode", oneOf({0, 1}), "0 or 1", kMode);
        check(settingsPosition(kTrials), "the trials per run", oneOf({20, 30, 40}), "20, 30 or 40",
              kTrials);
    }
};

const char* kRecordFields[] = {"year",       "month",          "day",
                               "mode",       "outside colour", "target-area colour",
                               "sound flag", "run number"};

}  // namespace

std::string describe(const Problem& p) {
    if (p.position == 0) return p.text;
    return "byte " + std::to_string(p.position) + ": " + p.text;
}

std::vector<Problem> startupProblems(ByteIO& io, uint64_t size) {
    Checker c{io, size, {}};
    c.length();
    c.userSettings();
    return c.out;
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

float freshSetting(int k) {
    MemoryImage img(freshFile());
    return Views(img).settingsField(k);
}

}  // namespace aumi::store
