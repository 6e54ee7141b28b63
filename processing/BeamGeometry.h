#pragma once
// Beam geometry of one line of sight: from the raw azimuth (analog-input volts) and the
// record's geometry parameters to the in-water beam angles, the point where the beam leaves
// the window and the extra path inside the scanner. The beam leaves the scanner through the
// azimuth mirror, the elevation mirror, two air gaps and a flat window, then travels in water.
// The scan-line record's own geometry (CopyScanLine, ComputeGeometry, ComputeXYZ, at the end)
// is built on it.

#include <cstdint>

class NRScanLineData;

inline constexpr double AIR_GAP_1_M = 0.018;         // crossed with the azimuth deflection only
inline constexpr double AIR_GAP_2_M = 0.02;          // along the window normal
inline constexpr double WINDOW_THICKNESS_M = 0.018;  // along the window normal
inline constexpr double WINDOW_INDEX = 1.7717632554; // refractive index of the window

// The four geometry parameters of a scan line.
struct BeamGeometryParams
{
    float fEL_DEG = 0.0f;                  // elevation mirror angle, degrees
    float fAZ_AI_V_NEG_VOLT_TO_DEG = 2.0f; // deg/V when the negated raw azimuth is below 0
    float fAZ_AI_V_POS_VOLT_TO_DEG = 2.0f; // deg/V otherwise
    double dIndex = 1.0;                   // refractive index of the water
};

// What one LOS yields, in double precision before rounding into the record.
struct LosGeometry
{
    double dCrossTrackAz = 0.0;         // in-water angle, degrees
    double dForwardTrackEl = 0.0;       // in-water angle, degrees
    double dCrossTrackAzOffset = 0.0;   // window exit point, metres
    double dForwardTrackElOffset = 0.0; // window exit point, metres
    double dCrossTrack = 0.0;           // in-water direction cosine, cross-track
    double dNormal = 0.0;               // in-water direction cosine, along the window normal
    double dExtraPath_m = 0.0;          // in-scanner path beyond the undeflected 0.056 m
};

// The elevation mirror's part depends only on fEL_DEG: computed once per scan line.
struct ElevationMirror
{
    double dCosE = 0.0;
    double dSinE = 0.0;
};
ElevationMirror ComputeElevationMirror(float fEL_DEG);

// The geometry of one LOS from its raw azimuth (volts).
LosGeometry ComputeLosGeometry(float fRawAzimuth, const BeamGeometryParams& params,
                               const ElevationMirror& elevation);

// tan of an angle in degrees, in double precision, rounded to single precision: the tangent
// ComputeXYZ takes of each in-water angle.
float TangentOfDegrees(float fDegrees);

// How the geometry of many lines of sight is computed: one after the other with the C library's
// functions (any processor, and the reference), or several at once on the processor's vectors.
// The vector paths give the scalar path's floats (the corrected ranges, points, angles and
// offsets of the record, the tangents of ComputeXYZ): where a vector result differs from the
// library's it is by a unit or a few in the last place of a double, which reaches a float only
// in the rounding of one case in many millions, by one unit (none in 100 million random lines of
// sight).
enum class GeometryPath
{
    Scalar,
    Avx2,   // four lines of sight at once: AVX2 and FMA
    Avx512, // eight at once: AVX-512 (F, DQ, VL)
};
// Whether this processor runs the path (Scalar: always).
bool IsGeometryPathAvailable(GeometryPath ePath);
// The path the record's geometry takes: the widest this processor runs, chosen once.
GeometryPath GetGeometryPath();

// The geometry of up to SIZE consecutive lines of sight, as ComputeLosGeometryChunk leaves it:
// angles and offsets rounded into the record's single precision, the rest in double precision
// for the points.
struct LosGeometryChunk
{
    static constexpr uint32_t SIZE = 128;
    float fCrossTrackAz[SIZE];
    float fForwardTrackEl[SIZE];
    float fCrossTrackAzOffset[SIZE];
    float fForwardTrackElOffset[SIZE];
    double dCrossTrack[SIZE];
    double dNormal[SIZE];
    double dExtraPath_m[SIZE];
};

// The geometry of min(nLos, SIZE) lines of sight from their raw azimuths (little-endian floats
// from pRawAz, any alignment), on the given path (one it runs) or on GetGeometryPath(). On the
// scalar path each LOS is exactly what ComputeLosGeometry gives, worked step by step over the
// whole chunk.
void ComputeLosGeometryChunk(const uint8_t* pRawAz, uint32_t nLos, const BeamGeometryParams& params,
                             const ElevationMirror& elevation, LosGeometryChunk& chunk,
                             GeometryPath ePath);
void ComputeLosGeometryChunk(const uint8_t* pRawAz, uint32_t nLos, const BeamGeometryParams& params,
                             const ElevationMirror& elevation, LosGeometryChunk& chunk);

// TangentOfDegrees of nCount angles (little-endian floats from pDegrees, any alignment) into
// pTangents, on the given path (one it runs).
void ComputeTangentsOfDegrees(const uint8_t* pDegrees, uint32_t nCount, float* pTangents,
                              GeometryPath ePath);

// NRScanLineData::ComputeGeometry on the given path (one it runs).
void ComputeScanLineGeometry(NRScanLineData& record, GeometryPath ePath);

// Rebuilds fX, fY and fZ of the lines of sight [nFirstLos, nFirstLos + nCount) of the record (as
// far as its L goes) exactly as ComputeXYZ, which is this over all of them, does:
// a reader rebuilds each part of a line while that part is still in the cache.
void ComputeXYZOfLos(NRScanLineData& record, uint32_t nFirstLos, uint32_t nCount);
// The same on the given path (one it runs).
void ComputeXYZOfLos(NRScanLineData& record, uint32_t nFirstLos, uint32_t nCount,
                     GeometryPath ePath);

// A received scan line into the record: NRScanLineData::CopyRawScanLine, then, copied or not,
// ComputeGeometry when the record's IsGeometryValid holds (with one parameter at -999 the derived
// arrays keep the previous scan line's values). Returns whether the copy happened.
bool CopyScanLine(NRScanLineData& record, const uint8_t* pSource, uint32_t nLength);

// Beam geometry over the raw scan line in rawLineData: per point fComputedRange, fX, fY; per LOS
// fCrossTrackAz, fForwardTrackEl and both exit offsets (written only when P > 0). fZ is not
// written.
void ComputeGeometry(NRScanLineData& record);

// Rebuilds fX, fY and fZ of every point from fComputedRange, the in-water angles and the exit
// offsets (X and Z shifted by the offsets): a replayed scan line once its lines of sight are in.
void ComputeXYZ(NRScanLineData& record);
