// An independent check of the beam geometry: the beam is traced as a 3-D vector, reflected off
// two plane mirrors, refracted with the vector form of Snell's law through the flat window
// into the water, and its in-water angles, exit point and in-scanner path are compared with
// what the scan-line record computes.
//
// Frame: the laser enters along +X. The azimuth mirror turns about Z; at rest (45 degrees) it
// sends the beam along -Y. The elevation mirror turns about X; at rest (45 degrees) it sends
// the beam along -Z, the window's outward normal. Cross-track is X, forward-track Y.

#include "common/Constants.h"
#include "processing/BeamGeometry.h"
#include "protocol/NRRawScanLine.h"
#include "protocol/NRScanLineData.h"

#include "PackedValue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace
{

constexpr double PI = 3.14159265358979323846;

struct Vec3
{
    double x, y, z;
};
Vec3 operator+(Vec3 a, Vec3 b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec3 operator-(Vec3 a, Vec3 b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3 operator*(double s, Vec3 a)
{
    return {s * a.x, s * a.y, s * a.z};
}
double Dot(Vec3 a, Vec3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec3 Cross(Vec3 a, Vec3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec3 Unit(Vec3 a)
{
    return (1.0 / std::sqrt(Dot(a, a))) * a;
}

// Rodrigues' rotation of v about the unit axis k by angle a (radians).
Vec3 Rotate(Vec3 v, Vec3 k, double a)
{
    return std::cos(a) * v + std::sin(a) * Cross(k, v) + (Dot(k, v) * (1.0 - std::cos(a))) * k;
}

// Mirror reflection of direction d off a plane with unit normal n.
Vec3 Reflect(Vec3 d, Vec3 n)
{
    return d - (2.0 * Dot(d, n)) * n;
}

// Vector Snell's law: unit direction d crossing a surface with unit normal n (either side)
// from index n1 into index n2.
Vec3 Refract(Vec3 d, Vec3 n, double n1, double n2)
{
    if (Dot(n, d) > 0.0)
    {
        n = -1.0 * n;
    }
    const double dEta = n1 / n2;
    const double dCosI = -Dot(n, d);
    const double dK = 1.0 - dEta * dEta * (1.0 - dCosI * dCosI);
    return dEta * d + (dEta * dCosI - std::sqrt(dK)) * n;
}

struct Trace
{
    double dAz_deg, dEl_deg;         // in-water angles
    double dExitCross, dExitForward; // exit point on the window's outer face, metres
    double dPath_m;                  // path from the azimuth mirror to the exit point
};

// dDeflection_deg: optical azimuth deflection (twice the mirror's turn); dElevation_deg: the
// elevation angle (twice the elevation mirror's turn).
Trace TraceBeam(double dDeflection_deg, double dElevation_deg, double dWaterIndex)
{
    const Vec3 X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};
    const Vec3 outward = -1.0 * Z;

    const Vec3 n1 = Rotate(Unit(Vec3{1, 1, 0}), Z, dDeflection_deg / 2.0 * PI / 180.0);
    const Vec3 d1 = Reflect(X, n1);
    // First gap: from the azimuth mirror to the plane AIR_GAP_1_M down the rest beam (-Y).
    const Vec3 p0{0, 0, 0};
    const double t1 = AIR_GAP_1_M / Dot(d1, -1.0 * Y);
    const Vec3 p1 = p0 + t1 * d1;

    const Vec3 n2 = Rotate(Unit(Vec3{0, -1, 1}), X, dElevation_deg / 2.0 * PI / 180.0);
    const Vec3 d2 = Reflect(d1, n2);
    // Second gap: AIR_GAP_2_M along the outward normal to the window's inner face.
    const double t2 = AIR_GAP_2_M / Dot(d2, outward);
    const Vec3 p2 = p1 + t2 * d2;
    const Vec3 d3 = Refract(d2, outward, 1.0, WINDOW_INDEX);
    const double t3 = WINDOW_THICKNESS_M / Dot(d3, outward);
    const Vec3 p3 = p2 + t3 * d3;
    const Vec3 d4 = Refract(d3, outward, WINDOW_INDEX, dWaterIndex);

    Trace trace;
    trace.dAz_deg = std::atan2(Dot(d4, X), Dot(d4, outward)) * 180.0 / PI;
    trace.dEl_deg = std::atan2(Dot(d4, Y), Dot(d4, outward)) * 180.0 / PI;
    // Measured from where the undeflected beam leaves: X = 0, Y = -AIR_GAP_1_M.
    trace.dExitCross = Dot(p3, X);
    trace.dExitForward = Dot(p3, Y) + AIR_GAP_1_M;
    trace.dPath_m = t1 + t2 + t3;
    return trace;
}

// The tracer itself: at rest the beam leaves along the normal; with 10 degrees of deflection
// into water of index 1.34, sin(water angle) = sin(10 deg) / 1.34.
TEST(PhysicalCheckTest, TracerObeysSnellsLaw)
{
    const Trace rest = TraceBeam(0.0, 0.0, 1.34);
    EXPECT_NEAR(rest.dAz_deg, 0.0, 1e-12);
    EXPECT_NEAR(rest.dEl_deg, 0.0, 1e-12);
    EXPECT_NEAR(rest.dPath_m, 0.056, 1e-15);
    const Trace ten = TraceBeam(10.0, 0.0, 1.34);
    EXPECT_NEAR(std::sin(ten.dAz_deg * PI / 180.0), std::sin(10.0 * PI / 180.0) / 1.34, 1e-14);
    EXPECT_NEAR(ten.dEl_deg, 0.0, 1e-12);
    const Trace up = TraceBeam(0.0, 10.0, 1.34);
    EXPECT_NEAR(std::sin(up.dEl_deg * PI / 180.0), std::sin(10.0 * PI / 180.0) / 1.34, 1e-14);
}

// Over a grid of raw azimuths, elevations and water indices the record's in-water angles,
// exit offsets and corrected ranges agree with the traced beam.
TEST(PhysicalCheckTest, RecordAgreesWithTracedBeamOverAGrid)
{
    const float fNegScale = 2.0f, fPosScale = 2.5f; // deg/V
    const float fRawRange = 25.0f;
    constexpr int NUM_LOS = 49;
    auto pRecord = std::make_unique<NRScanLineData>();

    double dMaxAz = 0, dMaxEl = 0, dMaxOffset = 0, dMaxRange = 0;
    double dMaxAzDouble = 0, dMaxElDouble = 0; // before rounding into the record
    int nCompared = 0;
    for (double dIdx : {1.0, 1.33, 1.34, 1.36})
    {
        for (float fEl = -20.0f; fEl <= 20.0f; fEl += 2.5f)
        {
            pRecord->SetScanLineConfig(NUM_LOS, 1, fEl, fNegScale, fPosScale, dIdx);
            NRRawScanLine line(NUM_LOS, 1);
            for (int l = 0; l < NUM_LOS; ++l)
            {
                line.SetRawAzimuth(l, -9.0f + 0.375f * static_cast<float>(l));
                line.SetRawRange(l, 0, fRawRange);
            }
            ASSERT_TRUE(CopyScanLine(*pRecord, line.GetData(), line.GetSize()));
            for (int l = 0; l < NUM_LOS; ++l)
            {
                // The scanner's calibration: volts to degrees of optical deflection.
                const float fVolts = -line.GetRawAzimuth(l);
                const float fDeflection = fVolts * (fVolts < 0.0f ? fNegScale : fPosScale);
                const Trace trace = TraceBeam(fDeflection, fEl, dIdx);
                BeamGeometryParams params{fEl, fNegScale, fPosScale, dIdx};
                const LosGeometry los =
                    ComputeLosGeometry(line.GetRawAzimuth(l), params, ComputeElevationMirror(fEl));
                dMaxAzDouble = std::max(dMaxAzDouble, std::fabs(los.dCrossTrackAz - trace.dAz_deg));
                dMaxElDouble =
                    std::max(dMaxElDouble, std::fabs(los.dForwardTrackEl - trace.dEl_deg));
                dMaxAz =
                    std::max(dMaxAz, std::fabs(Val(pRecord->fCrossTrackAz[l]) - trace.dAz_deg));
                dMaxEl =
                    std::max(dMaxEl, std::fabs(Val(pRecord->fForwardTrackEl[l]) - trace.dEl_deg));
                dMaxOffset = std::max(
                    {dMaxOffset, std::fabs(Val(pRecord->fCrossTrackAzOffset[l]) - trace.dExitCross),
                     std::fabs(Val(pRecord->fForwardTrackElOffset[l]) - trace.dExitForward)});
                const double dRange = fRawRange - (trace.dPath_m - 0.056);
                dMaxRange =
                    std::max(dMaxRange, std::fabs(Val(pRecord->fComputedRange[l][0]) - dRange));
                ++nCompared;
            }
        }
    }
    std::printf("physical check over %d beams: max |az| diff %.3g deg, max |el| diff %.3g deg, "
                "max exit offset diff %.3g m, max range diff %.3g m; before rounding to single "
                "precision: az %.3g deg, el %.3g deg\n",
                nCompared, dMaxAz, dMaxEl, dMaxOffset, dMaxRange, dMaxAzDouble, dMaxElDouble);
    RecordProperty("max_az_diff_deg", std::to_string(dMaxAz));
    RecordProperty("max_el_diff_deg", std::to_string(dMaxEl));
    // Single-precision storage: half an ulp of a 25-degree angle is about 1e-6 degrees.
    EXPECT_LT(dMaxAz, 5e-6);
    EXPECT_LT(dMaxEl, 5e-6);
    EXPECT_LT(dMaxOffset, 1e-8);
    EXPECT_LT(dMaxRange, 4e-6);
    // In double precision the only difference left is the program's pi (3.14159265359).
    EXPECT_LT(dMaxAzDouble, 1e-9);
    EXPECT_LT(dMaxElDouble, 1e-9);
}

} // namespace
