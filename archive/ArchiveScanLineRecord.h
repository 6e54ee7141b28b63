#pragma once
// One archived scan line in a ".raa" file: a 49-byte fixed part (head, time, ancillary values,
// number of lines of sight) followed by one LOS block per line of sight. A record of L lines of
// sight with P points each is 49 + L x (20 + 6P) bytes. The points per LOS are not stored in
// the record: a reader takes P from the file header.

#include <cstddef>
#include <cstdint>

class NRScanLineData;

struct ArchiveScanLineRecord
{
    static constexpr size_t FIXED_SIZE = 49;

    // Byte offsets of the fixed part; little-endian, floats IEEE 754 single precision.
    static constexpr size_t OFFSET_RECORD_ID = 0;
    static constexpr size_t OFFSET_YEAR = 2;
    static constexpr size_t OFFSET_MONTH = 4;
    static constexpr size_t OFFSET_DAY = 5;
    static constexpr size_t OFFSET_DAY_OF_YEAR = 6;
    static constexpr size_t OFFSET_HOUR = 8;
    static constexpr size_t OFFSET_MINUTE = 10;
    static constexpr size_t OFFSET_SECOND = 11;
    static constexpr size_t OFFSET_NANOSEC = 12;
    static constexpr size_t OFFSET_GAIN = 16;
    static constexpr size_t OFFSET_DIG_TEMP = 17;
    static constexpr size_t OFFSET_CTD_TEMPERATURE = 21;
    static constexpr size_t OFFSET_CTD_SALINITY = 25;
    static constexpr size_t OFFSET_CTD_PRESSURE = 29;
    static constexpr size_t OFFSET_INDEX = 33; // after the pressure, unlike the parameter block
    static constexpr size_t OFFSET_START_PROCESSING = 37;
    static constexpr size_t OFFSET_END_PROCESSING = 41;
    static constexpr size_t OFFSET_PULSE_COUNT = 45;
    static_assert(OFFSET_PULSE_COUNT + 4 == FIXED_SIZE);

    // The time fields (year to nanoseconds) as they stand in the file: 14 bytes from offset 2,
    // laid out like a scan line's time stamp but with the full year and the month 1..12.
    static constexpr size_t TIME_OFFSET = OFFSET_YEAR;
    static constexpr size_t TIME_SIZE = 14;
    // The ancillary values from the gain to the end of the processing window.
    static constexpr size_t ANCILLARY_SIZE = 29;

    static constexpr uint16_t RECORD_ID_HEAD1 = 15699; // bytes 83, 61
    static constexpr uint16_t RECORD_ID_HEAD2 = 15700; // bytes 84, 61

    uint16_t nRecordID = RECORD_ID_HEAD1;
    uint16_t nYear = 0; // full year
    uint8_t nMonth = 1; // 1..12
    uint8_t nDay = 1;
    uint16_t nDayOfYear = 1;
    uint16_t nHour = 0;
    uint8_t nMinute = 0;
    uint8_t nSecond = 0;
    uint32_t nNanoSec = 0;
    uint8_t gain = 0;
    float fDigTemp_C = 0.0f;
    float CTD_temperature_C = 0.0f;
    float CTD_salinity_psu = 0.0f;
    float CTD_pressure_dbar = 0.0f;
    float fIndex = 0.0f;
    float startProcessing_m = 0.0f;
    float endProcessing_m = 0.0f;
    uint32_t nPulseCountThisScanLine = 0; // L

    static constexpr uint16_t RecordIdForHead(int nHead)
    {
        return nHead == 1 ? RECORD_ID_HEAD1 : RECORD_ID_HEAD2;
    }
    // Head named by a record id: 1 for head 1's id, 2 for any other.
    static constexpr int HeadForRecordId(uint16_t nRecordID)
    {
        return nRecordID == RECORD_ID_HEAD1 ? 1 : 2;
    }

    // Bytes of one LOS block and of a whole record.
    static constexpr size_t LosBlockSize(uint32_t nPointsPerLos) { return 20 + 6 * nPointsPerLos; }
    static constexpr size_t RecordSize(uint32_t nLos, uint32_t nPointsPerLos)
    {
        return FIXED_SIZE + static_cast<size_t>(nLos) * LosBlockSize(nPointsPerLos);
    }

    // Writes and reads the 49-byte fixed part.
    void Encode(uint8_t* pBytes) const;
    static ArchiveScanLineRecord Decode(const uint8_t* pBytes);
};

// One line of sight of an archived scan line: five floats, then P ranges and P intensities.
struct ArchiveLosBlock
{
    static constexpr uint32_t MAX_POINTS = 5;

    static constexpr size_t OFFSET_CROSS_TRACK_AZ = 0;
    static constexpr size_t OFFSET_FORWARD_TRACK_EL = 4;
    static constexpr size_t OFFSET_CROSS_TRACK_AZ_OFFSET = 8;
    static constexpr size_t OFFSET_FORWARD_TRACK_EL_OFFSET = 12;
    static constexpr size_t OFFSET_TIME_OFFSET = 16;
    static constexpr size_t OFFSET_RANGES = 20;
    static constexpr size_t IntensityOffset(uint32_t nPointsPerLos)
    {
        return 20 + 4 * nPointsPerLos;
    }

    float fCrossTrackAz = 0.0f;         // degrees
    float fForwardTrackEl = 0.0f;       // degrees
    float fCrossTrackAzOffset = 0.0f;   // metres
    float fForwardTrackElOffset = 0.0f; // metres
    float fTimeOffset = 0.0f;
    float fRange[MAX_POINTS] = {};        // refraction-corrected ranges, metres
    uint16_t nIntensity[MAX_POINTS] = {}; // raw counts

    // Writes and reads a block of nPointsPerLos (at most MAX_POINTS) points.
    void Encode(uint8_t* pBytes, uint32_t nPointsPerLos) const;
    static ArchiveLosBlock Decode(const uint8_t* pBytes, uint32_t nPointsPerLos);
};

// The LOS blocks of a whole scan line at once, copied block by block where the record's layout
// lets whole runs of bytes through (the file and the host are both little-endian).
struct ArchiveLosBlocks
{
    // Writes LOS 0 .. L - 1 of scanLine, each exactly as ArchiveLosBlock::Encode writes what
    // GetLosRecord gives (angles, both offsets, time offset, P ranges, P intensities), into
    // L x LosBlockSize(P) bytes from pBytes. The record must be within its capacity.
    static void Encode(const NRScanLineData& scanLine, uint8_t* pBytes);

    // Stores nCount blocks of nPointsPerLos points from pBytes into LOS nFirstLos onward of
    // record, each as PutLosRecord with the cross-track offset does and the forward-track
    // offset stored beside it; LOS at or beyond the record's L are skipped. Does not rebuild the
    // coordinates. Returns whether any LOS was stored.
    static bool Decode(const uint8_t* pBytes, uint32_t nFirstLos, uint32_t nCount,
                       uint32_t nPointsPerLos, NRScanLineData& record);
};
