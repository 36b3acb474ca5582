// The main screen, the menu table, the pull-down menu and the menu loop.
#pragma once

#include <string>
#include <vector>

#include "core/app.h"
#include "shell/menu_state.h"

namespace aumi::shell {

struct MenuDef {
    int number;
    std::string title;
    int titleColumn;
    int boxColumn;  // 0: no box (Exit)
    std::vector<std::string> items;
    std::vector<std::string> help;
};
// The seven menus, filled once and never changed.
const std::vector<MenuDef>& menuTable();

void menuTitles(App& app, const MenuState& ms);
void statusValues(App& app);
void mainFrame(App& app);

// Draws the menu's box and items and reads keys until a result; returns it
// and leaves the current menu and the selected item updated.
float pullDownMenu(App& app, MenuState& ms, const std::vector<std::string>& items,
                   const std::vector<std::string>& help, int itemCount, int boxColumn);

// The menu loop: entered once after start-up, left only through shutdown.
[[noreturn]] void menuLoop(App& app, MenuState& ms);

}  // namespace aumi::shell
