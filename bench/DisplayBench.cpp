// Display core costs: taking one full scan line (2500 lines of sight, 5 points each) into the
// images for each graph type and drawing height, and one full redraw of a 1728 x 800 area.
//
//   bench_DisplayBench --benchmark_filter=AddScanLine
//   bench_DisplayBench --benchmark_filter=RedrawGraph
#include "display/DisplayCore.h"
#include "processing/BeamGeometry.h"
#include "protocol/NRScanLineData.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace
{

constexpr uint16_t LOS = 2500;
constexpr uint8_t POINTS = 5;
constexpr int WIDTH = 1728;

void PutFloat(std::vector<uint8_t>& bytes, size_t nOffset, float fValue)
{
    std::memcpy(bytes.data() + nOffset, &fValue, sizeof fValue);
}

// Scan lines as a head sends them over a seabed: azimuth volts across the swath, per LOS five
// returns a little apart around a slowly undulating bottom between 3 and 7 m, intensities over
// the whole count range, decoded with the beam geometry.
std::vector<std::unique_ptr<NRScanLineData>> MakeScanLines(int nCount)
{
    std::mt19937 random(1234u);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    std::uniform_int_distribution<int> intensity(0, 27000);
    std::vector<std::unique_ptr<NRScanLineData>> lines;
    for (int n = 0; n < nCount; ++n)
    {
        auto pData = std::make_unique<NRScanLineData>();
        pData->SetScanLineConfig(LOS, POINTS, 0.0f, 2.0f, 2.0f, 1.34);
        const uint32_t nSize = pData->GetScanLineDataSize();
        std::vector<uint8_t> bytes(nSize, 0);
        const size_t nAz = 14;
        const size_t nRange = nAz + 4 * LOS;
        const size_t nIntensity = nRange + 4 * LOS * POINTS;
        for (uint32_t l = 0; l < LOS; ++l)
        {
            PutFloat(bytes, nAz + 4 * l, -10.0f + 20.0f * static_cast<float>(l) / LOS);
            for (uint32_t p = 0; p < POINTS; ++p)
            {
                const float fBottom =
                    5.0f + 2.0f * std::sin(static_cast<float>(l) / 400.0f + static_cast<float>(n));
                PutFloat(bytes, nRange + 4 * (l * POINTS + p),
                         fBottom + 0.3f * static_cast<float>(p) + noise(random));
                const uint16_t nValue = static_cast<uint16_t>(intensity(random));
                std::memcpy(bytes.data() + nIntensity + 2 * (l * POINTS + p), &nValue, 2);
            }
        }
        CopyScanLine(*pData, bytes.data(), nSize);
        lines.push_back(std::move(pData));
    }
    return lines;
}

const std::vector<std::unique_ptr<NRScanLineData>>& ScanLines()
{
    static const auto lines = MakeScanLines(8);
    return lines;
}

GraphSettings BenchSettings(GraphType eGraphType, GraphColor eGraphColor)
{
    GraphSettings settings;
    settings.eGraphType = eGraphType;
    settings.eGraphAlignment = GraphAlignment::Horizontal;
    settings.eGraphColor = eGraphColor;
    settings.nProfilePointSize = 3;
    settings.fMinGraphRange = 0.0f;
    settings.fMaxGraphRange = 10.0f;
    settings.nMinIntensity = 0;
    settings.nMaxIntensity = 27000;
    settings.fGraphLeft = -5.0f;
    settings.fGraphRight = 5.0f;
    settings.bEnableIntensityFilter = 0;
    settings.nIntensityFilter = 0;
    settings.nProfilePointsPerLos = POINTS;
    return settings;
}

// Arguments: graph type, drawing height, XY option.
void BM_AddScanLine(benchmark::State& state)
{
    const GraphType eType = *ToGraphType(static_cast<int32_t>(state.range(0)));
    const int nHeight = static_cast<int>(state.range(1));
    DisplayCore core(1);
    core.SetGraphXY(state.range(2) != 0);
    core.SetGraphSettings(BenchSettings(eType, GraphColor::Color));
    core.PositionGraph(0, 0, WIDTH + 2, nHeight + 2, true);
    const auto& lines = ScanLines();
    size_t n = 0;
    for (auto _ : state)
    {
        core.AddScanLine(*lines[n++ % lines.size()]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(std::to_string(WIDTH) + " x " + std::to_string(nHeight));
}
BENCHMARK(BM_AddScanLine)
    ->ArgNames({"type", "height", "xy"})
    ->Args({ToNumber(GraphType::Range), 800, 0})
    ->Args({ToNumber(GraphType::Intensity), 800, 0})
    ->Args({ToNumber(GraphType::Profile), 800, 0})
    ->Args({ToNumber(GraphType::Range), 800, 1})
    ->Args({ToNumber(GraphType::Intensity), 800, 1})
    ->Args({ToNumber(GraphType::Profile), 800, 1})
    ->Args({ToNumber(GraphType::Range), 400, 0})
    ->Args({ToNumber(GraphType::Range), 1600, 0})
    ->Args({ToNumber(GraphType::Intensity), 400, 0})
    ->Args({ToNumber(GraphType::Intensity), 1600, 0})
    ->Args({ToNumber(GraphType::Profile), 400, 0})
    ->Args({ToNumber(GraphType::Profile), 1600, 0})
    ->Unit(benchmark::kMicrosecond);

// The XY profile as the console starts (one point per LOS, squares of three cells), at three
// drawing heights: its cost follows the points of a scan line, not the size of the images.
// Argument: drawing height.
void BM_AddScanLineXYProfileFactory(benchmark::State& state)
{
    const int nHeight = static_cast<int>(state.range(0));
    DisplayCore core(1);
    core.SetGraphXY(true);
    GraphSettings settings = BenchSettings(GraphType::Profile, GraphColor::Color);
    settings.nProfilePointsPerLos = 1;
    core.SetGraphSettings(settings);
    core.PositionGraph(0, 0, WIDTH + 2, nHeight + 2, true);
    const auto& lines = ScanLines();
    size_t n = 0;
    for (auto _ : state)
    {
        core.AddScanLine(*lines[n++ % lines.size()]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(std::to_string(WIDTH) + " x " + std::to_string(nHeight));
}
BENCHMARK(BM_AddScanLineXYProfileFactory)
    ->ArgName("height")
    ->Arg(400)
    ->Arg(800)
    ->Arg(1600)
    ->Unit(benchmark::kMicrosecond);

// The floor of the waterfall intake: read the 2500 x 5 points of a scan line (range and
// intensity) and write one byte for each, in the column of a row that the point decides, as
// the intake does (a scattered write, which no compiler turns into vector stores).
void BM_WaterfallIntakeFloor(benchmark::State& state)
{
    const auto& lines = ScanLines();
    std::vector<uint8_t> row(WIDTH);
    size_t n = 0;
    for (auto _ : state)
    {
        const NRScanLineData& data = *lines[n++ % lines.size()];
        const uint8_t* pIntensities = data.GetRawLineData() + data.nIntensityIndex;
        for (uint32_t l = 0; l < LOS; ++l)
            for (uint32_t p = 0; p < POINTS; ++p)
            {
                uint16_t nValue;
                std::memcpy(&nValue, pIntensities + 2 * (l * POINTS + p), 2);
                const float fRange = data.fComputedRange[l][p];
                row[(uint32_t{nValue} * WIDTH) >> 16] = static_cast<uint8_t>(fRange);
            }
        benchmark::DoNotOptimize(row.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WaterfallIntakeFloor)->Unit(benchmark::kMicrosecond);

// The floor of the profile intake: writing the same squares (range and intensity cells) into
// images of the same size, positions worked out beforehand. Argument: drawing height.
void BM_ProfileSquaresFloor(benchmark::State& state)
{
    const int nHeight = static_cast<int>(state.range(0));
    const GraphSettings settings = BenchSettings(GraphType::Profile, GraphColor::Color);
    const int64_t nLastRow = nHeight - 2;
    const int64_t nHalf = settings.nProfilePointSize / 2;
    struct Square
    {
        int64_t nFirstRow, nLastRow, nFirstColumn, nLastColumn;
        float fValue;
        uint16_t nIntensity;
    };
    std::vector<std::vector<Square>> vecSquares;
    for (const auto& pLine : ScanLines())
    {
        std::vector<Square> squares;
        for (uint32_t l = 0; l < LOS; ++l)
            for (uint32_t p = 0; p < POINTS; ++p)
            {
                const float fRange = pLine->fComputedRange[l][p];
                if (!(settings.fMinGraphRange <= fRange && fRange <= settings.fMaxGraphRange))
                    continue;
                const auto nRow =
                    static_cast<int64_t>(((fRange - settings.fMinGraphRange) /
                                          (settings.fMaxGraphRange - settings.fMinGraphRange)) *
                                         static_cast<float>(nLastRow));
                const auto nColumn = static_cast<int64_t>((l * 1.0 / LOS) * WIDTH);
                uint16_t nIntensity;
                std::memcpy(&nIntensity,
                            pLine->GetRawLineData() + pLine->nIntensityIndex + 2 * (l * POINTS + p),
                            2);
                squares.push_back(
                    {std::max<int64_t>(nRow - nHalf, 0), std::min<int64_t>(nRow + nHalf, nLastRow),
                     std::max<int64_t>(nColumn - nHalf, 0),
                     std::min<int64_t>(nColumn + nHalf, WIDTH - 1), fRange, nIntensity});
            }
        vecSquares.push_back(std::move(squares));
    }
    std::vector<float> ranges(size_t{WIDTH} * static_cast<size_t>(nHeight));
    std::vector<uint16_t> intensities(ranges.size());
    size_t n = 0;
    for (auto _ : state)
    {
        for (const Square& square : vecSquares[n++ % vecSquares.size()])
            for (int64_t y = square.nFirstRow; y <= square.nLastRow; ++y)
                for (int64_t c = square.nFirstColumn; c <= square.nLastColumn; ++c)
                {
                    ranges[static_cast<size_t>(y * WIDTH + c)] = square.fValue;
                    intensities[static_cast<size_t>(y * WIDTH + c)] = square.nIntensity;
                }
        benchmark::DoNotOptimize(ranges.data());
        benchmark::DoNotOptimize(intensities.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(std::to_string(WIDTH) + " x " + std::to_string(nHeight));
}
BENCHMARK(BM_ProfileSquaresFloor)
    ->ArgName("height")
    ->Arg(400)
    ->Arg(800)
    ->Arg(1600)
    ->Unit(benchmark::kMicrosecond);

// Arguments: graph type, colour (0 gray), pixel fill. The images hold a full waterfall (or a
// profile) first.
void BM_RedrawGraph(benchmark::State& state)
{
    const GraphType eType = *ToGraphType(static_cast<int32_t>(state.range(0)));
    const GraphColor eColor = *ToGraphColor(static_cast<int32_t>(state.range(1)));
    DisplayCore core(1);
    core.SetPixelFill(state.range(2) != 0);
    core.SetGraphSettings(BenchSettings(eType, eColor));
    core.PositionGraph(0, 0, WIDTH + 2, 800 + 2, true);
    const auto& lines = ScanLines();
    for (int n = 0; n < 800; ++n)
        core.AddScanLine(*lines[static_cast<size_t>(n) % lines.size()]);
    for (auto _ : state)
    {
        core.RedrawGraph();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * WIDTH * 799);
    state.SetLabel(std::string(eColor == GraphColor::Gray ? "gray" : "colour") + ", 1728 x 800");
}
BENCHMARK(BM_RedrawGraph)
    ->ArgNames({"type", "colour", "fill"})
    ->Args({ToNumber(GraphType::Range), ToNumber(GraphColor::Gray), 0})
    ->Args({ToNumber(GraphType::Range), ToNumber(GraphColor::Color), 0})
    ->Args({ToNumber(GraphType::Intensity), ToNumber(GraphColor::Gray), 0})
    ->Args({ToNumber(GraphType::Intensity), ToNumber(GraphColor::Color), 0})
    ->Args({ToNumber(GraphType::Profile), ToNumber(GraphColor::Color), 0})
    ->Args({ToNumber(GraphType::Range), ToNumber(GraphColor::Color), 1})
    ->Unit(benchmark::kMillisecond);

} // namespace

namespace
{

// The floor of a redraw: a 256-entry RGBA lookup of every pixel of the same 1728 x 799 area,
// from an image of one byte per cell.
void BM_RedrawLookupFloor(benchmark::State& state)
{
    constexpr size_t ROWS = 799;
    std::mt19937 random(77u);
    std::vector<uint8_t> cells(size_t{WIDTH} * ROWS);
    for (uint8_t& nCell : cells)
        nCell = static_cast<uint8_t>(random());
    uint32_t lookup[256];
    for (uint32_t n = 0; n < 256; ++n)
        lookup[n] = n * 0x010101u | 0xFF000000u;
    std::vector<uint32_t> pixels(cells.size());
    for (auto _ : state)
    {
        for (size_t i = 0; i < cells.size(); ++i)
            pixels[i] = lookup[cells[i]];
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * WIDTH * 799);
}
BENCHMARK(BM_RedrawLookupFloor)->Unit(benchmark::kMillisecond);

} // namespace
