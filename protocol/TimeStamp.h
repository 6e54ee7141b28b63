#pragma once
// The 14-byte time stamp that opens every raw scan line; also the console's local clock reading.
// Years since 1900 (a stored value of 1000 or more is taken as the full year, the form replayed
// records carry), month 0..11, day 1..31, day of year 1..366, time of day and nanoseconds.

#include "protocol/WireFormat.h"

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t NR_TIME_STAMP_SIZE = 14;

#pragma pack(push, 1)
struct TimeStamp
{
    uint16_t nYear = 0;
    uint8_t nMonth = 0;
    uint8_t nDay = 0;
    uint16_t nDayOfYear = 0;
    uint16_t nHour = 0;
    uint8_t nMinute = 0;
    uint8_t nSecond = 0;
    uint32_t nNanoSec = 0;

    // A new time stamp holds the local wall-clock time.
    TimeStamp();

    // Fills every field from the local wall-clock time (milliseconds resolution).
    void SetToLocalTime();

    // Fills every field from a calendar date and time: nFullYear e.g. 2026, nMonth1 1..12,
    // nDayOfMonth 1..31. The day of year follows from the month table, February counted as 29
    // days in a leap year.
    void SetFromCalendar(int nFullYear, int nMonth1, int nDayOfMonth, int nHourOfDay,
                         int nMinuteOfHour, int nSecondOfMinute, int nMilliseconds);

    // nYear + 1900 while nYear < 1000, else nYear as stored.
    int GetFullYear() const;
    int GetMonth() const { return nMonth + 1; } // 1..12
    int GetDay() const { return nDay; }
    int GetDayOfYear() const { return nDayOfYear; }
    int GetHour() const { return nHour; }
    int GetMinute() const { return nMinute; }
    int GetSecond() const { return nSecond; }
    uint32_t GetNanoSec() const { return nNanoSec; }

    // The 14 bytes at pBytes as a time stamp (the caller guarantees them).
    static TimeStamp FromBytes(const uint8_t* pBytes);
};
#pragma pack(pop)

// Years accepted as a scan line's date (full years): a head whose clock was never set, or a
// stamp of garbage, falls outside, and every year inside gives a four-digit file name.
inline constexpr int MIN_VALID_FULL_YEAR = 1970;
inline constexpr int MAX_VALID_FULL_YEAR = 9999;

// Whether a scan line's time stamp (the head's form: years since 1900 or a full year, month
// 0..11) is a real date and time: year within the limits above, month 0..11, a day the month
// has, the day of year that date has (1..365, 366 for 31 December of a leap year), hour 0..23,
// minute 0..59, second 0..60 (a leap second) and fewer than 10^9 nanoseconds. A day of year
// that disagrees with the date means the head's clock, or the stamp, is broken, whichever
// field is right.
bool IsValidTimeStamp(const TimeStamp& timeStamp);

// The stamp's date and time of day in whole seconds from 1 January 1970 00:00:00 on the stamp's
// own time scale (no time zone is applied; a leap second counts as the next minute's first).
// The head's form, as for IsValidTimeStamp; nanoseconds and the day of year are not used. The
// difference of two stamps is the seconds between them across days, months and years.
int64_t CalendarSeconds(const TimeStamp& timeStamp);

// Orders two time stamps of the same form by date and time (full year, month, day, hour,
// minute, second, nanoseconds; the day of year is not compared): negative when a is earlier,
// 0 when equal, positive when later.
int CompareTimeStamps(const TimeStamp& a, const TimeStamp& b);

static_assert(sizeof(TimeStamp) == NR_TIME_STAMP_SIZE);
static_assert(offsetof(TimeStamp, nMonth) == 2);
static_assert(offsetof(TimeStamp, nDay) == 3);
static_assert(offsetof(TimeStamp, nDayOfYear) == 4);
static_assert(offsetof(TimeStamp, nHour) == 6);
static_assert(offsetof(TimeStamp, nMinute) == 8);
static_assert(offsetof(TimeStamp, nSecond) == 9);
static_assert(offsetof(TimeStamp, nNanoSec) == 10);
