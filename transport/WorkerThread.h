#pragma once
// A named worker thread with its own stack size.
//
// The body is an owner's loop. Terminate asks it to end and joins it, so every body must look at
// the stop request once per pass; the usual shape is
//
//     void Owner::ThreadBody()
//     {
//         while (!m_thread.IsStopRequested())
//         {
//             DoOnePass();
//             m_thread.SleepUnlessStopped(nIntervalMs); // wakes at once on a stop request
//         }
//     }
//
// and a connect inside the body is given GetStopToken() so that its retries end as well.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <stop_token>

class WorkerThread
{
public:
    // Stack of every worker thread of the console, in bytes.
    static constexpr uint32_t DEFAULT_STACK_SIZE = 0x40000;
    // Capacity of the name, terminator included (31 characters).
    static constexpr size_t NAME_CAPACITY = 32;

    // pchName is cut to 31 characters. nPriority is kept for the record: the console relies on
    // no scheduling order, so it is not applied to the platform's scheduler.
    WorkerThread(const char* pchName, int nPriority, uint32_t nStackSize = DEFAULT_STACK_SIZE);
    // Terminates (asks to stop and joins) a thread that is still running.
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;
    WorkerThread(WorkerThread&&) = delete;
    WorkerThread& operator=(WorkerThread&&) = delete;

    // Creates the thread with the stack size and runs body once on it. Called once per object:
    // false when already started, for an empty body or when the platform refused the thread.
    bool Start(std::function<void()> body);

    // Asks the body to end, wakes its sleeps and waits until it has returned. Returns at once
    // when the thread was never started; from the body itself it only asks (a thread cannot
    // join itself). Safe to call more than once.
    void Terminate();

    // Asks the body to end without waiting.
    void RequestStop();
    bool IsStopRequested() const { return m_stopSource.stop_requested(); }
    // Stop token for waits that must end on a stop request (TCPClient::Connect).
    std::stop_token GetStopToken() const { return m_stopSource.get_token(); }

    // Sleeps nMilliseconds, or less when a stop is requested or Wake is called. False when
    // stopping, true otherwise.
    bool SleepUnlessStopped(uint32_t nMilliseconds);
    // Ends the body's current (or next) sleep early, without asking it to stop: for news that
    // the body should look at now rather than at the end of its pass.
    void Wake();

    bool IsStarted() const { return m_bStarted.load(); }
    // True from Start until the body has returned.
    bool IsRunning() const { return m_bRunning.load(); }

    const char* GetName() const { return m_szName; }
    int GetPriority() const { return m_nPriority; }
    uint32_t GetStackSize() const { return m_nStackSize; }

private:
    static void* Trampoline(void* pThis);
    bool Launch(); // creates the platform thread

    pthread_t m_hThread{};
    char m_szName[NAME_CAPACITY] = {};
    int m_nPriority = 0;
    uint32_t m_nStackSize = DEFAULT_STACK_SIZE;

    std::function<void()> m_body;
    std::stop_source m_stopSource;
    std::atomic<bool> m_bStarted{false};
    std::atomic<bool> m_bRunning{false};
    std::mutex m_joinMutex; // one joiner at a time
    bool m_bJoined = false; // under m_joinMutex
    std::mutex m_sleepMutex;
    std::condition_variable m_wake;
    bool m_bWakeRequest = false; // under m_sleepMutex
};
