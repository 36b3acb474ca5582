#include "review/viewer.h"

namespace aumi::review {

void scoreViewer(App& app, float trials, float mode) {
    (void)app;
    (void)trials;
    (void)mode;
}

}  // namespace aumi::review
