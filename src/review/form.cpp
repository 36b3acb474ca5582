#include "review/form.h"

#include <array>

#include "platform/clock.h"
#include "platform/keys.h"
#include "review/report.h"
#include "store/datafile.h"

namespace aumi::review {

namespace {

constexpr int kFieldColumn = 28;
constexpr int kLineWidth = store::kParticipantLineBytes;
constexpr std::array<int, store::kParticipantLines> kFieldRows = {10, 12, 13, 14, 15};
constexpr double kMessageSeconds = 1.5;

using Lines = std::array<std::string, store::kParticipantLines>;

bool allNul(const std::string& s) {
    return s.find_first_not_of('\0') == std::string::npos;
}

void drawForm(App& app) {
    auto& s = app.scr;
    s.color(0, 1);
    s.box(4, 16, 46, 15, platform::Screen::Line::kDouble);

    s.foreground(15);
    s.locate(6, 27);
    s.print("Aumiran");
    s.locate(7, 30);
    s.print("Registrant Information");
    s.foreground(3);
    s.locate(18, 25);
    s.print("[F1] Print           [Esc] Exit");
}

void drawLines(App& app, const Lines& lines) {
    auto& s = app.scr;
    s.color(11, 1);
    s.locate(10, 19);
    s.print("Name   : ");
    s.color(0, 3);
    s.print(lines[0]);
    s.color(11, 1);
    s.locate(12, 19);
    s.print("Address: ");
    s.color(0, 3);
    s.print(lines[1]);
    for (size_t i = 2; i < lines.size(); ++i) {
        s.locate(kFieldRows[i], kFieldColumn);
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
void printParticipantLines(App& app, const Lines& lines) {
    for (const auto& l : lines) {
        std::string shown = printable(l);
        app.lprint(shown + std::string(10, ' ') + shown + "\n");
    }
}

// "PRINTER NOT READY" across the inside of the box for more than 1.5 s, then
// blanked. Keys typed meanwhile stay queued for the editor.
void printerMessage(App& app) {
    auto& s = app.scr;
    s.color(15, 4);
    s.locate(19, 17);
    s.print(std::string(15, ' ') + "PRINTER NOT READY" + std::string(14, ' '));
    double start = app.pf.timer();
    while (platform::elapsed(start, app.pf.timer()) <= kMessageSeconds) {
    }
    s.color(15, 1);
    s.locate(19, 17);
    s.repeat(' ', 46);
}

}  // namespace

std::string editField(App& app, int row, int firstCol, const std::string& text, int editFg,
                      int editBg, int doneFg, int doneBg, int& code) {
    auto& s = app.scr;
    const int w = static_cast<int>(text.size());
    std::string work = allNul(text) ? std::string(text.size(), ' ') : text;
    const int lastCol = firstCol + w - 1;
    bool insert = false;

    auto redraw = [&](int cursorCol) {
        s.showCursor(false);
        s.locate(row, firstCol);
        s.print(work);
        s.locate(row, cursorCol);
        s.showCursor(true);
    };

    s.color(editFg, editBg);
    s.locate(row, firstCol);
    s.print(work);
    s.locate(row, firstCol);
    s.cursorShape(7, 7);
    s.showCursor(true);

    for (bool done = false; !done;) {
        std::string k = key::upper(app.pf.inkey());
        int col = s.column();
        auto p = static_cast<size_t>(col - firstCol);  // 0-based position in the field
        if (k == key::kEsc) {
            code = kSaveClose;
            done = true;
        } else if (k.size() == 1 && k[0] >= ' ' && k[0] <= '~') {
            if (!insert) {
                work[p] = k[0];
                s.print(k);
            } else {
                work.insert(p, k);
                work.pop_back();
                redraw(col + 1);
            }
            if (s.column() > lastCol) done = true;
        } else if (k == key::kBackspace) {
            if (col == firstCol) {
                code = kPreviousLine;
                done = true;
            } else {
                work.erase(p - 1, 1);
                work.push_back(' ');
                redraw(col - 1);
            }
        } else if (k == key::kDel) {
            work.erase(p, 1);
            work.push_back(' ');
            redraw(col);
        } else if (k == key::kLeft) {
            if (col == firstCol) {
                code = kPreviousLine;
                done = true;
            } else {
                s.print("\x1d");
            }
        } else if (k == key::kRight) {
            if (col == lastCol) {
                code = kNextLineMove;
                done = true;
            } else {
                s.print("\x1c");
            }
        } else if (k == key::kUp) {
            code = kPreviousLine;
            done = true;
        } else if (k == key::kDown) {
            code = kNextLineMove;
            done = true;
        } else if (k == key::kPgUp) {
            code = kFirstLine;
            done = true;
        } else if (k == key::kPgDn) {
            code = kLastLine;
            done = true;
        } else if (k == key::kF1) {
            code = kSavePrint;
            done = true;
        } else if (k == key::kHome) {
            s.locate(row, firstCol);
        } else if (k == key::kEnd) {
            auto end = work.find_last_not_of(' ');
            int n = end == std::string::npos ? 0 : static_cast<int>(end) + 1;
            if (n == w) n = w - 1;
            s.locate(row, firstCol + n);
        } else if (k == key::kEnter) {
            done = true;
        } else if (k == key::kIns) {
            insert = !insert;
            if (insert) {
                s.cursorShape(0, 7);
            } else {
                s.cursorShape(7, 7);
            }
        }
    }

    // Leading blanks go; the text starts on the first column, blank-filled.
    auto start = work.find_first_not_of(' ');
    std::string result = start == std::string::npos ? std::string() : work.substr(start);
    result.resize(static_cast<size_t>(w), ' ');
    s.color(doneFg, doneBg);
    s.locate(row, firstCol);
    s.print(result);
    s.showCursor(false);
    s.cursorShape(7, 7);
    return result;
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
        int code = kNextLine;
        lines[n] = editField(app, kFieldRows[n], kFieldColumn, lines[n], 14, 4, 0, 3, code);
        if (code == kFirstLine) {
            n = 0;
        } else if (code == kLastLine) {
            n = lines.size() - 1;
        } else if (code == kPreviousLine) {
            if (n > 0) --n;
        } else if (code == kNextLine || code == kNextLineMove) {
            n = (n + 1) % lines.size();
        } else {
            // Esc or F1: all five lines go back to the file first.
            for (int i = 0; i < store::kParticipantLines; ++i) {
                dat.setParticipantLine(i, lines[static_cast<size_t>(i)]);
            }
            if (code == kSaveClose) return;

            app.armTrap();
            app.fileError = 0;
            app.trapped(app.pf.printer().open());
            printParticipantLines(app, lines);
            mailInReport(app);
            app.trapped(app.pf.printer().close());
            app.disarmTrap();
            if (app.fileError != 1) return;
            app.fileError = 0;
            printerMessage(app);
            n = 0;
        }
    }
}

}  // namespace aumi::review
