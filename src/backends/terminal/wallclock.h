// The wall clock as the program reads it: local seconds since midnight,
// advancing in ticks of 1/18.2 s, and the date.
#pragma once

#include <ctime>
#include <string>

namespace aumi::platform {

// Ticks in a day: 86400 s * 18.2 is a whole number.
inline constexpr long kTicksPerDay = 1572480;

struct ClockReading {
    double seconds;  // local seconds since midnight, with fractions
    long day;        // a day number that grows by one at each local midnight
};

ClockReading readWallClock();

// The tick of the day a reading falls in (0 to kTicksPerDay - 1).
long tickOfDay(double secondsSinceMidnight);
// The clock reading of a tick's start: what the program sees all through it.
double tickStart(long tick);
// A tick number that keeps growing across midnight.
inline long long absoluteTick(const ClockReading& r) {
    return static_cast<long long>(r.day) * kTicksPerDay + tickOfDay(r.seconds);
}
// Seconds from a reading to the start of the next tick (more than 0).
double secondsToNextTick(double secondsSinceMidnight);

// "MM-DD-YYYY".
std::string dateText(const std::tm& local);

}  // namespace aumi::platform
