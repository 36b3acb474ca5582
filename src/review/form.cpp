#include "review/form.h"

#include <array>
#include <optional>

#include "format/layout.h"
#include "platform/clock.h"
#include "platform/glyphs.h"
#include "platform/key.h"
#include "platform/palette.h"
#include "review/report.h"
#include "store/datafile.h"

namespace aumi::review {

namespace {

constexpr int kFieldColumn = 28;
constexpr std::array<int, store::kParticipantLines> kFieldRows = {10, 12, 13, 14, 15};
constexpr double kMessageSeconds = 1.5;

// Where the form draws, besides the field rows above: a double-line box with
// a title, a subtitle and the key help inside it; the labels of the first
// two lines; the printer message across the box's whole inside.
struct Layout {
    int boxTop;
    int boxLeft;
    int boxInnerWidth;
    int boxInnerRows;
    int titleRow;
    int titleColumn;
    int subtitleRow;
    int subtitleColumn;
    int helpRow;
    int helpColumn;
    int labelColumn;  // the labels end where the fields start
    int messageRow;
};
constexpr Layout kLayout{.boxTop = 4,
                         .boxLeft = 16,
                         .boxInnerWidth = 46,
                         .boxInnerRows = 15,
                         .titleRow = 6,
                         .titleColumn = 27,
                         .subtitleRow = 7,
                         .subtitleColumn = 30,
                         .helpRow = 18,
                         .helpColumn = 25,
                         .labelColumn = 19,
                         .messageRow = 19};
constexpr int kMessageColumn = kLayout.boxLeft + 1;

// Lines 1 and 2 have a label in front; lines 3 to 5 continue the address.
constexpr std::array<const char*, 2> kLabels = {"Name   : ", "Address: "};

// The form's fields: yellow on red while edited, black on cyan once left.
constexpr FieldColours kFieldColours{pc::kYellow, pc::kRed, pc::kBlack, pc::kCyan};

using Lines = std::array<std::string, store::kParticipantLines>;

bool allNul(const std::string& s) {
    return s.find_first_not_of('\0') == std::string::npos;
}

void drawForm(App& app) {
    auto& s = app.scr;
    s.color(pc::kBlack, pc::kBlue);
    s.box(kLayout.boxTop, kLayout.boxLeft, kLayout.boxInnerWidth, kLayout.boxInnerRows,
          platform::Screen::Line::kDouble);

    s.foreground(pc::kBrightWhite);
    s.locate(kLayout.titleRow, kLayout.titleColumn);
    s.print("Aumiran");
    s.locate(kLayout.subtitleRow, kLayout.subtitleColumn);
    s.print("Registrant Information");
    s.foreground(pc::kCyan);
    s.locate(kLayout.helpRow, kLayout.helpColumn);
    s.print("[F1] Print           [Esc] Exit");
}

void drawLines(App& app, const Lines& lines) {
    auto& s = app.scr;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i < kLabels.size()) {
            s.color(pc::kLightCyan, pc::kBlue);
            s.locate(kFieldRows[i], kLayout.labelColumn);
            s.print(kLabels[i]);
            s.color(kFieldColours.doneFg, kFieldColours.doneBg);
        } else {
            s.locate(kFieldRows[i], kFieldColumn);
        }
        s.print(lines[i]);
    }
}

// A participant line as printed: every control byte (C0, DEL, C1) becomes a
// blank. The form only ever stores 32 to 126, so only a line that was never
// written (NUL bytes) or a damaged or crafted AUMI.DAT holds others, and on a
// terminal or a raw printer they would act instead of print.
std::string printable(std::string line) {
    for (char& c : line) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F || (b >= 0x80 && b < 0xA0)) c = ' ';
    }
    return line;
}

// The participant lines, each 33 characters, twice side by side.
void printParticipantLines(Printout& out, const Lines& lines) {
    for (const auto& l : lines) {
        std::string shown = printable(l);
        out.line(shown + std::string(format::layout::kParticipantGap, ' ') + shown + "\n");
    }
}

// "PRINTER NOT READY" across the inside of the box for more than 1.5 s, then
// blanked. Keys typed meanwhile stay queued for the editor.
void printerMessage(App& app) {
    auto& s = app.scr;
    s.color(pc::kBrightWhite, pc::kRed);
    s.locate(kLayout.messageRow, kMessageColumn);
    s.print(std::string(15, ' ') + "PRINTER NOT READY" + std::string(14, ' '));
    app.pf.waitClock(app.pf.timer(), kMessageSeconds);
    s.color(pc::kBrightWhite, pc::kBlue);
    s.locate(kLayout.messageRow, kMessageColumn);
    s.repeat(' ', kLayout.boxInnerWidth);
}

// Prints the participant lines and the report as one printer job; a printer
// failure lets the rest be attempted and the job is always closed. Returns
// false when anything failed.
bool printLinesAndReport(App& app, const Lines& lines) {
    Printout out(app.pf.printer());
    out.open();
    printParticipantLines(out, lines);
    mailInReport(app, out);
    out.close();
    return !out.failed();
}

// The field editor's cursor: an underline while overwriting, a full block
// while inserting, as the scan lines of a character cell it covers.
constexpr int kCellTopLine = 0;
constexpr int kCellBottomLine = 7;
void underlineCursor(platform::Screen& s) {
    s.cursorShape(kCellBottomLine, kCellBottomLine);
}
void blockCursor(platform::Screen& s) {
    s.cursorShape(kCellTopLine, kCellBottomLine);
}

// What a key does in the field editor. The printable characters are not in
// the table: they all type themselves.
enum class Action {
    kLeave,         // leave with the binding's exit
    kBackspace,     // remove the character left of the cursor
    kDelete,        // remove the character at the cursor
    kLeft,          // move one column left
    kRight,         // move one column right
    kHome,          // to the first column
    kEnd,           // just after the text
    kToggleInsert,  // insert mode on or off
};

namespace keys = platform::keys;

struct Binding {
    platform::Key key;
    Action action;
    // kLeave leaves with this; Backspace and Left leave with it on the first
    // column, Right on the last.
    FieldExit exit = FieldExit::kNextLine;
};

const Binding* findBinding(platform::Key k) {
    static constexpr Binding kBindings[] = {
        {keys::kEsc, Action::kLeave, FieldExit::kSaveClose},
        {keys::kEnter, Action::kLeave, FieldExit::kNextLine},
        {keys::kUp, Action::kLeave, FieldExit::kPreviousLine},
        {keys::kDown, Action::kLeave, FieldExit::kNextLineMove},
        {keys::kPgUp, Action::kLeave, FieldExit::kFirstLine},
        {keys::kPgDn, Action::kLeave, FieldExit::kLastLine},
        {keys::kF1, Action::kLeave, FieldExit::kSavePrint},
        {keys::kBackspace, Action::kBackspace, FieldExit::kPreviousLine},
        {keys::kLeft, Action::kLeft, FieldExit::kPreviousLine},
        {keys::kRight, Action::kRight, FieldExit::kNextLineMove},
        {keys::kDel, Action::kDelete},
        {keys::kHome, Action::kHome},
        {keys::kEnd, Action::kEnd},
        {keys::kIns, Action::kToggleInsert},
    };
    for (const Binding& b : kBindings) {
        if (b.key == k) return &b;
    }
    return nullptr;
}

// The character a key types into a field, if it types one (32 to 126).
std::optional<char> typedCharacter(platform::Key k) {
    const auto c = k.character();
    if (c && *c >= ' ' && *c <= '~') return c;
    return std::nullopt;
}

// One visit of the field editor to a field. The cursor's column on the
// screen is the editing position.
class FieldEditor {
  public:
    FieldEditor(platform::Screen& s, int row, int firstCol, const std::string& text)
        : s_(s),
          row_(row),
          first_(firstCol),
          width_(static_cast<int>(text.size())),
          last_(firstCol + width_ - 1),
          work_(allNul(text) ? std::string(text.size(), ' ') : text) {}

    // Draws the field in the editing colours, the underline cursor on its
    // first column.
    void begin(const FieldColours& c) {
        s_.color(c.editFg, c.editBg);
        s_.locate(row_, first_);
        s_.print(work_);
        s_.locate(row_, first_);
        underlineCursor(s_);
        s_.showCursor(true);
    }

    // Carries out one key (empty when none was waiting); gives the exit when
    // the key leaves the field.
    std::optional<FieldExit> press(platform::Key k) {
        if (const auto c = typedCharacter(k)) return type(*c);
        const Binding* b = findBinding(k);
        if (b == nullptr) return std::nullopt;
        return act(*b);
    }

    // The result: leading blanks removed, padded to the width, drawn in the
    // done colours; the cursor hidden and back to the underline.
    std::string end(const FieldColours& c) {
        auto start = work_.find_first_not_of(' ');
        std::string result = start == std::string::npos ? std::string() : work_.substr(start);
        result.resize(static_cast<size_t>(width_), ' ');
        s_.color(c.doneFg, c.doneBg);
        s_.locate(row_, first_);
        s_.print(result);
        s_.showCursor(false);
        underlineCursor(s_);
        return result;
    }

  private:
    int column() const { return s_.column(); }
    size_t position() const { return static_cast<size_t>(column() - first_); }

    // Overwrites or inserts at the cursor; typing past the last column leaves.
    std::optional<FieldExit> type(char c) {
        const size_t p = position();
        if (!insert_) {
            work_[p] = c;
            s_.print(std::string(1, c));
        } else {
            work_.insert(p, 1, c);
            work_.pop_back();
            redraw(column() + 1);
        }
        if (column() > last_) return FieldExit::kNextLine;
        return std::nullopt;
    }

    std::optional<FieldExit> act(const Binding& b) {
        const int col = column();
        switch (b.action) {
            case Action::kLeave:
                return b.exit;
            case Action::kBackspace:
                if (col == first_) return b.exit;
                work_.erase(position() - 1, 1);
                work_.push_back(' ');
                redraw(col - 1);
                break;
            case Action::kDelete:
                work_.erase(position(), 1);
                work_.push_back(' ');
                redraw(col);
                break;
            case Action::kLeft:
                if (col == first_) return b.exit;
                s_.print(glyph::text(glyph::kCursorLeft));
                break;
            case Action::kRight:
                if (col == last_) return b.exit;
                s_.print(glyph::text(glyph::kCursorRight));
                break;
            case Action::kHome:
                s_.locate(row_, first_);
                break;
            case Action::kEnd: {
                // Just after the last non-blank; on the last column when full.
                auto end = work_.find_last_not_of(' ');
                int n = end == std::string::npos ? 0 : static_cast<int>(end) + 1;
                if (n == width_) n = width_ - 1;
                s_.locate(row_, first_ + n);
                break;
            }
            case Action::kToggleInsert:
                insert_ = !insert_;
                if (insert_) {
                    blockCursor(s_);
                } else {
                    underlineCursor(s_);
                }
                break;
        }
        return std::nullopt;
    }

    // The whole field again, with the cursor hidden meanwhile.
    void redraw(int cursorCol) {
        s_.showCursor(false);
        s_.locate(row_, first_);
        s_.print(work_);
        s_.locate(row_, cursorCol);
        s_.showCursor(true);
    }

    platform::Screen& s_;
    const int row_;
    const int first_;
    const int width_;
    const int last_;
    std::string work_;
    bool insert_ = false;
};

void saveLines(store::DataFile& dat, const Lines& lines) {
    dat.followName();  // into the file at the name AUMI.DAT
    for (int i = 0; i < store::kParticipantLines; ++i) {
        dat.setParticipantLine(i, lines[static_cast<size_t>(i)]);
    }
}

}  // namespace

FieldEdit editField(App& app, int row, int firstCol, const std::string& text,
                    const FieldColours& colours) {
    FieldEditor editor(app.scr, row, firstCol, text);
    editor.begin(colours);
    std::optional<FieldExit> exit;
    while (!exit) exit = editor.press(app.pf.waitKey().upper());
    return {editor.end(colours), *exit};
}

void participantForm(App& app) {
    auto& dat = *app.dat;
    drawForm(app);
    Lines lines;
    for (int i = 0; i < store::kParticipantLines; ++i)
        lines[static_cast<size_t>(i)] = dat.participantLine(i);
    drawLines(app, lines);

    size_t n = 0;
    for (;;) {
        FieldEdit edit = editField(app, kFieldRows[n], kFieldColumn, lines[n], kFieldColours);
        lines[n] = edit.text;
        switch (edit.exit) {
            case FieldExit::kFirstLine:
                n = 0;
                break;
            case FieldExit::kLastLine:
                n = lines.size() - 1;
                break;
            case FieldExit::kPreviousLine:
                if (n > 0) --n;
                break;
            case FieldExit::kNextLine:
            case FieldExit::kNextLineMove:
                n = (n + 1) % lines.size();
                break;
            case FieldExit::kSaveClose:
            case FieldExit::kSavePrint:
                // Esc and F1 both write all five lines back first.
                saveLines(dat, lines);
                if (edit.exit == FieldExit::kSaveClose) return;
                if (printLinesAndReport(app, lines)) return;
                printerMessage(app);
                n = 0;  // editing goes on at line 1
                break;
        }
    }
}

}  // namespace aumi::review
