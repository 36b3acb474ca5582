// The menu loop: the main screen's pull-down menus and what their items do.
#pragma once

#include "core/exit_status.h"
#include "shell/main_frame.h"
#include "shell/menu_state.h"
#include "shell/pulldown.h"
#include "store/app.h"

namespace aumi::shell {

// Runs the menus from the state given until the user leaves through the Exit
// menu; saves the settings then and returns the exit status (kOk).
ExitStatus menuLoop(App& app, MenuState& ms);

}  // namespace aumi::shell
