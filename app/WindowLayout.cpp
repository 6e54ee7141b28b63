/*
 * Turns the client area's size and the measured text sizes into the rectangles of the main
 * window's panes and texts, without keeping any state. The panel is placed from the top, the
 * status window and status lines from the bottom, and the graphs share what is left between them.
 * One of four branches, chosen by profile or not and side by side or stacked, then places the
 * displays, titles and labels. Many rectangles are derived from ones set earlier, so the order of
 * the assignments matters.
 */
#include "app/WindowLayout.h"

namespace
{

// The status window's height and its distance from the client area's bottom, the status lines'
// height and width, in pixels.
constexpr int32_t STATUS_WINDOW_HEIGHT = 115;
// Room for the three status lines below the status window: 3 x 15 = 45, plus 1 because the bottom
// edge is inclusive.
constexpr int32_t STATUS_WINDOW_BOTTOM_MARGIN = 46;
constexpr int32_t STATUS_LINE_HEIGHT = 15;
constexpr int32_t STATUS_LINE_LEFT = 10;
// Fixed, whatever the client width, so a status line's box can reach past the right edge of the
// window.
constexpr int32_t STATUS_LINE_WIDTH = 2001;
// Margins of the usable area inside the client area.
constexpr int32_t CLIENT_LEFT_MARGIN = 10;
// Both sides together: 10 on the left, as CLIENT_LEFT_MARGIN, and 10 on the right.
constexpr int32_t CLIENT_WIDTH_MARGIN = 20;
constexpr int32_t CLIENT_HEIGHT_MARGIN = 10;
LayoutRect At(int32_t nLeft, int32_t nTop, int32_t nWidth, int32_t nHeight)
{
    return LayoutRect::FromSize(nLeft, nTop, nWidth, nHeight);
}

// A box of the given size whose right edge (inclusive) is at nRight.
LayoutRect RightAt(int32_t nRight, int32_t nTop, int32_t nWidth, int32_t nHeight)
{
    // The + 1 is due to the inclusive edges: right edge 996 and width 60 give columns 937 to 996.
    return {nRight - nWidth + 1, nTop, nRight, nTop + nHeight - 1};
}

LayoutRect MovedRight(const LayoutRect& rect, int32_t nBy)
{
    return {rect.nLeft + nBy, rect.nTop, rect.nRight + nBy, rect.nBottom};
}

} // namespace

// ComputeWindowLayout takes its panel width from here too, so a caller can ask for the width
// first, find the panel height for it and pass that in as nPanelH. Client areas up to 20 pixels
// wide give 0.
int32_t LayoutPanelWidth(int32_t nClientW)
{
    return std::max<int32_t>(0, nClientW - CLIENT_WIDTH_MARGIN);
}

WindowLayoutRects ComputeWindowLayout(int32_t nClientW, int32_t nClientH, GraphType eGraphType,
                                      GraphAlignment eGraphAlignment, const LayoutMetrics& metrics)
{
    const bool bVertical = eGraphAlignment == GraphAlignment::Vertical;
    const bool bProfile = eGraphType == GraphType::Profile;
    // Negative metrics count as zero, so a text box is at worst empty (right = left - 1).
    const int32_t nTitleH = std::max<int32_t>(0, metrics.nTitleH);
    const int32_t nTitleW = std::max<int32_t>(0, metrics.nTitleW);
    const int32_t nLabelW = std::max<int32_t>(0, metrics.nLabelW);

    // The usable area; the window origin is the client origin, without border or caption.
    const int32_t clientX = CLIENT_LEFT_MARGIN;
    const int32_t clientY = 0;
    const int32_t clientW = LayoutPanelWidth(nClientW);
    const int32_t clientH = std::max<int32_t>(0, nClientH - CLIENT_HEIGHT_MARGIN);

    WindowLayoutRects r;
    // Without profile graphs the four range labels keep their default, empty rectangles, as the
    // first two branches never set them.
    r.bShowRangeLabels = bProfile;
    const int32_t nPanelH = std::max<int32_t>(0, metrics.nPanelH);
    r.panel = {clientX, clientY, clientX + clientW - 1, clientY + nPanelH - 1};
    // The graph titles take the first row below the panel, whatever its height.
    const int32_t nTitleTop = r.panel.nBottom + 1;

    r.statusWindow.nLeft = r.panel.nLeft;
    r.statusWindow.nRight = r.panel.nRight;
    // For a client height of 800, clientH is 790 and the status window takes rows 630 to 744.
    r.statusWindow.nBottom = clientY + clientH - STATUS_WINDOW_BOTTOM_MARGIN;
    r.statusWindow.nTop = r.statusWindow.nBottom - (STATUS_WINDOW_HEIGHT - 1);

    // Stacked upwards from the bottom, each line resting on the one below: for clientH 790 the
    // tops are 775, 760 and 745, the last directly under the status window.
    r.statusLine3 =
        At(STATUS_LINE_LEFT, clientH - STATUS_LINE_HEIGHT, STATUS_LINE_WIDTH, STATUS_LINE_HEIGHT);
    r.statusLine2 = At(STATUS_LINE_LEFT, r.statusLine3.nTop - STATUS_LINE_HEIGHT, STATUS_LINE_WIDTH,
                       STATUS_LINE_HEIGHT);
    r.statusLine1 = At(STATUS_LINE_LEFT, r.statusLine2.nTop - STATUS_LINE_HEIGHT, STATUS_LINE_WIDTH,
                       STATUS_LINE_HEIGHT);

    // The rows strictly between panel and status window: 630 - 159 - 1 = 470 for a panel 160 high.
    const int32_t nGap = r.statusWindow.nTop - r.panel.nBottom - 1;
    // Side by side, the graphs share one row of titles and one of axis labels; stacked, each graph
    // needs its own two. With 16-pixel texts, 470 rows leave 436 or 402 for the graphs.
    const int32_t nTitleRows = bVertical ? 2 * nTitleH + 2 : 4 * nTitleH + 4;
    // A window too small for the graphs gives them no height rather than a negative one.
    const int32_t graphH = std::max<int32_t>(0, nGap - nTitleRows);
    r.nGraphH = graphH;

    // Leaves one free row under the title: a title on rows 160 to 175 puts the display at 177.
    const int32_t nDisplayTop = r.panel.nBottom + nTitleH + 2;

    if (!bProfile && !bVertical)
    {
        r.title1 = At(10, nTitleTop, nTitleW, nTitleH);
        r.display1 = {r.panel.nLeft + 1, nDisplayTop, r.panel.nRight, nDisplayTop + graphH / 2 - 1};
        const int32_t nLabels1Top = r.title1.nBottom + graphH / 2 + 1;
        r.leftLabel1 = At(10, nLabels1Top, nLabelW, nTitleH);
        r.rightLabel1 = RightAt(clientW - 4, nLabels1Top, nLabelW, nTitleH);
        r.title2 = At(10, r.leftLabel1.nBottom + 1, nTitleW, nTitleH);
        // Skips head 1's label row and head 2's title, and again leaves one free row under that
        // title.
        const int32_t nDisplay2Top = r.display1.nBottom + 2 * nTitleH + 1;
        r.display2 = {r.display1.nLeft, nDisplay2Top, r.display1.nRight,
                      nDisplay2Top + graphH / 2 - 1};
        const int32_t nLabels2Top = r.title2.nBottom + graphH / 2 + 1;
        r.leftLabel2 = At(10, nLabels2Top, nLabelW, nTitleH);
        r.rightLabel2 = RightAt(clientW - 4, nLabels2Top, nLabelW, nTitleH);
    }
    else if (!bProfile && bVertical)
    {
        r.title1 = At(10, nTitleTop, nTitleW, nTitleH);
        r.title2 = At(clientW / 2 + 10, nTitleTop, nTitleW, nTitleH);
        // Each display is clientW / 2 wide, one set from the panel's left edge and one from its
        // right. An odd clientW therefore leaves one free column in the middle.
        r.display1 = {r.panel.nLeft, nDisplayTop, r.panel.nLeft + clientW / 2 - 1,
                      nDisplayTop + graphH - 1};
        r.display2 = {r.panel.nRight - clientW / 2 + 1, nDisplayTop, r.panel.nRight,
                      r.display1.nBottom};
        const int32_t nLabelsTop = r.title1.nBottom + graphH + 2;
        r.leftLabel1 = At(10, nLabelsTop, nLabelW, nTitleH);
        r.rightLabel1 = RightAt(clientW / 2, nLabelsTop, nLabelW, nTitleH);
        r.leftLabel2 = At(clientW / 2 + 11, nLabelsTop, nLabelW, nTitleH);
        r.rightLabel2 = RightAt(clientW - 4, nLabelsTop, nLabelW, nTitleH);
    }
    else if (bProfile && bVertical)
    {
        // The width left to one graph beside its column of range labels: 440 for clientW 1000 and
        // labels 60 wide.
        const int32_t half = (clientW - 2 * nLabelW) / 2;
        r.title1 = At(nLabelW + 11, nTitleTop, nTitleW, nTitleH);
        r.upperLabel1 = At(10, r.title1.nBottom + 1, nLabelW, nTitleH);
        r.lowerLabel1 = At(10, r.title1.nTop + graphH - 2, nLabelW, nTitleH);
        r.leftLabel1 = At(r.title1.nLeft, r.lowerLabel1.nBottom + 1, nLabelW, nTitleH);
        r.rightLabel1 = RightAt(r.title1.nLeft + half - 12, r.leftLabel1.nTop, nLabelW, nTitleH);

        // Head 2's texts are head 1's moved right by one label column and one graph, here 60 + 440
        // = 500, so both heads' texts stay on the same rows.
        const int32_t nShift = half + nLabelW;
        r.title2 = MovedRight(r.title1, nShift);
        r.upperLabel2 = MovedRight(r.upperLabel1, nShift);
        r.lowerLabel2 = MovedRight(r.lowerLabel1, nShift);
        r.leftLabel2 = MovedRight(r.leftLabel1, nShift);
        r.rightLabel2 = MovedRight(r.rightLabel1, nShift);

        const int32_t nDisplay1Left = r.panel.nLeft + nLabelW + 1;
        // The label column is taken off both halves: for clientW 1000 the displays are columns 71
        // to 510 and 570 to 1009, each 440 wide.
        r.display1 = {nDisplay1Left, nDisplayTop, nDisplay1Left + clientW / 2 - 1 - nLabelW,
                      nDisplayTop + graphH - 1};
        r.display2 = {r.panel.nRight - clientW / 2 + nLabelW + 1, nDisplayTop, r.panel.nRight,
                      r.display1.nBottom};
    }
    else // profile graphs, stacked
    {
        // The texts form one chain downwards, each top taken from the text above, so a changed
        // offset moves everything after it. With graphH 402 and 16-pixel texts the tops are 160
        // for the title, 176 and 359 for the range labels, 375 for the cross-track labels and 391
        // for the second title.
        r.title1 = At(nLabelW + 11, nTitleTop, nTitleW, nTitleH);
        r.upperLabel1 = At(10, r.title1.nBottom + 1, nLabelW, nTitleH);
        r.lowerLabel1 = At(10, r.upperLabel1.nTop + graphH / 2 - nTitleH - 2, nLabelW, nTitleH);
        r.leftLabel1 = At(r.title1.nLeft, r.lowerLabel1.nBottom + 1, nLabelW, nTitleH);
        r.rightLabel1 = RightAt(clientW - 3, r.leftLabel1.nTop, nLabelW, nTitleH);

        r.title2 = At(r.title1.nLeft, r.leftLabel1.nBottom + 1, nTitleW, nTitleH);
        r.upperLabel2 = At(10, r.title2.nBottom + 1, nLabelW, nTitleH);
        r.lowerLabel2 = At(10, r.upperLabel2.nTop + graphH / 2 - nTitleH, nLabelW, nTitleH);
        r.leftLabel2 = At(r.title1.nLeft, r.lowerLabel2.nBottom + 1, nLabelW, nTitleH);
        r.rightLabel2 = RightAt(clientW - 3, r.leftLabel2.nTop, nLabelW, nTitleH);

        // Starts right of the range label column, in the same column as the title: 10 + 60 + 1 =
        // 71.
        r.display1 = {r.panel.nLeft + nLabelW + 1, nDisplayTop, r.panel.nRight,
                      nDisplayTop + graphH / 2 - 1};
        const int32_t nDisplay2Top = r.display1.nBottom + 2 * nTitleH + 1;
        r.display2 = {r.display1.nLeft, nDisplay2Top, r.display1.nRight,
                      nDisplay2Top + graphH / 2 - 1};
    }
    return r;
}
