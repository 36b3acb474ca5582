// End-to-end harness: runs the real `aumi` in a pseudo-terminal of 80x25 in a
// fresh temporary play folder, feeds everything it writes into libvterm and
// reads the emulated screen back as cells with PC colour numbers.
//
// Rows and columns count from 1, as on the program's own Screen. Texts read
// back are code page 437 bytes (the same form Screen::text gives), so tests
// compare them with the program's texts directly.
//
//   e2e::Terminal t;
//   t.putFreshDataFile();
//   t.start();
//   ASSERT_TRUE(t.waitForText(2, 4, "AUMI")) << t.dump();
//   t.esc();
//   t.esc();
//   EXPECT_EQ(t.waitExit(), 0);
//
// Wait for the effect of a key before sending the next one where the program
// may drop keys: the pull-down menu reads and drops one more key on the pass
// that returns, so "m" followed at once by F2 loses the F2.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace e2e {

using Millis = std::chrono::milliseconds;

// How long waits last by default before they give up. Long, since it only
// matters when a test is failing, and sanitizer builds are slow.
inline constexpr Millis kDefaultTimeout{10000};

// The gap after a lone Esc before the next key is sent, so the program's
// terminal layer reads it as Esc and not as the start of an escape sequence.
inline constexpr Millis kEscGap{60};

inline constexpr int kRows = 25;
inline constexpr int kCols = 80;

// The byte sequences an xterm-like terminal sends for the keys.
namespace keys {
inline constexpr std::string_view kEsc = "\x1b";
inline constexpr std::string_view kEnter = "\r";
inline constexpr std::string_view kBackspace = "\x7f";
inline constexpr std::string_view kUp = "\x1b[A";
inline constexpr std::string_view kDown = "\x1b[B";
inline constexpr std::string_view kRight = "\x1b[C";
inline constexpr std::string_view kLeft = "\x1b[D";
inline constexpr std::string_view kF1 = "\x1bOP";
inline constexpr std::string_view kF2 = "\x1bOQ";
inline constexpr std::string_view kF3 = "\x1bOR";
inline constexpr std::string_view kF4 = "\x1bOS";
inline constexpr std::string_view kHome = "\x1b[H";
inline constexpr std::string_view kEnd = "\x1b[F";
inline constexpr std::string_view kPgUp = "\x1b[5~";
inline constexpr std::string_view kPgDn = "\x1b[6~";
inline constexpr std::string_view kIns = "\x1b[2~";
inline constexpr std::string_view kDel = "\x1b[3~";
inline constexpr std::string_view kCtrlP = "\x10";
inline constexpr std::string_view kCtrlS = "\x13";
}  // namespace keys

// One cell of the emulated screen.
struct Cell {
    std::string utf8;  // the character as UTF-8 (a blank for an empty cell)
    char32_t ch = U' ';
    int cp437 = ' ';  // its code page 437 code, -1 when it has none
    int fg = 7;       // PC colour numbers 0-15 (blink is separate, below)
    int bg = 0;
    bool blink = false;
    bool bold = false;
};

struct CursorPos {
    int row = 1;
    int col = 1;
    bool operator==(const CursorPos&) const = default;
};

// The PC colour number (0-15) nearest to an RGB colour.
int nearestPcColour(uint8_t r, uint8_t g, uint8_t b);

// The bytes of a fresh AUMI.DAT.
std::vector<uint8_t> freshDataFile();

class Terminal {
  public:
    // Makes a fresh, empty play folder. The program is not started yet.
    Terminal();
    // Kills the program if it still runs and removes the play folder (kept
    // when AUMI_E2E_KEEP is set in the environment, for debugging).
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // --- The play folder --------------------------------------------------
    const std::string& dir() const { return dir_; }
    std::string path(std::string_view name) const;
    // A fresh AUMI.DAT, made by aumi-init as a user would.
    void putFreshDataFile();
    // A given AUMI.DAT image.
    void putDataFile(const std::vector<uint8_t>& bytes);
    // AUMI.TXT, the built guide file.
    void putGuide();
    void putFile(std::string_view name, const std::vector<uint8_t>& bytes);
    void putFile(std::string_view name, std::string_view text);
    bool hasFile(std::string_view name) const;
    std::vector<uint8_t> readFile(std::string_view name) const;
    void removeFile(std::string_view name);
    // The names of the files in the play folder, sorted.
    std::vector<std::string> files() const;

    // --- Starting the program ---------------------------------------------
    // Environment of the program, on top of the harness's own: TERM is
    // xterm-256color, LC_ALL is C.UTF-8, AUMI_SOUND is off; AUMI_PRINTER,
    // AUMI_COLORS and NO_COLOR are unset. Set before start(); an empty optional unsets.
    void setEnv(const std::string& name, std::optional<std::string> value);
    // Text fed into the emulated terminal only, as if a shell had written it
    // before the program started (puts the cursor somewhere known). Works
    // before start().
    void feedScreen(std::string_view bytes);
    // Starts `aumi` (or another program, given by path) in the play folder.
    void start(const std::vector<std::string>& args = {});
    void startProgram(const std::string& program, const std::vector<std::string>& args = {});
    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }

    // --- Keys ---------------------------------------------------------------
    // Sends bytes as typed; after a lone Esc the next send waits kEscGap.
    void send(std::string_view bytes);
    void type(std::string_view text) { send(text); }
    void esc();
    void enter() { send(keys::kEnter); }
    void backspace() { send(keys::kBackspace); }
    void space() { send(" "); }
    void up() { send(keys::kUp); }
    void down() { send(keys::kDown); }
    void left() { send(keys::kLeft); }
    void right() { send(keys::kRight); }
    void f(int n);  // F1 to F4
    void home() { send(keys::kHome); }
    void end() { send(keys::kEnd); }
    void pgUp() { send(keys::kPgUp); }
    void pgDn() { send(keys::kPgDn); }
    void ins() { send(keys::kIns); }
    void del() { send(keys::kDel); }
    void ctrlP() { send(keys::kCtrlP); }
    void ctrlS() { send(keys::kCtrlS); }
    // Control key of a letter: ctrl('P') sends 0x10.
    void ctrl(char letter);

    // Resizes the pseudo-terminal (the program gets SIGWINCH) and the
    // emulated screen. Read the screen back only at 80x25.
    void resize(int rows, int cols);

    // --- Output -------------------------------------------------------------
    // Reads what the program writes for up to `timeout` (returns at the first
    // chunk). True when something was read.
    bool pump(Millis timeout = Millis{0});
    // Reads everything that arrives within `duration`, for the whole time.
    void pumpFor(Millis duration);
    // Pumps until the predicate holds (checked first without waiting).
    // False on timeout or when the program ended without it holding.
    bool waitFor(const std::function<bool(const Terminal&)>& pred,
                 Millis timeout = kDefaultTimeout);
    // Waits until the text (code page 437 bytes) stands at row, col.
    bool waitForText(int row, int col, std::string_view cp437, Millis timeout = kDefaultTimeout);
    // Waits until the text stands anywhere on the screen.
    bool waitForText(std::string_view cp437, Millis timeout = kDefaultTimeout);
    // Waits until the program has written nothing for `quiet`.
    bool waitQuiet(Millis quiet = Millis{200}, Millis timeout = kDefaultTimeout);

    // --- The screen ---------------------------------------------------------
    Cell cell(int row, int col) const;
    // Columns from..to of a row as code page 437 bytes ('?' for a character
    // without a code).
    std::string text(int row, int fromCol = 1, int toCol = kCols) const;
    // The same as UTF-8, trailing blanks kept.
    std::string utf8(int row, int fromCol = 1, int toCol = kCols) const;
    // Row, column of the first place the text stands, if anywhere.
    std::optional<CursorPos> find(std::string_view cp437) const;
    CursorPos cursor() const;
    bool cursorVisible() const { return cursorVisible_; }
    // libvterm's cursor shape: 1 block, 2 underline, 3 bar; 0 when the
    // program never set one.
    int cursorShape() const { return cursorShape_; }
    bool altScreen() const { return altScreen_; }
    // The screen as text with row numbers, cursor and exit state, for
    // failure messages.
    std::string dump() const;
    // The colours of a row as "fg/bg" runs, for failure messages.
    std::string dumpColours(int row) const;

    // --- Bytes the program wrote -------------------------------------------
    uint64_t bytesRead() const { return bytesRead_; }
    const std::string& output() const { return output_; }
    void clearOutput() { output_.clear(); }

    // --- The process --------------------------------------------------------
    bool running();
    // Waits for the program to end (pumping its output meanwhile); its exit
    // code, 128 + the signal when a signal ended it, or -1 on timeout.
    int waitExit(Millis timeout = kDefaultTimeout);
    // The exit status once known (see waitExit).
    std::optional<int> exitStatus() const { return exitStatus_; }
    // Sends a signal (SIGKILL by default) and reaps the program.
    void kill(int sig = 9);

  private:
    void feed(const char* data, size_t n);
    void forwardTerminalReplies();
    bool reap(bool block);
    void closeMaster();
    friend struct VtermCallbacks;

    std::string dir_;
    std::map<std::string, std::optional<std::string>> env_;
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    int master_ = -1;
    pid_t pid_ = -1;
    bool eof_ = false;
    std::optional<int> exitStatus_;
    bool cursorVisible_ = true;
    int cursorShape_ = 0;
    bool altScreen_ = false;
    uint64_t bytesRead_ = 0;
    std::string output_;
    std::chrono::steady_clock::time_point escAt_{};
    bool escPending_ = false;
};

// --- The program's own screens, for getting to where a test starts ----------

// The main screen stands: frame, menu bar and the AUMI menu's title marked.
bool mainScreenUp(const Terminal& t);
// Menu 1 to 7 (AUMI, Mode, Trials, Options, Scores, Info, Exit) is the
// current one: its title on the menu bar is bright white on red.
bool menuCurrent(const Terminal& t, int menu);
// The title screen's opening picture stands (its cyan box).
bool openingPictureUp(const Terminal& t);
// The title screen's introduction page stands (cyan text from row 1).
bool introductionPageUp(const Terminal& t);
// From the program's start to the main screen: a key ends the title's
// animation, another its introduction page. False (with the reason in *why)
// when a screen did not come.
bool passTitle(Terminal& t, std::string* why = nullptr);

}  // namespace e2e
