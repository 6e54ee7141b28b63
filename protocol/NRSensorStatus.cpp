/*
 * Overlays the 180 received bytes on the packed struct, and tests for the empty status bytewise,
 * so a non-zero reserved byte also makes it non-empty.
 */
#include "protocol/NRSensorStatus.h"

#include <algorithm>
#include <cstring>
#include <iterator>

bool NRSensorStatus::IsEmpty() const
{
    uint8_t chBytes[NR_SENSOR_STATUS_SIZE];
    std::memcpy(chBytes, this, sizeof(chBytes));
    return std::all_of(std::begin(chBytes), std::end(chBytes), [](uint8_t n) { return n == 0; });
}

NRSensorStatus NRSensorStatus::FromBytes(const uint8_t* pBytes)
{
    NRSensorStatus status;
    std::memcpy(&status, pBytes, sizeof(status));
    return status;
}
