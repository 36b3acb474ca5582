// The guide viewer: pages through one document of AUMI.TXT.
#pragma once

#include <string>
#include <vector>

#include "store/app.h"

namespace aumi::info {

inline const std::string kGuideFileName = "AUMI.TXT";

// The data folder the program was installed with, fixed at build time.
const std::string& guideDataFolder();
// Where the viewer looks for the guide, in this order: the play folder (the
// working folder), then the installed data folder. A copy in the play
// folder wins, so a player can keep a guide of their own.
const std::vector<std::string>& guidePlaces();

// The two documents of AUMI.TXT.
enum class GuideDocument { kUserGuide, kPsiReference };

// Pages through the document of the first guide file that opens; where none
// does, says so inside the viewer's frame until Esc.
void showGuideDocument(App& app, GuideDocument which);

}  // namespace aumi::info
