/*
 * Drives the scheduler that decides when a packet of scan lines is due and which lines go into it.
 * Times are made up and passed in, so nothing waits and the results are exact. Start sets the time
 * and number of the first line; each TakePacket then moves the next line on, and the following due
 * time depends on it.
 */
#include "tools/headsim/ScanScheduler.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;

TEST(ScanScheduler, APacketIsDueWhenItsLastLineIsComplete)
{
    ScanScheduler scheduler(20.0, 2); // 50 ms per line
    const auto t0 = ScanScheduler::Clock::time_point{} + 100s;
    scheduler.Start(t0, 0);
    EXPECT_EQ(scheduler.NextPacketDue(), t0 + 100ms);
    const auto lines = scheduler.TakePacket(t0 + 100ms);
    EXPECT_EQ(lines.nFirstLine, 0u);
    EXPECT_EQ(lines.nCount, 2u);
    EXPECT_EQ(lines.tFirstLine, t0);
    EXPECT_EQ(lines.nDropped, 0u);
    EXPECT_EQ(scheduler.NextPacketDue(), t0 + 200ms);
    // Taken 10 ms late, yet the first line keeps its scheduled time of t0 + 100 ms.
    const auto next = scheduler.TakePacket(t0 + 210ms);
    EXPECT_EQ(next.nFirstLine, 2u);
    EXPECT_EQ(next.tFirstLine, t0 + 100ms);
    EXPECT_EQ(next.nDropped, 0u);
    EXPECT_EQ(scheduler.GetNextLine(), 4u);
    EXPECT_EQ(scheduler.LinePeriod(),
              std::chrono::duration_cast<ScanScheduler::Clock::duration>(50ms));
}

// A console that reads a little late gets fuller packets; one that falls far behind gets the
// latest lines, not an ever older backlog.
TEST(ScanScheduler, LateReadersGetFullerPacketsAndVeryLateOnesTheLatestLines)
{
    ScanScheduler scheduler(100.0, 10); // 10 ms per line, 100 ms per packet
    EXPECT_EQ(scheduler.GetMaxLinesPerPacket(), 20u);
    const auto t0 = ScanScheduler::Clock::time_point{} + 5s;
    scheduler.Start(t0, 1000);
    const auto late = scheduler.TakePacket(t0 + 135ms); // 13 lines complete
    EXPECT_EQ(late.nDropped, 0u);
    EXPECT_EQ(late.nFirstLine, 1000u);
    EXPECT_EQ(late.nCount, 13u);
    EXPECT_EQ(scheduler.NextPacketDue(), t0 + 230ms);
    // 87 lines are waiting; the packet holds 20, so 67 are dropped and the first sent is 1000 + 13
    // + 67 = 1080.
    const auto farBehind = scheduler.TakePacket(t0 + 1005ms); // 100 lines complete
    EXPECT_EQ(farBehind.nDropped, 67u);
    EXPECT_EQ(farBehind.nFirstLine, 1080u);
    EXPECT_EQ(farBehind.nCount, 20u);
    EXPECT_EQ(farBehind.tFirstLine, t0 + 800ms);
    EXPECT_EQ(scheduler.NextPacketDue(), t0 + 1100ms);
    const auto next = scheduler.TakePacket(t0 + 1100ms);
    EXPECT_EQ(next.nDropped, 0u);
    EXPECT_EQ(next.nFirstLine, 1100u);
    EXPECT_EQ(next.nCount, 10u);
    EXPECT_EQ(scheduler.GetNextLine(), 1110u);
}

// A new scan continues the along-track line numbers where the last one ended.
TEST(ScanScheduler, ARestartKeepsTheRunningLineNumber)
{
    ScanScheduler scheduler(10.0, 1);
    const auto t0 = ScanScheduler::Clock::time_point{} + 1s;
    scheduler.Start(t0, 0);
    scheduler.TakePacket(t0 + 100ms);
    scheduler.TakePacket(t0 + 200ms);
    const auto t1 = t0 + 10s;
    // The new start time keeps the pause of nearly 10 s from counting as dropped lines.
    scheduler.Start(t1, scheduler.GetNextLine());
    EXPECT_EQ(scheduler.NextPacketDue(), t1 + 100ms);
    const auto lines = scheduler.TakePacket(t1 + 100ms);
    EXPECT_EQ(lines.nFirstLine, 2u);
    EXPECT_EQ(lines.nDropped, 0u);
}

TEST(ScanScheduler, NonsenseRatesFallBackToUsableOnes)
{
    // A rate of 0 has no finite line period, and a packet of 0 lines would never advance.
    ScanScheduler scheduler(0.0, 0);
    EXPECT_EQ(scheduler.GetLinesPerPacket(), 1u);
    EXPECT_GT(scheduler.GetScanRateHz(), 0.0);
}
