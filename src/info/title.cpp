#include "info/title.h"

namespace aumi::info {

void titleScreen(App& app) { (void)app; }

}  // namespace aumi::info
