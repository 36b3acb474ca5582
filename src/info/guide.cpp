#include "info/guide.h"

namespace aumi::info {

void showGuideDocument(App& app, float item) {
    (void)app;
    (void)item;
}

}  // namespace aumi::info
