#include "backends/terminal/wallclock.h"

#include <cmath>
#include <cstdio>

#include "platform/platform.h"

namespace aumi::platform {

ClockReading readWallClock() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm local{};
    localtime_r(&ts.tv_sec, &local);
    double secs = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec +
                  static_cast<double>(ts.tv_nsec) / 1e9;
    if (secs >= kSecondsPerDay) secs = std::nextafter(kSecondsPerDay, 0.0);  // leap second
    long day = (local.tm_year + 1900L) * 400L + local.tm_yday;
    return {secs, day};
}

long tickOfDay(double secondsSinceMidnight) {
    long t = static_cast<long>(std::floor(secondsSinceMidnight * kTicksPerSecond));
    if (t < 0) return 0;
    if (t >= kTicksPerDay) return kTicksPerDay - 1;
    return t;
}

double tickStart(long tick) {
    return static_cast<double>(tick) / kTicksPerSecond;
}

double secondsToNextTick(double secondsSinceMidnight) {
    double d = tickStart(tickOfDay(secondsSinceMidnight) + 1) - secondsSinceMidnight;
    return d > 0 ? d : 1e-4;
}

std::string dateText(const std::tm& local) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", local.tm_mon + 1, local.tm_mday,
                  (local.tm_year + 1900) % 10000);
    return buf;
}

}  // namespace aumi::platform
