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

static_assert(sizeof(TimeStamp) == NR_TIME_STAMP_SIZE);
static_assert(offsetof(TimeStamp, nMonth) == 2);
static_assert(offsetof(TimeStamp, nDay) == 3);
static_assert(offsetof(TimeStamp, nDayOfYear) == 4);
static_assert(offsetof(TimeStamp, nHour) == 6);
static_assert(offsetof(TimeStamp, nMinute) == 8);
static_assert(offsetof(TimeStamp, nSecond) == 9);
static_assert(offsetof(TimeStamp, nNanoSec) == 10);
