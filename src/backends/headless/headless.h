// The headless backend: scripted keys, a virtual clock, recorded tones and
// printout, in-memory files and a readable 80x25 grid of cells. Used by the
// tests and the fuzz target; nothing here touches the real machine.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "backends/random/random.h"
#include "platform/platform.h"

namespace aumi::platform {

// Thrown when the program waits for a key that the script will never give:
// the test has driven the program as far as it wanted.
class ScriptEnd : public std::runtime_error {
  public:
    ScriptEnd() : std::runtime_error("headless: the key script has ended") {}
};

struct Tone {
    double hz;
    double ticks;
    double queuedAt;  // virtual clock reading when the tone was queued
    bool operator==(const Tone& o) const { return hz == o.hz && ticks == o.ticks; }
};

class HeadlessPrinter : public Printer {
  public:
    bool open() override;
    bool write(std::string_view text) override;
    bool close() override;

    std::vector<std::string> jobs;  // closed jobs, each the whole text printed
    std::string current;            // the job being printed
    bool failing = false;           // every operation fails (printer not ready)

  private:
    bool isOpen_ = false;
};

// The trial record in memory: what the program wrote, for the tests to read.
struct HeadlessRecord {
    struct Run {
        int64_t id = 0;
        std::string mode;
        int trials = 0;
        int hits = -1;  // -1: none yet
        std::string outcome;
        int runNumber = 0;  // 0: none
        bool ended = false;
    };
    struct Trial {
        int64_t run = 0;
        int n = 0, target = 0, guess = 0;
        bool hit = false;
        int64_t ms = 0;
        bool operator==(const Trial&) const = default;
    };
    bool off = false;      // recording turned off: trialRecord() gives nullptr
    bool exists = false;   // AUMI.DB has been made
    bool failing = false;  // every call fails, as on a full disk
    bool locked = false;   // every call fails as on a record another program holds
    RecordBaseline baseline;
    std::string nextRun;  // the announced run ("ESP 20"), "" when none
    std::vector<std::vector<std::string>> participants;
    int64_t unrecordedSaved = 0, unrecordedAborted = 0;
    std::vector<std::string> reconciled;
    std::vector<Run> runs;
    std::vector<Trial> trials;
    int opens = 0;
    // The record as aumi-init --check reads it.
    RecordContents contents() const;
};

// Keys a test types: a Key, or bytes as a terminal would send them for key
// presses ("ann\r", "\x1b[A"), which go through the terminal's key decoder.
struct Typed {
    Typed(Key k) : keys{k} {}               // NOLINT(google-explicit-constructor): reads as a key
    Typed(std::string_view terminalBytes);  // NOLINT(google-explicit-constructor)
    Typed(const char* terminalBytes) : Typed(std::string_view(terminalBytes)) {}         // NOLINT
    Typed(const std::string& terminalBytes) : Typed(std::string_view(terminalBytes)) {}  // NOLINT
    std::vector<Key> keys;
};

class HeadlessPlatform : public Platform {
  public:
    HeadlessPlatform();

    Screen& screen() override { return screen_; }
    void shellMessage(int fg, std::string_view text) override;
    void beginFullScreen() override { fullScreen = true; }
    Key readKey() override;
    Key waitKey() override;
    Key waitKey(double since, double seconds) override;
    void waitClock(double since, double seconds) override;
    double timer() override;
    std::string date() override { return today; }
    double rnd() override;
    void sound(double hz, double ticks) override;
    Printer& printer() override { return printer_; }
    void holdEndingSignals() override { ++heldDepth; }
    void releaseEndingSignals() override { --heldDepth; }
    bool canOpenForReading(const std::string& name) override;
    std::unique_ptr<File> openLocked(const std::string& name) override;
    std::unique_ptr<File> openReadOnly(const std::string& name) override;
    std::unique_ptr<TrialRecord> trialRecord(const std::string& dataFileName) override;
    void reportAfterExit(std::string_view text) override;

    // --- Test controls ---
    // Queues keys typed now.
    void type(const Typed& keys);
    void type(std::initializer_list<Typed> keys);
    // Queues keys that arrive after the given number of virtual seconds.
    void typeAfter(double seconds, const Typed& keys);
    bool keysPending() const { return !keys_.empty(); }
    // Moves the virtual clock on by whole ticks.
    void advanceTicks(long ticks);
    void setTime(double secondsSinceMidnight);
    long tick() const { return tick_; }

    // How the program waited. The virtual clock moves on one tick at a time
    // while the program sleeps: emptyPolls counts those ticks, keyWaits the
    // ones of a wait that only a key ends, tickWaits the ones of a wait that
    // the clock ends (or a key, where it waits for both). sleeps counts the
    // waits that slept at all, each however long: the times the terminal
    // backend would go to sleep.
    long emptyPolls = 0;
    long tickWaits = 0;
    long keyWaits = 0;
    long sleeps = 0;

    // Called at every tick the program sleeps through; a test may type keys
    // or look at the screen from here.
    std::function<void(HeadlessPlatform&)> onIdle;
    // Idle ticks in a row, without any key, after which ScriptEnd is thrown.
    long idleLimit = 20000;
    // A loop that reads keys or the clock without ever waiting spins: the
    // virtual clock moves on a tick for every spinReadsPerTick such reads
    // in a row, counted in spinTicks.
    long spinReadsPerTick = 1000;
    long spinTicks = 0;
    // Random numbers, as a fake entropy source: a fixed sequence replaces
    // the seeded generator while it lasts, then randomSource if set. Each
    // rnd() takes one number at the moment of the call, as the system
    // source does, so a test can tell in which pass a number was drawn.
    std::deque<double> randomScript;
    std::function<double()> randomSource;

    std::string today = "02-03-1992";
    bool fullScreen = false;
    std::vector<Tone> tones;
    HeadlessPrinter& headlessPrinter() { return printer_; }
    HeadlessRecord record;
    // Lines for standard error after the program (reportAfterExit).
    std::vector<std::string> afterExit;

    // In-memory files by name, and their contents as last made durable.
    std::map<std::string, std::vector<uint8_t>> files;
    std::map<std::string, std::vector<uint8_t>> durable;
    int syncs = 0;
    int atomicReplaces = 0;
    // Names whose lock is held, by an open File of this platform or, when a
    // test puts a name here, by another copy of the program.
    std::set<std::string> locked;
    // Whether a file can be replaced in one step; when false, replaceHead
    // reports it and the caller writes in place.
    bool canReplace = true;
    // The next failingWrites writes and syncs fail with an I/O error.
    int failingWrites = 0;
    // Holds of the ending signals in force, and the writes made while none
    // was (a write that must land whole is made under a hold).
    int heldDepth = 0;
    int unheldWrites = 0;
    // Called before every write with the file name, the 0-based offset and
    // the length (the file's contents are still those before the write).
    std::function<void(const std::string&, uint64_t, size_t)> onWrite;

  private:
    void idle();
    struct Pending {
        long releaseTick;
        Key key;
    };
    // The first queued key if it has arrived.
    std::optional<Key> takeArrivedKey();
    double clockReading() const;
    bool clockPast(double since, double seconds) const;
    struct Deadline {
        double since;
        double seconds;
    };
    // One wait of the program: until a key (when keys end it) or the
    // deadline (when there is one), counted as one sleep.
    Key sleepUntil(bool keysEndIt, std::optional<Deadline> deadline);
    void readWithoutWait();
    Screen screen_;
    std::deque<Pending> keys_;
    HeadlessPrinter printer_;
    long tick_ = 0;
    double base_ = 36000.0;  // 10:00:00
    long readsWithoutWait_ = 0;
    long idleRun_ = 0;
    Xoshiro256 rng_{12345};
};

}  // namespace aumi::platform
