// Cost of decoding one received scan line at the record's full capacity (2500 LOS x 5 points):
// the copy plus the beam geometry of every point, as the data thread runs it for every scan
// line of every packet. Reported per LOS.

#include "common/Constants.h"
#include "processing/BeamGeometry.h"
#include "protocol/NRRawScanLine.h"
#include "protocol/NRScanLineData.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace
{

constexpr uint16_t NUM_LOS = MAX_LOS_PER_SCAN_LINE;
constexpr uint8_t NUM_POINTS = MAX_POINTS_PER_LOS;

NRRawScanLine MakeScanLine()
{
    NRRawScanLine line(NUM_LOS, NUM_POINTS);
    std::mt19937 generator(12345);
    std::uniform_real_distribution<float> range(0.5f, 40.0f);
    for (uint32_t l = 0; l < NUM_LOS; ++l)
    {
        // A sweep of +-9 V, about +-20 degrees of deflection.
        line.SetRawAzimuth(l, -9.0f + 18.0f * static_cast<float>(l) / (NUM_LOS - 1));
        for (uint32_t p = 0; p < NUM_POINTS; ++p)
        {
            line.SetRawRange(l, p, range(generator));
            line.SetIntensity(l, p, static_cast<uint16_t>(generator() % 27000));
        }
        line.SetTimeOffset(l, static_cast<float>(l) * 1e-5f);
    }
    return line;
}

void SetPerLosCounter(benchmark::State& state, uint32_t nLosPerIteration)
{
    state.counters["time_per_LOS"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * nLosPerIteration,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_CopyScanLineWithGeometry(benchmark::State& state)
{
    const NRRawScanLine line = MakeScanLine();
    auto pRecord = std::make_unique<NRScanLineData>();
    pRecord->SetScanLineConfig(NUM_LOS, NUM_POINTS, 4.0f, 2.0f, 2.1f, 1.34);
    for (auto _ : state)
    {
        const bool bCopied = CopyScanLine(*pRecord, line.GetData(), line.GetSize());
        benchmark::DoNotOptimize(bCopied);
        benchmark::ClobberMemory();
    }
    SetPerLosCounter(state, NUM_LOS);
}
BENCHMARK(BM_CopyScanLineWithGeometry)->Unit(benchmark::kMicrosecond);

// The floor of the geometry: the libm calls of each LOS alone (tan, cos, tan, atan, atan), on
// arguments of the same magnitudes as the scan line's, with nothing else around them.
void BM_GeometryLibmFloor(benchmark::State& state)
{
    const NRRawScanLine line = MakeScanLine();
    auto pRecord = std::make_unique<NRScanLineData>();
    pRecord->SetScanLineConfig(NUM_LOS, NUM_POINTS, 4.0f, 2.0f, 2.1f, 1.34);
    CopyScanLine(*pRecord, line.GetData(), line.GetSize());
    // Half deflections and the in-water tangents of the benchmark's scan line.
    std::vector<double> vecHalf(NUM_LOS);
    std::vector<double> vecAzRatio(NUM_LOS);
    std::vector<double> vecElRatio(NUM_LOS);
    for (uint32_t l = 0; l < NUM_LOS; ++l)
    {
        const float a = -line.GetRawAzimuth(l);
        vecHalf[l] = static_cast<double>(a * (a < 0.0f ? 2.0f : 2.1f)) / 2.0;
        vecAzRatio[l] = std::tan(static_cast<double>(pRecord->fCrossTrackAz[l]) * DEG_TO_RAD);
        vecElRatio[l] = std::tan(static_cast<double>(pRecord->fForwardTrackEl[l]) * DEG_TO_RAD);
    }
    std::vector<double> vecOut(NUM_LOS);
    for (auto _ : state)
    {
        for (uint32_t l = 0; l < NUM_LOS; ++l)
        {
            const double h = vecHalf[l];
            const double dTheta = 2.0 * (h * DEG_TO_RAD);
            const double a = std::tan(dTheta);
            const double b = std::cos(dTheta);
            const double c = std::tan((45.0 + h) * DEG_TO_RAD);
            const double d = std::atan(vecAzRatio[l]);
            const double e = std::atan(vecElRatio[l]);
            vecOut[l] = a + b + c + d + e;
        }
        benchmark::DoNotOptimize(vecOut.data());
        benchmark::ClobberMemory();
    }
    SetPerLosCounter(state, NUM_LOS);
}
BENCHMARK(BM_GeometryLibmFloor)->Unit(benchmark::kMicrosecond);

// The floor of CopyScanLine in memory traffic: the raw line read into the record, and as many
// bytes as the geometry writes (corrected ranges, X and Y of every point, the four values of
// every LOS), copied from the raw line into the same place.
void BM_GeometryMemoryFloor(benchmark::State& state)
{
    const NRRawScanLine line = MakeScanLine();
    auto pRecord = std::make_unique<NRScanLineData>();
    pRecord->SetScanLineConfig(NUM_LOS, NUM_POINTS, 4.0f, 2.0f, 2.1f, 1.34);
    auto* pBytes = reinterpret_cast<uint8_t*>(pRecord.get());
    constexpr size_t GEOMETRY_FIRST = offsetof(NRScanLineData, fComputedRange);
    constexpr size_t GEOMETRY_BYTES = offsetof(NRScanLineData, fZ) - GEOMETRY_FIRST;
    static_assert(GEOMETRY_BYTES == sizeof(float) * NUM_LOS * (3 * NUM_POINTS + 4));
    for (auto _ : state)
    {
        std::memcpy(pRecord->GetRawLineData(), line.GetData(), line.GetSize());
        for (size_t nDone = 0; nDone < GEOMETRY_BYTES;)
        {
            const size_t nPart = std::min<size_t>(line.GetSize(), GEOMETRY_BYTES - nDone);
            std::memcpy(pBytes + GEOMETRY_FIRST + nDone, line.GetData(), nPart);
            nDone += nPart;
        }
        benchmark::ClobberMemory();
    }
    SetPerLosCounter(state, NUM_LOS);
}
BENCHMARK(BM_GeometryMemoryFloor)->Unit(benchmark::kMicrosecond);

// The geometry of the scan line on each path (0 scalar, 1 AVX2, 2 AVX-512; a path this
// processor does not run is skipped).
void BM_ScanLineGeometry(benchmark::State& state)
{
    const auto ePath = static_cast<GeometryPath>(state.range(0));
    if (!IsGeometryPathAvailable(ePath))
    {
        state.SkipWithError("this processor does not run the path");
        return;
    }
    const NRRawScanLine line = MakeScanLine();
    auto pRecord = std::make_unique<NRScanLineData>();
    pRecord->SetScanLineConfig(NUM_LOS, NUM_POINTS, 4.0f, 2.0f, 2.1f, 1.34);
    CopyScanLine(*pRecord, line.GetData(), line.GetSize());
    for (auto _ : state)
    {
        ComputeScanLineGeometry(*pRecord, ePath);
        benchmark::ClobberMemory();
    }
    SetPerLosCounter(state, NUM_LOS);
}
BENCHMARK(BM_ScanLineGeometry)->ArgName("path")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// The same scan line with the geometry switched off (one parameter -999): the copy alone.
void BM_CopyScanLineWithoutGeometry(benchmark::State& state)
{
    const NRRawScanLine line = MakeScanLine();
    auto pRecord = std::make_unique<NRScanLineData>();
    pRecord->SetScanLineConfig(NUM_LOS, NUM_POINTS, -999.0f, 2.0f, 2.1f, 1.34);
    for (auto _ : state)
    {
        const bool bCopied = CopyScanLine(*pRecord, line.GetData(), line.GetSize());
        benchmark::DoNotOptimize(bCopied);
        benchmark::ClobberMemory();
    }
    SetPerLosCounter(state, NUM_LOS);
}
BENCHMARK(BM_CopyScanLineWithoutGeometry)->Unit(benchmark::kMicrosecond);

// Rebuilding the coordinates of a full scan line once, as a replayed scan line needs it once its
// lines of sight are in.
void BM_ComputeXYZ(benchmark::State& state)
{
    const NRRawScanLine line = MakeScanLine();
    auto pRecord = std::make_unique<NRScanLineData>();
    pRecord->SetScanLineConfig(NUM_LOS, NUM_POINTS, 4.0f, 2.0f, 2.1f, 1.34);
    CopyScanLine(*pRecord, line.GetData(), line.GetSize());
    for (auto _ : state)
    {
        ComputeXYZ(*pRecord);
        benchmark::ClobberMemory();
    }
    SetPerLosCounter(state, NUM_LOS);
}
BENCHMARK(BM_ComputeXYZ)->Unit(benchmark::kMicrosecond);

} // namespace
