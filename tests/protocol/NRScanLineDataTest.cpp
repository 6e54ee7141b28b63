#include "protocol/NRScanLineData.h"
#include "common/Constants.h"
#include "processing/BeamGeometry.h"
#include "protocol/NRRawScanLine.h"

#include "tests/support/HexBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace
{

// L = 2, P = 2: S = 14 + 16 + 24 = 54 bytes.
const char* const SCAN_LINE_FIXTURE = "7E 00 0B 1F 6D 01 17 00 3B 3A FF C9 9A 3B" // time stamp
                                      "| 00 00 00 3F | 00 00 10 C0"               // azimuth, V
                                      "| 00 00 20 41 | 00 00 48 41"               // LOS 0 ranges
                                      "| 00 00 A0 41 | 00 00 C0 3F"               // LOS 1 ranges
                                      "| 07 00 | 09 00 | 34 12 | 00 00"           // intensities
                                      "| 00 00 80 3E | 00 00 F0 40";              // time offsets

// The record is large (about 410 kB): tests keep it on the heap.
std::unique_ptr<NRScanLineData> NewRecord()
{
    return std::make_unique<NRScanLineData>();
}

// Views the record as plain bytes, which is allowed through a uint8_t pointer and shows field
// offsets that named access would hide. Nothing checks the range, so nOffset + nSize must stay
// within sizeof(NRScanLineData).
std::vector<uint8_t> RecordBytes(const NRScanLineData& record, size_t nOffset, size_t nSize)
{
    return BytesOf(reinterpret_cast<const uint8_t*>(&record) + nOffset, nSize);
}

// The composer writes the documented raw layout.
TEST(NRRawScanLineTest, ComposedScanLineMatchesTheByteLayout)
{
    // The size is 14 + 8 * L + 6 * L * P: a 14-byte time stamp, an azimuth and a time offset of 4
    // bytes per LOS, and a 4-byte range plus a 2-byte intensity per point.
    NRRawScanLine line(2, 2);
    ASSERT_EQ(line.GetSize(), 54u);
    TimeStamp timeStamp;
    timeStamp.SetFromCalendar(2026, 12, 31, 23, 59, 58, 0);
    // Set directly because the last argument of SetFromCalendar is in milliseconds and cannot
    // express this value. 999999999 is 3B9AC9FF in hex, which gives the bytes FF C9 9A 3B that end
    // the time stamp.
    timeStamp.nNanoSec = 999999999;
    line.SetTimeStamp(timeStamp);
    EXPECT_TRUE(line.SetRawAzimuth(0, 0.5f));
    EXPECT_TRUE(line.SetRawAzimuth(1, -2.25f));
    EXPECT_TRUE(line.SetRawRange(0, 0, 10.0f));
    EXPECT_TRUE(line.SetRawRange(0, 1, 12.5f));
    EXPECT_TRUE(line.SetRawRange(1, 0, 20.0f));
    EXPECT_TRUE(line.SetRawRange(1, 1, 1.5f));
    EXPECT_TRUE(line.SetIntensity(0, 0, 7));
    EXPECT_TRUE(line.SetIntensity(0, 1, 9));
    // Intensity (1, 1) is left unset on purpose. The fixture has 00 00 there, so the comparison
    // also needs the composer to start with a zeroed buffer.
    EXPECT_TRUE(line.SetIntensity(1, 0, 0x1234));
    EXPECT_TRUE(line.SetTimeOffset(0, 0.25f));
    EXPECT_TRUE(line.SetTimeOffset(1, 7.5f));
    EXPECT_EQ(BytesOf(line.GetData(), line.GetSize()), HexBytes(SCAN_LINE_FIXTURE));
    // Out-of-range indices write nothing.
    EXPECT_FALSE(line.SetRawAzimuth(2, 1.0f));
    // Point 2 of LOS 0 would land at flat index 0 * 2 + 2 = 2, the slot of LOS 1 point 0. Each
    // index therefore has to be checked against its own limit; a check on the flat index alone
    // would let this overwrite the 20.0.
    EXPECT_FALSE(line.SetRawRange(0, 2, 1.0f));
    EXPECT_FALSE(line.SetIntensity(2, 0, 1));
    EXPECT_FALSE(line.SetTimeOffset(2, 1.0f));
    EXPECT_EQ(BytesOf(line.GetData(), line.GetSize()), HexBytes(SCAN_LINE_FIXTURE));
    EXPECT_FLOAT_EQ(line.GetRawRange(1, 1), 1.5f);
    EXPECT_EQ(line.GetIntensity(1, 0), 0x1234);
    // Reads outside the dimensions return 0 instead of failing, so a caller cannot tell them from
    // a stored 0.
    EXPECT_EQ(line.GetRawRange(2, 0), 0.0f);
}

// The configuration fields open the record, byte-packed in their order.
TEST(NRScanLineDataTest, ConfigurationFieldsAreBytePackedAtTheStart)
{
    auto pRecord = NewRecord();
    pRecord->SetScanLineConfig(2, 2, 0.0f, 2.0f, 2.0f, 1.34);
    // The 23 bytes are 2 for L, 1 for P and five 32-bit values: S = 54, then the positions 14, 22,
    // 38 and 46. Each position is the previous one plus the size of the array before it, for
    // example 22 + 4 * 2 * 2 = 38.
    EXPECT_EQ(RecordBytes(*pRecord, 0, 23),
              HexBytes("02 00 | 02 | 36 00 00 00 | 0E 00 00 00 | 16 00 00 00 | 26 00 00 00"
                       "| 2E 00 00 00"));
    // The raw line starts right after those 23 bytes, at an odd offset, so multi-byte values in it
    // have no guaranteed alignment and are better copied out with memcpy.
    EXPECT_EQ(static_cast<const void*>(pRecord->GetRawLineData()),
              static_cast<const void*>(reinterpret_cast<const uint8_t*>(pRecord.get()) + 23));
    // The geometry parameters and ancillary values close it.
    pRecord->SetAncillaryData(9, 36.0f, 12.5f, 35.5f, 10.0f, 1.5f, 20.0f);
    // The 45 bytes are three floats, the refractive index as a double, the one-byte gain and six
    // floats. Their offset depends on the size of everything stored before them, so changing an
    // array capacity or adding padding breaks this check.
    EXPECT_EQ(RecordBytes(*pRecord, 410037, 45),
              HexBytes("00 00 00 00 | 00 00 00 40 | 00 00 00 40 | 71 3D 0A D7 A3 70 F5 3F | 09"
                       "| 00 00 10 42 | 00 00 48 41 | 00 00 0E 42 | 00 00 20 41"
                       "| 00 00 C0 3F | 00 00 A0 41"));
}

// S and the array positions follow L and P; the extremes of the capacity.
TEST(NRScanLineDataTest, ScanLineSizeAndArrayPositionsFollowTheDimensions)
{
    auto pRecord = NewRecord();
    struct Case
    {
        uint16_t nLos;
        uint8_t nPoints;
        uint32_t nSize;
    };
    // The first case is the full capacity: 14 + 8 * 2500 + 6 * 12500 = 95014. With L and P both 0
    // only the time stamp remains, and all four array positions collapse to 14.
    const Case cases[] = {{2500, 5, 95014}, {1, 1, 28}, {0, 0, 14}, {1000, 3, 26014}};
    for (const Case& c : cases)
    {
        pRecord->SetScanLineConfig(c.nLos, c.nPoints, 0.0f, 2.0f, 2.0f, 1.0);
        EXPECT_EQ(pRecord->GetScanLineDataSize(), c.nSize);
        EXPECT_EQ(Val(pRecord->nScanLineDataSize), c.nSize);
        EXPECT_EQ(Val(pRecord->nRawAzIndex), 14u);
        EXPECT_EQ(Val(pRecord->nRawRangeIndex), 14u + 4u * c.nLos);
        EXPECT_EQ(Val(pRecord->nIntensityIndex),
                  Val(pRecord->nRawRangeIndex) + 4u * c.nLos * c.nPoints);
        EXPECT_EQ(Val(pRecord->nTimeOffsetIndex),
                  Val(pRecord->nIntensityIndex) + 2u * c.nLos * c.nPoints);
        // The time offsets are the last array, so their end must be exactly S; a gap or an overlap
        // anywhere before them would show up here.
        EXPECT_EQ(Val(pRecord->nTimeOffsetIndex) + 4u * c.nLos, c.nSize);
        uint32_t nLos = 0, nPoints = 0, nAll = 0;
        pRecord->GetScanLineDims(nLos, nPoints);
        EXPECT_EQ(nLos, c.nLos);
        EXPECT_EQ(nPoints, c.nPoints);
        // The third argument is optional and receives the total number of points, L * P. The
        // operands are widened to 32 bits for the expected value, as they are narrower types.
        pRecord->GetScanLineDims(nLos, nPoints, &nAll);
        EXPECT_EQ(nAll, uint32_t{c.nLos} * c.nPoints);
    }
}

// A fresh record has the documented geometry and capacity positions, and valid geometry.
TEST(NRScanLineDataTest, FreshRecordIsInitialised)
{
    auto pRecord = NewRecord();
    EXPECT_EQ(Val(pRecord->fEL_DEG), 0.0f);
    EXPECT_EQ(Val(pRecord->fAZ_AI_V_NEG_VOLT_TO_DEG), 2.0f);
    EXPECT_EQ(Val(pRecord->fAZ_AI_V_POS_VOLT_TO_DEG), 2.0f);
    EXPECT_EQ(pRecord->GetRefractiveIndex(), 1.0);
    EXPECT_EQ(Val(pRecord->nRawAzIndex), 14u);
    // These starting positions differ from what a configuration computes: for 2500 LOS the ranges
    // would begin at 14 + 4 * 2500 = 10014. A record therefore has to be configured before a raw
    // line is placed in it.
    EXPECT_EQ(Val(pRecord->nRawRangeIndex), 50014u);
    EXPECT_EQ(Val(pRecord->nIntensityIndex), 100014u);
    EXPECT_EQ(Val(pRecord->nTimeOffsetIndex), 125014u);
    EXPECT_EQ(Val(pRecord->nLosPerScanLine), 0);
    EXPECT_EQ(pRecord->GetScanLineDataSize(), 0u);
    EXPECT_TRUE(pRecord->IsGeometryValid());

    // InitScanLineData leaves L, P and S as they are.
    pRecord->SetScanLineConfig(10, 3, 5.0f, 1.0f, 1.5f, 1.33);
    // Geometry and positions go back to their starting values while L, P and S stay, so the
    // positions no longer fit the dimensions. With L = 10 the ranges would belong at 54, not
    // 50014; SetScanLineConfig has to run again before the next line.
    pRecord->InitScanLineData();
    EXPECT_EQ(Val(pRecord->nLosPerScanLine), 10);
    EXPECT_EQ(Val(pRecord->nPointsPerLos), 3);
    EXPECT_EQ(pRecord->GetScanLineDataSize(), 14u + 80u + 180u);
    EXPECT_EQ(Val(pRecord->fEL_DEG), 0.0f);
    EXPECT_EQ(Val(pRecord->nRawRangeIndex), 50014u);
}

// -999 in all four geometry values keeps the stored ones but still sets the dimensions;
// -999 in some of them stores all four and switches the geometry off.
TEST(NRScanLineDataTest, MissingGeometryValuesKeepOrDisableTheGeometry)
{
    auto pRecord = NewRecord();
    pRecord->SetScanLineConfig(4, 2, 3.0f, 1.5f, 2.5f, 1.34);
    // The first call stored real values so that this one has something to keep. The dimensions
    // still change: for L = 2 and P = 1, S becomes 14 + 16 + 12 = 42 and the ranges start at 14 +
    // 8 = 22.
    pRecord->SetScanLineConfig(2, 1, -999.0f, -999.0f, -999.0f, -999.0);
    EXPECT_EQ(Val(pRecord->fEL_DEG), 3.0f);
    EXPECT_EQ(Val(pRecord->fAZ_AI_V_NEG_VOLT_TO_DEG), 1.5f);
    EXPECT_EQ(Val(pRecord->fAZ_AI_V_POS_VOLT_TO_DEG), 2.5f);
    EXPECT_EQ(Val(pRecord->dIndex), 1.34);
    EXPECT_EQ(Val(pRecord->nLosPerScanLine), 2);
    EXPECT_EQ(pRecord->GetScanLineDataSize(), 28u + 14u);
    EXPECT_EQ(Val(pRecord->nRawRangeIndex), 22u);
    EXPECT_TRUE(pRecord->IsGeometryValid());

    struct Case
    {
        float fEl, fNeg, fPos;
        double dIdx;
    };
    const Case cases[] = {{-999.0f, 2.0f, 2.0f, 1.34},
                          {1.0f, -999.0f, 2.0f, 1.34},
                          {1.0f, 2.0f, -999.0f, 1.34},
                          {1.0f, 2.0f, 2.0f, -999.0},
                          {-999.0f, -999.0f, -999.0f, 1.34}};
    // Each of the four values is missing once on its own, and then three are missing together. The
    // -999 is stored as it is, replacing the good value, so a later call with real numbers is
    // needed to make the geometry valid again.
    for (const Case& c : cases)
    {
        pRecord->SetScanLineConfig(2, 2, c.fEl, c.fNeg, c.fPos, c.dIdx);
        EXPECT_EQ(Val(pRecord->fEL_DEG), c.fEl);
        EXPECT_EQ(Val(pRecord->fAZ_AI_V_NEG_VOLT_TO_DEG), c.fNeg);
        EXPECT_EQ(Val(pRecord->fAZ_AI_V_POS_VOLT_TO_DEG), c.fPos);
        EXPECT_EQ(Val(pRecord->dIndex), c.dIdx);
        EXPECT_FALSE(pRecord->IsGeometryValid());
    }
    // A NaN is not -999 and counts as valid.
    pRecord->SetScanLineConfig(2, 2, std::numeric_limits<float>::quiet_NaN(), 2.0f, 2.0f, 1.34);
    // NaN compares unequal to everything, including -999, so an equality test for the missing
    // marker does not catch it.
    EXPECT_TRUE(pRecord->IsGeometryValid());
}

// A received scan line is copied byte for byte and read back through the LOS operations.
TEST(NRScanLineDataTest, CopiedScanLineIsReadThroughTheLosOperations)
{
    auto pRecord = NewRecord();
    const std::vector<uint8_t> vecLine = HexBytes(SCAN_LINE_FIXTURE);
    pRecord->SetScanLineConfig(2, 2, 0.0f, 2.0f, 2.0f, 1.0);
    ASSERT_TRUE(CopyScanLine(*pRecord, vecLine.data(), static_cast<uint32_t>(vecLine.size())));
    EXPECT_EQ(BytesOf(pRecord->GetRawLineData(), vecLine.size()), vecLine);

    TimeStamp timeStamp;
    pRecord->GetScanLineTimeStamp(timeStamp);
    EXPECT_EQ(timeStamp.GetFullYear(), 2026);
    EXPECT_EQ(timeStamp.GetSecond(), 58);

    float fAz = 0, fEl = 0, fTimeOffset = 0, fAzOffset = 0, fElOffset = 0;
    float fRanges[MAX_POINTS_PER_LOS] = {};
    uint16_t nIntensities[MAX_POINTS_PER_LOS] = {};
    ASSERT_TRUE(pRecord->GetLosRecord(1, fAz, fEl, fRanges, nIntensities, fTimeOffset, &fAzOffset,
                                      &fElOffset));
    EXPECT_EQ(nIntensities[0], 0x1234);
    EXPECT_EQ(nIntensities[1], 0);
    EXPECT_EQ(fTimeOffset, 7.5f);
    // Raw azimuth -2.25 V at 2 deg/V is a 4.5 degree deflection; index 1 in the water.
    EXPECT_NEAR(fAz, 4.5f, 1e-5f);
    EXPECT_NEAR(fEl, 0.0f, 1e-6f);
    EXPECT_LT(fRanges[0], 20.0f);
    EXPECT_GT(fRanges[0], 20.0f - 0.001f);
    EXPECT_GT(fAzOffset, 0.0f);

    float fAngle = 0, fRange = 0, fX = 0, fY = 0;
    uint16_t nIntensity = 0;
    ASSERT_TRUE(pRecord->GetLosPoint(0, 1, fAngle, fRange, nIntensity, fX, fY));
    EXPECT_EQ(nIntensity, 9);
    EXPECT_EQ(fAngle, Val(pRecord->fCrossTrackAz[0]));
    EXPECT_EQ(fRange, Val(pRecord->fComputedRange[0][1]));
    EXPECT_EQ(fX, Val(pRecord->fX[0][1]));
    EXPECT_EQ(fY, Val(pRecord->fY[0][1]));
}

// A length other than S copies nothing and reports it, but the geometry is still recomputed
// from the old raw contents.
TEST(NRScanLineDataTest, WrongLengthCopiesNothingButRecomputes)
{
    auto pRecord = NewRecord();
    const std::vector<uint8_t> vecLine = HexBytes(SCAN_LINE_FIXTURE);
    pRecord->SetScanLineConfig(2, 2, 0.0f, 2.0f, 2.0f, 1.0);
    ASSERT_TRUE(CopyScanLine(*pRecord, vecLine.data(), 54));
    const float fRange = pRecord->fComputedRange[1][0];
    pRecord->fComputedRange[1][0] = -1.0f;
    std::vector<uint8_t> vecOther(60, 0xEE);
    EXPECT_FALSE(CopyScanLine(*pRecord, vecOther.data(), 53));
    EXPECT_FALSE(CopyScanLine(*pRecord, vecOther.data(), 60));
    EXPECT_FALSE(CopyScanLine(*pRecord, nullptr, 54));
    EXPECT_EQ(BytesOf(pRecord->GetRawLineData(), 54), vecLine);
    EXPECT_EQ(Val(pRecord->fComputedRange[1][0]), fRange);
}

// With one geometry value missing, scan lines are still copied but the derived arrays keep
// the values of the previous scan line.
TEST(NRScanLineDataTest, InvalidGeometryCopiesWithoutComputing)
{
    auto pRecord = NewRecord();
    std::vector<uint8_t> vecLine = HexBytes(SCAN_LINE_FIXTURE);
    pRecord->SetScanLineConfig(2, 2, 0.0f, 2.0f, 2.0f, 1.0);
    ASSERT_TRUE(CopyScanLine(*pRecord, vecLine.data(), 54));
    const float fAz = pRecord->fCrossTrackAz[1];
    const float fRange = pRecord->fComputedRange[0][0];
    pRecord->SetScanLineConfig(2, 2, -999.0f, 2.0f, 2.0f, 1.0);
    const float fNewRange = 30.0f;
    std::memcpy(vecLine.data() + 22, &fNewRange, 4);
    const float fNewAz = 1.0f;
    std::memcpy(vecLine.data() + 18, &fNewAz, 4);
    ASSERT_TRUE(CopyScanLine(*pRecord, vecLine.data(), 54));
    EXPECT_EQ(BytesOf(pRecord->GetRawLineData(), 54), vecLine);
    EXPECT_EQ(Val(pRecord->fCrossTrackAz[1]), fAz);
    EXPECT_EQ(Val(pRecord->fComputedRange[0][0]), fRange);
}

// The strongest point: the highest intensity, the lowest index among equals, point 0 when
// all are 0.
TEST(NRScanLineDataTest, StrongestPointPrefersTheFirstOfEqualIntensities)
{
    auto pRecord = NewRecord();
    struct Case
    {
        uint16_t nIntensities[3];
        uint32_t nChosen;
    };
    const Case cases[] = {
        {{7, 9, 9}, 1}, {{0, 0, 0}, 0}, {{1, 2, 3}, 2}, {{65535, 65535, 1}, 0}, {{3, 0, 4}, 2}};
    pRecord->SetScanLineConfig(2, 3, 0.0f, 2.0f, 2.0f, 1.0);
    for (const Case& c : cases)
    {
        NRRawScanLine line(2, 3);
        for (uint32_t p = 0; p < 3; ++p)
        {
            line.SetRawRange(1, p, 10.0f + static_cast<float>(p));
            line.SetIntensity(1, p, c.nIntensities[p]);
        }
        line.SetRawAzimuth(1, 0.75f);
        TimeStamp lineTime;
        lineTime.SetFromCalendar(2025, 6, 1, 12, 30, 15, 250);
        line.SetTimeStamp(lineTime);
        ASSERT_TRUE(CopyScanLine(*pRecord, line.GetData(), line.GetSize()));
        TimeStamp timeStamp;
        timeStamp.nSecond = 0;
        float fAngle = 0, fRange = 0;
        uint16_t nIntensity = 0;
        ASSERT_TRUE(pRecord->GetLosStrongestPoint(1, timeStamp, fAngle, fRange, nIntensity));
        EXPECT_EQ(nIntensity, c.nIntensities[c.nChosen]);
        EXPECT_EQ(fRange, Val(pRecord->fComputedRange[1][c.nChosen]));
        EXPECT_EQ(fAngle, Val(pRecord->fCrossTrackAz[1]));
        EXPECT_EQ(timeStamp.GetSecond(), 15);
        EXPECT_EQ(timeStamp.GetNanoSec(), 250000000u);
    }
}

// Invalid LOS or point indices give zeros and false, and never touch memory outside.
TEST(NRScanLineDataTest, InvalidIndicesGiveZerosAndFalse)
{
    auto pRecord = NewRecord();
    const std::vector<uint8_t> vecLine = HexBytes(SCAN_LINE_FIXTURE);
    pRecord->SetScanLineConfig(2, 2, 0.0f, 2.0f, 2.0f, 1.0);
    ASSERT_TRUE(CopyScanLine(*pRecord, vecLine.data(), 54));

    float fAngle = 1, fRange = 1, fX = 1, fY = 1, fZ = 1;
    uint16_t nIntensity = 1;
    EXPECT_FALSE(pRecord->GetLosPoint(2, 0, fAngle, fRange, nIntensity, fX, fY));
    EXPECT_EQ(fAngle, 0.0f);
    EXPECT_EQ(fRange, 0.0f);
    EXPECT_EQ(nIntensity, 0);
    EXPECT_EQ(fX, 0.0f);
    EXPECT_EQ(fY, 0.0f);
    fAngle = fRange = fX = fY = 1;
    nIntensity = 1;
    EXPECT_FALSE(pRecord->GetLosPoint(0, 2, fAngle, fRange, nIntensity, fX, fY));
    EXPECT_EQ(fAngle + fRange + fX + fY, 0.0f);
    EXPECT_EQ(nIntensity, 0);
    EXPECT_FALSE(pRecord->GetLosPointXYZ(0, 2, fX, fY, fZ));
    EXPECT_EQ(fX + fY + fZ, 0.0f);
    EXPECT_FALSE(
        pRecord->GetLosPoint(0xFFFFFFFFu, 0xFFFFFFFFu, fAngle, fRange, nIntensity, fX, fY));

    TimeStamp timeStamp;
    timeStamp.nSecond = 42;
    fAngle = fRange = 1;
    nIntensity = 1;
    EXPECT_FALSE(pRecord->GetLosStrongestPoint(2, timeStamp, fAngle, fRange, nIntensity));
    EXPECT_EQ(Val(timeStamp.nSecond), 42); // untouched
    EXPECT_EQ(fAngle + fRange, 0.0f);
    EXPECT_EQ(nIntensity, 0);

    float fAz = 1, fEl = 1, fTimeOffset = 1, fAzOffset = 1, fElOffset = 1;
    float fRanges[MAX_POINTS_PER_LOS] = {1, 1, 1, 1, 1};
    uint16_t nIntensities[MAX_POINTS_PER_LOS] = {1, 1, 1, 1, 1};
    EXPECT_FALSE(pRecord->GetLosRecord(5, fAz, fEl, fRanges, nIntensities, fTimeOffset, &fAzOffset,
                                       &fElOffset));
    EXPECT_EQ(fAz + fEl + fTimeOffset + fAzOffset + fElOffset, 0.0f);
    EXPECT_EQ(fRanges[0] + fRanges[1], 0.0f);
    EXPECT_EQ(nIntensities[0] + nIntensities[1], 0);
    EXPECT_EQ(fRanges[2], 1.0f); // only P values are written

    const float fPut[2] = {5.0f, 6.0f};
    const uint16_t nPut[2] = {5, 6};
    EXPECT_FALSE(pRecord->PutLosRecord(2, 1.0f, 1.0f, fPut, nPut, 1.0f, &fPut[0], &fPut[1]));
    EXPECT_EQ(BytesOf(pRecord->GetRawLineData(), 54), vecLine);
}

// A record configured beyond its capacity (more than 2500 LOS or 5 points) copies nothing,
// computes nothing and has no valid LOS.
TEST(NRScanLineDataTest, ConfigurationBeyondCapacityIsNeverStoredOrDerived)
{
    auto pRecord = NewRecord();
    struct Case
    {
        uint16_t nLos;
        uint8_t nPoints;
    };
    const Case cases[] = {{2501, 1}, {2500, 6}, {10, 10}, {65535, 255}};
    for (const Case& c : cases)
    {
        pRecord->SetScanLineConfig(c.nLos, c.nPoints, 0.0f, 2.0f, 2.0f, 1.0);
        EXPECT_FALSE(pRecord->IsWithinCapacity());
        const uint32_t nSize = pRecord->GetScanLineDataSize();
        std::vector<uint8_t> vecLine(nSize, 0x11);
        EXPECT_FALSE(CopyScanLine(*pRecord, vecLine.data(), nSize));
        EXPECT_NE(pRecord->GetRawLineData()[14], 0x11);
        float fAz, fEl, fTimeOffset;
        float fRanges[MAX_POINTS_PER_LOS];
        uint16_t nIntensities[MAX_POINTS_PER_LOS];
        EXPECT_FALSE(pRecord->GetLosRecord(0, fAz, fEl, fRanges, nIntensities, fTimeOffset));
        const float fPut[MAX_POINTS_PER_LOS] = {};
        const uint16_t nPut[MAX_POINTS_PER_LOS] = {};
        EXPECT_FALSE(pRecord->PutLosRecord(0, 1.0f, 1.0f, fPut, nPut, 0.0f, fPut, fPut));
        ComputeXYZ(*pRecord);
        ComputeGeometry(*pRecord);
    }
}

// A replayed LOS is stored as given; its coordinates are rebuilt by ComputeXYZ once the lines of
// sight are in, never by each store (that would rebuild the whole scan line L times).
TEST(NRScanLineDataTest, PutLosRecordStoresTheLosAndComputeXYZRebuildsTheCoordinates)
{
    auto pRecord = NewRecord();
    pRecord->SetScanLineConfig(3, 2, -999.0f, -999.0f, -999.0f, -999.0);
    const float fRanges[2] = {10.0f, 12.0f};
    const uint16_t nIntensities[2] = {300, 400};
    const float fAzOffset = 0.004f;
    const float fElOffset = -0.002f;
    ASSERT_TRUE(
        pRecord->PutLosRecord(1, 0.0f, 0.0f, fRanges, nIntensities, 2.5f, &fAzOffset, &fElOffset));
    float fAz, fEl, fTimeOffset, fAzOut, fElOut;
    float fRangesOut[MAX_POINTS_PER_LOS] = {};
    uint16_t nIntensitiesOut[MAX_POINTS_PER_LOS] = {};
    ASSERT_TRUE(pRecord->GetLosRecord(1, fAz, fEl, fRangesOut, nIntensitiesOut, fTimeOffset,
                                      &fAzOut, &fElOut));
    EXPECT_EQ(fRangesOut[0], 10.0f);
    EXPECT_EQ(fRangesOut[1], 12.0f);
    EXPECT_EQ(nIntensitiesOut[0], 300);
    EXPECT_EQ(nIntensitiesOut[1], 400);
    EXPECT_EQ(fTimeOffset, 2.5f);
    EXPECT_EQ(fAzOut, fAzOffset);
    EXPECT_EQ(fElOut, fElOffset);
    // The raw intensity array is where the LOS operations read it.
    uint16_t nRaw = 0;
    std::memcpy(&nRaw, pRecord->GetRawLineData() + pRecord->nIntensityIndex + 2 * (1 * 2 + 1), 2);
    EXPECT_EQ(nRaw, 400);
    // Not rebuilt yet: the fresh record's zeros.
    float fX, fY, fZ;
    ASSERT_TRUE(pRecord->GetLosPointXYZ(1, 1, fX, fY, fZ));
    EXPECT_EQ(fY, 0.0f);
    ComputeXYZ(*pRecord);
    // Both angles 0: X = offset, Y = range, Z = offset.
    ASSERT_TRUE(pRecord->GetLosPointXYZ(1, 1, fX, fY, fZ));
    EXPECT_EQ(fX, fAzOffset);
    EXPECT_EQ(fY, 12.0f);
    EXPECT_EQ(fZ, fElOffset);

    // A later store, with or without the offsets, leaves them until the next rebuild.
    const float fOtherRanges[2] = {50.0f, 60.0f};
    ASSERT_TRUE(pRecord->PutLosRecord(1, 0.0f, 0.0f, fOtherRanges, nIntensities, 2.5f, &fAzOffset,
                                      &fElOffset));
    ASSERT_TRUE(pRecord->GetLosPointXYZ(1, 1, fX, fY, fZ));
    EXPECT_EQ(fY, 12.0f);
}

// The ancillary values travel with the record unchanged.
TEST(NRScanLineDataTest, AncillaryValuesRoundTrip)
{
    auto pRecord = NewRecord();
    // All seven values differ, so two swapped fields or parameters would be noticed. A gain of 200
    // also needs the full unsigned 8-bit range.
    pRecord->SetAncillaryData(200, -1.5f, 12.25f, 35.0f, 101.5f, 0.5f, 42.0f);
    uint8_t nGain = 0;
    float fDig, fTemp, fSal, fPress, fStart, fEnd;
    pRecord->GetAncillaryData(nGain, fDig, fTemp, fSal, fPress, fStart, fEnd);
    EXPECT_EQ(nGain, 200);
    EXPECT_EQ(fDig, -1.5f);
    EXPECT_EQ(fTemp, 12.25f);
    EXPECT_EQ(fSal, 35.0f);
    EXPECT_EQ(fPress, 101.5f);
    EXPECT_EQ(fStart, 0.5f);
    EXPECT_EQ(fEnd, 42.0f);
}

// The replay reader writes the time stamp of its rebuilt scan line into the first 14 bytes.
TEST(NRScanLineDataTest, TimeStampIsTheFirstFourteenRawBytes)
{
    auto pRecord = NewRecord();
    TimeStamp timeStamp;
    timeStamp.SetFromCalendar(2026, 1, 2, 3, 4, 5, 6);
    // No configuration is needed first, because the time stamp sits at the start of the raw line
    // whatever L and P are.
    pRecord->SetScanLineTimeStamp(timeStamp);
    // The year is stored as 2026 - 1900 = 126 (7E) and the month counts from 0, while the day of
    // the year counts from 1. The last four bytes are 6 milliseconds as 6000000 nanoseconds,
    // 5B8D80 in hex.
    EXPECT_EQ(BytesOf(pRecord->GetRawLineData(), 14),
              HexBytes("7E 00 00 02 02 00 03 00 04 05 80 8D 5B 00"));
    TimeStamp copy;
    pRecord->GetScanLineTimeStamp(copy);
    EXPECT_EQ(BytesOf(&copy, 14), BytesOf(&timeStamp, 14));
}

} // namespace
