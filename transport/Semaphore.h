#pragma once
// A semaphore with a maximum count of one, created available. Unlike a mutex it has no owner:
// any thread may release it.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class Semaphore
{
public:
    static constexpr uint32_t INFINITE_WAIT = 0xFFFFFFFFu;

    Semaphore() = default;
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Acquires the semaphore; true when acquired within nTimeoutMs (INFINITE_WAIT: no limit).
    bool Wait(uint32_t nTimeoutMs = INFINITE_WAIT);

    // Adds one to the count; false (count unchanged) when the count is already 1.
    bool Release();

private:
    std::mutex m_mutex;
    std::condition_variable m_available;
    int m_nCount = 1;
};

// Holds a semaphore for one scope.
class SemaphoreLock
{
public:
    explicit SemaphoreLock(Semaphore& sem) : m_sem(sem) { m_sem.Wait(); }
    ~SemaphoreLock() { m_sem.Release(); }
    SemaphoreLock(const SemaphoreLock&) = delete;
    SemaphoreLock& operator=(const SemaphoreLock&) = delete;

private:
    Semaphore& m_sem;
};
