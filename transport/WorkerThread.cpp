#include "transport/WorkerThread.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits.h>
#include <utility>

WorkerThread::WorkerThread(const char* pchName, int nPriorityIn, uint32_t nStackSizeIn)
    : m_nPriority(nPriorityIn), m_nStackSize(nStackSizeIn)
{
    if (pchName != nullptr)
    {
        const size_t nLength = strnlen(pchName, NAME_CAPACITY - 1);
        std::memcpy(m_szName, pchName, nLength);
        m_szName[nLength] = '\0';
    }
}

WorkerThread::~WorkerThread()
{
    Terminate();
}

void* WorkerThread::Trampoline(void* pThis)
{
    auto* pThread = static_cast<WorkerThread*>(pThis);
    // Debuggers and top show the name; the platform keeps at most 15 characters.
    char szShort[16] = {};
    std::memcpy(szShort, pThread->m_szName, std::min<size_t>(15, std::strlen(pThread->m_szName)));
    pthread_setname_np(pthread_self(), szShort);

    if (pThread->m_body)
        pThread->m_body();
    pThread->m_bRunning = false;
    return nullptr;
}

bool WorkerThread::Start(std::function<void()> body)
{
    if (!body || m_bStarted.load())
        return false;
    m_body = std::move(body); // run by the trampoline
    if (Launch())
        return true;
    m_body = nullptr;
    return false;
}

bool WorkerThread::Launch()
{
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return false;
    // The platform needs at least PTHREAD_STACK_MIN bytes.
    const size_t nStack = std::max<size_t>(m_nStackSize, PTHREAD_STACK_MIN);
    bool bCreated = pthread_attr_setstacksize(&attr, nStack) == 0;
    m_bRunning = true;
    m_bStarted = true;
    bCreated = bCreated && pthread_create(&m_hThread, &attr, &WorkerThread::Trampoline, this) == 0;
    pthread_attr_destroy(&attr);
    if (!bCreated)
    {
        m_bRunning = false;
        m_bStarted = false;
    }
    // nPriority is not applied: the console relies on no scheduling order, and raising a
    // priority needs privileges an operator's session does not have.
    return bCreated;
}

void WorkerThread::RequestStop()
{
    {
        // Under the sleep mutex, so that a sleeper between its check and its wait cannot miss it.
        std::lock_guard<std::mutex> guard(m_sleepMutex);
        m_stopSource.request_stop();
    }
    m_wake.notify_all();
}

void WorkerThread::Terminate()
{
    RequestStop();
    if (!m_bStarted.load())
        return;
    std::lock_guard<std::mutex> guard(m_joinMutex);
    if (m_bJoined)
        return;
    if (pthread_equal(pthread_self(), m_hThread))
    {
        // The body ends itself: nobody will join it, so let it clean up by itself.
        pthread_detach(m_hThread);
        m_bJoined = true;
        return;
    }
    pthread_join(m_hThread, nullptr);
    m_bJoined = true;
}

bool WorkerThread::SleepUnlessStopped(uint32_t nMilliseconds)
{
    std::unique_lock<std::mutex> lock(m_sleepMutex);
    m_wake.wait_for(lock, std::chrono::milliseconds(nMilliseconds),
                    [this] { return m_stopSource.stop_requested() || m_bWakeRequest; });
    m_bWakeRequest = false;
    return !m_stopSource.stop_requested();
}

void WorkerThread::Wake()
{
    {
        std::lock_guard<std::mutex> guard(m_sleepMutex);
        m_bWakeRequest = true;
    }
    m_wake.notify_all();
}
