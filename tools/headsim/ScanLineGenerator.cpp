#include "tools/headsim/ScanLineGenerator.h"

#include "common/Constants.h"
#include "protocol/NRRawScanLine.h"
#include "protocol/TimeStamp.h"
#include "tools/headsim/SimRandom.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace
{

constexpr double PI = 3.141592653589793;
// The scanner's internal path, as the console's beam geometry models it.
constexpr double GAP_1_M = 0.018;
constexpr double GAP_2_M = 0.02;
constexpr double WINDOW_M = 0.018;
constexpr double WINDOW_N = 1.7717632554;

constexpr double RANGE_NOISE_M = 0.004;     // 1 sigma
constexpr double INTENSITY_NOISE = 0.05;    // relative, 1 sigma
constexpr double AZIMUTH_NOISE_V = 0.0005;  // ADC noise, 1 sigma
constexpr double PARTICLE_CHANCE = 0.6;     // per spare point slot
constexpr double PARTICLE_MIN_GAP_M = 0.15; // particles end this far before the seabed
constexpr double ATTENUATION_PER_M = 0.12;  // two-way loss of the intensity model
constexpr double NEAR_GAIN = 2.0;           // a bright target saturates inside about 5 m

enum Salt : uint64_t
{
    SALT_AZIMUTH = 11,
    SALT_RANGE = 12,
    SALT_INTENSITY = 13,
    SALT_PARTICLE = 14
};

struct Return
{
    float fRange = 0.0f;
    uint16_t nIntensity = 0;
};

} // namespace

ScanLineGenerator::ScanLineGenerator(uint32_t nSeed, int nHead, double dScanRateHzIn)
    : m_scene(nSeed, nHead), m_geometry(GeometryOfHead(nHead)),
      m_nKey(
          simrandom::Combine(simrandom::Combine(0x53434Eu, nSeed), static_cast<uint64_t>(nHead))),
      m_dScanRateHz(dScanRateHzIn > 0.0 ? dScanRateHzIn : 20.0)
{
}

ScanLineGenerator::ScannerGeometry ScanLineGenerator::GeometryOfHead(int nHead)
{
    ScannerGeometry result;
    // The two sides of a galvanometer never quite match; each unit has its own figures.
    if (nHead == 2)
    {
        result.fAZ_AI_V_NEG_VOLT_TO_DEG = 7.51f;
        result.fAZ_AI_V_POS_VOLT_TO_DEG = 7.47f;
    }
    else
    {
        result.fAZ_AI_V_NEG_VOLT_TO_DEG = 7.42f;
        result.fAZ_AI_V_POS_VOLT_TO_DEG = 7.38f;
    }
    return result;
}

double ScanLineGenerator::AlongTrack(uint64_t nLine) const
{
    return static_cast<double>(nLine) * ALONG_TRACK_SPEED_M_S / m_dScanRateHz;
}

double ScanLineGenerator::LosAngleDeg(uint32_t nLos, uint32_t nLosCount, float fScanWidth)
{
    if (nLosCount <= 1)
        return 0.0;
    const double dWidth = fScanWidth;
    return -dWidth + 2.0 * dWidth * static_cast<double>(nLos) / static_cast<double>(nLosCount - 1);
}

float ScanLineGenerator::RawAzimuthFor(double dWaterAngleDeg, const ScannerGeometry& geometryIn,
                                       double dIndex)
{
    // With the elevation mirror at 0 the deflection in air obeys Snell's law straight through
    // the flat window: sin(air) = n_water sin(water).
    double dSin = dIndex * std::sin(dWaterAngleDeg * PI / 180.0);
    dSin = std::clamp(dSin, -1.0, 1.0);
    const double dDeflectionDeg = std::asin(dSin) * 180.0 / PI;
    // The console negates the raw voltage and scales it by the positive scale when the negated
    // value is 0 or more, by the negative scale otherwise.
    if (dDeflectionDeg >= 0.0)
        return static_cast<float>(-dDeflectionDeg / geometryIn.fAZ_AI_V_POS_VOLT_TO_DEG);
    return static_cast<float>(-dDeflectionDeg / geometryIn.fAZ_AI_V_NEG_VOLT_TO_DEG);
}

uint16_t ScanLineGenerator::IntensityFor(double dReflectivity, double dRange_m)
{
    if (!(dReflectivity > 0.0) || !(dRange_m > 0.0))
        return 0;
    const double dValue =
        FULL_SCALE_INTENSITY * dReflectivity * NEAR_GAIN * std::exp(-ATTENUATION_PER_M * dRange_m);
    if (dValue >= FULL_SCALE_INTENSITY)
        return FULL_SCALE_INTENSITY;
    return static_cast<uint16_t>(dValue);
}

double ScanLineGenerator::InternalExtraPath(double dDeflectionDeg)
{
    const double dTheta = dDeflectionDeg * PI / 180.0;
    const double dCos = std::cos(dTheta);
    const double dSinWindow = std::sin(dTheta) / WINDOW_N;
    const double dPath =
        GAP_1_M / dCos + GAP_2_M / dCos + WINDOW_M / std::sqrt(1.0 - dSinWindow * dSinWindow);
    return dPath - (GAP_1_M + GAP_2_M + WINDOW_M);
}

HeadSimScanConfig ScanLineGenerator::LimitConfig(const HeadSimScanConfig& requested,
                                                 std::string& strChanged)
{
    HeadSimScanConfig result = requested;
    strChanged.clear();
    auto note = [&strChanged](const char* pchText)
    {
        if (!strChanged.empty())
            strChanged += ", ";
        strChanged += pchText;
    };
    if (result.nLosPerScanLine < 1)
    {
        result.nLosPerScanLine = 1;
        note("L raised to 1");
    }
    else if (result.nLosPerScanLine > static_cast<uint32_t>(MAX_LOS_PER_SCAN_LINE))
    {
        result.nLosPerScanLine = MAX_LOS_PER_SCAN_LINE;
        note("L limited to 2500");
    }
    if (result.nPointsPerLos < 1)
    {
        result.nPointsPerLos = 1;
        note("P raised to 1");
    }
    else if (result.nPointsPerLos > static_cast<uint32_t>(MAX_POINTS_PER_LOS))
    {
        result.nPointsPerLos = MAX_POINTS_PER_LOS;
        note("P limited to 5");
    }
    if (!std::isfinite(result.fScanWidth) || result.fScanWidth < MIN_SCAN_WIDTH_DEG)
    {
        result.fScanWidth = MIN_SCAN_WIDTH_DEG;
        note("swath raised to 0.5 deg");
    }
    else if (result.fScanWidth > MAX_SCAN_WIDTH_DEG)
    {
        result.fScanWidth = MAX_SCAN_WIDTH_DEG;
        note("swath limited to 45 deg");
    }
    if (!std::isfinite(result.fMinRange) || result.fMinRange < 0.0f)
    {
        result.fMinRange = 0.0f;
        note("min range raised to 0 m");
    }
    else if (result.fMinRange > MAX_MIN_RANGE_M)
    {
        result.fMinRange = MAX_MIN_RANGE_M;
        note("min range limited to 199 m");
    }
    if (!std::isfinite(result.fMaxRange) || result.fMaxRange > MAX_RANGE_M)
    {
        result.fMaxRange = MAX_RANGE_M;
        note("max range limited to 200 m");
    }
    if (result.fMaxRange <= result.fMinRange)
    {
        result.fMaxRange = result.fMinRange + 1.0f;
        note("max range raised above min range");
    }
    return result;
}

void ScanLineGenerator::Compose(uint64_t nLine, const HeadSimScanConfig& config, double dIndex,
                                const TimeStamp& timeStamp, NRRawScanLine& line) const
{
    using namespace simrandom;
    const uint32_t nLos = line.GetLosPerScanLine();
    const uint32_t nPoints = line.GetPointsPerLos();
    const double dZ = AlongTrack(nLine);
    const double dMinRange = config.fMinRange;
    const double dMaxRange = config.fMaxRange;
    const double dLinePeriod = 1.0 / m_dScanRateHz;
    const uint64_t nLineKey = Combine(m_nKey, nLine);

    line.SetTimeStamp(timeStamp);
    std::array<Return, 16> returns{};
    for (uint32_t l = 0; l < nLos; ++l)
    {
        const uint64_t nLosKey = Combine(nLineKey, l);
        const double dAngle = LosAngleDeg(l, nLos, config.fScanWidth);
        const float fVolts =
            RawAzimuthFor(dAngle, m_geometry, dIndex) +
            static_cast<float>(AZIMUTH_NOISE_V * Gauss(Combine(nLosKey, SALT_AZIMUTH)));
        line.SetRawAzimuth(l, fVolts);
        // Each LOS is fired at its own moment within the sweep.
        line.SetTimeOffset(l, static_cast<float>(dLinePeriod * l / nLos));
        if (nPoints == 0)
            continue;

        // The angle the console will compute from the (noisy) voltage, so that point and angle
        // agree.
        const float fNegated = -fVolts;
        const float fScale = fNegated < 0.0f ? m_geometry.fAZ_AI_V_NEG_VOLT_TO_DEG
                                             : m_geometry.fAZ_AI_V_POS_VOLT_TO_DEG;
        const double dDeflection = static_cast<double>(fNegated * fScale);
        const double dWaterAngle =
            std::asin(std::clamp(std::sin(dDeflection * PI / 180.0) / dIndex, -1.0, 1.0)) * 180.0 /
            PI;
        const SeabedScene::Hit hit = m_scene.TraceBeam(dWaterAngle, dZ);
        const double dExtraPath = InternalExtraPath(dDeflection);

        const uint32_t nSlots = std::min<uint32_t>(nPoints, static_cast<uint32_t>(returns.size()));
        uint32_t nCount = 0;
        double dParticleEnd = dMaxRange;
        uint16_t nBottomIntensity = 0;
        if (hit.eSurface != SeabedScene::Surface::None && hit.dRange_m >= dMinRange &&
            hit.dRange_m <= dMaxRange)
        {
            const double dRange =
                hit.dRange_m + RANGE_NOISE_M * Gauss(Combine(nLosKey, SALT_RANGE));
            const double dGain =
                std::max(0.0, 1.0 + INTENSITY_NOISE * Gauss(Combine(nLosKey, SALT_INTENSITY)));
            nBottomIntensity = IntensityFor(hit.dReflectivity * dGain, dRange);
            if (nBottomIntensity == 0)
                nBottomIntensity = 1;
            returns[nCount++] = {static_cast<float>(dRange + dExtraPath), nBottomIntensity};
            dParticleEnd = hit.dRange_m - PARTICLE_MIN_GAP_M;
        }
        else if (hit.eSurface != SeabedScene::Surface::None && hit.dRange_m < dMaxRange)
        {
            dParticleEnd = std::min(dMaxRange, hit.dRange_m - PARTICLE_MIN_GAP_M);
        }
        // Spare slots: suspended particles between the window start and the seabed, always
        // weaker than the seabed return.
        for (uint32_t s = 1; s < nSlots && dParticleEnd > dMinRange; ++s)
        {
            const uint64_t nSlotKey = Combine(Combine(nLosKey, SALT_PARTICLE), s);
            if (Unit(nSlotKey) >= PARTICLE_CHANCE)
                continue;
            const double dRange = Uniform(Mix64(nSlotKey + 1), dMinRange, dParticleEnd);
            const double dReflectivity = Uniform(Mix64(nSlotKey + 2), 0.01, 0.12);
            uint16_t nIntensity = IntensityFor(dReflectivity, dRange);
            if (nBottomIntensity > 0 && nIntensity >= nBottomIntensity / 2)
                nIntensity = static_cast<uint16_t>(nBottomIntensity / 2);
            returns[nCount++] = {static_cast<float>(dRange + dExtraPath), nIntensity};
        }
        // The head reports its primary return (the seabed or an object) as point 0, the weaker
        // particle returns after it in the order they arrive; empty slots (range and intensity
        // 0) at the end. Graphs that take point 0 thus show the seabed, not the water.
        const size_t nFirstParticle = nBottomIntensity > 0 ? 1 : 0;
        std::sort(returns.begin() + nFirstParticle, returns.begin() + nCount,
                  [](const Return& a, const Return& b) { return a.fRange < b.fRange; });
        for (uint32_t p = 0; p < nPoints; ++p)
        {
            const Return value = p < nCount ? returns[p] : Return{};
            line.SetRawRange(l, p, value.fRange);
            line.SetIntensity(l, p, value.nIntensity);
        }
    }
}
