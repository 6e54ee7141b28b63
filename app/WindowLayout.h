#pragma once
// Where the main window puts its panes and texts: the control panel strip at the top, the two
// graph displays (stacked or side by side), the status window near the bottom, the graph titles,
// the axis labels and the three status lines. Everything is in the main window's client
// coordinates, origin (0, 0), in pixels; rectangles are inclusive.

#include "display/GraphModes.h"

#include <algorithm>
#include <cstdint>

struct LayoutRect
{
    int32_t nLeft = 0;
    int32_t nTop = 0;
    int32_t nRight = -1; // inclusive; right = left - 1 is an empty rectangle
    int32_t nBottom = -1;

    // Width and height never go below zero, however far right or bottom lie before left or top.
    int32_t Width() const { return std::max<int32_t>(0, nRight - nLeft + 1); }
    int32_t Height() const { return std::max<int32_t>(0, nBottom - nTop + 1); }

    static LayoutRect FromSize(int32_t nLeft, int32_t nTop, int32_t nWidth, int32_t nHeight)
    {
        return {nLeft, nTop, nLeft + nWidth - 1, nTop + nHeight - 1};
    }

    bool operator==(const LayoutRect&) const = default;
};

// Height of the control panel's strip of controls, pixels; the graph titles start below it.
inline constexpr int32_t PANEL_STRIP_HEIGHT = 160;

// Sizes of the text boxes, measured once from the main window's fonts, and the height of the
// control panel at the width it is given.
struct LayoutMetrics
{
    int32_t nTitleH = 16;  // height of a graph title and of every axis label
    int32_t nTitleW = 300; // width of a graph title
    int32_t nLabelW = 60;  // width of an axis label
    // The strip, and below it a scroll bar where the panel's controls are wider than its width.
    int32_t nPanelH = PANEL_STRIP_HEIGHT;
};

struct WindowLayoutRects
{
    LayoutRect panel;
    LayoutRect statusWindow;
    LayoutRect display1;
    LayoutRect display2;
    LayoutRect statusLine1;        // system line
    LayoutRect statusLine2;        // head 1 line
    LayoutRect statusLine3;        // head 2 line
    LayoutRect title1;             // head 1's graph title
    LayoutRect title2;             // head 2's
    LayoutRect leftLabel1;         // head 1 cross-track axis, left end
    LayoutRect rightLabel1;        // head 1 cross-track axis, right end
    LayoutRect leftLabel2;         // head 2 cross-track axis, left end
    LayoutRect rightLabel2;        // head 2 cross-track axis, right end
    LayoutRect upperLabel1;        // head 1 range axis, upper end
    LayoutRect lowerLabel1;        // head 1 range axis, lower end
    LayoutRect upperLabel2;        // head 2 range axis, upper end
    LayoutRect lowerLabel2;        // head 2 range axis, lower end
    bool bShowRangeLabels = false; // profile graphs only
    int32_t nGraphH = 0;           // height left to the graphs and their texts, never negative
};

// The control panel's width in a client area nClientW pixels wide.
int32_t LayoutPanelWidth(int32_t nClientW);

// The panes for a client area of nClientW x nClientH pixels. Profile graphs have an arrangement
// of their own, range and intensity graphs share one; Vertical puts the graphs side by side,
// Horizontal stacks them.
WindowLayoutRects ComputeWindowLayout(int32_t nClientW, int32_t nClientH, GraphType eGraphType,
                                      GraphAlignment eGraphAlignment, const LayoutMetrics& metrics);
