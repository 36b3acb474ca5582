#include "run/field.h"
#include "shell/menu.h"
#include "shell/menus.h"
#include "shell/startup.h"

namespace aumi::shell {

namespace {

constexpr char kExitHelp[] = " Ends the program";

}  // namespace

ExitStatus menuLoop(App& app, MenuState& ms) {
    using Kind = PulldownResult::Kind;
    AfterItem next = AfterItem::kTitles;
    for (;;) {
        if (next == AfterItem::kTitles) menuTitles(app, ms);
        statusValues(app);

        const MenuId open = ms.currentMenu;
        if (open == MenuId::kExit) writeHelpLine(app, kExitHelp);
        const PulldownResult result = pullDownMenu(app, ms, menuDef(open));

        if (open == MenuId::kExit) {
            if (result.kind == Kind::kExit) {
                shutdown(app);
                return ExitStatus::kOk;
            }
            ms.selectedItem = 1;
            next = AfterItem::kTitles;
            continue;
        }
        if (result.kind != Kind::kItem) {
            if (result.kind == Kind::kMoved) ms.selectedItem = 1;
            if (result.kind == Kind::kExit) ms.currentMenu = MenuId::kExit;
            if (open == MenuId::kAumi) run::resultPanelRestore(app);
            run::pulldownAreaRepaint(app);
            next = AfterItem::kTitles;
            continue;
        }
        const auto& item = menuDef(open).items[static_cast<size_t>(result.item - 1)];
        next = item.action(app);
    }
}

}  // namespace aumi::shell
