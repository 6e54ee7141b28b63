#pragma once
// The synthetic world below a simulated head: a seabed with gentle relief and texture, a pipeline
// lying on it and boulders scattered along the track. The head looks down along +Y; X is
// cross-track, Z the distance travelled along the track. Everything is a pure function of the
// seed, the head and the position, so equal seeds give equal scenes however the scan is timed.

#include <cstdint>

class SeabedScene
{
public:
    // What a beam meets first.
    enum class Surface
    {
        None,
        Seabed,
        Pipeline,
        Boulder
    };

    struct Hit
    {
        Surface eSurface = Surface::None;
        double dRange_m = 0.0;      // along the beam in the water
        double dReflectivity = 0.0; // 0 .. 1
    };

    SeabedScene(uint32_t nSeed, int nHead);

    // Traces a beam leaving the head at dAngleDeg from the normal (positive towards +X) in the
    // cross-track plane at along-track position dAlongTrack_m.
    Hit TraceBeam(double dAngleDeg, double dAlongTrack_m) const;

    // Depth of the seabed below the head along Y at (x, z), metres.
    double SeabedDepth(double dX_m, double dZ_m) const;
    // Reflectivity of the bare seabed at (x, z), 0 .. 1.
    double SeabedReflectivity(double dX_m, double dZ_m) const;
    // Cross-track position of the pipeline's axis at z, metres.
    double PipelineAxisX(double dZ_m) const;

    double GetAltitude() const { return m_dAltitude_m; }

    // Pipeline radius, metres.
    static constexpr double PIPE_RADIUS_M = 0.3;

private:
    struct Ridge
    {
        double dAmplitude_m;
        double dWaveNumberX; // radians per metre
        double dWaveNumberZ;
        double dPhase;
    };

    // Value noise on a lattice of dCell_m, -1 .. 1, interpolated smoothly.
    double ValueNoise(double dX_m, double dZ_m, double dCell_m, uint64_t nSalt) const;
    double LatticeValue(int64_t nX, int64_t nZ, uint64_t nSalt) const;
    // Nearest intersection of the beam with a circle in the cross-track plane, or -1.
    static double IntersectCircle(double dDirX, double dDirY, double dCentreX, double dCentreY,
                                  double dRadius);

    uint64_t m_nKey = 0;
    double m_dAltitude_m = 5.5;
    double m_dSlope = 0.0; // cross-track slope, metres per metre
    Ridge m_ridges[4] = {};
    double m_dPipeOffset_m = 0.0;
    double m_dPipePhase = 0.0;
};
