// The participant details form and its mail-in printout.
#pragma once

#include "shell/app.h"

namespace aumi::review {

void participantForm(App& app);

}  // namespace aumi::review
