#include "store/save.h"

#include <cstdint>

#include "core/error.h"
#include "core/whole.h"
#include "store/settings_block.h"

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

SavedRun savedRun(std::string date, int hits, const Settings& s) {
    return {.date = std::move(date),
            .hits = hits,
            .trials = s.trials,
            .mode = s.mode,
            .outsideColour = s.outsideColour,
            .targetColour = s.targetColour,
            .sound = s.sound};
}

float saveRun(Views& v, const SavedRun& run) {
    const int freqBase = frequencyBase(run.trials, run.mode);
    const int listB = listBase(run.trials);
    const int lastFive = lastFiveStart(run.trials, run.mode);
    const int t = count(run.trials);
    if (run.hits < 0 || run.hits > t) throwBadValue("the hits of a run", run.hits);
    const int h = run.hits;
    const float hits = static_cast<float>(h);
    const Date d = parseDate(run.date);

    // The count of runs with this score.
    v.setCell(freqBase + h, v.cell(freqBase + h) + 1);

    // The run number: runs of this trials count and mode, this one included.
    float runNumber = 0;
    for (int s = 0; s <= t; ++s) runNumber += v.cell(freqBase + s);

    // The last five runs, newest first.
    float displaced = v.cell(lastFive);
    v.setCell(lastFive, hits);
    for (int c = lastFive + 1; c < lastFive + kLastFiveLen; ++c) {
        float here = v.cell(c);
        v.setCell(c, displaced);
        displaced = here;
    }

    // The hit and trial totals.
    const bool esp = run.mode == Mode::kEsp;
    const int hitsCell = esp ? kHitsEsp : kHitsPk;
    const int trialsCell = esp ? kTrialsEsp : kTrialsPk;
    v.setCell(hitsCell, v.cell(hitsCell) + hits);
    v.setCell(trialsCell, v.cell(trialsCell) + stored(run.trials));

    const ScoreRecord record{hits,
                             d.year,
                             d.month,
                             d.day,
                             stored(run.mode),
                             static_cast<float>(run.outsideColour.value()),
                             static_cast<float>(run.targetColour.value()),
                             stored(run.sound),
                             runNumber};

    // The top ten: in before the first lower score, so after every equal one.
    for (int r = listB; r < listB + kTopTen; ++r) {
        ScoreRecord old = v.record(r);
        if (hits > old.score) {
            v.setRecord(r, record);
            shift(v, old, r + 1, listB + kTopTen - 1);
            break;
        }
    }

    // The bottom five: in before the first higher score or at the first empty
    // slot, so after every equal one.
    const int bottom = listB + kTopTen;
    for (int r = bottom; r < bottom + kBottomFive; ++r) {
        ScoreRecord old = v.record(r);
        if (hits < old.score || old.score == -1) {
            v.setRecord(r, record);
            shift(v, old, r + 1, bottom + kBottomFive - 1);
            break;
        }
    }
    return runNumber;
}

RunSave::RunSave(DataFile& dat, SavedRun run) : dat_(dat), run_(std::move(run)) {}

void RunSave::build() {
    std::vector<uint8_t> head(static_cast<size_t>(kFileMinBytes));
    dat_.file().read(0, head.data(), head.size());
    before_ = head;
    RecordingImage image(std::move(head));
    Views v(image);
    runNumber_ = static_cast<int>(clampedWhole(saveRun(v, run_), 0, INT32_MAX));
    writes_.clear();
    for (auto& [offset, bytes] : image.log) writes_.push_back({offset, std::move(bytes)});
    MemoryImage withGuard(image.bytes());
    Views(withGuard).setSettingsField(kRunGuard, 0);
    head_ = withGuard.bytes();
    built_ = true;
}

SaveWay RunSave::attempt() {
    if (dat_.followName() == platform::File::NameCheck::kMoved) built_ = false;
    if (!built_) build();
    if (dat_.file().replaceHead(head_)) return SaveWay::kReplaced;
    return writeInPlace();
}

SaveWay RunSave::writeInPlace() {
    platform::File& f = dat_.file();
    size_t started = 0;
    try {
        for (const auto& w : writes_) {
            ++started;
            f.write(w.offset, w.bytes.data(), w.bytes.size());
        }
        f.makeDurable();
        ++started;
        dat_.setSettingsField(kRunGuard, 0);
        f.makeDurable();
    } catch (const FileError&) {
        writeBack(started);
        throw;
    }
    return SaveWay::kInPlace;
}

void RunSave::writeBack(size_t started) {
    // Each write is put back on its own: the one that failed (at a file-size
    // limit, say) may fail again while the others go through.
    const uint64_t guardOffset = static_cast<uint64_t>(settingsPosition(kRunGuard) - 1);
    platform::File& f = dat_.file();
    for (size_t i = started; i-- > 0;) {
        const uint64_t offset = i < writes_.size() ? writes_[i].offset : guardOffset;
        const size_t n = i < writes_.size() ? writes_[i].bytes.size() : 4;
        try {
            f.write(offset, before_.data() + offset, n);
        } catch (const FileError&) {
            // Left as the save wrote it: with the guard at -1 the next start
            // counts the run as cut off, and aumi-init --check names the
            // tables that disagree.
        }
    }
    try {
        f.makeDurable();
    } catch (const FileError&) {
        // The failure the caller reports says enough.
    }
}

}  // namespace aumi::store
