// Which menu is open and which of its items is highlighted; owned by the
// menu loop, kept across the screens an item opens.
#pragma once

namespace aumi::shell {

struct MenuState {
    float currentMenu = 1;
    float selectedItem = 1;
    float result = 0;
};

}  // namespace aumi::shell
