#include "shell/colour.h"

namespace aumi::shell {

void chooseColour(App& app, float item, float& outsideColour, float& targetColour) {
    (void)app;
    (void)item;
    (void)outsideColour;
    (void)targetColour;
}

}  // namespace aumi::shell
