// The main screen's frame around the playing field: the menu bar with the
// seven menu titles, the help line and the status line.
#pragma once

#include <string>

#include "shell/menu_state.h"
#include "store/app.h"

namespace aumi::shell {

// The titles on row 2, the open menu's highlighted.
void menuTitles(App& app, const MenuState& ms);
// Mode, trials and sound on the status line (row 25).
void statusValues(App& app);
// The frame rows: menu bar, the rows above and below the field, the help
// and status lines with their labels.
void mainFrame(App& app);
// Row 3 below the menu bar, in the frame's colour.
void drawRow3(App& app);
// Help line on row 24: the text padded with blanks to columns 2 to 79.
void writeHelpLine(App& app, const std::string& text);

}  // namespace aumi::shell
