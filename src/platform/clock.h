// Elapsed times on the seconds-since-midnight clock.
#pragma once

#include "platform/platform.h"

namespace aumi::platform {

// Seconds from an earlier clock reading to a later one. A difference that
// crosses midnight comes out negative on the clock itself; a day is added so
// that waits and feedback still end on time.
inline double elapsed(double since, double now) {
    double d = now - since;
    if (d < 0) d += kSecondsPerDay;
    return d;
}

inline double elapsedSince(Platform& pf, double since) {
    return elapsed(since, pf.timer());
}

}  // namespace aumi::platform
