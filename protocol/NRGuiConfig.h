#pragma once
// The scan configuration the console sends to a head (36 bytes, little-endian, byte-packed),
// and the laser power code carried in it. Reserved bytes are always sent as 0.

#include "protocol/WireFormat.h"

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t NR_GUI_CONFIG_SIZE = 36;

#pragma pack(push, 1)
struct NRGuiConfig
{
    uint8_t nEmergencyStop = 0; // 1 in the configuration sent for an emergency stop
    uint8_t nScanStart = 0;     // 1 = "START", 0 = "STOP"
    uint8_t nLaserPowerCode = 0;
    uint32_t nSegmentCount = 0;
    uint32_t nLosPerScanLine = 0;
    uint32_t nPointsPerLos = 0;
    float fScanWidth = 0.0f; // degrees
    uint8_t chReserved19[4] = {};
    float fMinRange = 0.0f; // metres
    float fMaxRange = 0.0f; // metres
    uint8_t chReserved31[5] = {};
};
#pragma pack(pop)

static_assert(sizeof(NRGuiConfig) == NR_GUI_CONFIG_SIZE);
static_assert(offsetof(NRGuiConfig, nLaserPowerCode) == 2);
static_assert(offsetof(NRGuiConfig, nSegmentCount) == 3);
static_assert(offsetof(NRGuiConfig, nLosPerScanLine) == 7);
static_assert(offsetof(NRGuiConfig, nPointsPerLos) == 11);
static_assert(offsetof(NRGuiConfig, fScanWidth) == 15);
static_assert(offsetof(NRGuiConfig, fMinRange) == 23);
static_assert(offsetof(NRGuiConfig, fMaxRange) == 27);
static_assert(offsetof(NRGuiConfig, chReserved31) == 31);

// The code the head expects for a laser power setting (nLaserPowerCfg): 1..4 give 1..4,
// 100..400 give 5..8, 1000..4000 give 9..12. e = integer part of log10(p) in single
// precision; for e > 0 the code is the integer part of (4e - 4) + p / 10^e, otherwise the low
// byte of p. A setting of 0 has no logarithm and gives code 0.
uint8_t GetLaserPowerCode(uint16_t nLaserPower);
