/*
 * Checks a 14-byte calendar time stamp: how its fields are laid out and read, how it is filled
 * from a date or from the clock, and how stamps are validated, turned into seconds and ordered.
 * The tests build a stamp with FromBytes, SetFromCalendar or the default constructor, often
 * overwrite single raw fields to reach states the setter would not give, and then compare getters
 * or the free functions with literal values. Raw nMonth counts from 0 while SetFromCalendar and
 * GetMonth count from 1, so both numberings appear in the tables. The tests share no state and can
 * run in any order.
 */
#include "protocol/TimeStamp.h"

#include "tests/support/HexBytes.h"

#include <gtest/gtest.h>

#include <ctime>

namespace
{

// The month is 1..12 here. Milliseconds are passed as 0, so a case that needs nanoseconds sets
// nNanoSec afterwards. Values go through unchecked, which the leap-second case relies on when it
// passes second 60.
TimeStamp MakeStamp(int nYear, int nMonth1, int nDay, int nHour, int nMinute, int nSecond)
{
    TimeStamp time;
    time.SetFromCalendar(nYear, nMonth1, nDay, nHour, nMinute, nSecond, 0);
    return time;
}

// The 14 bytes of a scan line's time stamp, field by field.
TEST(TimeStampTest, FieldsAreReadAtTheirOffsets)
{
    // Multi-byte fields are little-endian: 6D 01 is 0x016D = 365, and FF C9 9A 3B is 0x3B9AC9FF =
    // 999999999. The month byte 0B is 11 counted from 0, so GetMonth must give 12.
    const std::vector<uint8_t> vecBytes =
        HexBytes("7E 00 | 0B | 1F | 6D 01 | 17 00 | 3B | 3A | FF C9 9A 3B");
    const TimeStamp timeStamp = TimeStamp::FromBytes(vecBytes.data());
    EXPECT_EQ(Val(timeStamp.nYear), 126);
    EXPECT_EQ(timeStamp.GetFullYear(), 2026);
    EXPECT_EQ(timeStamp.GetMonth(), 12);
    EXPECT_EQ(timeStamp.GetDay(), 31);
    EXPECT_EQ(timeStamp.GetDayOfYear(), 365);
    EXPECT_EQ(timeStamp.GetHour(), 23);
    EXPECT_EQ(timeStamp.GetMinute(), 59);
    EXPECT_EQ(timeStamp.GetSecond(), 58);
    EXPECT_EQ(timeStamp.GetNanoSec(), 999999999u);
    // Comparing the whole object with the input also pins its size to 14 bytes: padding between
    // fields or at the end would make the two vectors differ.
    EXPECT_EQ(BytesOf(&timeStamp, sizeof(timeStamp)), vecBytes);
}

// Years since 1900 and full years (the replayed form) both give the full year.
TEST(TimeStampTest, FullYearFromBothStoredForms)
{
    TimeStamp timeStamp;
    struct Case
    {
        uint16_t nStored;
        int nFull;
    };
    // 999 and 1000 pin the boundary between the forms: 999 is still an offset, 999 + 1900 = 2899,
    // while 1000 is already taken as a full year.
    const Case cases[] = {{126, 2026}, {2026, 2026}, {0, 1900}, {999, 2899}, {1000, 1000}};
    for (const Case& c : cases)
    {
        timeStamp.nYear = c.nStored;
        EXPECT_EQ(timeStamp.GetFullYear(), c.nFull) << "stored " << c.nStored;
    }
}

// Day of year from the month table, February with 29 days only in leap years.
TEST(TimeStampTest, DayOfYearCountsLeapYears)
{
    struct Case
    {
        int nYear, nMonth, nDay;
        int nDayOfYear;
    };
    // For 1 March the sum is 31 + 29 + 1 = 61 in a leap year and 31 + 28 + 1 = 60 otherwise, so
    // that date shows whether February was counted rightly.
    const Case cases[] = {
        {2024, 3, 1, 61}, // leap year
        {1900, 3, 1, 60}, // divisible by 100, not by 400
        {2000, 3, 1, 61}, // divisible by 400
        {2023, 3, 1, 60},    {2024, 1, 1, 1},   {2024, 12, 31, 366},
        {2025, 12, 31, 365}, {2024, 2, 29, 60},
    };
    // One stamp serves all cases, so a day of year left over from the previous date would show up
    // as a failure.
    TimeStamp timeStamp;
    for (const Case& c : cases)
    {
        // The last argument is in milliseconds: 4 must be stored as 4000000 nanoseconds.
        timeStamp.SetFromCalendar(c.nYear, c.nMonth, c.nDay, 1, 2, 3, 4);
        EXPECT_EQ(Val(timeStamp.nDayOfYear), c.nDayOfYear)
            << c.nYear << "-" << c.nMonth << "-" << c.nDay;
        EXPECT_EQ(Val(timeStamp.nMonth), c.nMonth - 1);
        EXPECT_EQ(Val(timeStamp.nYear), c.nYear - 1900);
        EXPECT_EQ(Val(timeStamp.nNanoSec), 4000000u);
    }
}

// A new time stamp holds the local wall-clock time.
TEST(TimeStampTest, ConstructionReadsTheLocalClock)
{
    // Bracketed with the clock the stamp reads: time() reads a coarser one, which can still be
    // in the second before.
    const auto seconds = []
    {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        return now.tv_sec;
    };
    const std::time_t tBefore = seconds();
    const TimeStamp timeStamp;
    const std::time_t tAfter = seconds();
    bool bMatched = false;
    // The second may turn over between the two clock readings, so the stamp may match any second
    // from tBefore to tAfter. All fields must match the same candidate, which rules out a stamp
    // mixed from two different seconds.
    for (std::time_t t = tBefore; t <= tAfter && !bMatched; ++t)
    {
        std::tm local{};
        localtime_r(&t, &local);
        bMatched =
            timeStamp.GetFullYear() == local.tm_year + 1900 &&
            timeStamp.GetMonth() == local.tm_mon + 1 && timeStamp.GetDay() == local.tm_mday &&
            timeStamp.GetDayOfYear() == local.tm_yday + 1 && timeStamp.GetHour() == local.tm_hour &&
            timeStamp.GetMinute() == local.tm_min && timeStamp.GetSecond() == local.tm_sec;
    }
    EXPECT_TRUE(bMatched);
    EXPECT_LT(timeStamp.GetNanoSec(), 1000000000u);
    // The clock's time is kept to whole milliseconds, so the nanoseconds must be a multiple of
    // 1000000.
    EXPECT_EQ(timeStamp.GetNanoSec() % 1000000u, 0u);
}

} // namespace

namespace
{

// Which stamps are a real date and time; the head's form (years since 1900, month 0..11).
TEST(TimeStampTest, ValidityOfDatesAndTimes)
{
    struct Case
    {
        const char* pchName;
        // A plain function pointer, so the lambdas in the table cannot capture anything; each
        // works only on the stamp it is handed.
        void (*change)(TimeStamp&);
        bool bValid;
    };
    const Case cases[] = {
        {"an ordinary stamp", [](TimeStamp&) {}, true},
        {"full-year form", [](TimeStamp& t) { t.nYear = 2026; }, true},
        {"29 February of a leap year",
         [](TimeStamp& t) { t.SetFromCalendar(2024, 2, 29, 0, 0, 0, 0); }, true},
        {"29 February of another year",
         [](TimeStamp& t) { t.SetFromCalendar(2025, 2, 29, 0, 0, 0, 0); }, false},
        {"31 April", [](TimeStamp& t) { t.SetFromCalendar(2026, 4, 31, 0, 0, 0, 0); }, false},
        {"the last instant of a day",
         [](TimeStamp& t)
         {
             // Second 60 is accepted as a leap second, and the largest nanosecond value may go
             // with it; second 61 is refused further down.
             t.SetFromCalendar(2026, 12, 31, 23, 59, 60, 0);
             t.nNanoSec = 999999999u;
         },
         true},
        {"all zero",
         [](TimeStamp& t) { t = TimeStamp::FromBytes(std::vector<uint8_t>(14).data()); }, false},
        {"hour 65535", [](TimeStamp& t) { t.nHour = 65535; }, false},
        {"hour 24", [](TimeStamp& t) { t.nHour = 24; }, false},
        {"minute 60", [](TimeStamp& t) { t.nMinute = 60; }, false},
        {"second 61", [](TimeStamp& t) { t.nSecond = 61; }, false},
        {"10^9 nanoseconds", [](TimeStamp& t) { t.nNanoSec = 1000000000u; }, false},
        {"month 0 of 1..12 (255)", [](TimeStamp& t) { t.nMonth = 255; }, false},
        {"month 13 of 1..12 (12)", [](TimeStamp& t) { t.nMonth = 12; }, false},
        {"day 0", [](TimeStamp& t) { t.nDay = 0; }, false},
        {"day 32", [](TimeStamp& t) { t.nDay = 32; }, false},
        {"year 1969", [](TimeStamp& t) { t.nYear = 69; }, false},
        {"year 1970", [](TimeStamp& t) { t.nYear = 70; }, true},
        {"year 65535", [](TimeStamp& t) { t.nYear = 65535; }, false},
        {"day of year 65535", [](TimeStamp& t) { t.nDayOfYear = 65535; }, false},
        {"day of year 0", [](TimeStamp& t) { t.nDayOfYear = 0; }, false},
        {"day of year of the day before", [](TimeStamp& t) { --t.nDayOfYear; }, false},
        {"day of year of the day after", [](TimeStamp& t) { ++t.nDayOfYear; }, false},
        {"day of year counted from 0", [](TimeStamp& t) { t.nDayOfYear = 220; }, false},
        {"day of year 221 of 9 August", [](TimeStamp& t) { t.nDayOfYear = 221; }, true},
        {"31 December of a leap year is day 366",
         [](TimeStamp& t) { t.SetFromCalendar(2024, 12, 31, 0, 0, 0, 0); }, true},
        {"day 366 of a common year",
         [](TimeStamp& t)
         {
             // The setter stores 365 here; 366 is then forced in, a number that exists only in
             // leap years.
             t.SetFromCalendar(2026, 12, 31, 0, 0, 0, 0);
             t.nDayOfYear = 366;
         },
         false},
        {"1 March of a leap year given the common year's day",
         [](TimeStamp& t)
         {
             // 1 March 2024 is day 61, so 60, right for a common year, must be refused.
             t.SetFromCalendar(2024, 3, 1, 0, 0, 0, 0);
             t.nDayOfYear = 60;
         },
         false},
        {"the full-year form judges the day of year by the same year",
         [](TimeStamp& t)
         {
             t.SetFromCalendar(2024, 12, 31, 0, 0, 0, 0);
             t.nYear = 2024;
         },
         true},
    };
    for (const Case& c : cases)
    {
        TimeStamp timeStamp;
        // Every case starts again from a valid stamp, 9 August 2026, whose day of year is 212 + 9
        // = 221. A refusal therefore comes from the case's own change.
        timeStamp.SetFromCalendar(2026, 8, 9, 10, 20, 30, 400);
        c.change(timeStamp);
        EXPECT_EQ(IsValidTimeStamp(timeStamp), c.bValid) << c.pchName;
    }
}

// Seconds from 1970 on the stamp's own scale, so that the difference of two stamps is the time
// between them over days, months and years.
TEST(TimeStampTest, CalendarSecondsCountFrom1970)
{
    struct Case
    {
        const char* pchName;
        TimeStamp time;
        int64_t nSeconds;
    };
    const auto fullYear = [](TimeStamp t)
    {
        // Only the stored year changes form, for example 126 to 2026; the date and time stay the
        // same.
        t.nYear = static_cast<uint16_t>(t.GetFullYear());
        return t;
    };
    const Case cases[] = {
        {"the start", MakeStamp(1970, 1, 1, 0, 0, 0), 0},
        {"a day and a second on", MakeStamp(1970, 1, 2, 0, 0, 1), 86401},
        {"29 February 2024, 12:34:56", MakeStamp(2024, 2, 29, 12, 34, 56), 1709210096},
        {"1 March 2024", MakeStamp(2024, 3, 1, 0, 0, 0), 1709251200},
        {"1 March 2100 (2100 has no 29 February)", MakeStamp(2100, 3, 1, 0, 0, 0), 4107542400},
        {"full-year form", fullYear(MakeStamp(2026, 8, 9, 10, 20, 30)), 1786270830},
        {"the last valid year, in full-year form",
         []
         {
             TimeStamp t = MakeStamp(2026, 12, 31, 23, 59, 59);
             // The year is written directly because the offset form cannot express it: 9999 - 1900
             // = 8099 would be read back as the full year 8099. The day of year stays right, since
             // 2026 and 9999 are both common years.
             t.nYear = 9999;
             return t;
         }(),
         253402300799},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(CalendarSeconds(c.time), c.nSeconds) << c.pchName;
    }
    // A leap second is the next minute's first, and nanoseconds do not count.
    TimeStamp leap = MakeStamp(2026, 12, 31, 23, 59, 60);
    // The nanoseconds must be dropped, not rounded up, or the result would be one second past
    // midnight.
    leap.nNanoSec = 999999999u;
    EXPECT_EQ(CalendarSeconds(leap), CalendarSeconds(MakeStamp(2027, 1, 1, 0, 0, 0)));
}

// Date and time order, field by field from the year down; both year forms compare alike.
TEST(TimeStampTest, CompareOrdersByDateAndTime)
{
    TimeStamp base;
    base.SetFromCalendar(2026, 8, 9, 10, 20, 30, 400);
    struct Case
    {
        const char* pchName;
        void (*change)(TimeStamp&);
        int nOrder; // of the changed stamp against base
    };
    const Case cases[] = {
        {"same", [](TimeStamp&) {}, 0},
        {"same in full-year form", [](TimeStamp& t) { t.nYear = 2026; }, 0},
        {"a nanosecond later", [](TimeStamp& t) { ++t.nNanoSec; }, 1},
        {"a second earlier", [](TimeStamp& t) { --t.nSecond; }, -1},
        {"next day, earlier hour",
         [](TimeStamp& t)
         {
             // The day of year stays at 221, so the order has to come from the day of the month;
             // otherwise hour 0 against 10 would make this stamp the earlier one.
             ++t.nDay;
             t.nHour = 0;
         },
         1},
        {"previous year, later month",
         [](TimeStamp& t)
         {
             // 126 becomes 125, December 2025 against August 2026: the year must decide before the
             // month is looked at.
             --t.nYear;
             t.nMonth = 11;
         },
         -1},
    };
    for (const Case& c : cases)
    {
        TimeStamp changed = base;
        c.change(changed);
        EXPECT_EQ(CompareTimeStamps(changed, base), c.nOrder) << c.pchName;
        // Swapping the arguments must flip the sign exactly, so the result has to be -1, 0 or 1
        // and not just some negative or positive number.
        EXPECT_EQ(CompareTimeStamps(base, changed), -c.nOrder) << c.pchName;
    }
}

} // namespace
