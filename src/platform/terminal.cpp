#include "platform/terminal.h"

// Curses as functions only: its macros (erase, clear, timeout...) would
// clash with ordinary member names.
#define NCURSES_NOMACROS 1
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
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

#include "platform/colours.h"
#include "platform/cp437.h"
#include "platform/error.h"
#include "platform/keydecode.h"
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

constexpr int kTerminateSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE};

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
    int winchPipe[2] = {-1, -1};
    struct sigaction oldWinch {};
    struct sigaction oldTerminate[4]{};
    struct sigaction oldCrash[4]{};
    bool handlersInstalled = false;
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

// Async-signal-safe: prepared bytes and the saved terminal modes.
void emergencyRestore() {
    if (!g.fullScreen) return;
    g.fullScreen = 0;
    if (g.shapeChanged) writeAll(STDOUT_FILENO, g.shapeResetBytes, g.shapeResetLen);
    writeAll(STDOUT_FILENO, g.resetBytes, g.resetLen);
    if (g.haveSavedModes) tcsetattr(STDIN_FILENO, TCSANOW, &g.savedModes);
}

extern "C" void onTerminateSignal(int sig) {
    stopPrinterCommand();
    emergencyRestore();
    _exit(128 + sig);
}

extern "C" void onCrashSignal(int sig) {
    stopPrinterCommand();
    emergencyRestore();
    // The handler was reset to the default on entry: die of the same signal.
    signal(sig, SIG_DFL);
    raise(sig);
}

extern "C" void onWinch(int) {
    int saved = errno;
    if (g.winchPipe[1] >= 0) {
        char b = 1;
        (void)!::write(g.winchPipe[1], &b, 1);
    }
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

void installHandlers() {
    if (g.handlersInstalled) return;
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = onWinch;
    sa.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &sa, &g.oldWinch);

    struct sigaction term {};
    sigemptyset(&term.sa_mask);
    for (int s : kTerminateSignals) sigaddset(&term.sa_mask, s);
    term.sa_handler = onTerminateSignal;
    for (size_t i = 0; i < 4; ++i) sigaction(kTerminateSignals[i], &term, &g.oldTerminate[i]);

    struct sigaction crash {};
    sigemptyset(&crash.sa_mask);
    crash.sa_handler = onCrashSignal;
    crash.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (size_t i = 0; i < 4; ++i) sigaction(kCrashSignals[i], &crash, &g.oldCrash[i]);
    g.handlersInstalled = true;
}

void removeHandlers() {
    if (!g.handlersInstalled) return;
    sigaction(SIGWINCH, &g.oldWinch, nullptr);
    for (size_t i = 0; i < 4; ++i) sigaction(kTerminateSignals[i], &g.oldTerminate[i], nullptr);
    for (size_t i = 0; i < 4; ++i) sigaction(kCrashSignals[i], &g.oldCrash[i], nullptr);
    g.handlersInstalled = false;
}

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
                                   if (g.fullScreen) writeAll(STDOUT_FILENO, "\a", 1);
                               })),
          rng_(startupSeed(readWallClock().seconds)) {
        const char* setting = std::getenv("AUMI_COLORS");
        if (setting != nullptr) colourSetting_ = setting;
        hasColourSetting_ = setting != nullptr;
    }

    ~TerminalPlatform() override { restoreTerminal(); }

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
        sameTimerReads_ = 0;
        pumpInput();
        if (keys_.empty()) {
            present();
            // The first empty poll after a key counts as new: the program is
            // still acting on that key, so it goes on at once and the result
            // shows without waiting for the next tick.
            long long t = absoluteTick(readWallClock());
            if (t == lastPollTick_ && !keyJustRead_) sleepUntilNextTick(true);
        }
        keyJustRead_ = false;
        lastPollTick_ = absoluteTick(readWallClock());
        if (keys_.empty()) return "";
        std::string k = std::move(keys_.front());
        keys_.pop_front();
        keyJustRead_ = true;
        return k;
    }

    std::string waitChar() override {
        pumpInput();
        if (keys_.empty()) {
            present();
            while (keys_.empty()) waitInput(-1);
        }
        std::string& front = keys_.front();
        std::string k = front.substr(0, 1);
        front.erase(0, 1);
        if (front.empty()) keys_.pop_front();
        return k;
    }

    double timer() override {
        ClockReading r = readWallClock();
        long long t = absoluteTick(r);
        if (t == lastTimerTick_) {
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
    void sleepUntilNextTick(bool stopOnKey);

    Screen screen_;
    std::unique_ptr<Printer> printer_;
    std::unique_ptr<Speaker> speaker_;
    Xoshiro256 rng_;
    std::string colourSetting_;
    bool hasColourSetting_ = false;

    KeyDecoder decoder_;
    std::deque<std::string> keys_;
    int64_t escDeadline_ = 0;

    long long lastPollTick_ = -1;
    bool keyJustRead_ = false;
    long long lastTimerTick_ = -1;
    int sameTimerReads_ = 0;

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
    if (pipe2(g.winchPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        g.winchPipe[0] = g.winchPipe[1] = -1;
    }
    // Our handlers go in before curses starts, so it keeps its own away.
    installHandlers();

    set_escdelay(25);
    g.screen = newterm(nullptr, stdout, stdin);
    if (g.screen == nullptr) {
        removeHandlers();
        const char* term = std::getenv("TERM");
        throw FatalError(std::string("cannot use the terminal type '") + (term ? term : "") + "'");
    }
    set_term(g.screen);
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
    CellStyle st = cellStyle(mode_, cell.fg, cell.bg);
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
    wnoutrefresh(stdscr);
    doupdate();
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
    int n = sent_.update(screen_, [this](int r, int c, const Cell& cell) { drawCell(r, c, cell); });
    bool changed = n > 0;
    updateCursor(changed);
    if (changed) {
        wnoutrefresh(stdscr);
        doupdate();
    }
    if (!pendingStyle_.empty()) {
        writeAll(STDOUT_FILENO, pendingStyle_.data(), pendingStyle_.size());
        pendingStyle_.clear();
    }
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
        keys_.push_back(std::move(k));
    }
    if (decoder_.pending() && !wasPending) {
        escDeadline_ = monotonicNs() + int64_t{KeyDecoder::kEscTimeoutMs} * 1000000;
    }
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
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {g.winchPipe[0], POLLIN, 0}};
        nfds_t nfds = g.winchPipe[0] >= 0 ? 2 : 1;
        int r = ppoll(fds, nfds, timeout, nullptr);
        if (r < 0 && errno != EINTR) throw FatalError(std::string("poll: ") + std::strerror(errno));
        bool progressed = false;
        if (r > 0) {
            if (nfds == 2 && (fds[1].revents & POLLIN)) {
                char drain[64];
                while (::read(g.winchPipe[0], drain, sizeof drain) > 0) {
                }
                handleResize();
                progressed = true;
            }
            if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                readStdin();
                progressed = true;
            }
        }
        if (decoder_.pending() && monotonicNs() >= escDeadline_) {
            for (auto& k : decoder_.expire()) keys_.push_back(std::move(k));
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

std::unique_ptr<Platform> makeTerminalPlatform() {
    return std::make_unique<TerminalPlatform>();
}

void restoreTerminal() {
    if (!g.cursesActive) return;
    g.fullScreen = 0;
    g.cursesActive = false;
    endwin();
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
    for (int& fd : g.winchPipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

}  // namespace aumi::platform
