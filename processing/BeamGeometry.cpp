#include "processing/BeamGeometry.h"

#include "common/Constants.h"
#include "common/PointCount.h"
#include "processing/BeamGeometryPaths.h"
#include "protocol/NRScanLineData.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

// Every step in double precision (single-precision inputs widened first) except where a step is
// stated in single precision; the order of operations is part of the result, keep it.

ElevationMirror ComputeElevationMirror(float fEL_DEG)
{
    // The mirror sits at 45 degrees plus half the elevation angle (reflection doubles it).
    const double e = (45.0 + static_cast<double>(fEL_DEG) / 2.0) * DEG_TO_RAD;
    const double dTanE = std::tan(e);
    ElevationMirror mirror;
    mirror.dCosE = 1.0 / std::sqrt(1.0 + dTanE * dTanE);
    mirror.dSinE = -mirror.dCosE * dTanE;
    return mirror;
}

LosGeometry ComputeLosGeometry(float fRawAzimuth, const BeamGeometryParams& params,
                               const ElevationMirror& elevation)
{
    // Scanner volts to half the azimuth deflection, degrees; the scale and the product are
    // single precision.
    const float a = -fRawAzimuth;
    const float s = a < 0.0f ? params.fAZ_AI_V_NEG_VOLT_TO_DEG : params.fAZ_AI_V_POS_VOLT_TO_DEG;
    const float t = a * s;
    const double h = static_cast<double>(t) / 2.0;

    // First air gap, crossed along the deflected beam.
    const double dTheta = 2.0 * (h * DEG_TO_RAD);
    const double q1 = AIR_GAP_1_M * std::tan(dTheta);
    const double L1 = AIR_GAP_1_M / std::cos(dTheta);

    // Azimuth mirror.
    const double m = (45.0 + h) * DEG_TO_RAD;
    const double dTanM = std::tan(m);
    const double cm = 1.0 / std::sqrt(1.0 + dTanM * dTanM);
    const double sm = cm * dTanM;
    const double u = 1.0 - 2.0 * cm * cm;
    const double v = -2.0 * cm * sm;

    // Beam direction in air after both mirrors: cross-track, forward-track, along the normal.
    const double ce = elevation.dCosE;
    const double se = elevation.dSinE;
    const double cx = u;
    const double cf = v * (1.0 - 2.0 * se * se);
    const double cn = -(v * (-2.0 * se * ce));

    // Second air gap, measured along the window normal.
    const double L2 = AIR_GAP_2_M / cn;
    const double x2 = L2 * cx;
    const double z2 = L2 * cf;

    // Through the window.
    const double fw = cf / WINDOW_INDEX;
    const double xw = cx / WINDOW_INDEX;
    const double nw = std::sqrt(1.0 - fw * fw - xw * xw);
    const double L3 = WINDOW_THICKNESS_M / nw;
    const double x3 = L3 * xw;
    const double z3 = L3 * fw;

    // Into the water.
    const double fs = WINDOW_INDEX * fw / params.dIndex;
    const double xs = WINDOW_INDEX * xw / params.dIndex;
    const double ns = std::sqrt(1.0 - fs * fs - xs * xs);

    LosGeometry los;
    los.dCrossTrackAz = std::atan(xs / ns) * RAD_TO_DEG;
    los.dForwardTrackEl = std::atan(fs / ns) * RAD_TO_DEG;
    los.dCrossTrackAzOffset = q1 + x2 + x3;
    los.dForwardTrackElOffset = z2 + z3;
    los.dCrossTrack = xs;
    los.dNormal = ns;
    // With no deflection the in-scanner path is 0.018 + 0.02 + 0.018 = 0.056 m.
    los.dExtraPath_m = (L1 + L2 + L3) - (AIR_GAP_1_M + AIR_GAP_2_M + WINDOW_THICKNESS_M);
    return los;
}

float TangentOfDegrees(float fDegrees)
{
    return static_cast<float>(std::tan(static_cast<double>(fDegrees) * DEG_TO_RAD));
}

bool IsGeometryPathAvailable(GeometryPath ePath)
{
    // Safe before the library's own start-up code has looked at the processor.
    __builtin_cpu_init();
    switch (ePath)
    {
    case GeometryPath::Scalar:
        return true;
    case GeometryPath::Avx2:
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    case GeometryPath::Avx512:
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
               __builtin_cpu_supports("avx512vl");
    }
    return false;
}

GeometryPath GetGeometryPath()
{
    static const GeometryPath ePath = []
    {
        for (const GeometryPath e : {GeometryPath::Avx512, GeometryPath::Avx2})
        {
            if (IsGeometryPathAvailable(e))
                return e;
        }
        return GeometryPath::Scalar;
    }();
    return ePath;
}

namespace
{

// The scalar path: the steps run on the baseline's 128-bit vectors, with the library's calls
// one LOS after the other.
void ComputeLosGeometryChunkScalar(const uint8_t* pRawAz, uint32_t nLos,
                                   const BeamGeometryParams& params,
                                   const ElevationMirror& elevation, LosGeometryChunk& chunk)
{
    const uint32_t n = nLos < LosGeometryChunk::SIZE ? nLos : LosGeometryChunk::SIZE;
    // Quantities of the scan line: the same expressions as in ComputeLosGeometry, evaluated once.
    const double se = elevation.dSinE;
    const double ce = elevation.dCosE;
    const double dForwardFactor = 1.0 - 2.0 * se * se;
    const double dNormalFactor = -2.0 * se * ce;
    const float fNegScale = params.fAZ_AI_V_NEG_VOLT_TO_DEG;
    const float fPosScale = params.fAZ_AI_V_POS_VOLT_TO_DEG;
    const double dIndex = params.dIndex;

    // Each step runs over the whole chunk before the next, so that the libm calls follow each
    // other and the arithmetic between them runs as straight loops instead of one long dependent
    // chain per LOS.
    double dH[LosGeometryChunk::SIZE];
    double dTanTheta[LosGeometryChunk::SIZE];
    double dCosTheta[LosGeometryChunk::SIZE];
    double dTanM[LosGeometryChunk::SIZE];
    double dAzRatio[LosGeometryChunk::SIZE];
    double dElRatio[LosGeometryChunk::SIZE];
    // Half the azimuth deflection, then the three libm calls of the air path.
    for (uint32_t i = 0; i < n; ++i)
    {
        float fRawAzimuth;
        std::memcpy(&fRawAzimuth, pRawAz + 4 * i, sizeof(float));
        const float a = -fRawAzimuth;
        const float s = a < 0.0f ? fNegScale : fPosScale;
        const float t = a * s;
        dH[i] = static_cast<double>(t) / 2.0;
    }
    for (uint32_t i = 0; i < n; ++i)
    {
        const double dTheta = 2.0 * (dH[i] * DEG_TO_RAD);
        dTanTheta[i] = std::tan(dTheta);
        dCosTheta[i] = std::cos(dTheta);
        dTanM[i] = std::tan((45.0 + dH[i]) * DEG_TO_RAD);
    }
    // Mirrors, air gaps, window and water.
    for (uint32_t i = 0; i < n; ++i)
    {
        const double q1 = AIR_GAP_1_M * dTanTheta[i];
        const double L1 = AIR_GAP_1_M / dCosTheta[i];
        const double cm = 1.0 / std::sqrt(1.0 + dTanM[i] * dTanM[i]);
        const double sm = cm * dTanM[i];
        const double u = 1.0 - 2.0 * cm * cm;
        const double v = -2.0 * cm * sm;
        const double cx = u;
        const double cf = v * dForwardFactor;
        const double cn = -(v * dNormalFactor);
        const double L2 = AIR_GAP_2_M / cn;
        const double x2 = L2 * cx;
        const double z2 = L2 * cf;
        const double fw = cf / WINDOW_INDEX;
        const double xw = cx / WINDOW_INDEX;
        const double nw = std::sqrt(1.0 - fw * fw - xw * xw);
        const double L3 = WINDOW_THICKNESS_M / nw;
        const double x3 = L3 * xw;
        const double z3 = L3 * fw;
        const double fs = WINDOW_INDEX * fw / dIndex;
        const double xs = WINDOW_INDEX * xw / dIndex;
        const double ns = std::sqrt(1.0 - fs * fs - xs * xs);
        dAzRatio[i] = xs / ns;
        dElRatio[i] = fs / ns;
        chunk.dCrossTrack[i] = xs;
        chunk.dNormal[i] = ns;
        chunk.dExtraPath_m[i] = (L1 + L2 + L3) - (AIR_GAP_1_M + AIR_GAP_2_M + WINDOW_THICKNESS_M);
        chunk.fCrossTrackAzOffset[i] = static_cast<float>(q1 + x2 + x3);
        chunk.fForwardTrackElOffset[i] = static_cast<float>(z2 + z3);
    }
    // The in-water angles.
    for (uint32_t i = 0; i < n; ++i)
    {
        chunk.fCrossTrackAz[i] = static_cast<float>(std::atan(dAzRatio[i]) * RAD_TO_DEG);
        chunk.fForwardTrackEl[i] = static_cast<float>(std::atan(dElRatio[i]) * RAD_TO_DEG);
    }
}

} // namespace

void ComputeLosGeometryChunk(const uint8_t* pRawAz, uint32_t nLos, const BeamGeometryParams& params,
                             const ElevationMirror& elevation, LosGeometryChunk& chunk,
                             GeometryPath ePath)
{
    switch (ePath)
    {
    case GeometryPath::Avx512:
        geometry_avx512::ComputeChunk(pRawAz, nLos, params, elevation, chunk);
        return;
    case GeometryPath::Avx2:
        geometry_avx2::ComputeChunk(pRawAz, nLos, params, elevation, chunk);
        return;
    case GeometryPath::Scalar:
        break;
    }
    ComputeLosGeometryChunkScalar(pRawAz, nLos, params, elevation, chunk);
}

void ComputeLosGeometryChunk(const uint8_t* pRawAz, uint32_t nLos, const BeamGeometryParams& params,
                             const ElevationMirror& elevation, LosGeometryChunk& chunk)
{
    ComputeLosGeometryChunk(pRawAz, nLos, params, elevation, chunk, GetGeometryPath());
}

void ComputeTangentsOfDegrees(const uint8_t* pDegrees, uint32_t nCount, float* pTangents,
                              GeometryPath ePath)
{
    switch (ePath)
    {
    case GeometryPath::Avx512:
        geometry_avx512::ComputeTangents(pDegrees, nCount, pTangents);
        return;
    case GeometryPath::Avx2:
        geometry_avx2::ComputeTangents(pDegrees, nCount, pTangents);
        return;
    case GeometryPath::Scalar:
        break;
    }
    for (uint32_t i = 0; i < nCount; ++i)
    {
        float fDegrees;
        std::memcpy(&fDegrees, pDegrees + sizeof(float) * i, sizeof(float));
        pTangents[i] = TangentOfDegrees(fDegrees);
    }
}

namespace
{

// Bytes of one LOS row of the record's per-point arrays.
constexpr size_t POINT_ROW_BYTES = sizeof(float) * MAX_POINTS_PER_LOS;

// Four neighbouring points of a LOS at once. Widening, narrowing and the arithmetic are the
// scalar ones lane by lane (rounded to nearest, as static_cast does).
using Double4 = double __attribute__((vector_size(32)));
using Float4 = float __attribute__((vector_size(16)));

// The points of chunk lines of sight i .. i + 3 with MAX_POINTS_PER_LOS points each, whose raw
// ranges follow each other from pIn and whose rows follow each other from pRange, pX and pY:
// the 4 x 5 points as five vectors. Lane by lane the arithmetic of one point below.
void ComputeFourFullRows(const uint8_t* pIn, const LosGeometryChunk& chunk, uint32_t i,
                         uint8_t* pRange, uint8_t* pX, uint8_t* pY)
{
    static_assert(MAX_POINTS_PER_LOS == 5, "the lane pattern below is that of five points");
    Double4 dPath;
    Double4 dX;
    Double4 dY;
    std::memcpy(&dPath, &chunk.dExtraPath_m[i], sizeof(dPath));
    std::memcpy(&dX, &chunk.dCrossTrack[i], sizeof(dX));
    std::memcpy(&dY, &chunk.dNormal[i], sizeof(dY));
    // Vector j holds points 4j .. 4j + 3 of the four rows; point e belongs to LOS e / 5.
    const auto points = [&]<int A, int B, int C, int D>(size_t j)
    {
        Float4 fRawRange;
        std::memcpy(&fRawRange, pIn + sizeof(Float4) * j, sizeof(fRawRange));
        const Double4 R = __builtin_convertvector(fRawRange, Double4) -
                          __builtin_shufflevector(dPath, dPath, A, B, C, D);
        const Float4 fRangeOut = __builtin_convertvector(R, Float4);
        const Float4 fXOut =
            __builtin_convertvector(R * __builtin_shufflevector(dX, dX, A, B, C, D), Float4);
        const Float4 fYOut =
            __builtin_convertvector(R * __builtin_shufflevector(dY, dY, A, B, C, D), Float4);
        std::memcpy(pRange + sizeof(Float4) * j, &fRangeOut, sizeof(fRangeOut));
        std::memcpy(pX + sizeof(Float4) * j, &fXOut, sizeof(fXOut));
        std::memcpy(pY + sizeof(Float4) * j, &fYOut, sizeof(fYOut));
    };
    points.template operator()<0, 0, 0, 0>(0);
    points.template operator()<0, 1, 1, 1>(1);
    points.template operator()<1, 1, 2, 2>(2);
    points.template operator()<2, 2, 2, 3>(3);
    points.template operator()<3, 3, 3, 3>(4);
}

// The points of n lines of sight with P points each, LOS by LOS: with five points four lines of
// sight at a time (their raw ranges and rows follow each other), otherwise the first four points
// of a LOS as one vector and the rest one by one.
template <uint32_t P>
void ComputePointsOf(const uint8_t* pRawRange, uint32_t n, const LosGeometryChunk& chunk,
                     uint8_t* pRange, uint8_t* pX, uint8_t* pY)
{
    constexpr uint32_t VECTOR_POINTS = P >= 4 ? 4 : 0;
    uint32_t i = 0;
    if constexpr (P == MAX_POINTS_PER_LOS)
    {
        static_assert(sizeof(float) * P == POINT_ROW_BYTES);
        for (; i + 4 <= n; i += 4)
        {
            const size_t nOffset = POINT_ROW_BYTES * i;
            ComputeFourFullRows(pRawRange + nOffset, chunk, i, pRange + nOffset, pX + nOffset,
                                pY + nOffset);
        }
    }
    for (; i < n; ++i)
    {
        const double dPath = chunk.dExtraPath_m[i];
        const double dX = chunk.dCrossTrack[i];
        const double dY = chunk.dNormal[i];
        const uint8_t* pIn = pRawRange + sizeof(float) * P * i;
        uint8_t* pRangeRow = pRange + POINT_ROW_BYTES * i;
        uint8_t* pXRow = pX + POINT_ROW_BYTES * i;
        uint8_t* pYRow = pY + POINT_ROW_BYTES * i;
        if constexpr (VECTOR_POINTS == 4)
        {
            Float4 fRawRange;
            std::memcpy(&fRawRange, pIn, sizeof(fRawRange));
            const Double4 R = __builtin_convertvector(fRawRange, Double4) - dPath;
            const Float4 fRange = __builtin_convertvector(R, Float4);
            const Float4 fXOut = __builtin_convertvector(R * dX, Float4);
            const Float4 fYOut = __builtin_convertvector(R * dY, Float4);
            std::memcpy(pRangeRow, &fRange, sizeof(fRange));
            std::memcpy(pXRow, &fXOut, sizeof(fXOut));
            std::memcpy(pYRow, &fYOut, sizeof(fYOut));
        }
        for (uint32_t p = VECTOR_POINTS; p < P; ++p)
        {
            float fRawRange;
            std::memcpy(&fRawRange, pIn + sizeof(float) * p, sizeof(float));
            const double R = static_cast<double>(fRawRange) - dPath;
            const float fRange = static_cast<float>(R);
            const float fXOut = static_cast<float>(R * dX);
            const float fYOut = static_cast<float>(R * dY);
            std::memcpy(pRangeRow + sizeof(float) * p, &fRange, sizeof(float));
            std::memcpy(pXRow + sizeof(float) * p, &fXOut, sizeof(float));
            std::memcpy(pYRow + sizeof(float) * p, &fYOut, sizeof(float));
        }
    }
}

// The corrected ranges, X and Y of the chunk's min(nLos, SIZE) lines of sight from their raw
// ranges (nPoints little-endian floats per LOS from pRawRange) into rows of MAX_POINTS_PER_LOS
// floats from pRange, pX and pY; any alignment. nPoints is 1 .. MAX_POINTS_PER_LOS.
void ComputeLosPointsChunk(const uint8_t* pRawRange, uint32_t nLos, uint32_t nPoints,
                           const LosGeometryChunk& chunk, uint8_t* pRange, uint8_t* pX, uint8_t* pY)
{
    const uint32_t n = nLos < LosGeometryChunk::SIZE ? nLos : LosGeometryChunk::SIZE;
    WithPointCount(nPoints, [&]<uint32_t POINTS>()
                   { ComputePointsOf<POINTS>(pRawRange, n, chunk, pRange, pX, pY); });
}

} // namespace

void ComputeGeometry(NRScanLineData& record)
{
    ComputeScanLineGeometry(record, GetGeometryPath());
}

void ComputeScanLineGeometry(NRScanLineData& record, GeometryPath ePath)
{
    if (!record.IsWithinCapacity())
    {
        return;
    }
    const uint32_t nLos = record.nLosPerScanLine;
    const uint32_t nPoints = record.nPointsPerLos;
    // The per-LOS values are written once per point in the point loop, so a scan line without
    // points writes none of them.
    if (nLos == 0 || nPoints == 0)
    {
        return;
    }
    const uint64_t nRawSize = MAX_RAW_SCAN_LINE_SIZE;
    if (uint64_t{record.nRawAzIndex} + 4ull * nLos > nRawSize ||
        uint64_t{record.nRawRangeIndex} + 4ull * nLos * nPoints > nRawSize)
    {
        return;
    }
    BeamGeometryParams params;
    params.fEL_DEG = record.fEL_DEG;
    params.fAZ_AI_V_NEG_VOLT_TO_DEG = record.fAZ_AI_V_NEG_VOLT_TO_DEG;
    params.fAZ_AI_V_POS_VOLT_TO_DEG = record.fAZ_AI_V_POS_VOLT_TO_DEG;
    params.dIndex = record.dIndex;
    const ElevationMirror elevation = ComputeElevationMirror(params.fEL_DEG);

    const uint8_t* pRawAz = record.rawLineData + record.nRawAzIndex;
    const uint8_t* pRawRange = record.rawLineData + record.nRawRangeIndex;
    LosGeometryChunk chunk;
    for (uint32_t nFirst = 0; nFirst < nLos; nFirst += LosGeometryChunk::SIZE)
    {
        const uint32_t n =
            nLos - nFirst < LosGeometryChunk::SIZE ? nLos - nFirst : LosGeometryChunk::SIZE;
        ComputeLosGeometryChunk(pRawAz + 4 * nFirst, n, params, elevation, chunk, ePath);
        std::memcpy(&record.fCrossTrackAz[nFirst], chunk.fCrossTrackAz, 4 * size_t{n});
        std::memcpy(&record.fForwardTrackEl[nFirst], chunk.fForwardTrackEl, 4 * size_t{n});
        std::memcpy(&record.fCrossTrackAzOffset[nFirst], chunk.fCrossTrackAzOffset, 4 * size_t{n});
        std::memcpy(&record.fForwardTrackElOffset[nFirst], chunk.fForwardTrackElOffset,
                    4 * size_t{n});
        ComputeLosPointsChunk(pRawRange + 4 * size_t{nFirst} * nPoints, n, nPoints, chunk,
                              reinterpret_cast<uint8_t*>(record.fComputedRange[nFirst]),
                              reinterpret_cast<uint8_t*>(record.fX[nFirst]),
                              reinterpret_cast<uint8_t*>(record.fY[nFirst]));
    }
}

namespace
{

// The coordinates of the points of lines of sight l .. l + 3 with MAX_POINTS_PER_LOS points each,
// whose rows follow each other: the 4 x 5 points as five vectors. Lane by lane the arithmetic of
// one point of one LOS below, in single precision as written.
void ComputeXYZOfFourFullRows(NRScanLineData& record, uint32_t l, const float* pTanAz,
                              const float* pTanEl, const float* pK)
{
    static_assert(MAX_POINTS_PER_LOS == 5, "the lane pattern below is that of five points");
    Float4 k;
    Float4 fTanAz;
    Float4 fTanEl;
    Float4 fAzOffset;
    Float4 fElOffset;
    std::memcpy(&k, pK, sizeof(k));
    std::memcpy(&fTanAz, pTanAz, sizeof(fTanAz));
    std::memcpy(&fTanEl, pTanEl, sizeof(fTanEl));
    std::memcpy(&fAzOffset, &record.fCrossTrackAzOffset[l], sizeof(fAzOffset));
    std::memcpy(&fElOffset, &record.fForwardTrackElOffset[l], sizeof(fElOffset));
    const Float4 fKAz = k * fTanAz;
    const Float4 fKEl = k * fTanEl;
    const size_t nRow = POINT_ROW_BYTES * l;
    const uint8_t* pRange = reinterpret_cast<const uint8_t*>(record.fComputedRange) + nRow;
    uint8_t* pX = reinterpret_cast<uint8_t*>(record.fX) + nRow;
    uint8_t* pY = reinterpret_cast<uint8_t*>(record.fY) + nRow;
    uint8_t* pZ = reinterpret_cast<uint8_t*>(record.fZ) + nRow;
    // Vector j holds points 4j .. 4j + 3 of the four rows; point e belongs to LOS e / 5.
    const auto store = [&](size_t j, Float4 fKAzLanes, Float4 kLanes, Float4 fKElLanes,
                           Float4 fAzOffsetLanes, Float4 fElOffsetLanes)
    {
        Float4 fRange;
        std::memcpy(&fRange, pRange + sizeof(Float4) * j, sizeof(fRange));
        const Float4 fXOut = fRange * fKAzLanes + fAzOffsetLanes;
        const Float4 fYOut = fRange * kLanes;
        const Float4 fZOut = fRange * fKElLanes + fElOffsetLanes;
        std::memcpy(pX + sizeof(Float4) * j, &fXOut, sizeof(fXOut));
        std::memcpy(pY + sizeof(Float4) * j, &fYOut, sizeof(fYOut));
        std::memcpy(pZ + sizeof(Float4) * j, &fZOut, sizeof(fZOut));
    };
    const auto storeLanes = [&]<int A, int B, int C, int D>(size_t j)
    {
        store(j, __builtin_shufflevector(fKAz, fKAz, A, B, C, D),
              __builtin_shufflevector(k, k, A, B, C, D),
              __builtin_shufflevector(fKEl, fKEl, A, B, C, D),
              __builtin_shufflevector(fAzOffset, fAzOffset, A, B, C, D),
              __builtin_shufflevector(fElOffset, fElOffset, A, B, C, D));
    };
    storeLanes.template operator()<0, 0, 0, 0>(0);
    storeLanes.template operator()<0, 1, 1, 1>(1);
    storeLanes.template operator()<1, 1, 2, 2>(2);
    storeLanes.template operator()<2, 2, 2, 3>(3);
    storeLanes.template operator()<3, 3, 3, 3>(4);
}

// The coordinates of the points of n lines of sight from LOS nFirst on, P points each: the first
// four points of a LOS as one vector, the rest one by one, each in single precision as written.
template <uint32_t P>
void ComputeXYZPointsOf(NRScanLineData& record, uint32_t nFirst, uint32_t n, const float* pTanAz,
                        const float* pTanEl, const float* pK)
{
    constexpr uint32_t VECTOR_POINTS = P >= 4 ? 4 : 0;
    uint8_t* pRange = reinterpret_cast<uint8_t*>(record.fComputedRange);
    uint8_t* pX = reinterpret_cast<uint8_t*>(record.fX);
    uint8_t* pY = reinterpret_cast<uint8_t*>(record.fY);
    uint8_t* pZ = reinterpret_cast<uint8_t*>(record.fZ);
    uint32_t i = 0;
    if constexpr (P == MAX_POINTS_PER_LOS)
    {
        // Full rows: the points of four lines of sight are five consecutive vectors, each lane
        // with the factors of its own LOS.
        for (; i + 4 <= n; i += 4)
        {
            ComputeXYZOfFourFullRows(record, nFirst + i, pTanAz + i, pTanEl + i, pK + i);
        }
    }
    for (; i < n; ++i)
    {
        const uint32_t l = nFirst + i;
        const float k = pK[i];
        const float fKAz = k * pTanAz[i];
        const float fKEl = k * pTanEl[i];
        const float fAzOffset = record.fCrossTrackAzOffset[l];
        const float fElOffset = record.fForwardTrackElOffset[l];
        const size_t nRow = POINT_ROW_BYTES * l;
        if constexpr (VECTOR_POINTS == 4)
        {
            Float4 fRange;
            std::memcpy(&fRange, pRange + nRow, sizeof(fRange));
            const Float4 fXOut = fRange * fKAz + fAzOffset;
            const Float4 fYOut = fRange * k;
            const Float4 fZOut = fRange * fKEl + fElOffset;
            std::memcpy(pX + nRow, &fXOut, sizeof(fXOut));
            std::memcpy(pY + nRow, &fYOut, sizeof(fYOut));
            std::memcpy(pZ + nRow, &fZOut, sizeof(fZOut));
        }
        for (uint32_t p = VECTOR_POINTS; p < P; ++p)
        {
            const float fRange = record.fComputedRange[l][p];
            record.fX[l][p] = fRange * fKAz + fAzOffset;
            record.fY[l][p] = fRange * k;
            record.fZ[l][p] = fRange * fKEl + fElOffset;
        }
    }
}

void ComputeXYZPointsChunk(NRScanLineData& record, uint32_t nFirst, uint32_t n, uint32_t nPoints,
                           const float* pTanAz, const float* pTanEl, const float* pK)
{
    WithPointCount(nPoints, [&]<uint32_t POINTS>()
                   { ComputeXYZPointsOf<POINTS>(record, nFirst, n, pTanAz, pTanEl, pK); });
}

} // namespace

void ComputeXYZOfLos(NRScanLineData& record, uint32_t nFirstLos, uint32_t nCount)
{
    ComputeXYZOfLos(record, nFirstLos, nCount, GetGeometryPath());
}

void ComputeXYZOfLos(NRScanLineData& record, uint32_t nFirstLos, uint32_t nCount,
                     GeometryPath ePath)
{
    if (!record.IsWithinCapacity())
    {
        return;
    }
    const uint32_t nLos = record.nLosPerScanLine;
    const uint32_t nPoints = record.nPointsPerLos;
    if (nFirstLos >= nLos)
    {
        return;
    }
    const uint32_t nEnd = nCount < nLos - nFirstLos ? nFirstLos + nCount : nLos;
    // In chunks of lines of sight, step by step over the chunk: the tangents, then the factor k
    // (the same for every point of a LOS), then the points. The steps are those of one LOS.
    constexpr uint32_t CHUNK = LosGeometryChunk::SIZE;
    float fTanAz[CHUNK];
    float fTanEl[CHUNK];
    float fK[CHUNK];
    for (uint32_t nFirst = nFirstLos; nFirst < nEnd; nFirst += CHUNK)
    {
        const uint32_t n = nEnd - nFirst < CHUNK ? nEnd - nFirst : CHUNK;
        ComputeTangentsOfDegrees(reinterpret_cast<const uint8_t*>(&record.fCrossTrackAz[nFirst]), n,
                                 fTanAz, ePath);
        ComputeTangentsOfDegrees(reinterpret_cast<const uint8_t*>(&record.fForwardTrackEl[nFirst]),
                                 n, fTanEl, ePath);
        // Single precision from here on.
        for (uint32_t i = 0; i < n; ++i)
        {
            const float ta = fTanAz[i];
            const float te = fTanEl[i];
            fK[i] = 1.0f / std::sqrt(1.0f + ta * ta + te * te);
        }
        ComputeXYZPointsChunk(record, nFirst, n, nPoints, fTanAz, fTanEl, fK);
    }
}

void ComputeXYZ(NRScanLineData& record)
{
    ComputeXYZOfLos(record, 0, record.nLosPerScanLine);
}

bool CopyScanLine(NRScanLineData& record, const uint8_t* pSource, uint32_t nLength)
{
    const bool bCopied = record.CopyRawScanLine(pSource, nLength);
    if (record.IsGeometryValid())
    {
        ComputeGeometry(record);
    }
    return bCopied;
}
