// The guide viewer: pages through one document of AUMI.TXT.
#pragma once

#include <string>

#include "store/app.h"

namespace aumi::info {

inline const std::string kGuideFileName = "AUMI.TXT";

// The two documents of AUMI.TXT.
enum class GuideDocument { kUserGuide, kPsiReference };

void showGuideDocument(App& app, GuideDocument which);

}  // namespace aumi::info
