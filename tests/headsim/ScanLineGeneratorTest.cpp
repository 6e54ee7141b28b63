/*
 * Checks that composed scan lines can be decoded by the console's own classes back to the geometry
 * and the scene they were made from. A generator built from a seed, a head number and a rate fills
 * a raw line, Decode copies it into the console's record with the same generator's scales, and the
 * angles, ranges and intensities read there are compared with the configuration or with a beam
 * traced through the scene. Other tests call the static conversion functions and the scene
 * directly. Inputs are fixed seeds and a fixed time stamp, so results repeat from run to run.
 */
#include "tools/headsim/ScanLineGenerator.h"

#include "PackedValue.h"

#include "processing/BeamGeometry.h"
#include "protocol/NRRawScanLine.h"
#include "protocol/NRScanLineData.h"
#include "protocol/TimeStamp.h"
#include "tools/headsim/SeabedScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace
{

// Refractive index of the water, used both to compose and to decode; different values on the two
// sides would bend the angles differently and break the comparisons.
constexpr double INDEX = 1.34;

// The width is a half-angle in degrees: 39 means a swath from -39 to +39. The three floats stand
// side by side, so a swapped pair would compile unnoticed.
HeadSimScanConfig Config(uint32_t nLos, uint32_t nPoints, float fWidth, float fMin, float fMax)
{
    HeadSimScanConfig config;
    config.nLosPerScanLine = nLos;
    config.nPointsPerLos = nPoints;
    config.fScanWidth = fWidth;
    config.fMinRange = fMin;
    config.fMaxRange = fMax;
    return config;
}

TimeStamp FixedStamp()
{
    TimeStamp stamp;
    // The last argument is in milliseconds: 250 reads back as 250000000 ns. A clock reading here
    // would make byte comparisons of whole lines fail, since the stamp is part of the line.
    stamp.SetFromCalendar(2026, 3, 1, 12, 30, 15, 250);
    return stamp;
}

// Copies a composed line into the console's own record, as the data channel does.
std::unique_ptr<NRScanLineData>
Decode(const NRRawScanLine& line, const ScanLineGenerator::ScannerGeometry& geometry, double dIndex)
{
    auto pRecord = std::make_unique<NRScanLineData>();
    // The record gets its dimensions and the voltage scales before the copy, since the line itself
    // holds raw voltages. The scales must come from the generator that composed the line. The
    // narrowing casts fit the sizes decoded here, at most 300 LOS and 5 points.
    pRecord->SetScanLineConfig(static_cast<uint16_t>(line.GetLosPerScanLine()),
                               static_cast<uint8_t>(line.GetPointsPerLos()), geometry.fEL_DEG,
                               geometry.fAZ_AI_V_NEG_VOLT_TO_DEG, geometry.fAZ_AI_V_POS_VOLT_TO_DEG,
                               dIndex);
    // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function that
    // yields a value; after a failed copy the caller still gets the record.
    EXPECT_TRUE(CopyScanLine(*pRecord, line.GetData(), line.GetSize()));
    return pRecord;
}

} // namespace

TEST(ScanLineGenerator, EqualSeedsGiveEqualLinesAndOtherSeedsOrHeadsOtherLines)
{
    const HeadSimScanConfig config = Config(200, 3, 39.0f, 1.5f, 10.0f);
    const TimeStamp stamp = FixedStamp();
    // Line a is the reference; b repeats it, c changes only the seed and d only the head number,
    // so a difference has a single cause.
    NRRawScanLine a(200, 3), b(200, 3), c(200, 3), d(200, 3);
    ScanLineGenerator(7, 1, 20.0).Compose(123, config, INDEX, stamp, a);
    ScanLineGenerator(7, 1, 20.0).Compose(123, config, INDEX, stamp, b);
    ScanLineGenerator(8, 1, 20.0).Compose(123, config, INDEX, stamp, c);
    ScanLineGenerator(7, 2, 20.0).Compose(123, config, INDEX, stamp, d);
    // 14 bytes for the line, 8 for each LOS and 6 for each point: 14 + 1600 + 3600 = 5214. The
    // memcmp calls below use this one size for all the lines, which share their dimensions.
    ASSERT_EQ(a.GetSize(), 14u + 8u * 200u + 6u * 200u * 3u);
    EXPECT_EQ(std::memcmp(a.GetData(), b.GetData(), a.GetSize()), 0);
    EXPECT_NE(std::memcmp(a.GetData(), c.GetData(), a.GetSize()), 0);
    EXPECT_NE(std::memcmp(a.GetData(), d.GetData(), a.GetSize()), 0);
    // The same line composed twice by one generator is the same, whenever it is asked for.
    ScanLineGenerator generator(7, 1, 20.0);
    NRRawScanLine e(200, 3);
    generator.Compose(500, config, INDEX, stamp, e);
    generator.Compose(123, config, INDEX, stamp, e);
    EXPECT_EQ(std::memcmp(a.GetData(), e.GetData(), a.GetSize()), 0);
}

TEST(ScanLineGenerator, TheLineCarriesItsTimeStamp)
{
    NRRawScanLine line(10, 1);
    ScanLineGenerator(1, 1, 20.0)
        .Compose(0, Config(10, 1, 20.0f, 1.0f, 10.0f), INDEX, FixedStamp(), line);
    const TimeStamp stamp = line.GetTimeStamp();
    EXPECT_EQ(stamp.GetFullYear(), 2026);
    EXPECT_EQ(stamp.GetMonth(), 3);
    EXPECT_EQ(stamp.GetDay(), 1);
    EXPECT_EQ(stamp.GetHour(), 12);
    EXPECT_EQ(stamp.GetMinute(), 30);
    EXPECT_EQ(stamp.GetSecond(), 15);
    EXPECT_EQ(stamp.GetNanoSec(), 250000000u);
}

// The console's azimuth scales turn the raw voltages back into the swath the head was told.
TEST(ScanLineGenerator, RawAzimuthsDecodeToTheConfiguredSwath)
{
    // The widths run up to 45 degrees, the largest that LimitConfig lets through.
    for (const float fWidth : {5.0f, 27.0f, 39.0f, 45.0f})
    {
        // Each head is decoded with its own generator's geometry, so the scales of the two heads
        // need not be equal.
        for (int nHead = 1; nHead <= 2; ++nHead)
        {
            ScanLineGenerator generator(3, nHead, 20.0);
            NRRawScanLine line(101, 1);
            generator.Compose(10, Config(101, 1, fWidth, 0.5f, 30.0f), INDEX, FixedStamp(), line);
            auto pRecord = Decode(line, generator.GetGeometry(), INDEX);
            for (uint32_t l = 0; l < 101; ++l)
            {
                const double dExpected = ScanLineGenerator::LosAngleDeg(l, 101, fWidth);
                EXPECT_NEAR(ByValue(pRecord->fCrossTrackAz[l]), dExpected, 0.02)
                    << "width " << fWidth << " head " << nHead << " LOS " << l;
                EXPECT_NEAR(ByValue(pRecord->fForwardTrackEl[l]), 0.0, 1e-6);
                // The angles must rise strictly with the LOS index; the first LOS has no
                // predecessor to compare with.
                if (l > 0)
                {
                    EXPECT_GT(ByValue(pRecord->fCrossTrackAz[l]),
                              ByValue(pRecord->fCrossTrackAz[l - 1]));
                }
            }
            EXPECT_NEAR(ByValue(pRecord->fCrossTrackAz[0]), -fWidth, 0.02);
            EXPECT_NEAR(ByValue(pRecord->fCrossTrackAz[100]), fWidth, 0.02);
        }
    }
}

TEST(ScanLineGenerator, PositiveWaterAnglesComeFromNegativeVoltagesOnThePositiveScale)
{
    // The two scales differ on purpose: with equal ones, picking the wrong scale for a sign would
    // go unnoticed.
    ScanLineGenerator::ScannerGeometry geometry;
    geometry.fAZ_AI_V_NEG_VOLT_TO_DEG = 5.0f;
    geometry.fAZ_AI_V_POS_VOLT_TO_DEG = 10.0f;
    // 10 degrees in air at index 1: exactly 1 V on the positive scale.
    EXPECT_NEAR(ScanLineGenerator::RawAzimuthFor(10.0, geometry, 1.0), -1.0f, 1e-6);
    // A negative angle takes the other scale and a positive voltage: 10 degrees / 5 degrees per
    // volt = 2 V.
    EXPECT_NEAR(ScanLineGenerator::RawAzimuthFor(-10.0, geometry, 1.0), 2.0f, 1e-6);
    EXPECT_EQ(ScanLineGenerator::RawAzimuthFor(0.0, geometry, 1.34), 0.0f);
    // In water the mirror must deflect further: sin(air) = 1.34 sin(water).
    const double dAir =
        std::asin(1.34 * std::sin(20.0 * 3.141592653589793 / 180.0)) * 180.0 / 3.141592653589793;
    // 1.34 * sin(20) is about 0.458, which is 27.3 degrees in air, so about -2.73 V at 10 degrees
    // per volt.
    EXPECT_NEAR(ScanLineGenerator::RawAzimuthFor(20.0, geometry, 1.34), -dAir / 10.0, 1e-5);
}

// The head adds the scanner's internal path to each range, so that the console's corrected
// range lands on the scene; the console's own geometry must agree on that path.
TEST(ScanLineGenerator, InternalPathAgreesWithTheConsolesBeamGeometry)
{
    BeamGeometryParams params;
    params.fEL_DEG = 0.0f;
    params.fAZ_AI_V_NEG_VOLT_TO_DEG = 7.4f;
    params.fAZ_AI_V_POS_VOLT_TO_DEG = 7.4f;
    params.dIndex = INDEX;
    const ElevationMirror elevation = ComputeElevationMirror(0.0f);
    for (const float fVolts : {-8.0f, -3.0f, -0.5f, 0.0f, 0.5f, 3.0f, 8.0f})
    {
        const LosGeometry los = ComputeLosGeometry(fVolts, params, elevation);
        // The function takes the deflection in air, whose sign is opposite to the voltage: -8 V
        // gives +59.2 degrees.
        const double dDeflection = static_cast<double>(-fVolts * 7.4f);
        EXPECT_NEAR(ScanLineGenerator::InternalExtraPath(dDeflection), los.dExtraPath_m, 1e-7)
            << fVolts;
    }
    EXPECT_NEAR(ScanLineGenerator::InternalExtraPath(0.0), 0.0, 1e-12);
}

// The strongest point of every LOS is the surface the scene puts there; particles are weaker
// and nearer.
TEST(ScanLineGenerator, StrongestReturnIsTheSceneSurfaceAndParticlesAreWeakerAndNearer)
{
    // The window of 0.5 to 30 m takes in the seabed, and five points for each LOS leave four slots
    // beside the primary return.
    ScanLineGenerator generator(11, 1, 20.0);
    const HeadSimScanConfig config = Config(300, 5, 39.0f, 0.5f, 30.0f);
    int nParticles = 0;
    for (uint64_t nLine : {0ull, 77ull, 1234ull})
    {
        NRRawScanLine line(300, 5);
        generator.Compose(nLine, config, INDEX, FixedStamp(), line);
        auto pRecord = Decode(line, generator.GetGeometry(), INDEX);
        // The scene varies along the track, so the beam must be traced at the position of the very
        // line that was composed.
        const double dZ = generator.AlongTrack(nLine);
        for (uint32_t l = 0; l < 300; ++l)
        {
            TimeStamp stamp;
            float fAngle = 0, fRange = 0;
            uint16_t nIntensity = 0;
            ASSERT_TRUE(pRecord->GetLosStrongestPoint(l, stamp, fAngle, fRange, nIntensity));
            // Traced at the decoded angle, not the nominal one, so that a small rounding of the
            // voltage does not count as a range error.
            const SeabedScene::Hit hit = generator.GetScene().TraceBeam(fAngle, dZ);
            ASSERT_NE(hit.eSurface, SeabedScene::Surface::None);
            EXPECT_NEAR(fRange, hit.dRange_m, 0.03) << "line " << nLine << " LOS " << l;
            EXPECT_GT(nIntensity, 0);
            // Updated only from slot 1 on: the primary return in slot 0 is farther than the
            // particles after it and would break the ordering check.
            float fPrevious = 0.0f;
            for (uint32_t p = 0; p < 5; ++p)
            {
                float fA = 0, fR = 0, fX = 0, fY = 0;
                uint16_t nI = 0;
                ASSERT_TRUE(pRecord->GetLosPoint(l, p, fA, fR, nI, fX, fY));
                if (nI == 0)
                    continue; // an empty slot
                if (p == 0)
                {
                    // The primary return comes first: the seabed, which is the strongest.
                    EXPECT_NEAR(fR, fRange, 1e-6f) << "line " << nLine << " LOS " << l;
                    EXPECT_EQ(nI, nIntensity);
                    continue;
                }
                EXPECT_GE(fR, fPrevious) << "particle returns ordered by range";
                fPrevious = fR;
                EXPECT_LE(nI, ScanLineGenerator::FULL_SCALE_INTENSITY);
                // Only returns more than 1 cm nearer than the surface count as particles and must
                // stay within half its intensity; the rest are held to the order and to full scale
                // alone.
                if (fR < fRange - 0.01f)
                {
                    ++nParticles;
                    EXPECT_LE(nI, nIntensity / 2) << "a particle is weaker than the seabed";
                }
            }
        }
    }
    // Three lines of 300 LOS with four spare slots make 3600 places, so more than one in twelve
    // must hold a particle.
    EXPECT_GT(nParticles, 300) << "spare slots carry particles in the water";
}

TEST(ScanLineGenerator, NoReturnOutsideTheRangeWindow)
{
    ScanLineGenerator generator(5, 1, 20.0);
    // The seabed lies 5 to 6 m below the head: a window of 1 to 2.5 m holds only particles.
    const HeadSimScanConfig config = Config(200, 3, 30.0f, 1.0f, 2.5f);
    NRRawScanLine line(200, 3);
    generator.Compose(42, config, INDEX, FixedStamp(), line);
    auto pRecord = Decode(line, generator.GetGeometry(), INDEX);
    for (uint32_t l = 0; l < 200; ++l)
    {
        for (uint32_t p = 0; p < 3; ++p)
        {
            float fA = 0, fR = 0, fX = 0, fY = 0;
            uint16_t nI = 0;
            ASSERT_TRUE(pRecord->GetLosPoint(l, p, fA, fR, nI, fX, fY));
            if (nI == 0)
            {
                EXPECT_EQ(line.GetRawRange(l, p), 0.0f) << "an empty slot has range 0";
                continue;
            }
            // The 2 cm of slack on both limits allows for rounding, since the range was lengthened
            // by the internal path and then corrected again in decoding.
            EXPECT_GE(fR, 1.0f - 0.02f);
            EXPECT_LE(fR, 2.5f + 0.02f);
            EXPECT_LT(nI, 8000) << "nothing but particles in this window";
        }
    }
}

TEST(ScanLineGenerator, IntensityReachesFullScaleAndFallsWithRange)
{
    EXPECT_EQ(ScanLineGenerator::IntensityFor(1.0, 1.0), 27000);
    // No reflectivity gives no signal, and a range of zero gives 0 as well, not a division by zero
    // or full scale.
    EXPECT_EQ(ScanLineGenerator::IntensityFor(0.0, 3.0), 0);
    EXPECT_EQ(ScanLineGenerator::IntensityFor(0.5, 0.0), 0);
    // Starting from full scale means that the value at 6 m must already be below it. The steps of
    // 2 m are exact in binary, so 40 m is included.
    uint16_t nPrevious = 27000;
    for (double dRange = 6.0; dRange <= 40.0; dRange += 2.0)
    {
        const uint16_t nIntensity = ScanLineGenerator::IntensityFor(0.7, dRange);
        EXPECT_LT(nIntensity, nPrevious) << dRange;
        EXPECT_GT(nIntensity, 0) << dRange;
        nPrevious = nIntensity;
    }
}

TEST(ScanLineGenerator, LinesBeyondTheRecordsCapacityAreStillComposed)
{
    ScanLineGenerator generator(1, 1, 20.0);
    struct Case
    {
        uint32_t nLos;
        uint32_t nPoints;
    };
    // Each case lies just outside one limit that LimitConfig enforces: no points, 2501 LOS, 6
    // points. Compose must honour the sizes as given; with no points the line is still 14 + 800 =
    // 814 bytes.
    for (const Case c : {Case{100, 0}, Case{2501, 1}, Case{50, 6}})
    {
        NRRawScanLine line(c.nLos, c.nPoints);
        generator.Compose(1, Config(c.nLos, c.nPoints, 20.0f, 0.5f, 20.0f), INDEX, FixedStamp(),
                          line);
        EXPECT_EQ(line.GetSize(), 14u + 8u * c.nLos + 6u * c.nLos * c.nPoints);
        // LOS 0 lies at the edge of the swath, where the voltage cannot be zero, so this and the
        // last time offset show that the LOS entries were filled from end to end.
        EXPECT_NE(line.GetRawAzimuth(0), 0.0f);
        EXPECT_GT(line.GetTimeOffset(c.nLos - 1), 0.0f);
    }
}

TEST(ScanLineGenerator, LimitConfigKeepsWhatTheHeadCanScan)
{
    struct Case
    {
        HeadSimScanConfig requested;
        HeadSimScanConfig expected;
        bool bChanged;
    };
    // The limits pinned here are 1 to 2500 LOS, 1 to 5 points, 0.5 to 45 degrees, a minimum range
    // from 0 and a maximum up to 200 m. A maximum below the minimum is moved to 1 m beyond it: 8
    // and 4 become 8 and 9. NaN compares false with everything, so it needs its own case.
    const Case cases[] = {
        {Config(500, 1, 39.0f, 1.5f, 10.0f), Config(500, 1, 39.0f, 1.5f, 10.0f), false},
        {Config(0, 0, 39.0f, 1.5f, 10.0f), Config(1, 1, 39.0f, 1.5f, 10.0f), true},
        {Config(4000, 9, 39.0f, 1.5f, 10.0f), Config(2500, 5, 39.0f, 1.5f, 10.0f), true},
        {Config(100, 2, 80.0f, 1.5f, 10.0f), Config(100, 2, 45.0f, 1.5f, 10.0f), true},
        {Config(100, 2, -3.0f, 1.5f, 10.0f), Config(100, 2, 0.5f, 1.5f, 10.0f), true},
        {Config(100, 2, NAN, 1.5f, 10.0f), Config(100, 2, 0.5f, 1.5f, 10.0f), true},
        {Config(100, 2, 20.0f, -1.0f, 10.0f), Config(100, 2, 20.0f, 0.0f, 10.0f), true},
        {Config(100, 2, 20.0f, 8.0f, 4.0f), Config(100, 2, 20.0f, 8.0f, 9.0f), true},
        {Config(100, 2, 20.0f, 1.0f, INFINITY), Config(100, 2, 20.0f, 1.0f, 200.0f), true},
    };
    for (const Case& c : cases)
    {
        std::string strChanged;
        const HeadSimScanConfig result = ScanLineGenerator::LimitConfig(c.requested, strChanged);
        EXPECT_EQ(result.nLosPerScanLine, c.expected.nLosPerScanLine);
        EXPECT_EQ(result.nPointsPerLos, c.expected.nPointsPerLos);
        EXPECT_FLOAT_EQ(result.fScanWidth, c.expected.fScanWidth);
        EXPECT_FLOAT_EQ(result.fMinRange, c.expected.fMinRange);
        EXPECT_FLOAT_EQ(result.fMaxRange, c.expected.fMaxRange);
        // The text must be empty exactly when nothing was altered, so a caller can use it as the
        // flag for a changed configuration.
        EXPECT_EQ(!strChanged.empty(), c.bChanged) << strChanged;
    }
}

TEST(SeabedScene, SeabedLiesAFewMetresBelowWithAPipelineAndBouldersOnIt)
{
    const SeabedScene scene(1, 1);
    EXPECT_GE(scene.GetAltitude(), 5.0);
    EXPECT_LE(scene.GetAltitude(), 6.0);
    int nPipe = 0, nBoulder = 0, nSeabed = 0;
    // 500 positions 0.1 m apart, from 0 to 49.9 m along the track, each swept by 101 beams from
    // -39 to +39 degrees.
    for (int nLine = 0; nLine < 2000; nLine += 4)
    {
        const double dZ = nLine * 0.025;
        for (int l = 0; l <= 100; ++l)
        {
            const double dAngle = -39.0 + 0.78 * l;
            const SeabedScene::Hit hit = scene.TraceBeam(dAngle, dZ);
            ASSERT_NE(hit.eSurface, SeabedScene::Surface::None);
            // Turns the slant range into vertical depth: 7 m at 39 degrees is about 5.4 m. The
            // bounds are wider than the altitude's 5 to 6 m to leave room for relief and objects.
            const double dDepth = hit.dRange_m * std::cos(dAngle * 3.141592653589793 / 180.0);
            EXPECT_GT(dDepth, 4.0);
            EXPECT_LT(dDepth, 7.5);
            EXPECT_GT(hit.dReflectivity, 0.0);
            EXPECT_LE(hit.dReflectivity, 1.0);
            nPipe += hit.eSurface == SeabedScene::Surface::Pipeline;
            nBoulder += hit.eSurface == SeabedScene::Surface::Boulder;
            nSeabed += hit.eSurface == SeabedScene::Surface::Seabed;
        }
    }
    EXPECT_GT(nPipe, 0);
    EXPECT_GT(nBoulder, 0);
    EXPECT_GT(nSeabed, nPipe + nBoulder);
    // Straight down onto the pipeline's axis the beam meets the pipe's crown.
    const double dAxis = scene.PipelineAxisX(10.0);
    // Aims at the seabed point under the axis: an offset of 1 m at 5.5 m depth gives about 10.3
    // degrees. The pipe lies above that point, so the beam must meet it first.
    const double dAngle =
        std::atan2(dAxis, scene.SeabedDepth(dAxis, 10.0)) * 180.0 / 3.141592653589793;
    EXPECT_EQ(scene.TraceBeam(dAngle, 10.0).eSurface, SeabedScene::Surface::Pipeline);
}

TEST(SeabedScene, TheSceneIsAFunctionOfSeedAndHead)
{
    // Scene b repeats a, c differs only in seed and d only in head, so each of the two inputs is
    // shown to matter by itself.
    const SeabedScene a(9, 1), b(9, 1), c(10, 1), d(9, 2);
    EXPECT_DOUBLE_EQ(a.SeabedDepth(1.5, 20.0), b.SeabedDepth(1.5, 20.0));
    EXPECT_NE(a.SeabedDepth(1.5, 20.0), c.SeabedDepth(1.5, 20.0));
    EXPECT_NE(a.SeabedDepth(1.5, 20.0), d.SeabedDepth(1.5, 20.0));
    EXPECT_DOUBLE_EQ(a.TraceBeam(12.0, 3.0).dRange_m, b.TraceBeam(12.0, 3.0).dRange_m);
}
