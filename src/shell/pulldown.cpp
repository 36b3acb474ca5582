#include "shell/pulldown.h"

#include <optional>
#include <string>
#include <vector>

#include "platform/key.h"
#include "platform/palette.h"
#include "shell/main_frame.h"

namespace aumi::shell {

namespace {

namespace keys = platform::keys;

// Draws the items of a pull-down menu; the selected one highlighted, with
// its help line written first.
void drawItems(App& app, const std::vector<MenuItem>& items, int n, int boxColumn, int selected) {
    for (int k = 1; k <= n; ++k) {
        const auto i = static_cast<size_t>(k - 1);
        if (k == selected) {
            writeHelpLine(app, items[i].help);
            app.scr.color(pc::kYellow, pc::kRed);
        } else {
            app.scr.color(pc::kBlack, pc::kCyan);
        }
        app.scr.locate(k + 3, boxColumn + 1);
        app.scr.print(items[i].label);
    }
}

void drawBox(App& app, int n, int boxColumn, int w) {
    app.scr.color(pc::kBlack, pc::kCyan);
    app.scr.box(3, boxColumn, w, n);
}

constexpr int kExitMenu = static_cast<int>(MenuId::kExit);

}  // namespace

PulldownResult pullDownMenu(App& app, MenuState& ms, const MenuDef& def) {
    const auto& items = def.items;
    const int boxColumn = def.boxColumn;
    const int n = static_cast<int>(items.size());
    int menu = static_cast<int>(ms.currentMenu);
    int selected = ms.selectedItem;
    std::optional<PulldownResult> result;

    if (menu < kExitMenu) {
        drawBox(app, n, boxColumn, n > 0 ? static_cast<int>(items[0].label.size()) : 0);
    }
    drawItems(app, items, n, boxColumn, selected);

    // The items are redrawn right after every key that acted, so the screen
    // shows the new highlight before the next wait; passes without a key
    // change nothing and draw nothing.
    auto moveTo = [&](int m) {
        menu = m;
        result = PulldownResult{PulldownResult::Kind::kMoved, 0};
    };
    const PulldownResult exit{PulldownResult::Kind::kExit, 0};
    while (!result) {
        const platform::Key k = app.pf.waitKey().upper();
        // Ctrl-C, the key a newcomer tries first to leave, acts as Esc.
        if (k == keys::kEsc || k == platform::Key::character('E') || k == keys::kCtrlC) {
            result = exit;
        } else if (k == keys::kEnter) {
            result =
                menu == kExitMenu ? exit : PulldownResult{PulldownResult::Kind::kItem, selected};
        } else if (const int j = k.functionKey(); j != 0) {
            if (j <= n) {
                result = PulldownResult{PulldownResult::Kind::kItem, j};
                selected = j;
            }
        } else if (k == keys::kUp) {
            selected = selected == 1 ? n : selected - 1;
        } else if (k == keys::kDown) {
            selected = selected == n ? 1 : selected + 1;
        } else if (k == keys::kLeft) {
            moveTo(menu == 1 ? kExitMenu : menu - 1);
        } else if (k == keys::kRight) {
            moveTo(menu == kExitMenu ? 1 : menu + 1);
        } else if (const auto c = k.character()) {
            for (const auto& m : menuTable()) {
                const int id = static_cast<int>(m.id);
                if (m.hotLetter != '\0' && *c == m.hotLetter && menu != id) moveTo(id);
            }
        }
        ms.currentMenu = static_cast<MenuId>(menu);
        ms.selectedItem = selected;
        drawItems(app, items, n, boxColumn, selected);
    }
    // A key typed together with the deciding one is read and dropped.
    (void)app.pf.readKey();
    return *result;
}

}  // namespace aumi::shell
