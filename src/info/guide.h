// The guide viewer: pages through one document of AUMI.TXT.
#pragma once

#include <string>

#include "core/app.h"

namespace aumi::info {

inline const std::string kGuideFileName = "AUMI.TXT";

// item 1 shows the User Guide, any other value the Psi Reference.
void showGuideDocument(App& app, float item);

}  // namespace aumi::info
