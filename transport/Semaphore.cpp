/*
 * Keeps a count of 0 or 1 under one mutex; Wait takes it to 0 and Release puts back 1.
 */
#include "transport/Semaphore.h"

bool Semaphore::Wait(uint32_t nTimeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (nTimeoutMs == INFINITE_WAIT)
        m_available.wait(lock, [this] { return m_nCount > 0; });
    else if (!m_available.wait_for(lock, std::chrono::milliseconds(nTimeoutMs),
                                   [this] { return m_nCount > 0; }))
        return false;
    m_nCount = 0;
    return true;
}

bool Semaphore::Release()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_nCount >= 1)
            return false;
        m_nCount = 1;
    }
    // Notified after unlocking, so the woken thread need not wait for this lock.
    m_available.notify_one();
    return true;
}
