// The context every screen works in: the platform and its screen, the
// settings and AUMI.DAT, open from start-up to exit. It sits in the store
// layer, the lowest that sees both the platform and the data file, so that
// run/, review/, info/ and the shell all reach it by including downwards.
// State owned by one part of the program (the menu's, the run's feedback)
// lives with that part.
#pragma once

#include <memory>

#include "core/settings.h"
#include "platform/platform.h"
#include "store/datafile.h"
#include "store/recorder.h"

namespace aumi {

struct App {
    explicit App(platform::Platform& p) : pf(p), scr(p.screen()) {}

    platform::Platform& pf;
    platform::Screen& scr;
    Settings settings;
    std::unique_ptr<store::DataFile> dat;  // AUMI.DAT, open and locked from start-up to exit
    // The trial record beside it, open while AUMI.DAT is (declared after it,
    // so it closes first).
    store::Recorder record{pf};
};

}  // namespace aumi
