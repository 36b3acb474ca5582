// The terminal backend's drawing: entering full-screen mode, the cells that
// changed, the cursor and the too-small notice. Each frame is built in memory
// from the terminal's description and goes out in one write: the shortest
// moves the terminal knows, attributes and colours only where they change,
// and nothing to reset at the end, since every cell sets what it needs.
#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "backends/terminal/terminal.h"
#include "backends/terminal/terminal_impl.h"
#include "core/error.h"
#include "format/cp437.h"

namespace aumi::platform::term {

namespace {

void copyInto(char* dst, size_t cap, size_t& len, const std::string& s) {
    len = std::min(s.size(), cap);
    std::memcpy(dst, s.data(), len);
}

std::string stringCap(const char* name) {
    std::string s;
    appendCapability(s, name);
    return s;
}

// The UTF-8 text of every code page 437 character.
const std::string& glyph(uint8_t ch) {
    static const auto table = [] {
        std::array<std::string, 256> t;
        for (int i = 0; i < 256; ++i)
            t[static_cast<size_t>(i)] = format::cp437ToUtf8(static_cast<uint8_t>(i));
        return t;
    }();
    return table[ch];
}

// Whether s from `from` on is "ESC [ params m" and nothing else; its
// params.
bool sgrParams(const std::string& s, size_t from, std::string& params) {
    if (s.size() < from + 3 || s[from] != '\x1b' || s[from + 1] != '[' || s.back() != 'm')
        return false;
    for (size_t i = from + 2; i + 1 < s.size(); ++i) {
        if ((s[i] < '0' || s[i] > '9') && s[i] != ';') return false;
    }
    params = s.substr(from + 2, s.size() - from - 3);
    if (params.empty()) params = "0";
    return true;
}

// Appends the pieces, each a whole control sequence, joining a run of
// select-graphic-rendition sequences into one (ESC [ 1 m ESC [ 44 m is
// ESC [ 1 ; 44 m).
void appendJoined(std::string& out, const std::vector<std::string>& pieces) {
    std::string joined;  // the run's parameters
    std::string lead;    // what came before the run in its first piece
    std::string first;   // the first piece, sent as it is when it stays alone
    int count = 0;
    auto flush = [&] {
        if (count == 1) out += first;
        if (count > 1) out += lead + "\x1b[" + joined + "m";
        count = 0;
    };
    for (const std::string& p : pieces) {
        std::string params;
        // A piece that ends in a rendition (sgr0 is ESC ( B ESC [ m on xterm)
        // starts a run; a piece that is one alone continues it.
        size_t at = p.rfind("\x1b[");
        if (count > 0 && sgrParams(p, 0, params)) {
            joined += ";" + params;
            ++count;
            continue;
        }
        flush();
        if (at != std::string::npos && sgrParams(p, at, params)) {
            lead = p.substr(0, at);
            joined = params;
            first = p;
            count = 1;
        } else {
            out += p;
        }
    }
    flush();
}

}  // namespace

void TerminalPlatform::loadCapabilities() {
    Caps c;
    c.clear = stringCap("clear");
    c.sgr0 = stringCap("sgr0");
    c.op = stringCap("op");
    c.bold = stringCap("bold");
    c.blink = stringCap("blink");
    c.rev = stringCap("rev");
    c.civis = stringCap("civis");
    c.cnorm = stringCap("cnorm");
    c.cvvis = stringCap("cvvis");
    c.cr = stringCap("cr");
    c.cud1 = stringCap("cud1");
    c.cuf1 = stringCap("cuf1");
    c.cub1 = stringCap("cub1");
    c.cup = capability("cup") != nullptr;
    c.hpa = capability("hpa") != nullptr;
    c.vpa = capability("vpa") != nullptr;
    c.cuf = capability("cuf") != nullptr;
    c.cub = capability("cub") != nullptr;
    c.setaf = capability("setaf") != nullptr;
    c.setab = capability("setab") != nullptr;
    // With automatic margins and no delayed wrap, the last cell scrolls.
    c.lastCellScrolls = flagCapability("am") && !flagCapability("xenl");
    c.colours = std::max(0, numberCapability("colors"));
    caps_ = std::move(c);
}

void TerminalPlatform::readSize() {
    winsize ws{};
    if (ioctl(ttyOut(), TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        rows_ = ws.ws_row;
        cols_ = ws.ws_col;
        return;
    }
    auto fromEnv = [](const char* name, int fallback) {
        const char* v = std::getenv(name);
        int n = v ? std::atoi(v) : 0;
        return n > 0 ? n : fallback;
    };
    rows_ = fromEnv("LINES", std::max(0, numberCapability("lines")));
    cols_ = fromEnv("COLUMNS", std::max(0, numberCapability("cols")));
}

void TerminalPlatform::beginFullScreen() {
    if (g.active) return;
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
    if (g.ttyFd < 0 && (errno == EMFILE || errno == ENFILE || errno == ENOMEM))
        throw FatalError(std::string("cannot start the screen: ") + std::strerror(errno));
    installHandlers();

    const char* term = std::getenv("TERM");
    const std::string unusable =
        std::string("cannot use the terminal type '") + (term ? term : "") + "'";
    errno = 0;
    const bool described = loadTerminfo(STDOUT_FILENO);
    const int loadErrno = errno;
    if (!described) {
        freeTerminfo();
        removeHandlers();
        // Out of descriptors or memory, the terminal's description cannot be
        // read either: that is the cause to name.
        int cause = loadErrno;
        if (cause != EMFILE && cause != ENFILE && cause != ENOMEM) {
            // A descriptor the system will not give shows the cause when
            // the reading's own errno does not.
            const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (probe >= 0)
                ::close(probe);
            else
                cause = errno;
        }
        if (cause == EMFILE || cause == ENFILE || cause == ENOMEM)
            throw FatalError(std::string("cannot start the screen: ") + std::strerror(cause));
        throw FatalError(unusable);
    }
    // A terminal that cannot place the cursor (dumb, a printing terminal)
    // cannot show a full screen at all.
    if (capability("cup") == nullptr) {
        freeTerminfo();
        removeHandlers();
        throw FatalError(unusable + ": it cannot place the cursor");
    }
    g.active = true;
    loadCapabilities();
    readSize();
    // Raw 8-bit input without echo: every key byte as it comes, the top bit
    // kept, no signal keys and no flow control.
    termios modes{};
    if (tcgetattr(STDIN_FILENO, &modes) == 0) {
        modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
        modes.c_iflag &=
            ~static_cast<tcflag_t>(ISTRIP | IXON | IXOFF | ICRNL | INLCR | IGNCR | BRKINT | PARMRK);
        modes.c_cc[VMIN] = 1;
        modes.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &modes);
        progModes_ = modes;
        haveProgModes_ = true;
    }

    mode_ =
        caps_.colours > 0 && caps_.setaf && caps_.setab
            ? chooseColourMode(caps_.colours, hasColourSetting_ ? colourSetting_.c_str() : nullptr)
            : ColourMode::kMono;

    std::string reset;
    appendCapability(reset, "op");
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
    {
        SignalsHeld held;
        writeAll(ttyOut(), g.enterBytes, g.enterLen);
        g.fullScreen = 1;
    }
    static bool atExitRegistered = false;
    if (!atExitRegistered) {
        std::atexit(restoreTerminal);
        atExitRegistered = true;
    }

    fullRepaint_ = true;
    cursorKnown_ = false;
    present();
    speaker_->prepare();  // audio starts in the background, after the first picture
}

void TerminalPlatform::resetStyle() {
    std::vector<std::string> pieces;
    if (!caps_.op.empty() && !(attrsKnown_ && style_.fg == -1 && style_.bg == -1)) {
        pieces.push_back(caps_.op);
    }
    if (!caps_.sgr0.empty() && !(attrsKnown_ && !style_.bold && !style_.blink && !style_.reverse)) {
        pieces.push_back(caps_.sgr0);
    }
    appendJoined(frame_, pieces);
    attrsKnown_ = true;
    style_ = CellStyle{};
}

void TerminalPlatform::setStyle(const CellStyle& st) {
    if (attrsKnown_ && st == style_) return;
    std::vector<std::string> pieces;
    // An attribute is turned off only by turning all off.
    if (!attrsKnown_ || (style_.bold && !st.bold) || (style_.blink && !st.blink) ||
        (style_.reverse && !st.reverse)) {
        if (!caps_.sgr0.empty()) pieces.push_back(caps_.sgr0);
        // Not every terminal's sgr0 resets the colours too.
        bool defaultColours = attrsKnown_ && style_.fg == -1 && style_.bg == -1;
        style_ = CellStyle{};
        if (!defaultColours) style_.fg = style_.bg = -2;
        attrsKnown_ = true;
    }
    if (st.bold && !style_.bold) pieces.push_back(caps_.bold);
    if (st.blink && !style_.blink) pieces.push_back(caps_.blink);
    if (st.reverse && !style_.reverse) pieces.push_back(caps_.rev);
    if ((st.fg == -1 && style_.fg != -1) || (st.bg == -1 && style_.bg != -1)) {
        pieces.push_back(caps_.op);
        style_.fg = style_.bg = -1;
    }
    if (st.fg >= 0 && st.fg != style_.fg) pieces.push_back(capabilityWith("setaf", st.fg));
    if (st.bg >= 0 && st.bg != style_.bg) pieces.push_back(capabilityWith("setab", st.bg));
    appendJoined(frame_, pieces);
    style_ = st;
}

void TerminalPlatform::moveTo(int row, int col) {
    if (atRow_ == row && atCol_ == col) return;
    std::string best = capabilityWith("cup", row, col);
    auto consider = [&best](std::string s) {
        if (!s.empty() && s.size() < best.size()) best = std::move(s);
    };
    if (atRow_ == row && atCol_ >= 0) {
        if (caps_.hpa) consider(capabilityWith("hpa", col));
        int n = col - atCol_;
        if (n > 0) {
            if (n == 1) consider(caps_.cuf1);
            if (caps_.cuf) consider(capabilityWith("cuf", n));
            // Writing the cells between again, where they look as the
            // attributes now set would draw them.
            if (n <= 4 && attrsKnown_) {
                std::string again;
                for (int c = atCol_; c < col; ++c) {
                    const Cell& cell = screen_.at(row + 1, c + 1);
                    if (!(cachedCellStyle(mode_, cell.fg, cell.bg) == style_)) {
                        again.clear();
                        break;
                    }
                    again += glyph(cell.ch);
                }
                consider(again);
            }
        } else {
            if (n == -1) consider(caps_.cub1);
            if (caps_.cub) consider(capabilityWith("cub", -n));
        }
    } else if (atCol_ == col && atRow_ >= 0 && caps_.vpa) {
        consider(capabilityWith("vpa", row));
    }
    if (atRow_ >= 0 && row == atRow_ + 1 && col == 0 && !caps_.cr.empty() && !caps_.cud1.empty()) {
        consider(caps_.cr + caps_.cud1);
    }
    frame_ += best;
    atRow_ = row;
    atCol_ = col;
}

void TerminalPlatform::drawCell(int row, int col, const Cell& cell) {
    if (caps_.lastCellScrolls && row == rows_ - 1 && col == cols_ - 1) return;
    moveTo(row, col);
    setStyle(cachedCellStyle(mode_, cell.fg, cell.bg));
    frame_ += glyph(cell.ch);
    // At the right margin the terminal may wrap or stay: not known.
    if (++atCol_ >= cols_) atRow_ = atCol_ = -1;
}

void TerminalPlatform::showNotice() {
    if (noticeShown_ && noticeRows_ == rows_ && noticeCols_ == cols_) return;
    frame_.clear();
    resetStyle();
    frame_ += caps_.clear;
    atRow_ = atCol_ = -1;
    std::string msg = "AUMI needs a terminal of at least 80 x 25 characters; this one is " +
                      std::to_string(cols_) + " x " + std::to_string(rows_) +
                      ". Please enlarge it.";
    // Word-wrapped to the width there is.
    int width = std::max(cols_, 1);
    int row = 0;
    size_t pos = 0;
    while (pos < msg.size() && row < rows_) {
        size_t len = std::min(msg.size() - pos, static_cast<size_t>(width));
        if (pos + len < msg.size()) {
            size_t space = msg.rfind(' ', pos + len);
            if (space != std::string::npos && space > pos) len = space - pos;
        }
        if (row == rows_ - 1 && static_cast<int>(len) >= cols_ && caps_.lastCellScrolls) --len;
        moveTo(row++, 0);
        frame_.append(msg, pos, len);
        atRow_ = atCol_ = -1;
        pos += len;
        while (pos < msg.size() && msg[pos] == ' ') ++pos;
    }
    frame_ += caps_.civis;
    cursorKnown_ = false;
    {
        SignalsHeld held;
        writeAll(ttyOut(), frame_.data(), frame_.size());
    }
    frame_.clear();
    noticeShown_ = true;
    noticeRows_ = rows_;
    noticeCols_ = cols_;
}

void TerminalPlatform::updateCursor() {
    bool visible = screen_.cursorVisible();
    int row = screen_.row();
    int col = std::min(screen_.column(), kCols);
    bool block = screen_.cursorIsBlock();
    const char* ss = cursorStyleCap_;
    // A cursor to hide went before the cells (hideCursor).
    if (visible) {
        moveTo(row - 1, col - 1);
        if (!cursorKnown_ || !cursorVisible_) {
            // Without a cursor-style capability the "very visible" cursor is
            // the nearest to a block (it is one on the Linux console).
            const std::string& show =
                ss == nullptr && block && !caps_.cvvis.empty() ? caps_.cvvis : caps_.cnorm;
            frame_ += show;
        }
    }
    cursorKnown_ = true;
    cursorVisible_ = visible;
    cursorRow_ = row;
    cursorCol_ = col;
    if (!visible) return;
    int style = block ? 2 : 4;  // steady block, steady underline
    if (style == cursorStyle_) return;
    cursorStyle_ = style;
    if (ss != nullptr) {
        frame_ += capabilityWith("Ss", style);
        g.shapeChanged = 1;
    } else {
        frame_ += block && !caps_.cvvis.empty() ? caps_.cvvis : caps_.cnorm;
    }
}

void TerminalPlatform::present() {
    if (!g.active) return;
    if (tooSmall()) {
        showNotice();
        return;
    }
    frame_.clear();
    if (noticeShown_ || fullRepaint_) {
        noticeShown_ = false;
        fullRepaint_ = false;
        attrsKnown_ = false;
        resetStyle();
        frame_ += caps_.clear;
        atRow_ = atCol_ = 0;
        sent_.invalidate();
        cursorKnown_ = false;
    }
    // A cursor that is to go is hidden before the cells are drawn.
    if (!screen_.cursorVisible() && (!cursorKnown_ || cursorVisible_)) frame_ += caps_.civis;
    sent_.update(
        screen_, [this](int r, int c, const Cell& cell) { drawCell(r - 1, c - 1, cell); },
        [this](const Cell& a, const Cell& b) { return looksSame(mode_, a, b); });
    updateCursor();
    if (frame_.empty()) return;
    SignalsHeld held;
    writeAll(ttyOut(), frame_.data(), frame_.size());
    frame_.clear();
}

void TerminalPlatform::resumeAfterStop() {
    if (!g.active) return;
    {
        SignalsHeld held;
        if (haveProgModes_) tcsetattr(STDIN_FILENO, TCSANOW, &progModes_);
        writeAll(ttyOut(), g.enterBytes, g.enterLen);
        g.fullScreen = 1;
    }
    // The terminal may have been resized meanwhile, and its screen holds the
    // shell's text: everything is sent again.
    cursorStyle_ = 0;
    handleResize();
}

void TerminalPlatform::handleResize() {
    readSize();
    fullRepaint_ = true;
    noticeShown_ = false;
    present();
}

}  // namespace aumi::platform::term
