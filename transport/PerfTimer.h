#pragma once
// Elapsed time over the monotonic clock, for pacing polls. Setting the system clock does not move
// it.

#include <cstdint>

class PerfTimer
{
public:
    // A timer that has never been restarted measures from the clock's count 0 (so its first
    // reading is large and a threshold test passes at once).
    PerfTimer();

    // Starts measuring from now.
    void Restart();

    // Seconds since the last Restart (or since count 0).
    double ElapsedSeconds() const;

private:
    int64_t m_tfreq = 0;       // counts per second
    int64_t m_nStartCount = 0; // counter reading at the last Restart
};
