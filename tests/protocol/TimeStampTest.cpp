#include "protocol/TimeStamp.h"

#include "tests/support/HexBytes.h"

#include <gtest/gtest.h>

#include <ctime>

namespace
{

// The 14 bytes of a scan line's time stamp, field by field.
TEST(TimeStampTest, FieldsAreReadAtTheirOffsets)
{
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
    const Case cases[] = {
        {2024, 3, 1, 61}, // leap year
        {1900, 3, 1, 60}, // divisible by 100, not by 400
        {2000, 3, 1, 61}, // divisible by 400
        {2023, 3, 1, 60},    {2024, 1, 1, 1},   {2024, 12, 31, 366},
        {2025, 12, 31, 365}, {2024, 2, 29, 60},
    };
    TimeStamp timeStamp;
    for (const Case& c : cases)
    {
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
    const std::time_t tBefore = std::time(nullptr);
    const TimeStamp timeStamp;
    const std::time_t tAfter = std::time(nullptr);
    bool bMatched = false;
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
    EXPECT_EQ(timeStamp.GetNanoSec() % 1000000u, 0u);
}

} // namespace
