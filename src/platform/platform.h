// The one interface through which the program reaches the terminal, the
// keyboard, the speaker, the printer, the clock, the random source and the
// files. Two backends implement it: the terminal one (terminal.h) and the
// headless one used by the tests (headless.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/key.h"
#include "platform/record.h"
#include "platform/screen.h"

namespace aumi::platform {

// Clock ticks per second: the clock advances in steps of 1/18.2 s.
inline constexpr double kTicksPerSecond = 18.2;
inline constexpr double kSecondsPerDay = 86400.0;

// An open file, addressed by 0-based byte offsets. Every failure (a short
// read, an I/O error) throws FileError naming the file, the 1-based byte
// position and the reason.
class File {
  public:
    virtual ~File() = default;
    virtual const std::string& name() const = 0;
    // Reads exactly n bytes at offset; a read past the end is an error.
    virtual void read(uint64_t offset, void* buf, size_t n) = 0;
    virtual void write(uint64_t offset, const void* buf, size_t n) = 0;
    // Makes every write so far reach the disk (fsync).
    virtual void makeDurable() = 0;
    virtual uint64_t size() = 0;
    // Replaces the file's first head.size() bytes and keeps every byte after
    // them, in one step: after a crash or power failure the file holds either
    // the old or the new contents. The replacement is a new file renamed over
    // the real one (a symbolic link stays a link), with the old file's owner,
    // group, mode and extended attributes, and it keeps the file's lock.
    // Returns false, with the file untouched, where no such replacement can
    // be made (folder not writable, no free space, hard links, an owner the
    // process cannot give the new file): the caller then writes in place.
    virtual bool replaceHead(const std::vector<uint8_t>& head) = 0;

    // What followName() found at the file's name.
    enum class NameCheck {
        kSame,    // the name leads to this file
        kRemade,  // the file had been deleted and is at its name again
        kMoved,   // another file stood at the name: this File is now that file
    };
    // Makes sure, before a write, that the name still leads to this open,
    // locked file, so that nothing is written where no one will look. Where
    // the name leads nowhere (the file was deleted), the file is made again
    // at its name with its present contents, the same way replaceHead makes
    // a new file (unpredictable temporary name, owner, group and mode kept,
    // locked and durable before it takes the name). Where another file stands
    // at the name, this File takes that file's lock and reads and writes it
    // from then on; the caller must read it afresh. Throws FileError, with
    // this File unchanged, when the file cannot be made again or another copy
    // of the program holds the new file's lock.
    virtual NameCheck followName() = 0;
};

// The line printer. A report is one job: open, write, close. Every operation
// returns false when it failed (review::Printout collects that for the
// form's message); a failure never throws.
class Printer {
  public:
    virtual ~Printer() = default;
    virtual bool open() = 0;
    virtual bool write(std::string_view text) = 0;
    virtual bool close() = 0;
};

class Platform {
  public:
    virtual ~Platform() = default;

    // The 80x25 grid that is the source of truth for what the user sees.
    // Backends show it before every wait for a key or a tick.
    virtual Screen& screen() = 0;

    // Before full-screen mode: writes a line in the given foreground colour
    // (background unchanged), or in the shell's own colours for
    // kShellColours, where the shell's cursor stands, then a line break, and
    // leaves the shell's colours as they were. The terminal backend writes
    // it to standard error after the program's name, coloured only where
    // that is a terminal with colours and NO_COLOR is unset.
    static constexpr int kShellColours = -1;
    virtual void shellMessage(int fg, std::string_view text) = 0;
    // Enters full-screen mode; the screen is shown from here until exit.
    virtual void beginFullScreen() = 0;

    // Keys and waits. A loop says what it waits for: a key, the clock, or
    // whichever comes first. Every wait shows the screen before it sleeps,
    // and nothing else sleeps, so no loop spins and every screen is on show
    // while the program waits.

    // The key that is waiting, or none. Never waits.
    virtual Key readKey() = 0;
    // Sleeps until a key comes (a key already waiting comes at once).
    virtual Key waitKey() = 0;
    // Sleeps until a key comes or the clock shows more than `seconds` since
    // the reading `since` (a timer() value), whichever is first; none when
    // the time ran out. With `seconds` 0 the time runs out at the clock's
    // next tick after `since`.
    virtual Key waitKey(double since, double seconds) = 0;
    // Sleeps until the clock shows more than `seconds` since `since`, at
    // once if it does already. Keys typed meanwhile stay waiting.
    virtual void waitClock(double since, double seconds) = 0;

    // A key, or none at the clock's next tick: for a loop whose screen
    // changes at every tick as well as on a key.
    Key waitKeyOrTick() { return waitKey(timer(), 0); }
    // Sleeps until the clock's next tick.
    void waitTick() { waitClock(timer(), 0); }

    // Local seconds since midnight, advancing in ticks of 1/18.2 s. Never
    // waits.
    virtual double timer() = 0;
    // Today's date as "MM-DD-YYYY".
    virtual std::string date() = 0;

    // Uniform random number in [0, 1) from the one generator, drawn at the
    // moment of the call.
    virtual double rnd() = 0;

    // Queues a tone: frequency in Hz (0 is a rest) for a length in clock
    // ticks (fractions allowed). Returns at once; each tone starts when the
    // one before has ended.
    virtual void sound(double hz, double ticks) = 0;

    virtual Printer& printer() = 0;

    // Holds back the signals that end the program (termination, hangup,
    // interrupt and their like) until the matching release; holds nest. A
    // write that must land whole (a save, the run guard, the settings at
    // exit) is made under a hold: a signal that came meanwhile ends the
    // program as usual once the write is done.
    virtual void holdEndingSignals() = 0;
    virtual void releaseEndingSignals() = 0;

    // True when the file exists, is a regular file and can be opened for
    // reading. Never blocks (a FIFO counts as missing).
    virtual bool canOpenForReading(const std::string& name) = 0;
    // Opens an existing file for reading and writing and takes an exclusive
    // lock on the real file (after following symbolic links), held until the
    // File is destroyed. nullptr when another process holds the lock; throws
    // FileError when the file cannot be opened or locked.
    virtual std::unique_ptr<File> openLocked(const std::string& name) = 0;
    // Opens an existing file for reading; nullptr when it cannot.
    virtual std::unique_ptr<File> openReadOnly(const std::string& name) = 0;

    // The trial record beside the data file `dataFileName` (AUMI.DB in the
    // folder of the real file, links followed), not yet opened; nullptr when
    // recording is turned off (AUMI_RECORD=off). Open it only while holding
    // the data file's lock.
    virtual std::unique_ptr<TrialRecord> trialRecord(const std::string& dataFileName) = 0;
    // A line for standard error once the program has ended and the terminal
    // is back (the trial record's failure); each given line is shown once.
    virtual void reportAfterExit(std::string_view text) = 0;
};

// Holds the signals that end the program for as long as it lives.
class EndingSignalsHeld {
  public:
    explicit EndingSignalsHeld(Platform& pf) : pf_(pf) { pf_.holdEndingSignals(); }
    ~EndingSignalsHeld() { pf_.releaseEndingSignals(); }
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

  private:
    Platform& pf_;
};

}  // namespace aumi::platform
