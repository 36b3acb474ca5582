// libFuzzer target: arbitrary AUMI.DAT contents through start-up, the score
// viewer, the participant form with its mail-in printout, saving a run and
// the viewer again, all on the headless platform. A run may end normally,
// with ScriptEnd (the key script ran dry) or with FatalError (the run-time
// error report for a value the program cannot take); anything else - another
// exception, a crash, a sanitizer report - is a fault.
//
// Byte 1 of AUMI.DAT is never read by the program, so the target uses it to
// choose what to drive: the trials count and mode for the viewer and the
// save, the hits of the saved run, whether the printer fails, and whether
// the file's own settings are used instead.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "backends/headless/headless.h"
#include "core/error.h"
#include "platform/key.h"
#include "review/form.h"
#include "review/viewer.h"
#include "shell/startup.h"
#include "store/app.h"
#include "store/datafile.h"
#include "store/save.h"

namespace key = aumi::platform::keys;

using namespace aumi;

namespace {

// Runs one stage; false when it ended the run (ScriptEnd or FatalError).
template <typename F>
bool stage(F&& f) {
    try {
        f();
        return true;
    } catch (const platform::ScriptEnd&) {
        return false;
    } catch (const FatalError&) {
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::HeadlessPlatform pf;
    pf.idleLimit = 200;
    pf.files[store::kDataFileName] = std::vector<uint8_t>(data, data + size);
    App app(pf);

    const uint8_t sel = size > 0 ? data[0] : 0;
    bool loaded = false;
    if (!stage([&] { loaded = shell::loadDataFile(app) == ExitStatus::kOk; }) || !loaded) return 0;
    pf.beginFullScreen();

    const bool fileSettings = (sel & 0x80) != 0;
    const Trials trials = fileSettings ? app.settings.trials : kAllTrials[sel % 3];
    const Mode mode =
        fileSettings ? app.settings.mode : ((sel / 3) % 2 == 0 ? Mode::kEsp : Mode::kPk);
    pf.headlessPrinter().failing = (sel & 0x40) != 0;

    auto viewer = [&] {
        pf.type(key::kF1);
        review::scoreViewer(app, trials, mode);
    };
    if (!stage(viewer)) return 0;
    if (!stage([&] {
            pf.type({"a", key::kEnter, key::kIns, "b", key::kF1, key::kEsc});
            review::participantForm(app);
        })) {
        return 0;
    }
    // The run's hits, 0 to its trials count, as a finished run gives them.
    store::SavedRun run =
        store::savedRun(pf.date(), (sel >> 2) % (count(trials) + 1), app.settings);
    run.trials = trials;
    run.mode = mode;
    if (!stage([&] { store::saveRun(*app.dat, run); })) {
        return 0;
    }
    stage(viewer);
    return 0;
}
