/*
 * Builds a repeatable seabed from hashes and finds the first surface a beam meets. The constructor
 * draws the large-scale shape from one chained random state, while fine texture and boulders are
 * hashed from the position at query time, so no map is stored. TraceBeam solves the seabed first,
 * then lets the pipeline and nearby boulders replace that hit where they are closer. Both take
 * their height from SeabedDepth, so a change to the relief moves them too.
 */
#include "tools/headsim/SeabedScene.h"

#include "tools/headsim/SimRandom.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr double PI = 3.141592653589793;
constexpr double BOULDER_CELL_M = 6.0; // at most one boulder per 6 m of track
constexpr double BOULDER_CHANCE = 0.7;
constexpr double BOULDER_MAX_RADIUS_M = 0.45;
constexpr double PIPE_MEANDER_M = 0.8; // the pipeline wanders +/- this much across the track
constexpr double PIPE_MEANDER_PERIOD_M = 120.0;
constexpr double PIPE_EMBEDMENT_M = 0.15; // axis height above the local seabed level
constexpr double PIPE_REFLECTIVITY = 0.95;
constexpr double BOULDER_REFLECTIVITY = 0.8;

// Keeps the hash streams apart, so that texture and reflectivity differ in the same lattice cell.
// Changing a number changes the scene of every seed.
enum Salt : uint64_t
{
    SALT_SCENE = 1,
    SALT_TEXTURE = 2,
    SALT_ALBEDO = 3,
    SALT_BOULDER = 4
};

// The slope is zero at t = 0 and t = 1, so neighbouring cells join without a crease.
double SmoothStep(double t)
{
    return t * t * (3.0 - 2.0 * t);
}

} // namespace

SeabedScene::SeabedScene(uint32_t nSeed, int nHead)
{
    using namespace simrandom;
    m_nKey = Combine(Combine(0x4E5249u, nSeed), static_cast<uint64_t>(nHead));
    uint64_t nState = Combine(m_nKey, SALT_SCENE);
    // Each call advances the shared state, so the order of the draws is part of the scene: an
    // extra draw shifts all later values for the same seed.
    auto next = [&nState]()
    {
        nState = Mix64(nState);
        return nState;
    };
    // The two heads of a system fly at slightly different heights over the same kind of ground.
    m_dAltitude_m = Uniform(next(), 5.0, 6.0);
    m_dSlope = Uniform(next(), -0.06, 0.06);
    for (Ridge& ridge : m_ridges)
    {
        const double dWavelength = Uniform(next(), 4.0, 20.0);
        // Half a turn covers all ridges, as a reversed wave is the same pattern with another
        // phase.
        const double dDirection = Uniform(next(), 0.0, PI);
        const double dK = 2.0 * PI / dWavelength;
        ridge.dAmplitude_m = Uniform(next(), 0.03, 0.2);
        ridge.dWaveNumberX = dK * std::cos(dDirection);
        ridge.dWaveNumberZ = dK * std::sin(dDirection);
        ridge.dPhase = Uniform(next(), 0.0, 2.0 * PI);
    }
    m_dPipeOffset_m = Uniform(next(), -1.2, 1.2);
    m_dPipePhase = Uniform(next(), 0.0, 2.0 * PI);
}

double SeabedScene::LatticeValue(int64_t nX, int64_t nZ, uint64_t nSalt) const
{
    using namespace simrandom;
    // The nesting makes the order of the coordinates count, so (1, 2) and (2, 1) differ. Negative
    // indices wrap to large unsigned values, which hash equally well.
    const uint64_t nHash = Combine(Combine(Combine(m_nKey, nSalt), static_cast<uint64_t>(nX)),
                                   static_cast<uint64_t>(nZ));
    return 2.0 * Unit(nHash) - 1.0;
}

double SeabedScene::ValueNoise(double dX_m, double dZ_m, double dCell_m, uint64_t nSalt) const
{
    const double dU = dX_m / dCell_m;
    const double dV = dZ_m / dCell_m;
    // Floor, not truncation, keeps the cells even across zero: -0.3 lies in cell -1 at fraction
    // 0.7.
    const double dFloorU = std::floor(dU);
    const double dFloorV = std::floor(dV);
    const auto nX = static_cast<int64_t>(dFloorU);
    const auto nZ = static_cast<int64_t>(dFloorV);
    const double dTu = SmoothStep(dU - dFloorU);
    const double dTv = SmoothStep(dV - dFloorV);
    const double d00 = LatticeValue(nX, nZ, nSalt);
    const double d10 = LatticeValue(nX + 1, nZ, nSalt);
    const double d01 = LatticeValue(nX, nZ + 1, nSalt);
    const double d11 = LatticeValue(nX + 1, nZ + 1, nSalt);
    const double dLow = d00 + (d10 - d00) * dTu;
    const double dHigh = d01 + (d11 - d01) * dTu;
    return dLow + (dHigh - dLow) * dTv;
}

double SeabedScene::SeabedDepth(double dX_m, double dZ_m) const
{
    // Depth grows downwards. The four ridges add at most 0.8 m and the texture 0.03 m, so at X = 0
    // the depth stays above 4 m.
    double dDepth = m_dAltitude_m + m_dSlope * dX_m;
    for (const Ridge& ridge : m_ridges)
        dDepth += ridge.dAmplitude_m *
                  std::sin(ridge.dWaveNumberX * dX_m + ridge.dWaveNumberZ * dZ_m + ridge.dPhase);
    // Sand ripples and stones below the resolution of the ridges.
    dDepth += 0.03 * ValueNoise(dX_m, dZ_m, 0.3, SALT_TEXTURE);
    return dDepth;
}

double SeabedScene::SeabedReflectivity(double dX_m, double dZ_m) const
{
    // Noise of -1 to 1 gives 0.4 to 0.8, always duller than the pipeline.
    return 0.6 + 0.2 * ValueNoise(dX_m, dZ_m, 0.8, SALT_ALBEDO);
}

double SeabedScene::PipelineAxisX(double dZ_m) const
{
    return m_dPipeOffset_m +
           PIPE_MEANDER_M * std::sin(2.0 * PI * dZ_m / PIPE_MEANDER_PERIOD_M + m_dPipePhase);
}

double SeabedScene::IntersectCircle(double dDirX, double dDirY, double dCentreX, double dCentreY,
                                    double dRadius)
{
    // |R d - c|^2 = r^2 with |d| = 1: R^2 - 2 R (d.c) + |c|^2 - r^2 = 0; the smaller root is
    // where the beam enters.
    const double dDot = dDirX * dCentreX + dDirY * dCentreY;
    // Straight down onto a circle at depth 5 with radius 0.3: 25 - 25 + 0.09 = 0.09, so the range
    // is 5 - 0.3 = 4.7. A negative value means that the beam misses.
    const double dDiscriminant =
        dDot * dDot - (dCentreX * dCentreX + dCentreY * dCentreY) + dRadius * dRadius;
    if (dDiscriminant < 0.0)
        return -1.0;
    const double dRange = dDot - std::sqrt(dDiscriminant);
    return dRange > 0.0 ? dRange : -1.0;
}

SeabedScene::Hit SeabedScene::TraceBeam(double dAngleDeg, double dAlongTrack_m) const
{
    using namespace simrandom;
    Hit hit;
    const double dAngle = dAngleDeg * PI / 180.0;
    const double dDirX = std::sin(dAngle);
    const double dDirY = std::cos(dAngle);
    // The limit, about 87 degrees, also keeps the divisions by dDirY away from zero.
    if (dDirY <= 0.05)
        return hit; // a beam this flat never meets the ground in view

    // Seabed: R = depth(R sin a) / cos a, solved by fixed-point iteration; it contracts because
    // slope times tan a stays well below 1 for swaths up to +/- 45 degrees.
    double dRange = SeabedDepth(0.0, dAlongTrack_m) / dDirY;
    // If the range has not settled after 16 rounds, the last value is used as it is.
    for (int i = 0; i < 16; ++i)
    {
        const double dNext = SeabedDepth(dRange * dDirX, dAlongTrack_m) / dDirY;
        const bool bConverged = std::fabs(dNext - dRange) < 1e-5; // 10 um
        dRange = dNext;
        if (bConverged)
            break;
    }
    if (dRange > 0.0)
    {
        hit.eSurface = Surface::Seabed;
        hit.dRange_m = dRange;
        hit.dReflectivity = SeabedReflectivity(dRange * dDirX, dAlongTrack_m);
    }

    const double dPipeX = PipelineAxisX(dAlongTrack_m);
    // Subtracting raises the axis, as Y points down. With a radius of 0.3 m the pipe stands 0.45 m
    // above the ground and reaches 0.15 m into it.
    const double dPipeY = SeabedDepth(dPipeX, dAlongTrack_m) - PIPE_EMBEDMENT_M;
    const double dPipeRange = IntersectCircle(dDirX, dDirY, dPipeX, dPipeY, PIPE_RADIUS_M);
    if (dPipeRange > 0.0 && (hit.eSurface == Surface::None || dPipeRange < hit.dRange_m))
    {
        hit.eSurface = Surface::Pipeline;
        hit.dRange_m = dPipeRange;
        hit.dReflectivity = PIPE_REFLECTIVITY;
    }

    const auto nCell = static_cast<int64_t>(std::floor(dAlongTrack_m / BOULDER_CELL_M));
    // A boulder can reach over its cell's border: one centred at 5.9 m with radius 0.4 m is still
    // met at 6.2 m. One neighbour on each side is enough, as the largest radius is far below the
    // cell length.
    for (int64_t nC = nCell - 1; nC <= nCell + 1; ++nC)
    {
        const uint64_t nHash = Combine(Combine(m_nKey, SALT_BOULDER), static_cast<uint64_t>(nC));
        if (Unit(nHash) >= BOULDER_CHANCE)
            continue;
        // Place and size depend on the cell alone, so successive scan lines cut the same boulder.
        const double dZ = (static_cast<double>(nC) + Unit(Mix64(nHash + 1))) * BOULDER_CELL_M;
        const double dRadius = Uniform(Mix64(nHash + 2), 0.15, BOULDER_MAX_RADIUS_M);
        const double dDz = dAlongTrack_m - dZ;
        if (std::fabs(dDz) >= dRadius)
            continue;
        const double dX = Uniform(Mix64(nHash + 3), -5.0, 5.0);
        const double dY = SeabedDepth(dX, dZ) - 0.3 * dRadius;
        // The scan plane cuts the sphere in a smaller circle: radius 0.45 m seen 0.27 m off centre
        // leaves 0.36 m.
        const double dSlice = std::sqrt(dRadius * dRadius - dDz * dDz);
        const double dBoulderRange = IntersectCircle(dDirX, dDirY, dX, dY, dSlice);
        if (dBoulderRange > 0.0 && (hit.eSurface == Surface::None || dBoulderRange < hit.dRange_m))
        {
            hit.eSurface = Surface::Boulder;
            hit.dRange_m = dBoulderRange;
            hit.dReflectivity = BOULDER_REFLECTIVITY;
        }
    }
    return hit;
}
