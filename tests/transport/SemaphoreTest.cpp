#include "transport/Semaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{

TEST(SemaphoreTest, AvailableAtCreationAndReleaseAtCountOneFails)
{
    Semaphore sem;
    EXPECT_FALSE(sem.Release()); // already 1: unchanged
    EXPECT_TRUE(sem.Wait());
    EXPECT_FALSE(sem.Wait(10)); // taken: a bounded wait times out
    EXPECT_TRUE(sem.Release());
    EXPECT_FALSE(sem.Release());
    EXPECT_TRUE(sem.Wait(0));
}

// Not an owned mutex: one thread takes it, another releases it.
TEST(SemaphoreTest, SecondWaiterBlocksUntilAnyThreadReleases)
{
    Semaphore sem;
    ASSERT_TRUE(sem.Wait());
    std::atomic<bool> bAcquired{false};
    std::thread waiter(
        [&]
        {
            sem.Wait();
            bAcquired = true;
        });
    EXPECT_FALSE(bAcquired.load());
    std::thread releaser([&] { EXPECT_TRUE(sem.Release()); });
    releaser.join();
    waiter.join();
    EXPECT_TRUE(bAcquired.load());
    EXPECT_TRUE(sem.Release());
}

} // namespace
