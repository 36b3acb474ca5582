#include <array>

#include "info/guide.h"
#include "platform/glyphs.h"
#include "platform/key.h"
#include "platform/palette.h"
#include "review/form.h"
#include "review/viewer.h"
#include "run/field.h"
#include "run/run.h"
#include "shell/colour.h"
#include "shell/menu.h"
#include "shell/startup.h"

namespace aumi::shell {

namespace {

constexpr char kExitHelp[] = " Ends the program";

// The User Start confirmation box; true when the user pressed the space bar,
// false on Esc (or Ctrl-C, as in the menus). Every other key is ignored.
bool confirmUserStart(App& app) {
    // A box over the help and status rows, under the field.
    constexpr int kTop = 22, kLeft = 20, kWidth = 39;
    app.scr.color(pc::kLightGreen, pc::kBlack);
    app.scr.box(kTop, kLeft, kWidth, 2);
    app.scr.locate(kTop + 1, kLeft + 1);
    app.scr.print(" [Spacebar] to begin / [Esc] to return ");
    app.scr.foreground(pc::kBrightWhite);
    app.scr.locate(kTop + 2, kLeft + 1);
    app.scr.print("Note: Run cannot be canceled once begun");
    for (;;) {
        const platform::Key k = app.pf.waitKey();
        if (k == platform::keys::kSpace) return true;
        if (k == platform::keys::kEsc || k == platform::keys::kCtrlC) return false;
    }
}

// True when AUMI.TXT can be opened.
bool guideFileReadable(App& app) {
    return app.pf.canOpenForReading(info::kGuideFileName);
}

// What the menu loop does next: redraw the titles first, or only the status
// values (a setting changed and the open menu stays as it is).
enum class Next { kTop, kStatus };

// One handler a menu, for the item chosen in it (1 to its item count).

// Demo Start or User Start, then the main screen again.
Next onAumi(App& app, int item) {
    run::pulldownAreaRepaint(app);
    run::resultPanelRestore(app);
    run::frameRowCovering(app);
    if (item == 1) {
        run::setPromptColours(app);
        app.scr.locate(24, 29);
        app.scr.print(" DEMO - Esc to cancel ");
        run::run(app, run::RunKind::kDemo);
    } else {
        bool begin = confirmUserStart(app);
        run::frameRowCovering(app);
        if (begin) run::run(app, run::RunKind::kUser);
    }
    mainFrame(app);
    run::drawTargetBoxes(app);
    return Next::kTop;
}

Next onMode(App& app, int item) {
    app.settings.mode = item == 1 ? 0.0f : 1.0f;
    return Next::kStatus;
}

Next onTrials(App& app, int item) {
    app.settings.trials = item == 1 ? 20.0f : item == 2 ? 30.0f : 40.0f;
    return Next::kStatus;
}

// The two colour choosers and the sound switch. The field is repainted only
// when the edited colour changed.
Next onOptions(App& app, int item) {
    Settings& s = app.settings;
    if (item == 3) {
        s.soundFlag = 1;
        app.pf.sound(900, 0.4);
        return Next::kStatus;
    }
    if (item == 4) {
        s.soundFlag = 0;
        return Next::kStatus;
    }
    const ColourTarget which = item == 2 ? ColourTarget::kOutside : ColourTarget::kTargetArea;
    float& edited = which == ColourTarget::kOutside ? s.outsideColour : s.targetColour;
    const float before = edited;
    chooseColour(app, which, s.outsideColour, s.targetColour);
    run::pulldownAreaRepaint(app);
    if (edited != before) {
        run::drawPlayingField(app);
        run::drawTargetBoxes(app);
    }
    return Next::kTop;
}

// The score viewer or the participant form, then the field again.
Next onScores(App& app, int item) {
    drawRow3(app);
    if (item == 1) {
        review::scoreViewer(app, app.settings.trials, app.settings.mode);
    } else {
        review::participantForm(app);
    }
    run::drawPlayingField(app);
    run::drawTargetBoxes(app);
    return Next::kTop;
}

// One of the two guide documents; nothing at all when AUMI.TXT cannot be
// read.
Next onInfo(App& app, int item) {
    if (!guideFileReadable(app)) return Next::kTop;
    info::showGuideDocument(
        app, item == 1 ? info::GuideDocument::kUserGuide : info::GuideDocument::kPsiReference);
    drawRow3(app);
    app.scr.color(pc::kBlue, pc::kBlack);
    app.scr.locate(23, 1);
    app.scr.repeat(glyph::kLowerHalfBlock, 80);
    run::drawPlayingField(app);
    run::drawTargetBoxes(app);
    return Next::kTop;
}

using Handler = Next (*)(App&, int item);
// In the order of MenuId; the Exit menu has no items.
constexpr std::array<Handler, 6> kHandlers = {onAumi,    onMode,   onTrials,
                                              onOptions, onScores, onInfo};

}  // namespace

int menuLoop(App& app, MenuState& ms) {
    using Kind = PulldownResult::Kind;
    Next next = Next::kTop;
    for (;;) {
        if (next == Next::kTop) menuTitles(app, ms);
        statusValues(app);

        const MenuId open = ms.currentMenu;
        if (open == MenuId::kExit) writeHelpLine(app, kExitHelp);
        const PulldownResult result = pullDownMenu(app, ms, menuDef(open));

        if (open == MenuId::kExit) {
            if (result.kind == Kind::kExit) {
                shutdown(app);
                return 0;
            }
            ms.selectedItem = 1;
            next = Next::kTop;
            continue;
        }
        if (result.kind != Kind::kItem) {
            if (result.kind == Kind::kMoved) ms.selectedItem = 1;
            if (result.kind == Kind::kExit) ms.currentMenu = MenuId::kExit;
            if (open == MenuId::kAumi) run::resultPanelRestore(app);
            run::pulldownAreaRepaint(app);
            next = Next::kTop;
            continue;
        }
        next = kHandlers[static_cast<size_t>(static_cast<int>(open) - 1)](app, result.item);
    }
}

}  // namespace aumi::shell
