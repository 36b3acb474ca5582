#include "shell/startup.h"

#include "info/title.h"
#include "run/field.h"
#include "shell/menu.h"
#include "store/datafile.h"

namespace aumi::shell {

using store::DataFile;

bool loadDataFile(App& app) {
    // Existence check under the error trap.
    app.armTrap();
    app.fileError = 0;
    app.trapped(app.pf.canOpenForReading(store::kDataFileName));
    if (app.fileError == 1) {
        app.fileError = 0;
        app.disarmTrap();
        app.pf.shellMessage(12, "File " + store::kDataFileName + " not found");
        return false;
    }
    app.disarmTrap();

    // One open file serves the three views (byte, record and cell access).
    app.dat = std::make_unique<DataFile>(app.pf.openReadWrite(store::kDataFileName));
    auto& d = *app.dat;
    Settings& s = app.settings;
    s.outsideColour = d.settingsField(store::kOutsideColour);
    s.targetColour = d.settingsField(store::kTargetColour);
    s.soundFlag = d.settingsField(store::kSoundFlag);
    s.mode = d.settingsField(store::kMode);
    s.trials = d.settingsField(store::kTrials);
    s.runGuard = d.settingsField(store::kRunGuard);

    // A run guard of -1 means a user run was cut off: count it.
    if (s.runGuard == -1) {
        s.runGuard = 0;
        d.setSettingsField(store::kRunGuard, s.runGuard);
        s.abortCounter = d.settingsField(store::kAbortCounter);
        s.abortCounter += 1;
        d.setSettingsField(store::kAbortCounter, s.abortCounter);
    }
    d.makeDurable();
    return true;
}

void shutdown(App& app) {
    app.scr.color(7, 0);
    app.scr.clear();
    auto& d = *app.dat;
    const Settings& s = app.settings;
    d.setSettingsField(store::kOutsideColour, s.outsideColour);
    d.setSettingsField(store::kTargetColour, s.targetColour);
    d.setSettingsField(store::kSoundFlag, s.soundFlag);
    d.setSettingsField(store::kMode, s.mode);
    d.setSettingsField(store::kTrials, s.trials);
    d.makeDurable();
    app.dat.reset();
    throw ProgramExit{0};
}

int runProgram(platform::Platform& pf) {
    App app(pf);
    if (!loadDataFile(app)) return 1;
    pf.beginFullScreen();
    try {
        app.scr.color(7, 0);
        app.scr.clear();
        info::titleScreen(app);
        app.scr.color(7, 0);
        app.scr.clear();
        run::drawPlayingField(app);
        mainFrame(app);
        run::drawTargetBoxes(app);
        (void)menuTable();
        app.menu.selectedItem = 1;
        app.menu.currentMenu = 1;
        menuLoop(app);
    } catch (const ProgramExit& e) {
        return e.status;
    }
}

}  // namespace aumi::shell
