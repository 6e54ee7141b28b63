/*
 * Exercises the semaphore as a lock between threads. One test has four threads contend through the
 * scoped SemaphoreLock and looks for overlap; the other hands the count from one thread to another
 * through Wait and Release. Both finish by checking the count through Release's result.
 */
#include "transport/Semaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{

// Threads that copy a shared buffer under the lock never see one half-written.
TEST(SemaphoreLockTest, SerialisesThreadsAroundASharedBuffer)
{
    Semaphore sem;
    int buffer[64] = {};
    std::atomic<int> nTorn{0};
    std::atomic<int> nInside{0};
    std::atomic<int> nMaxInside{0};
    std::vector<std::thread> threads;
    for (int t = 1; t <= 4; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (int n = 0; n < 2000; ++n)
                {
                    SemaphoreLock guard(sem);
                    const int nNow = ++nInside;
                    int nMax = nMaxInside.load();
                    // Raises the recorded maximum without a lock. A failed exchange reloads nMax,
                    // so the loop ends once another thread has stored a value at least as large.
                    while (nNow > nMax && !nMaxInside.compare_exchange_weak(nMax, nNow))
                    {
                    }
                    for (int& value : buffer)
                        value = t;
                    for (int value : buffer)
                        if (value != t)
                            ++nTorn;
                    --nInside;
                }
            });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(nTorn.load(), 0);
    EXPECT_EQ(nMaxInside.load(), 1);
    EXPECT_FALSE(sem.Release()); // every lock given back: count 1
}

TEST(SemaphoreLockTest, BoundedWaitAcquiresOnceAnotherThreadReleases)
{
    Semaphore sem;
    ASSERT_TRUE(sem.Wait());
    std::thread releaser(
        [&]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            sem.Release();
        });
    // The 10 s limit only bounds a failing run; the release is due after about 20 ms.
    EXPECT_TRUE(sem.Wait(10000));
    releaser.join();
    EXPECT_TRUE(sem.Release());
}

} // namespace
