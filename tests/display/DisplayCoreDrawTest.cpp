// Drawing: settings, placement, the redraw cycle, the shading of pixels into the frame and the
// pixel fill.
#include "DisplayTestSupport.h"
#include "ScanLineMaker.h"

#include "display/DisplayCore.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <limits>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace
{

// Builds expected pixels with the frame's own packing, so the tests do not depend on the order of
// the channels in the word.
uint32_t Rgb(uint8_t nRed, uint8_t nGreen, uint8_t nBlue)
{
    return DisplayFrame::MakePixel(nRed, nGreen, nBlue);
}

// The casts keep the low byte of each signed component, as the drawing does: -127 becomes 129,
// -255 becomes 1 and 510 becomes 254.
uint32_t PixelOf(const ScaleColor& color)
{
    return Rgb(static_cast<uint8_t>(color.nRed), static_cast<uint8_t>(color.nGreen),
               static_cast<uint8_t>(color.nBlue));
}

class DisplayCoreDraw : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pCore->SetFramePresenter(&m_presenter);
        m_pCore->SetAxisLabelSink(&m_labels);
    }

    // Screen pixel of image cell (row, column).
    uint32_t ScreenPixel(uint32_t nRow, uint32_t nColumn) const
    {
        return m_pCore->GetFrame().GetPixel(m_pCore->GetDrawX() + nColumn,
                                            m_pCore->GetDrawY() + nRow);
    }

    RecordingPresenter m_presenter;
    RecordingAxisLabels m_labels;
    std::unique_ptr<DisplayCore> m_pCore = std::make_unique<DisplayCore>(2);
};

TEST_F(DisplayCoreDraw, CreationValues)
{
    DisplayCore core(1);
    const GraphSettings& s = core.GetGraphSettings();
    EXPECT_EQ(core.GetHead(), 1);
    EXPECT_EQ(s.eGraphType, std::nullopt);
    EXPECT_EQ(s.eGraphAlignment, std::nullopt);
    EXPECT_EQ(s.eGraphColor, std::nullopt);
    EXPECT_EQ(s.nProfilePointSize, 0);
    EXPECT_EQ(s.fMinGraphRange, 0.0f);
    EXPECT_EQ(s.fMaxGraphRange, 0.0f);
    EXPECT_EQ(s.nMinIntensity, 0);
    EXPECT_EQ(s.nMaxIntensity, 0);
    EXPECT_EQ(s.fGraphLeft, FLT_MAX);
    EXPECT_EQ(s.fGraphRight, -FLT_MAX);
    EXPECT_EQ(core.GetGraphSpan(), 0.0f);
    EXPECT_EQ(s.bEnableIntensityFilter, 0);
    EXPECT_EQ(s.nIntensityFilter, 0);
    EXPECT_EQ(s.nProfilePointsPerLos, 0);
    EXPECT_TRUE(core.IsTimerRedraw());
    EXPECT_TRUE(core.IsRedrawDue());
    EXPECT_FALSE(core.IsPixelFill());
    EXPECT_FALSE(core.IsGraphXY());
    EXPECT_FALSE(core.IsDebugMessages());
    EXPECT_EQ(core.GetWindowWidth(), 0u);
    EXPECT_EQ(core.GetWindowHeight(), 0u);
    EXPECT_EQ(core.GetDrawX(), 0u);
    EXPECT_EQ(core.GetDrawY(), 0u);
    EXPECT_EQ(core.GetDrawWidth(), 0u);
    EXPECT_EQ(core.GetDrawHeight(), 0u);
    EXPECT_EQ(core.GetMinAz(), FLT_MAX);
    EXPECT_EQ(core.GetMaxAz(), -FLT_MAX);
    // Nothing to draw into yet: a redraw plots nothing.
    core.RedrawGraph();
    EXPECT_TRUE(core.GetFrame().IsEmpty());
}

// Before the first settings there is no graph type: scan lines change nothing and are not drawn.
TEST_F(DisplayCoreDraw, NoGraphTypeTakesInAndDrawsNothing)
{
    m_pCore->PositionGraph(0, 0, 12, 12, true);
    m_pCore->AddScanLine(*MakeSinglePointLine({-1.0f, 1.0f}, {1.0f, 2.0f}, {10, 20}));
    for (uint32_t r = 0; r < m_pCore->GetDrawHeight(); ++r)
        for (uint32_t c = 0; c < m_pCore->GetImageWidth(); ++c)
            ASSERT_EQ(m_pCore->GetRangeCell(r, c), DisplayCore::EMPTY_RANGE);
    m_pCore->RedrawGraph();
    for (uint32_t y = 0; y < 12; ++y)
        for (uint32_t x = 0; x < 12; ++x)
            ASSERT_EQ(m_pCore->GetFrame().GetPixel(x, y), DisplayFrame::BLACK);
    EXPECT_EQ(m_pCore->GetMinAz(), FLT_MAX);
}

// Apply stores everything and reports the axis labels, drawing nothing; Set also clears the
// graph and hands over a black frame.
TEST_F(DisplayCoreDraw, ApplyStoresAndLabelsSetAlsoClears)
{
    m_pCore->PositionGraph(0, 0, 20, 20, false);
    GraphSettings settings = TestSettings(GraphType::Profile, GraphColor::Color);
    settings.eGraphAlignment = GraphAlignment::Vertical;
    settings.nProfilePointSize = 3;
    settings.fMinGraphRange = 2.0f;
    settings.fMaxGraphRange = 40.0f;
    settings.nMinIntensity = 10;
    settings.nMaxIntensity = 27000;
    settings.fGraphLeft = -12.5f;
    settings.fGraphRight = 0.0f;
    settings.bEnableIntensityFilter = 1;
    settings.nIntensityFilter = 300;
    settings.nProfilePointsPerLos = 4;
    m_pCore->ApplyGraphSettings(settings);
    EXPECT_EQ(m_presenter.m_nFrames, 0);
    const GraphSettings& s = m_pCore->GetGraphSettings();
    EXPECT_EQ(s.eGraphType, GraphType::Profile);
    EXPECT_EQ(s.eGraphAlignment, GraphAlignment::Vertical);
    EXPECT_EQ(s.eGraphColor, GraphColor::Color);
    EXPECT_EQ(s.nProfilePointSize, 3);
    EXPECT_EQ(s.fMinGraphRange, 2.0f);
    EXPECT_EQ(s.fMaxGraphRange, 40.0f);
    EXPECT_EQ(s.nMinIntensity, 10);
    EXPECT_EQ(s.nMaxIntensity, 27000);
    EXPECT_EQ(s.fGraphLeft, -12.5f);
    EXPECT_EQ(s.fGraphRight, 0.0f);
    EXPECT_EQ(m_pCore->GetGraphSpan(), 12.5f);
    EXPECT_EQ(s.bEnableIntensityFilter, 1);
    EXPECT_EQ(s.nIntensityFilter, 300);
    EXPECT_EQ(s.nProfilePointsPerLos, 4);
    ASSERT_EQ(m_labels.m_calls.size(), 1u);
    EXPECT_EQ(m_labels.m_calls[0].nHead, 2);
    EXPECT_EQ(m_labels.m_calls[0].fLeft, -12.5f);
    EXPECT_EQ(m_labels.m_calls[0].fRight, 0.0f);
    EXPECT_EQ(m_labels.m_calls[0].fUpper, 2.0f);
    EXPECT_EQ(m_labels.m_calls[0].fLower, 40.0f);

    // A later Set replaces every setting, clears again and labels the new graph type.
    m_pCore->SetGraphSettings({.eGraphType = GraphType::Range,
                               .eGraphAlignment = GraphAlignment::Horizontal,
                               .eGraphColor = GraphColor::Gray,
                               .nProfilePointSize = 1,
                               .fMinGraphRange = 1.0f,
                               .fMaxGraphRange = 9.0f,
                               .nMinIntensity = 5,
                               .nMaxIntensity = 500,
                               .fGraphLeft = -3.0f,
                               .fGraphRight = 4.0f,
                               .bEnableIntensityFilter = 0,
                               .nIntensityFilter = 7,
                               .nProfilePointsPerLos = 2});
    EXPECT_EQ(m_presenter.m_nFrames, 1);
    EXPECT_EQ(m_pCore->GetGraphSettings().nMaxIntensity, 500);
    EXPECT_EQ(m_pCore->GetGraphSettings().nIntensityFilter, 7);
    EXPECT_EQ(m_pCore->GetGraphSpan(), 7.0f);
    ASSERT_EQ(m_labels.m_calls.size(), 2u);
    EXPECT_EQ(m_labels.m_calls[1].fUpper, DisplayCore::NO_RANGE_AXIS);
    EXPECT_EQ(m_labels.m_calls[1].fLower, DisplayCore::NO_RANGE_AXIS);
}

TEST_F(DisplayCoreDraw, AxisLabelsByGraphType)
{
    struct Case
    {
        std::optional<GraphType> type;
        bool bCalled;
        float fUpper, fLower;
    };
    for (const Case& c :
         {Case{GraphType::Range, true, -999.0f, -999.0f},
          Case{GraphType::Intensity, true, -999.0f, -999.0f},
          Case{GraphType::Profile, true, 0.0f, 10.0f}, Case{std::nullopt, false, 0, 0}})
    {
        SCOPED_TRACE(c.type ? support::ToName(*c.type) : "none");
        m_labels.m_calls.clear();
        m_pCore->ApplyGraphSettings(TestSettings(c.type));
        ASSERT_EQ(m_labels.m_calls.size(), c.bCalled ? 1u : 0u);
        if (c.bCalled)
        {
            EXPECT_EQ(m_labels.m_calls[0].fLeft, -5.0f);
            EXPECT_EQ(m_labels.m_calls[0].fRight, 5.0f);
            EXPECT_EQ(m_labels.m_calls[0].fUpper, c.fUpper);
            EXPECT_EQ(m_labels.m_calls[0].fLower, c.fLower);
        }
    }
}

// 600 x 400 with borders of 1 x 1: drawing area 598 x 398 at (1, 2), last row 396, and a redraw
// covers screen rows 2 .. 398 and columns 1 .. 598 only.
TEST_F(DisplayCoreDraw, PositionGraphPlacesTheDrawingAreaInsideTheBorders)
{
    m_pCore->ApplyGraphSettings(TestSettings(GraphType::Range));
    m_pCore->PositionGraph(30, 40, 600, 400, false);
    EXPECT_EQ(m_pCore->GetWindowX(), 30);
    EXPECT_EQ(m_pCore->GetWindowY(), 40);
    EXPECT_EQ(m_pCore->GetWindowWidth(), 600u);
    EXPECT_EQ(m_pCore->GetWindowHeight(), 400u);
    EXPECT_EQ(m_pCore->GetDrawX(), 1u);
    EXPECT_EQ(m_pCore->GetDrawY(), 2u);
    EXPECT_EQ(m_pCore->GetDrawWidth(), 598u);
    EXPECT_EQ(m_pCore->GetDrawHeight(), 398u);
    EXPECT_EQ(m_pCore->GetImageWidth(), 598);
    EXPECT_EQ(m_pCore->GetFirstRow(), 0);
    EXPECT_EQ(m_pCore->GetLastRow(), 396);
    EXPECT_EQ(m_presenter.m_nFrames, 0); // no redraw asked for

    m_pCore->BeginDraw();
    ASSERT_EQ(m_pCore->GetFrame().GetWidth(), 600u);
    ASSERT_EQ(m_pCore->GetFrame().GetHeight(), 400u);
    PaintFrame(*m_pCore, Rgb(1, 2, 3));
    m_pCore->EndDraw();
    m_pCore->RedrawGraph();
    EXPECT_EQ(m_presenter.m_nFrames, 2);
    const uint32_t nMarker = Rgb(1, 2, 3);
    for (uint32_t y = 0; y < 400; ++y)
    {
        for (uint32_t x = 0; x < 600; ++x)
        {
            const bool bRedrawn = y >= 2 && y <= 398 && x >= 1 && x <= 598;
            ASSERT_EQ(m_presenter.m_lastFrame.GetPixel(x, y),
                      bRedrawn ? DisplayFrame::BLACK : nMarker)
                << x << "," << y;
        }
    }
}

TEST_F(DisplayCoreDraw, PositionGraphWithRedrawClearsAndPresents)
{
    m_pCore->ApplyGraphSettings(TestSettings(GraphType::Range));
    m_pCore->PositionGraph(0, 0, 30, 20, false);
    m_pCore->AddScanLine(*MakeSinglePointLine({-1.0f, 1.0f}, {1.0f, 2.0f}, {10, 20}));
    m_pCore->PositionGraph(0, 0, 30, 20, true);
    EXPECT_EQ(m_presenter.m_nFrames, 1);
    EXPECT_EQ(m_pCore->GetRangeCell(0, 0), DisplayCore::EMPTY_RANGE);
}

// The frame shows every redrawn cell with its colour: range cells inside the window by the
// scale, empty cells and cells outside the window black; the image's last row is not redrawn.
TEST_F(DisplayCoreDraw, RangeRedrawShadesEveryCellOfTheWindow)
{
    // Range limits 0 .. 10 m in colour: 2.5 m, 7.5 m, 10 m, 10.1 m, 0 m.
    m_pCore->SetGraphXY(true);
    GraphSettings settings = TestSettings(GraphType::Range, GraphColor::Color);
    settings.fGraphLeft = 0.0f;
    settings.fGraphRight = 6.0f;
    PlaceAndSet(*m_pCore, 6, 3, settings);
    m_pCore->AddScanLine(*MakeSinglePointLine(
        {0.5f, 1.5f, 2.5f, 3.5f, 4.5f}, {2.5f, 7.5f, 10.0f, 10.1f, 0.0f}, {1, 1, 1, 1, 1}, true));
    m_pCore->AddScanLine(*MakeSinglePointLine({0.5f}, {5.0f}, {1}, true));
    m_pCore->AddScanLine(*MakeSinglePointLine({0.5f}, {5.0f}, {1}, true));
    // The first line is now in image row 2, the last row of the image.
    m_pCore->RedrawGraph();
    EXPECT_EQ(ScreenPixel(0, 0), PixelOf(ColorScale(5.0f, 0.0f, 10.0f, true)));
    EXPECT_EQ(ScreenPixel(1, 0), PixelOf(ColorScale(5.0f, 0.0f, 10.0f, true)));
    EXPECT_EQ(ScreenPixel(0, 1), DisplayFrame::BLACK);
    // Image row 2 (H - 1) holds the first line but is not redrawn.
    EXPECT_EQ(m_pCore->GetRangeCell(2, 0), 2.5f);
    EXPECT_EQ(ScreenPixel(2, 0), DisplayFrame::BLACK);

    DisplayCore core(1);
    core.SetGraphXY(true);
    PlaceAndSet(core, 6, 3, settings);
    core.AddScanLine(*MakeSinglePointLine({0.5f, 1.5f, 2.5f, 3.5f, 4.5f},
                                          {2.5f, 7.5f, 10.0f, 10.1f, 0.0f}, {1, 1, 1, 1, 1}, true));
    core.RedrawGraph();
    const DisplayFrame& frame = core.GetFrame();
    EXPECT_EQ(frame.GetPixel(1, 2), Rgb(0, 127, 128));
    EXPECT_EQ(frame.GetPixel(2, 2), Rgb(127, 255, 0));
    EXPECT_EQ(frame.GetPixel(3, 2), Rgb(255, 0, 0));
    EXPECT_EQ(frame.GetPixel(4, 2), DisplayFrame::BLACK);
    EXPECT_EQ(frame.GetPixel(5, 2), Rgb(0, 0, 255));
    EXPECT_EQ(frame.GetPixel(6, 2), DisplayFrame::BLACK); // empty cell
}

// Gray scale, intensity limits 0 .. 1000: 500 is (127, 127, 127), 1200 red, 0 black.
TEST_F(DisplayCoreDraw, IntensityRedrawShadesByTheIntensityLimits)
{
    m_pCore->SetGraphXY(true);
    GraphSettings settings = TestSettings(GraphType::Intensity, GraphColor::Gray);
    settings.fGraphLeft = 0.0f;
    settings.fGraphRight = 4.0f;
    PlaceAndSet(*m_pCore, 4, 3, settings);
    m_pCore->AddScanLine(
        *MakeSinglePointLine({0.5f, 1.5f, 2.5f}, {1.0f, 1.0f, 1.0f}, {500, 1200, 0}, true));
    m_pCore->RedrawGraph();
    EXPECT_EQ(ScreenPixel(0, 0), Rgb(127, 127, 127));
    EXPECT_EQ(ScreenPixel(0, 1), Rgb(255, 0, 0));
    EXPECT_EQ(ScreenPixel(0, 2), DisplayFrame::BLACK);
    EXPECT_EQ(ScreenPixel(0, 3), DisplayFrame::BLACK);
}

// Below the lower intensity limit the pixel takes the low bytes of the scale's values.
TEST_F(DisplayCoreDraw, IntensityBelowTheMinimumUsesTheLowBytes)
{
    m_pCore->SetGraphXY(true);
    GraphSettings settings = TestSettings(GraphType::Intensity, GraphColor::Gray);
    settings.fGraphLeft = 0.0f;
    settings.fGraphRight = 2.0f;
    settings.nMinIntensity = 1000;
    settings.nMaxIntensity = 2000;
    PlaceAndSet(*m_pCore, 2, 3, settings);
    m_pCore->AddScanLine(*MakeSinglePointLine({0.5f}, {1.0f}, {500}, true));
    m_pCore->RedrawGraph();
    EXPECT_EQ(ScreenPixel(0, 0), Rgb(129, 129, 129)); // -127
    settings.eGraphColor = GraphColor::Color;
    m_pCore->ApplyGraphSettings(settings);
    m_pCore->RedrawGraph();
    EXPECT_EQ(ScreenPixel(0, 0), Rgb(0, 1, 254)); // (0, -255, 510)
}

TEST_F(DisplayCoreDraw, ProfileRedrawShadesByIntensityInsideTheRangeWindow)
{
    GraphSettings settings = TestSettings(GraphType::Profile, GraphColor::Color);
    PlaceAndSet(*m_pCore, 20, 12, settings);
    m_pCore->AddScanLine(*MakeSinglePointLine({0.0f, 0.0f}, {2.0f, 4.0f}, {250, 1000}));
    m_pCore->RedrawGraph();
    EXPECT_EQ(ScreenPixel(2, 0), Rgb(0, 127, 128));
    EXPECT_EQ(ScreenPixel(4, 10), Rgb(255, 0, 0));
    EXPECT_EQ(ScreenPixel(3, 0), DisplayFrame::BLACK);
    // A narrower range window hides the cell at 4 m.
    settings.fMaxGraphRange = 3.0f;
    m_pCore->ApplyGraphSettings(settings);
    m_pCore->RedrawGraph();
    EXPECT_EQ(ScreenPixel(4, 10), DisplayFrame::BLACK);
}

// Pixel fill, range graph: drawn cells at screen columns 10 and 14 with empty cells between.
// Columns 11 .. 13 are interpolated between the two ranges and column 14 gets its own colour;
// column 10, the first drawn cell of the row, is filled from the empty row start and is black.
TEST_F(DisplayCoreDraw, PixelFillInterpolatesRangesBetweenDrawnCells)
{
    m_pCore->SetGraphXY(true);
    m_pCore->SetPixelFill(true);
    GraphSettings settings = TestSettings(GraphType::Range, GraphColor::Color);
    settings.fGraphLeft = 0.0f;
    settings.fGraphRight = 20.0f;
    PlaceAndSet(*m_pCore, 20, 3, settings);
    ASSERT_EQ(m_pCore->GetDrawX(), 1u);
    // Image columns 9 and 13 are screen columns 10 and 14.
    m_pCore->AddScanLine(*MakeSinglePointLine({9.5f, 13.5f}, {2.0f, 6.0f}, {1, 1}, true));
    ASSERT_EQ(m_pCore->GetRangeCell(0, 9), 2.0f);
    ASSERT_EQ(m_pCore->GetRangeCell(0, 13), 6.0f);
    m_pCore->RedrawGraph();
    const DisplayFrame& frame = m_pCore->GetFrame();
    const uint32_t y = m_pCore->GetDrawY();
    for (uint32_t x = 1; x <= 10; ++x)
        EXPECT_EQ(frame.GetPixel(x, y), DisplayFrame::BLACK) << x;
    for (uint32_t x = 11; x <= 14; ++x)
    {
        const float fRange = 2.0f + (static_cast<float>(x - 10) / 4.0f) * (6.0f - 2.0f);
        EXPECT_EQ(frame.GetPixel(x, y), PixelOf(ColorScale(fRange, 0.0f, 10.0f, true))) << x;
    }
    EXPECT_EQ(frame.GetPixel(14, y), PixelOf(ColorScale(6.0f, 0.0f, 10.0f, true)));
    for (uint32_t x = 15; x <= 20; ++x)
        EXPECT_EQ(frame.GetPixel(x, y), DisplayFrame::BLACK) << x;

    // Without the fill only the two cells are drawn.
    m_pCore->SetPixelFill(false);
    m_pCore->RedrawGraph();
    EXPECT_EQ(frame.GetPixel(10, y), PixelOf(ColorScale(2.0f, 0.0f, 10.0f, true)));
    EXPECT_EQ(frame.GetPixel(12, y), DisplayFrame::BLACK);
}

// The first drawn cell at screen column nDrawX + 5: columns nDrawX + 1 .. nDrawX + 5, that cell
// included, are black; the next drawn cell is filled from it. Cells outside the range window
// are black and leave the fill state alone.
TEST_F(DisplayCoreDraw, PixelFillFromTheRowStartIsBlack)
{
    m_pCore->SetGraphXY(true);
    m_pCore->SetPixelFill(true);
    GraphSettings settings = TestSettings(GraphType::Range, GraphColor::Gray);
    settings.fGraphLeft = 0.0f;
    settings.fGraphRight = 20.0f;
    PlaceAndSet(*m_pCore, 20, 3, settings);
    const uint32_t nDrawX = m_pCore->GetDrawX();
    m_pCore->AddScanLine(
        *MakeSinglePointLine({5.5f, 6.5f, 8.5f}, {2.0f, 12.0f, 8.0f}, {1, 1, 1}, true));
    m_pCore->RedrawGraph();
    const DisplayFrame& frame = m_pCore->GetFrame();
    const uint32_t y = m_pCore->GetDrawY();
    EXPECT_EQ(frame.GetPixel(nDrawX, y), DisplayFrame::BLACK);
    for (uint32_t x = nDrawX + 1; x <= nDrawX + 5; ++x)
        EXPECT_EQ(frame.GetPixel(x, y), DisplayFrame::BLACK) << x;
    // 12 m at column 6 is outside the window (black); column 8 fills 6 .. 8 from the 2 m cell.
    for (uint32_t x = nDrawX + 6; x <= nDrawX + 8; ++x)
    {
        const float fRange = 2.0f + (static_cast<float>(x - (nDrawX + 5)) / 3.0f) * (8.0f - 2.0f);
        EXPECT_EQ(frame.GetPixel(x, y), PixelOf(ColorScale(fRange, 0.0f, 10.0f, false))) << x;
    }
}

// Intensity fill: interpolated intensities are truncated to integers before shading.
TEST_F(DisplayCoreDraw, PixelFillInterpolatesIntensities)
{
    m_pCore->SetGraphXY(true);
    m_pCore->SetPixelFill(true);
    GraphSettings settings = TestSettings(GraphType::Intensity, GraphColor::Gray);
    settings.fGraphLeft = 0.0f;
    settings.fGraphRight = 10.0f;
    PlaceAndSet(*m_pCore, 10, 3, settings);
    m_pCore->AddScanLine(
        *MakeSinglePointLine({0.5f, 3.5f, 6.5f}, {1.0f, 1.0f, 1.0f}, {400, 100, 200}, true));
    m_pCore->RedrawGraph();
    // Column 0 drawn; 3 filled from it (a gap of 3); 6 filled from 3.
    EXPECT_EQ(ScreenPixel(0, 0), PixelOf(ColorScale(400.0f, 0.0f, 1000.0f, false)));
    EXPECT_EQ(ScreenPixel(0, 1), PixelOf(ColorScale(300.0f, 0.0f, 1000.0f, false)));
    EXPECT_EQ(ScreenPixel(0, 2), PixelOf(ColorScale(200.0f, 0.0f, 1000.0f, false)));
    EXPECT_EQ(ScreenPixel(0, 3), PixelOf(ColorScale(100.0f, 0.0f, 1000.0f, false)));
    EXPECT_EQ(ScreenPixel(0, 4), PixelOf(ColorScale(133.0f, 0.0f, 1000.0f, false)));
    EXPECT_EQ(ScreenPixel(0, 5), PixelOf(ColorScale(166.0f, 0.0f, 1000.0f, false)));
    EXPECT_EQ(ScreenPixel(0, 6), PixelOf(ColorScale(200.0f, 0.0f, 1000.0f, false)));
    EXPECT_EQ(ScreenPixel(0, 7), DisplayFrame::BLACK);
}

TEST_F(DisplayCoreDraw, PixelFillNeverChangesTheProfile)
{
    GraphSettings settings = TestSettings(GraphType::Profile, GraphColor::Color);
    PlaceAndSet(*m_pCore, 30, 12, settings);
    m_pCore->AddScanLine(*MakeSinglePointLine(
        {0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 5.0f, 5.0f, 1.0f, 9.0f}, {100, 900, 300, 500, 700}));
    m_pCore->RedrawGraph();
    DisplayFrame withoutFill;
    withoutFill.CopyFrom(m_pCore->GetFrame());
    m_pCore->SetPixelFill(true);
    m_pCore->RedrawGraph();
    const DisplayFrame& withFill = m_pCore->GetFrame();
    for (uint32_t y = 0; y < withFill.GetHeight(); ++y)
        for (uint32_t x = 0; x < withFill.GetWidth(); ++x)
            ASSERT_EQ(withFill.GetPixel(x, y), withoutFill.GetPixel(x, y)) << x << "," << y;
}

// A clear blackens the drawing area, every pixel of it, and nothing around it.
TEST_F(DisplayCoreDraw, ClearBlackensTheDrawingAreaOnly)
{
    m_pCore->ApplyGraphSettings(TestSettings(GraphType::Range));
    m_pCore->PositionGraph(0, 0, 7, 6, false); // drawing area 5 x 4 at (1, 2), frame 7 x 6
    m_pCore->BeginDraw();
    PaintFrame(*m_pCore, Rgb(1, 2, 3));
    m_pCore->EndDraw();
    m_pCore->RefreshGraph();
    const DisplayFrame& frame = m_presenter.m_lastFrame;
    ASSERT_EQ(frame.GetWidth(), 7u);
    ASSERT_EQ(frame.GetHeight(), 6u);
    for (uint32_t y = 0; y < 6; ++y)
    {
        for (uint32_t x = 0; x < 7; ++x)
        {
            const bool bInside = x >= 1 && x <= 5 && y >= 2 && y <= 5;
            EXPECT_EQ(frame.GetPixel(x, y), bInside ? DisplayFrame::BLACK : Rgb(1, 2, 3))
                << x << "," << y;
        }
    }
}

// A timer tick while no scan lines arrive draws nothing; the first scan line after it does, and
// clears the due flag, so the next one does not.
TEST_F(DisplayCoreDraw, TimerTickOnlyMarksARedrawForTheNextScanLine)
{
    PlaceAndSet(*m_pCore, 20, 10, TestSettings(GraphType::Range));
    const int nAfterPlacement = m_presenter.m_nFrames;
    auto pLine = MakeSinglePointLine({-1.0f, 1.0f}, {1.0f, 2.0f}, {10, 20});
    m_pCore->DisplayScanLine(0, pLine.get(), true); // due since creation
    EXPECT_EQ(m_presenter.m_nFrames, nAfterPlacement + 1);
    EXPECT_FALSE(m_pCore->IsRedrawDue());
    m_pCore->DisplayScanLine(1, pLine.get(), false);
    EXPECT_EQ(m_presenter.m_nFrames, nAfterPlacement + 1);

    m_pCore->OnTimer(DisplayCore::REDRAW_TIMER_ID);
    EXPECT_TRUE(m_pCore->IsRedrawDue());
    EXPECT_EQ(m_presenter.m_nFrames, nAfterPlacement + 1);
    m_pCore->DisplayScanLine(0, pLine.get(), true);
    EXPECT_EQ(m_presenter.m_nFrames, nAfterPlacement + 2);
    EXPECT_FALSE(m_pCore->IsRedrawDue());
    // The frame shows the three lines taken in.
    EXPECT_EQ(m_presenter.m_lastFrame.GetPixel(m_pCore->GetDrawX(), m_pCore->GetDrawY() + 2),
              PixelOf(ColorScale(1.0f, 0.0f, 10.0f, false)));

    // Other timers do not ask for redraws.
    m_pCore->OnTimer(2);
    EXPECT_FALSE(m_pCore->IsRedrawDue());
}

// No record: a redraw only, due or not.
TEST_F(DisplayCoreDraw, DisplayScanLineWithoutRecordRedraws)
{
    PlaceAndSet(*m_pCore, 20, 10, TestSettings(GraphType::Range));
    const int nBefore = m_presenter.m_nFrames;
    m_pCore->DisplayScanLine(0, nullptr, true);
    m_pCore->DisplayScanLine(0, nullptr, false);
    EXPECT_EQ(m_presenter.m_nFrames, nBefore + 2);
    EXPECT_FALSE(m_pCore->IsRedrawDue());
}

// StopGraph keeps every setting, the range window included, stops the timer's redraw requests
// and paints the drawing area black; EnableTimerRedraw lets the timer ask again.
TEST_F(DisplayCoreDraw, StopGraphKeepsSettingsAndPaintsBlack)
{
    GraphSettings settings = TestSettings(GraphType::Range, GraphColor::Color);
    settings.fMinGraphRange = 1.0f;
    settings.fMaxGraphRange = 33.0f;
    PlaceAndSet(*m_pCore, 20, 10, settings);
    auto pLine = MakeSinglePointLine({-1.0f, 0.0f, 1.0f}, {4.0f, 5.0f, 6.0f}, {10, 20, 30});
    m_pCore->DisplayScanLine(0, pLine.get(), true);
    ASSERT_NE(m_presenter.m_lastFrame.GetPixel(m_pCore->GetDrawX(), m_pCore->GetDrawY()),
              DisplayFrame::BLACK);
    const int nBefore = m_presenter.m_nFrames;
    m_labels.m_calls.clear();

    m_pCore->StopGraph();
    EXPECT_EQ(m_presenter.m_nFrames, nBefore + 1);
    for (uint32_t y = m_pCore->GetDrawY(); y < m_pCore->GetDrawY() + m_pCore->GetDrawHeight(); ++y)
        for (uint32_t x = m_pCore->GetDrawX(); x < m_pCore->GetDrawX() + m_pCore->GetDrawWidth();
             ++x)
            ASSERT_EQ(m_presenter.m_lastFrame.GetPixel(x, y), DisplayFrame::BLACK) << x << "," << y;
    EXPECT_EQ(m_pCore->GetRangeCell(0, 0), DisplayCore::EMPTY_RANGE);
    const GraphSettings& s = m_pCore->GetGraphSettings();
    EXPECT_EQ(s.eGraphType, GraphType::Range);
    EXPECT_EQ(s.eGraphColor, GraphColor::Color);
    EXPECT_EQ(s.fMinGraphRange, 1.0f);
    EXPECT_EQ(s.fMaxGraphRange, 33.0f);
    EXPECT_EQ(s.fGraphLeft, -5.0f);
    EXPECT_EQ(s.fGraphRight, 5.0f);
    EXPECT_EQ(m_labels.m_calls.size(), 1u);
    EXPECT_FALSE(m_pCore->IsTimerRedraw());

    m_pCore->OnTimer(DisplayCore::REDRAW_TIMER_ID);
    EXPECT_FALSE(m_pCore->IsRedrawDue());
    m_pCore->EnableTimerRedraw();
    m_pCore->OnTimer(DisplayCore::REDRAW_TIMER_ID);
    EXPECT_TRUE(m_pCore->IsRedrawDue());
}

TEST_F(DisplayCoreDraw, FlagsAreStored)
{
    m_pCore->SetPixelFill(true);
    m_pCore->SetGraphXY(true);
    m_pCore->SetDebugMessages(true);
    EXPECT_TRUE(m_pCore->IsPixelFill());
    EXPECT_TRUE(m_pCore->IsGraphXY());
    EXPECT_TRUE(m_pCore->IsDebugMessages());
    m_pCore->SetPixelFill(false);
    m_pCore->SetGraphXY(false);
    m_pCore->SetDebugMessages(false);
    EXPECT_FALSE(m_pCore->IsPixelFill());
    EXPECT_FALSE(m_pCore->IsGraphXY());
    EXPECT_FALSE(m_pCore->IsDebugMessages());
}

// A drawing area below 1 x 2 pixels: scan lines and drawings write nothing.
TEST_F(DisplayCoreDraw, ZeroDrawingAreaDrawsNothing)
{
    m_pCore->ApplyGraphSettings(TestSettings(GraphType::Range));
    m_pCore->PositionGraph(0, 0, 40, 3, true);
    EXPECT_EQ(m_pCore->GetDrawWidth(), 0u);
    auto pLine = MakeSinglePointLine({-1.0f, 1.0f}, {1.0f, 2.0f}, {10, 20});
    m_pCore->DisplayScanLine(0, pLine.get(), true);
    const DisplayFrame& frame = m_presenter.m_lastFrame;
    for (uint32_t y = 0; y < frame.GetHeight(); ++y)
        for (uint32_t x = 0; x < frame.GetWidth(); ++x)
            EXPECT_EQ(frame.GetPixel(x, y), DisplayFrame::BLACK);
    EXPECT_LE(frame.GetWidth(), 40u);
    EXPECT_LE(frame.GetHeight(), 3u);
}

// A drawing area cut to fit the images: the frame covers the cut area and its borders.
TEST_F(DisplayCoreDraw, ClampedDrawingAreaGetsAFrameOfItsOwnSize)
{
    m_pCore->ApplyGraphSettings(TestSettings(GraphType::Range));
    m_pCore->PositionGraph(0, 0, 3000, 3000, true);
    EXPECT_EQ(m_presenter.m_lastFrame.GetWidth(), 3000u);
    EXPECT_EQ(m_presenter.m_lastFrame.GetHeight(), 2u + 1366u);
}

} // namespace

namespace
{

// The redraw of one row as the scales and the pixel fill define it, cell by cell through
// ColorScale: the reference the table-driven redraw is compared with.
std::vector<uint32_t> ReferenceRow(const DisplayCore& core, uint32_t nRow, bool bFill)
{
    const GraphSettings& settings = core.GetGraphSettings();
    const bool bColor = settings.eGraphColor != GraphColor::Gray;
    const float fMinRange = settings.fMinGraphRange;
    const float fMaxRange = settings.fMaxGraphRange;
    const float fMinCount = static_cast<float>(settings.nMinIntensity);
    const float fMaxCount = static_cast<float>(settings.nMaxIntensity);
    const auto shade = [&](float fValue, float fMin, float fMax)
    { return PixelOf(ColorScale(fValue, fMin, fMax, bColor)); };
    const uint32_t nWidth = core.GetDrawWidth();
    std::vector<uint32_t> pixels(nWidth, DisplayFrame::BLACK);
    uint32_t nPrevious = 0; // column of the last drawn cell, as x - nDrawX
    bool bAny = false;      // whether a cell of the row was drawn (the fill state -999 / 0)
    float fPrevious = 0.0f;
    for (uint32_t c = 0; c < nWidth; ++c)
    {
        const float fRange = core.GetRangeCell(nRow, c);
        const uint16_t nCount = core.GetIntensityCell(nRow, c);
        const std::optional<GraphType> type = settings.eGraphType;
        const bool bDrawn = type == GraphType::Range ? !(fRange == DisplayCore::EMPTY_RANGE ||
                                                         fRange < fMinRange || fRange > fMaxRange)
                            : type == GraphType::Intensity
                                ? nCount != 0
                                : nCount != 0 && !(fRange < fMinRange || fRange > fMaxRange);
        if (!bDrawn)
            continue;
        const float fValue = type == GraphType::Range ? fRange : static_cast<float>(nCount);
        const float fMin = type == GraphType::Range ? fMinRange : fMinCount;
        const float fMax = type == GraphType::Range ? fMaxRange : fMaxCount;
        if (bFill && type != GraphType::Profile && c > nPrevious + 1)
        {
            const float fSteps = static_cast<float>(c - nPrevious);
            for (uint32_t i = nPrevious + 1; i <= c; ++i)
            {
                if (!bAny)
                    continue; // black
                float fStep =
                    fPrevious + (static_cast<float>(i - nPrevious) / fSteps) * (fValue - fPrevious);
                if (type == GraphType::Intensity)
                    fStep = static_cast<float>(static_cast<int32_t>(fStep));
                pixels[i] = shade(fStep, fMin, fMax);
            }
        }
        else
        {
            pixels[c] = shade(fValue, fMin, fMax);
        }
        nPrevious = c;
        fPrevious = fValue;
        bAny = true;
    }
    return pixels;
}

// Reads one image row back from the frame as ReferenceRow lays it out, one entry per drawing
// column, so the two vectors can be compared directly.
std::vector<uint32_t> FrameRowOf(const DisplayCore& core, uint32_t nRow)
{
    std::vector<uint32_t> pixels;
    for (uint32_t c = 0; c < core.GetDrawWidth(); ++c)
        pixels.push_back(core.GetFrame().GetPixel(core.GetDrawX() + c, core.GetDrawY() + nRow));
    return pixels;
}

} // namespace

// The table-driven redraw against the per-cell reference on every kind of scale: ordinary,
// shifted, equal, reversed, tiny and huge limits, NaN limits; images holding values below,
// inside and above the limits, the limits themselves, zeros, infinities and NaN.
TEST_F(DisplayCoreDraw, RedrawMatchesTheScaleCellByCellOnEveryScale)
{
    const float fNaN = std::numeric_limits<float>::quiet_NaN();
    const float fInf = std::numeric_limits<float>::infinity();
    const std::pair<float, float> rangeScales[] = {{0.0f, 10.0f},  {-5.0f, 5.0f}, {2.0f, 2.0f},
                                                   {10.0f, 0.0f},  {0.0f, 1e-3f}, {0.0f, 3e38f},
                                                   {-0.0f, 7.25f}, {fNaN, 10.0f}};
    const std::pair<uint16_t, uint16_t> countScales[] = {
        {0, 1000}, {500, 1000}, {1000, 1000}, {2000, 100}, {0, 65535}, {0, 1}, {3, 7}};
    const float fSpecials[] = {fNaN, fInf, -fInf, 0.0f, -0.0f, 10.0f, 5.0f, -5.0f, 2.0f, 7.25f};
    std::mt19937 random(2718);
    std::uniform_real_distribution<float> range(-12.0f, 12.0f);
    std::uniform_int_distribution<int> count(0, 2000);
    std::uniform_int_distribution<int> special(0, 9);
    for (GraphType eType : {GraphType::Range, GraphType::Intensity, GraphType::Profile})
        for (GraphColor eColor : {GraphColor::Gray, GraphColor::Color})
            for (bool bFill : {false, true})
                for (size_t nScale = 0; nScale < 8; ++nScale)
                {
                    GraphSettings settings = TestSettings(eType, eColor);
                    settings.nProfilePointSize = 2;
                    settings.nProfilePointsPerLos = 3;
                    settings.fMinGraphRange = rangeScales[nScale].first;
                    settings.fMaxGraphRange = rangeScales[nScale].second;
                    settings.nMinIntensity = countScales[nScale % 7].first;
                    settings.nMaxIntensity = countScales[nScale % 7].second;
                    DisplayCore core(1);
                    core.SetPixelFill(bFill);
                    PlaceAndSet(core, 53, 17, settings);
                    for (int nLine = 0; nLine < 20; ++nLine)
                    {
                        std::vector<LosPoints> los(70);
                        for (size_t l = 0; l < los.size(); ++l)
                        {
                            los[l].fValue = -10.0f + 20.0f * static_cast<float>(l) / 69.0f;
                            for (int p = 0; p < 3; ++p)
                            {
                                los[l].ranges.push_back(l % 13 == 0 ? fSpecials[special(random)]
                                                                    : range(random));
                                // Sparse enough that the fill has gaps to bridge.
                                const int n = count(random);
                                los[l].intensities.push_back(static_cast<uint16_t>(n < 400 ? 0
                                                                                   : n % 3 == 0
                                                                                       ? n * 30
                                                                                       : n));
                            }
                        }
                        core.AddScanLine(*MakeScanLine(3, los));
                    }
                    core.RedrawGraph();
                    for (uint32_t nRow = 0; nRow + 1 < core.GetDrawHeight(); ++nRow)
                        ASSERT_EQ(FrameRowOf(core, nRow), ReferenceRow(core, nRow, bFill))
                            << "type " << support::ToName(eType) << ", colour "
                            << support::ToName(eColor) << ", fill " << bFill << ", scale " << nScale
                            << ", row " << nRow;
                }
}
