// Which menu is open and which of its items is highlighted, and what a
// pull-down menu ended with. The menu state is owned by the menu loop and
// kept across the screens an item opens.
#pragma once

namespace aumi::shell {

// The menus in the order of the menu bar.
enum class MenuId { kAumi = 1, kMode, kTrials, kOptions, kScores, kInfo, kExit };

struct MenuState {
    MenuId currentMenu = MenuId::kAumi;
    int selectedItem = 1;
};

// How a pull-down menu ended: an item chosen (1 to the item count), Exit
// asked for (Esc, E, Ctrl-C, or Enter in the Exit menu), or a move to
// another menu (the state names the new one).
struct PulldownResult {
    enum class Kind { kItem, kExit, kMoved };
    Kind kind = Kind::kItem;
    int item = 0;
    bool operator==(const PulldownResult&) const = default;
};

}  // namespace aumi::shell
