/*
 * Converts archived scan lines between file bytes and memory at three levels: the fixed part of a
 * record, one LOS block as a struct, and all the LOS blocks of an NRScanLineData at once. The
 * whole-line functions choose between two paths to the same layout: a fast one, a template per
 * point count that copies straight from or to the record's arrays, and a slow one that goes LOS by
 * LOS through ArchiveLosBlock and the record's own query and store. The fast path makes no
 * per-value checks, so the capacity and RawArraysInside tests must pass before it is entered.
 */
#include "archive/ArchiveScanLineRecord.h"

#include "archive/ArchiveBytes.h"
#include "common/Constants.h"
#include "common/PointCount.h"
#include "protocol/NRScanLineData.h"

#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

using namespace ArchiveBytes;

// Each field is put at its own offset rather than the struct being copied whole, because the file
// has no padding: the one-byte gain at 16 is followed at once by a float at 17, where the struct
// in memory would align it.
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

// Values are taken as they stand, with no range check on the id, the time or the pulse count;
// ArchiveFileReader caps the pulse count by the header's L before it sizes a scan line.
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
    // The intensities start where the ranges end, so their place depends on P: with 3 points the
    // ranges take bytes 20 to 31, the intensities 32 to 37, and the block is 38 bytes long.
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

static_assert(std::endian::native == std::endian::little,
              "the LOS blocks are copied as the host stores them: little-endian");

namespace
{

// Whether the record's raw intensity and time-offset arrays of nLos LOS lie inside its raw area,
// so that whole runs can be copied without the per-value checks.
bool RawArraysInside(const NRScanLineData& record, uint32_t nLos, uint32_t nPoints)
{
    // Intensities are packed two bytes each with P per LOS, time offsets four bytes per LOS: 100
    // LOS of 5 points need 1000 and 400 bytes from their indexes. The sums are formed in 64 bits
    // so that they do not wrap at 32 and pass by mistake.
    return uint64_t{record.nIntensityIndex} + 2ull * nLos * nPoints <= MAX_RAW_SCAN_LINE_SIZE &&
           uint64_t{record.nTimeOffsetIndex} + 4ull * nLos <= MAX_RAW_SCAN_LINE_SIZE;
}

// Each value goes straight from the record into its place (no staging array, whose narrow
// stores a wide copy would have to wait for).
inline void PutFloat(uint8_t* pBytes, float fValue)
{
    // Copied with memcpy because a block need not start on a float boundary: with 5 points the
    // second block begins at byte 50.
    std::memcpy(pBytes, &fValue, sizeof(fValue));
}

// The record's value of field pArray (one float per LOS) for LOS l and the three after it.
inline const uint8_t* LosField(const float* pArray, uint32_t l)
{
    return reinterpret_cast<const uint8_t*>(pArray) + sizeof(float) * l;
}

// The angles and offsets of four consecutive LOS, turned from one field per vector into one
// block per vector, so that the four leading floats of each block are one store.
#if defined(__SSE2__)
inline void PutLosHeads4(const NRScanLineData& record, uint32_t l, uint8_t* pBytes,
                         size_t nBlockSize)
{
    __m128 az = _mm_loadu_ps(reinterpret_cast<const float*>(LosField(record.fCrossTrackAz, l)));
    __m128 el = _mm_loadu_ps(reinterpret_cast<const float*>(LosField(record.fForwardTrackEl, l)));
    __m128 azOffset =
        _mm_loadu_ps(reinterpret_cast<const float*>(LosField(record.fCrossTrackAzOffset, l)));
    __m128 elOffset =
        _mm_loadu_ps(reinterpret_cast<const float*>(LosField(record.fForwardTrackElOffset, l)));
    // After this the names no longer fit the contents: az holds the azimuth, elevation and both
    // offsets of LOS l, el those of l + 1, and so on, which is why each register goes to a
    // different block.
    _MM_TRANSPOSE4_PS(az, el, azOffset, elOffset);
    // Each store covers bytes 0 to 15 of its block and stops short of the time offset at 16, so
    // heads and tails can be written in either order.
    _mm_storeu_ps(reinterpret_cast<float*>(pBytes), az);
    _mm_storeu_ps(reinterpret_cast<float*>(pBytes + nBlockSize), el);
    _mm_storeu_ps(reinterpret_cast<float*>(pBytes + 2 * nBlockSize), azOffset);
    _mm_storeu_ps(reinterpret_cast<float*>(pBytes + 3 * nBlockSize), elOffset);
}
#endif

#if defined(__SSE2__)
// The rest of a block of five points after its four leading floats (time offset, five ranges,
// five intensities: 34 bytes) as two 16-byte stores and one of two bytes, each vector put
// together from the record's arrays in registers.
inline void PutLosTail5(const uint8_t* pTimeOffset, const uint8_t* pRanges,
                        const uint8_t* pIntensities, uint8_t* pBlock)
{
    int32_t nTimeOffset;
    std::memcpy(&nTimeOffset, pTimeOffset, sizeof(nTimeOffset));
    // Time offset and ranges 0..2.
    const __m128i ranges0to3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pRanges));
    // The shift by 4 bytes drops range 3 and clears the lowest lane, where the time offset is then
    // merged in; range 3 is loaded again below.
    const __m128i timeAndRanges =
        _mm_or_si128(_mm_slli_si128(ranges0to3, 4), _mm_cvtsi32_si128(nTimeOffset));
    // Ranges 3 and 4, intensities 0..3.
    const __m128i ranges3to4 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pRanges + 12));
    const __m128i intensities0to3 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pIntensities));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pBlock + ArchiveLosBlock::OFFSET_TIME_OFFSET),
                     timeAndRanges);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pBlock + ArchiveLosBlock::OFFSET_RANGES + 12),
                     _mm_unpacklo_epi64(ranges3to4, intensities0to3));
    // The fifth intensity stands at 40 + 8 = 48 and is copied alone, since a wider store would run
    // into the next block or past the end of the last one.
    std::memcpy(pBlock + ArchiveLosBlock::IntensityOffset(5) + 8, pIntensities + 8, 2);
}
#endif

// The point count is a template argument so that the block size and the lengths of the copies are
// constants. The caller must have checked the capacity and RawArraysInside, as nothing is checked
// here.
template <uint32_t POINTS>
void EncodeBlocks(const NRScanLineData& scanLine, uint32_t nLos, uint8_t* pBytes)
{
    constexpr size_t BLOCK_SIZE = ArchiveScanLineRecord::LosBlockSize(POINTS);
    const uint8_t* pIntensities = scanLine.GetRawLineData() + scanLine.nIntensityIndex;
    const uint8_t* pTimeOffsets = scanLine.GetRawLineData() + scanLine.nTimeOffsetIndex;
    const uint8_t* pRanges = reinterpret_cast<const uint8_t*>(scanLine.fComputedRange);
    uint32_t l = 0;
#if defined(__SSE2__)
    // Five points per LOS (the record's capacity) in one pass, whole blocks at a time.
    constexpr bool WHOLE_BLOCKS = POINTS == 5 && MAX_POINTS_PER_LOS == 5;
#else
    constexpr bool WHOLE_BLOCKS = false;
#endif
#if defined(__SSE2__)
    // The five-point tail steps through the ranges by 4 x POINTS, which is right only while the
    // record keeps exactly five ranges per LOS; hence the test on MAX_POINTS_PER_LOS above.
    if constexpr (WHOLE_BLOCKS)
    {
        // Four blocks at a time, written whole before the next four.
        for (; l + 4 <= nLos; l += 4)
        {
            uint8_t* pBlock = pBytes + BLOCK_SIZE * l;
            PutLosHeads4(scanLine, l, pBlock, BLOCK_SIZE);
            for (uint32_t k = 0; k < 4; ++k)
                PutLosTail5(pTimeOffsets + 4 * (l + k), pRanges + 4 * POINTS * (l + k),
                            pIntensities + 2 * POINTS * (l + k), pBlock + BLOCK_SIZE * k);
        }
    }
    else
    {
        for (; l + 4 <= nLos; l += 4)
            PutLosHeads4(scanLine, l, pBytes + BLOCK_SIZE * l, BLOCK_SIZE);
    }
#endif
    // With SSE2 and 10 LOS, l is 8 here: after whole blocks just LOS 8 and 9 lack a tail,
    // otherwise all ten do.
    const uint32_t nFirstTail = WHOLE_BLOCKS ? l : 0;
    for (uint32_t m = l; m < nLos; ++m)
    {
        uint8_t* pBlock = pBytes + BLOCK_SIZE * m;
        PutFloat(pBlock + ArchiveLosBlock::OFFSET_CROSS_TRACK_AZ, scanLine.fCrossTrackAz[m]);
        PutFloat(pBlock + ArchiveLosBlock::OFFSET_FORWARD_TRACK_EL, scanLine.fForwardTrackEl[m]);
        PutFloat(pBlock + ArchiveLosBlock::OFFSET_CROSS_TRACK_AZ_OFFSET,
                 scanLine.fCrossTrackAzOffset[m]);
        PutFloat(pBlock + ArchiveLosBlock::OFFSET_FORWARD_TRACK_EL_OFFSET,
                 scanLine.fForwardTrackElOffset[m]);
    }
    // The rest of each block not yet written comes straight from its place: time offset,
    // ranges, intensities.
    for (uint32_t m = nFirstTail; m < nLos; ++m)
    {
        uint8_t* pBlock = pBytes + BLOCK_SIZE * m;
        std::memcpy(pBlock + ArchiveLosBlock::OFFSET_TIME_OFFSET, pTimeOffsets + 4 * m, 4);
        // The record's ranges lie MAX_POINTS_PER_LOS apart per LOS however many are used, while
        // its intensities are packed POINTS apart, so the two strides differ.
        std::memcpy(pBlock + ArchiveLosBlock::OFFSET_RANGES,
                    pRanges + sizeof(float) * MAX_POINTS_PER_LOS * m, 4 * POINTS);
        std::memcpy(pBlock + ArchiveLosBlock::IntensityOffset(POINTS),
                    pIntensities + 2 * POINTS * m, 2 * POINTS);
    }
}

// The four leading floats (angles and offsets) of four consecutive blocks, turned from one
// block per vector into one field per vector, so that each field of the four LOS is one store.
#if defined(__SSE2__)
inline void StoreLosHeads4(const uint8_t* pBytes, size_t nBlockSize, NRScanLineData& record,
                           uint32_t l)
{
    __m128 az = _mm_loadu_ps(reinterpret_cast<const float*>(pBytes));
    __m128 el = _mm_loadu_ps(reinterpret_cast<const float*>(pBytes + nBlockSize));
    __m128 azOffset = _mm_loadu_ps(reinterpret_cast<const float*>(pBytes + 2 * nBlockSize));
    __m128 elOffset = _mm_loadu_ps(reinterpret_cast<const float*>(pBytes + 3 * nBlockSize));
    // The transpose is its own inverse, so the one used for writing also undoes it: afterwards az
    // holds the azimuths of LOS l to l + 3, ready for the field's array.
    _MM_TRANSPOSE4_PS(az, el, azOffset, elOffset);
    _mm_storeu_ps(reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(record.fCrossTrackAz) +
                                           sizeof(float) * l),
                  az);
    _mm_storeu_ps(reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(record.fForwardTrackEl) +
                                           sizeof(float) * l),
                  el);
    _mm_storeu_ps(reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(record.fCrossTrackAzOffset) +
                                           sizeof(float) * l),
                  azOffset);
    _mm_storeu_ps(reinterpret_cast<float*>(
                      reinterpret_cast<uint8_t*>(record.fForwardTrackElOffset) + sizeof(float) * l),
                  elOffset);
}
#endif

// Two indexes run here: i counts blocks from pBytes, and l = nFirstLos + i is the LOS they go to,
// so with nFirstLos 8 the third block lands in LOS 10. The caller has limited nCount so that l
// stays below the record's L.
template <uint32_t POINTS>
void DecodeBlocks(const uint8_t* pBytes, uint32_t nFirstLos, uint32_t nCount,
                  NRScanLineData& record)
{
    constexpr size_t BLOCK_SIZE = ArchiveScanLineRecord::LosBlockSize(POINTS);
    uint8_t* pIntensities = record.GetRawLineData() + record.nIntensityIndex;
    uint8_t* pTimeOffsets = record.GetRawLineData() + record.nTimeOffsetIndex;
    uint32_t i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= nCount; i += 4)
    {
        StoreLosHeads4(pBytes + BLOCK_SIZE * i, BLOCK_SIZE, record, nFirstLos + i);
    }
#endif
    for (; i < nCount; ++i)
    {
        const uint32_t l = nFirstLos + i;
        const uint8_t* pBlock = pBytes + BLOCK_SIZE * i;
        float fHead[4];
        std::memcpy(fHead, pBlock, sizeof(fHead));
        record.fCrossTrackAz[l] = fHead[0];
        record.fForwardTrackEl[l] = fHead[1];
        record.fCrossTrackAzOffset[l] = fHead[2];
        record.fForwardTrackElOffset[l] = fHead[3];
    }
    // The rest of each block goes straight into place: time offset, ranges, intensities.
    for (i = 0; i < nCount; ++i)
    {
        // i has started again at 0, because so far only the heads of the blocks have been stored.
        const uint32_t l = nFirstLos + i;
        const uint8_t* pBlock = pBytes + BLOCK_SIZE * i;
        std::memcpy(pTimeOffsets + 4 * l, pBlock + ArchiveLosBlock::OFFSET_TIME_OFFSET, 4);
        std::memcpy(reinterpret_cast<uint8_t*>(record.fComputedRange) +
                        sizeof(float) * MAX_POINTS_PER_LOS * l,
                    pBlock + ArchiveLosBlock::OFFSET_RANGES, 4 * POINTS);
        std::memcpy(pIntensities + 2 * POINTS * l,
                    pBlock + ArchiveLosBlock::IntensityOffset(POINTS), 2 * POINTS);
    }
}

} // namespace

void ArchiveLosBlocks::Encode(const NRScanLineData& scanLine, uint8_t* pBytes)
{
    uint32_t nLos = 0;
    uint32_t nPoints = 0;
    scanLine.GetScanLineDims(nLos, nPoints);
    if (scanLine.IsWithinCapacity() && RawArraysInside(scanLine, nLos, nPoints))
    {
        // WithPointCount turns the run-time point count into the template argument; when it
        // returns false, the loop below does the work instead.
        if (WithPointCount<0>(nPoints, [&]<uint32_t POINTS>()
                              { EncodeBlocks<POINTS>(scanLine, nLos, pBytes); }))
            return;
    }
    // A record placed unusually: value by value through the record's checked query.
    const size_t nBlockSize = ArchiveScanLineRecord::LosBlockSize(nPoints);
    for (uint32_t l = 0; l < nLos; ++l, pBytes += nBlockSize)
    {
        // A new block for each LOS, so that no value is carried over from the one before.
        ArchiveLosBlock block;
        scanLine.GetLosRecord(l, block.fCrossTrackAz, block.fForwardTrackEl, block.fRange,
                              block.nIntensity, block.fTimeOffset, &block.fCrossTrackAzOffset,
                              &block.fForwardTrackElOffset);
        block.Encode(pBytes, nPoints);
    }
}

bool ArchiveLosBlocks::Decode(const uint8_t* pBytes, uint32_t nFirstLos, uint32_t nCount,
                              uint32_t nPointsPerLos, NRScanLineData& record)
{
    // A record outside its capacity counts as having no LOS, so the next test refuses it whatever
    // nFirstLos is.
    const uint32_t nLos = record.IsWithinCapacity() ? record.nLosPerScanLine : 0;
    // This return also keeps the subtraction nLos - nFirstLos below from wrapping. With L = 100,
    // nFirstLos = 98 and nCount = 4, two blocks are stored.
    if (nFirstLos >= nLos)
        return false;
    // LOS beyond the record's L are not stored.
    const uint32_t nStored = nCount < nLos - nFirstLos ? nCount : nLos - nFirstLos;
    // The point counts must agree because the fast path places the intensities by the P of the
    // blocks, 2 x P bytes per LOS; with a P other than the record's they would land in the wrong
    // LOS.
    if (nPointsPerLos == record.nPointsPerLos && RawArraysInside(record, nLos, nPointsPerLos))
    {
        if (WithPointCount<0>(nPointsPerLos, [&]<uint32_t POINTS>()
                              { DecodeBlocks<POINTS>(pBytes, nFirstLos, nStored, record); }))
            return nStored > 0;
    }
    // Otherwise block by block through the record's checked store.
    const size_t nBlockSize = ArchiveScanLineRecord::LosBlockSize(nPointsPerLos);
    bool bStored = false;
    for (uint32_t i = 0; i < nStored; ++i, pBytes += nBlockSize)
    {
        const ArchiveLosBlock los = ArchiveLosBlock::Decode(pBytes, nPointsPerLos);
        if (record.PutLosRecord(nFirstLos + i, los.fCrossTrackAz, los.fForwardTrackEl, los.fRange,
                                los.nIntensity, los.fTimeOffset, &los.fCrossTrackAzOffset))
        {
            // PutLosRecord is given only the cross-track offset, so the forward-track one is
            // written here, and only for a LOS it has accepted.
            record.fForwardTrackElOffset[nFirstLos + i] = los.fForwardTrackElOffset;
            bStored = true;
        }
    }
    return bStored;
}
