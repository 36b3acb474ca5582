#include "shell/startup.h"

#include "info/title.h"
#include "platform/palette.h"
#include "run/field.h"
#include "shell/menu.h"
#include "store/check.h"
#include "store/datafile.h"
#include "store/settings_block.h"

namespace aumi::shell {

using store::DataFile;

ExitStatus loadDataFile(App& app) {
    if (!app.pf.canOpenForReading(store::kDataFileName)) {
        app.pf.shellMessage(pc::kLightRed, "File " + store::kDataFileName + " not found");
        app.pf.shellMessage(platform::Platform::kShellColours,
                            "make one here with 'aumi-init .', or play in your own folder: "
                            "aumi-play");
        return ExitStatus::kDataFileNotFound;
    }

    // One open file serves the three views (byte, record and cell access),
    // locked until the program ends: one session per data file.
    auto file = app.pf.openLocked(store::kDataFileName);
    if (!file) {
        app.pf.shellMessage(pc::kLightRed,
                            "File " + store::kDataFileName + " in use by another AUMI");
        return ExitStatus::kDataFileInUse;
    }
    app.dat = std::make_unique<DataFile>(std::move(file));
    auto& d = *app.dat;

    // A file the program cannot run with is refused now, untouched, rather
    // than after a whole run.
    const auto problems = store::startupProblems(d, d.file().size());
    if (!problems.empty()) {
        app.pf.shellMessage(pc::kLightRed, "File " + store::kDataFileName + " cannot be used:");
        for (const auto& p : problems)
            app.pf.shellMessage(pc::kLightRed, "  " + store::describe(p));
        app.pf.shellMessage(platform::Platform::kShellColours,
                            "Repair it with: aumi-init --repair (keeps a copy and every score)");
        app.dat.reset();
        return ExitStatus::kDataFileDamaged;
    }

    // From here on the settings are typed: the check above has refused any
    // number they could not hold.
    app.settings = store::readSettings(d);

    // The trial record, when there is one, is held from now on; a run that a
    // stop left unsettled in it is settled first: a stop before the write
    // below leaves the guard set, and the next start counts the run.
    app.record.start(d);

    // A set run guard means a user run was cut off: count it. The guard and
    // the counter are adjacent and change in one write, so a stop in between
    // cannot lose the count.
    if (app.settings.runGuard == RunGuard::kSet) {
        platform::EndingSignalsHeld held(app.pf);
        app.settings.runGuard = RunGuard::kClear;
        store::countCutOffRun(d, RunGuard::kClear);
        // Only a start that wrote needs the sync; an untouched file is
        // already as durable as the last session left it.
        d.makeDurable();
    }
    return ExitStatus::kOk;
}

void shutdown(App& app) {
    app.scr.color(pc::kLightGrey, pc::kBlack);
    app.scr.clear();
    auto& d = *app.dat;
    {
        // Written whole, whatever signal comes, into the file at the name
        // AUMI.DAT (the player's settings go into a file put there meanwhile
        // too).
        platform::EndingSignalsHeld held(app.pf);
        d.followName();
        store::writePlayerSettings(d, app.settings);
        d.makeDurable();
    }
    app.record.close();
    app.dat.reset();
}

ExitStatus runProgram(platform::Platform& pf) {
    App app(pf);
    if (const ExitStatus status = loadDataFile(app); status != ExitStatus::kOk) return status;
    pf.beginFullScreen();
    app.scr.color(pc::kLightGrey, pc::kBlack);
    app.scr.clear();
    info::titleScreen(app);
    app.scr.color(pc::kLightGrey, pc::kBlack);
    app.scr.clear();
    run::drawPlayingField(app);
    mainFrame(app);
    run::drawTargetBoxes(app);
    MenuState menu;
    return menuLoop(app, menu);
}

}  // namespace aumi::shell
