// The pull-down menu: its box, its items with the help line of the
// highlighted one, and the keys that move the highlight, choose, leave or
// move to another menu.
#pragma once

#include "shell/menu_state.h"
#include "shell/menus.h"
#include "store/app.h"

namespace aumi::shell {

// Draws the menu's box and items and reads keys until a result; returns it
// and leaves the current menu and the selected item updated. The Exit menu
// draws nothing.
PulldownResult pullDownMenu(App& app, MenuState& ms, const MenuDef& def);

}  // namespace aumi::shell
