// The score viewer: top-ten lists and score frequencies.
#pragma once

#include "store/app.h"

namespace aumi::review {

// The lists of every trials count, those of `trials` highlighted, with the
// frequencies of `mode`; returns after any key.
void scoreViewer(App& app, Trials trials, Mode mode);

}  // namespace aumi::review
