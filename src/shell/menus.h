// The seven menus of the menu bar as data: each menu's title, hot letter and
// place, and each item's text, help line and action.
#pragma once

#include <string>
#include <vector>

#include "shell/menu_state.h"
#include "store/app.h"

namespace aumi::shell {

// What the menu loop does after an item's action: redraw the menu titles
// first, or only the status values (a setting changed and the open menu
// stays as it is).
enum class AfterItem { kTitles, kStatus };

struct MenuItem {
    std::string label;  // " F1  Demo Start "
    std::string help;   // the help line while it is highlighted
    AfterItem (*action)(App&);
};

struct MenuDef {
    MenuId id;
    std::string title;
    char hotLetter;  // opens the menu from any other; 0: none (E asks for Exit)
    int titleColumn;
    int boxColumn;  // 0: no box (Exit)
    std::vector<MenuItem> items;
};

// The seven menus in the order of MenuId, filled once and never changed.
const std::vector<MenuDef>& menuTable();
const MenuDef& menuDef(MenuId id);

}  // namespace aumi::shell
