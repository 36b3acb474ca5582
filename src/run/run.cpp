#include "run/run.h"

namespace aumi::run {

void run(App& app, int runKind) {
    (void)app;
    (void)runKind;
}

}  // namespace aumi::run
