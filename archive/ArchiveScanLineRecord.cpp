#include "archive/ArchiveScanLineRecord.h"

#include "archive/ArchiveBytes.h"

using namespace ArchiveBytes;

void ArchiveScanLineRecord::Encode(uint8_t* pBytes) const
{
    PutU16(pBytes + OFFSET_RECORD_ID, nRecordID);
    PutU16(pBytes + OFFSET_YEAR, nYear);
    PutU8(pBytes + OFFSET_MONTH, nMonth);
    PutU8(pBytes + OFFSET_DAY, nDay);
    PutU16(pBytes + OFFSET_DAY_OF_YEAR, nDayOfYear);
    PutU16(pBytes + OFFSET_HOUR, nHour);
    PutU8(pBytes + OFFSET_MINUTE, nMinute);
    PutU8(pBytes + OFFSET_SECOND, nSecond);
    PutU32(pBytes + OFFSET_NANOSEC, nNanoSec);
    PutU8(pBytes + OFFSET_GAIN, gain);
    PutF32(pBytes + OFFSET_DIG_TEMP, fDigTemp_C);
    PutF32(pBytes + OFFSET_CTD_TEMPERATURE, CTD_temperature_C);
    PutF32(pBytes + OFFSET_CTD_SALINITY, CTD_salinity_psu);
    PutF32(pBytes + OFFSET_CTD_PRESSURE, CTD_pressure_dbar);
    PutF32(pBytes + OFFSET_INDEX, fIndex);
    PutF32(pBytes + OFFSET_START_PROCESSING, startProcessing_m);
    PutF32(pBytes + OFFSET_END_PROCESSING, endProcessing_m);
    PutU32(pBytes + OFFSET_PULSE_COUNT, nPulseCountThisScanLine);
}

ArchiveScanLineRecord ArchiveScanLineRecord::Decode(const uint8_t* pBytes)
{
    ArchiveScanLineRecord record;
    record.nRecordID = GetU16(pBytes + OFFSET_RECORD_ID);
    record.nYear = GetU16(pBytes + OFFSET_YEAR);
    record.nMonth = GetU8(pBytes + OFFSET_MONTH);
    record.nDay = GetU8(pBytes + OFFSET_DAY);
    record.nDayOfYear = GetU16(pBytes + OFFSET_DAY_OF_YEAR);
    record.nHour = GetU16(pBytes + OFFSET_HOUR);
    record.nMinute = GetU8(pBytes + OFFSET_MINUTE);
    record.nSecond = GetU8(pBytes + OFFSET_SECOND);
    record.nNanoSec = GetU32(pBytes + OFFSET_NANOSEC);
    record.gain = GetU8(pBytes + OFFSET_GAIN);
    record.fDigTemp_C = GetF32(pBytes + OFFSET_DIG_TEMP);
    record.CTD_temperature_C = GetF32(pBytes + OFFSET_CTD_TEMPERATURE);
    record.CTD_salinity_psu = GetF32(pBytes + OFFSET_CTD_SALINITY);
    record.CTD_pressure_dbar = GetF32(pBytes + OFFSET_CTD_PRESSURE);
    record.fIndex = GetF32(pBytes + OFFSET_INDEX);
    record.startProcessing_m = GetF32(pBytes + OFFSET_START_PROCESSING);
    record.endProcessing_m = GetF32(pBytes + OFFSET_END_PROCESSING);
    record.nPulseCountThisScanLine = GetU32(pBytes + OFFSET_PULSE_COUNT);
    return record;
}

void ArchiveLosBlock::Encode(uint8_t* pBytes, uint32_t nPointsPerLos) const
{
    const uint32_t nPoints = nPointsPerLos < MAX_POINTS ? nPointsPerLos : MAX_POINTS;
    PutF32(pBytes + OFFSET_CROSS_TRACK_AZ, fCrossTrackAz);
    PutF32(pBytes + OFFSET_FORWARD_TRACK_EL, fForwardTrackEl);
    PutF32(pBytes + OFFSET_CROSS_TRACK_AZ_OFFSET, fCrossTrackAzOffset);
    PutF32(pBytes + OFFSET_FORWARD_TRACK_EL_OFFSET, fForwardTrackElOffset);
    PutF32(pBytes + OFFSET_TIME_OFFSET, fTimeOffset);
    uint8_t* pRanges = pBytes + OFFSET_RANGES;
    uint8_t* pIntensities = pBytes + IntensityOffset(nPoints);
    for (uint32_t p = 0; p < nPoints; ++p)
    {
        PutF32(pRanges + 4 * p, fRange[p]);
        PutU16(pIntensities + 2 * p, nIntensity[p]);
    }
}

ArchiveLosBlock ArchiveLosBlock::Decode(const uint8_t* pBytes, uint32_t nPointsPerLos)
{
    const uint32_t nPoints = nPointsPerLos < MAX_POINTS ? nPointsPerLos : MAX_POINTS;
    ArchiveLosBlock block;
    block.fCrossTrackAz = GetF32(pBytes + OFFSET_CROSS_TRACK_AZ);
    block.fForwardTrackEl = GetF32(pBytes + OFFSET_FORWARD_TRACK_EL);
    block.fCrossTrackAzOffset = GetF32(pBytes + OFFSET_CROSS_TRACK_AZ_OFFSET);
    block.fForwardTrackElOffset = GetF32(pBytes + OFFSET_FORWARD_TRACK_EL_OFFSET);
    block.fTimeOffset = GetF32(pBytes + OFFSET_TIME_OFFSET);
    const uint8_t* pRanges = pBytes + OFFSET_RANGES;
    const uint8_t* pIntensities = pBytes + IntensityOffset(nPoints);
    for (uint32_t p = 0; p < nPoints; ++p)
    {
        block.fRange[p] = GetF32(pRanges + 4 * p);
        block.nIntensity[p] = GetU16(pIntensities + 2 * p);
    }
    return block;
}
