// The colour chooser of the Options menu.
#pragma once

#include "store/app.h"

namespace aumi::shell {

// Which of the two colours the chooser edits.
enum class ColourTarget { kTargetArea, kOutside };

// Edits one of the two colours; only the edited colour can change, and only
// on Enter.
void chooseColour(App& app, ColourTarget which, OutsideColour& outsideColour,
                  TargetColour& targetColour);

}  // namespace aumi::shell
