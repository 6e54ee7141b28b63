/*
 * Composes and reads one raw scan line inside a single byte buffer whose size is fixed at
 * construction by L and P. The buffer holds consecutive arrays, not one record per line of sight,
 * so the private offset functions turn a LOS and point index into a byte position. Setters and
 * readers check their indices first, then copy the value to or from that position.
 */
#include "protocol/NRRawScanLine.h"

#include <cstring>

NRRawScanLine::NRRawScanLine(uint32_t nLos, uint32_t nPoints)
    : m_nLosPerScanLine(nLos), m_nPointsPerLos(nPoints),
      m_vecBytes(NR_TIME_STAMP_SIZE + 8 * static_cast<size_t>(nLos) +
                     6 * static_cast<size_t>(nLos) * nPoints,
                 0)
{
}

// Does no range check; callers do that first. With L = 2 and P = 3, point 2 of LOS 1 has index 5
// and lies at 14 + 8 + 20 = 42.
size_t NRRawScanLine::RangeOffset(uint32_t nLos, uint32_t nPoint) const
{
    return NR_TIME_STAMP_SIZE + 4 * static_cast<size_t>(m_nLosPerScanLine) +
           4 * (static_cast<size_t>(nLos) * m_nPointsPerLos + nPoint);
}

size_t NRRawScanLine::IntensityOffset(uint32_t nLos, uint32_t nPoint) const
{
    // Points of the whole scan line; their 4-byte ranges come before the first intensity. For L =
    // 2, P = 3 the intensities start at 14 + 8 + 24 = 46.
    const size_t nPoints = static_cast<size_t>(m_nLosPerScanLine) * m_nPointsPerLos;
    return NR_TIME_STAMP_SIZE + 4 * static_cast<size_t>(m_nLosPerScanLine) + 4 * nPoints +
           2 * (static_cast<size_t>(nLos) * m_nPointsPerLos + nPoint);
}

size_t NRRawScanLine::TimeOffsetOffset(uint32_t nLos) const
{
    const size_t nPoints = static_cast<size_t>(m_nLosPerScanLine) * m_nPointsPerLos;
    // The 6 bytes per point are its range and its intensity. For L = 2, P = 3, LOS 1 is at 14 + 8
    // + 36 + 4 = 62, the last 4 of 66 bytes.
    return NR_TIME_STAMP_SIZE + 4 * static_cast<size_t>(m_nLosPerScanLine) + 6 * nPoints +
           4 * static_cast<size_t>(nLos);
}

void NRRawScanLine::SetTimeStamp(const TimeStamp& timeStamp)
{
    std::memcpy(m_vecBytes.data(), &timeStamp, NR_TIME_STAMP_SIZE);
}

bool NRRawScanLine::SetRawAzimuth(uint32_t nLos, float fVolts)
{
    if (nLos >= m_nLosPerScanLine)
    {
        return false;
    }
    // memcpy because the 14-byte time stamp leaves the floats off their natural 4-byte alignment.
    std::memcpy(m_vecBytes.data() + NR_TIME_STAMP_SIZE + 4 * static_cast<size_t>(nLos), &fVolts, 4);
    return true;
}

bool NRRawScanLine::SetRawRange(uint32_t nLos, uint32_t nPoint, float fRange_m)
{
    // Both indices need checking: with P = 3, point 3 of LOS 0 would still lie inside the buffer
    // but overwrite point 0 of LOS 1.
    if (nLos >= m_nLosPerScanLine || nPoint >= m_nPointsPerLos)
    {
        return false;
    }
    std::memcpy(m_vecBytes.data() + RangeOffset(nLos, nPoint), &fRange_m, 4);
    return true;
}

bool NRRawScanLine::SetIntensity(uint32_t nLos, uint32_t nPoint, uint16_t nIntensity)
{
    if (nLos >= m_nLosPerScanLine || nPoint >= m_nPointsPerLos)
    {
        return false;
    }
    std::memcpy(m_vecBytes.data() + IntensityOffset(nLos, nPoint), &nIntensity, 2);
    return true;
}

bool NRRawScanLine::SetTimeOffset(uint32_t nLos, float fTimeOffset)
{
    if (nLos >= m_nLosPerScanLine)
    {
        return false;
    }
    std::memcpy(m_vecBytes.data() + TimeOffsetOffset(nLos), &fTimeOffset, 4);
    return true;
}

TimeStamp NRRawScanLine::GetTimeStamp() const
{
    return TimeStamp::FromBytes(m_vecBytes.data());
}

float NRRawScanLine::GetRawAzimuth(uint32_t nLos) const
{
    // Stays 0 for a bad index, so callers cannot tell that from a stored 0.
    float fValue = 0.0f;
    if (nLos < m_nLosPerScanLine)
    {
        std::memcpy(&fValue, m_vecBytes.data() + NR_TIME_STAMP_SIZE + 4 * static_cast<size_t>(nLos),
                    4);
    }
    return fValue;
}

float NRRawScanLine::GetRawRange(uint32_t nLos, uint32_t nPoint) const
{
    float fValue = 0.0f;
    if (nLos < m_nLosPerScanLine && nPoint < m_nPointsPerLos)
    {
        std::memcpy(&fValue, m_vecBytes.data() + RangeOffset(nLos, nPoint), 4);
    }
    return fValue;
}

uint16_t NRRawScanLine::GetIntensity(uint32_t nLos, uint32_t nPoint) const
{
    uint16_t nValue = 0;
    if (nLos < m_nLosPerScanLine && nPoint < m_nPointsPerLos)
    {
        std::memcpy(&nValue, m_vecBytes.data() + IntensityOffset(nLos, nPoint), 2);
    }
    return nValue;
}

float NRRawScanLine::GetTimeOffset(uint32_t nLos) const
{
    float fValue = 0.0f;
    if (nLos < m_nLosPerScanLine)
    {
        std::memcpy(&fValue, m_vecBytes.data() + TimeOffsetOffset(nLos), 4);
    }
    return fValue;
}
