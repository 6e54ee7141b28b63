/*
 * Checks the timer against std::chrono::steady_clock instead of fixed expected readings. Clock
 * samples taken around Restart and ElapsedSeconds bracket the true interval, so a slow machine
 * widens the bounds along with the reading. The cases cover a fresh restart, steady growth, a
 * second restart and a timer that was never restarted.
 */
#include "transport/PerfTimer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace
{

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

TEST(PerfTimerTest, ReadsCloseToZeroRightAfterRestart)
{
    PerfTimer timer;
    const auto tBefore = Clock::now();
    timer.Restart();
    const double dElapsed = timer.ElapsedSeconds();
    // This interval starts before the restart and ends after the reading, so it contains the
    // measured one.
    const double dBound = Seconds(Clock::now() - tBefore);
    EXPECT_GE(dElapsed, 0.0);
    EXPECT_LE(dElapsed, dBound);
}

// The reading follows the monotonic clock: never back, and as much as really passed.
TEST(PerfTimerTest, GrowsWithElapsedTimeAndNeverGoesBack)
{
    PerfTimer timer;
    const auto tBefore = Clock::now();
    timer.Restart();
    const auto tAfter = Clock::now();
    double dPrevious = 0.0;
    for (int i = 0; i < 5; ++i)
    {
        std::this_thread::sleep_for(20ms);
        const double dElapsed = timer.ElapsedSeconds();
        EXPECT_GE(dElapsed, dPrevious);
        dPrevious = dElapsed;
    }
    const auto tEnd = Clock::now();
    // Five sleeps of at least 20 ms each make at least 0.1 s since the restart.
    EXPECT_GE(dPrevious, 0.1);
    EXPECT_LE(dPrevious, Seconds(tEnd - tBefore));
    EXPECT_GE(dPrevious, 0.1 - Seconds(tAfter - tBefore));
}

TEST(PerfTimerTest, RestartStartsMeasuringAgain)
{
    PerfTimer timer;
    timer.Restart();
    std::this_thread::sleep_for(100ms);
    const double dFirst = timer.ElapsedSeconds();
    EXPECT_GE(dFirst, 0.1);
    timer.Restart();
    // The first reading holds a sleep of at least 100 ms, so a smaller one shows that the start
    // point moved.
    EXPECT_LT(timer.ElapsedSeconds(), dFirst);
}

// Never restarted, the timer measures from the monotonic clock's count 0: a polling threshold
// is passed on the very first look.
TEST(PerfTimerTest, NeverRestartedMeasuresFromCountZero)
{
    PerfTimer timer;
    const double dBefore = Seconds(Clock::now().time_since_epoch());
    const double dElapsed = timer.ElapsedSeconds();
    const double dAfter = Seconds(Clock::now().time_since_epoch());
    EXPECT_GE(dElapsed, dBefore - 1e-6);
    EXPECT_LE(dElapsed, dAfter + 1e-6);
}

} // namespace
