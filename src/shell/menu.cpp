#include "shell/menu.h"

#include <cmath>

#include "core/error.h"
#include "core/numtext.h"
#include "info/guide.h"
#include "platform/keys.h"
#include "review/form.h"
#include "review/viewer.h"
#include "run/field.h"
#include "run/run.h"
#include "shell/colour.h"
#include "shell/startup.h"

namespace aumi::shell {

namespace {

constexpr int kExitMenu = 7;
constexpr char kMenuBar[] = "  AUMI  Mode  Trials  Options  Scores  Info  Exit";
constexpr char kStatusLabels[] = "Mode:          Trials:          Sound:";
constexpr char kExitHelp[] = " Ends the program";
constexpr int kHelpWidth = 78;  // row 24, columns 2 to 79

std::string spaces(int n) {
    return std::string(static_cast<size_t>(n > 0 ? n : 0), ' ');
}

// Help line on row 24: the text padded with blanks to columns 2 to 79.
void writeHelpLine(App& app, const std::string& text) {
    app.scr.color(0, 3);
    app.scr.locate(24, 2);
    app.scr.print(text);
    app.scr.print(spaces(kHelpWidth - static_cast<int>(text.size())));
}

void drawRow3(App& app) {
    app.scr.color(1, 0);
    app.scr.locate(3, 1);
    app.scr.repeat(223, 80);
}

// Draws the items of a pull-down menu; the selected one highlighted, with
// its help line written first.
void drawItems(App& app, const std::vector<std::string>& items,
               const std::vector<std::string>& help, int n, int boxColumn, int selected) {
    for (int k = 1; k <= n; ++k) {
        const auto i = static_cast<size_t>(k - 1);
        if (k == selected) {
            writeHelpLine(app, help[i]);
            app.scr.color(14, 4);
        } else {
            app.scr.color(0, 3);
        }
        app.scr.locate(k + 3, boxColumn + 1);
        app.scr.print(items[i]);
    }
}

void drawBox(App& app, int n, int boxColumn, int w) {
    app.scr.color(0, 3);
    app.scr.box(3, boxColumn, w, n);
}

// The User Start confirmation box; true when the user pressed the space bar,
// false on Esc (or Ctrl-C, as in the menus). Every other key is ignored.
bool confirmUserStart(App& app) {
    app.scr.color(10, 0);
    app.scr.box(22, 20, 39, 2);
    app.scr.locate(23, 21);
    app.scr.print(" [Spacebar] to begin / [Esc] to return ");
    app.scr.foreground(15);
    app.scr.locate(24, 21);
    app.scr.print("Note: Run cannot be canceled once begun");
    for (;;) {
        std::string k = app.pf.waitChar();
        if (k == key::kSpace) return true;
        if (k == key::kEsc || k == key::kCtrlC) return false;
    }
}

// True when AUMI.TXT can be opened.
bool guideFileReadable(App& app) {
    return app.pf.canOpenForReading(info::kGuideFileName);
}

// What the menu loop does next: redraw the titles first (T) or only the
// status values (S).
enum class Next { kTop, kStatus };

Next dispatchItem(App& app, int menu, int result) {
    Settings& s = app.settings;
    switch (menu) {
        case 1: {
            run::pulldownAreaRepaint(app);
            run::resultPanelRestore(app);
            run::frameRowCovering(app);
            if (result == 1) {
                run::setPromptColours(app);
                app.scr.locate(24, 29);
                app.scr.print(" DEMO - Esc to cancel ");
                run::run(app, run::kDemoRun);
            } else {
                bool begin = confirmUserStart(app);
                run::frameRowCovering(app);
                if (begin) run::run(app, run::kUserRun);
            }
            mainFrame(app);
            run::drawTargetBoxes(app);
            return Next::kTop;
        }
        case 2:
            s.mode = result == 1 ? 0.0f : 1.0f;
            return Next::kStatus;
        case 3:
            s.trials = result == 1 ? 20.0f : result == 2 ? 30.0f : 40.0f;
            return Next::kStatus;
        case 4: {
            if (result == 3) {
                s.soundFlag = 1;
                app.pf.sound(900, 0.4);
                return Next::kStatus;
            }
            if (result == 4) {
                s.soundFlag = 0;
                return Next::kStatus;
            }
            float& edited = result == 2 ? s.outsideColour : s.targetColour;
            const float before = edited;
            chooseColour(app, static_cast<float>(result), s.outsideColour, s.targetColour);
            run::pulldownAreaRepaint(app);
            if (edited != before) {
                run::drawPlayingField(app);
                run::drawTargetBoxes(app);
            }
            return Next::kTop;
        }
        case 5:
            drawRow3(app);
            if (result == 1) {
                review::scoreViewer(app, s.trials, s.mode);
            } else {
                review::participantForm(app);
            }
            run::drawPlayingField(app);
            run::drawTargetBoxes(app);
            return Next::kTop;
        case 6:
            if (!guideFileReadable(app)) return Next::kTop;
            info::showGuideDocument(app, static_cast<float>(result));
            drawRow3(app);
            app.scr.color(1, 0);
            app.scr.locate(23, 1);
            app.scr.repeat(220, 80);
            run::drawPlayingField(app);
            run::drawTargetBoxes(app);
            return Next::kTop;
        default:
            return Next::kTop;
    }
}

}  // namespace

const std::vector<MenuDef>& menuTable() {
    static const std::vector<MenuDef> table = {
        {1,
         " AUMI ",
         3,
         2,
         {" F1  Demo Start ", " F2  User Start "},
         {" Executes a run without saving the score when finished",
          " Executes a run, automatically saving the score when finished"}},
        {2,
         " Mode ",
         9,
         8,
         {" F1  ESP ", " F2  PK  "},
         {" Permits the use of clairvoyance to determine randomly pre-selected colors",
          " Permits the use of psychokinesis to influence simultaneous color selection"}},
        {3,
         " Trials ",
         15,
         14,
         {" F1  20 Per Run ", " F2  30 Per Run ", " F3  40 Per Run "},
         {" Sets the number of attempts in one run (round)",
          " Sets the number of attempts in one run (round)",
          " Sets the number of attempts in one run (round)"}},
        {4,
         " Options ",
         23,
         22,
         {" F1  Color 1   ", " F2  Color 2   ", " F3  Sound On  ", " F4  Sound Off "},
         {" Sets the color in the target area", " Sets the color outside the target area",
          " Turns sound feedback on  ", " Turns sound feedback off "}},
        {5,
         " Scores ",
         32,
         31,
         {" F1  View  ", " F2  Mail  "},
         {" Displays saved record of high scores and high score frequencies",
          " Prints scores in coded format for mail-in evaluation"}},
        {6,
         " Info ",
         40,
         39,
         {" F1  User Guide    ", " F2  Psi Reference "},
         {" Displays operating instructions and AUMI objectives",
          " Displays text information regarding the field of parapsychology"}},
        {7, " Exit ", 46, 0, {}, {}},
    };
    return table;
}

void menuTitles(App& app, const MenuState& ms) {
    for (const auto& m : menuTable()) {
        if (static_cast<float>(m.number) == ms.currentMenu) {
            app.scr.color(15, 4);
        } else {
            app.scr.color(0, 3);
        }
        app.scr.locate(2, m.titleColumn);
        app.scr.print(m.title);
    }
}

void statusValues(App& app) {
    const Settings& s = app.settings;
    app.scr.color(14, 1);
    app.scr.locate(25, 25);
    app.scr.print(s.mode == 0 ? "ESP" : "PK ");
    app.scr.locate(25, 41);
    app.scr.print(numberText(s.trials));
    app.scr.locate(25, 58);
    app.scr.print(s.soundFlag == 1 ? "ON " : "OFF");
}

void mainFrame(App& app) {
    auto& scr = app.scr;
    scr.color(0, 3);
    scr.locate(2, 2);
    scr.print(kMenuBar);
    scr.print(spaces(29));
    scr.color(1, 0);
    scr.locate(2, 1);
    scr.print("\xDB");
    scr.locate(2, 80);
    scr.print("\xDB");
    scr.locate(1, 1);
    scr.repeat(220, 80);
    scr.locate(3, 1);
    scr.repeat(223, 80);
    scr.locate(23, 1);
    scr.repeat(220, 80);
    scr.locate(25, 1);
    scr.repeat(219, 80);
    scr.locate(24, 1);
    scr.print("\xDB");
    scr.locate(24, 80);
    scr.print("\xDB");
    scr.color(3, 0);
    scr.locate(24, 2);
    scr.repeat(219, 78);
    scr.color(7, 1);
    scr.locate(25, 19);
    scr.print(kStatusLabels);
}

float pullDownMenu(App& app, MenuState& ms, const std::vector<std::string>& items,
                   const std::vector<std::string>& help, int itemCount, int boxColumn) {
    const int n = itemCount;
    int menu = static_cast<int>(ms.currentMenu);
    int selected = static_cast<int>(ms.selectedItem);
    int result = 0;
    ms.result = 0;

    if (menu < kExitMenu) {
        drawBox(app, n, boxColumn, n > 0 ? static_cast<int>(items[0].size()) : 0);
    }
    drawItems(app, items, help, n, boxColumn, selected);

    // The items are redrawn right after every key that acted, so the screen
    // shows the new highlight before the next wait; passes without a key
    // change nothing and draw nothing.
    auto moveTo = [&](int m) {
        menu = m;
        result = -2;
    };
    while (result == 0) {
        const std::string k = key::upper(app.pf.inkey());
        if (k.empty()) continue;
        // Ctrl-C, the key a newcomer tries first to leave, acts as Esc.
        if (k == key::kEsc || k == "E" || k == key::kCtrlC) {
            result = -1;
        } else if (k == key::kEnter) {
            result = menu == kExitMenu ? -1 : selected;
        } else if (k == key::kF1 || k == key::kF2 || k == key::kF3 || k == key::kF4) {
            const int j = static_cast<unsigned char>(k[1]) - key::kScanF1 + 1;
            if (j <= n) {
                result = j;
                selected = j;
            }
        } else if (k == key::kUp) {
            selected = selected == 1 ? n : selected - 1;
        } else if (k == key::kDown) {
            selected = selected == n ? 1 : selected + 1;
        } else if (k == key::kLeft) {
            moveTo(menu == 1 ? kExitMenu : menu - 1);
        } else if (k == key::kRight) {
            moveTo(menu == kExitMenu ? 1 : menu + 1);
        } else if (k.size() == 1) {
            static constexpr char kHotLetters[] = "AMTOSI";
            for (int m = 1; m <= 6; ++m) {
                if (k[0] == kHotLetters[m - 1] && menu != m) moveTo(m);
            }
        }
        ms.currentMenu = static_cast<float>(menu);
        ms.selectedItem = static_cast<float>(selected);
        drawItems(app, items, help, n, boxColumn, selected);
    }
    // A key typed together with the deciding one is read and dropped.
    (void)app.pf.inkey();
    ms.result = static_cast<float>(result);
    return ms.result;
}

void menuLoop(App& app, MenuState& ms) {
    Next next = Next::kTop;
    for (;;) {
        if (next == Next::kTop) menuTitles(app, ms);
        statusValues(app);

        const int open = static_cast<int>(ms.currentMenu);
        if (open < 1 || open > kExitMenu || static_cast<float>(open) != ms.currentMenu) {
            throwBadValue("the current menu", ms.currentMenu);
        }
        const MenuDef& def = menuTable()[static_cast<size_t>(open - 1)];
        if (open == kExitMenu) writeHelpLine(app, kExitHelp);
        const int result = static_cast<int>(pullDownMenu(
            app, ms, def.items, def.help, static_cast<int>(def.items.size()), def.boxColumn));

        if (open == kExitMenu) {
            if (result == -1) shutdown(app);
            ms.selectedItem = 1;
            next = Next::kTop;
            continue;
        }
        if (result < 0) {
            if (result == -2) ms.selectedItem = 1;
            if (result == -1) ms.currentMenu = kExitMenu;
            if (open == 1) run::resultPanelRestore(app);
            run::pulldownAreaRepaint(app);
            next = Next::kTop;
            continue;
        }
        next = dispatchItem(app, open, result);
    }
}

}  // namespace aumi::shell
