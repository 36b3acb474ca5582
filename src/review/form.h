// The participant details form and its mail-in printout.
#pragma once

#include <string>

#include "store/app.h"

namespace aumi::review {

// How the field editor was left, and so which line the form edits next. The
// values are the editor's documented exit codes.
enum class FieldExit : int {
    kNextLine = 0,      // Enter; typing past the last column
    kPreviousLine = 1,  // Up; Left or Backspace on the first column
    kFirstLine = 2,     // PgUp
    kLastLine = 3,      // PgDn
    kSaveClose = 4,     // Esc
    kNextLineMove = 5,  // Down; Right on the last column
    kSavePrint = 6,     // F1
};

// The colours of a field while it is edited and once it is left.
struct FieldColours {
    int editFg;
    int editBg;
    int doneFg;
    int doneBg;
};

struct FieldEdit {
    std::string text;  // leading blanks removed, padded to the field width
    FieldExit exit;
};

// Single-line field editor at (row, firstCol) over text (its length is the
// field width). Gives the edited text and how the editor was left.
FieldEdit editField(App& app, int row, int firstCol, const std::string& text,
                    const FieldColours& colours);

// Opened by Scores > Mail: edits, saves and prints the participant lines.
void participantForm(App& app);

}  // namespace aumi::review
