// The score viewer: top-ten lists and score frequencies.
#pragma once

#include "store/app.h"

namespace aumi::review {

void scoreViewer(App& app, float trials, float mode);

}  // namespace aumi::review
