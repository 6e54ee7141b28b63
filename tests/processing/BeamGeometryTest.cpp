#include "processing/BeamGeometry.h"
#include "common/Constants.h"
#include "protocol/NRRawScanLine.h"
#include "protocol/NRScanLineData.h"

#include "PackedValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

namespace
{

constexpr double PI = 3.14159265358979323846;

struct Los
{
    float fRawAz;
    float fRanges[MAX_POINTS_PER_LOS];
};

// A record holding one scan line of the given lines of sight, geometry computed.
std::unique_ptr<NRScanLineData> RecordWith(const std::vector<Los>& vecLos, uint8_t nPoints,
                                           float fElDeg, float fNeg, float fPos, double dIdx)
{
    auto pRecord = std::make_unique<NRScanLineData>();
    const auto nLos = static_cast<uint16_t>(vecLos.size());
    pRecord->SetScanLineConfig(nLos, nPoints, fElDeg, fNeg, fPos, dIdx);
    NRRawScanLine line(nLos, nPoints);
    for (uint32_t l = 0; l < nLos; ++l)
    {
        line.SetRawAzimuth(l, vecLos[l].fRawAz);
        for (uint32_t p = 0; p < nPoints; ++p)
        {
            line.SetRawRange(l, p, vecLos[l].fRanges[p]);
        }
    }
    EXPECT_TRUE(CopyScanLine(*pRecord, line.GetData(), line.GetSize()));
    return pRecord;
}

// With no deflection the beam leaves along the window normal whatever the water: angles and
// offsets 0, the range as measured, X 0 and Y the range.
TEST(BeamGeometryTest, UndeflectedBeamLeavesAlongTheNormal)
{
    for (double dIdx : {1.0, 1.33, 1.34, 1.5})
    {
        auto pRecord = RecordWith({{0.0f, {12.5f, 3.0f}}}, 2, 0.0f, 2.0f, 2.0f, dIdx);
        // The program's pi is 3.14159265359, so "0" is a few 1e-12 off.
        EXPECT_NEAR(Val(pRecord->fCrossTrackAz[0]), 0.0f, 1e-9f);
        EXPECT_NEAR(Val(pRecord->fForwardTrackEl[0]), 0.0f, 1e-9f);
        EXPECT_NEAR(Val(pRecord->fCrossTrackAzOffset[0]), 0.0f, 1e-12f);
        EXPECT_NEAR(Val(pRecord->fForwardTrackElOffset[0]), 0.0f, 1e-12f);
        EXPECT_EQ(Val(pRecord->fComputedRange[0][0]), 12.5f);
        EXPECT_EQ(Val(pRecord->fComputedRange[0][1]), 3.0f);
        EXPECT_NEAR(Val(pRecord->fX[0][0]), 0.0f, 1e-9f);
        EXPECT_EQ(Val(pRecord->fY[0][0]), 12.5f);
        EXPECT_EQ(Val(pRecord->fY[0][1]), 3.0f);
    }
}

// The raw azimuth is negated first: a positive voltage is scaled with the negative-side scale,
// zero and negative voltages with the positive-side one. With water index 1 and no elevation
// the in-water angle equals the deflection.
TEST(BeamGeometryTest, RawAzimuthSignChoosesTheScale)
{
    struct Case
    {
        float fRawAz;
        double dDeflection;
    };
    const Case cases[] = {{2.0f, -2.0}, {-2.0f, 6.0}, {0.0f, 0.0}, {5.5f, -5.5}, {-1.5f, 4.5}};
    for (const Case& c : cases)
    {
        auto pRecord = RecordWith({{c.fRawAz, {10.0f}}}, 1, 0.0f, 1.0f, 3.0f, 1.0);
        EXPECT_NEAR(Val(pRecord->fCrossTrackAz[0]), c.dDeflection, 1e-5) << "raw " << c.fRawAz;
        EXPECT_NEAR(Val(pRecord->fForwardTrackEl[0]), 0.0, 1e-9);
        // Deflected to the positive side, the exit point moves to the positive side.
        if (c.dDeflection != 0.0)
        {
            EXPECT_EQ(Val(pRecord->fCrossTrackAzOffset[0]) > 0.0f, c.dDeflection > 0.0);
        }
    }
}

// The scale times the voltage is a single-precision product: 0.1 V x 3.3 deg/V is the float
// 0.330000013 degrees, not the double product of the two floats, 0.3300000007.
TEST(BeamGeometryTest, AzimuthScalingIsSinglePrecision)
{
    BeamGeometryParams params;
    params.fAZ_AI_V_POS_VOLT_TO_DEG = 3.3f;
    params.dIndex = 1.0;
    const LosGeometry los = ComputeLosGeometry(-0.1f, params, ComputeElevationMirror(0.0f));
    const double dSingle = static_cast<double>(0.1f * 3.3f);
    const double dDouble = static_cast<double>(0.1f) * static_cast<double>(3.3f);
    ASSERT_GT(std::fabs(dSingle - dDouble), 1e-8);
    EXPECT_NEAR(los.dCrossTrackAz, dSingle, 1e-10);
}

// Deflection 10 degrees, no elevation, water index 1.34: the beam obeys Snell's law from air
// straight to the water (the flat window only shifts it), and the range is shortened by the
// extra path inside the scanner.
TEST(BeamGeometryTest, TenDegreeDeflectionFollowsSnellsLaw)
{
    auto pRecord = RecordWith({{-5.0f, {20.0f, 7.0f}}}, 2, 0.0f, 2.0f, 2.0f, 1.34);
    const double dTheta = 10.0 * PI / 180.0;
    const double dWater = std::asin(std::sin(dTheta) / 1.34) * 180.0 / PI;
    EXPECT_NEAR(Val(pRecord->fCrossTrackAz[0]), dWater, 2e-6);
    EXPECT_NEAR(Val(pRecord->fForwardTrackEl[0]), 0.0, 1e-9);
    EXPECT_NEAR(Val(pRecord->fForwardTrackElOffset[0]), 0.0, 1e-12);

    const double dGlass = std::asin(std::sin(dTheta) / WINDOW_INDEX);
    const double dExtra = AIR_GAP_1_M / std::cos(dTheta) + AIR_GAP_2_M / std::cos(dTheta) +
                          WINDOW_THICKNESS_M / std::cos(dGlass) - 0.056;
    ASSERT_GT(dExtra, 1e-4);
    EXPECT_NEAR(Val(pRecord->fComputedRange[0][0]), 20.0 - dExtra, 2e-6);
    EXPECT_NEAR(Val(pRecord->fComputedRange[0][1]), 7.0 - dExtra, 1e-6);
    const double dOffset = AIR_GAP_1_M * std::tan(dTheta) + AIR_GAP_2_M * std::tan(dTheta) +
                           WINDOW_THICKNESS_M * std::tan(dGlass);
    EXPECT_NEAR(Val(pRecord->fCrossTrackAzOffset[0]), dOffset, 1e-9);
    // X and Y are the corrected range along the in-water direction, from the exit point.
    const double dR = 20.0 - dExtra;
    EXPECT_NEAR(Val(pRecord->fX[0][0]), dR * std::sin(dWater * PI / 180.0), 4e-6);
    EXPECT_NEAR(Val(pRecord->fY[0][0]), dR * std::cos(dWater * PI / 180.0), 4e-6);
}

// Every stored value is the double-precision result rounded once to single precision: the
// corrected range is not rounded before X and Y are formed from it.
TEST(BeamGeometryTest, RecordHoldsEachResultRoundedOnce)
{
    std::mt19937 generator(20260101);
    std::uniform_real_distribution<float> az(-8.0f, 8.0f);
    std::uniform_real_distribution<float> range(0.5f, 40.0f);
    std::vector<Los> vecLos(50);
    for (Los& los : vecLos)
    {
        los.fRawAz = az(generator);
        for (float& f : los.fRanges)
        {
            f = range(generator);
        }
    }
    BeamGeometryParams params;
    params.fEL_DEG = 7.25f;
    params.fAZ_AI_V_NEG_VOLT_TO_DEG = 2.1f;
    params.fAZ_AI_V_POS_VOLT_TO_DEG = 1.9f;
    params.dIndex = 1.3391;
    auto pRecord = RecordWith(vecLos, 5, params.fEL_DEG, params.fAZ_AI_V_NEG_VOLT_TO_DEG,
                              params.fAZ_AI_V_POS_VOLT_TO_DEG, params.dIndex);
    const ElevationMirror mirror = ComputeElevationMirror(params.fEL_DEG);
    for (size_t l = 0; l < vecLos.size(); ++l)
    {
        const LosGeometry los = ComputeLosGeometry(vecLos[l].fRawAz, params, mirror);
        ASSERT_EQ(Val(pRecord->fCrossTrackAz[l]), static_cast<float>(los.dCrossTrackAz));
        ASSERT_EQ(Val(pRecord->fForwardTrackEl[l]), static_cast<float>(los.dForwardTrackEl));
        ASSERT_EQ(Val(pRecord->fCrossTrackAzOffset[l]),
                  static_cast<float>(los.dCrossTrackAzOffset));
        ASSERT_EQ(Val(pRecord->fForwardTrackElOffset[l]),
                  static_cast<float>(los.dForwardTrackElOffset));
        for (int p = 0; p < 5; ++p)
        {
            const double dR = static_cast<double>(vecLos[l].fRanges[p]) - los.dExtraPath_m;
            ASSERT_EQ(Val(pRecord->fComputedRange[l][p]), static_cast<float>(dR));
            ASSERT_EQ(Val(pRecord->fX[l][p]), static_cast<float>(dR * los.dCrossTrack));
            ASSERT_EQ(Val(pRecord->fY[l][p]), static_cast<float>(dR * los.dNormal));
        }
    }
}

// A scan line without points writes none of the per-LOS arrays; the live geometry never
// writes Z.
TEST(BeamGeometryTest, NoPointsWriteNoLosValuesAndLiveGeometryLeavesZ)
{
    auto pRecord = std::make_unique<NRScanLineData>();
    for (int l = 0; l < 3; ++l)
    {
        pRecord->fCrossTrackAz[l] = 99.0f;
        pRecord->fForwardTrackEl[l] = 98.0f;
        pRecord->fCrossTrackAzOffset[l] = 97.0f;
        pRecord->fForwardTrackElOffset[l] = 96.0f;
        pRecord->fZ[l][0] = 95.0f;
    }
    pRecord->SetScanLineConfig(3, 0, 0.0f, 2.0f, 2.0f, 1.34);
    NRRawScanLine empty(3, 0);
    empty.SetRawAzimuth(0, 1.0f);
    ASSERT_TRUE(CopyScanLine(*pRecord, empty.GetData(), empty.GetSize()));
    for (int l = 0; l < 3; ++l)
    {
        EXPECT_EQ(Val(pRecord->fCrossTrackAz[l]), 99.0f);
        EXPECT_EQ(Val(pRecord->fForwardTrackEl[l]), 98.0f);
        EXPECT_EQ(Val(pRecord->fCrossTrackAzOffset[l]), 97.0f);
        EXPECT_EQ(Val(pRecord->fForwardTrackElOffset[l]), 96.0f);
    }
    pRecord->SetScanLineConfig(3, 1, 0.0f, 2.0f, 2.0f, 1.34);
    NRRawScanLine line(3, 1);
    line.SetRawAzimuth(0, 1.0f);
    line.SetRawRange(0, 0, 5.0f);
    ASSERT_TRUE(CopyScanLine(*pRecord, line.GetData(), line.GetSize()));
    EXPECT_NE(Val(pRecord->fCrossTrackAz[0]), 99.0f);
    EXPECT_EQ(Val(pRecord->fZ[0][0]), 95.0f);
}

// A direction that cannot pass into the water (index below 1 at a large deflection) gives NaN,
// stored as it comes.
TEST(BeamGeometryTest, ImpossibleRefractionIsStoredAsNaN)
{
    auto pRecord = RecordWith({{-20.0f, {10.0f}}, {0.0f, {10.0f}}}, 1, 0.0f, 2.0f, 2.0f, 0.5);
    EXPECT_TRUE(std::isnan(Val(pRecord->fCrossTrackAz[0])));
    EXPECT_TRUE(std::isnan(Val(pRecord->fY[0][0])));
    EXPECT_FALSE(std::isnan(Val(pRecord->fCrossTrackAz[1])));
}

// With both angles 0 the rebuilt coordinates are the offsets and the range.
TEST(ComputeXYZTest, ZeroAnglesGiveOffsetsAndRange)
{
    auto pRecord = std::make_unique<NRScanLineData>();
    pRecord->SetScanLineConfig(4, 3, -999.0f, -999.0f, -999.0f, -999.0);
    for (uint32_t l = 0; l < 4; ++l)
    {
        const float fRanges[3] = {1.0f + l, 2.0f + l, 3.0f + l};
        const uint16_t nIntensities[3] = {1, 2, 3};
        const float fAzOffset = 0.001f * static_cast<float>(l + 1);
        const float fElOffset = -0.002f * static_cast<float>(l + 1);
        ASSERT_TRUE(pRecord->PutLosRecord(l, 0.0f, 0.0f, fRanges, nIntensities, 0.0f, &fAzOffset,
                                          &fElOffset));
    }
    ComputeXYZ(*pRecord);
    for (uint32_t l = 0; l < 4; ++l)
    {
        for (uint32_t p = 0; p < 3; ++p)
        {
            float fX, fY, fZ;
            ASSERT_TRUE(pRecord->GetLosPointXYZ(l, p, fX, fY, fZ));
            EXPECT_EQ(fX, 0.001f * static_cast<float>(l + 1));
            EXPECT_EQ(fY, static_cast<float>(p + 1 + l));
            EXPECT_EQ(fZ, -0.002f * static_cast<float>(l + 1));
        }
    }
}

// A scan line archived LOS by LOS and rebuilt gives the live X and Y shifted by the exit
// offsets, and a Z along the forward angle: the live and the replayed coordinates agree.
TEST(ComputeXYZTest, RebuiltCoordinatesAgreeWithTheLiveOnes)
{
    std::mt19937 generator(7);
    std::uniform_real_distribution<float> az(-9.0f, 9.0f);
    std::uniform_real_distribution<float> range(1.0f, 30.0f);
    std::vector<Los> vecLos(200);
    for (Los& los : vecLos)
    {
        los.fRawAz = az(generator);
        for (float& f : los.fRanges)
        {
            f = range(generator);
        }
    }
    auto pLive = RecordWith(vecLos, 3, -12.0f, 2.0f, 2.0f, 1.34);
    auto pReplay = std::make_unique<NRScanLineData>();
    pReplay->SetScanLineConfig(200, 3, -999.0f, -999.0f, -999.0f, -999.0);
    for (uint32_t l = 0; l < 200; ++l)
    {
        float fAz, fEl, fTimeOffset, fAzOffset, fElOffset;
        float fRanges[MAX_POINTS_PER_LOS];
        uint16_t nIntensities[MAX_POINTS_PER_LOS];
        ASSERT_TRUE(pLive->GetLosRecord(l, fAz, fEl, fRanges, nIntensities, fTimeOffset, &fAzOffset,
                                        &fElOffset));
        ASSERT_TRUE(pReplay->PutLosRecord(l, fAz, fEl, fRanges, nIntensities, fTimeOffset,
                                          &fAzOffset, &fElOffset));
    }
    ComputeXYZ(*pReplay);
    for (uint32_t l = 0; l < 200; ++l)
    {
        const double dTanEl = std::tan(Val(pLive->fForwardTrackEl[l]) * PI / 180.0);
        for (uint32_t p = 0; p < 3; ++p)
        {
            float fX, fY, fZ;
            ASSERT_TRUE(pReplay->GetLosPointXYZ(l, p, fX, fY, fZ));
            const float fR = pLive->fComputedRange[l][p];
            EXPECT_NEAR(fX - Val(pLive->fCrossTrackAzOffset[l]), Val(pLive->fX[l][p]), 2e-5f * fR);
            EXPECT_NEAR(fY, Val(pLive->fY[l][p]), 2e-5f * fR);
            EXPECT_NEAR(fZ - Val(pLive->fForwardTrackElOffset[l]), Val(pLive->fY[l][p]) * dTanEl,
                        2e-5f * fR);
            // The point lies at the corrected range from the exit point.
            const double dX = fX - Val(pLive->fCrossTrackAzOffset[l]);
            const double dZ = fZ - Val(pLive->fForwardTrackElOffset[l]);
            EXPECT_NEAR(std::sqrt(dX * dX + double{fY} * fY + dZ * dZ), fR, 2e-5 * fR);
        }
    }
}

} // namespace

// The scan-line geometry against the one-LOS reference, bit for bit, on seeded random scan lines
// of every size up to the full 2500 LOS (crossing the batch's chunk boundaries), with random
// parameters including azimuths of exactly 0, both signs and refractions that fail (NaN).
TEST(BeamGeometryTest, ScanLineGeometryMatchesTheLosReferenceBitForBit)
{
    const auto bits = [](auto value)
    {
        uint64_t n = 0;
        std::memcpy(&n, &value, sizeof(value));
        return n;
    };
    std::mt19937 generator(4711);
    std::uniform_real_distribution<float> az(-12.0f, 12.0f);
    std::uniform_real_distribution<float> range(0.2f, 60.0f);
    std::uniform_real_distribution<float> el(-20.0f, 20.0f);
    std::uniform_real_distribution<float> scale(1.5f, 2.5f);
    std::uniform_real_distribution<double> index(1.0, 1.45);
    const uint16_t nSizes[] = {1, 127, 128, 129, 300, 1000, 2500};
    for (int nLine = 0; nLine < 14; ++nLine)
    {
        const uint16_t nLos = nSizes[nLine % 7];
        const uint8_t nPoints = static_cast<uint8_t>(1 + nLine % 5);
        std::vector<Los> vecLos(nLos);
        for (uint32_t l = 0; l < nLos; ++l)
        {
            vecLos[l].fRawAz = l % 97 == 0 ? 0.0f : az(generator);
            for (float& f : vecLos[l].fRanges)
                f = range(generator);
        }
        BeamGeometryParams params;
        params.fEL_DEG = el(generator);
        params.fAZ_AI_V_NEG_VOLT_TO_DEG = scale(generator);
        params.fAZ_AI_V_POS_VOLT_TO_DEG = scale(generator);
        params.dIndex = nLine == 13 ? 0.3 : index(generator); // 0.3: no refraction into water
        auto pRecord = RecordWith(vecLos, nPoints, params.fEL_DEG, params.fAZ_AI_V_NEG_VOLT_TO_DEG,
                                  params.fAZ_AI_V_POS_VOLT_TO_DEG, params.dIndex);
        const ElevationMirror mirror = ComputeElevationMirror(params.fEL_DEG);
        for (uint32_t l = 0; l < nLos; ++l)
        {
            const LosGeometry los = ComputeLosGeometry(vecLos[l].fRawAz, params, mirror);
            SCOPED_TRACE(testing::Message() << "line " << nLine << ", LOS " << l);
            ASSERT_EQ(bits(Val(pRecord->fCrossTrackAz[l])),
                      bits(static_cast<float>(los.dCrossTrackAz)));
            ASSERT_EQ(bits(Val(pRecord->fForwardTrackEl[l])),
                      bits(static_cast<float>(los.dForwardTrackEl)));
            ASSERT_EQ(bits(Val(pRecord->fCrossTrackAzOffset[l])),
                      bits(static_cast<float>(los.dCrossTrackAzOffset)));
            ASSERT_EQ(bits(Val(pRecord->fForwardTrackElOffset[l])),
                      bits(static_cast<float>(los.dForwardTrackElOffset)));
            for (uint32_t p = 0; p < nPoints; ++p)
            {
                const double dR = static_cast<double>(vecLos[l].fRanges[p]) - los.dExtraPath_m;
                ASSERT_EQ(bits(Val(pRecord->fComputedRange[l][p])), bits(static_cast<float>(dR)));
                ASSERT_EQ(bits(Val(pRecord->fX[l][p])),
                          bits(static_cast<float>(dR * los.dCrossTrack)));
                ASSERT_EQ(bits(Val(pRecord->fY[l][p])), bits(static_cast<float>(dR * los.dNormal)));
            }
        }
    }
}

// The coordinates rebuilt over a whole scan line against the steps of one LOS written out
// plainly, bit for bit, on seeded random angles, ranges and offsets of every point count.
TEST(ComputeXYZTest, ScanLineMatchesThePerLosStepsBitForBit)
{
    const auto bits = [](float fValue)
    {
        uint32_t n = 0;
        std::memcpy(&n, &fValue, sizeof(fValue));
        return n;
    };
    std::mt19937 generator(1618);
    std::uniform_real_distribution<float> angle(-40.0f, 40.0f);
    std::uniform_real_distribution<float> value(-60.0f, 60.0f);
    for (uint8_t nPoints = 0; nPoints <= MAX_POINTS_PER_LOS; ++nPoints)
    {
        const uint16_t nLos = static_cast<uint16_t>(nPoints == 5 ? 2500 : 100 + 111 * nPoints);
        auto pRecord = std::make_unique<NRScanLineData>();
        pRecord->SetScanLineConfig(nLos, nPoints, -999.0f, -999.0f, -999.0f, -999.0);
        for (uint32_t l = 0; l < nLos; ++l)
        {
            float fRanges[MAX_POINTS_PER_LOS];
            for (float& f : fRanges)
                f = value(generator);
            const uint16_t nIntensities[MAX_POINTS_PER_LOS] = {};
            const float fAzOffset = value(generator) / 100.0f;
            ASSERT_TRUE(pRecord->PutLosRecord(l, angle(generator), angle(generator), fRanges,
                                              nIntensities, 0.0f, &fAzOffset));
            pRecord->fForwardTrackElOffset[l] = value(generator) / 100.0f;
        }
        ComputeXYZ(*pRecord);
        for (uint32_t l = 0; l < nLos; ++l)
        {
            const float ta = static_cast<float>(
                std::tan(static_cast<double>(Val(pRecord->fCrossTrackAz[l])) * DEG_TO_RAD));
            const float te = static_cast<float>(
                std::tan(static_cast<double>(Val(pRecord->fForwardTrackEl[l])) * DEG_TO_RAD));
            const float k = 1.0f / std::sqrt(1.0f + ta * ta + te * te);
            for (uint32_t p = 0; p < nPoints; ++p)
            {
                const float fRange = pRecord->fComputedRange[l][p];
                SCOPED_TRACE(testing::Message() << int{nPoints} << " points, LOS " << l);
                ASSERT_EQ(bits(Val(pRecord->fX[l][p])),
                          bits(fRange * (k * ta) + Val(pRecord->fCrossTrackAzOffset[l])));
                ASSERT_EQ(bits(Val(pRecord->fY[l][p])), bits(fRange * k));
                ASSERT_EQ(bits(Val(pRecord->fZ[l][p])),
                          bits(fRange * (k * te) + Val(pRecord->fForwardTrackElOffset[l])));
            }
        }
    }
}
