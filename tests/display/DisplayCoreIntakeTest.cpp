// Scan-line intake: point selection, intensity filter, azimuth extremes, waterfall and profile
// placement of points in the images.
#include "DisplayTestSupport.h"
#include "ScanLineMaker.h"

#include "display/DisplayCore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace
{

constexpr float EMPTY = DisplayCore::EMPTY_RANGE;

// Every cell of one logical row, for comparisons.
std::vector<float> RangeRow(const DisplayCore& core, uint32_t nRow)
{
    std::vector<float> row;
    for (uint32_t c = 0; c < core.GetImageWidth(); ++c)
        row.push_back(core.GetRangeCell(nRow, c));
    return row;
}

std::vector<uint16_t> IntensityRow(const DisplayCore& core, uint32_t nRow)
{
    std::vector<uint16_t> row;
    for (uint32_t c = 0; c < core.GetImageWidth(); ++c)
        row.push_back(core.GetIntensityCell(nRow, c));
    return row;
}

// The number of non-empty range cells in the drawing area.
int CountRangeCells(const DisplayCore& core)
{
    int n = 0;
    for (uint32_t r = 0; r < core.GetDrawHeight(); ++r)
        for (uint32_t c = 0; c < core.GetImageWidth(); ++c)
            n += core.GetRangeCell(r, c) != EMPTY ? 1 : 0;
    return n;
}

class DisplayCoreIntake : public ::testing::Test
{
protected:
    std::unique_ptr<DisplayCore> m_pCore = std::make_unique<DisplayCore>(1);
};

// The first data ever: -10, 0 and +10 degrees span the whole row; the middle angle goes to the
// truncated middle column, and a later point overwrites an earlier one in the same cell.
TEST_F(DisplayCoreIntake, AngleMappingSpreadsFirstAnglesOverTheRow)
{
    struct Case
    {
        uint32_t nWidth;
        uint32_t nMiddle;
    };
    for (const Case& c : {Case{101, 50}, Case{100, 49}, Case{2, 0}})
    {
        SCOPED_TRACE(c.nWidth);
        DisplayCore core(1);
        PlaceAndSet(core, c.nWidth, 6, TestSettings(GraphType::Range));
        core.AddScanLine(
            *MakeSinglePointLine({-10.0f, 0.0f, 10.0f}, {1.0f, 2.0f, 3.0f}, {100, 100, 100}));
        EXPECT_EQ(core.GetMinAz(), -10.0f);
        EXPECT_EQ(core.GetMaxAz(), 10.0f);
        std::vector<float> expected(c.nWidth, EMPTY);
        expected[0] = 1.0f;
        expected[c.nMiddle] = 2.0f;
        expected[c.nWidth - 1] = 3.0f;
        EXPECT_EQ(RangeRow(core, 0), expected);
        EXPECT_EQ(RangeRow(core, 1), std::vector<float>(c.nWidth, EMPTY));
    }
}

TEST_F(DisplayCoreIntake, IntensityGraphWritesIntensitiesOnlyAndRangeGraphRangesOnly)
{
    PlaceAndSet(*m_pCore, 11, 4, TestSettings(GraphType::Intensity));
    m_pCore->AddScanLine(*MakeSinglePointLine({-1.0f, 1.0f}, {3.0f, 4.0f}, {300, 400}));
    EXPECT_EQ(m_pCore->GetIntensityCell(0, 0), 300);
    EXPECT_EQ(m_pCore->GetIntensityCell(0, 10), 400);
    EXPECT_EQ(RangeRow(*m_pCore, 0), std::vector<float>(11, EMPTY));

    DisplayCore range(1);
    PlaceAndSet(range, 11, 4, TestSettings(GraphType::Range));
    range.AddScanLine(*MakeSinglePointLine({-1.0f, 1.0f}, {3.0f, 4.0f}, {300, 400}));
    EXPECT_EQ(range.GetRangeCell(0, 0), 3.0f);
    EXPECT_EQ(IntensityRow(range, 0), std::vector<uint16_t>(11, 0));
}

// Without the XY option the waterfall takes the strongest point of each LOS.
TEST_F(DisplayCoreIntake, WaterfallTakesTheStrongestPointOfEachLos)
{
    GraphSettings settings = TestSettings(GraphType::Range);
    settings.nProfilePointsPerLos = 3;
    PlaceAndSet(*m_pCore, 3, 4, settings);
    m_pCore->AddScanLine(*MakeScanLine(
        3, {{-1.0f, {1.0f, 2.0f, 3.0f}, {7, 9, 9}}, {1.0f, {4.0f, 5.0f, 6.0f}, {0, 0, 0}}}));
    EXPECT_EQ(RangeRow(*m_pCore, 0), (std::vector<float>{2.0f, EMPTY, 4.0f}));
}

// Row k of a waterfall always holds the scan line taken k lines ago, and the oldest line drops
// out at the bottom; checked over several turns of the image with seeded random scan lines.
TEST_F(DisplayCoreIntake, EachScanLineMovesTheWaterfallDownOneRow)
{
    for (GraphType eType : {GraphType::Range, GraphType::Intensity})
    {
        SCOPED_TRACE(support::ToName(eType));
        DisplayCore core(2);
        const uint32_t nWidth = 16;
        const uint32_t nHeight = 8;
        PlaceAndSet(core, nWidth, nHeight, TestSettings(eType));
        std::mt19937 random(20261217u + static_cast<unsigned>(ToNumber(eType)));
        std::uniform_int_distribution<int> losCount(0, 6);
        std::uniform_real_distribution<float> angle(-20.0f, 20.0f);
        std::uniform_real_distribution<float> range(0.5f, 9.5f);
        std::uniform_int_distribution<int> intensity(1, 1000);
        std::vector<std::vector<float>> rangeRows;
        std::vector<std::vector<uint16_t>> intensityRows;
        for (int nLine = 0; nLine < 3 * static_cast<int>(nHeight) + 3; ++nLine)
        {
            std::vector<float> angles, ranges;
            std::vector<uint16_t> intensities;
            for (int l = losCount(random); l > 0; --l)
            {
                angles.push_back(angle(random));
                ranges.push_back(range(random));
                intensities.push_back(static_cast<uint16_t>(intensity(random)));
            }
            core.AddScanLine(*MakeSinglePointLine(angles, ranges, intensities));
            rangeRows.push_back(RangeRow(core, 0));
            intensityRows.push_back(IntensityRow(core, 0));
            for (uint32_t r = 0; r < nHeight; ++r)
            {
                const int nSource = nLine - static_cast<int>(r);
                const std::vector<float> expectedRange =
                    nSource >= 0 ? rangeRows[nSource] : std::vector<float>(nWidth, EMPTY);
                const std::vector<uint16_t> expectedIntensity =
                    nSource >= 0 ? intensityRows[nSource] : std::vector<uint16_t>(nWidth, 0);
                ASSERT_EQ(RangeRow(core, r), expectedRange) << "line " << nLine << " row " << r;
                ASSERT_EQ(IntensityRow(core, r), expectedIntensity)
                    << "line " << nLine << " row " << r;
            }
        }
    }
}

// A scan line without lines of sight, or a display that takes no points per LOS, still moves
// the waterfall down by one empty row.
TEST_F(DisplayCoreIntake, EmptyScanLineStillMovesTheWaterfall)
{
    PlaceAndSet(*m_pCore, 5, 4, TestSettings(GraphType::Range));
    m_pCore->AddScanLine(*MakeSinglePointLine({-1.0f, 1.0f}, {2.0f, 3.0f}, {10, 10}));
    m_pCore->AddScanLine(*MakeScanLine(1, {}));
    EXPECT_EQ(RangeRow(*m_pCore, 0), std::vector<float>(5, EMPTY));
    EXPECT_EQ(m_pCore->GetRangeCell(1, 0), 2.0f);

    GraphSettings settings = TestSettings(GraphType::Range);
    settings.nProfilePointsPerLos = 0;
    m_pCore->ApplyGraphSettings(settings);
    m_pCore->AddScanLine(*MakeSinglePointLine({-1.0f, 1.0f}, {4.0f, 5.0f}, {10, 10}));
    EXPECT_EQ(RangeRow(*m_pCore, 0), std::vector<float>(5, EMPTY));
    EXPECT_EQ(m_pCore->GetRangeCell(2, 0), 2.0f);
}

// Every scan line taken in is counted, empty ones too; a redraw request (no record) is not.
TEST_F(DisplayCoreIntake, CountsTheScanLinesTakenIn)
{
    PlaceAndSet(*m_pCore, 5, 4, TestSettings(GraphType::Range));
    EXPECT_EQ(m_pCore->GetScanLinesTaken(), 0u);
    m_pCore->AddScanLine(*MakeSinglePointLine({-1.0f, 1.0f}, {2.0f, 3.0f}, {10, 10}));
    m_pCore->DisplayScanLine(0, MakeScanLine(1, {}).get(), true);
    m_pCore->DisplayScanLine(0, nullptr, true);
    EXPECT_EQ(m_pCore->GetScanLinesTaken(), 2u);
}

// Filter 100 and a point of intensity 99: never drawn; for the range graph it still widens the
// azimuth extremes, for the intensity and profile graphs it leaves them untouched.
TEST_F(DisplayCoreIntake, IntensityFilterDropsWeakPointsAndOnlyRangeGraphCountsThemForExtremes)
{
    struct Case
    {
        GraphType eType;
        float fExpectedMaxAz;
    };
    for (const Case& c : {Case{GraphType::Range, 30.0f}, Case{GraphType::Intensity, 0.0f},
                          Case{GraphType::Profile, 0.0f}})
    {
        SCOPED_TRACE(support::ToName(c.eType));
        DisplayCore core(1);
        GraphSettings settings = TestSettings(c.eType);
        settings.bEnableIntensityFilter = 1;
        settings.nIntensityFilter = 100;
        PlaceAndSet(core, 20, 12, settings);
        core.AddScanLine(*MakeSinglePointLine({0.0f}, {5.0f}, {500}));
        core.AddScanLine(*MakeSinglePointLine({30.0f, 0.0f}, {7.0f, 5.0f}, {99, 100}));
        EXPECT_EQ(core.GetMinAz(), 0.0f);
        EXPECT_EQ(core.GetMaxAz(), c.fExpectedMaxAz);
        for (uint32_t r = 0; r < core.GetDrawHeight(); ++r)
        {
            for (uint32_t col = 0; col < core.GetImageWidth(); ++col)
            {
                EXPECT_NE(core.GetRangeCell(r, col), 7.0f) << r << "," << col;
                EXPECT_NE(core.GetIntensityCell(r, col), 99) << r << "," << col;
            }
        }
        // The point at the filter value itself passes.
        if (c.eType == GraphType::Range)
            EXPECT_EQ(core.GetRangeCell(0, 0), 5.0f);
        else if (c.eType == GraphType::Intensity)
            EXPECT_EQ(core.GetIntensityCell(0, 0), 100);
        else
            EXPECT_EQ(core.GetIntensityCell(5, 10), 100); // LOS 1 of 2: column 10, 5 m: row 5
    }
}

TEST_F(DisplayCoreIntake, DisabledFilterPassesEveryPoint)
{
    GraphSettings settings = TestSettings(GraphType::Intensity);
    settings.bEnableIntensityFilter = 0;
    settings.nIntensityFilter = 100;
    PlaceAndSet(*m_pCore, 3, 4, settings);
    m_pCore->AddScanLine(*MakeSinglePointLine({-1.0f, 1.0f}, {1.0f, 1.0f}, {1, 99}));
    EXPECT_EQ(IntensityRow(*m_pCore, 0), (std::vector<uint16_t>{1, 0, 99}));
}

// XY waterfall: X exactly at the window's left end goes to column 0, at its right end to the
// last column; outside the window nothing; the range graph stores Y, not the slant range.
TEST_F(DisplayCoreIntake, XYMappingPutsWindowEndsInFirstAndLastColumnAndStoresY)
{
    const uint32_t nWidth = 50;
    for (GraphType eType : {GraphType::Range, GraphType::Intensity})
    {
        SCOPED_TRACE(support::ToName(eType));
        DisplayCore core(1);
        core.SetGraphXY(true);
        PlaceAndSet(core, nWidth, 4, TestSettings(eType));
        std::vector<LosPoints> los = {{-5.0f, {4.0f}, {11}, 30.0f},
                                      {5.0f, {6.0f}, {22}, 30.0f},
                                      {0.0f, {2.0f}, {33}, 0.0f},
                                      {5.01f, {3.0f}, {44}, 0.0f},
                                      {-5.01f, {3.0f}, {55}, 0.0f}};
        auto pLine = MakeScanLine(1, los, true);
        float fAngle, fRange, fX, fY0, fY1;
        uint16_t nIntensity;
        ASSERT_TRUE(pLine->GetLosPoint(0, 0, fAngle, fRange, nIntensity, fX, fY0));
        ASSERT_EQ(fX, -5.0f);
        ASSERT_TRUE(pLine->GetLosPoint(1, 0, fAngle, fRange, nIntensity, fX, fY1));
        ASSERT_EQ(fX, 5.0f);
        ASSERT_LT(fY1, 6.0f); // the forward-track angle makes Y shorter than the range
        core.AddScanLine(*pLine);
        std::vector<float> expectedRange(nWidth, EMPTY);
        std::vector<uint16_t> expectedIntensity(nWidth, 0);
        if (eType == GraphType::Range)
        {
            expectedRange[0] = fY0;
            expectedRange[nWidth - 1] = fY1;
            expectedRange[24] = 2.0f; // trunc(0.5 x 50 - 1 + 0.5)
        }
        else
        {
            expectedIntensity[0] = 11;
            expectedIntensity[nWidth - 1] = 22;
            expectedIntensity[24] = 33;
        }
        EXPECT_EQ(RangeRow(core, 0), expectedRange);
        EXPECT_EQ(IntensityRow(core, 0), expectedIntensity);
    }
}

// XY waterfall with the strongest point elsewhere: rasterising takes point 0.
TEST_F(DisplayCoreIntake, XYWaterfallTakesPointZero)
{
    GraphSettings settings = TestSettings(GraphType::Intensity);
    settings.nProfilePointsPerLos = 2;
    m_pCore->SetGraphXY(true);
    PlaceAndSet(*m_pCore, 10, 4, settings);
    m_pCore->AddScanLine(*MakeScanLine(2, {{-5.0f, {1.0f, 2.0f}, {5, 900}}}, true));
    EXPECT_EQ(m_pCore->GetIntensityCell(0, 0), 5);
}

// Profile: a square of nProfilePointSize / 2 cells each side of the point, clipped cell by cell
// at the image edges (size 4 at row 1 covers rows 0 .. 3).
TEST_F(DisplayCoreIntake, ProfilePointSquareIsClippedAtTheEdges)
{
    struct Case
    {
        uint8_t nSize;
        float fRange;  // metres: row = trunc(range) with the window 0 .. 10 m and last row 10
        uint32_t nLos; // of 4: column = 5 x LOS with width 20
        uint32_t nFirstRow, nLastRow, nFirstColumn, nLastColumn;
    };
    const Case cases[] = {
        {4, 1.5f, 2, 0, 3, 8, 12},  {0, 5.0f, 2, 5, 5, 10, 10}, {1, 5.0f, 2, 5, 5, 10, 10},
        {2, 5.0f, 2, 4, 6, 9, 11},  {3, 5.0f, 2, 4, 6, 9, 11},  {5, 5.0f, 2, 3, 7, 8, 12},
        {4, 10.0f, 0, 8, 10, 0, 2}, {6, 0.0f, 3, 0, 3, 12, 18},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "size " << int{c.nSize} << " range " << c.fRange);
        DisplayCore core(1);
        GraphSettings settings = TestSettings(GraphType::Profile);
        settings.nProfilePointSize = c.nSize;
        PlaceAndSet(core, 20, 12, settings);
        ASSERT_EQ(core.GetLastRow(), 10);
        std::vector<LosPoints> los(4, LosPoints{0.0f, {100.0f}, {1}});
        los[c.nLos] = {0.0f, {c.fRange}, {321}};
        core.AddScanLine(*MakeScanLine(1, los));
        for (uint32_t r = 0; r < 12; ++r)
        {
            for (uint32_t col = 0; col < 20; ++col)
            {
                const bool bInside = r >= c.nFirstRow && r <= c.nLastRow && col >= c.nFirstColumn &&
                                     col <= c.nLastColumn;
                EXPECT_EQ(core.GetRangeCell(r, col), bInside ? c.fRange : EMPTY) << r << "," << col;
                EXPECT_EQ(core.GetIntensityCell(r, col), bInside ? 321 : 0) << r << "," << col;
            }
        }
    }
}

// More profile points per LOS than the scan line has: only the line's own points are drawn,
// even when the record still holds older values in the slots beyond them.
TEST_F(DisplayCoreIntake, ProfileTakesOnlyTheLinesOwnPointsPerLos)
{
    GraphSettings settings = TestSettings(GraphType::Profile);
    settings.nProfilePointsPerLos = 5;
    PlaceAndSet(*m_pCore, 20, 12, settings);
    auto pLine = MakeScanLine(5, {{0.0f, {1.0f, 3.0f, 5.0f, 8.0f, 9.0f}, {9, 9, 9, 9, 9}}});
    pLine->SetScanLineConfig(1, 3, -999.0f, -999.0f, -999.0f, -999.0);
    const float ranges[3] = {2.0f, 4.0f, 6.0f};
    const uint16_t intensities[3] = {7, 7, 7};
    ASSERT_TRUE(pLine->PutLosRecord(0, 0.0f, 0.0f, ranges, intensities, 0.0f));
    m_pCore->AddScanLine(*pLine);
    for (uint32_t r = 0; r < 12; ++r)
    {
        const bool bDrawn = r == 2 || r == 4 || r == 6;
        EXPECT_EQ(m_pCore->GetRangeCell(r, 0), bDrawn ? static_cast<float>(r) : EMPTY) << r;
        EXPECT_EQ(m_pCore->GetIntensityCell(r, 0), bDrawn ? 7 : 0) << r;
    }
    EXPECT_EQ(CountRangeCells(*m_pCore), 3);
}

// A point exactly at the upper range limit lands in the last profile row; the next scan line
// clears it.
TEST_F(DisplayCoreIntake, ProfilePointAtRangeLimitLandsInLastRowAndNextLineClearsIt)
{
    PlaceAndSet(*m_pCore, 20, 12, TestSettings(GraphType::Profile));
    m_pCore->AddScanLine(*MakeSinglePointLine({0.0f}, {10.0f}, {50}));
    EXPECT_EQ(m_pCore->GetRangeCell(m_pCore->GetLastRow(), 0), 10.0f);
    EXPECT_EQ(m_pCore->GetIntensityCell(m_pCore->GetLastRow(), 0), 50);
    m_pCore->AddScanLine(*MakeSinglePointLine({0.0f}, {2.0f}, {60}));
    EXPECT_EQ(m_pCore->GetRangeCell(m_pCore->GetLastRow(), 0), EMPTY);
    EXPECT_EQ(m_pCore->GetIntensityCell(m_pCore->GetLastRow(), 0), 0);
    EXPECT_EQ(m_pCore->GetRangeCell(2, 0), 2.0f);
    EXPECT_EQ(CountRangeCells(*m_pCore), 1);
}

TEST_F(DisplayCoreIntake, ProfileDropsPointsOutsideTheRangeWindow)
{
    PlaceAndSet(*m_pCore, 20, 12, TestSettings(GraphType::Profile));
    m_pCore->AddScanLine(
        *MakeSinglePointLine({0.0f, 0.0f, 0.0f}, {-0.01f, 10.01f, 0.0f}, {5, 5, 5}));
    EXPECT_EQ(CountRangeCells(*m_pCore), 1);
    EXPECT_EQ(m_pCore->GetRangeCell(0, 13), 0.0f); // LOS 2 of 3: trunc(2 / 3 x 20)
}

// The rows of the range profile for ranges across, on and beyond the window's limits, not
// numbers and infinities among them, over a line whose point count is not a multiple of four:
// each point's cell is row trunc(((range - lower) / span) x last row) in its LOS's column
// trunc(LOS / LOS count x width), a later point over an earlier one; no other cell is written.
TEST_F(DisplayCoreIntake, ProfileRowsFollowTheRangeFormulaForEveryValue)
{
    constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float INF = std::numeric_limits<float>::infinity();
    const float special[] = {0.0f, -0.0f,  10.0f, 9.9999f, 10.0001f, -1e-7f,  NaN,
                             INF,  -INF,   1e30f, -1e30f,  FLT_MIN,  3.3333f, 7.77f,
                             5.0f, 2.1e9f, 0.05f, 9.95f,   6.0f,     -5.0f,   FLT_MAX};
    constexpr uint32_t LOS = 23;
    constexpr uint8_t POINTS = 5;
    std::mt19937 random(7u);
    std::uniform_real_distribution<float> anyRange(-2.0f, 12.0f);
    std::vector<LosPoints> los;
    size_t nIndex = 0;
    for (uint32_t l = 0; l < LOS; ++l)
    {
        LosPoints points{0.0f, {}, {}};
        for (uint8_t p = 0; p < POINTS; ++p, ++nIndex)
        {
            points.ranges.push_back(nIndex < std::size(special) ? special[nIndex]
                                                                : anyRange(random));
            points.intensities.push_back(static_cast<uint16_t>(1 + nIndex));
        }
        los.push_back(points);
    }
    for (const float fLower : {0.0f, 2.5f})
    {
        SCOPED_TRACE(testing::Message() << "lower limit " << fLower);
        GraphSettings settings = TestSettings(GraphType::Profile);
        settings.nProfilePointSize = 1;
        settings.nProfilePointsPerLos = POINTS;
        settings.fMinGraphRange = fLower;
        DisplayCore core(1);
        PlaceAndSet(core, LOS, 40, settings);
        core.AddScanLine(*MakeScanLine(POINTS, los));

        const uint32_t nRows = core.GetDrawHeight();
        std::vector<float> expectRange(size_t{LOS} * nRows, EMPTY);
        std::vector<uint16_t> expectIntensity(expectRange.size(), 0);
        const float fSpan = settings.fMaxGraphRange - fLower;
        const float fLastRow = static_cast<float>(core.GetLastRow());
        for (uint32_t l = 0; l < LOS; ++l)
            for (uint8_t p = 0; p < POINTS; ++p)
            {
                const auto nColumn = static_cast<size_t>((l * 1.0 / LOS) * LOS);
                const float fRange = los[l].ranges[p];
                if (!(fLower <= fRange && fRange <= settings.fMaxGraphRange))
                    continue;
                const auto nRow = static_cast<int64_t>(((fRange - fLower) / fSpan) * fLastRow);
                ASSERT_LT(nRow, int64_t{nRows});
                expectRange[nRow * LOS + nColumn] = fRange;
                expectIntensity[nRow * LOS + nColumn] = los[l].intensities[p];
            }
        for (uint32_t r = 0; r < nRows; ++r)
        {
            EXPECT_EQ(RangeRow(core, r), std::vector<float>(expectRange.begin() + r * LOS,
                                                            expectRange.begin() + (r + 1) * LOS))
                << "row " << r;
            EXPECT_EQ(IntensityRow(core, r),
                      std::vector<uint16_t>(expectIntensity.begin() + r * LOS,
                                            expectIntensity.begin() + (r + 1) * LOS))
                << "row " << r;
        }
    }
}

// XY profile: row from Y, column from X across the window; X at the right end lands one past
// the last column, where the square is clipped.
TEST_F(DisplayCoreIntake, XYProfileMapsXAndY)
{
    GraphSettings settings = TestSettings(GraphType::Profile);
    settings.nProfilePointSize = 2;
    m_pCore->SetGraphXY(true);
    PlaceAndSet(*m_pCore, 20, 12, settings);
    m_pCore->AddScanLine(
        *MakeScanLine(1, {{-5.0f, {3.0f}, {8}}, {0.0f, {6.5f}, {9}}, {5.0f, {1.0f}, {10}}}, true));
    EXPECT_EQ(m_pCore->GetIntensityCell(3, 0), 8);
    EXPECT_EQ(m_pCore->GetIntensityCell(2, 1), 8);
    EXPECT_EQ(m_pCore->GetIntensityCell(6, 10), 9);
    EXPECT_EQ(m_pCore->GetRangeCell(6, 10), 6.5f);
    EXPECT_EQ(m_pCore->GetIntensityCell(1, 19), 10); // column 20 clipped: only column 19 is left
    EXPECT_EQ(CountRangeCells(*m_pCore), 6 + 9 + 3);
}

// All angles seen so far equal (one LOS): the angle mapping has no span; the point goes to
// column 0. A zero-width X window passes only X at that value, also to column 0. Equal range
// limits put a profile point at the limit into the first row.
TEST_F(DisplayCoreIntake, ZeroSpansPlacePointsInTheFirstColumnOrRow)
{
    PlaceAndSet(*m_pCore, 9, 6, TestSettings(GraphType::Range));
    m_pCore->AddScanLine(*MakeSinglePointLine({3.0f}, {4.0f}, {10}));
    EXPECT_EQ(m_pCore->GetMinAz(), m_pCore->GetMaxAz());
    EXPECT_EQ(RangeRow(*m_pCore, 0),
              (std::vector<float>{4.0f, EMPTY, EMPTY, EMPTY, EMPTY, EMPTY, EMPTY, EMPTY, EMPTY}));

    DisplayCore xy(1);
    xy.SetGraphXY(true);
    GraphSettings settings = TestSettings(GraphType::Intensity);
    settings.fGraphLeft = 1.0f;
    settings.fGraphRight = 1.0f;
    PlaceAndSet(xy, 9, 6, settings);
    EXPECT_EQ(xy.GetGraphSpan(), 0.0f);
    xy.AddScanLine(*MakeSinglePointLine({1.0f, 1.5f}, {4.0f, 4.0f}, {10, 20}, true));
    EXPECT_EQ(IntensityRow(xy, 0), (std::vector<uint16_t>{10, 0, 0, 0, 0, 0, 0, 0, 0}));

    for (bool bXY : {false, true})
    {
        DisplayCore profile(1);
        profile.SetGraphXY(bXY);
        settings = TestSettings(GraphType::Profile);
        settings.fMinGraphRange = 5.0f;
        settings.fMaxGraphRange = 5.0f;
        settings.fGraphLeft = 1.0f;
        settings.fGraphRight = 1.0f;
        PlaceAndSet(profile, 9, 6, settings);
        profile.AddScanLine(*MakeSinglePointLine({1.0f, 1.0f}, {5.0f, 5.5f}, {10, 20}, bXY));
        EXPECT_EQ(profile.GetIntensityCell(0, 0), 10) << bXY;
        EXPECT_EQ(CountRangeCells(profile), 1) << bXY;
    }
}

// Angles that are not numbers never become a column.
TEST_F(DisplayCoreIntake, NaNAnglesAreDropped)
{
    PlaceAndSet(*m_pCore, 9, 6, TestSettings(GraphType::Range));
    const float fNaN = std::numeric_limits<float>::quiet_NaN();
    m_pCore->AddScanLine(*MakeSinglePointLine({-1.0f, fNaN, 1.0f}, {1.0f, 2.0f, 3.0f}, {5, 5, 5}));
    EXPECT_EQ(m_pCore->GetMinAz(), -1.0f);
    EXPECT_EQ(m_pCore->GetMaxAz(), 1.0f);
    EXPECT_EQ(CountRangeCells(*m_pCore), 2);
}

// Clearing the graph empties the images but keeps the azimuth extremes.
TEST_F(DisplayCoreIntake, ClearGraphKeepsAzimuthExtremes)
{
    PlaceAndSet(*m_pCore, 9, 6, TestSettings(GraphType::Range));
    EXPECT_EQ(m_pCore->GetMinAz(), FLT_MAX);
    EXPECT_EQ(m_pCore->GetMaxAz(), -FLT_MAX);
    m_pCore->AddScanLine(*MakeSinglePointLine({-2.0f, 4.0f}, {1.0f, 2.0f}, {5, 5}));
    m_pCore->RefreshGraph();
    EXPECT_EQ(CountRangeCells(*m_pCore), 0);
    EXPECT_EQ(m_pCore->GetMinAz(), -2.0f);
    EXPECT_EQ(m_pCore->GetMaxAz(), 4.0f);
    m_pCore->AddScanLine(*MakeSinglePointLine({1.0f}, {3.0f}, {5}));
    EXPECT_EQ(m_pCore->GetRangeCell(0, 4), 3.0f); // (1 + 2) / 6 x 8
}

TEST_F(DisplayCoreIntake, ClearImageRowEmptiesOneRowOnly)
{
    PlaceAndSet(*m_pCore, 3, 4, TestSettings(GraphType::Profile));
    GraphSettings settings = TestSettings(GraphType::Profile);
    settings.nProfilePointSize = 8;
    m_pCore->ApplyGraphSettings(settings);
    m_pCore->AddScanLine(*MakeSinglePointLine({0.0f}, {0.0f}, {5}));
    ASSERT_EQ(CountRangeCells(*m_pCore), 9);
    m_pCore->ClearImageRow(1);
    m_pCore->ClearImageRow(4000); // outside: ignored
    EXPECT_EQ(RangeRow(*m_pCore, 1), std::vector<float>(3, EMPTY));
    EXPECT_EQ(IntensityRow(*m_pCore, 1), std::vector<uint16_t>(3, 0));
    EXPECT_EQ(CountRangeCells(*m_pCore), 6);
}

// The profile clears only the cells the last line wrote: random lines, in the range and the XY
// profile, of random point sizes, some of them level (squares side by side on the same rows,
// cleared as one run), with waterfall lines in between, leave the images exactly as a display
// cleared in full before every line.
TEST_F(DisplayCoreIntake, ProfileClearingMatchesAFullClearBeforeEveryLine)
{
    const uint32_t nWidth = 30;
    const uint32_t nHeight = 20;
    for (const bool bXY : {false, true})
    {
        SCOPED_TRACE(bXY ? "XY profile" : "range profile");
        DisplayCore core(1);
        DisplayCore fresh(1);
        core.SetGraphXY(bXY);
        fresh.SetGraphXY(bXY);
        std::mt19937 random(77u);
        std::uniform_int_distribution<int> losCount(0, 12);
        std::uniform_real_distribution<float> range(-1.0f, 11.0f);
        std::uniform_real_distribution<float> x(-6.0f, 6.0f);
        std::uniform_int_distribution<int> intensity(1, 900);
        std::uniform_int_distribution<int> size(0, 5);
        GraphSettings settings = TestSettings(GraphType::Profile);
        settings.nProfilePointsPerLos = 2;
        PlaceAndSet(core, nWidth, nHeight, settings);
        PlaceAndSet(fresh, nWidth, nHeight, settings);
        for (int nLine = 0; nLine < 60; ++nLine)
        {
            if (nLine % 9 == 4)
            {
                // A waterfall line in between leaves rows the profile does not know about.
                GraphSettings waterfall = settings;
                waterfall.eGraphType = nLine % 2 == 0 ? GraphType::Range : GraphType::Intensity;
                core.ApplyGraphSettings(waterfall);
                core.AddScanLine(
                    *MakeSinglePointLine({-1.0f, 0.5f, 1.0f}, {1.0f, 2.0f, 3.0f}, {3, 4, 5}, bXY));
            }
            settings.nProfilePointSize = static_cast<uint8_t>(size(random));
            core.ApplyGraphSettings(settings);
            fresh.ApplyGraphSettings(settings);
            // Every third line is level: its first points share one range, and in the XY
            // profile its lines of sight step across the window a little at a time.
            const bool bLevel = nLine % 3 == 0;
            const float fLevel = range(random);
            float fX = -5.5f;
            std::vector<LosPoints> los;
            for (int l = losCount(random); l > 0; --l)
            {
                fX += 0.4f;
                los.push_back({bXY ? (bLevel ? fX : x(random)) : 0.0f,
                               {bLevel ? fLevel : range(random), range(random)},
                               {static_cast<uint16_t>(intensity(random)),
                                static_cast<uint16_t>(intensity(random))}});
            }
            auto pLine = MakeScanLine(2, los, bXY);
            core.AddScanLine(*pLine);
            fresh.RefreshGraph();
            fresh.AddScanLine(*pLine);
            for (uint32_t r = 0; r <= core.GetLastRow(); ++r)
            {
                ASSERT_EQ(RangeRow(core, r), RangeRow(fresh, r))
                    << "line " << nLine << " row " << r;
                ASSERT_EQ(IntensityRow(core, r), IntensityRow(fresh, r))
                    << "line " << nLine << " row " << r;
            }
        }
    }
}

// Squares side by side on the same rows are remembered as one rectangle to clear: a level line
// of 30 lines of sight across a 30-column profile, range or XY, leaves one rectangle per point
// index that was drawn.
TEST_F(DisplayCoreIntake, LevelProfileLineIsClearedAsOneRectanglePerPoint)
{
    for (const bool bXY : {false, true})
    {
        SCOPED_TRACE(bXY ? "XY profile" : "range profile");
        DisplayCore core(1);
        core.SetGraphXY(bXY);
        GraphSettings settings = TestSettings(GraphType::Profile);
        settings.nProfilePointSize = 3;
        settings.nProfilePointsPerLos = 2;
        PlaceAndSet(core, 30, 20, settings);
        std::vector<LosPoints> los;
        for (int l = 0; l < 30; ++l)
            los.push_back({-4.9f + 0.33f * static_cast<float>(l), {4.0f, 7.0f}, {10, 20}});
        core.AddScanLine(*MakeScanLine(2, los, bXY));
        EXPECT_EQ(core.GetProfileClearRectangles(), 2u);
        EXPECT_EQ(CountRangeCells(core), 2 * 3 * 30);
        // The next line clears all of it.
        core.AddScanLine(*MakeScanLine(2, {}, bXY));
        EXPECT_EQ(CountRangeCells(core), 0);
        EXPECT_EQ(core.GetProfileClearRectangles(), 0u);
    }
}

// The XY profile places every point by the formula, for X and Y values of every kind (the ends
// of both windows, beyond them, not finite): the column is the truncated
// ((X - left) / (right - left)) * width, the row the truncated ((Y - min) / (max - min)) * last
// row, a later point overwriting an earlier one.
TEST_F(DisplayCoreIntake, XYProfilePlacesEveryPointByTheFormula)
{
    constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float INF = std::numeric_limits<float>::infinity();
    const float specialX[] = {-5.0f,   5.0f, 0.0f, -0.0f, 4.9999f, -5.0001f,
                              5.0001f, NaN,  INF,  -INF,  1e30f,   FLT_MIN};
    const float specialY[] = {0.0f, 10.0f, 9.9999f, 10.0001f, -1e-7f, NaN, INF, -INF, 1e30f, 5.0f};
    constexpr uint32_t LOS = 40;
    constexpr uint8_t POINTS = 5;
    constexpr uint32_t WIDTH = 37;
    std::mt19937 random(11u);
    std::uniform_real_distribution<float> anyX(-7.0f, 7.0f);
    std::uniform_real_distribution<float> anyY(-2.0f, 12.0f);
    std::vector<LosPoints> los;
    for (uint32_t l = 0; l < LOS; ++l)
    {
        LosPoints points{l < std::size(specialX) ? specialX[l] : anyX(random), {}, {}};
        for (uint8_t p = 0; p < POINTS; ++p)
        {
            const size_t nIndex = size_t{l} * POINTS + p;
            points.ranges.push_back(nIndex < std::size(specialY) ? specialY[nIndex] : anyY(random));
            points.intensities.push_back(static_cast<uint16_t>(1 + nIndex));
        }
        los.push_back(points);
    }
    GraphSettings settings = TestSettings(GraphType::Profile);
    settings.nProfilePointSize = 1;
    settings.nProfilePointsPerLos = POINTS;
    DisplayCore core(1);
    core.SetGraphXY(true);
    PlaceAndSet(core, WIDTH, 30, settings);
    const auto pLine = MakeScanLine(POINTS, los, true);
    core.AddScanLine(*pLine);

    const uint32_t nRows = core.GetDrawHeight();
    std::vector<float> expectRange(size_t{WIDTH} * nRows, EMPTY);
    std::vector<uint16_t> expectIntensity(expectRange.size(), 0);
    const float fXSpan = settings.fGraphRight - settings.fGraphLeft;
    const float fYSpan = settings.fMaxGraphRange - settings.fMinGraphRange;
    const float fLastRow = static_cast<float>(core.GetLastRow());
    for (uint32_t l = 0; l < LOS; ++l)
        for (uint8_t p = 0; p < POINTS; ++p)
        {
            const float fX = pLine->fX[l][p];
            const float fY = pLine->fY[l][p];
            if (!(settings.fGraphLeft <= fX && fX <= settings.fGraphRight) ||
                !(settings.fMinGraphRange <= fY && fY <= settings.fMaxGraphRange))
                continue;
            const auto nColumn = static_cast<int64_t>(((fX - settings.fGraphLeft) / fXSpan) *
                                                      static_cast<float>(WIDTH));
            const auto nRow =
                static_cast<int64_t>(((fY - settings.fMinGraphRange) / fYSpan) * fLastRow);
            ASSERT_LT(nRow, int64_t{nRows});
            if (nColumn >= int64_t{WIDTH})
                continue; // the right end of the window: one past the last column, clipped
            expectRange[nRow * WIDTH + nColumn] = fY;
            expectIntensity[nRow * WIDTH + nColumn] = los[l].intensities[p];
        }
    for (uint32_t r = 0; r < nRows; ++r)
    {
        EXPECT_EQ(RangeRow(core, r), std::vector<float>(expectRange.begin() + r * WIDTH,
                                                        expectRange.begin() + (r + 1) * WIDTH))
            << "row " << r;
        EXPECT_EQ(IntensityRow(core, r),
                  std::vector<uint16_t>(expectIntensity.begin() + r * WIDTH,
                                        expectIntensity.begin() + (r + 1) * WIDTH))
            << "row " << r;
    }
}

// Waterfall lines of five LOS whose angles lie at 0, 1/4, 1/2, 3/4 and 1 of the span, so that
// their columns are exact at every width; each line has values of its own.
std::unique_ptr<NRScanLineData> SpreadLine(int nLine)
{
    const float f = static_cast<float>(nLine);
    const auto n = static_cast<uint16_t>(100 * nLine);
    return MakeSinglePointLine(
        {-4.0f, -2.0f, 0.0f, 2.0f, 4.0f}, {f + 0.1f, f + 0.2f, f + 0.3f, f + 0.4f, f + 0.5f},
        {static_cast<uint16_t>(n + 1), static_cast<uint16_t>(n + 2), static_cast<uint16_t>(n + 3),
         static_cast<uint16_t>(n + 4), static_cast<uint16_t>(n + 5)});
}

// A new drawing size without a redraw keeps the waterfall's newest rows, never read with the
// wrong width: the rows and the picture drawn from them are those of a display that had the new
// size from the start, for wider, narrower, taller and lower areas, with the waterfall turned
// past its ring's first row. Rows the old size did not have are empty.
TEST_F(DisplayCoreIntake, NewSizeMapsTheWaterfallHistoryToTheNewWidth)
{
    struct Case
    {
        uint32_t nWidth, nHeight;
    };
    const Case cases[] = {{9, 6}, {3, 6}, {2, 4}, {17, 10}, {5, 3}, {5, 9}, {1, 6}};
    for (GraphType eType : {GraphType::Range, GraphType::Intensity})
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "type " << support::ToName(eType) << ", " << c.nWidth
                                            << " x " << c.nHeight);
            RecordingPresenter resizedFrames;
            DisplayCore resized(1);
            resized.SetFramePresenter(&resizedFrames);
            PlaceAndSet(resized, 5, 6, TestSettings(eType));
            RecordingPresenter freshFrames;
            DisplayCore fresh(1);
            fresh.SetFramePresenter(&freshFrames);
            PlaceAndSet(fresh, c.nWidth, c.nHeight, TestSettings(eType));
            // Nine lines turn the six rows past the ring's first row; the fresh display gets the
            // ones the resized history keeps: its newest rows, as many as both sizes have.
            const int nKept = static_cast<int>(std::min(c.nHeight, 6u));
            for (int nLine = 1; nLine <= 9; ++nLine)
            {
                resized.AddScanLine(*SpreadLine(nLine));
                if (nLine > 9 - nKept)
                    fresh.AddScanLine(*SpreadLine(nLine));
            }
            resized.PositionGraph(0, 0, static_cast<int32_t>(c.nWidth + 2),
                                  static_cast<int32_t>(c.nHeight + 2), false);
            ASSERT_EQ(resized.GetImageWidth(), c.nWidth);
            bool bHistory = false;
            for (uint32_t r = 0; r < c.nHeight; ++r)
            {
                ASSERT_EQ(RangeRow(resized, r), RangeRow(fresh, r)) << "row " << r;
                ASSERT_EQ(IntensityRow(resized, r), IntensityRow(fresh, r)) << "row " << r;
                bHistory |= r > 0 && (RangeRow(fresh, r) != std::vector<float>(c.nWidth, EMPTY) ||
                                      IntensityRow(fresh, r) != std::vector<uint16_t>(c.nWidth, 0));
            }
            EXPECT_TRUE(bHistory) << "the history must hold rows to compare";
            resized.RedrawGraph();
            fresh.RedrawGraph();
            ASSERT_EQ(resizedFrames.m_lastFrame.GetWidth(), freshFrames.m_lastFrame.GetWidth());
            ASSERT_EQ(resizedFrames.m_lastFrame.GetHeight(), freshFrames.m_lastFrame.GetHeight());
            for (uint32_t y = 0; y < freshFrames.m_lastFrame.GetHeight(); ++y)
                for (uint32_t x = 0; x < freshFrames.m_lastFrame.GetWidth(); ++x)
                    ASSERT_EQ(resizedFrames.m_lastFrame.GetPixel(x, y),
                              freshFrames.m_lastFrame.GetPixel(x, y))
                        << "pixel " << x << "," << y;
            // And the waterfall goes on from there.
            resized.AddScanLine(*SpreadLine(10));
            fresh.AddScanLine(*SpreadLine(10));
            for (uint32_t r = 0; r < c.nHeight; ++r)
                ASSERT_EQ(RangeRow(resized, r), RangeRow(fresh, r)) << "row " << r;
        }
    }
}

// A profile's rows stand for ranges at the height it was drawn with: a new size clears it, and
// the next line draws it as at the new size from the start.
TEST_F(DisplayCoreIntake, NewSizeClearsTheProfile)
{
    GraphSettings settings = TestSettings(GraphType::Profile);
    settings.nProfilePointSize = 1;
    PlaceAndSet(*m_pCore, 5, 6, settings);
    m_pCore->AddScanLine(*SpreadLine(3));
    ASSERT_GT(CountRangeCells(*m_pCore), 0);
    m_pCore->PositionGraph(0, 0, 9 + 2, 8 + 2, false);
    EXPECT_EQ(CountRangeCells(*m_pCore), 0);
    for (uint32_t r = 0; r < 8; ++r)
        EXPECT_EQ(IntensityRow(*m_pCore, r), std::vector<uint16_t>(9, 0)) << r;
    DisplayCore fresh(1);
    PlaceAndSet(fresh, 9, 8, settings);
    fresh.AddScanLine(*SpreadLine(3));
    m_pCore->AddScanLine(*SpreadLine(4));
    fresh.AddScanLine(*SpreadLine(4));
    ASSERT_GT(CountRangeCells(fresh), 0);
    for (uint32_t r = 0; r < 8; ++r)
    {
        EXPECT_EQ(RangeRow(*m_pCore, r), RangeRow(fresh, r)) << r;
        EXPECT_EQ(IntensityRow(*m_pCore, r), IntensityRow(fresh, r)) << r;
    }
}

// Drawing areas the images cannot hold are cut: at most 65535 wide and high, and at most
// 4096000 cells by cutting the height; areas below 1 x 2 are empty.
TEST_F(DisplayCoreIntake, PlacementClampsTheDrawingAreaToTheImages)
{
    struct Case
    {
        int32_t nWidth, nHeight;
        uint32_t nDrawWidth, nDrawHeight;
    };
    const Case cases[] = {
        {600, 400, 598, 398},     {70000, 100, 65535, 62},
        {65537, 10, 65535, 8},    {3000, 3000, 2998, 1366},
        {10, 70000, 8, 65535},    {3, 4, 1, 2},
        {2, 400, 0, 0},           {600, 3, 0, 0},
        {-5, -5, 0, 0},           {0, 0, 0, 0},
        {2050, 2002, 2048, 2000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.nWidth << " x " << c.nHeight);
        DisplayCore core(1);
        core.ApplyGraphSettings(TestSettings(GraphType::Range));
        core.PositionGraph(0, 0, c.nWidth, c.nHeight, true);
        EXPECT_EQ(core.GetDrawWidth(), c.nDrawWidth);
        EXPECT_EQ(core.GetDrawHeight(), c.nDrawHeight);
        EXPECT_EQ(core.GetImageWidth(), c.nDrawWidth);
        EXPECT_LE(uint64_t{core.GetDrawWidth()} * core.GetDrawHeight(), DisplayCore::IMAGE_CELLS);
        EXPECT_EQ(core.GetLastRow(), c.nDrawHeight >= 2 ? c.nDrawHeight - 2 : 0);
        // Every graph type takes scan lines in and redraws without leaving the images or the
        // frame (the sanitizer build checks the accesses).
        for (GraphType eType : {GraphType::Range, GraphType::Intensity, GraphType::Profile})
        {
            for (bool bXY : {false, true})
            {
                GraphSettings settings = TestSettings(eType);
                settings.nProfilePointSize = 5;
                core.ApplyGraphSettings(settings);
                core.SetGraphXY(bXY);
                core.AddScanLine(*MakeSinglePointLine({-5.0f, 0.0f, 5.0f}, {0.0f, 5.0f, 10.0f},
                                                      {1, 500, 1000}, bXY));
                core.RedrawGraph();
            }
        }
        EXPECT_LE(core.GetFrame().GetWidth(), static_cast<uint32_t>(std::max(c.nWidth, 0)));
        EXPECT_LE(core.GetFrame().GetHeight(), static_cast<uint32_t>(std::max(c.nHeight, 0)));
    }
}

} // namespace

namespace
{

// Seeded random scan lines with ties among intensities (few distinct values) and angles in
// random order, for comparisons against the record's own queries.
std::unique_ptr<NRScanLineData> RandomScanLine(std::mt19937& random, uint32_t nLos, uint8_t nPoints)
{
    std::uniform_real_distribution<float> angle(-12.0f, 12.0f);
    std::uniform_real_distribution<float> range(0.0f, 12.0f);
    std::uniform_int_distribution<int> intensity(0, 6);
    std::vector<LosPoints> los(nLos);
    for (LosPoints& one : los)
    {
        one.fValue = angle(random);
        for (uint32_t p = 0; p < nPoints; ++p)
        {
            one.ranges.push_back(range(random));
            one.intensities.push_back(static_cast<uint16_t>(intensity(random) * 150));
        }
    }
    return MakeScanLine(nPoints, los);
}

} // namespace

// The waterfall row of each scan line against a straightforward model built on the record's
// strongest-point query: extremes widened by every (range graph) or every passing (intensity
// graph) strongest point, then each passing point in the column of its angle, later LOS over
// earlier ones.
TEST_F(DisplayCoreIntake, WaterfallRowMatchesTheStrongestPointQuery)
{
    std::mt19937 random(99);
    for (GraphType eType : {GraphType::Range, GraphType::Intensity})
    {
        for (bool bFilter : {false, true})
        {
            DisplayCore core(1);
            GraphSettings settings = TestSettings(eType);
            settings.bEnableIntensityFilter = bFilter ? 1 : 0;
            settings.nIntensityFilter = 300;
            PlaceAndSet(core, 97, 6, settings);
            float fMinAz = FLT_MAX;
            float fMaxAz = -FLT_MAX;
            for (int nLine = 0; nLine < 6; ++nLine)
            {
                const uint8_t nPoints = static_cast<uint8_t>(1 + nLine % 5);
                const auto pData = RandomScanLine(random, 40 + 30 * nLine, nPoints);
                std::vector<float> ranges(97, EMPTY);
                std::vector<uint16_t> intensities(97, 0);
                struct Point
                {
                    float fAngle, fRange;
                    uint16_t nIntensity;
                };
                std::vector<Point> points;
                TimeStamp time;
                for (uint32_t l = 0; l < pData->nLosPerScanLine; ++l)
                {
                    Point point{};
                    ASSERT_TRUE(pData->GetLosStrongestPoint(l, time, point.fAngle, point.fRange,
                                                            point.nIntensity));
                    const bool bPasses = !bFilter || point.nIntensity >= 300;
                    if (eType == GraphType::Range || bPasses)
                    {
                        fMinAz = std::min(fMinAz, point.fAngle);
                        fMaxAz = std::max(fMaxAz, point.fAngle);
                    }
                    if (bPasses)
                        points.push_back(point);
                }
                for (const Point& point : points)
                {
                    const float fColumn = ((point.fAngle - fMinAz) / (fMaxAz - fMinAz)) * 96.0f;
                    const auto nColumn = static_cast<size_t>(fColumn);
                    ranges[nColumn] = eType == GraphType::Range ? point.fRange : EMPTY;
                    intensities[nColumn] = eType == GraphType::Intensity ? point.nIntensity : 0;
                }
                core.AddScanLine(*pData);
                SCOPED_TRACE(testing::Message() << "type " << support::ToName(eType) << ", filter "
                                                << bFilter << ", line " << nLine);
                EXPECT_EQ(core.GetMinAz(), fMinAz);
                EXPECT_EQ(core.GetMaxAz(), fMaxAz);
                EXPECT_EQ(RangeRow(core, 0), ranges);
                EXPECT_EQ(IntensityRow(core, 0), intensities);
            }
        }
    }
}

// With a redraw request set, the lines a redraw is due for are only taken into the images on
// the feeding thread: the redraw is asked for once and shaded when the presenting side draws
// it, into the same pixels as a display that shades on the feeding thread.
TEST(DisplayCoreRedrawRequest, DueRedrawIsAskedForOnceAndDrawnWithTheSamePixels)
{
    for (GraphType eType : {GraphType::Range, GraphType::Intensity, GraphType::Profile})
    {
        SCOPED_TRACE(static_cast<int>(eType));
        const GraphSettings settings = TestSettings(eType, GraphColor::Color);
        DisplayCore inThread(1);
        DisplayCore requested(1);
        RecordingPresenter inThreadFrames;
        RecordingPresenter requestedFrames;
        inThread.SetFramePresenter(&inThreadFrames);
        requested.SetFramePresenter(&requestedFrames);
        PlaceAndSet(inThread, 60, 40, settings);
        PlaceAndSet(requested, 60, 40, settings);
        int nRequests = 0;
        requested.SetRedrawRequest([&] { ++nRequests; });
        const int nFramesBefore = requestedFrames.m_nFrames;

        for (int i = 0; i < 6; ++i)
        {
            auto pLine =
                MakeSinglePointLine({-2.0f, 0.5f, 2.0f}, {1.0f + static_cast<float>(i), 3.0f, 4.5f},
                                    {100, static_cast<uint16_t>(200 * i), 900});
            for (DisplayCore* pCore : {&inThread, &requested})
            {
                pCore->OnTimer(DisplayCore::REDRAW_TIMER_ID);
                pCore->DisplayScanLine(static_cast<uint16_t>(i), pLine.get(), true);
            }
        }
        EXPECT_EQ(nRequests, 1);
        EXPECT_TRUE(requested.IsRedrawRequested());
        EXPECT_EQ(requestedFrames.m_nFrames, nFramesBefore) << "shaded on the feeding thread";

        requested.DrawRequestedRedraw();
        EXPECT_FALSE(requested.IsRedrawRequested());
        ASSERT_EQ(requestedFrames.m_nFrames, nFramesBefore + 1);
        requested.DrawRequestedRedraw(); // nothing asked for since: no drawing
        EXPECT_EQ(requestedFrames.m_nFrames, nFramesBefore + 1);

        const DisplayFrame& expected = inThreadFrames.m_lastFrame;
        const DisplayFrame& drawn = requestedFrames.m_lastFrame;
        ASSERT_EQ(drawn.GetWidth(), expected.GetWidth());
        ASSERT_EQ(drawn.GetHeight(), expected.GetHeight());
        int nDifferent = 0;
        for (uint32_t y = 0; y < drawn.GetHeight(); ++y)
            for (uint32_t x = 0; x < drawn.GetWidth(); ++x)
                nDifferent += drawn.GetPixel(x, y) != expected.GetPixel(x, y) ? 1 : 0;
        EXPECT_EQ(nDifferent, 0);

        // A redraw without a line (the replay's) is asked for as well.
        requested.DisplayScanLine(0, nullptr, true);
        EXPECT_EQ(nRequests, 2);
        EXPECT_EQ(requestedFrames.m_nFrames, nFramesBefore + 1);
    }
}
