// The geometry's vector paths against the scalar path, float for float, on seeded random scan
// lines that cover every angle (the smallest deflections and those beyond the vector domain,
// which take the scalar steps inside a vector, among them), both azimuth signs, any elevation,
// water indices that fail to refract, ranges of 0, and values that are not finite; and the
// tangents the rebuilt coordinates take, on the same kinds of angles.
//
// NERIO_GEOMETRY_CHECK_LOS sets how many lines of sight each comparison draws (1 000 000 by
// default; scripts/bench runs 100 000 000 as its long check).

#include "processing/BeamGeometry.h"
#include "protocol/NRRawScanLine.h"
#include "protocol/NRScanLineData.h"

#include "PackedValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{

constexpr uint64_t DEFAULT_CHECK_LOS = 1000000;

uint64_t CheckLosCount()
{
    const char* pchCount = std::getenv("NERIO_GEOMETRY_CHECK_LOS");
    if (pchCount == nullptr || *pchCount == '\0')
        return DEFAULT_CHECK_LOS;
    return std::strtoull(pchCount, nullptr, 10);
}

std::vector<GeometryPath> VectorPathsHere()
{
    std::vector<GeometryPath> paths;
    for (const GeometryPath e : {GeometryPath::Avx2, GeometryPath::Avx512})
    {
        if (IsGeometryPathAvailable(e))
            paths.push_back(e);
    }
    return paths;
}

const char* PathName(GeometryPath ePath)
{
    return ePath == GeometryPath::Avx512 ? "AVX-512"
           : ePath == GeometryPath::Avx2 ? "AVX2"
                                         : "scalar";
}

// Distance of two floats in units in the last place (0 for equal bits, and for two NaNs: the
// sign a NaN gets on its way through the arithmetic depends on how the compiler arranged the
// steps, in the scalar path as well; NaN against a number counts as the largest distance).
uint32_t UlpDistance(float fA, float fB)
{
    uint32_t nA = 0;
    uint32_t nB = 0;
    std::memcpy(&nA, &fA, sizeof(nA));
    std::memcpy(&nB, &fB, sizeof(nB));
    if (nA == nB || (std::isnan(fA) && std::isnan(fB)))
        return 0;
    if (std::isnan(fA) || std::isnan(fB))
        return std::numeric_limits<uint32_t>::max();
    // Order the bit patterns along the number line (negative floats below the positive ones).
    const auto ordered = [](uint32_t n) -> int64_t
    { return (n & 0x80000000u) != 0 ? -int64_t{n & 0x7FFFFFFFu} : int64_t{n}; };
    const int64_t nDistance = ordered(nA) - ordered(nB);
    return static_cast<uint32_t>(nDistance < 0 ? -nDistance : nDistance);
}

struct Comparison
{
    uint64_t m_nLos = 0;
    uint64_t m_nValues = 0;
    uint64_t m_nDiffering = 0;
    uint64_t m_nLosDiffering = 0;
    uint32_t m_nLargestUlps = 0;
    std::string m_strFirst; // where the first difference is

    void Add(float fVector, float fScalar, bool& bLosDiffers, const char* pchWhat, uint64_t nWhere)
    {
        ++m_nValues;
        const uint32_t nUlps = UlpDistance(fVector, fScalar);
        if (nUlps == 0)
            return;
        ++m_nDiffering;
        bLosDiffers = true;
        m_nLargestUlps = nUlps > m_nLargestUlps ? nUlps : m_nLargestUlps;
        if (m_strFirst.empty())
        {
            char pch[160];
            std::snprintf(pch, sizeof(pch), "%s of input %llu: %.9g against %.9g", pchWhat,
                          static_cast<unsigned long long>(nWhere), static_cast<double>(fVector),
                          static_cast<double>(fScalar));
            m_strFirst = pch;
        }
    }
};

// One line of figures; scripts/bench reads it.
void PrintComparison(const char* pchWhat, GeometryPath ePath, const Comparison& c)
{
    std::printf("%s, %s path against the scalar path: %llu inputs, %llu floats, %llu "
                "differ (in %llu inputs), largest difference %u ulp%s%s\n",
                pchWhat, PathName(ePath), static_cast<unsigned long long>(c.m_nLos),
                static_cast<unsigned long long>(c.m_nValues),
                static_cast<unsigned long long>(c.m_nDiffering),
                static_cast<unsigned long long>(c.m_nLosDiffering), c.m_nLargestUlps,
                c.m_strFirst.empty() ? "" : "; first: ", c.m_strFirst.c_str());
}

// Random lines of sight of every kind, seeded.
class RandomLos
{
public:
    explicit RandomLos(uint32_t nSeed) : m_generator(nSeed) {}

    double Uniform(double dLow, double dHigh)
    {
        return std::uniform_real_distribution<double>(dLow, dHigh)(m_generator);
    }
    bool Chance(double dProbability) { return Uniform(0.0, 1.0) < dProbability; }
    double Sign() { return Chance(0.5) ? -1.0 : 1.0; }

    // Azimuth volts for a head whose scale (deg/V) is about fScale: mostly deflections across
    // and beyond the scanner's whole sweep, many of them a small fraction of a degree, some of
    // them far beyond any mirror's reach, a few exactly 0 and a few not finite or huge.
    float RawAzimuth(float fScale)
    {
        const double dKind = Uniform(0.0, 1.0);
        double dDeflection = 0.0; // degrees
        if (dKind < 0.55)
            dDeflection = Uniform(-90.0, 90.0);
        else if (dKind < 0.75)
            dDeflection = Sign() * std::exp(Uniform(std::log(1e-7), std::log(2.0)));
        else if (dKind < 0.9)
            dDeflection = Uniform(-360.0, 360.0);
        else if (dKind < 0.95)
            return Chance(0.5) ? 0.0f : -0.0f;
        else
        {
            const float fSpecial[] = {std::numeric_limits<float>::quiet_NaN(),
                                      std::numeric_limits<float>::infinity(),
                                      -std::numeric_limits<float>::infinity(),
                                      1e30f,
                                      -3e25f,
                                      1e-40f,
                                      -std::numeric_limits<float>::denorm_min()};
            return fSpecial[m_generator() % (sizeof(fSpecial) / sizeof(fSpecial[0]))];
        }
        return static_cast<float>(-dDeflection / fScale);
    }

    float Range()
    {
        const double dKind = Uniform(0.0, 1.0);
        if (dKind < 0.85)
            return static_cast<float>(Uniform(0.0, 100.0));
        if (dKind < 0.95)
            return 0.0f;
        return static_cast<float>(Uniform(-1e6, 1e6));
    }

    BeamGeometryParams Params()
    {
        BeamGeometryParams params;
        params.fAZ_AI_V_NEG_VOLT_TO_DEG = static_cast<float>(Uniform(0.5, 4.0));
        params.fAZ_AI_V_POS_VOLT_TO_DEG = static_cast<float>(Uniform(0.5, 4.0));
        const double dElevation = Uniform(0.0, 1.0);
        params.fEL_DEG = dElevation < 0.1   ? 0.0f
                         : dElevation < 0.8 ? static_cast<float>(Uniform(-45.0, 45.0))
                                            : static_cast<float>(Uniform(-180.0, 180.0));
        const double dIndexKind = Uniform(0.0, 1.0);
        // Below 1 the beam cannot pass into the water at larger angles (NaN).
        params.dIndex = dIndexKind < 0.8    ? Uniform(1.0, 1.6)
                        : dIndexKind < 0.97 ? Uniform(0.3, 1.0)
                        : dIndexKind < 0.99 ? 1.0
                                            : 0.0;
        return params;
    }

    // Degrees of an in-water angle: mostly within a right angle, some small, some far beyond,
    // a few not finite.
    float Angle()
    {
        const double dKind = Uniform(0.0, 1.0);
        if (dKind < 0.7)
            return static_cast<float>(Uniform(-90.0, 90.0));
        if (dKind < 0.85)
            return static_cast<float>(Sign() * std::exp(Uniform(std::log(1e-9), 0.0)));
        if (dKind < 0.95)
            return static_cast<float>(Uniform(-1e4, 1e4));
        const float fSpecial[] = {0.0f,
                                  -0.0f,
                                  std::numeric_limits<float>::quiet_NaN(),
                                  std::numeric_limits<float>::infinity(),
                                  1e38f,
                                  -89.99999f,
                                  90.0f};
        return fSpecial[m_generator() % (sizeof(fSpecial) / sizeof(fSpecial[0]))];
    }

    uint32_t Next() { return static_cast<uint32_t>(m_generator()); }

private:
    std::mt19937_64 m_generator;
};

// The record of one random scan line of nLos lines of sight and nPoints points, geometry not yet
// computed.
void FillRandomScanLine(RandomLos& random, uint16_t nLos, uint8_t nPoints, NRScanLineData& record)
{
    const BeamGeometryParams params = random.Params();
    record.SetScanLineConfig(nLos, nPoints, params.fEL_DEG, params.fAZ_AI_V_NEG_VOLT_TO_DEG,
                             params.fAZ_AI_V_POS_VOLT_TO_DEG, params.dIndex);
    NRRawScanLine line(nLos, nPoints);
    const float fScale = 0.5f * (params.fAZ_AI_V_NEG_VOLT_TO_DEG + params.fAZ_AI_V_POS_VOLT_TO_DEG);
    for (uint32_t l = 0; l < nLos; ++l)
    {
        line.SetRawAzimuth(l, random.RawAzimuth(fScale));
        for (uint32_t p = 0; p < nPoints; ++p)
            line.SetRawRange(l, p, random.Range());
    }
    std::memcpy(record.GetRawLineData(), line.GetData(), line.GetSize());
}

void CompareRecords(const NRScanLineData& vector, const NRScanLineData& scalar, uint64_t nFirstLos,
                    Comparison& c)
{
    const uint32_t nLos = scalar.nLosPerScanLine;
    const uint32_t nPoints = scalar.nPointsPerLos;
    for (uint32_t l = 0; l < nLos; ++l)
    {
        bool bDiffers = false;
        const uint64_t nWhere = nFirstLos + l;
        c.Add(vector.fCrossTrackAz[l], scalar.fCrossTrackAz[l], bDiffers, "azimuth", nWhere);
        c.Add(vector.fForwardTrackEl[l], scalar.fForwardTrackEl[l], bDiffers, "elevation", nWhere);
        c.Add(vector.fCrossTrackAzOffset[l], scalar.fCrossTrackAzOffset[l], bDiffers,
              "azimuth offset", nWhere);
        c.Add(vector.fForwardTrackElOffset[l], scalar.fForwardTrackElOffset[l], bDiffers,
              "elevation offset", nWhere);
        for (uint32_t p = 0; p < nPoints; ++p)
        {
            c.Add(vector.fComputedRange[l][p], scalar.fComputedRange[l][p], bDiffers, "range",
                  nWhere);
            c.Add(vector.fX[l][p], scalar.fX[l][p], bDiffers, "X", nWhere);
            c.Add(vector.fY[l][p], scalar.fY[l][p], bDiffers, "Y", nWhere);
        }
        ++c.m_nLos;
        c.m_nLosDiffering += bDiffers ? 1 : 0;
    }
}

} // namespace

// Every float of the record, over whole scan lines of every size and point count, equal to the
// scalar path's, on each vector path the processor runs.
TEST(VectorGeometryTest, ScanLineFloatsEqualTheScalarPathsOnRandomLinesOfSight)
{
    const std::vector<GeometryPath> paths = VectorPathsHere();
    if (paths.empty())
        GTEST_SKIP() << "this processor runs no vector path";
    const uint64_t nTotal = CheckLosCount();
    auto pScalar = std::make_unique<NRScanLineData>();
    auto pVector = std::make_unique<NRScanLineData>();
    for (const GeometryPath ePath : paths)
    {
        RandomLos random(20261112);
        Comparison c;
        for (uint64_t nLine = 0; c.m_nLos < nTotal; ++nLine)
        {
            // Mostly full scan lines of five points; every fifth of another size (crossing the
            // chunk and vector boundaries) and point count.
            const bool bOdd = nLine % 5 == 4;
            const uint16_t nLos = static_cast<uint16_t>(
                bOdd ? 1 + random.Next() % MAX_LOS_PER_SCAN_LINE : MAX_LOS_PER_SCAN_LINE);
            const uint8_t nPoints = static_cast<uint8_t>(
                bOdd ? 1 + random.Next() % MAX_POINTS_PER_LOS : MAX_POINTS_PER_LOS);
            FillRandomScanLine(random, nLos, nPoints, *pScalar);
            std::memcpy(static_cast<void*>(pVector.get()), pScalar.get(), sizeof(NRScanLineData));
            ComputeScanLineGeometry(*pScalar, GeometryPath::Scalar);
            ComputeScanLineGeometry(*pVector, ePath);
            CompareRecords(*pVector, *pScalar, c.m_nLos, c);
        }
        PrintComparison("scan-line geometry", ePath, c);
        EXPECT_EQ(c.m_nDiffering, 0u) << PathName(ePath) << ": " << c.m_strFirst;
    }
}

// The tangents of the rebuilt coordinates, on each vector path, equal to the scalar path's.
TEST(VectorGeometryTest, TangentsEqualTheScalarPathsOnRandomAngles)
{
    const std::vector<GeometryPath> paths = VectorPathsHere();
    if (paths.empty())
        GTEST_SKIP() << "this processor runs no vector path";
    const uint64_t nTotal = CheckLosCount();
    constexpr uint32_t BATCH = 1000; // not a multiple of any vector width
    std::vector<float> vecDegrees(BATCH);
    std::vector<float> vecScalar(BATCH);
    std::vector<float> vecVector(BATCH);
    for (const GeometryPath ePath : paths)
    {
        RandomLos random(31415);
        Comparison c;
        while (c.m_nLos < nTotal)
        {
            for (float& f : vecDegrees)
                f = random.Angle();
            const auto* pDegrees = reinterpret_cast<const uint8_t*>(vecDegrees.data());
            ComputeTangentsOfDegrees(pDegrees, BATCH, vecScalar.data(), GeometryPath::Scalar);
            ComputeTangentsOfDegrees(pDegrees, BATCH, vecVector.data(), ePath);
            for (uint32_t i = 0; i < BATCH; ++i)
            {
                bool bDiffers = false;
                c.Add(vecVector[i], vecScalar[i], bDiffers, "tangent", c.m_nLos);
                ++c.m_nLos;
                c.m_nLosDiffering += bDiffers ? 1 : 0;
            }
        }
        PrintComparison("tangents of the rebuilt coordinates", ePath, c);
        EXPECT_EQ(c.m_nDiffering, 0u) << PathName(ePath) << ": " << c.m_strFirst;
    }
}

// The rebuilt coordinates of a whole record on each vector path equal the scalar path's.
TEST(VectorGeometryTest, RebuiltCoordinatesEqualTheScalarPaths)
{
    const std::vector<GeometryPath> paths = VectorPathsHere();
    if (paths.empty())
        GTEST_SKIP() << "this processor runs no vector path";
    RandomLos random(2718);
    auto pScalar = std::make_unique<NRScanLineData>();
    auto pVector = std::make_unique<NRScanLineData>();
    for (const GeometryPath ePath : paths)
    {
        for (const uint16_t nLos : {uint16_t{1}, uint16_t{7}, uint16_t{129}, uint16_t{2500}})
        {
            pScalar->SetScanLineConfig(nLos, 5, -999.0f, -999.0f, -999.0f, -999.0);
            for (uint32_t l = 0; l < nLos; ++l)
            {
                float fRanges[MAX_POINTS_PER_LOS];
                for (float& f : fRanges)
                    f = random.Range();
                const uint16_t nIntensities[MAX_POINTS_PER_LOS] = {};
                const float fAzOffset = static_cast<float>(random.Uniform(-0.05, 0.05));
                const float fElOffset = static_cast<float>(random.Uniform(-0.05, 0.05));
                ASSERT_TRUE(pScalar->PutLosRecord(l, random.Angle(), random.Angle(), fRanges,
                                                  nIntensities, 0.0f, &fAzOffset, &fElOffset));
            }
            std::memcpy(static_cast<void*>(pVector.get()), pScalar.get(), sizeof(NRScanLineData));
            ComputeXYZOfLos(*pScalar, 0, nLos, GeometryPath::Scalar);
            ComputeXYZOfLos(*pVector, 0, nLos, ePath);
            for (uint32_t l = 0; l < nLos; ++l)
            {
                for (uint32_t p = 0; p < 5; ++p)
                {
                    SCOPED_TRACE(testing::Message() << PathName(ePath) << ", " << nLos
                                                    << " LOS, LOS " << l << ", point " << p);
                    ASSERT_EQ(UlpDistance(pVector->fX[l][p], pScalar->fX[l][p]), 0u);
                    ASSERT_EQ(UlpDistance(pVector->fY[l][p], pScalar->fY[l][p]), 0u);
                    ASSERT_EQ(UlpDistance(pVector->fZ[l][p], pScalar->fZ[l][p]), 0u);
                }
            }
        }
    }
}

// The record's own geometry (the one the data channel runs) takes the widest path the processor
// runs.
TEST(VectorGeometryTest, RecordTakesTheWidestPathThisProcessorRuns)
{
    const GeometryPath ePath = GetGeometryPath();
    EXPECT_TRUE(IsGeometryPathAvailable(ePath));
    EXPECT_TRUE(IsGeometryPathAvailable(GeometryPath::Scalar));
    if (IsGeometryPathAvailable(GeometryPath::Avx512))
        EXPECT_EQ(ePath, GeometryPath::Avx512);
    else if (IsGeometryPathAvailable(GeometryPath::Avx2))
        EXPECT_EQ(ePath, GeometryPath::Avx2);
    else
        EXPECT_EQ(ePath, GeometryPath::Scalar);
}
