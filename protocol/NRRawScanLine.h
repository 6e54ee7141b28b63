#pragma once
// One raw scan line as a head sends it, S = 14 + 8 L + 6 L P bytes:
//   0                 TimeStamp (14 bytes)
//   14                f32 raw azimuth per LOS, analog-input volts
//   14 + 4L           f32 raw range per point, metres; point p of LOS l at index l P + p
//   14 + 4L + 4LP     u16 intensity per point, same order
//   14 + 4L + 6LP     f32 time offset per LOS (carried, not interpreted by the console)
// Head stand-ins, tests and demonstrations compose scan lines with this class; the console
// itself reads them through NRScanLineData.

#include "protocol/TimeStamp.h"

#include <cstdint>
#include <vector>

class NRRawScanLine
{
public:
    // A scan line of nLos lines of sight with nPoints points each, all bytes zero.
    NRRawScanLine(uint32_t nLos, uint32_t nPoints);

    uint32_t GetLosPerScanLine() const { return m_nLosPerScanLine; }
    uint32_t GetPointsPerLos() const { return m_nPointsPerLos; }

    // Setters return false (and write nothing) for a LOS or point index out of range.
    void SetTimeStamp(const TimeStamp& timeStamp);
    bool SetRawAzimuth(uint32_t nLos, float fVolts);
    bool SetRawRange(uint32_t nLos, uint32_t nPoint, float fRange_m);
    bool SetIntensity(uint32_t nLos, uint32_t nPoint, uint16_t nIntensity);
    bool SetTimeOffset(uint32_t nLos, float fTimeOffset);

    // Readers return 0 for an index out of range.
    TimeStamp GetTimeStamp() const;
    float GetRawAzimuth(uint32_t nLos) const;
    float GetRawRange(uint32_t nLos, uint32_t nPoint) const;
    uint16_t GetIntensity(uint32_t nLos, uint32_t nPoint) const;
    float GetTimeOffset(uint32_t nLos) const;

    // The S bytes of the scan line, ready to follow a parameter block.
    const uint8_t* GetData() const { return m_vecBytes.data(); }
    uint32_t GetSize() const { return static_cast<uint32_t>(m_vecBytes.size()); }

private:
    size_t RangeOffset(uint32_t nLos, uint32_t nPoint) const;
    size_t IntensityOffset(uint32_t nLos, uint32_t nPoint) const;
    size_t TimeOffsetOffset(uint32_t nLos) const;

    uint32_t m_nLosPerScanLine;
    uint32_t m_nPointsPerLos;
    std::vector<uint8_t> m_vecBytes;
};
