#include "archive/ReplayPacer.h"

#include <algorithm>
#include <cmath>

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

void ReplayPacer::Restart()
{
    m_bStarted = false;
    m_heads[0] = HeadLine{};
    m_heads[1] = HeadLine{};
}

double ReplayPacer::LineSecondsAt(Clock::time_point t) const
{
    return m_fAnchorSeconds +
           std::chrono::duration<double>(t - m_anchor).count() * m_nFactor / m_fTimeScale;
}

ReplayPacer::Clock::time_point ReplayPacer::DueOnLine(double fLineSeconds) const
{
    return m_anchor + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                          (fLineSeconds - m_fAnchorSeconds) * m_fTimeScale / m_nFactor));
}

void ReplayPacer::PlaceHead(HeadLine& head, const HeadLine& other, double fRecordedSeconds,
                            Clock::time_point now) const
{
    const double fNow = LineSecondsAt(now);
    // Both heads usually run on one clock: a head's first line, or its first after a gap (as
    // when the recording of both was interrupted), within the skew of the other head's time line
    // joins it, so that the heads play side by side as recorded. After a step back of its own
    // clock, or off the other's line, a head goes on from now on its own, which keeps its lines
    // evenly paced; the other head is not moved.
    const bool bMayJoin = !head.bShown || fRecordedSeconds > head.fLastSeconds;
    if (bMayJoin && other.bPlaced &&
        std::abs(fRecordedSeconds - other.fOffset - fNow) <= MAX_HEAD_SKEW_S)
    {
        head.fOffset = other.fOffset;
    }
    else
    {
        head.fOffset = fRecordedSeconds - fNow; // due now
    }
    head.bPlaced = true;
}

ReplayPacer::Clock::time_point ReplayPacer::GetDueTime(int nHead, double fRecordedSeconds,
                                                       ReplaySpeed eSpeed, Clock::time_point now)
{
    const uint32_t nFactor = ReplaySpeedFactor(eSpeed);
    if (nFactor == 0)
    {
        Restart(); // a paced speed chosen later starts from the line then
        return now;
    }
    HeadLine& head = m_heads[HeadIndex(nHead)];
    if (!m_bStarted)
    {
        Restart(); // forgets the heads of lines shown unpaced (at Max)
        m_bStarted = true;
        m_nFactor = nFactor;
        m_anchor = now;
        m_fAnchorSeconds = fRecordedSeconds;
        m_latestDue = now;
        head.bPlaced = true;
        head.fOffset = 0.0;
        return now;
    }
    if (nFactor != m_nFactor)
    {
        // The line goes on from where it is now, at the new speed.
        m_fAnchorSeconds = LineSecondsAt(now);
        m_anchor = now;
        m_nFactor = nFactor;
    }

    const bool bOnItsLine =
        head.bPlaced && (!head.bShown || (fRecordedSeconds >= head.fLastSeconds &&
                                          fRecordedSeconds - head.fLastSeconds <= MAX_PACED_GAP_S));
    if (!bOnItsLine)
    {
        PlaceHead(head, m_heads[1 - HeadIndex(nHead)], fRecordedSeconds, now);
    }
    Clock::time_point due = DueOnLine(fRecordedSeconds - head.fOffset);

    // Behind: later than the line's due time and than the latest due time of a line shown. A
    // line of one head that waited in the file behind the other head's packet is late only
    // against its own due time, the replay is not behind. The whole line moves on, so that both
    // heads keep their places on it.
    const auto late = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(MAX_LATE_S * m_fTimeScale));
    const auto behind = now - std::max(due, m_latestDue);
    if (behind > late)
    {
        m_anchor += behind;
        m_latestDue += behind;
        due += behind;
    }
    return due;
}

void ReplayPacer::LineShown(int nHead, double fRecordedSeconds, Clock::time_point due)
{
    HeadLine& head = m_heads[HeadIndex(nHead)];
    head.bShown = true;
    head.fLastSeconds = fRecordedSeconds;
    if (m_bStarted && due > m_latestDue)
    {
        m_latestDue = due;
    }
}
