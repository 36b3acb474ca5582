// The terminal backend's own declarations, shared by its five files:
// terminal_signals.cpp (the process-wide state that the signal handlers read,
// the handlers, and putting the terminal back), terminal_render.cpp (entering
// full-screen mode and drawing frames), terminal_terminfo.cpp (the terminal's
// description), terminal_input.cpp (keys, the clock and the waits between
// them) and terminal.cpp (the rest of the class).
// Nothing outside the terminal backend includes it.
#pragma once

#include <signal.h>
#include <termios.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backends/files/posix_file.h"
#include "backends/printer/printer.h"
#include "backends/random/random.h"
#include "backends/sound/speaker.h"
#include "backends/terminal/colours.h"
#include "backends/terminal/screendiff.h"
#include "platform/keydecode.h"
#include "platform/platform.h"

namespace aumi::platform::term {

// Wake-up bytes written to the self-pipe by the signal handlers.
constexpr char kWakeResize = 'w';
constexpr char kWakeContinued = 'c';

// Process-wide terminal state. The signal handlers read it, so what they use
// is prepared in advance and only written with async-signal-safe calls.
struct TerminalState {
    bool active = false;  // full-screen mode has begun and not ended
    termios savedModes{};
    volatile sig_atomic_t haveSavedModes = 0;
    volatile sig_atomic_t fullScreen = 0;
    // Leaves the alternate screen, shows the cursor, resets the colours, the
    // attributes and the keypad mode.
    char resetBytes[512] = {};
    size_t resetLen = 0;
    // Puts the cursor style back; written only once we have changed it.
    char shapeResetBytes[64] = {};
    size_t shapeResetLen = 0;
    volatile sig_atomic_t shapeChanged = 0;
    // Re-enters full-screen mode after a stop: the alternate screen and the
    // keypad mode.
    char enterBytes[256] = {};
    size_t enterLen = 0;
    int wakePipe[2] = {-1, -1};
    // The terminal's output, on a descriptor of its own.
    int ttyFd = -1;
    struct sigaction old[NSIG] {};
    bool installed[NSIG] = {};
    bool handlersInstalled = false;
    // Every signal with a handler of ours (SIGWINCH aside): blocked while a
    // frame goes out and while the terminal is restored at exit, so that no
    // handler writes into the middle of either.
    sigset_t handled{};
    std::atomic<void (*)()> fatalSignalHook{nullptr};
    std::atomic<void (*)()> exitAtWaitHook{nullptr};
    // The main thread sleeps in its wait for input.
    std::atomic<bool> waiting{false};
};

extern TerminalState g;

// Writes all of [p, p + n) to fd, again after an interrupted write; gives up
// silently on an error. Async-signal-safe.
void writeAll(int fd, const char* p, size_t n);
// A message line before full-screen mode, as written to standard error:
// "aumi: " and the text (code page 437 to UTF-8), the text in PC foreground
// `fg` through the terminal's terminfo entry where standard error is a
// terminal with colours and NO_COLOR is unset or empty, plain otherwise and
// for Platform::kShellColours.
std::string shellMessageLine(int fg, std::string_view text);
// The terminal's own output descriptor (standard output until full-screen
// mode has one of its own).
int ttyOut();

// The handlers of the signals that end, stop or continue the program, and of
// resizes; installed when full-screen mode begins, removed when it ends.
void installHandlers();
void removeHandlers();
// Failed writes (SIGPIPE, SIGXFSZ) are reported by the write, not fatal.
void catchWriteErrorSignals();
// The signals whose default action, or our handler, ends the program.
sigset_t endingSignals();

// The terminal's description (TERM's terminfo entry), read for the
// terminal on fd; false when there is none.
bool loadTerminfo(int fd);
void freeTerminfo();
// A terminfo string capability, or nullptr when the terminal has none.
const char* capability(const char* name);
// A numeric capability, or -1; a boolean one.
int numberCapability(const char* name);
bool flagCapability(const char* name);
// A string capability with its parameters put in, without padding; empty
// when the terminal has none.
std::string capabilityWith(const char* name, int p1, int p2 = 0);
// Terminfo strings may hold padding ("$<5>"), which only tputs understands.
std::string withoutPadding(const char* s);
// Appends the capability without its padding, if the terminal has it.
void appendCapability(std::string& out, const char* name);

// Holds back the handled signals for as long as it lives.
class SignalsHeld {
  public:
    SignalsHeld() { sigprocmask(SIG_BLOCK, &g.handled, &old_); }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

  private:
    sigset_t old_{};
};

class TerminalPlatform : public Platform {
  public:
    TerminalPlatform();
    ~TerminalPlatform() override;

    Screen& screen() override { return screen_; }
    void shellMessage(int fg, std::string_view text) override;
    void beginFullScreen() override;
    Key readKey() override;
    Key waitKey() override;
    Key waitKey(double since, double seconds) override;
    void waitClock(double since, double seconds) override;
    double timer() override;
    std::string date() override;
    double rnd() override { return rng_.uniform(); }

    void sound(double hz, double ticks) override { speaker_->tone(hz, ticks); }

    Printer& printer() override { return *printer_; }
    void holdEndingSignals() override;
    void releaseEndingSignals() override;

    bool canOpenForReading(const std::string& name) override {
        return posixCanOpenForReading(name);
    }
    // Once the lock is held no save of the file can be under way: what
    // saves cut off left beside it goes.
    std::unique_ptr<File> openLocked(const std::string& name) override {
        auto file = posixOpenLocked(name);
        if (file) posixRemoveLeftoverTemporaries(name);
        return file;
    }
    std::unique_ptr<File> openReadOnly(const std::string& name) override;
    std::unique_ptr<TrialRecord> trialRecord(const std::string& dataFileName) override;
    void reportAfterExit(std::string_view text) override;

  private:
    void present();
    void loadCapabilities();
    void readSize();
    // Appends to frame_ what draws a cell at row, col (from 0).
    void drawCell(int row, int col, const Cell& cell);
    // Appends the shortest way the terminal knows from the cursor to row,
    // col (from 0).
    void moveTo(int row, int col);
    // Appends what sets the attributes and colours of a cell.
    void setStyle(const CellStyle& st);
    // Appends what brings the terminal to normal attributes and its
    // default colours.
    void resetStyle();
    void showNotice();
    void updateCursor();
    void handleResize();
    // Waits until input arrives, the terminal is resized or the monotonic
    // deadline passes (-1: no deadline); reads what is there into the keys.
    void waitInput(int64_t deadlineNs);
    // When to look at the clock again (monotonic) in a wait until it shows
    // more than `seconds` since `since`, or -1 when it does already.
    int64_t clockCheckNs(double since, double seconds) const;
    Key takeQueuedKey();
    void pumpInput() { waitInput(0); }
    void readStdin();
    void takeKey(Key k);
    void resumeAfterStop();
    bool tooSmall() const { return rows_ < kRows || cols_ < kCols; }

    Screen screen_;
    int endingHeld_ = 0;
    sigset_t maskBeforeHold_{};
    std::unique_ptr<Printer> printer_;
    std::unique_ptr<Speaker> speaker_;
    SystemRandom rng_;
    std::string colourSetting_;
    bool hasColourSetting_ = false;

    KeyDecoder decoder_;
    std::deque<Key> keys_;
    int64_t escDeadline_ = 0;
    int escDelayMs_ = 25;

    // The terminal: its size, its modes while full-screen, and the
    // capabilities a frame uses (empty where it has none).
    int rows_ = 0;
    int cols_ = 0;
    termios progModes_{};
    bool haveProgModes_ = false;
    struct Caps {
        std::string clear, sgr0, op, bold, blink, rev, civis, cnorm, cvvis, cr, cud1, cuf1, cub1;
        bool cup = false, hpa = false, vpa = false, cuf = false, cub = false;
        bool setaf = false, setab = false;
        bool lastCellScrolls = false;  // writing the bottom right cell scrolls
        int colours = 0;
    } caps_;

    ColourMode mode_ = ColourMode::kMono;
    SentCells sent_;
    // The frame being built, sent in one write.
    std::string frame_;
    // The terminal's state as the frames so far leave it: the cursor (-1:
    // not known), the attributes and the colours (-2: not known, -1: the
    // terminal's default).
    int atRow_ = -1;
    int atCol_ = -1;
    bool attrsKnown_ = false;
    CellStyle style_{};
    bool fullRepaint_ = true;
    bool noticeShown_ = false;
    int noticeRows_ = 0;
    int noticeCols_ = 0;

    // Cursor as last sent: visibility, position and shape.
    bool cursorKnown_ = false;
    bool cursorVisible_ = false;
    int cursorRow_ = 0;
    int cursorCol_ = 0;
    int cursorStyle_ = 0;                   // the Ss parameter last sent (0: never)
    const char* cursorStyleCap_ = nullptr;  // the terminal's Ss, if any
    std::string pendingStyle_;              // Ss output waiting for the update

    std::vector<std::string> afterExit_;  // lines for standard error at the end
};

}  // namespace aumi::platform::term
