#pragma once
// The main window's own position and size and the operations that change them: the start-up
// size, the minimum size rule and the five size buttons of the control panel (shrink, grow,
// minimum, maximum, restore). The rectangles are the window's frame in screen pixels; the
// caller moves the window to what an operation returns.

#include "display/GraphModes.h"

#include <cstdint>
#include <optional>

struct WindowRect
{
    int32_t nX = 0;
    int32_t nY = 0;
    int32_t nWidth = 0;
    int32_t nHeight = 0;

    bool operator==(const WindowRect&) const = default;
};

// The desktop's work area (the screen without panels and task bars).
struct WorkArea
{
    int32_t nLeft = 0;
    int32_t nTop = 0;
    int32_t nWidth = 0;
    int32_t nHeight = 0;

    // Coordinates of the right and bottom edges (one past the last pixel).
    int32_t Right() const { return nLeft + nWidth; }
    int32_t Bottom() const { return nTop + nHeight; }
};

// Where the diagnostics window opens, as a frame in screen pixels, given the work area, the main
// window's frame, the control panel's rectangle and the rectangle of "Start Scan", "Laser State"
// and "ESTOP" on the screen, and the window's full frame size. In order of preference:
// - right of the main window, where the work area has room for its whole width: it covers
//   nothing of the console;
// - below the control panel, with at least MIN_HEIGHT of the work area below it: the panel's
//   controls stay in view and usable;
// - right of the scan buttons at the top of the work area.
// The window is never larger than the work area and lies inside it wherever the work area can
// hold it (the window scrolls what it cannot show).
struct DiagnosticsPlacement
{
    static constexpr int32_t GAP = 8;          // pixels between the window and what it avoids
    static constexpr int32_t MIN_HEIGHT = 300; // the least height worth opening below the panel

    static WindowRect Place(const WorkArea& workArea, const WindowRect& mainFrame,
                            const WindowRect& panel, const WindowRect& keepFree, int32_t nWidth,
                            int32_t nHeight);
};

class WindowGeometry
{
public:
    // The smallest size the size buttons give.
    static constexpr int32_t MIN_WIDTH = 510;
    static constexpr int32_t MIN_HEIGHT = 440;
    // What a window resized below the minimum becomes.
    static constexpr int32_t CORRECTED_WIDTH = 561;
    static constexpr int32_t CORRECTED_HEIGHT = 484;

    // The start-up size: the rectangle kept by the panel when it has a width and a height,
    // otherwise 90 % of the work area at (0, 0); the work area's right and bottom edges become
    // the limits of the grow operation. Records and returns the rectangle.
    WindowRect ApplyWindowSize(const WindowRect& panelRect, const WorkArea& workArea,
                               GraphType eGraphType, GraphAlignment eGraphAlignment);

    // Records the rectangle the window is moved to and the arrangement of its graphs.
    void SetWindowGeometry(const WindowRect& rect, GraphType eGraphType,
                           GraphAlignment eGraphAlignment);

    // Records the rectangle the window has after a move or resize.
    void SetCurrentRect(const WindowRect& rect) { m_current = rect; }

    // A width below 510 becomes 561 and a height below 440 becomes 484 (the position stays).
    static WindowRect EnforceMinimumSize(const WindowRect& rect);

    // Each returns the new rectangle and records it with the given arrangement.
    WindowRect ShrinkWindow(GraphType eGraphType,
                            GraphAlignment eGraphAlignment); // x 0.9, at least 510 x 440
    WindowRect GrowWindow(GraphType eGraphType,
                          GraphAlignment eGraphAlignment); // x 1.1, within the limits
    WindowRect MinimiseWindowSize(GraphType eGraphType,
                                  GraphAlignment eGraphAlignment); // 510 x 440 at (0, 0)
    WindowRect MaximiseWindowSize(const WorkArea& workArea, GraphType eGraphType,
                                  GraphAlignment eGraphAlignment); // the whole work area at (0, 0)
    // The rectangle saved by the minimum or maximum operation; nothing before either ran.
    std::optional<WindowRect> RestoreWindowSize(GraphType eGraphType,
                                                GraphAlignment eGraphAlignment);

    const WindowRect& GetCurrentRect() const { return m_current; }
    int32_t GetMaxW() const { return m_nMaxW; }
    int32_t GetMaxH() const { return m_nMaxH; }
    GraphType GetGraphType() const { return m_eGraphType; }
    GraphAlignment GetGraphAlignment() const { return m_eGraphAlignment; }

private:
    WindowRect m_current;
    std::optional<WindowRect> m_saved;
    int32_t m_nMaxW = 0;
    int32_t m_nMaxH = 0;
    GraphType m_eGraphType = GraphType::Range;
    GraphAlignment m_eGraphAlignment = GraphAlignment::Horizontal;
};
