#include "shell/menu.h"

#include "platform/keys.h"
#include "shell/startup.h"

namespace aumi::shell {

const std::vector<MenuDef>& menuTable() {
    static const std::vector<MenuDef> table;
    return table;
}

void menuTitles(App& app) { (void)app; }
void statusValues(App& app) { (void)app; }
void mainFrame(App& app) { (void)app; }
void pulldownAreaRepaint(App& app) { (void)app; }
void resultPanelRestore(App& app) { (void)app; }
void frameRowCovering(App& app) { (void)app; }

float pullDownMenu(App& app, const std::vector<std::string>& items,
                   const std::vector<std::string>& help, int itemCount, int boxColumn) {
    (void)items;
    (void)help;
    (void)itemCount;
    (void)boxColumn;
    for (;;) {
        if (app.pf.inkey() == key::kEsc) return -1;
    }
}

void menuLoop(App& app) {
    for (;;) {
        if (pullDownMenu(app, {}, {}, 0, 0) == -1) shutdown(app);
    }
}

}  // namespace aumi::shell
