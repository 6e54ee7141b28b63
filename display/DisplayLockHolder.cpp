/*
 * Turns nested holds into one semaphore wait and one release, as the count leaves 0 and returns to
 * it.
 */
#include "display/DisplayLockHolder.h"

#include "transport/Semaphore.h"

DisplayLockHolder::DisplayLockHolder(Semaphore* pLock) : m_pLock(pLock) {}

void DisplayLockHolder::Acquire()
{
    if (m_nHoldCount == 0 && m_pLock != nullptr)
        m_pLock->Wait();
    ++m_nHoldCount;
}

void DisplayLockHolder::Release()
{
    if (m_nHoldCount == 0)
        return;
    --m_nHoldCount;
    if (m_nHoldCount == 0 && m_pLock != nullptr)
        m_pLock->Release();
}
