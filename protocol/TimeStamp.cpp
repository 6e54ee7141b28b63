/*
 * Fills, checks, compares and converts calendar time stamps whose month counts from 0 and whose
 * year may be stored either in full or as years since 1900. GetFullYear settles the year form, and
 * the other functions read the year through it. SetFromCalendar derives the day of the year, which
 * IsValidTimeStamp later recomputes and compares. No time zone is applied after the clock has been
 * read as local time.
 */
#include "protocol/TimeStamp.h"

#include <cstring>
#include <ctime>

namespace
{
constexpr int DAYS_IN_MONTH[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

constexpr uint32_t NANOSECONDS_PER_SECOND = 1000000000u;
constexpr int LAST_HOUR = 23;
constexpr int LAST_MINUTE = 59;
constexpr int LAST_SECOND = 60; // a leap second
constexpr int64_t SECONDS_PER_MINUTE = 60;
constexpr int64_t SECONDS_PER_HOUR = 3600;
constexpr int64_t SECONDS_PER_DAY = 86400;

bool IsLeapYear(int nFullYear)
{
    return nFullYear % 4 == 0 && (nFullYear % 100 != 0 || nFullYear % 400 == 0);
}

int Sign(int64_t nDifference)
{
    return nDifference < 0 ? -1 : (nDifference > 0 ? 1 : 0);
}

// nDayOfMonth plus the lengths of the months before nMonth0 (0..11), February counted as 29
// days in a leap year.
int DayOfYear(int nFullYear, int nMonth0, int nDayOfMonth)
{
    int nDays = nDayOfMonth;
    const bool bLeap = IsLeapYear(nFullYear);
    // The limit of 12 keeps the table index in range, as SetFromCalendar passes on an unchecked
    // month.
    for (int i = 0; i < nMonth0 && i < 12; ++i)
    {
        nDays += (i == 1 && bLeap) ? 29 : DAYS_IN_MONTH[i];
    }
    return nDays;
}

// Days from 1 January 1970 to the given date of the proleptic Gregorian calendar, month 1..12.
int64_t DaysFrom1970(int64_t nFullYear, int64_t nMonth1, int64_t nDayOfMonth)
{
    // Years counted from 1 March, so that a leap day ends its year.
    const int64_t nYear = nFullYear - (nMonth1 <= 2 ? 1 : 0);
    // Division truncates towards zero, so negative years are shifted to round down: year -1 gives
    // -400 / 400 = -1.
    const int64_t nEra = (nYear >= 0 ? nYear : nYear - 399) / 400;
    const int64_t nYearOfEra = nYear - nEra * 400;
    const int64_t nDayOfYear = (153 * (nMonth1 + (nMonth1 > 2 ? -3 : 9)) + 2) / 5 + nDayOfMonth - 1;
    // For 1 January 1970 the year is 1969: era 4, year of era 369, day of year 306. That gives
    // 134685 + 92 - 3 + 306 = 135080, and 4 * 146097 + 135080 - 719468 = 0.
    const int64_t nDayOfEra = nYearOfEra * 365 + nYearOfEra / 4 - nYearOfEra / 100 + nDayOfYear;
    constexpr int64_t DAYS_FROM_ERA_TO_1970 = 719468;
    return nEra * 146097 + nDayOfEra - DAYS_FROM_ERA_TO_1970;
}
} // namespace

bool IsValidTimeStamp(const TimeStamp& timeStamp)
{
    const int nFullYear = timeStamp.GetFullYear();
    // The month has to be checked here, before it indexes DAYS_IN_MONTH.
    if (nFullYear < MIN_VALID_FULL_YEAR || nFullYear > MAX_VALID_FULL_YEAR || timeStamp.nMonth > 11)
    {
        return false;
    }
    const bool bLeap = IsLeapYear(nFullYear);
    const int nDaysInMonth =
        (timeStamp.nMonth == 1 && bLeap) ? 29 : DAYS_IN_MONTH[timeStamp.nMonth];
    return timeStamp.nDay >= 1 && timeStamp.nDay <= nDaysInMonth &&
           timeStamp.nDayOfYear == DayOfYear(nFullYear, timeStamp.nMonth, timeStamp.nDay) &&
           timeStamp.nHour <= LAST_HOUR && timeStamp.nMinute <= LAST_MINUTE &&
           timeStamp.nSecond <= LAST_SECOND && timeStamp.nNanoSec < NANOSECONDS_PER_SECOND;
}

int64_t CalendarSeconds(const TimeStamp& timeStamp)
{
    // Nanoseconds are left out, and second 60 yields the same count as second 0 of the next
    // minute.
    const int64_t nDays =
        DaysFrom1970(timeStamp.GetFullYear(), timeStamp.nMonth + 1, timeStamp.nDay);
    return nDays * SECONDS_PER_DAY + timeStamp.nHour * SECONDS_PER_HOUR +
           timeStamp.nMinute * SECONDS_PER_MINUTE + timeStamp.nSecond;
}

int CompareTimeStamps(const TimeStamp& a, const TimeStamp& b)
{
    // Most significant field first, as the first difference decides. The 64-bit type keeps the
    // unsigned nanoseconds from wrapping when subtracted. Years 124 and 2024 compare equal, and
    // nDayOfYear is ignored.
    const int64_t fields[][2] = {{a.GetFullYear(), b.GetFullYear()},
                                 {a.nMonth, b.nMonth},
                                 {a.nDay, b.nDay},
                                 {a.nHour, b.nHour},
                                 {a.nMinute, b.nMinute},
                                 {a.nSecond, b.nSecond},
                                 {a.nNanoSec, b.nNanoSec}};
    for (const auto& field : fields)
    {
        if (field[0] != field[1])
        {
            return Sign(field[0] - field[1]);
        }
    }
    return 0;
}

TimeStamp::TimeStamp()
{
    SetToLocalTime();
}

void TimeStamp::SetToLocalTime()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    SetFromCalendar(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                    local.tm_min, local.tm_sec, static_cast<int>(now.tv_nsec / 1000000));
}

void TimeStamp::SetFromCalendar(int nFullYear, int nMonth1, int nDayOfMonth, int nHourOfDay,
                                int nMinuteOfHour, int nSecondOfMinute, int nMilliseconds)
{
    nYear = static_cast<uint16_t>(nFullYear - 1900);
    nMonth = static_cast<uint8_t>(nMonth1 - 1);
    nDay = static_cast<uint8_t>(nDayOfMonth);
    // Reads nYear and nMonth, so both must already be set. 1 March 2024 gives 31 + 29 + 1 = 61.
    nDayOfYear = static_cast<uint16_t>(DayOfYear(GetFullYear(), nMonth, nDayOfMonth));
    nHour = static_cast<uint16_t>(nHourOfDay);
    nMinute = static_cast<uint8_t>(nMinuteOfHour);
    nSecond = static_cast<uint8_t>(nSecondOfMinute);
    nNanoSec = static_cast<uint32_t>(nMilliseconds) * 1000000u;
}

int TimeStamp::GetFullYear() const
{
    // A stored 124 becomes 2024, while a stored 2024 is returned unchanged.
    return nYear < 1000 ? nYear + 1900 : nYear;
}

TimeStamp TimeStamp::FromBytes(const uint8_t* pBytes)
{
    // The constructor reads the clock, but the copy then replaces every byte. The result is not
    // checked; IsValidTimeStamp does that.
    TimeStamp timeStamp;
    std::memcpy(&timeStamp, pBytes, sizeof(timeStamp));
    return timeStamp;
}
