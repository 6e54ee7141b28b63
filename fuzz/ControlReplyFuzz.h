#pragma once
// The input of the control-reply target, shared with the seed maker: the replies of one second
// of both heads' control and text channels, back to back, each exactly as its payload arrives.
// A short input leaves the rest zero (an all-zero status is "no status").

#include "protocol/NRSensorCalibration.h"
#include "protocol/NRSensorStatus.h"
#include "protocol/NRTextPayload.h"
#include "transport/LogLevel.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace ControlReplyInput
{

constexpr size_t OFFSET_STATUS1 = 0;
constexpr size_t OFFSET_STATUS2 = OFFSET_STATUS1 + NR_SENSOR_STATUS_SIZE;
// One byte of connection flags: bit 0/1 head 1/2 selected, bit 2/3 head 1/2 connected, bit 4
// the previous system state, bit 6 the calibration's head (0: 1, 1: 2); the next byte picks the
// level of a plain log message of head 1's text from LEVELS (its value modulo their count).
constexpr size_t OFFSET_FLAGS = OFFSET_STATUS2 + NR_SENSOR_STATUS_SIZE;
constexpr size_t OFFSET_LEVEL = OFFSET_FLAGS + 1;
constexpr size_t OFFSET_CALIBRATION = OFFSET_LEVEL + 1;
constexpr size_t OFFSET_TEXT1 = OFFSET_CALIBRATION + NR_CALIBRATION_SIZE;
constexpr size_t OFFSET_TEXT2 = OFFSET_TEXT1 + NR_TEXT_PAYLOAD_SIZE;
constexpr size_t SIZE = OFFSET_TEXT2 + NR_TEXT_PAYLOAD_SIZE;
static_assert(SIZE == 1326);

inline constexpr std::array<LogLevel, 7> LEVELS{
    LogLevel::Sensor, LogLevel::Info,  LogLevel::Warning, LogLevel::Error,
    LogLevel::Head1,  LogLevel::Head2, LogLevel::FileOnly};

// The level byte that picks level.
inline constexpr uint8_t LevelByte(LogLevel level)
{
    uint8_t nByte = 0;
    while (nByte < LEVELS.size() && LEVELS[nByte] != level)
        ++nByte;
    return nByte;
}

} // namespace ControlReplyInput
