#include "store/save.h"

#include <cmath>

#include "platform/error.h"

namespace aumi::store {

namespace {

struct Date {
    float year, month, day;
};

int digits(const std::string& date, size_t from) {
    char a = date[from], b = date[from + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') {
        throw FatalError("the system date is not MM-DD-YYYY: \"" + date + "\"");
    }
    return (a - '0') * 10 + (b - '0');
}

// Year from the last two characters, month from the first two, day from the
// fourth and fifth.
Date parseDate(const std::string& date) {
    if (date.size() != 10) throw FatalError("the system date is not MM-DD-YYYY: \"" + date + "\"");
    return {static_cast<float>(digits(date, 8)), static_cast<float>(digits(date, 0)),
            static_cast<float>(digits(date, 3))};
}

// Writes `displaced` at a, then each record that stood at j moves to j+1 up
// to b; the one that stood at b is dropped.
void shift(Views& v, ScoreRecord displaced, int a, int b) {
    for (int j = a; j <= b; ++j) {
        ScoreRecord here = v.record(j);
        v.setRecord(j, displaced);
        displaced = here;
    }
}

}  // namespace

void saveRun(Views& v, const std::string& date, float hits, float outsideColour, float targetColour,
             float soundFlag, float mode, float trials) {
    const int freqBase = frequencyBase(trials, mode);
    const int listB = listBase(trials);
    const int lastFive = lastFiveStart(trials, mode);
    if (!(hits >= 0 && hits <= trials) || hits != std::floor(hits)) {
        throwBadValue("the hits of a run", hits);
    }
    const int h = static_cast<int>(hits);
    const int t = static_cast<int>(trials);
    const Date d = parseDate(date);

    // 1. Frequency.
    v.setCell(freqBase + h, v.cell(freqBase + h) + 1);

    // 2. Run number: runs of this trials count and mode, this one included.
    float runNumber = 0;
    for (int s = 0; s <= t; ++s) runNumber += v.cell(freqBase + s);

    // 3. Last-five list, newest first.
    float displaced = v.cell(lastFive);
    v.setCell(lastFive, hits);
    for (int c = lastFive + 1; c < lastFive + kLastFiveLen; ++c) {
        float here = v.cell(c);
        v.setCell(c, displaced);
        displaced = here;
    }

    // 4. Hit totals.
    const int hitsCell = mode == 0 ? kHitsEsp : kHitsPk;
    const int trialsCell = mode == 0 ? kTrialsEsp : kTrialsPk;
    v.setCell(hitsCell, v.cell(hitsCell) + hits);
    v.setCell(trialsCell, v.cell(trialsCell) + trials);

    const ScoreRecord record{hits,          d.year,       d.month,   d.day,    mode,
                             outsideColour, targetColour, soundFlag, runNumber};

    // 5. Top ten: after every equal score (strictly greater).
    for (int r = listB; r < listB + kTopTen; ++r) {
        ScoreRecord old = v.record(r);
        if (hits > old.score) {
            v.setRecord(r, record);
            shift(v, old, r + 1, listB + kTopTen - 1);
            break;
        }
    }

    // 6. Bottom five: after every equal score (strictly less), or the first
    // empty slot.
    const int bottom = listB + kTopTen;
    for (int r = bottom; r < bottom + kBottomFive; ++r) {
        ScoreRecord old = v.record(r);
        if (hits < old.score || old.score == -1) {
            v.setRecord(r, record);
            shift(v, old, r + 1, bottom + kBottomFive - 1);
            break;
        }
    }
}

void saveRunAndReleaseGuard(DataFile& dat, const std::string& date, float hits, float outsideColour,
                            float targetColour, float soundFlag, float mode, float trials) {
    MemoryImage image(dat.file().readAll(), dat.file().name());
    Views v(image);
    saveRun(v, date, hits, outsideColour, targetColour, soundFlag, mode, trials);
    v.setSettingsField(kRunGuard, 0);
    dat.file().replaceAtomically(image.bytes());
}

}  // namespace aumi::store
