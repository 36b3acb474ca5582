// The colour chooser of the Options menu.
#pragma once

#include "core/app.h"

namespace aumi::shell {

// item 2 edits the outside colour, any other value the target-area colour;
// only the edited colour can change, and only on Enter.
void chooseColour(App& app, float item, float& outsideColour, float& targetColour);

}  // namespace aumi::shell
