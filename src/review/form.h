// The participant details form and its mail-in printout.
#pragma once

#include <string>

#include "shell/app.h"

namespace aumi::review {

// Exit codes of the field editor.
enum EditExit : int {
    kNextLine = 0,      // Enter; typing past the last column
    kPreviousLine = 1,  // Up; Left or Backspace on the first column
    kFirstLine = 2,     // PgUp
    kLastLine = 3,      // PgDn
    kSaveClose = 4,     // Esc
    kNextLineMove = 5,  // Down; Right on the last column
    kSavePrint = 6,     // F1
};

// Single-line field editor at (row, firstCol) over text (its length is the
// field width). Returns the edited text (leading blanks removed, padded to
// the width); sets code as the table above says, leaving it alone for Enter
// and for typing past the end.
std::string editField(App& app, int row, int firstCol, const std::string& text, int editFg,
                      int editBg, int doneFg, int doneBg, int& code);

// Opened by Scores > Mail: edits, saves and prints the participant lines.
void participantForm(App& app);

}  // namespace aumi::review
