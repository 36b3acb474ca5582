#include "platform/terminal.h"

// Curses as functions only: its macros (erase, clear, timeout...) would
// clash with ordinary member names.
#define NCURSES_NOMACROS 1
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <utility>
#include <vector>

#include "core/error.h"
#include "platform/colours.h"
#include "platform/cp437.h"
#include "platform/keydecode.h"
#include "platform/pollpacing.h"
#include "platform/posix_file.h"
#include "platform/printer.h"
#include "platform/random.h"
#include "platform/screendiff.h"
#include "platform/speaker.h"
#include "platform/wallclock.h"

namespace aumi::platform {

namespace {

// ---------------------------------------------------------------------------
// Process-wide terminal state. The signal handlers read it, so what they use
// is prepared in advance and only written with async-signal-safe calls.

// Signals whose default action ends the program: the terminal is restored
// and the program exits with 128 + the signal. The real-time signals are
// added at run time.
constexpr int kTerminateSignals[] = {SIGTERM, SIGHUP,    SIGINT,  SIGQUIT, SIGUSR1,   SIGUSR2,
                                     SIGALRM, SIGVTALRM, SIGPROF, SIGIO,   SIGSTKFLT, SIGPWR};
// Faults and the signals that dump core: restored, then the signal again.
constexpr int kCrashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE,
                                 SIGILL,  SIGTRAP, SIGSYS, SIGXCPU};
// Whose default would end the program at a failed write: they are caught by
// a handler that does nothing, so the write fails with EPIPE or EFBIG and the
// caller reports it. (A handler, unlike SIG_IGN, is not passed on to the
// printer command through exec.)
constexpr int kWriteErrorSignals[] = {SIGPIPE, SIGXFSZ};

// Wake-up bytes written to the self-pipe by the signal handlers.
constexpr char kWakeResize = 'w';
constexpr char kWakeContinued = 'c';

struct TerminalState {
    bool cursesActive = false;
    SCREEN* screen = nullptr;
    termios savedModes{};
    volatile sig_atomic_t haveSavedModes = 0;
    volatile sig_atomic_t fullScreen = 0;
    // Leaves the alternate screen, shows the cursor, resets the attributes
    // and the keypad mode.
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
    // The terminal's output, kept on a descriptor of its own while curses'
    // output is caught in frameFd (see FrameCapture).
    int ttyFd = -1;
    int frameFd = -1;
    struct sigaction old[NSIG] {};
    bool installed[NSIG] = {};
    bool handlersInstalled = false;
    // Every signal with a handler of ours (SIGWINCH aside): blocked while a
    // frame goes out and while the terminal is restored at exit, so that no
    // handler writes into the middle of either.
    sigset_t handled{};
    std::atomic<void (*)()> fatalSignalHook{nullptr};
};

TerminalState g;

void writeAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
}

int ttyOut() {
    return g.ttyFd >= 0 ? g.ttyFd : STDOUT_FILENO;
}

// Async-signal-safe: prepared bytes and the saved terminal modes.
void emergencyRestore() {
    if (!g.fullScreen) return;
    g.fullScreen = 0;
    if (g.shapeChanged) writeAll(ttyOut(), g.shapeResetBytes, g.shapeResetLen);
    writeAll(ttyOut(), g.resetBytes, g.resetLen);
    if (g.haveSavedModes) tcsetattr(STDIN_FILENO, TCSANOW, &g.savedModes);
}

void runFatalSignalHook() {
    if (auto hook = g.fatalSignalHook.load()) hook();
}

extern "C" void onTerminateSignal(int sig) {
    runFatalSignalHook();
    emergencyRestore();
    _exit(128 + sig);
}

extern "C" void onCrashSignal(int sig) {
    runFatalSignalHook();
    emergencyRestore();
    // The handler was reset to the default on entry: die of the same signal.
    signal(sig, SIG_DFL);
    raise(sig);
}

extern "C" void onWriteErrorSignal(int) {}

void wake(char what) {
    if (g.wakePipe[1] >= 0) (void)!::write(g.wakePipe[1], &what, 1);
}

extern "C" void onWinch(int) {
    int saved = errno;
    wake(kWakeResize);
    errno = saved;
}

// Ctrl-Z from a cooked moment, or kill -TSTP: the shell gets its terminal
// back while we are stopped; the main loop re-enters full-screen mode when
// the program goes on.
extern "C" void onStopSignal(int) {
    int saved = errno;
    bool wasFullScreen = g.fullScreen != 0;
    emergencyRestore();
    struct sigaction dfl {};
    sigemptyset(&dfl.sa_mask);
    dfl.sa_handler = SIG_DFL;
    struct sigaction ours {};
    sigaction(SIGTSTP, &dfl, &ours);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    raise(SIGTSTP);  // blocked while this handler runs: stops at the unblock
    sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
    // Continued.
    sigaction(SIGTSTP, &ours, nullptr);
    if (wasFullScreen) wake(kWakeContinued);
    errno = saved;
}

// SIGCONT after a stop we did not see (SIGSTOP): the shell may have put the
// terminal back to cooked mode meanwhile.
extern "C" void onContinue(int) {
    int saved = errno;
    if (g.fullScreen) wake(kWakeContinued);
    errno = saved;
}

// A terminfo string capability, or nullptr when the terminal has none.
const char* capability(const char* name) {
    char* s = tigetstr(name);
    if (s == nullptr || s == reinterpret_cast<char*>(-1)) return nullptr;
    return s;
}

// Terminfo strings may hold padding ("$<5>"), which only tputs understands.
std::string withoutPadding(const char* s) {
    std::string out;
    for (const char* p = s; *p; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* end = std::strchr(p, '>');
            if (end != nullptr) {
                p = end;
                continue;
            }
        }
        out += *p;
    }
    return out;
}

void appendCapability(std::string& out, const char* name) {
    if (const char* s = capability(name)) out += withoutPadding(s);
}

void copyInto(char* dst, size_t cap, size_t& len, const std::string& s) {
    len = std::min(s.size(), cap);
    std::memcpy(dst, s.data(), len);
}

std::vector<int> terminateSignals() {
    std::vector<int> sigs(std::begin(kTerminateSignals), std::end(kTerminateSignals));
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigs.push_back(s);
    return sigs;
}

void install(int sig, void (*handler)(int), int flags, const sigset_t& mask) {
    struct sigaction sa {};
    sa.sa_mask = mask;
    sa.sa_handler = handler;
    sa.sa_flags = flags;
    struct sigaction old {};
    if (sigaction(sig, &sa, &old) != 0) return;
    // Signals the shell left ignored (nohup, a background job) stay ignored.
    if (old.sa_handler == SIG_IGN && handler != onWinch && handler != onWriteErrorSignal) {
        sigaction(sig, &old, nullptr);
        return;
    }
    g.old[sig] = old;
    g.installed[sig] = true;
}

void installHandlers() {
    if (g.handlersInstalled) return;
    sigemptyset(&g.handled);
    for (int s : terminateSignals()) sigaddset(&g.handled, s);
    for (int s : kCrashSignals) sigaddset(&g.handled, s);
    sigaddset(&g.handled, SIGTSTP);
    sigaddset(&g.handled, SIGCONT);
    // Each handler runs with the others held back.
    sigset_t mask = g.handled;
    for (int s : kCrashSignals) sigdelset(&mask, s);

    sigset_t none;
    sigemptyset(&none);
    install(SIGWINCH, onWinch, SA_RESTART, none);
    for (int s : terminateSignals()) install(s, onTerminateSignal, 0, mask);
    for (int s : kCrashSignals) install(s, onCrashSignal, SA_RESETHAND | SA_NODEFER, mask);
    install(SIGTSTP, onStopSignal, SA_RESTART, mask);
    install(SIGCONT, onContinue, SA_RESTART, mask);
    g.handlersInstalled = true;
}

void removeHandlers() {
    if (!g.handlersInstalled) return;
    for (int s = 1; s < NSIG; ++s) {
        if (g.installed[s]) sigaction(s, &g.old[s], nullptr);
        g.installed[s] = false;
    }
    g.handlersInstalled = false;
}

// Catches everything curses writes for one frame and sends it to the
// terminal in one write when it ends: curses itself flushes at every cursor
// movement, a dozen writes for one frame of the title's logo. The standard
// output descriptor points at a memory file meanwhile; the handled signals
// must be held back for as long as it lives.
class FrameCapture {
  public:
    FrameCapture() {
        if (g.frameFd < 0 || g.ttyFd < 0) return;
        std::fflush(stdout);
        active_ = dup2(g.frameFd, STDOUT_FILENO) >= 0;
    }
    ~FrameCapture() {
        if (!active_) return;
        std::fflush(stdout);
        dup2(g.ttyFd, STDOUT_FILENO);
        off_t len = lseek(g.frameFd, 0, SEEK_CUR);
        if (len <= 0) return;  // nothing was drawn
        std::vector<char> frame(static_cast<size_t>(len));
        ssize_t got = pread(g.frameFd, frame.data(), frame.size(), 0);
        if (got > 0) writeAll(STDOUT_FILENO, frame.data(), static_cast<size_t>(got));
        lseek(g.frameFd, 0, SEEK_SET);
        if (ftruncate(g.frameFd, 0) != 0) {
            // Left as it is: the next frame overwrites it from the start.
        }
    }
    FrameCapture(const FrameCapture&) = delete;
    FrameCapture& operator=(const FrameCapture&) = delete;

  private:
    bool active_ = false;
};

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

int64_t monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// ---------------------------------------------------------------------------

class TerminalPlatform : public Platform {
  public:
    TerminalPlatform()
        : printer_(makePrinter(std::getenv("AUMI_PRINTER"))),
          speaker_(makeSpeaker(std::getenv("AUMI_SOUND"),
                               [] {
                                   // The bell only sounds in full-screen mode,
                                   // where it cannot mix with the shell's text.
                                   if (g.fullScreen) writeAll(ttyOut(), "\a", 1);
                               })),
          rng_(startupSeed(readWallClock().seconds)) {
        const char* setting = std::getenv("AUMI_COLORS");
        if (setting != nullptr) colourSetting_ = setting;
        hasColourSetting_ = setting != nullptr;
        bool remote = std::getenv("SSH_CONNECTION") != nullptr || std::getenv("SSH_TTY") != nullptr;
        escDelayMs_ = escapeDelayMs(std::getenv("ESCDELAY"), remote);
    }

    ~TerminalPlatform() override {
        // The last picture the program drew goes out before the terminal is
        // handed back: on a terminal without an alternate screen it is what
        // stays under the shell's prompt (cleared, at a normal exit). Not
        // while an error unwinds: the report follows on a restored terminal.
        if (std::uncaught_exceptions() == 0) present();
        restoreTerminal();
    }

    Screen& screen() override { return screen_; }

    void shellMessage(int fg, std::string_view text) override {
        std::string out;
        bool tty = isatty(STDOUT_FILENO) != 0;
        if (tty) out += "\x1b[" + foregroundSgr(fg) + "m";
        for (char c : text) out += cp437ToUtf8(static_cast<uint8_t>(c));
        if (tty) out += fg >= 16 ? "\x1b[25;39m" : "\x1b[39m";
        out += "\n";
        std::fflush(stdout);
        writeAll(STDOUT_FILENO, out.data(), out.size());
    }

    void beginFullScreen() override;

    std::string inkey() override {
        polledSinceTimer_ = true;
        // A key already waiting is taken at once, without a look at the
        // terminal or the clock: typed-ahead keys go through at full speed.
        if (keys_.empty()) pumpInput();
        if (keys_.empty()) {
            sentSinceEmptyPoll_ = false;
            present();
            PollPacing::Wait w = pacing_.emptyPoll(sentSinceEmptyPoll_);
            sentSinceEmptyPoll_ = false;
            long long t = absoluteTick(readWallClock());
            if (w == PollPacing::Wait::kKey) {
                // Nothing on the screen can change until a key comes.
                waitInput(-1);
            } else if (w == PollPacing::Wait::kTick && t == lastPollTick_) {
                sleepUntilNextTick(true);
            }
            lastPollTick_ = absoluteTick(readWallClock());
        }
        if (keys_.empty()) return "";
        std::string k = std::move(keys_.front());
        keys_.pop_front();
        pacing_.keyRead();
        return k;
    }

    std::string waitChar() override {
        for (;;) {
            pumpInput();
            if (keys_.empty()) {
                present();
                while (keys_.empty()) waitInput(-1);
            }
            // An extended key whose scan code would read as a control key or
            // the space bar (Alt+D is 32, Alt+] is 27) would act as that key
            // in a waiting read: such a key is dropped whole.
            const std::string& k = keys_.front();
            if (k.size() == 2 && k[0] == '\0' && static_cast<unsigned char>(k[1]) <= ' ') {
                keys_.pop_front();
                continue;
            }
            break;
        }
        std::string& front = keys_.front();
        std::string k = front.substr(0, 1);
        front.erase(0, 1);
        if (front.empty()) keys_.pop_front();
        return k;
    }

    double timer() override {
        pacing_.clockRead();
        ClockReading r = readWallClock();
        long long t = absoluteTick(r);
        if (t == lastTimerTick_ && polledSinceTimer_) {
            // A loop that polls the keyboard is paced by its empty polls; a
            // key already waiting goes through without a wait for the clock.
            sameTimerReads_ = 0;
        } else if (t == lastTimerTick_) {
            if (++sameTimerReads_ >= 3) {
                sameTimerReads_ = 0;
                present();
                sleepUntilNextTick(false);
                r = readWallClock();
                t = absoluteTick(r);
            }
        } else {
            sameTimerReads_ = 0;
        }
        lastTimerTick_ = t;
        polledSinceTimer_ = false;
        return tickStart(tickOfDay(r.seconds));
    }

    std::string date() override {
        time_t now = time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        return dateText(local);
    }

    double rnd() override { return rng_.uniform(); }

    void sound(double hz, double ticks) override { speaker_->tone(hz, ticks); }

    Printer& printer() override { return *printer_; }

    bool canOpenForReading(const std::string& name) override {
        return posixCanOpenForReading(name);
    }
    std::unique_ptr<File> openLocked(const std::string& name) override {
        return posixOpenLocked(name);
    }
    std::unique_ptr<File> openReadOnly(const std::string& name) override {
        if (!posixCanOpenForReading(name)) return nullptr;
        try {
            return posixOpen(name, false);
        } catch (const FatalError&) {
            return nullptr;
        }
    }

  private:
    void present();
    void drawCell(int row, int col, const Cell& cell);
    int pairFor(int fg, int bg);
    void showNotice();
    void updateCursor(bool& changed);
    void handleResize();
    // Waits until input arrives, the terminal is resized or the monotonic
    // deadline passes (-1: no deadline); reads what is there into the keys.
    void waitInput(int64_t deadlineNs);
    void pumpInput() { waitInput(0); }
    void readStdin();
    void takeKey(std::string k);
    void sleepUntilNextTick(bool stopOnKey);
    void resumeAfterStop();
    bool tooSmall() const { return LINES < kRows || COLS < kCols; }

    Screen screen_;
    std::unique_ptr<Printer> printer_;
    std::unique_ptr<Speaker> speaker_;
    Xoshiro256 rng_;
    std::string colourSetting_;
    bool hasColourSetting_ = false;

    KeyDecoder decoder_;
    std::deque<std::string> keys_;
    int64_t escDeadline_ = 0;
    int escDelayMs_ = 25;

    PollPacing pacing_;
    bool sentSinceEmptyPoll_ = false;
    long long lastPollTick_ = -1;
    long long lastTimerTick_ = -1;
    int sameTimerReads_ = 0;
    bool polledSinceTimer_ = false;

    ColourMode mode_ = ColourMode::kMono;
    std::map<std::pair<int, int>, int> pairs_;
    int nextPair_ = 1;
    SentCells sent_;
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
};

void TerminalPlatform::beginFullScreen() {
    if (g.cursesActive) return;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        throw FatalError("AUMI needs a terminal for its input and output");
    }
    std::setlocale(LC_ALL, "");
    // The screen is drawn in Unicode; a shell without a UTF-8 locale still
    // gets the line-drawing characters if the system knows C.UTF-8.
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");

    if (tcgetattr(STDIN_FILENO, &g.savedModes) == 0) g.haveSavedModes = 1;
    if (pipe2(g.wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        g.wakePipe[0] = g.wakePipe[1] = -1;
    }
    g.ttyFd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    g.frameFd = memfd_create("aumi-frame", MFD_CLOEXEC);
    // Our handlers go in before curses starts, so it keeps its own away.
    installHandlers();

    set_escdelay(escDelayMs_);
    g.screen = newterm(nullptr, stdout, stdin);
    const char* term = std::getenv("TERM");
    const std::string unusable =
        std::string("cannot use the terminal type '") + (term ? term : "") + "'";
    if (g.screen == nullptr) {
        removeHandlers();
        throw FatalError(unusable);
    }
    set_term(g.screen);
    // A terminal that cannot place the cursor (dumb, a printing terminal)
    // cannot show a full screen at all.
    if (capability("cup") == nullptr) {
        endwin();
        delscreen(g.screen);
        g.screen = nullptr;
        removeHandlers();
        throw FatalError(unusable + ": it cannot place the cursor");
    }
    g.cursesActive = true;
    raw();
    noecho();
    nonl();
    meta(stdscr, TRUE);
    keypad(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    typeahead(-1);  // never cut an update short to look at the keyboard
    leaveok(stdscr, FALSE);
    // 8-bit input: keep the top bit of every byte.
    termios modes{};
    if (tcgetattr(STDIN_FILENO, &modes) == 0) {
        modes.c_iflag &= ~static_cast<tcflag_t>(ISTRIP | IXON | IXOFF);
        tcsetattr(STDIN_FILENO, TCSANOW, &modes);
        def_prog_mode();
    }

    if (has_colors() && start_color() == OK) {
        assume_default_colors(-1, -1);
        mode_ = chooseColourMode(COLORS, hasColourSetting_ ? colourSetting_.c_str() : nullptr);
    } else {
        mode_ = ColourMode::kMono;
    }

    std::string reset;
    appendCapability(reset, "sgr0");
    appendCapability(reset, "cnorm");
    appendCapability(reset, "rmkx");
    appendCapability(reset, "rmcup");
    copyInto(g.resetBytes, sizeof g.resetBytes, g.resetLen, reset);
    std::string enter;
    appendCapability(enter, "smcup");
    appendCapability(enter, "smkx");
    copyInto(g.enterBytes, sizeof g.enterBytes, g.enterLen, enter);
    std::string shape;
    appendCapability(shape, "Se");
    copyInto(g.shapeResetBytes, sizeof g.shapeResetBytes, g.shapeResetLen, shape);
    g.shapeChanged = 0;
    cursorStyleCap_ = capability("Ss");
    cursorStyle_ = 0;
    g.fullScreen = 1;
    static bool atExitRegistered = false;
    if (!atExitRegistered) {
        std::atexit(restoreTerminal);
        atExitRegistered = true;
    }

    curs_set(0);
    fullRepaint_ = true;
    cursorKnown_ = false;
    present();
    speaker_->prepare();  // audio starts in the background, after the first picture
}

int TerminalPlatform::pairFor(int fg, int bg) {
    if (fg < 0 && bg < 0) return 0;
    auto key = std::make_pair(fg, bg);
    auto it = pairs_.find(key);
    if (it != pairs_.end()) return it->second;
    int pair = 0;
    // A pair the terminal refused is never used: such cells fall back to the
    // default colours rather than crash the library.
    if (nextPair_ < COLOR_PAIRS && fg < COLORS && bg < COLORS &&
        init_extended_pair(nextPair_, fg, bg) == OK) {
        pair = nextPair_++;
    }
    pairs_.emplace(key, pair);
    return pair;
}

void TerminalPlatform::drawCell(int row, int col, const Cell& cell) {
    const CellStyle& st = cachedCellStyle(mode_, cell.fg, cell.bg);
    int pair = pairFor(st.fg, st.bg);
    attr_t attrs = A_NORMAL;
    if (st.bold) attrs |= A_BOLD;
    if (st.blink) attrs |= A_BLINK;
    if (st.reverse) attrs |= A_REVERSE;
    wchar_t text[2] = {static_cast<wchar_t>(cp437ToUnicode(cell.ch)), L'\0'};
    cchar_t cc{};
    setcchar(&cc, text, attrs, 0, &pair);
    mvwadd_wch(stdscr, row - 1, col - 1, &cc);
}

void TerminalPlatform::showNotice() {
    if (noticeShown_ && noticeRows_ == LINES && noticeCols_ == COLS) return;
    werase(stdscr);
    wattrset(stdscr, A_NORMAL);
    std::string msg = "AUMI needs a terminal of at least 80 x 25 characters; this one is " +
                      std::to_string(COLS) + " x " + std::to_string(LINES) + ". Please enlarge it.";
    // Word-wrapped to the width there is.
    int width = std::max(COLS, 1);
    int row = 0;
    size_t pos = 0;
    while (pos < msg.size() && row < LINES) {
        size_t len = std::min(msg.size() - pos, static_cast<size_t>(width));
        if (pos + len < msg.size()) {
            size_t space = msg.rfind(' ', pos + len);
            if (space != std::string::npos && space > pos) len = space - pos;
        }
        mvwaddnstr(stdscr, row++, 0, msg.c_str() + pos, static_cast<int>(len));
        pos += len;
        while (pos < msg.size() && msg[pos] == ' ') ++pos;
    }
    curs_set(0);
    cursorKnown_ = false;
    {
        SignalsHeld held;
        FrameCapture frame;
        wnoutrefresh(stdscr);
        doupdate();
    }
    noticeShown_ = true;
    noticeRows_ = LINES;
    noticeCols_ = COLS;
}

void TerminalPlatform::updateCursor(bool& changed) {
    bool visible = screen_.cursorVisible();
    int row = screen_.row();
    int col = std::min(screen_.column(), kCols);
    bool block = screen_.cursorIsBlock();
    const char* ss = cursorStyleCap_;
    if (!cursorKnown_ || visible != cursorVisible_) {
        if (!visible) {
            curs_set(0);
        } else {
            // Without a cursor-style capability the "very visible" cursor is
            // the nearest to a block (it is one on the Linux console).
            curs_set(ss == nullptr && block ? 2 : 1);
        }
        changed = true;
    }
    if (visible && (!cursorKnown_ || row != cursorRow_ || col != cursorCol_ || !cursorVisible_)) {
        changed = true;
    }
    if (visible) wmove(stdscr, row - 1, col - 1);
    cursorKnown_ = true;
    cursorVisible_ = visible;
    cursorRow_ = row;
    cursorCol_ = col;
    if (!visible) return;
    int style = block ? 2 : 4;  // steady block, steady underline
    if (style == cursorStyle_) return;
    cursorStyle_ = style;
    if (ss != nullptr) {
        // Sent after the update, so it never lands inside curses' output.
        pendingStyle_ = withoutPadding(tiparm(ss, style));
        g.shapeChanged = 1;
    } else {
        curs_set(block ? 2 : 1);
    }
    changed = true;
}

void TerminalPlatform::present() {
    if (!g.cursesActive) return;
    if (LINES < kRows || COLS < kCols) {
        showNotice();
        return;
    }
    if (noticeShown_ || fullRepaint_) {
        noticeShown_ = false;
        fullRepaint_ = false;
        werase(stdscr);
        clearok(curscr, TRUE);
        sent_.invalidate();
        cursorKnown_ = false;
    }
    int n = sent_.update(
        screen_, [this](int r, int c, const Cell& cell) { drawCell(r, c, cell); },
        [this](const Cell& a, const Cell& b) { return looksSame(mode_, a, b); });
    bool changed = n > 0;
    SignalsHeld held;
    FrameCapture frame;
    updateCursor(changed);
    if (changed || !pendingStyle_.empty()) {
        if (changed) {
            wnoutrefresh(stdscr);
            doupdate();
        }
        // Sent after the update, so it never lands inside curses' output.
        std::fputs(pendingStyle_.c_str(), stdout);
        pendingStyle_.clear();
        std::fflush(stdout);
        sentSinceEmptyPoll_ = true;
    }
}

void TerminalPlatform::resumeAfterStop() {
    if (!g.cursesActive) return;
    {
        SignalsHeld held;
        reset_prog_mode();
        std::fflush(stdout);
        writeAll(STDOUT_FILENO, g.enterBytes, g.enterLen);
        g.fullScreen = 1;
    }
    // The terminal may have been resized meanwhile, and its screen holds the
    // shell's text: everything is sent again.
    cursorStyle_ = 0;
    handleResize();
}

void TerminalPlatform::handleResize() {
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        resizeterm(ws.ws_row, ws.ws_col);
    }
    fullRepaint_ = true;
    noticeShown_ = false;
    present();
}

void TerminalPlatform::readStdin() {
    char buf[4096];
    ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) return;
        throw FatalError(std::string("cannot read the keyboard: ") + std::strerror(errno));
    }
    if (n == 0) throw FatalError("the terminal has closed");
    bool wasPending = decoder_.pending();
    for (auto& k : decoder_.feed(std::string_view(buf, static_cast<size_t>(n)))) {
        takeKey(std::move(k));
    }
    if (decoder_.pending() && !wasPending) {
        escDeadline_ = monotonicNs() + int64_t{escDelayMs_} * 1000000;
    }
}

void TerminalPlatform::takeKey(std::string k) {
    // While the too-small notice hides the screen, keys are dropped: the
    // user cannot see what they would do.
    if (g.cursesActive && tooSmall()) return;
    keys_.push_back(std::move(k));
}

void TerminalPlatform::waitInput(int64_t deadlineNs) {
    for (;;) {
        int64_t now = monotonicNs();
        int64_t until = deadlineNs;
        if (decoder_.pending() && (until < 0 || escDeadline_ < until)) until = escDeadline_;
        timespec ts{};
        timespec* timeout = nullptr;
        if (until >= 0) {
            int64_t wait = std::max<int64_t>(0, until - now);
            ts.tv_sec = static_cast<time_t>(wait / 1000000000);
            ts.tv_nsec = static_cast<long>(wait % 1000000000);
            timeout = &ts;
        }
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {g.wakePipe[0], POLLIN, 0}};
        nfds_t nfds = g.wakePipe[0] >= 0 ? 2 : 1;
        int r = ppoll(fds, nfds, timeout, nullptr);
        if (r < 0 && errno != EINTR) throw FatalError(std::string("poll: ") + std::strerror(errno));
        bool progressed = false;
        if (r > 0) {
            if (nfds == 2 && (fds[1].revents & POLLIN)) {
                char drain[64];
                bool continued = false;
                ssize_t got;
                while ((got = ::read(g.wakePipe[0], drain, sizeof drain)) > 0) {
                    for (ssize_t i = 0; i < got; ++i) continued |= drain[i] == kWakeContinued;
                }
                if (continued) {
                    resumeAfterStop();
                } else {
                    handleResize();
                }
                progressed = true;
            }
            if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                readStdin();
                progressed = true;
            }
        }
        if (decoder_.pending() && monotonicNs() >= escDeadline_) {
            for (auto& k : decoder_.expire()) takeKey(std::move(k));
        }
        if (!keys_.empty() || progressed) return;
        if (deadlineNs >= 0 && monotonicNs() >= deadlineNs) return;
    }
}

void TerminalPlatform::sleepUntilNextTick(bool stopOnKey) {
    ClockReading start = readWallClock();
    long long startTick = absoluteTick(start);
    for (;;) {
        ClockReading now = readWallClock();
        if (absoluteTick(now) != startTick) return;
        // A little past the boundary, so that the clock has surely turned.
        int64_t wait = static_cast<int64_t>(secondsToNextTick(now.seconds) * 1e9) + 200000;
        waitInput(monotonicNs() + wait);
        if (stopOnKey && !keys_.empty()) return;
    }
}

}  // namespace

void setFatalSignalHook(void (*hook)()) {
    g.fatalSignalHook.store(hook);
}

std::unique_ptr<Platform> makeTerminalPlatform() {
    // Before anything opens a file, a device or a command: their failed
    // writes are reported, not fatal.
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = onWriteErrorSignal;
    for (int sig : kWriteErrorSignals) sigaction(sig, &sa, nullptr);
    // A printer command still running when a signal ends the program is
    // stopped with it.
    setFatalSignalHook(stopPrinterCommand);
    return std::make_unique<TerminalPlatform>();
}

void restoreTerminal() {
    if (!g.cursesActive) return;
    // No handler may run curses' or our restore a second time while this one
    // is half done: signals wait until the terminal is back and our handlers
    // are gone, then take their default course.
    SignalsHeld held;
    g.fullScreen = 0;
    g.cursesActive = false;
    endwin();
    std::fflush(stdout);
    std::string after;
    if (g.shapeChanged) after.append(g.shapeResetBytes, g.shapeResetLen);
    appendCapability(after, "rmkx");
    writeAll(STDOUT_FILENO, after.data(), after.size());
    g.shapeChanged = 0;
    if (g.screen != nullptr) {
        delscreen(g.screen);
        g.screen = nullptr;
    }
    removeHandlers();
    for (int* fd : {&g.frameFd, &g.ttyFd}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    for (int& fd : g.wakePipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

}  // namespace aumi::platform
