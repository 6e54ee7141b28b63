#pragma once
// The units the archive tool converts between: time stamps in nanoseconds since 1970, angles in
// degrees for people and radians for the mathematics.

#include <cstdint>
#include <numbers>

inline constexpr int64_t NS_PER_SECOND = 1000000000;
inline constexpr int64_t NS_PER_DAY = 86400 * NS_PER_SECOND;
inline constexpr double RADIANS_PER_DEGREE = std::numbers::pi / 180.0;

// The day (days since 1970) of nanoseconds since 1970, also before 1970.
constexpr int64_t DayOfNs(int64_t nNs)
{
    return nNs >= 0 ? nNs / NS_PER_DAY : -((-nNs + NS_PER_DAY - 1) / NS_PER_DAY);
}
