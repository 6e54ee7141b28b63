#pragma once
// Composes the raw scan lines of one simulated head from its scene: per line of sight a raw
// azimuth voltage that the console's azimuth scales turn back into the beam's angle, and up to
// P returns, the strongest from the seabed (or an object on it) and weaker ones from particles
// in the water, ordered by range; intensities up to the 27000 full scale, falling with range.

#include "tools/headsim/HeadSimOptions.h"
#include "tools/headsim/SeabedScene.h"

#include <cstdint>
#include <string>

class NRRawScanLine;
struct TimeStamp;

class ScanLineGenerator
{
public:
    // The head's scanner constants, sent in every parameter block.
    struct ScannerGeometry
    {
        float fEL_DEG = 0.0f;                  // elevation mirror angle, degrees
        float fAZ_AI_V_NEG_VOLT_TO_DEG = 7.4f; // deg/V for a positive raw voltage
        float fAZ_AI_V_POS_VOLT_TO_DEG = 7.4f; // deg/V for a raw voltage of 0 or below
    };

    // Full scale of an intensity, counts.
    static constexpr uint16_t FULL_SCALE_INTENSITY = 27000;
    // Speed of the vehicle over the ground, metres per second.
    static constexpr double ALONG_TRACK_SPEED_M_S = 0.5;
    // Narrowest and widest swath half-angle a head scans, degrees in the water.
    static constexpr float MIN_SCAN_WIDTH_DEG = 0.5f;
    static constexpr float MAX_SCAN_WIDTH_DEG = 45.0f;
    // The processing range window a head scans: start and end at most these, metres.
    static constexpr float MAX_MIN_RANGE_M = 199.0f;
    static constexpr float MAX_RANGE_M = 200.0f;

    ScanLineGenerator(uint32_t nSeed, int nHead, double dScanRateHz);

    // The scanner constants of head nHead (slightly different per head, as calibrated units are).
    static ScannerGeometry GeometryOfHead(int nHead);

    // Writes scan line nLine (the head's running line number) for config into line, which must
    // have been made with the dimensions the line is to carry (they may exceed the console's
    // capacity on purpose). dIndex is the water's refractive index sent with the line.
    void Compose(uint64_t nLine, const HeadSimScanConfig& config, double dIndex,
                 const TimeStamp& timeStamp, NRRawScanLine& line) const;

    // In-water beam angle of LOS nLos of nLos_count, degrees: evenly from -width to +width.
    static double LosAngleDeg(uint32_t nLos, uint32_t nLosCount, float fScanWidth);
    // The raw azimuth voltage whose deflection gives the in-water angle dWaterAngleDeg.
    static float RawAzimuthFor(double dWaterAngleDeg, const ScannerGeometry& geometry,
                               double dIndex);
    // Intensity of a return from a surface of reflectivity dReflectivity at dRange_m.
    static uint16_t IntensityFor(double dReflectivity, double dRange_m);
    // Extra path inside the scanner (air gaps and window) of a beam deflected by
    // dDeflectionDeg in air, beyond the undeflected path; the console subtracts it.
    static double InternalExtraPath(double dDeflectionDeg);

    // The configuration a head actually scans for a requested one: L 1..2500, P 1..5, swath
    // half-angle 0.5..45 degrees, 0 <= min range < max range <= 200 m. strChanged lists what
    // was changed (empty when nothing).
    static HeadSimScanConfig LimitConfig(const HeadSimScanConfig& requested,
                                         std::string& strChanged);

    // Along-track position of scan line nLine, metres.
    double AlongTrack(uint64_t nLine) const;

    const SeabedScene& GetScene() const { return m_scene; }
    const ScannerGeometry& GetGeometry() const { return m_geometry; }

private:
    SeabedScene m_scene;
    ScannerGeometry m_geometry;
    uint64_t m_nKey = 0;
    double m_dScanRateHz = 20.0;
};
