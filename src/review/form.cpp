#include "review/form.h"

namespace aumi::review {

void participantForm(App& app) { (void)app; }

}  // namespace aumi::review
