#pragma once
// The 54-byte parameter block that opens the payload of every laser data packet: the data
// configuration, the scanner's conversion constants, the water's refractive index and the
// environment readings. Scan lines of S bytes each follow it (see NRScanLineData.h).

#include "protocol/WireFormat.h"

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t NR_LASER_PARM_INFO_SIZE = 54;

// -999 in fEL_DEG, both azimuth scales and dIndex at once: the block carries no geometry.
inline constexpr float NO_GEOMETRY_VALUE_F = -999.0f;
inline constexpr double NO_GEOMETRY_VALUE_D = -999.0;

#pragma pack(push, 1)
struct NRLaserPktParmInfo
{
    uint16_t nPtsPerScanLine = 0;          // points of one scan line, all LOS together
    uint16_t nScanLineCount = 0;           // scan lines in this packet
    uint8_t nPtsPerLos = 0;                // P
    uint32_t nPacketDataSize = 0;          // bytes of scan-line data after this block
    float fEL_DEG = 0.0f;                  // elevation mirror angle, degrees
    float fAZ_AI_V_NEG_VOLT_TO_DEG = 0.0f; // deg/V when the negated raw azimuth is below 0
    float fAZ_AI_V_POS_VOLT_TO_DEG = 0.0f; // deg/V otherwise
    double dIndex = 0.0;                   // refractive index of the water
    uint8_t gain = 0;
    float digTemp_C = 0.0f;
    float CTD_temperature_C = 0.0f;
    float CTD_salinity_psu = 0.0f;
    float CTD_pressure_dbar = 0.0f;
    float startProcessing_m = 0.0f;
    float endProcessing_m = 0.0f;

    // L = nPtsPerScanLine / nPtsPerLos (integer division); 0 when nPtsPerLos is 0, for which
    // L is undefined (such a packet is rejected, see LaserPacketCheck.h).
    uint32_t GetLosPerScanLine() const;
};
#pragma pack(pop)

static_assert(sizeof(NRLaserPktParmInfo) == NR_LASER_PARM_INFO_SIZE);
static_assert(offsetof(NRLaserPktParmInfo, nScanLineCount) == 2);
static_assert(offsetof(NRLaserPktParmInfo, nPtsPerLos) == 4);
static_assert(offsetof(NRLaserPktParmInfo, nPacketDataSize) == 5);
static_assert(offsetof(NRLaserPktParmInfo, fEL_DEG) == 9);
static_assert(offsetof(NRLaserPktParmInfo, fAZ_AI_V_NEG_VOLT_TO_DEG) == 13);
static_assert(offsetof(NRLaserPktParmInfo, fAZ_AI_V_POS_VOLT_TO_DEG) == 17);
static_assert(offsetof(NRLaserPktParmInfo, dIndex) == 21);
static_assert(offsetof(NRLaserPktParmInfo, gain) == 29);
static_assert(offsetof(NRLaserPktParmInfo, digTemp_C) == 30);
static_assert(offsetof(NRLaserPktParmInfo, CTD_temperature_C) == 34);
static_assert(offsetof(NRLaserPktParmInfo, CTD_salinity_psu) == 38);
static_assert(offsetof(NRLaserPktParmInfo, CTD_pressure_dbar) == 42);
static_assert(offsetof(NRLaserPktParmInfo, startProcessing_m) == 46);
static_assert(offsetof(NRLaserPktParmInfo, endProcessing_m) == 50);

// Reads the parameter block from the first 54 bytes of a received laser data payload.
// Returns false (parm untouched) when the payload is shorter than 54 bytes.
bool ReadLaserPktParmInfo(const uint8_t* pPayload, uint32_t nPayloadSize, NRLaserPktParmInfo& parm);

// S = 14 + 8 L + 6 L P: the bytes of one raw scan line of L lines of sight and P points each.
// Computed in 64 bits so that no product of received values can wrap.
uint64_t GetRawScanLineSize(uint32_t nLos, uint32_t nPoints);
