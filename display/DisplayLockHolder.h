#pragma once
// The user-interface thread's hold on one display's lock. Every user-interface call that changes
// a display takes the lock through this holder; the count lets a call made while the lock is
// already held (the panel's LockDisplays, then a layout that places the display again) go on
// without waiting for itself. Used only on the user-interface thread.

#include <cstdint>

class Semaphore;

class DisplayLockHolder
{
public:
    // pLock: the head's display lock, or nullptr for a display that no other thread feeds.
    explicit DisplayLockHolder(Semaphore* pLock);
    DisplayLockHolder(const DisplayLockHolder&) = delete;
    DisplayLockHolder& operator=(const DisplayLockHolder&) = delete;

    // The first hold waits for the lock without time limit; later ones only count.
    void Acquire();
    // The last release gives the lock back. A release without a hold does nothing.
    void Release();

    uint32_t GetHoldCount() const { return m_nHoldCount; }

private:
    Semaphore* m_pLock;
    uint32_t m_nHoldCount = 0;
};

// Holds a display lock for one scope.
class DisplayLockScope
{
public:
    explicit DisplayLockScope(DisplayLockHolder& holder) : m_holder(holder) { m_holder.Acquire(); }
    ~DisplayLockScope() { m_holder.Release(); }
    DisplayLockScope(const DisplayLockScope&) = delete;
    DisplayLockScope& operator=(const DisplayLockScope&) = delete;

private:
    DisplayLockHolder& m_holder;
};
