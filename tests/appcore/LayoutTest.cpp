/*
 * Checks the pixel arithmetic behind the main window: where panes, titles, labels and graphs fall
 * in a client area, how the window's own rectangle is sized, and where the diagnostics window
 * goes. ComputeWindowLayout gets everything it needs as arguments, so those tests compare its
 * result with fixed coordinates. WindowGeometry carries state between calls (current rectangle,
 * upper limits, remembered rectangle, graph type and alignment), so its tests run calls in a set
 * order. LayoutRect holds inclusive edges, whereas WindowRect holds a position and a size; mixing
 * the two shifts a border by one pixel.
 */
#include "app/WindowGeometry.h"
#include "app/WindowLayout.h"
#include "tests/support/GraphNames.h"

#include <gtest/gtest.h>

#include <ostream>

// Gives failed comparisons readable coordinates instead of raw bytes. Both operators stand outside
// the unnamed namespace because gtest finds them by argument-dependent lookup, which searches the
// namespace of the type being printed.
static std::ostream& operator<<(std::ostream& os, const LayoutRect& r)
{
    return os << "(" << r.nLeft << ", " << r.nTop << ", " << r.nRight << ", " << r.nBottom << ")";
}

static std::ostream& operator<<(std::ostream& os, const WindowRect& r)
{
    return os << "[" << r.nX << ", " << r.nY << " " << r.nWidth << " x " << r.nHeight << "]";
}

namespace
{

// Text boxes of 300 x 16 pixels (titles) and 60 x 16 pixels (labels).
const LayoutMetrics kMetrics{16, 300, 60};

const WorkArea kWorkArea{0, 0, 1920, 1040};

// The start-up window on a 1920 x 1040 work area is 1728 x 936; its client area is the same
// size when the window has no decoration.
WindowLayoutRects StartupLayout(GraphType eGraphType, GraphAlignment eGraphAlignment)
{
    return ComputeWindowLayout(1728, 936, eGraphType, eGraphAlignment, kMetrics);
}

// These panes depend on neither graph type nor alignment, so each start-up test repeats the same
// check. The usable area is 20 columns and 10 rows smaller than the client area: 1708 x 926, from
// column 10 to 1717 and down to row 925.
void ExpectCommonPanes(const WindowLayoutRects& r)
{
    EXPECT_EQ(r.panel, (LayoutRect{10, 0, 1717, 159}));
    // The lower panes are stacked up from the bottom: three status lines of 15 rows fill 881 to
    // 925, and the 115 rows above them, 766 to 880, are the status window.
    EXPECT_EQ(r.statusWindow, (LayoutRect{10, 766, 1717, 880}));
    EXPECT_EQ(r.statusWindow.Height(), 115);
    // The status lines run to column 2010, past the right edge of the usable area at 1717; their
    // width does not follow the window.
    EXPECT_EQ(r.statusLine1, (LayoutRect{10, 881, 2010, 895}));
    EXPECT_EQ(r.statusLine2, (LayoutRect{10, 896, 2010, 910}));
    EXPECT_EQ(r.statusLine3, (LayoutRect{10, 911, 2010, 925}));
}

TEST(WindowLayout, RangeGraphsStacked)
{
    // Range and Intensity must give the same layout, so one set of coordinates serves for both.
    for (GraphType eType : {GraphType::Range, GraphType::Intensity})
    {
        const WindowLayoutRects r = StartupLayout(eType, GraphAlignment::Horizontal);
        ExpectCommonPanes(r);
        // Between panel and status window lie 766 - 160 = 606 rows. Two titles and two label rows
        // of 16 pixels plus 4 spare rows take 68, which leaves 538 for both graphs together.
        EXPECT_EQ(r.nGraphH, 538);
        EXPECT_FALSE(r.bShowRangeLabels);
        EXPECT_EQ(r.title1, (LayoutRect{10, 160, 309, 175}));
        // A stacked graph gets half of nGraphH: 538 / 2 = 269 rows, 177 to 445 with both edges
        // counted.
        EXPECT_EQ(r.display1, (LayoutRect{11, 177, 1717, 445}));
        EXPECT_EQ(r.leftLabel1, (LayoutRect{10, 445, 69, 460}));
        EXPECT_EQ(r.rightLabel1, (LayoutRect{1645, 445, 1704, 460}));
        // The second group repeats the first 301 rows lower: title 160 to 461, display 177 to 478,
        // labels 445 to 746.
        EXPECT_EQ(r.title2, (LayoutRect{10, 461, 309, 476}));
        EXPECT_EQ(r.display2, (LayoutRect{11, 478, 1717, 746}));
        EXPECT_EQ(r.leftLabel2, (LayoutRect{10, 746, 69, 761}));
        EXPECT_EQ(r.rightLabel2, (LayoutRect{1645, 746, 1704, 761}));
    }
}

TEST(WindowLayout, RangeGraphsSideBySide)
{
    for (GraphType eType : {GraphType::Range, GraphType::Intensity})
    {
        const WindowLayoutRects r = StartupLayout(eType, GraphAlignment::Vertical);
        ExpectCommonPanes(r);
        // Side by side there is only one title row and one label row, so 2 x 16 + 2 = 34 of the
        // 606 rows go and 572 remain. Here nGraphH is the height of each graph, not of the pair.
        EXPECT_EQ(r.nGraphH, 572);
        EXPECT_FALSE(r.bShowRangeLabels);
        EXPECT_EQ(r.title1, (LayoutRect{10, 160, 309, 175}));
        EXPECT_EQ(r.title2, (LayoutRect{864, 160, 1163, 175}));
        // The 1708 columns are split into two halves of 854 that touch without sharing a column:
        // 10 to 863 and 864 to 1717.
        EXPECT_EQ(r.display1, (LayoutRect{10, 177, 863, 748}));
        EXPECT_EQ(r.display2, (LayoutRect{864, 177, 1717, 748}));
        EXPECT_EQ(r.leftLabel1, (LayoutRect{10, 749, 69, 764}));
        // The right labels do not keep the same distance from their graphs: this one ends 9
        // columns before display 1 does, the other ends 13 columns before the edge of display 2.
        EXPECT_EQ(r.rightLabel1, (LayoutRect{795, 749, 854, 764}));
        EXPECT_EQ(r.leftLabel2, (LayoutRect{865, 749, 924, 764}));
        EXPECT_EQ(r.rightLabel2, (LayoutRect{1645, 749, 1704, 764}));
    }
}

TEST(WindowLayout, ProfileGraphsSideBySide)
{
    const WindowLayoutRects r = StartupLayout(GraphType::Profile, GraphAlignment::Vertical);
    ExpectCommonPanes(r);
    EXPECT_EQ(r.nGraphH, 572);
    EXPECT_TRUE(r.bShowRangeLabels);
    // half = (1708 - 2 x 60) / 2 = 794; head 2 is moved right by 794 + 60.
    EXPECT_EQ(r.title1, (LayoutRect{71, 160, 370, 175}));
    // The range labels need a column of their own, 60 pixels wide, left of each graph. That is why
    // titles and displays of head 1 start at 71 here and not at 10 or 11.
    EXPECT_EQ(r.upperLabel1, (LayoutRect{10, 176, 69, 191}));
    EXPECT_EQ(r.lowerLabel1, (LayoutRect{10, 730, 69, 745}));
    EXPECT_EQ(r.leftLabel1, (LayoutRect{71, 746, 130, 761}));
    EXPECT_EQ(r.rightLabel1, (LayoutRect{794, 746, 853, 761}));
    EXPECT_EQ(r.title2, (LayoutRect{925, 160, 1224, 175}));
    EXPECT_EQ(r.upperLabel2, (LayoutRect{864, 176, 923, 191}));
    EXPECT_EQ(r.lowerLabel2, (LayoutRect{864, 730, 923, 745}));
    EXPECT_EQ(r.leftLabel2, (LayoutRect{925, 746, 984, 761}));
    EXPECT_EQ(r.rightLabel2, (LayoutRect{1648, 746, 1707, 761}));
    // Each display is 794 columns wide: 71 to 864 and 924 to 1717. Display 2 starts one column
    // before title 2, at 924 and not 925.
    EXPECT_EQ(r.display1, (LayoutRect{71, 177, 864, 748}));
    EXPECT_EQ(r.display2, (LayoutRect{924, 177, 1717, 748}));
}

TEST(WindowLayout, ProfileGraphsStacked)
{
    const WindowLayoutRects r = StartupLayout(GraphType::Profile, GraphAlignment::Horizontal);
    ExpectCommonPanes(r);
    EXPECT_EQ(r.nGraphH, 538);
    EXPECT_TRUE(r.bShowRangeLabels);
    EXPECT_EQ(r.title1, (LayoutRect{71, 160, 370, 175}));
    EXPECT_EQ(r.upperLabel1, (LayoutRect{10, 176, 69, 191}));
    EXPECT_EQ(r.lowerLabel1, (LayoutRect{10, 427, 69, 442}));
    EXPECT_EQ(r.leftLabel1, (LayoutRect{71, 443, 130, 458}));
    EXPECT_EQ(r.rightLabel1, (LayoutRect{1646, 443, 1705, 458}));
    // The second group does not move as one block. Title 2 and upper label 2 lie 299 rows below
    // their counterparts (160 to 459, 176 to 475), while the lower, left and right labels and the
    // displays lie 301 rows below (427 to 728, 177 to 478).
    EXPECT_EQ(r.title2, (LayoutRect{71, 459, 370, 474}));
    EXPECT_EQ(r.upperLabel2, (LayoutRect{10, 475, 69, 490}));
    EXPECT_EQ(r.lowerLabel2, (LayoutRect{10, 728, 69, 743}));
    EXPECT_EQ(r.leftLabel2, (LayoutRect{71, 744, 130, 759}));
    EXPECT_EQ(r.rightLabel2, (LayoutRect{1646, 744, 1705, 759}));
    EXPECT_EQ(r.display1, (LayoutRect{71, 177, 1717, 445}));
    EXPECT_EQ(r.display2, (LayoutRect{71, 478, 1717, 746}));
}

TEST(WindowLayout, RangeLabelsShownOnlyForProfileGraphs)
{
    const std::pair<GraphType, bool> cases[] = {{GraphType::Range, false},
                                                {GraphType::Profile, true},
                                                {GraphType::Intensity, false},
                                                {GraphType::Profile, true}};
    // Crossing the types with both alignments shows that the flag follows the type alone.
    for (const auto& [eType, bShown] : cases)
        for (GraphAlignment eAlign : {GraphAlignment::Horizontal, GraphAlignment::Vertical})
            EXPECT_EQ(ComputeWindowLayout(1200, 800, eType, eAlign, kMetrics).bShowRangeLabels,
                      bShown)
                << support::ToName(eType);
}

TEST(WindowLayout, SmallestWindowStillGivesTheGraphsRoom)
{
    // 510 x 440 without decoration: client 490 x 430 usable.
    const WindowLayoutRects stacked =
        ComputeWindowLayout(510, 440, GraphType::Range, GraphAlignment::Horizontal, kMetrics);
    EXPECT_EQ(stacked.panel, (LayoutRect{10, 0, 499, 159}));
    // Usable height is 430, so the status window starts at 430 - 45 - 115 = 270.
    EXPECT_EQ(stacked.statusWindow, (LayoutRect{10, 270, 499, 384}));
    // From 160 to 270 there are 110 rows; less the 68 rows for titles and labels of stacked
    // graphs, 42 remain, or 21 for each graph.
    EXPECT_EQ(stacked.nGraphH, 42);
    EXPECT_EQ(stacked.display1, (LayoutRect{11, 177, 499, 197}));
    const WindowLayoutRects sideBySide =
        ComputeWindowLayout(510, 440, GraphType::Profile, GraphAlignment::Vertical, kMetrics);
    // Side by side only 34 of the 110 rows are lost, so each graph gets 76.
    EXPECT_EQ(sideBySide.nGraphH, 76);
    EXPECT_EQ(sideBySide.display1.Height(), 76);
}

// A client area too small for the graphs gives them no height and never a negative size.
TEST(WindowLayout, TooSmallClientAreaGivesEmptyGraphs)
{
    // Taller text of 20 pixels uses up the room. The status window starts at 390 - 45 - 115 = 230,
    // which leaves 70 rows, but titles and labels need 4 x 20 + 4 = 84; the result of -14 is held
    // at 0.
    const LayoutMetrics big{20, 300, 60};
    const WindowLayoutRects r =
        ComputeWindowLayout(490, 400, GraphType::Range, GraphAlignment::Horizontal, big);
    EXPECT_EQ(r.nGraphH, 0);
    // With inclusive edges an empty rectangle has its bottom one row above its top, so Height()
    // gives 0.
    EXPECT_EQ(r.display1.nBottom, r.display1.nTop - 1);
    EXPECT_EQ(r.display1.Height(), 0);
    EXPECT_EQ(r.display2.Height(), 0);

    // Narrower than two labels: the side-by-side profile displays would be inverted.
    const WindowLayoutRects narrow = ComputeWindowLayout(
        100, 600, GraphType::Profile, GraphAlignment::Vertical, LayoutMetrics{16, 300, 80});
    // Half the width would be (80 - 2 x 80) / 2 = -40, so the right edge falls left of the left
    // one. The edges stay inverted in the rectangle; it is Width() that reports 0, so callers
    // should ask it rather than subtract edges.
    EXPECT_LT(narrow.display1.nRight, narrow.display1.nLeft);
    EXPECT_EQ(narrow.display1.Width(), 0);
    EXPECT_EQ(narrow.display2.Width(), 0);

    // Even a client area of 0 x 0, smaller than the margins, must yield zero sizes.
    const WindowLayoutRects nothing =
        ComputeWindowLayout(0, 0, GraphType::Intensity, GraphAlignment::Vertical, kMetrics);
    EXPECT_EQ(nothing.nGraphH, 0);
    EXPECT_EQ(nothing.panel.Width(), 0);
    EXPECT_EQ(nothing.display1.Width(), 0);
    EXPECT_EQ(nothing.display1.Height(), 0);
}

// A panel higher than its strip (it scrolls, with its bar below the strip) keeps the titles and
// the graphs below it: the first title and graph move down by the extra rows, the graphs share
// the loss, the status window stays.
TEST(WindowLayout, HigherPanelMovesTitlesAndGraphsBelowIt)
{
    LayoutMetrics higher = kMetrics;
    // kMetrics leaves nPanelH at its default, which gives a panel as high as the strip. Fourteen
    // rows more make the panel end at row 173 instead of 159.
    higher.nPanelH = PANEL_STRIP_HEIGHT + 14;
    for (GraphType eType : {GraphType::Range, GraphType::Profile})
    {
        for (GraphAlignment eAlign : {GraphAlignment::Horizontal, GraphAlignment::Vertical})
        {
            SCOPED_TRACE(support::ToName(eType) + " " + support::ToName(eAlign));
            const WindowLayoutRects strip = ComputeWindowLayout(1280, 800, eType, eAlign, kMetrics);
            const WindowLayoutRects r = ComputeWindowLayout(1280, 800, eType, eAlign, higher);
            EXPECT_EQ(strip.panel.Height(), PANEL_STRIP_HEIGHT);
            EXPECT_EQ(r.panel, (LayoutRect{10, 0, 1269, 173}));
            EXPECT_EQ(r.statusWindow, strip.statusWindow);
            // nGraphH drops by the full 14 rows in both alignments. Stacked graphs split that
            // loss, 7 rows each, while graphs side by side lose 14 rows each.
            EXPECT_EQ(r.nGraphH, strip.nGraphH - 14);
            EXPECT_EQ(r.title1.nTop, strip.title1.nTop + 14);
            EXPECT_EQ(r.title1.nTop, r.panel.nBottom + 1);
            EXPECT_EQ(r.display1.nTop, strip.display1.nTop + 14);
            for (const LayoutRect& below : {r.title2, r.display2, r.leftLabel1, r.rightLabel2})
            {
                EXPECT_GT(below.nTop, r.panel.nBottom);
                EXPECT_LE(below.nBottom, strip.statusWindow.nTop);
            }
        }
    }
    // The panel width is the client width less 20 columns of margin; for 10 that would be -10, and
    // it is held at 0.
    EXPECT_EQ(LayoutPanelWidth(1280), 1260);
    EXPECT_EQ(LayoutPanelWidth(10), 0);
}

TEST(WindowGeometry, StartsAtNinetyPercentOfTheWorkArea)
{
    WindowGeometry geometry;
    // An empty rectangle stands for no kept size, so the window takes 90 % of the work area: 1920
    // x 0.9 = 1728 and 1040 x 0.9 = 936. The same call records the full work area as the limits
    // for growing.
    const WindowRect rect =
        geometry.ApplyWindowSize({}, kWorkArea, GraphType::Profile, GraphAlignment::Vertical);
    EXPECT_EQ(rect, (WindowRect{0, 0, 1728, 936}));
    EXPECT_EQ(geometry.GetCurrentRect(), rect);
    EXPECT_EQ(geometry.GetMaxW(), 1920);
    EXPECT_EQ(geometry.GetMaxH(), 1040);
    EXPECT_EQ(geometry.GetGraphType(), GraphType::Profile);
    EXPECT_EQ(geometry.GetGraphAlignment(), GraphAlignment::Vertical);
}

TEST(WindowGeometry, KeepsASizeItWasGiven)
{
    WindowGeometry geometry;
    EXPECT_EQ(geometry.ApplyWindowSize({}, kWorkArea, GraphType::Range, GraphAlignment::Horizontal),
              (WindowRect{0, 0, 1728, 936}));
    // This window is wider and higher than the 800 x 600 work area passed with it, and still comes
    // back unchanged: a kept size is not fitted to the screen.
    const WindowRect kept{40, 50, 1000, 700};
    EXPECT_EQ(geometry.ApplyWindowSize(kept, WorkArea{0, 0, 800, 600}, GraphType::Intensity,
                                       GraphAlignment::Horizontal),
              kept);
    EXPECT_EQ(geometry.GetMaxW(), 1920); // the limits of the start-up stay
    // A width or a height of zero means no size was kept.
    EXPECT_EQ(geometry.ApplyWindowSize({5, 5, 0, 700}, WorkArea{0, 0, 1000, 500}, GraphType::Range,
                                       GraphAlignment::Horizontal),
              (WindowRect{0, 0, 900, 450}));
}

TEST(WindowGeometry, ShrinkStopsAtTheMinimum)
{
    WindowGeometry geometry;
    // Ninety percent of 560 x 480 is 504 x 432, below the minimum in both directions, so the
    // result is 510 x 440. The position stays, and the alignment passed in replaces the stored
    // one.
    geometry.SetWindowGeometry({20, 30, 560, 480}, GraphType::Range, GraphAlignment::Horizontal);
    EXPECT_EQ(geometry.ShrinkWindow(GraphType::Range, GraphAlignment::Vertical),
              (WindowRect{20, 30, 510, 440}));
    EXPECT_EQ(geometry.GetGraphAlignment(), GraphAlignment::Vertical);
    EXPECT_EQ(geometry.ShrinkWindow(GraphType::Range, GraphAlignment::Vertical),
              (WindowRect{20, 30, 510, 440}));
    geometry.SetWindowGeometry({0, 0, 1000, 800}, GraphType::Range, GraphAlignment::Horizontal);
    EXPECT_EQ(geometry.ShrinkWindow(GraphType::Range, GraphAlignment::Horizontal),
              (WindowRect{0, 0, 900, 720}));
}

TEST(WindowGeometry, GrowNeverExceedsTheWorkArea)
{
    WindowGeometry geometry;
    // Growing is limited by the work area recorded here, so this call has to come first.
    geometry.ApplyWindowSize({}, kWorkArea, GraphType::Range, GraphAlignment::Horizontal);
    // One step adds 10 % and drops the fraction: 1728 gives 1900.8, so 1900, and 936 gives 1029.6,
    // so 1029. The next step would reach 2090 x 1131 and stops at the limits.
    EXPECT_EQ(geometry.GrowWindow(GraphType::Range, GraphAlignment::Horizontal),
              (WindowRect{0, 0, 1900, 1029}));
    EXPECT_EQ(geometry.GrowWindow(GraphType::Range, GraphAlignment::Horizontal),
              (WindowRect{0, 0, 1920, 1040}));
    EXPECT_EQ(geometry.GrowWindow(GraphType::Range, GraphAlignment::Horizontal),
              (WindowRect{0, 0, 1920, 1040}));
}

TEST(WindowGeometry, ResizeBelowTheMinimumIsCorrected)
{
    struct Case
    {
        WindowRect in;
        WindowRect out;
    };
    // Width and height are judged separately. A value below the minimum is raised to 110 % of it,
    // 510 to 561 and 440 to 484, not to the minimum itself; exactly 510 x 440 is left alone.
    const Case cases[] = {
        {{100, 50, 500, 600}, {100, 50, 561, 600}}, {{100, 50, 800, 430}, {100, 50, 800, 484}},
        {{0, 0, 10, 10}, {0, 0, 561, 484}},         {{0, 0, 510, 440}, {0, 0, 510, 440}},
        {{0, 0, 509, 439}, {0, 0, 561, 484}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowGeometry::EnforceMinimumSize(c.in), c.out) << c.in;
}

TEST(WindowGeometry, MinimumAndMaximumAreRestored)
{
    WindowGeometry geometry;
    geometry.SetWindowGeometry({30, 40, 1200, 900}, GraphType::Range, GraphAlignment::Horizontal);
    // The rectangle in use is remembered before the minimum size replaces it, and
    // RestoreWindowSize hands it back with its position.
    EXPECT_EQ(geometry.MinimiseWindowSize(GraphType::Range, GraphAlignment::Horizontal),
              (WindowRect{0, 0, 510, 440}));
    EXPECT_EQ(geometry.RestoreWindowSize(GraphType::Range, GraphAlignment::Horizontal),
              (WindowRect{30, 40, 1200, 900}));
    EXPECT_EQ(geometry.GetCurrentRect(), (WindowRect{30, 40, 1200, 900}));

    EXPECT_EQ(
        geometry.MaximiseWindowSize(kWorkArea, GraphType::Intensity, GraphAlignment::Vertical),
        (WindowRect{0, 0, 1920, 1040}));
    // The type and alignment given to the restore win over those given when maximising.
    EXPECT_EQ(geometry.RestoreWindowSize(GraphType::Profile, GraphAlignment::Horizontal),
              (WindowRect{30, 40, 1200, 900}));
    EXPECT_EQ(geometry.GetGraphType(), GraphType::Profile);
    // Repeated restores do not grow the window.
    EXPECT_EQ(geometry.MinimiseWindowSize(GraphType::Range, GraphAlignment::Horizontal),
              (WindowRect{0, 0, 510, 440}));
    EXPECT_EQ(geometry.RestoreWindowSize(GraphType::Range, GraphAlignment::Horizontal),
              (WindowRect{30, 40, 1200, 900}));
}

TEST(WindowGeometry, RestoreBeforeMinimumOrMaximumChangesNothing)
{
    WindowGeometry geometry;
    geometry.ApplyWindowSize({}, kWorkArea, GraphType::Range, GraphAlignment::Horizontal);
    // With nothing remembered the result is nullopt, and the type and alignment passed in are
    // ignored as well.
    EXPECT_EQ(geometry.RestoreWindowSize(GraphType::Intensity, GraphAlignment::Vertical),
              std::nullopt);
    EXPECT_EQ(geometry.GetCurrentRect(), (WindowRect{0, 0, 1728, 936}));
    EXPECT_EQ(geometry.GetGraphType(), GraphType::Range);
}

TEST(WindowGeometry, SizeOperationsStartFromTheRectangleLastRead)
{
    WindowGeometry geometry;
    geometry.ApplyWindowSize({}, kWorkArea, GraphType::Range, GraphAlignment::Horizontal);
    // Without this call the shrink would start from 1728 x 936; the rectangle read back from the
    // window makes it 1000 to 900 and 600 to 540.
    geometry.SetCurrentRect({100, 100, 1000, 600}); // the operator moved and resized the window
    EXPECT_EQ(geometry.ShrinkWindow(GraphType::Range, GraphAlignment::Horizontal),
              (WindowRect{100, 100, 900, 540}));
}

// The diagnostics window (1240 x 650 with its frame) on common screens, beside a main window at
// its start-up size, maximised and made small: always inside the work area and clear of the scan
// buttons; right of the main window where there is room, else below the panel, clear of it too.
TEST(DiagnosticsPlacement, FitsTheWorkAreaAndKeepsThePanelFree)
{
    // The area starting at row 27 catches placements computed as if the work area began at the
    // origin.
    const WorkArea works[] = {{0, 0, 1024, 768},  {0, 0, 1280, 800},  {0, 0, 1366, 768},
                              {0, 0, 1920, 1040}, {0, 27, 1280, 773}, {0, 0, 800, 600},
                              {0, 0, 2560, 1400}};
    const int32_t nCaption = 30; // the main window's title bar
    for (const WorkArea& work : works)
    {
        for (int nPercent : {90, 100, 48})
        {
            SCOPED_TRACE(testing::Message()
                         << work.nWidth << " x " << work.nHeight << ", main " << nPercent << " %");
            const WindowRect main{work.nLeft, work.nTop, work.nWidth * nPercent / 100,
                                  work.nHeight * nPercent / 100};
            // Beside a main window that leaves room for the whole width.
            const bool bRightOfMain = main.nWidth + DiagnosticsPlacement::GAP + 1240 <= work.nWidth;
            const WindowRect panel{main.nX + 10, main.nY + nCaption, main.nWidth - 20, 174};
            const WindowRect keepFree{main.nX + 16, main.nY + nCaption + 6, 170, 115};
            const WindowRect place =
                DiagnosticsPlacement::Place(work, main, panel, keepFree, 1240, 650);
            EXPECT_GE(place.nX, work.nLeft) << place;
            EXPECT_GE(place.nY, work.nTop) << place;
            EXPECT_LE(place.nX + place.nWidth, work.Right()) << place;
            EXPECT_LE(place.nY + place.nHeight, work.Bottom()) << place;
            EXPECT_EQ(place.nWidth, std::min(1240, work.nWidth)) << place;
            EXPECT_GE(place.nHeight, DiagnosticsPlacement::MIN_HEIGHT) << place;
            EXPECT_LE(place.nHeight, 650) << place;
            // Edges that merely touch do not count as an overlap, since position plus size is the
            // first pixel outside.
            const auto intersects = [&place](const WindowRect& r)
            {
                return place.nX < r.nX + r.nWidth && r.nX < place.nX + place.nWidth &&
                       place.nY < r.nY + r.nHeight && r.nY < place.nY + place.nHeight;
            };
            EXPECT_FALSE(intersects(panel)) << place;
            EXPECT_FALSE(intersects(keepFree)) << place;
            // Where there is no room on the right the window may cover part of the main window,
            // but neither the panel nor the scan buttons.
            EXPECT_EQ(!intersects(main), bRightOfMain) << place;
            EXPECT_EQ(place.nX, bRightOfMain ? main.nX + main.nWidth + 8 : work.nLeft) << place;
        }
    }
}

// A work area too low for the window below the panel: it goes right of the scan buttons, at the
// top of the work area, as large as the work area allows.
TEST(DiagnosticsPlacement, LowWorkAreaPutsItRightOfTheScanButtons)
{
    const WorkArea work{0, 0, 1600, 420};
    const WindowRect main{0, 0, 1600, 420};
    const WindowRect panel{10, 30, 1580, 174};
    const WindowRect keepFree{16, 36, 170, 115};
    // The scan buttons end at 16 + 170 = 186; with a gap of 8 the window starts at 194 and takes
    // the full 420 rows.
    EXPECT_EQ(DiagnosticsPlacement::Place(work, main, panel, keepFree, 1240, 650),
              (WindowRect{194, 0, 1240, 420}));
    // Where the screen is narrower than the scan buttons and the window, it keeps to the screen.
    EXPECT_EQ(
        DiagnosticsPlacement::Place(WorkArea{0, 0, 1300, 420}, main, panel, keepFree, 1240, 650),
        (WindowRect{60, 0, 1240, 420}));
}

} // namespace
