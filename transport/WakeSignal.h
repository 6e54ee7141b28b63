#pragma once
// A wake-up that a thread waiting on a socket can wait on at the same time (an eventfd): another
// thread signals it, the waiting thread sees its descriptor readable and clears it.

class WakeSignal
{
public:
    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    // Any thread: makes the descriptor readable until Clear.
    void Signal();
    // The waiting thread: takes the signal back.
    void Clear();
    // The descriptor to poll for reading; -1 when none could be created (never readable).
    int GetHandle() const { return m_hEvent; }

private:
    int m_hEvent = -1;
};
