/*
 * Checks the life cycle of a WorkerThread: construction, start, stop, wake and join. Bodies run as
 * lambdas on the worker and report through atomics or an EntryRecord held on the test's stack, so
 * the worker must be joined before those locals are read for the last time or go out of scope.
 * Polling shows that a body has reached a given point, and Terminate or the destructor supplies
 * the join. Sleeps of 60000 ms stand against limits of one or two seconds, so a stop that fails to
 * end a sleep shows up as a failed time check.
 */
#include "transport/WorkerThread.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <pthread.h>
#include <string>
#include <thread>

namespace
{

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point tStart)
{
    // A double duration keeps the fraction, so 50 ms reads as 0.05; the steady clock is unaffected
    // by changes to the wall clock.
    return std::chrono::duration<double>(Clock::now() - tStart).count();
}

struct EntryRecord
{
    std::atomic<int> nCalls{0};
    std::atomic<size_t> nStackSize{0};
    // Holds 15 characters and the terminator, the longest thread name Linux keeps.
    char szPlatformName[16] = {};
};

// Must run on the worker itself, since pthread_self() selects the thread whose stack and name are
// read.
void RecordEntry(EntryRecord* pRecord)
{
    pthread_attr_t attr;
    // The attributes are filled, and need destroying, only on success; on failure nStackSize stays
    // 0 and the size test fails on its lower bound.
    if (pthread_getattr_np(pthread_self(), &attr) == 0)
    {
        size_t nSize = 0;
        pthread_attr_getstacksize(&attr, &nSize);
        pRecord->nStackSize = nSize;
        pthread_attr_destroy(&attr);
    }
    pthread_getname_np(pthread_self(), pRecord->szPlatformName, sizeof(pRecord->szPlatformName));
    // Counted last, so whoever sees the new count also sees the stack size and name written before
    // it.
    ++pRecord->nCalls;
}

// Polls a condition for up to nTimeoutMs.
template <class TCondition> bool WaitFor(TCondition condition, int nTimeoutMs = 5000)
{
    return support::WaitUntil(condition, std::chrono::milliseconds(nTimeoutMs));
}

TEST(WorkerThreadTest, ConstructionKeepsNamePriorityAndStackSize)
{
    WorkerThread comms("Comms Thread 1", 4);
    EXPECT_STREQ(comms.GetName(), "Comms Thread 1");
    EXPECT_EQ(comms.GetPriority(), 4);
    // The default when no size is passed: 262144 is 0x40000, or 256 KiB.
    EXPECT_EQ(comms.GetStackSize(), 262144u);
    EXPECT_FALSE(comms.IsStarted());
    EXPECT_FALSE(comms.IsRunning());

    WorkerThread longName("A thread name of more than thirty-one characters", 1, 0x80000);
    // The stored name is cut to 31 characters, which ends this one inside "thirty".
    EXPECT_STREQ(longName.GetName(), "A thread name of more than thir");
    EXPECT_EQ(std::strlen(longName.GetName()), 31u);
    EXPECT_EQ(longName.GetStackSize(), 0x80000u);

    // A null name is accepted and reads back as an empty string, not as null.
    WorkerThread unnamed(nullptr, 6);
    EXPECT_STREQ(unnamed.GetName(), "");
}

TEST(WorkerThreadTest, StartRunsTheBodyOnce)
{
    EntryRecord record;
    WorkerThread thread("Beep Thread", 6);
    ASSERT_TRUE(thread.Start([&record] { RecordEntry(&record); }));
    EXPECT_TRUE(thread.IsStarted());
    ASSERT_TRUE(WaitFor([&] { return !thread.IsRunning(); }));
    thread.Terminate();
    EXPECT_EQ(record.nCalls.load(), 1);
}

// The stack size is the one requested through the thread attributes, not the platform default.
TEST(WorkerThreadTest, ThreadRunsOnAStackOfTheRequestedSize)
{
    for (uint32_t nStackSize : {0x40000u, 0x100000u})
    {
        EntryRecord record;
        WorkerThread thread("Data Thread", 4, nStackSize);
        ASSERT_TRUE(thread.Start([&record] { RecordEntry(&record); }));
        // Joins before the record is read. The stop request may arrive before the body begins, yet
        // the body must still run, as the count of 1 demands.
        thread.Terminate();
        ASSERT_EQ(record.nCalls.load(), 1);
        EXPECT_GE(record.nStackSize.load(), nStackSize);
#ifndef __SANITIZE_THREAD__ // ThreadSanitizer enlarges every thread's stack for itself
        // Allows less than 64 KiB of excess: for 0x40000 the reported size must lie from 262144 to
        // 327679 bytes.
        EXPECT_LT(record.nStackSize.load(), nStackSize + 0x10000u) << "stack of " << nStackSize;
#endif
    }
}

TEST(WorkerThreadTest, PlatformSeesTheNameCutTo15Characters)
{
    EntryRecord record;
    WorkerThread thread("Comm Control Thread", 1);
    ASSERT_TRUE(thread.Start([&record] { RecordEntry(&record); }));
    thread.Terminate();
    // The 19 characters are cut to 15 for the platform, a shorter limit than the 31 that GetName
    // keeps.
    EXPECT_STREQ(record.szPlatformName, "Comm Control Th");
}

TEST(WorkerThreadTest, SecondStartIsRefused)
{
    EntryRecord record;
    WorkerThread thread("Replay Thread", 4);
    ASSERT_TRUE(thread.Start([&record] { RecordEntry(&record); }));
    // Refused whether or not the first body has already finished, as nothing here waits for it;
    // the count after the join shows that the second body never ran.
    EXPECT_FALSE(thread.Start([&record] { RecordEntry(&record); }));
    thread.Terminate();
    EXPECT_EQ(record.nCalls.load(), 1);

    WorkerThread empty("Empty", 1);
    // An empty function is refused up front and leaves the thread unstarted.
    EXPECT_FALSE(empty.Start(std::function<void()>()));
    EXPECT_FALSE(empty.IsStarted());
}

// The usual body: loop while not stopped, sleep a long interval, but wake at once on stop.
TEST(WorkerThreadTest, TerminateWakesASleepingLoopAndJoinsIt)
{
    WorkerThread thread("Comms Thread 2", 4);
    std::atomic<int> nPasses{0};
    std::atomic<bool> bReturned{false};
    ASSERT_TRUE(thread.Start(
        [&]
        {
            while (!thread.IsStopRequested())
            {
                ++nPasses;
                thread.SleepUnlessStopped(60000);
            }
            bReturned = true;
        }));
    // The pass is counted before the sleep, so the stop may land just before the sleep or during
    // it; both must end it.
    ASSERT_TRUE(WaitFor([&] { return nPasses.load() == 1; }));
    const auto tStart = Clock::now();
    thread.Terminate();
    EXPECT_LT(SecondsSince(tStart), 2.0);
    EXPECT_TRUE(bReturned.load()); // joined: the body has returned
    EXPECT_FALSE(thread.IsRunning());
    // Still one pass: the woken loop checks the stop request before it would count another.
    EXPECT_EQ(nPasses.load(), 1);
    thread.Terminate(); // a second call is harmless
}

TEST(WorkerThreadTest, SleepRunsItsWholeIntervalUnlessStopped)
{
    WorkerThread thread("Sleeper", 1);
    const auto tStart = Clock::now();
    // Called from the test's own thread with no body started; true means the interval ran out
    // without a stop.
    EXPECT_TRUE(thread.SleepUnlessStopped(50));
    // Leaves 5 ms of tolerance below the requested 50 ms.
    EXPECT_GE(SecondsSince(tStart), 0.045);

    thread.RequestStop();
    EXPECT_TRUE(thread.IsStopRequested());
    const auto tStopped = Clock::now();
    EXPECT_FALSE(thread.SleepUnlessStopped(60000));
    EXPECT_LT(SecondsSince(tStopped), 1.0);
    EXPECT_TRUE(thread.GetStopToken().stop_requested());
}

TEST(WorkerThreadTest, TerminateBeforeStartReturnsAtOnce)
{
    WorkerThread thread("Never started", 4);
    thread.Terminate();
    EXPECT_FALSE(thread.IsStarted());
    // The request stays: a body started later sees it on its first pass.
    EXPECT_TRUE(thread.IsStopRequested());
}

TEST(WorkerThreadTest, BodyMayTerminateItsOwnThread)
{
    std::atomic<bool> bDone{false};
    {
        WorkerThread thread("Self", 1);
        ASSERT_TRUE(thread.Start(
            [&]
            {
                thread.Terminate(); // cannot join itself: only asks
                bDone = thread.IsStopRequested();
            }));
        ASSERT_TRUE(WaitFor([&] { return !thread.IsRunning(); }));
    }
    EXPECT_TRUE(bDone.load());
}

TEST(WorkerThreadTest, DestructionStopsAndJoinsARunningThread)
{
    // Declared outside the inner block so that the flags outlive the worker that writes them.
    std::atomic<bool> bReturned{false};
    std::atomic<bool> bEntered{false};
    {
        WorkerThread thread("Comms Thread 1", 4);
        ASSERT_TRUE(thread.Start(
            [&]
            {
                bEntered = true;
                // The result alone drives this loop: true means sleep again, false means a stop
                // was requested.
                while (thread.SleepUnlessStopped(60000))
                {
                }
                bReturned = true;
            }));
        // Without this wait the destructor could request the stop before the body had entered its
        // loop.
        ASSERT_TRUE(WaitFor([&] { return bEntered.load(); }));
    }
    EXPECT_TRUE(bReturned.load());
}

// Stop requested while the body is between its check and its sleep: the sleep still ends.
TEST(WorkerThreadTest, StopRequestedDuringAPassEndsTheNextSleepAtOnce)
{
    WorkerThread thread("Pass", 1);
    std::atomic<bool> bInPass{false};
    std::atomic<bool> bMayContinue{false};
    ASSERT_TRUE(thread.Start(
        [&]
        {
            bInPass = true;
            // Holds the body short of its sleep until the stop has been requested, which fixes the
            // order under test.
            while (!bMayContinue.load())
                std::this_thread::yield();
            thread.SleepUnlessStopped(60000);
        }));
    ASSERT_TRUE(WaitFor([&] { return bInPass.load(); }));
    thread.RequestStop();
    bMayContinue = true;
    const auto tStart = Clock::now();
    thread.Terminate();
    EXPECT_LT(SecondsSince(tStart), 2.0);
}

} // namespace

namespace
{

// A wake ends the body's sleep early without stopping it: the body goes on with its next pass,
// and a wake given before the sleep is not lost.
TEST(WorkerThreadTest, WakeEndsTheSleepWithoutStoppingTheBody)
{
    WorkerThread thread("Wake Test", 0);
    std::atomic<int> nPasses{0};
    std::atomic<bool> bSleepResult{false};
    ASSERT_TRUE(thread.Start(
        [&]
        {
            for (int i = 0; i < 3 && !thread.IsStopRequested(); ++i)
            {
                // Stored before the pass is counted, so a test that sees the count also sees that
                // sleep's result.
                bSleepResult.store(thread.SleepUnlessStopped(60000));
                ++nPasses;
            }
        }));
    // May come before the body reaches its first sleep; that sleep must then end at once instead
    // of lasting 60 seconds.
    thread.Wake();
    // Waiting for the first pass makes the second wake serve the second sleep.
    ASSERT_TRUE(support::WaitUntil([&] { return nPasses.load() >= 1; }, 10s));
    EXPECT_TRUE(bSleepResult.load()); // woken, not stopping
    EXPECT_TRUE(thread.IsRunning());
    thread.Wake();
    ASSERT_TRUE(support::WaitUntil([&] { return nPasses.load() >= 2; }, 10s));
    thread.Terminate();
    EXPECT_EQ(nPasses.load(), 3);
    EXPECT_FALSE(bSleepResult.load()); // the last sleep ended by the stop
}

} // namespace
