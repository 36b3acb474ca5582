// The title screen: opening picture with its animated logo, then the
// introduction page.
#pragma once

#include "store/app.h"

namespace aumi::info {

void titleScreen(App& app);

}  // namespace aumi::info
