/*
 * Holds one scan line in two halves: the raw bytes, addressed through byte positions worked out
 * from L and P, and the derived arrays, indexed by LOS and point. SetScanLineConfig has to run
 * first, since it fixes the size CopyRawScanLine accepts, the positions the accessors read at and
 * the limits they check. CopyRawScanLine fills the raw half only, while PutLosRecord writes one
 * LOS into both. The LOS getters take angles and ranges from the derived arrays but intensities
 * and time offsets from the raw bytes, so both halves must belong to the same scan line.
 */
#include "protocol/NRScanLineData.h"

#include "protocol/NRLaserPktParmInfo.h"

#include <cfloat>
#include <cstring>

NRScanLineData::NRScanLineData()
{
    // Plain data: every byte starts defined, then the documented initial configuration.
    std::memset(static_cast<void*>(this), 0, sizeof(NRScanLineData));
    // Has to follow the memset, which would wipe these values. L stays 0, so IsLosValid rejects
    // every index until SetScanLineConfig is called.
    InitScanLineData();
}

void NRScanLineData::InitScanLineData()
{
    fEL_DEG = 0.0f;
    fAZ_AI_V_NEG_VOLT_TO_DEG = 2.0f;
    fAZ_AI_V_POS_VOLT_TO_DEG = 2.0f;
    dIndex = 1.0;
    // Positions for the full capacity: 2500 azimuths, then 2500 x 5 ranges and intensities.
    nRawAzIndex = 14;
    nRawRangeIndex = nRawAzIndex + 50000;
    nIntensityIndex = nRawRangeIndex + 50000;
    nTimeOffsetIndex = nIntensityIndex + 25000;
}

void NRScanLineData::SetScanLineConfig(uint16_t nLos, uint8_t nPoints, float fElDeg,
                                       float fNegScale, float fPosScale, double dIdx)
{
    // Stored even when beyond the capacity; IsWithinCapacity then keeps the other methods from
    // indexing with them.
    nLosPerScanLine = nLos;
    nPointsPerLos = nPoints;
    const int32_t nPointsPerScanLine = static_cast<int32_t>(nLos) * static_cast<int32_t>(nPoints);
    // Each LOS takes 8 bytes (azimuth and time offset, 4 each) and each point 6 (range 4,
    // intensity 2). For L = 1000 and P = 2 that is 8000 + 12000 + 14 = 20014. The positions become
    // 14, 4014, 12014 and 16014, and the 4000 bytes of time offsets end exactly at 20014.
    nScanLineDataSize = static_cast<uint32_t>(nLos) * 8u +
                        static_cast<uint32_t>(nPointsPerScanLine) * 6u + NR_TIME_STAMP_SIZE;
    nRawAzIndex = NR_TIME_STAMP_SIZE;
    nRawRangeIndex = NR_TIME_STAMP_SIZE + 4u * nLos;
    nIntensityIndex = nRawRangeIndex + 4u * static_cast<uint32_t>(nPointsPerScanLine);
    nTimeOffsetIndex = nIntensityIndex + 2u * static_cast<uint32_t>(nPointsPerScanLine);

    // A single real value among the four is enough to store them all, including any -999, after
    // which IsGeometryValid returns false.
    const bool bNoGeometry = fElDeg == NO_GEOMETRY_VALUE_F && fNegScale == NO_GEOMETRY_VALUE_F &&
                             fPosScale == NO_GEOMETRY_VALUE_F && dIdx == NO_GEOMETRY_VALUE_D;
    if (!bNoGeometry)
    {
        fEL_DEG = fElDeg;
        fAZ_AI_V_NEG_VOLT_TO_DEG = fNegScale;
        fAZ_AI_V_POS_VOLT_TO_DEG = fPosScale;
        dIndex = dIdx;
    }
}

void NRScanLineData::SetAncillaryData(uint8_t nGain, float fDigTemp_C, float fCtdTemperature_C,
                                      float fCtdSalinity_psu, float fCtdPressure_dbar,
                                      float fStartProcessing_m, float fEndProcessing_m)
{
    gain = nGain;
    digTemp_C = fDigTemp_C;
    CTD_temperature_C = fCtdTemperature_C;
    CTD_salinity_psu = fCtdSalinity_psu;
    CTD_pressure_dbar = fCtdPressure_dbar;
    startProcessing_m = fStartProcessing_m;
    endProcessing_m = fEndProcessing_m;
}

void NRScanLineData::GetAncillaryData(uint8_t& nGain, float& fDigTemp_C, float& fCtdTemperature_C,
                                      float& fCtdSalinity_psu, float& fCtdPressure_dbar,
                                      float& fStartProcessing_m, float& fEndProcessing_m) const
{
    nGain = gain;
    fDigTemp_C = digTemp_C;
    fCtdTemperature_C = CTD_temperature_C;
    fCtdSalinity_psu = CTD_salinity_psu;
    fCtdPressure_dbar = CTD_pressure_dbar;
    fStartProcessing_m = startProcessing_m;
    fEndProcessing_m = endProcessing_m;
}

bool NRScanLineData::IsWithinCapacity() const
{
    // These are the dimensions of the derived arrays, so passing this test is what makes L and P
    // usable as index limits.
    return nLosPerScanLine <= MAX_LOS_PER_SCAN_LINE && nPointsPerLos <= MAX_POINTS_PER_LOS;
}

bool NRScanLineData::IsLosValid(uint32_t nLos) const
{
    // The capacity test is needed too: with L = 3000, index 2700 would pass the second test alone
    // and run past the 2500 slots.
    return IsWithinCapacity() && nLos < nLosPerScanLine;
}

bool NRScanLineData::CopyRawScanLine(const uint8_t* pSource, uint32_t nLength)
{
    // The length must match S exactly, so a scan line of other dimensions is refused whole and the
    // previous raw bytes stay.
    bool bCopied = false;
    // A configuration beyond the capacity would also make S exceed the raw area.
    if (pSource != nullptr && nLength == nScanLineDataSize && IsWithinCapacity() &&
        nLength <= static_cast<uint32_t>(MAX_RAW_SCAN_LINE_SIZE))
    {
        std::memcpy(rawLineData, pSource, nLength);
        bCopied = true;
    }
    return bCopied;
}

bool NRScanLineData::IsGeometryValid() const
{
    // Built from equality tests, which are false for a NaN; that is why a NaN passes as valid.
    return !(fEL_DEG == NO_GEOMETRY_VALUE_F || fAZ_AI_V_NEG_VOLT_TO_DEG == NO_GEOMETRY_VALUE_F ||
             fAZ_AI_V_POS_VOLT_TO_DEG == NO_GEOMETRY_VALUE_F || dIndex == NO_GEOMETRY_VALUE_D);
}

void NRScanLineData::GetScanLineTimeStamp(TimeStamp& timeStamp) const
{
    std::memcpy(&timeStamp, rawLineData, NR_TIME_STAMP_SIZE);
}

void NRScanLineData::SetScanLineTimeStamp(const TimeStamp& timeStamp)
{
    // The azimuth array starts at byte 14, so no array data is touched. A later CopyRawScanLine
    // replaces this stamp.
    std::memcpy(rawLineData, &timeStamp, NR_TIME_STAMP_SIZE);
}

void NRScanLineData::GetScanLineDims(uint32_t& nLos, uint32_t& nPoints,
                                     uint32_t* pnPointsPerScanLine) const
{
    nLos = nLosPerScanLine;
    nPoints = nPointsPerLos;
    if (pnPointsPerScanLine != nullptr)
    {
        *pnPointsPerScanLine = nLos * nPoints;
    }
}

float NRScanLineData::ReadRawFloat(uint64_t nOffset) const
{
    float fValue = 0.0f;
    // The 64-bit offset keeps the sum from wrapping. With a raw area of 170014 bytes, the last
    // offset accepted for a float is 170010.
    if (nOffset + sizeof(float) <= static_cast<uint64_t>(MAX_RAW_SCAN_LINE_SIZE))
    {
        // Copied bytewise because the offset need not be aligned for a float.
        std::memcpy(&fValue, rawLineData + nOffset, sizeof(float));
    }
    return fValue;
}

uint16_t NRScanLineData::ReadRawU16(uint64_t nOffset) const
{
    uint16_t nValue = 0;
    if (nOffset + sizeof(uint16_t) <= static_cast<uint64_t>(MAX_RAW_SCAN_LINE_SIZE))
    {
        std::memcpy(&nValue, rawLineData + nOffset, sizeof(uint16_t));
    }
    return nValue;
}

void NRScanLineData::WriteRawFloat(uint64_t nOffset, float fValue)
{
    // A write that does not fit is dropped without any sign to the caller.
    if (nOffset + sizeof(float) <= static_cast<uint64_t>(MAX_RAW_SCAN_LINE_SIZE))
    {
        std::memcpy(rawLineData + nOffset, &fValue, sizeof(float));
    }
}

void NRScanLineData::WriteRawU16(uint64_t nOffset, uint16_t nValue)
{
    if (nOffset + sizeof(uint16_t) <= static_cast<uint64_t>(MAX_RAW_SCAN_LINE_SIZE))
    {
        std::memcpy(rawLineData + nOffset, &nValue, sizeof(uint16_t));
    }
}

bool NRScanLineData::GetLosPoint(uint32_t nLos, uint32_t nPoint, float& fAngle, float& fRange,
                                 uint16_t& nIntensity, float& fXOut, float& fYOut) const
{
    if (!IsLosValid(nLos) || nPoint >= nPointsPerLos)
    {
        fAngle = 0.0f;
        fRange = 0.0f;
        nIntensity = 0;
        fXOut = 0.0f;
        fYOut = 0.0f;
        return false;
    }
    fAngle = fCrossTrackAz[nLos];
    fRange = fComputedRange[nLos][nPoint];
    // Intensities lie LOS after LOS, 2 bytes each. With L = 1000 and P = 2 the array starts at
    // 12014, so LOS 3, point 1 is at 12014 + 2 * (3 * 2 + 1) = 12028.
    nIntensity = ReadRawU16(nIntensityIndex + 2ull * (uint64_t{nLos} * nPointsPerLos + nPoint));
    fXOut = fX[nLos][nPoint];
    fYOut = fY[nLos][nPoint];
    return true;
}

bool NRScanLineData::GetLosPointXYZ(uint32_t nLos, uint32_t nPoint, float& fXOut, float& fYOut,
                                    float& fZOut) const
{
    if (!IsLosValid(nLos) || nPoint >= nPointsPerLos)
    {
        fXOut = 0.0f;
        fYOut = 0.0f;
        fZOut = 0.0f;
        return false;
    }
    fXOut = fX[nLos][nPoint];
    fYOut = fY[nLos][nPoint];
    fZOut = fZ[nLos][nPoint];
    return true;
}

bool NRScanLineData::GetLosStrongestPoint(uint32_t nLos, TimeStamp& timeStamp, float& fAngle,
                                          float& fRange, uint16_t& nIntensity) const
{
    if (!IsLosValid(nLos))
    {
        fAngle = 0.0f;
        fRange = 0.0f;
        nIntensity = 0;
        return false;
    }
    GetScanLineTimeStamp(timeStamp);
    fAngle = fCrossTrackAz[nLos];
    // IsLosValid accepts P = 0. Without this branch, point 0 would give a leftover range, and its
    // intensity would be read from the time offsets, which then start where the intensities do.
    if (nPointsPerLos == 0)
    {
        // No point to choose from: nothing of another LOS may be reported as this one's.
        fRange = 0.0f;
        nIntensity = 0;
        return true;
    }
    const uint64_t nFirst = nIntensityIndex + 2ull * (uint64_t{nLos} * nPointsPerLos);
    uint32_t nChosen = 0;
    // Lower than any 16-bit intensity, so point 0 is always taken first.
    float fMax = -FLT_MAX;
    for (uint32_t p = 0; p < nPointsPerLos; ++p)
    {
        const float fIntensity = static_cast<float>(ReadRawU16(nFirst + 2ull * p));
        // Strictly greater, so the first of equal maxima stays: intensities 7, 40, 40 choose point
        // 1.
        if (fIntensity > fMax)
        {
            fMax = fIntensity;
            nChosen = p;
        }
    }
    fRange = fComputedRange[nLos][nChosen];
    nIntensity = ReadRawU16(nFirst + 2ull * nChosen);
    return true;
}

bool NRScanLineData::GetLosRecord(uint32_t nLos, float& fAz, float& fEl, float* pfRanges,
                                  uint16_t* pnIntensities, float& fTimeOffset, float* pfAzOffset,
                                  float* pfElOffset) const
{
    // The limit matters for the invalid case below: a record configured with P = 9 clears 5
    // values, not 9. For a valid LOS it equals P.
    const uint32_t nPoints =
        nPointsPerLos < MAX_POINTS_PER_LOS ? nPointsPerLos : uint32_t{MAX_POINTS_PER_LOS};
    if (!IsLosValid(nLos))
    {
        fAz = 0.0f;
        fEl = 0.0f;
        fTimeOffset = 0.0f;
        for (uint32_t p = 0; p < nPoints; ++p)
        {
            if (pfRanges != nullptr)
            {
                pfRanges[p] = 0.0f;
            }
            if (pnIntensities != nullptr)
            {
                pnIntensities[p] = 0;
            }
        }
        if (pfAzOffset != nullptr)
        {
            *pfAzOffset = 0.0f;
        }
        if (pfElOffset != nullptr)
        {
            *pfElOffset = 0.0f;
        }
        return false;
    }
    fAz = fCrossTrackAz[nLos];
    fEl = fForwardTrackEl[nLos];
    const uint64_t nFirst = nIntensityIndex + 2ull * (uint64_t{nLos} * nPointsPerLos);
    for (uint32_t p = 0; p < nPoints; ++p)
    {
        if (pfRanges != nullptr)
        {
            pfRanges[p] = fComputedRange[nLos][p];
        }
        if (pnIntensities != nullptr)
        {
            pnIntensities[p] = ReadRawU16(nFirst + 2ull * p);
        }
    }
    // One float per LOS, whatever P is: with L = 1000 and P = 2, LOS 3 is read at 16014 + 12 =
    // 16026.
    fTimeOffset = ReadRawFloat(nTimeOffsetIndex + 4ull * nLos);
    if (pfAzOffset != nullptr)
    {
        *pfAzOffset = fCrossTrackAzOffset[nLos];
    }
    if (pfElOffset != nullptr)
    {
        *pfElOffset = fForwardTrackElOffset[nLos];
    }
    return true;
}

bool NRScanLineData::PutLosRecord(uint32_t nLos, float fAz, float fEl, const float* pfRanges,
                                  const uint16_t* pnIntensities, float fTimeOffset,
                                  const float* pfAzOffset, const float* pfElOffset)
{
    if (!IsLosValid(nLos))
    {
        return false;
    }
    fCrossTrackAz[nLos] = fAz;
    fForwardTrackEl[nLos] = fEl;
    // Depends on the positions of the current configuration, so the dimensions must be set before
    // the first LOS is stored and not changed between them.
    const uint64_t nFirst = nIntensityIndex + 2ull * (uint64_t{nLos} * nPointsPerLos);
    for (uint32_t p = 0; p < nPointsPerLos; ++p)
    {
        // A null array leaves the old values of this LOS in place; they are not cleared.
        if (pfRanges != nullptr)
        {
            fComputedRange[nLos][p] = pfRanges[p];
        }
        if (pnIntensities != nullptr)
        {
            WriteRawU16(nFirst + 2ull * p, pnIntensities[p]);
        }
    }
    WriteRawFloat(nTimeOffsetIndex + 4ull * nLos, fTimeOffset);
    // Without a pointer the slot keeps its earlier offset, possibly one from a previous scan line,
    // as the record is reused.
    if (pfAzOffset != nullptr)
    {
        fCrossTrackAzOffset[nLos] = *pfAzOffset;
    }
    if (pfElOffset != nullptr)
    {
        fForwardTrackElOffset[nLos] = *pfElOffset;
    }
    return true;
}
