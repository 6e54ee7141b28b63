/*
 * Turns recorded time stamps into wall-clock due times. RecordedSeconds puts stamps on one
 * continuous scale, GetDueTime adds the scaled difference to the previous due time, and LineShown
 * stores the base for the next call. GetDueTime changes no state, so a line can be asked about
 * again before it is shown.
 */
#include "archive/ReplayPacer.h"

namespace
{

constexpr double SECONDS_PER_DAY = 86400.0;
constexpr double NANOSECONDS_PER_SECOND = 1e9;

// Days from 1 March of year 0 in the proleptic Gregorian calendar, for any month number (one
// outside 1..12 counts on into the next years or back).
int64_t DaysFromCivil(int64_t nYear, int64_t nMonth1, int64_t nDay)
{
    nYear += (nMonth1 - 1) / 12;
    nMonth1 = (nMonth1 - 1) % 12 + 1;
    // Division truncates toward zero, so month 0 arrives here as 0 and becomes month 12 of the
    // year before.
    if (nMonth1 <= 0)
    {
        nMonth1 += 12;
        nYear -= 1;
    }
    nYear -= nMonth1 <= 2 ? 1 : 0;
    const int64_t nEra = (nYear >= 0 ? nYear : nYear - 399) / 400;
    const int64_t nYearOfEra = nYear - nEra * 400;
    // March counts as month 0, which puts the leap day last: 1 April gives (153 + 2) / 5 + 0 = 31.
    const int64_t nDayOfYear = (153 * (nMonth1 + (nMonth1 > 2 ? -3 : 9)) + 2) / 5 + nDay - 1;
    const int64_t nDayOfEra = nYearOfEra * 365 + nYearOfEra / 4 - nYearOfEra / 100 + nDayOfYear;
    return nEra * 146097 + nDayOfEra;
}

} // namespace

bool IsReplaySpeed(uint8_t nValue)
{
    for (ReplaySpeed eSpeed :
         {ReplaySpeed::X1, ReplaySpeed::X2, ReplaySpeed::X5, ReplaySpeed::X10, ReplaySpeed::Max})
    {
        if (nValue == static_cast<uint8_t>(eSpeed))
        {
            return true;
        }
    }
    return false;
}

double ReplayPacer::RecordedSeconds(const TimeStamp& replayedTime)
{
    const int64_t nDays = DaysFromCivil(replayedTime.nYear, replayedTime.nMonth, replayedTime.nDay);
    // Near year 2000 the sum is about 6.3e10, where a double resolves roughly 8 microseconds.
    return static_cast<double>(nDays) * SECONDS_PER_DAY + replayedTime.nHour * 3600.0 +
           replayedTime.nMinute * 60.0 + replayedTime.nSecond +
           replayedTime.nNanoSec / NANOSECONDS_PER_SECOND;
}

ReplayPacer::Clock::time_point ReplayPacer::GetDueTime(double fRecordedSeconds, ReplaySpeed eSpeed,
                                                       Clock::time_point now) const
{
    const uint32_t nFactor = ReplaySpeedFactor(eSpeed);
    if (nFactor == 0 || !m_bHasPrevious)
    {
        return now;
    }
    const double fInterval = fRecordedSeconds - m_fPreviousSeconds;
    if (fInterval < 0.0 || fInterval > MAX_PACED_GAP_S)
    {
        return now; // a gap in the recording, or the clock went back: not waited out
    }
    const auto wait = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(fInterval * m_fTimeScale / nFactor));
    const Clock::time_point due = m_previousDue + wait;
    const auto late = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(MAX_LATE_S * m_fTimeScale));
    return due + late < now ? now : due;
}

void ReplayPacer::LineShown(double fRecordedSeconds, Clock::time_point due)
{
    m_bHasPrevious = true;
    m_fPreviousSeconds = fRecordedSeconds;
    m_previousDue = due;
}
