/*
 * Computes the frame rectangles of the main window and of the diagnostics window; it moves no
 * window itself. The size operations start from m_current or from a fixed size, record their
 * result with the graph type and alignment through SetWindowGeometry, and return it for the caller
 * to apply. The minimum and maximum operations also keep the previous rectangle in m_saved, which
 * the restore operation reads. EnforceMinimumSize and DiagnosticsPlacement::Place depend on their
 * arguments alone.
 */
#include "app/WindowGeometry.h"

#include <algorithm>

WindowRect WindowGeometry::ApplyWindowSize(const WindowRect& panelRect, const WorkArea& workArea,
                                           GraphType eGraphType, GraphAlignment eGraphAlignment)
{
    WindowRect rect = panelRect;
    // One zero dimension is enough to drop the whole kept rectangle, its position included.
    if (rect.nWidth == 0 || rect.nHeight == 0)
    {
        m_nMaxW = workArea.Right();
        m_nMaxH = workArea.Bottom();
        rect.nX = 0;
        rect.nY = 0;
        rect.nWidth = static_cast<int32_t>(0.9 * (workArea.Right() - workArea.nLeft));
        rect.nHeight = static_cast<int32_t>(0.9 * (workArea.Bottom() - workArea.nTop));
    }
    SetWindowGeometry(rect, eGraphType, eGraphAlignment);
    return rect;
}

void WindowGeometry::SetWindowGeometry(const WindowRect& rect, GraphType eGraphType,
                                       GraphAlignment eGraphAlignment)
{
    m_current = rect;
    m_eGraphType = eGraphType;
    m_eGraphAlignment = eGraphAlignment;
}

// Each dimension is judged alone: 500 x 600 becomes 561 x 600. The corrected sizes are one grow
// step above the minimum (510 x 1.1 = 561, 440 x 1.1 = 484). Nothing is recorded here.
WindowRect WindowGeometry::EnforceMinimumSize(const WindowRect& rect)
{
    WindowRect corrected = rect;
    if (corrected.nWidth < MIN_WIDTH)
        corrected.nWidth = CORRECTED_WIDTH;
    if (corrected.nHeight < MIN_HEIGHT)
        corrected.nHeight = CORRECTED_HEIGHT;
    return corrected;
}

WindowRect WindowGeometry::ShrinkWindow(GraphType eGraphType, GraphAlignment eGraphAlignment)
{
    WindowRect rect = m_current;
    // The cast drops the fraction before the limit applies: 561 gives 504.9, then 504, then 510.
    rect.nWidth = std::max(MIN_WIDTH, static_cast<int32_t>(0.9 * rect.nWidth));
    rect.nHeight = std::max(MIN_HEIGHT, static_cast<int32_t>(0.9 * rect.nHeight));
    SetWindowGeometry(rect, eGraphType, eGraphAlignment);
    return rect;
}

WindowRect WindowGeometry::GrowWindow(GraphType eGraphType, GraphAlignment eGraphAlignment)
{
    WindowRect rect = m_current;
    rect.nWidth = std::min(m_nMaxW, static_cast<int32_t>(1.1 * rect.nWidth));
    rect.nHeight = std::min(m_nMaxH, static_cast<int32_t>(1.1 * rect.nHeight));
    SetWindowGeometry(rect, eGraphType, eGraphAlignment);
    return rect;
}

WindowRect WindowGeometry::MinimiseWindowSize(GraphType eGraphType, GraphAlignment eGraphAlignment)
{
    // Saved first, since SetWindowGeometry overwrites m_current.
    m_saved = m_current;
    const WindowRect rect{0, 0, MIN_WIDTH, MIN_HEIGHT};
    SetWindowGeometry(rect, eGraphType, eGraphAlignment);
    return rect;
}

WindowRect WindowGeometry::MaximiseWindowSize(const WorkArea& workArea, GraphType eGraphType,
                                              GraphAlignment eGraphAlignment)
{
    m_saved = m_current;
    const WindowRect rect{0, 0, workArea.nWidth, workArea.nHeight};
    SetWindowGeometry(rect, eGraphType, eGraphAlignment);
    return rect;
}

std::optional<WindowRect> WindowGeometry::RestoreWindowSize(GraphType eGraphType,
                                                            GraphAlignment eGraphAlignment)
{
    if (!m_saved)
        return std::nullopt;
    // m_saved is not cleared, so a repeated restore gives the same rectangle again.
    const WindowRect rect = *m_saved;
    SetWindowGeometry(rect, eGraphType, eGraphAlignment);
    return rect;
}

WindowRect DiagnosticsPlacement::Place(const WorkArea& workArea, const WindowRect& mainFrame,
                                       const WindowRect& panel, const WindowRect& keepFree,
                                       int32_t nWidth, int32_t nHeight)
{
    // The inner max keeps the upper bound from falling below 0, as std::clamp needs its bounds in
    // order.
    const int32_t nFitWidth = std::clamp(nWidth, 0, std::max(0, workArea.nWidth));
    const int32_t nFitHeight = std::clamp(nHeight, 0, std::max(0, workArea.nHeight));
    // The left edge that keeps a window of nFitWidth inside the work area, as near nX as may be.
    const auto insideX = [&](int32_t nX)
    { return std::clamp(nX, workArea.nLeft, workArea.Right() - nFitWidth); };
    const auto insideY = [&](int32_t nY)
    { return std::clamp(nY, workArea.nTop, workArea.Bottom() - nFitHeight); };

    const int32_t nRightOfMain = mainFrame.nX + mainFrame.nWidth + GAP;
    // With the work area's right edge at 1920 and a main frame ending at 1200, the left edge is
    // 1208: a width of 712 fits, 713 does not.
    if (nRightOfMain + nFitWidth <= workArea.Right())
    {
        return {insideX(nRightOfMain), insideY(mainFrame.nY), nFitWidth, nFitHeight};
    }
    const int32_t nBelowPanel = panel.nY + panel.nHeight + GAP;
    const int32_t nRoomBelow = workArea.Bottom() - nBelowPanel;
    // MIN_HEIGHT is this struct's 300, not WindowGeometry's 440. A window shorter than 300 needs
    // only its own height; a taller one is cut to the room, so 600 with 350 left opens 350 high.
    if (nRoomBelow >= std::min(MIN_HEIGHT, nFitHeight))
    {
        return {insideX(mainFrame.nX), nBelowPanel, nFitWidth, std::min(nFitHeight, nRoomBelow)};
    }
    // Staying inside the work area takes precedence over clearing keepFree: insideX moves the
    // window left when the room beside it is too narrow.
    const int32_t nX = insideX(keepFree.nX + keepFree.nWidth + GAP);
    return {nX, workArea.nTop, nFitWidth, nFitHeight};
}
