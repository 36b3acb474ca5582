// The terminal backend's drawing: entering full-screen mode, the colour
// pairs, the cells that changed, the cursor, the too-small notice and the
// frame that goes out in one write.
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "backends/terminal/terminal.h"
#include "backends/terminal/terminal_impl.h"
#include "core/error.h"
#include "format/cp437.h"

namespace aumi::platform::term {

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

namespace {

void copyInto(char* dst, size_t cap, size_t& len, const std::string& s) {
    len = std::min(s.size(), cap);
    std::memcpy(dst, s.data(), len);
}

// Where curses' output for one frame collects: a pipe (no file-size limit
// applies to it, unlike a file in memory) and a thread of its own that empties
// it into memory whenever something comes, so that curses never waits on a
// full pipe. The thread takes no signals; it ends when the pipe's writing end
// is closed (restoreTerminal).
struct FrameSink {
    std::mutex lock;
    std::string bytes;
    int readFd = -1;

    // Takes what the pipe holds now; false at its end (or on an error).
    bool takeWaiting() {
        char buf[16384];
        for (;;) {
            ssize_t r = ::read(readFd, buf, sizeof buf);
            if (r > 0) {
                bytes.append(buf, static_cast<size_t>(r));
                continue;
            }
            if (r < 0 && errno == EINTR) continue;
            return r < 0 && errno == EAGAIN;
        }
    }
};

std::shared_ptr<FrameSink> gSink;

void drainFrames(const std::shared_ptr<FrameSink>& sink) {
    for (;;) {
        pollfd p{sink->readFd, POLLIN, 0};
        if (::poll(&p, 1, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        std::lock_guard<std::mutex> hold(sink->lock);
        if (!sink->takeWaiting()) break;
    }
    ::close(sink->readFd);
}

// The frame pipe's writing end, or -1 when there can be none (curses then
// writes to the terminal itself).
int openFrameSink() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    auto sink = std::make_shared<FrameSink>();
    sink->readFd = fds[0];
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    bool started = true;
    try {
        std::thread([sink] { drainFrames(sink); }).detach();
    } catch (const std::system_error&) {
        started = false;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (!started) {
        ::close(fds[0]);
        ::close(fds[1]);
        return -1;
    }
    gSink = std::move(sink);
    return fds[1];
}

// Catches everything curses writes for one frame and sends it to the
// terminal in one write when it ends: curses itself flushes at every cursor
// movement, a dozen writes for one frame of the title's logo. The standard
// output descriptor points at the frame pipe meanwhile; the handled signals
// must be held back for as long as it lives.
class FrameCapture {
  public:
    FrameCapture() {
        if (g.frameFd < 0 || g.ttyFd < 0 || !gSink) return;
        std::fflush(stdout);
        active_ = dup2(g.frameFd, STDOUT_FILENO) >= 0;
    }
    ~FrameCapture() {
        if (!active_) return;
        std::fflush(stdout);
        dup2(g.ttyFd, STDOUT_FILENO);
        // Every write of curses has returned: what is not in memory yet is
        // in the pipe.
        std::string frame;
        {
            std::lock_guard<std::mutex> hold(gSink->lock);
            gSink->takeWaiting();
            frame.swap(gSink->bytes);
        }
        if (!frame.empty()) writeAll(STDOUT_FILENO, frame.data(), frame.size());
    }
    FrameCapture(const FrameCapture&) = delete;
    FrameCapture& operator=(const FrameCapture&) = delete;

  private:
    bool active_ = false;
};

}  // namespace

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
    g.frameFd = openFrameSink();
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
    drawnCells_.fill(DrawnCell{});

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
    const uint32_t key = (uint32_t{cell.ch} | uint32_t{cell.fg} << 8 | uint32_t{cell.bg} << 16) + 1;
    DrawnCell& slot = drawnCells_[(cell.ch ^ cell.fg * 37u ^ cell.bg * 101u) & 0xffu];
    if (slot.key != key) {
        slot.cc = cursesCell(cell);
        slot.key = key;
    }
    mvwadd_wch(stdscr, row - 1, col - 1, &slot.cc);
}

cchar_t TerminalPlatform::cursesCell(const Cell& cell) {
    const CellStyle& st = cachedCellStyle(mode_, cell.fg, cell.bg);
    int pair = pairFor(st.fg, st.bg);
    attr_t attrs = A_NORMAL;
    if (st.bold) attrs |= A_BOLD;
    if (st.blink) attrs |= A_BLINK;
    if (st.reverse) attrs |= A_REVERSE;
    wchar_t text[2] = {static_cast<wchar_t>(format::cp437ToUnicode(cell.ch)), L'\0'};
    cchar_t cc{};
    setcchar(&cc, text, attrs, 0, &pair);
    return cc;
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

}  // namespace aumi::platform::term
