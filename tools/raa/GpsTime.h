#pragma once
// UTC to GPS time. GPS time runs without leap seconds from 1980-01-06 00:00:00 UTC, so it is
// ahead of UTC by the leap seconds inserted since; point clouds store it as "adjusted standard
// GPS time", GPS seconds less 10^9, to keep fractions of a microsecond in a double.

#include "tools/raa/Units.h"

#include <chrono>
#include <cstdint>

namespace gpstime
{

using namespace std::chrono;

// Seconds since 1970 of a date at midnight UTC.
constexpr int64_t UnixSeconds(int nYear, unsigned nMonth, unsigned nDay)
{
    return static_cast<int64_t>(
               sys_days(year{nYear} / month{nMonth} / day{nDay}).time_since_epoch().count()) *
           86400;
}

// The first second of UTC at which GPS time is ahead by one more second: the leap seconds of
// 1981 to 2016 (IERS Bulletin C; none announced since the end of 2016).
inline constexpr int64_t LEAP_SECOND_STARTS[] = {
    UnixSeconds(1981, 7, 1), UnixSeconds(1982, 7, 1), UnixSeconds(1983, 7, 1),
    UnixSeconds(1985, 7, 1), UnixSeconds(1988, 1, 1), UnixSeconds(1990, 1, 1),
    UnixSeconds(1991, 1, 1), UnixSeconds(1992, 7, 1), UnixSeconds(1993, 7, 1),
    UnixSeconds(1994, 7, 1), UnixSeconds(1996, 1, 1), UnixSeconds(1997, 7, 1),
    UnixSeconds(1999, 1, 1), UnixSeconds(2006, 1, 1), UnixSeconds(2009, 1, 1),
    UnixSeconds(2012, 7, 1), UnixSeconds(2015, 7, 1), UnixSeconds(2017, 1, 1)};

inline constexpr int64_t GPS_EPOCH_UNIX_SECONDS = UnixSeconds(1980, 1, 6);
// What adjusted standard GPS time subtracts from GPS seconds.
inline constexpr int64_t ADJUSTED_GPS_OFFSET_SECONDS = 1000000000;

// GPS time less UTC, seconds, at nUtcSeconds since 1970.
constexpr int64_t LeapSeconds(int64_t nUtcSeconds)
{
    int64_t nLeap = 0;
    for (const int64_t nStart : LEAP_SECOND_STARTS)
    {
        nLeap += nUtcSeconds >= nStart ? 1 : 0;
    }
    return nLeap;
}

// Adjusted standard GPS time, seconds, of nUtcNs nanoseconds since 1970 UTC. Whole seconds and
// the fraction are added as doubles, not the nanoseconds divided (8e17 ns do not fit a double's
// 53 bits).
inline double AdjustedStandardGpsTime(int64_t nUtcNs)
{
    int64_t nUtcSeconds = nUtcNs / NS_PER_SECOND;
    int64_t nFractionNs = nUtcNs % NS_PER_SECOND;
    if (nFractionNs < 0)
    {
        nFractionNs += NS_PER_SECOND;
        --nUtcSeconds;
    }
    const int64_t nAdjustedSeconds = nUtcSeconds - GPS_EPOCH_UNIX_SECONDS +
                                     LeapSeconds(nUtcSeconds) - ADJUSTED_GPS_OFFSET_SECONDS;
    return static_cast<double>(nAdjustedSeconds) +
           static_cast<double>(nFractionNs) / static_cast<double>(NS_PER_SECOND);
}

} // namespace gpstime
