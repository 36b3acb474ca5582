/*
 * Gives the headless platform its working parts: files kept as byte vectors in the platform's
 * `files` map, a trial record kept in its `record`, a printer that gathers jobs as strings, and a
 * virtual clock. MemoryFile and MemoryRecord hold only a reference to the platform and a name, and
 * they look up the shared state on every call. A test can therefore delete a file, lock a name or
 * make calls fail between any two steps of the program. The clock moves only through idle(),
 * advanceTicks() or setTime(). Each typed key waits in one queue until the tick at which it is
 * released.
 */
#include "backends/headless/headless.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/error.h"
#include "platform/clock.h"
#include "platform/keydecode.h"

namespace aumi::platform {

namespace {

// Holds the name in `locked` from construction to destruction when asked to lock, which makes
// openLocked refuse a second handle to the same name.
class MemoryFile : public File {
  public:
    MemoryFile(HeadlessPlatform& pf, std::string name, bool writable, bool lock)
        : pf_(pf), name_(std::move(name)), writable_(writable), lock_(lock) {
        if (lock_) pf_.locked.insert(name_);
    }
    ~MemoryFile() override {
        if (lock_) pf_.locked.erase(name_);
    }

    const std::string& name() const override { return name_; }

    // Positions in errors are 1-based: a read of 4 bytes at offset 8 of a 10-byte file ends at 12,
    // which is past 10, so it throws at position 9.
    void read(uint64_t offset, void* buf, size_t n) override {
        auto& b = bytes();
        if (offset + n > b.size()) throwFileError(name_, offset + 1, "unexpected end of file");
        std::memcpy(buf, b.data() + offset, n);
    }

    // The checks run in this order: read-only, then an injected failure, which uses up one of
    // failingWrites, then the count of unheld writes, then onWrite, which still sees the old
    // bytes. A gap is zero-filled, so writing 2 bytes at offset 6 of a 4-byte file leaves bytes 4
    // and 5 as zero.
    void write(uint64_t offset, const void* buf, size_t n) override {
        if (!writable_) throwFileError(name_, offset + 1, "file is open for reading only");
        failIfAsked(offset + 1);
        if (pf_.heldDepth == 0) ++pf_.unheldWrites;
        if (pf_.onWrite) pf_.onWrite(name_, offset, n);
        auto& b = bytes();
        if (offset + n > b.size()) b.resize(offset + n, 0);
        std::memcpy(b.data() + offset, buf, n);
    }

    // Takes a copy of the current bytes as the durable contents; a sync draws on the same
    // failingWrites budget as write().
    void makeDurable() override {
        failIfAsked(1);
        pf_.durable[name_] = bytes();
        ++pf_.syncs;
    }

    uint64_t size() override { return bytes().size(); }

    // Returning false lets the caller fall back to writing in place. On success the change is
    // durable at once, injected failures are never applied, and onWrite is never called.
    bool replaceHead(const std::vector<uint8_t>& head) override {
        if (!pf_.canReplace) return false;
        if (pf_.heldDepth == 0) ++pf_.unheldWrites;
        auto& b = bytes();
        if (b.size() < head.size()) b.resize(head.size(), 0);
        std::copy(head.begin(), head.end(), b.begin());
        pf_.durable[name_] = b;
        ++pf_.atomicReplaces;
        return true;
    }

    // A file of the headless platform is known by its name alone: it is
    // there or it has gone.
    NameCheck followName() override {
        // Called only so that it throws when the file has gone from the map.
        bytes();
        return NameCheck::kSame;
    }

  private:
    // Looked up on every access, so erasing the map entry makes the next call throw "file has
    // disappeared".
    std::vector<uint8_t>& bytes() {
        auto it = pf_.files.find(name_);
        if (it == pf_.files.end()) throwFileError(name_, 1, "file has disappeared");
        return it->second;
    }
    void failIfAsked(uint64_t position1) {
        if (pf_.failingWrites > 0) {
            --pf_.failingWrites;
            throwFileError(name_, position1, "Input/output error");
        }
    }

    HeadlessPlatform& pf_;
    std::string name_;
    bool writable_;
    bool lock_;
};

// Every operation first asks bad(), so a test can make the record locked or failing between any
// two calls.
class MemoryRecord : public TrialRecord {
  public:
    explicit MemoryRecord(HeadlessPlatform& pf) : pf_(pf) {}

    // Only the call that creates the record stores the baseline; later opens keep the first one
    // and only add to `opens`.
    Opened open(bool create, const RecordBaseline& baseline) override {
        auto& r = pf_.record;
        if (bad()) return Opened::kFailed;
        if (!r.exists) {
            if (!create) return Opened::kAbsent;
            r.exists = true;
            r.baseline = baseline;
        }
        ++r.opens;
        return Opened::kOpen;
    }
    // A run's id is its 1-based position in `runs`, so run n is always runs[n-1]. Starting a run
    // clears any announced run and restarts the clock used for trial times. Returns 0 on failure.
    int64_t beginRun(std::string_view mode, int trials) override {
        auto& r = pf_.record;
        if (bad()) return 0;
        r.nextRun.clear();
        HeadlessRecord::Run run;
        run.id = static_cast<int64_t>(r.runs.size()) + 1;
        run.mode = mode;
        run.trials = trials;
        run.outcome = format::outcome::kInProgress;
        r.runs.push_back(run);
        startTick_ = pf_.tick();
        return run.id;
    }
    bool addTrial(int64_t run, int n, int target, int guess, bool hit) override {
        auto& r = pf_.record;
        if (bad()) return false;
        // Counts virtual ticks since beginRun: kTicksPerSecond ticks give 1000 ms.
        const auto ms =
            std::llround(static_cast<double>(pf_.tick() - startTick_) * 1000.0 / kTicksPerSecond);
        r.trials.push_back({run, n, target, guess, hit, ms});
        return true;
    }
    bool endRun(int64_t run, int hits, std::string_view outc, int runNumber) override {
        auto& r = pf_.record;
        if (bad()) return false;
        // An id outside 1..size records a disk I/O failure message as well as returning false.
        if (run < 1 || run > static_cast<int64_t>(r.runs.size())) return failed(), false;
        auto& row = r.runs[static_cast<size_t>(run - 1)];
        row.hits = hits;
        row.outcome = outc;
        row.runNumber = runNumber;
        row.ended = true;
        return true;
    }
    // Returns -1 on failure, 0 when there is no run or the latest run is not in progress, and 1
    // after marking it cut off. Its hits are recounted from the trial rows stored for it.
    int cutOffLatestRun() override {
        auto& r = pf_.record;
        if (bad()) return -1;
        if (r.runs.empty() || r.runs.back().outcome != format::outcome::kInProgress) return 0;
        auto& row = r.runs.back();
        row.outcome = format::outcome::kCutOff;
        row.hits = 0;
        for (const auto& t : r.trials) row.hits += t.run == row.id && t.hit;
        return 1;
    }
    bool tally(RecordTally& out) override {
        auto& r = pf_.record;
        if (bad()) return false;
        out = {};
        // The saved count is baseline.savedRuns plus the saves counted as unrecorded, plus each
        // stored run whose outcome is saved.
        out.accountedSaved = r.baseline.savedRuns + r.unrecordedSaved;
        for (const auto& run : r.runs) out.accountedSaved += run.outcome == format::outcome::kSaved;
        if (!r.runs.empty()) {
            const auto& l = r.runs.back();
            out.latestId = l.id;
            out.latestMode = l.mode;
            out.latestOutcome = l.outcome;
            out.latestTrials = l.trials;
            for (const auto& t : r.trials) out.latestTrialHits += t.run == l.id && t.hit;
        }
        // An announced "ESP 20" gives nextMode "ESP" and nextTrials 20.
        if (const auto sp = r.nextRun.find(' '); sp != std::string::npos) {
            out.nextMode = r.nextRun.substr(0, sp);
            out.nextTrials = std::stoi(r.nextRun.substr(sp + 1));
        }
        if (!r.participants.empty()) out.participant = r.participants.back();
        return true;
    }
    bool announceRun(std::string_view mode, int trials) override {
        if (bad()) return false;
        pf_.record.nextRun = std::string(mode) + " " + std::to_string(trials);
        return true;
    }
    bool settleRun(int64_t run, int hits, std::string_view outc, int runNumber,
                   std::string_view note) override {
        auto& r = pf_.record;
        if (bad() || run < 1 || run > static_cast<int64_t>(r.runs.size())) return false;
        auto& row = r.runs[static_cast<size_t>(run - 1)];
        row.hits = hits;
        row.outcome = outc;
        row.runNumber = runNumber;
        r.reconciled.emplace_back(note);
        return true;
    }
    bool addCutOffRun(std::string_view mode, int trials, std::string_view note) override {
        auto& r = pf_.record;
        if (bad()) return false;
        HeadlessRecord::Run run;
        run.id = static_cast<int64_t>(r.runs.size()) + 1;
        run.mode = mode;
        run.trials = trials;
        run.hits = 0;
        run.outcome = format::outcome::kCutOff;
        r.runs.push_back(run);
        r.reconciled.push_back("record run " + std::to_string(run.id) + ": " + std::string(note));
        return true;
    }
    bool countUnrecorded(int64_t saved, int64_t aborted) override {
        if (bad()) return false;
        pf_.record.unrecordedSaved += saved;
        pf_.record.unrecordedAborted += aborted;
        return true;
    }
    bool keepParticipant(const std::vector<std::string>& lines) override {
        auto& r = pf_.record;
        if (bad()) return false;
        std::vector<std::string> trimmed;
        bool blank = true;
        // Trailing NULs and blanks are trimmed, so {"ann\0\0", "  "} becomes {"ann", ""}. A first
        // entry is kept only if some line is non-blank; after that, an entry is kept only when it
        // differs from the last one.
        for (auto l : lines) {
            while (!l.empty() && (l.back() == '\0' || l.back() == ' ')) l.pop_back();
            blank = blank && l.empty();
            trimmed.push_back(l);
        }
        if (r.participants.empty() ? !blank : r.participants.back() != trimmed)
            r.participants.push_back(trimmed);
        return true;
    }
    bool busy() const override { return busy_; }
    bool nameMoved() override { return false; }
    const std::string& failure() const override { return failure_; }
    const std::string& path() const override { return path_; }

  private:
    // busy_ is refreshed on each call. When the record is both failing and locked, the locked
    // message is written last and wins.
    bool bad() {
        busy_ = pf_.record.locked;
        if (pf_.record.failing) failed();
        if (busy_) failure_ = "cannot write " + path_ + ": database is locked";
        return pf_.record.failing || busy_;
    }
    bool busy_ = false;
    void failed() { failure_ = "cannot write " + path_ + ": disk I/O error"; }
    HeadlessPlatform& pf_;
    std::string path_ = format::kRecordFileName;
    std::string failure_;
    long startTick_ = 0;
};

}  // namespace

// Each run's trial figures come from scanning every trial row for its id: the number of rows,
// their hits, and the largest n.
RecordContents HeadlessRecord::contents() const {
    RecordContents c;
    c.schemaVersion = format::kRecordSchemaVersion;
    c.baseline = baseline;
    c.participants = participants;
    c.unrecordedSaved = unrecordedSaved;
    c.unrecordedAborted = unrecordedAborted;
    c.reconciled = reconciled;
    for (const auto& run : runs) {
        RecordContents::Run out;
        out.id = run.id;
        out.mode = run.mode;
        out.trials = run.trials;
        out.hits = run.hits;
        out.outcome = run.outcome;
        out.runNumber = run.runNumber;
        for (const auto& t : trials) {
            if (t.run != run.id) continue;
            ++out.trialRows;
            out.trialHits += t.hit;
            out.lastN = std::max<int64_t>(out.lastN, t.n);
        }
        c.runs.push_back(out);
    }
    return c;
}

bool HeadlessPrinter::open() {
    if (failing) return false;
    isOpen_ = true;
    current.clear();
    return true;
}

bool HeadlessPrinter::write(std::string_view text) {
    if (failing) return false;
    current += text;
    return true;
}

// A failing close records no job. A successful close records a job if the printer was opened or
// text was written, even when that job is empty.
bool HeadlessPrinter::close() {
    if (failing) {
        isOpen_ = false;
        return false;
    }
    if (isOpen_ || !current.empty()) jobs.push_back(current);
    current.clear();
    isOpen_ = false;
    return true;
}

HeadlessPlatform::HeadlessPlatform() = default;

// kShellColours keeps the screen's current foreground; the old foreground is restored after the
// newline.
void HeadlessPlatform::shellMessage(int fg, std::string_view text) {
    int bg = screen_.bg();
    int oldFg = screen_.fg();
    screen_.color(fg == kShellColours ? oldFg : fg, bg);
    screen_.print(text);
    screen_.newline();
    screen_.color(oldFg, bg);
}

Typed::Typed(std::string_view terminalBytes) : keys(KeyDecoder::decodeAll(terminalBytes)) {}

// Keys typed now are released at the current tick, behind any keys already queued.
void HeadlessPlatform::type(const Typed& typed) {
    for (const Key& k : typed.keys) keys_.push_back({tick_, k});
}

void HeadlessPlatform::type(std::initializer_list<Typed> typed) {
    for (const auto& t : typed) type(t);
}

// The release tick is rounded to a whole tick. Only the queue's front is checked, so a key queued
// for later holds back every key queued after it.
void HeadlessPlatform::typeAfter(double seconds, const Typed& typed) {
    const long at = tick_ + std::lround(seconds * kTicksPerSecond);
    for (const Key& k : typed.keys) keys_.push_back({at, k});
}

void HeadlessPlatform::advanceTicks(long ticks) {
    tick_ += ticks;
}

// Resetting the tick makes the clock read exactly the given seconds.
void HeadlessPlatform::setTime(double secondsSinceMidnight) {
    base_ = secondsSinceMidnight;
    tick_ = 0;
}

// onIdle runs before the limit check. Only taking a key resets the idle run, and going past
// idleLimit ticks without one throws ScriptEnd.
void HeadlessPlatform::idle() {
    ++tick_;
    if (onIdle) onIdle(*this);
    if (++idleRun_ > idleLimit) throw ScriptEnd();
}

std::optional<Key> HeadlessPlatform::takeArrivedKey() {
    if (keys_.empty() || keys_.front().releaseTick > tick_) return std::nullopt;
    idleRun_ = 0;
    const Key k = keys_.front().key;
    keys_.pop_front();
    return k;
}

// With spinReadsPerTick at 1000, every 1000th read in a row that does not wait advances the clock
// by one idle tick.
void HeadlessPlatform::readWithoutWait() {
    if (++readsWithoutWait_ >= spinReadsPerTick) {
        readsWithoutWait_ = 0;
        ++spinTicks;
        idle();
    }
}

// Wraps at midnight: a base of 86399 s plus 2 s of ticks reads 1 s.
double HeadlessPlatform::clockReading() const {
    return std::fmod(base_ + static_cast<double>(tick_) / kTicksPerSecond, kSecondsPerDay);
}

bool HeadlessPlatform::clockPast(double since, double seconds) const {
    return elapsed(since, clockReading()) > seconds;
}

// A read that does not wait, so it feeds the spin count; it returns an empty Key when nothing has
// arrived.
Key HeadlessPlatform::readKey() {
    readWithoutWait();
    if (auto k = takeArrivedKey()) return *k;
    return Key();
}

// Resetting the spin count makes reads after a wait start a fresh run. Each pass is one idle tick.
// A key is checked before the deadline, so a key that arrives on the deadline's tick wins, and
// sleeps grows only once per call.
Key HeadlessPlatform::sleepUntil(bool keysEndIt, std::optional<Deadline> deadline) {
    readsWithoutWait_ = 0;
    bool slept = false;
    for (;;) {
        if (keysEndIt) {
            if (auto k = takeArrivedKey()) return *k;
        }
        if (deadline && clockPast(deadline->since, deadline->seconds)) return Key();
        sleeps += !slept;
        slept = true;
        ++emptyPolls;
        ++(deadline ? tickWaits : keyWaits);
        idle();  // keys that arrive while only the clock can end it stay queued
    }
}

Key HeadlessPlatform::waitKey() {
    return sleepUntil(true, std::nullopt);
}

Key HeadlessPlatform::waitKey(double since, double seconds) {
    return sleepUntil(true, Deadline{since, seconds});
}

void HeadlessPlatform::waitClock(double since, double seconds) {
    sleepUntil(false, Deadline{since, seconds});
}

double HeadlessPlatform::timer() {
    readWithoutWait();
    return clockReading();
}

// A scripted number comes first, then randomSource, then the seeded generator.
double HeadlessPlatform::rnd() {
    if (!randomScript.empty()) {
        double r = randomScript.front();
        randomScript.pop_front();
        return r;
    }
    if (randomSource) return randomSource();
    return rng_.uniform();
}

void HeadlessPlatform::sound(double hz, double ticks) {
    // queuedAt is not wrapped at midnight, unlike clockReading().
    tones.push_back({hz, ticks, base_ + static_cast<double>(tick_) / kTicksPerSecond});
}

bool HeadlessPlatform::canOpenForReading(const std::string& name) {
    return files.count(name) > 0;
}

// A missing name throws while a locked one gives nullptr; the handle is writable and holds the
// lock until it is destroyed.
std::unique_ptr<File> HeadlessPlatform::openLocked(const std::string& name) {
    if (!files.count(name)) throwFileError(name, 1, "file not found");
    if (locked.count(name)) return nullptr;
    return std::make_unique<MemoryFile>(*this, name, true, true);
}

// The data file name is ignored; there is a single in-memory record.
std::unique_ptr<TrialRecord> HeadlessPlatform::trialRecord(const std::string&) {
    if (record.off) return nullptr;
    return std::make_unique<MemoryRecord>(*this);
}

void HeadlessPlatform::reportAfterExit(std::string_view text) {
    afterExit.emplace_back(text);
}

// Unlike openLocked, a missing file gives nullptr rather than throwing, and no lock is taken.
std::unique_ptr<File> HeadlessPlatform::openReadOnly(const std::string& name) {
    if (!files.count(name)) return nullptr;
    return std::make_unique<MemoryFile>(*this, name, false, false);
}

}  // namespace aumi::platform
