/*
 * Elapsed time is the difference of two steady-clock counts, divided by the counts per second
 * worked out at construction.
 */
#include "transport/PerfTimer.h"

#include <chrono>

namespace
{

using CounterClock = std::chrono::steady_clock;

int64_t ReadCounter()
{
    return static_cast<int64_t>(CounterClock::now().time_since_epoch().count());
}

} // namespace

PerfTimer::PerfTimer()
{
    // Integer division, exact when num divides den: a period of 1/1000000000 s gives 1000000000.
    m_tfreq = static_cast<int64_t>(CounterClock::period::den / CounterClock::period::num);
}

void PerfTimer::Restart()
{
    m_nStartCount = ReadCounter();
}

double PerfTimer::ElapsedSeconds() const
{
    const int64_t curTime = ReadCounter();
    return static_cast<double>(curTime - m_nStartCount) / static_cast<double>(m_tfreq);
}
