// The user-interface thread's counted hold on a display lock, and the lock shared with a
// thread that feeds scan lines.
#include "DisplayTestSupport.h"
#include "ScanLineMaker.h"

#include "display/DisplayLockHolder.h"
#include "transport/Semaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{

TEST(DisplayLockHolderTest, NestedHoldsTakeTheLockOnceAndGiveItBackAtTheLast)
{
    Semaphore lock;
    DisplayLockHolder holder(&lock);
    holder.Acquire();
    EXPECT_FALSE(lock.Wait(0));
    {
        // A call made while the lock is already held (a layout inside LockDisplays) goes on.
        DisplayLockScope scope(holder);
        EXPECT_EQ(holder.GetHoldCount(), 2u);
    }
    EXPECT_FALSE(lock.Wait(0));
    holder.Release();
    EXPECT_EQ(holder.GetHoldCount(), 0u);
    EXPECT_TRUE(lock.Wait(0));
    lock.Release();
    holder.Release(); // without a hold: nothing
    EXPECT_TRUE(lock.Wait(0));
    EXPECT_FALSE(lock.Release() && lock.Release());
}

TEST(DisplayLockHolderTest, HoldWaitsWhileAnotherThreadHasTheLock)
{
    Semaphore lock;
    DisplayLockHolder holder(&lock);
    ASSERT_TRUE(lock.Wait());
    std::atomic<bool> bHeld{false};
    std::thread ui(
        [&]
        {
            DisplayLockScope scope(holder);
            bHeld = true;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(bHeld.load());
    lock.Release();
    ui.join();
    EXPECT_TRUE(bHeld.load());
    EXPECT_TRUE(lock.Wait(0));
}

TEST(DisplayLockHolderTest, WithoutALockOnlyCounts)
{
    DisplayLockHolder holder(nullptr);
    holder.Acquire();
    holder.Acquire();
    EXPECT_EQ(holder.GetHoldCount(), 2u);
    holder.Release();
    holder.Release();
    EXPECT_EQ(holder.GetHoldCount(), 0u);
}

// A data thread feeds scan lines under the display lock while the user-interface thread changes
// settings, places and stops the graph under the same lock: every frame handed over has the
// size of the placement it was drawn for (the sanitizer builds check the shared accesses).
TEST(DisplayLockHolderTest, ScanLinesAndSettingsSerialisedByTheDisplayLock)
{
    Semaphore lock;
    DisplayCore core(1);
    RecordingPresenter presenter;
    core.SetFramePresenter(&presenter);
    DisplayLockHolder holder(&lock);
    {
        DisplayLockScope scope(holder);
        core.SetGraphSettings(TestSettings(GraphType::Range));
        core.PositionGraph(0, 0, 102, 52, true);
    }
    std::atomic<bool> bStop{false};
    std::atomic<int> nLines{0};
    std::thread data(
        [&]
        {
            auto pLine =
                MakeSinglePointLine({-10.0f, 0.0f, 10.0f}, {1.0f, 5.0f, 9.0f}, {10, 500, 900});
            while (!bStop.load())
            {
                SemaphoreLock scope(lock);
                core.OnTimer(DisplayCore::REDRAW_TIMER_ID);
                core.DisplayScanLine(0, pLine.get(), true);
                const DisplayFrame& frame = presenter.m_lastFrame;
                EXPECT_EQ(frame.GetWidth(), core.GetWindowWidth());
                ++nLines;
            }
        });
    const GraphType TYPES[] = {GraphType::Range, GraphType::Intensity, GraphType::Profile};
    for (int i = 0; i < 60; ++i)
    {
        DisplayLockScope scope(holder);
        core.SetGraphSettings(
            TestSettings(TYPES[i % 3], i % 2 == 0 ? GraphColor::Gray : GraphColor::Color));
        core.PositionGraph(0, 0, 60 + (i % 5) * 10, 40 + (i % 4) * 5, i % 2 == 0);
        if (i % 10 == 9)
            core.StopGraph();
        core.EnableTimerRedraw();
    }
    while (nLines.load() < 50)
        std::this_thread::yield();
    bStop = true;
    data.join();
    EXPECT_GE(presenter.m_nFrames, 50);
}

} // namespace
