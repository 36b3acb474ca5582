#include "backends/terminal/wallclock.h"

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace aumi::platform {
namespace {

TEST(WallClock, ReadingsStepInWholeTicksOfTheClock) {
    struct Case {
        double seconds;
        long tick;
    } cases[] = {
        {0.0, 0},
        {0.0549, 0},        // just before 1/18.2 s
        {0.05495, 1},       // just after it
        {1.0, 18},          // 18.2 ticks a second
        {36000.0, 655200},  // 10:00:00 falls on a tick boundary
        {86399.999, kTicksPerDay - 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tickOfDay(c.seconds), c.tick) << c.seconds;
        double shown = tickStart(tickOfDay(c.seconds));
        EXPECT_LE(shown, c.seconds);
        EXPECT_GT(shown, c.seconds - 1 / 18.2);
    }
    EXPECT_GT(secondsToNextTick(36000.0), 0.0);
    EXPECT_NEAR(secondsToNextTick(36000.0), 1 / 18.2, 1e-9);
    EXPECT_NEAR(secondsToNextTick(86399.999), 0.001, 1e-6);  // the day's last tick ends at midnight
}

TEST(WallClock, TickCountKeepsGrowingAcrossMidnight) {
    ClockReading beforeMidnight{86399.99, 100};
    ClockReading afterMidnight{0.01, 101};
    EXPECT_EQ(absoluteTick(afterMidnight), absoluteTick(beforeMidnight) + 1);
    // And the program's own elapsed time across midnight stays small.
    EXPECT_NEAR(elapsed(tickStart(tickOfDay(86399.99)), tickStart(tickOfDay(0.01))), 1 / 18.2,
                1e-6);
}

TEST(WallClock, LiveReadingIsInTheDay) {
    ClockReading r = readWallClock();
    EXPECT_GE(r.seconds, 0.0);
    EXPECT_LT(r.seconds, 86400.0);
}

TEST(WallClock, DateText) {
    std::tm t{};
    t.tm_year = 92;
    t.tm_mon = 1;
    t.tm_mday = 3;
    EXPECT_EQ(dateText(t), "02-03-1992");
    t.tm_year = 125;
    t.tm_mon = 11;
    t.tm_mday = 31;
    EXPECT_EQ(dateText(t), "12-31-2025");
}

}  // namespace
}  // namespace aumi::platform
