#pragma once
// The calibration block a head returns for every calibration request: 450 bytes, opaque to the
// console. It is stored per head as received and copied into every archive file header.

#include "protocol/WireFormat.h"

#include <cstdint>

inline constexpr uint32_t NR_CALIBRATION_SIZE = 450;

#pragma pack(push, 1)
struct NRSensorCalibration
{
    uint8_t chData[NR_CALIBRATION_SIZE] = {};
};
#pragma pack(pop)

static_assert(sizeof(NRSensorCalibration) == NR_CALIBRATION_SIZE);
