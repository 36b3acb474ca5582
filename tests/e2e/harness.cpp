/*
 * Runs a program under test inside a pseudo-terminal and reads its screen back through libvterm,
 * for end-to-end tests. A Terminal owns a temporary play folder, a libvterm screen of kRows by
 * kCols, and, once started, the pty master and the child's pid. Bytes read from the master are
 * counted, kept in output_ and fed to libvterm; keys go to the master through the same writer
 * libvterm uses for its replies. A test prepares files, calls start, then alternates keys with
 * waitFor-style calls that pump the master until a screen predicate holds, reading cells as CP437
 * codes and PC colour numbers. The helpers at the end recognise particular screens of the program
 * by fixed text, codes and colours.
 */
#include "e2e/harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "format/cp437.h"
#include "store/datafile.h"

extern char** environ;

namespace e2e {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// One palette entry, each channel 0-255.
struct Rgb {
    int r, g, b;
};

// The PC text palette, indexed by colour number.
constexpr Rgb kPcPalette[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

// ANSI colour index 0-15 (red = 1, blue = 4) to the PC number (blue = 1,
// red = 4): the red and blue bits trade places.
int ansiToPc(int idx) {
    // Mask 0xA keeps the green and bright bits; bits 0 and 2 swap. ANSI 1 gives 4, and ANSI 12
    // (bright blue) gives 8 | 1 = 9.
    return (idx & 0xA) | ((idx & 1) << 2) | ((idx >> 2) & 1);
}

// Picks the UTF-8 length from the code point's range. U+2591 is below 0x10000, so it becomes the
// three bytes E2 96 91.
std::string utf8Of(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

// Milliseconds to the deadline, rounded down and clamped at 0, so poll and sleep_for never receive
// a negative wait.
int msLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// Appends strerror(errno), so it must be called right after the failing system call, while errno
// still holds its cause.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("e2e harness: " + what + ": " + std::strerror(errno));
}

// Runs a program to its end with stdout and stderr on /dev/null; its exit
// status.
int runQuietly(const std::string& program, const std::vector<std::string>& args) {
    // The argv pointers point into program and args, which stay alive until execv has copied them.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // In the child, output is silenced only if /dev/null opens. A failed execv ends with 127,
    // which the caller sees as the exit status.
    pid_t pid = ::fork();
    if (pid < 0) fail("fork");
    if (pid == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int st = 0;
    // Retries only on EINTR; any other waitpid error throws.
    while (::waitpid(pid, &st, 0) < 0) {
        if (errno != EINTR) fail("waitpid");
    }
    // Death by signal is reported shell-style as 128 plus the signal, so SIGKILL gives 137.
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

}  // namespace

// Static functions libvterm calls back, with the Terminal as the user pointer; they write
// Terminal's private fields directly.
struct VtermCallbacks {
    // Records cursor visibility, cursor shape and the alternate-screen flag for dump and tests. It
    // returns 1 for every property, other ones included.
    static int settermprop(VTermProp prop, VTermValue* val, void* user) {
        auto* t = static_cast<Terminal*>(user);
        switch (prop) {
            case VTERM_PROP_CURSORVISIBLE:
                t->cursorVisible_ = val->boolean != 0;
                break;
            case VTERM_PROP_CURSORSHAPE:
                t->cursorShape_ = val->number;
                break;
            case VTERM_PROP_ALTSCREEN:
                t->altScreen_ = val->boolean != 0;
                break;
            default:
                break;
        }
        return 1;
    }
    // Answers the terminal sends back (cursor position reports and the like)
    // go to the program, as a real terminal's would.
    static void output(const char* s, size_t len, void* user) {
        auto* t = static_cast<Terminal*>(user);
        // Once closeMaster has run, the bytes are dropped silently.
        if (t->master_ < 0) return;
        while (len > 0) {
            ssize_t w = ::write(t->master_, s, len);
            if (w < 0) {
                if (errno == EINTR) continue;
                // The master is non-blocking, so a full pty buffer gives EAGAIN. The writer waits
                // up to 100 ms for room, then retries. Any other error drops the rest of the
                // bytes.
                if (errno == EAGAIN) {
                    pollfd p{t->master_, POLLOUT, 0};
                    ::poll(&p, 1, 100);
                    continue;
                }
                return;
            }
            s += w;
            len -= static_cast<size_t>(w);
        }
    }
};

namespace {
// A positional initialiser, so its entries must follow VTermScreenCallbacks' field order. Only
// settermprop is hooked.
const VTermScreenCallbacks kScreenCallbacks = {
    nullptr,                       // damage
    nullptr,                       // moverect
    nullptr,                       // movecursor
    &VtermCallbacks::settermprop,  // settermprop
    nullptr,                       // bell
    nullptr,                       // resize
    nullptr,                       // sb_pushline
    nullptr,                       // sb_popline
};
}  // namespace

// Squared RGB distance to each palette entry. The strict < leaves ties with the lower index. Grey
// 0x80 lies 3*42² = 5292 from entry 7 and 3*43² = 5547 from entry 8, so it maps to 7.
int nearestPcColour(uint8_t r, uint8_t g, uint8_t b) {
    int best = 0;
    long bestDist = -1;
    for (int i = 0; i < 16; ++i) {
        long dr = r - kPcPalette[i].r, dg = g - kPcPalette[i].g, db = b - kPcPalette[i].b;
        long d = dr * dr + dg * dg + db * db;
        if (bestDist < 0 || d < bestDist) {
            bestDist = d;
            best = i;
        }
    }
    return best;
}

std::vector<uint8_t> freshDataFile() {
    return aumi::store::freshFile();
}

// mkdtemp rewrites the XXXXXX in place, hence the writable copy. An unset or empty TMPDIR falls
// back to /tmp.
Terminal::Terminal() {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/aumi-e2e-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) fail("mkdtemp " + tmpl);
    dir_ = buf.data();

    // The UTF-8 mode decodes the program's output as UTF-8. The output callback sends terminal
    // replies back to the child. The hard reset comes after the callbacks are attached.
    vt_ = vterm_new(kRows, kCols);
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, &VtermCallbacks::output, this);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_set_callbacks(screen_, &kScreenCallbacks, this);
    vterm_screen_reset(screen_, 1);

    // These defaults go into env_, which startProgram places over the caller's environment. setEnv
    // can change or remove them before start.
    env_["TERM"] = "xterm-256color";
    env_["LC_ALL"] = "C.UTF-8";
    env_["AUMI_SOUND"] = "off";
}

// Kills and reaps a child only when no exit status is known, so no zombie remains. The master is
// closed before libvterm is freed.
Terminal::~Terminal() {
    if (pid_ > 0 && !exitStatus_) {
        ::kill(pid_, SIGKILL);
        reap(true);
    }
    closeMaster();
    if (vt_) vterm_free(vt_);
    if (!std::getenv("AUMI_E2E_KEEP")) {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    } else {
        std::fprintf(stderr, "e2e: play folder kept: %s\n", dir_.c_str());
    }
}

// --- The play folder ------------------------------------------------------

std::string Terminal::path(std::string_view name) const {
    return dir_ + "/" + std::string(name);
}

// With AUMI_INIT_BIN, any old data file is removed and the init program runs with the folder as
// its only argument. A nonzero exit or a death by signal throws.
void Terminal::putFreshDataFile() {
#ifdef AUMI_INIT_BIN
    removeFile(aumi::store::kDataFileName);
    if (runQuietly(AUMI_INIT_BIN, {dir_}) != 0) {
        throw std::runtime_error("e2e harness: aumi-init failed in " + dir_);
    }
#else
    putDataFile(freshDataFile());
#endif
}

void Terminal::putDataFile(const std::vector<uint8_t>& bytes) {
    putFile(aumi::store::kDataFileName, bytes);
}

void Terminal::putGuide() {
#ifdef AUMI_GUIDE_FILE
    std::error_code ec;
    // Replaces an existing AUMI.TXT. A copy error comes back in ec and is turned into an
    // exception.
    fs::copy_file(AUMI_GUIDE_FILE, path("AUMI.TXT"), fs::copy_options::overwrite_existing, ec);
    if (ec) {
        throw std::runtime_error(std::string("e2e harness: cannot copy ") + AUMI_GUIDE_FILE + ": " +
                                 ec.message());
    }
#else
    throw std::runtime_error("e2e harness: built without AUMI_GUIDE_FILE");
#endif
}

void Terminal::putFile(std::string_view name, const std::vector<uint8_t>& bytes) {
    // trunc replaces earlier contents. A failed open or write leaves the stream failed, and the
    // check after write catches both.
    std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("e2e harness: cannot write " + path(name));
}

void Terminal::putFile(std::string_view name, std::string_view text) {
    putFile(name, std::vector<uint8_t>(text.begin(), text.end()));
}

bool Terminal::hasFile(std::string_view name) const {
    return fs::exists(path(name));
}

std::vector<uint8_t> Terminal::readFile(std::string_view name) const {
    std::ifstream in(path(name), std::ios::binary);
    if (!in) throw std::runtime_error("e2e harness: cannot read " + path(name));
    // Reads the whole file as raw bytes.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void Terminal::removeFile(std::string_view name) {
    std::error_code ec;
    // A missing file is not an error; ec is discarded.
    fs::remove(path(name), ec);
}

std::vector<std::string> Terminal::files() const {
    std::vector<std::string> names;
    // directory_iterator has no set order, so the bare file names are sorted to keep results
    // stable.
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// --- Starting the program ---------------------------------------------------

void Terminal::setEnv(const std::string& name, std::optional<std::string> value) {
    // A nullopt value removes the variable: startProgram skips the caller's entry of that name and
    // adds none.
    env_[name] = std::move(value);
}

// Goes straight to libvterm, with no count in bytesRead_ and no copy in output_, unlike feed.
void Terminal::feedScreen(std::string_view bytes) {
    vterm_input_write(vt_, bytes.data(), bytes.size());
}

void Terminal::start(const std::vector<std::string>& args) {
#ifdef AUMI_BIN
    startProgram(AUMI_BIN, args);
#else
    (void)args;
    throw std::runtime_error("e2e harness: built without AUMI_BIN");
#endif
}

void Terminal::startProgram(const std::string& program, const std::vector<std::string>& args) {
    // pid_ is never reset, so a second start throws even after the first child has exited.
    if (pid_ > 0) throw std::runtime_error("e2e harness: the program was started already");

    // The environment: the caller's, less what would change how the program
    // or the terminal behave, plus ours.
    std::vector<std::string> envStrings;
    // A name without '=' takes the whole string. Any name present in env_ is skipped here, so env_
    // alone decides it.
    for (char** e = environ; *e; ++e) {
        std::string_view kv(*e);
        std::string name(kv.substr(0, kv.find('=')));
        if (name.rfind("AUMI_", 0) == 0 || name.rfind("LC_", 0) == 0 || name == "LANG" ||
            name == "LINES" || name == "COLUMNS" || name == "TERM" || name == "TERMCAP" ||
            name == "ESCDELAY" || name == "NCURSES_NO_UTF8_ACS" || name == "SSH_CONNECTION" ||
            name == "SSH_TTY" || name == "NO_COLOR" || env_.count(name)) {
            continue;
        }
        envStrings.emplace_back(kv);
    }
    for (const auto& [name, value] : env_) {
        if (value) envStrings.push_back(name + "=" + *value);
    }
    // envp and argv point into envStrings and argStrings, which the child still holds when it
    // calls execve.
    std::vector<char*> envp;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argStrings) argv.push_back(s.data());
    argv.push_back(nullptr);

    winsize ws{};
    ws.ws_row = kRows;
    ws.ws_col = kCols;
    int master = -1;
    // forkpty gives the child the pty slave, at the given size, as its controlling terminal and
    // standard streams. A failed chdir exits with 126 and a failed exec with 127.
    pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) fail("forkpty");
    if (pid == 0) {
        if (::chdir(dir_.c_str()) != 0) ::_exit(126);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    // Close-on-exec keeps the master out of programs spawned later. Non-blocking mode lets pump
    // read until EAGAIN and lets output wait with poll.
    master_ = master;
    pid_ = pid;
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
}

// --- Keys -----------------------------------------------------------------

void Terminal::send(std::string_view bytes) {
    // After a lone Esc, the next send waits until kEscGap has passed, handling output meanwhile,
    // so the Esc and the following bytes arrive apart. The extra millisecond covers the rounding
    // down in duration_cast.
    if (escPending_) {
        auto ready = escAt_ + kEscGap;
        if (Clock::now() < ready) {
            pumpFor(std::chrono::duration_cast<Millis>(ready - Clock::now()) + Millis{1});
        }
        escPending_ = false;
    }
    // Keys sent after the master is closed are dropped.
    if (master_ < 0) return;
    VtermCallbacks::output(bytes.data(), bytes.size(), this);
    // Only a send of exactly kEsc starts the gap; an Esc inside a longer string does not.
    if (bytes == keys::kEsc) {
        escPending_ = true;
        escAt_ = Clock::now();
    }
}

// Sets the kernel's window size for the pty and resizes libvterm. cell() still bounds its checks
// by kRows and kCols.
void Terminal::resize(int rows, int cols) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    if (master_ >= 0) ::ioctl(master_, TIOCSWINSZ, &ws);
    vterm_set_size(vt_, rows, cols);
}

void Terminal::esc() {
    send(keys::kEsc);
}

// Only F1 to F4 are supported; any other n throws.
void Terminal::f(int n) {
    static constexpr std::string_view kKeys[] = {keys::kF1, keys::kF2, keys::kF3, keys::kF4};
    if (n < 1 || n > 4) throw std::invalid_argument("e2e harness: F" + std::to_string(n));
    send(kKeys[n - 1]);
}

void Terminal::ctrl(char letter) {
    // Masks to the control code: 'c' (0x63) and 'C' (0x43) both give 0x03.
    char c = static_cast<char>(letter & 0x1F);
    send(std::string_view(&c, 1));
}

// --- Output ---------------------------------------------------------------

void Terminal::feed(const char* data, size_t n) {
    bytesRead_ += n;
    output_.append(data, n);
    vterm_input_write(vt_, data, n);
}

// Waits up to timeout for readable data, then reads until EAGAIN. Returns whether any bytes came.
// An EINTR during poll counts as no data.
bool Terminal::pump(Millis timeout) {
    if (master_ < 0) return false;
    pollfd p{master_, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(timeout.count()));
    if (r < 0) {
        if (errno == EINTR) return false;
        fail("poll");
    }
    if (r == 0) return false;
    bool got = false;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0) {
            feed(buf, static_cast<size_t>(n));
            got = true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) break;
        // End of file (EIO on Linux): every holder of the terminal closed it.
        eof_ = true;
        closeMaster();
        reap(false);
        break;
    }
    return got;
}

// Handles output for the whole duration. Once the master is closed, it sleeps out the rest so the
// caller's time still passes.
void Terminal::pumpFor(Millis duration) {
    auto deadline = Clock::now() + duration;
    while (Clock::now() < deadline) {
        if (master_ < 0) {
            std::this_thread::sleep_for(Millis{msLeft(deadline)});
            break;
        }
        pump(Millis{msLeft(deadline)});
    }
}

// pred is tested first, so a screen that already matches returns at once. Each pump returns as
// soon as output arrives, and within 50 ms otherwise. Once the master is closed, no more output
// can come, so it returns false.
bool Terminal::waitFor(const std::function<bool(const Terminal&)>& pred, Millis timeout) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
        if (pred(*this)) return true;
        if (master_ < 0 || Clock::now() >= deadline) return false;
        pump(Millis{std::min(msLeft(deadline), 50)});
    }
}

bool Terminal::waitForText(int row, int col, std::string_view cp437, Millis timeout) {
    // to is the last column covered: col 10 with 5 bytes gives 14. Empty text gives to = col - 1,
    // an empty range that matches at once.
    int to = col + static_cast<int>(cp437.size()) - 1;
    if (row < 1 || row > kRows || col < 1 || to > kCols) {
        throw std::out_of_range("e2e harness: text beyond the screen");
    }
    return waitFor([&](const Terminal& t) { return t.text(row, col, to) == cp437; }, timeout);
}

bool Terminal::waitForText(std::string_view cp437, Millis timeout) {
    // find searches one row at a time, so text broken across two rows is not found.
    return waitFor([&](const Terminal& t) { return t.find(cp437).has_value(); }, timeout);
}

// Returns true when one pump of up to quiet brings nothing before the deadline, or when the master
// is closed. Each batch of output restarts the quiet window, so a program that writes every 100 ms
// with quiet 200 runs until timeout, and the call returns false.
bool Terminal::waitQuiet(Millis quiet, Millis timeout) {
    auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        if (master_ < 0) return true;
        if (!pump(std::min(quiet, Millis{msLeft(deadline)}))) return Clock::now() < deadline;
    }
    return false;
}

// --- The screen -------------------------------------------------------------

Cell Terminal::cell(int row, int col) const {
    // Rows and columns are 1-based, bounded by kRows and kCols.
    if (row < 1 || row > kRows || col < 1 || col > kCols) {
        throw std::out_of_range("e2e harness: cell " + std::to_string(row) + "," +
                                std::to_string(col));
    }
    VTermScreenCell vc{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &vc);
    Cell c;
    // An empty cell reads as a space. Only the first code point is kept, so combining characters
    // are dropped.
    c.ch = vc.chars[0] == 0 ? U' ' : static_cast<char32_t>(vc.chars[0]);
    c.utf8 = utf8Of(c.ch);
    c.cp437 = aumi::format::unicodeToCp437(c.ch);
    // Default colours read as 7 on 0. Indexed colours 0-15 go through ansiToPc, and all others are
    // converted to RGB and matched to the nearest palette entry. Reverse video swaps the two after
    // mapping.
    auto pc = [&](VTermColor col, bool isFg) {
        if (isFg ? VTERM_COLOR_IS_DEFAULT_FG(&col) : VTERM_COLOR_IS_DEFAULT_BG(&col)) {
            return isFg ? 7 : 0;
        }
        if (VTERM_COLOR_IS_INDEXED(&col) && col.indexed.idx < 16) return ansiToPc(col.indexed.idx);
        vterm_screen_convert_color_to_rgb(screen_, &col);
        return nearestPcColour(col.rgb.red, col.rgb.green, col.rgb.blue);
    };
    c.fg = pc(vc.fg, true);
    c.bg = pc(vc.bg, false);
    if (vc.attrs.reverse) std::swap(c.fg, c.bg);
    c.blink = vc.attrs.blink != 0;
    c.bold = vc.attrs.bold != 0;
    return c;
}

// An inclusive range, one byte per cell, so code 219 becomes byte 0xDB and compares against CP437
// strings byte for byte. text() treats a negative code as having no CP437 code and writes '?'.
std::string Terminal::text(int row, int fromCol, int toCol) const {
    std::string s;
    for (int c = fromCol; c <= toCol; ++c) {
        int code = cell(row, c).cp437;
        s += static_cast<char>(code < 0 ? '?' : code);
    }
    return s;
}

std::string Terminal::utf8(int row, int fromCol, int toCol) const {
    std::string s;
    for (int c = fromCol; c <= toCol; ++c) s += cell(row, c).utf8;
    return s;
}

std::optional<CursorPos> Terminal::find(std::string_view cp437) const {
    // An empty needle is found at 1,1. The byte offset plus one is the column, because text gives
    // one byte per cell.
    if (cp437.empty()) return CursorPos{1, 1};
    for (int r = 1; r <= kRows; ++r) {
        auto at = text(r).find(cp437);
        if (at != std::string::npos) return CursorPos{r, static_cast<int>(at) + 1};
    }
    return std::nullopt;
}

// libvterm counts from 0; the result counts from 1.
CursorPos Terminal::cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return CursorPos{pos.row + 1, pos.col + 1};
}

std::string Terminal::dump() const {
    std::string out;
    auto cur = cursor();
    // pid_ > 0 with no exitStatus_ reads as running, even for a child that has exited but not yet
    // been reaped.
    out += "cursor " + std::to_string(cur.row) + "," + std::to_string(cur.col) +
           (cursorVisible_ ? " visible" : " hidden") + (altScreen_ ? ", alternate screen" : "") +
           ", " + std::to_string(bytesRead_) + " bytes read, ";
    out += exitStatus_ ? "exited " + std::to_string(*exitStatus_)
                       : (pid_ > 0 ? std::string("running") : std::string("not started"));
    out += "\n";
    for (int r = 1; r <= kRows; ++r) {
        char num[8];
        std::snprintf(num, sizeof num, "%2d|", r);
        // The '|' frame on each row makes trailing spaces visible.
        out += num + utf8(r) + "|\n";
    }
    return out;
}

// Writes runs of equal foreground, background and blink as "from-to:fg/bg", with "b" for blink,
// for example "3-9:15/4 ". Bold is not compared.
std::string Terminal::dumpColours(int row) const {
    std::string out;
    int from = 1;
    for (int c = 2; c <= kCols + 1; ++c) {
        Cell a = cell(row, from);
        // c runs one past kCols, so the last run is always closed.
        bool split = c > kCols;
        if (!split) {
            Cell b = cell(row, c);
            split = b.fg != a.fg || b.bg != a.bg || b.blink != a.blink;
        }
        if (split) {
            out += std::to_string(from) + "-" + std::to_string(c - 1) + ":" + std::to_string(a.fg) +
                   "/" + std::to_string(a.bg) + (a.blink ? "b" : "") + " ";
            from = c;
        }
    }
    return out;
}

// --- The process ------------------------------------------------------------

bool Terminal::reap(bool block) {
    // Returns true when the status is known or there is no child. It returns false while the child
    // runs, or when waitpid fails for any reason other than EINTR.
    if (pid_ <= 0 || exitStatus_) return true;
    int st = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &st, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r != pid_) return false;
    exitStatus_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return true;
}

bool Terminal::running() {
    if (pid_ <= 0) return false;
    return !reap(false);
}

// Returns -1 on timeout and leaves the child running. While waiting, it keeps reading the master
// so the child cannot stall on a full pty buffer.
int Terminal::waitExit(Millis timeout) {
    if (pid_ <= 0) throw std::runtime_error("e2e harness: the program was not started");
    auto deadline = Clock::now() + timeout;
    while (!reap(false)) {
        if (Clock::now() >= deadline) return -1;
        if (master_ >= 0) {
            pump(Millis{std::min(msLeft(deadline), 20)});
        } else {
            std::this_thread::sleep_for(Millis{std::min(msLeft(deadline), 5)});
        }
    }
    // What the program wrote last is still in the terminal's buffer.
    while (pump(Millis{0})) {
    }
    // Set here because reap returned true with pid_ > 0.
    return *exitStatus_;
}

// Does nothing before start or after reaping. If sig does not end the child within 5 s, SIGKILL
// follows with a blocking reap.
void Terminal::kill(int sig) {
    if (pid_ <= 0 || exitStatus_) return;
    ::kill(pid_, sig);
    if (waitExit(Millis{5000}) < 0) {
        ::kill(pid_, SIGKILL);
        reap(true);
    }
}

// Can be called again safely. The -1 marks the master closed for output, pump, send and resize.
void Terminal::closeMaster() {
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
}

}  // namespace e2e

namespace e2e {

// Checks the menu bar text in row 2, code 219 in colour 1 at column 1, and white on red (PC 15 on
// 4) at column 3.
bool mainScreenUp(const Terminal& t) {
    return t.text(2, 2, 50) == "  AUMI  Mode  Trials  Options  Scores  Info  Exit" &&
           t.cell(2, 1).cp437 == 219 && t.cell(2, 1).fg == 1 && t.cell(2, 3).fg == 15 &&
           t.cell(2, 3).bg == 4;
}

bool menuCurrent(const Terminal& t, int menu) {
    // A column inside each of the seven titles of the row-2 bar. A title is current when that cell
    // is white on red.
    static constexpr int kTitleColumns[] = {3, 9, 15, 23, 32, 40, 46};
    if (menu < 1 || menu > 7) throw std::out_of_range("e2e harness: menu " + std::to_string(menu));
    auto c = t.cell(2, kTitleColumns[menu - 1]);
    return c.fg == 15 && c.bg == 4;
}

// Checks code 218 in colour 3 at row 15, column 25, and code 217 at row 21, column 55.
bool openingPictureUp(const Terminal& t) {
    auto corner = t.cell(15, 25);
    return corner.cp437 == 218 && corner.fg == 3 && t.cell(21, 55).cp437 == 217;
}

bool introductionPageUp(const Terminal& t) {
    // The page is up once all three paragraphs have arrived: their first
    // lines start at column 10 of rows 1, 5 and 9.
    if (openingPictureUp(t) || mainScreenUp(t)) return false;
    // Each first line must have a non-blank cell in colour 3 at column 10 and blanks in columns
    // 1-9.
    for (int row : {1, 5, 9}) {
        auto first = t.cell(row, 10);
        if (first.cp437 == ' ' || first.fg != 3 || t.text(row, 1, 9) != std::string(9, ' ')) {
            return false;
        }
    }
    return true;
}

// Accepts either start screen. From the opening picture, a space leads to the introduction page
// and a second space to the main screen. On failure, the reason and a dump go into *why when it is
// given.
bool passTitle(Terminal& t, std::string* why) {
    auto failed = [&](const char* what) {
        if (why) *why = std::string(what) + "\n" + t.dump();
        return false;
    };
    if (!t.waitFor([](const Terminal& s) { return openingPictureUp(s) || mainScreenUp(s); })) {
        return failed("neither the title screen nor the main screen came");
    }
    if (openingPictureUp(t)) {
        t.space();
        if (!t.waitFor(introductionPageUp)) return failed("no introduction page");
        t.space();
    }
    if (!t.waitFor(mainScreenUp)) return failed("no main screen");
    return true;
}

}  // namespace e2e
