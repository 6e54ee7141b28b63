#pragma once
// The Qt-free heart of one head's graph display: the range and intensity images that scan lines
// are written into, the graph settings, the placement of the drawing area and the shading of
// every pixel into a frame that a window then shows.
//
// Threads: DisplayScanLine runs on the data or replay thread and everything else on the
// user-interface thread; every call except OnTimer and EnableTimerRedraw must be made with the
// head's display lock held, which serialises all use of the images, the settings and the frame.
// The timer tick and the redraw flags are atomics and need no lock. With a redraw request set
// (a window), a scan line only takes the line into the images: the whole-frame shading it makes
// due is asked of the request and done by DrawRequestedRedraw on the thread that presents, so
// that a data or replay thread never spends a frame's shading under the display lock.
//
// The images keep logical rows (row 0 is the newest scan line of a waterfall) in a ring of
// physical rows, so that a new scan line moves the waterfall down by turning the ring one row
// instead of moving every cell.

#include "common/Constants.h"
#include "display/DisplayFrame.h"
#include "display/GraphSettings.h"
#include "display/ScanLineIntake.h"
#include "display/ShadeTable.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class AxisLabelSink;
class FramePresenter;
class NRScanLineData;

class DisplayCore : public ScanLineIntake
{
public:
    static constexpr uint32_t IMAGE_CELLS = 4096000;
    static constexpr uint32_t MAX_DRAW_WIDTH = 65535;
    // A drawing area taller than this would not fit the 16-bit last-row index.
    static constexpr uint32_t MAX_DRAW_HEIGHT = 65535;
    static constexpr float EMPTY_RANGE = -999.0f;
    static constexpr float NO_RANGE_AXIS = -999.0f;
    static constexpr uint32_t REDRAW_TIMER_ID = 1;
    static constexpr uint32_t REDRAW_PERIOD_MS = 1000;

    // nBorderWidth, nBorderHeight: the window border metrics, pixels, that frame the drawing
    // area inside the window.
    explicit DisplayCore(uint8_t nHead, uint32_t nBorderWidth = 1, uint32_t nBorderHeight = 1);
    DisplayCore(const DisplayCore&) = delete;
    DisplayCore& operator=(const DisplayCore&) = delete;
    ~DisplayCore() override;

    // Set once before use; nullptr: no labels, or frames are drawn but not handed on.
    void SetAxisLabelSink(AxisLabelSink* pAxisLabels) { m_pAxisLabels = pAxisLabels; }
    void SetFramePresenter(FramePresenter* pPresenter) { m_pPresenter = pPresenter; }
    // Set and cleared with the display lock held; called with it held, from the thread of the
    // scan line, when a redraw is due: it only posts, and the thread it posts to then calls
    // DrawRequestedRedraw. Empty (the default): the redraw is drawn at once, on that thread.
    void SetRedrawRequest(std::function<void()> request) { m_redrawRequest = std::move(request); }
    // The redraw asked of the request since the last call, if any (display lock held).
    void DrawRequestedRedraw();

    // Scan-line intake. nIndex and bLast are accepted and not used; pData nullptr asks for a
    // redraw only.
    void DisplayScanLine(uint16_t nIndex, const NRScanLineData* pData, bool bLast) override;
    void AddScanLine(const NRScanLineData& data);
    // Row of the images (logical); rows outside the images are ignored.
    void ClearImageRow(uint32_t nRow);

    // Settings. Apply stores and reports the axis labels; Set also clears the graph.
    void ApplyGraphSettings(const GraphSettings& settings);
    void SetGraphSettings(const GraphSettings& settings);
    void ReapplyGraphSettings();
    void StopGraph();
    void EnableTimerRedraw();
    void SetPixelFill(bool bPixelFill) { m_bPixelFill = bPixelFill; }
    void SetGraphXY(bool bGraphXY) { m_bGraphXY = bGraphXY; }
    void SetDebugMessages(bool bDebugMessages) { m_bDebugMessages = bDebugMessages; }

    // Placement of the window (x, y, width, height in pixels) and of the drawing area inside it.
    // The drawing area is the window less its borders, limited so that the images can hold it:
    // at most MAX_DRAW_WIDTH wide and MAX_DRAW_HEIGHT high, and when width x height exceeds
    // IMAGE_CELLS the height is cut to IMAGE_CELLS / width rows (the waterfall keeps its full
    // width and shows fewer rows). An area narrower than 1 or lower than 2 pixels is empty.
    // A new size keeps a range or intensity waterfall's newest rows, each mapped to the new
    // width; a profile, and rows the old size did not have, start empty.
    void PositionGraph(int32_t nX, int32_t nY, int32_t nWidth, int32_t nHeight, bool bRedraw);

    // Drawings.
    void RefreshGraph();
    void ClearGraph(); // inside an open drawing
    void RedrawGraph();
    void BeginDraw();
    void EndDraw();

    // Timer tick of the window (any thread): id 1 asks for a redraw at the next scan line.
    void OnTimer(uint32_t nTimerId);

    // State, for the owner and for tests.
    uint8_t GetHead() const { return m_nHead; }
    // Scan lines taken into the images since construction (read with the display lock held).
    uint64_t GetScanLinesTaken() const { return m_nScanLinesTaken; }
    const GraphSettings& GetGraphSettings() const { return m_settings; }
    float GetGraphSpan() const { return m_fGraphSpan; }
    bool IsTimerRedraw() const { return m_bTimerRedraw.load(); }
    bool IsRedrawDue() const { return m_bRedrawDue.load(); }
    bool IsRedrawRequested() const { return m_bRedrawRequested.load(); }
    bool IsPixelFill() const { return m_bPixelFill; }
    bool IsGraphXY() const { return m_bGraphXY; }
    bool IsDebugMessages() const { return m_bDebugMessages; }
    int32_t GetWindowX() const { return m_nWindowX; }
    int32_t GetWindowY() const { return m_nWindowY; }
    uint32_t GetWindowWidth() const { return m_nWindowWidth; }
    uint32_t GetWindowHeight() const { return m_nWindowHeight; }
    uint32_t GetDrawX() const { return m_nDrawX; }
    uint32_t GetDrawY() const { return m_nDrawY; }
    uint32_t GetDrawWidth() const { return m_nDrawWidth; }
    uint32_t GetDrawHeight() const { return m_nDrawHeight; }
    uint16_t GetImageWidth() const { return m_nImageWidth; }
    uint16_t GetFirstRow() const { return m_nFirstRow; }
    uint16_t GetLastRow() const { return m_nLastRow; }
    float GetMinAz() const { return m_fMinAz; }
    float GetMaxAz() const { return m_fMaxAz; }
    // Cells by logical row; outside the drawing area: empty values.
    float GetRangeCell(uint32_t nRow, uint32_t nColumn) const;
    uint16_t GetIntensityCell(uint32_t nRow, uint32_t nColumn) const;
    // The rectangles of cells the next profile line clears (the last line's squares, those side
    // by side on the same rows as one).
    size_t GetProfileClearRectangles() const { return m_profileSquares.size(); }
    // The picture as last drawn (the drawing thread's copy).
    const DisplayFrame& GetFrame() const { return m_frame; }

private:
    float* RangeRow(uint32_t nRow);
    uint16_t* IntensityRow(uint32_t nRow);
    const float* RangeRow(uint32_t nRow) const;
    const uint16_t* IntensityRow(uint32_t nRow) const;
    uint32_t PhysicalRow(uint32_t nRow) const;
    void MoveWaterfallDown();
    void ClearProfile();
    void LinearizeImages();
    // The images at a new size: a waterfall's rows mapped to the new width, the rest cleared.
    void ResizeImages(uint32_t nWidth, uint32_t nRows);
    // Returns the angles of the LOS (m_fLosAngle).
    const float* GatherStrongestPoints(const NRScanLineData& data, uint32_t nLos, uint32_t nPoints);
    void AddProfilePoints(const NRScanLineData& data, uint32_t nLos, uint32_t nPoints, bool bImage);
    // The square of a profile point centred on the cell (row, column), clipped to the drawing
    // area; its cells are remembered for the next clear, merged with the last square of the same
    // point index nSlot where both cover the same rows and their columns touch.
    void PutProfileSquare(int64_t nRow, int64_t nColumn, float fValue, uint16_t nIntensity,
                          uint32_t nSlot);
    void FlushProfileSquares();
    // The range scale (bRanges) or the intensity scale into the shade table.
    void SetShadeScale(bool bRanges);
    void RedrawRangeRow(uint32_t* pFrameRow, const float* pRange);
    void RedrawIntensityRow(uint32_t* pFrameRow, const uint16_t* pIntensity);
    void RedrawProfileRow(uint32_t* pFrameRow, const float* pRange, const uint16_t* pIntensity);
    // Resets the pixel-fill state as at the start of each redrawn row.
    void ResetFillState();
    // The cell's pixel at frame column x of the row, from the pixel-fill state, which it moves on.
    void DrawRangeCell(uint32_t x, uint32_t* pFrameRow, float fRange);
    void DrawIntensityCell(uint32_t x, uint32_t* pFrameRow, uint16_t nIntensity);
    // Colours the frame pixel with the low bytes of the three values; outside the frame nothing.
    void PlotPixel(uint32_t x, uint32_t y, int32_t nRed, int32_t nGreen, int32_t nBlue);
    uint32_t* FrameRow(uint32_t y);

    const uint8_t m_nHead;
    const uint32_t m_nBorderWidth;
    const uint32_t m_nBorderHeight;

    GraphSettings m_settings;
    float m_fGraphSpan = 0.0f;
    bool m_bPixelFill = false;
    bool m_bGraphXY = false;
    bool m_bDebugMessages = false;
    std::atomic<bool> m_bTimerRedraw{true};
    std::atomic<bool> m_bRedrawDue{true};
    std::atomic<bool> m_bRedrawRequested{false};
    std::function<void()> m_redrawRequest;

    int32_t m_nWindowX = 0;
    int32_t m_nWindowY = 0;
    uint32_t m_nWindowWidth = 0;
    uint32_t m_nWindowHeight = 0;
    uint32_t m_nDrawX = 0;
    uint32_t m_nDrawY = 0;
    uint32_t m_nDrawWidth = 0;
    uint32_t m_nDrawHeight = 0;

    // The images: IMAGE_CELLS each, of which rows 0 .. m_nImageRows - 1 of m_nImageWidth cells
    // are in use, kept as a ring that starts at physical row m_nRingTop.
    std::unique_ptr<float[]> m_fRangeImage;
    std::unique_ptr<uint16_t[]> m_nIntensityImage;
    uint16_t m_nImageWidth = 0;
    uint16_t m_nFirstRow = 0;
    uint16_t m_nLastRow = 0;
    uint32_t m_nImageRows = 0;
    uint32_t m_nRingTop = 0;
    float m_fMinAz;
    float m_fMaxAz;

    // While the profile owns the images, its only non-empty cells are the squares the last
    // profile wrote, so the next one clears just those (a cost bounded by the points of a scan
    // line, whatever the image size) instead of every row. Unknown after a waterfall line or a
    // new size. Neighbouring lines of sight put their squares side by side on the same rows:
    // each point index keeps one open rectangle that grows while they do, so that a clear
    // writes a few long runs of cells instead of every square on its own.
    struct ProfileSquare
    {
        uint32_t nFirstRow, nLastRow, nFirstColumn, nLastColumn;
    };
    static constexpr size_t MAX_PROFILE_SQUARES =
        size_t{MAX_LOS_PER_SCAN_LINE} * MAX_POINTS_PER_LOS;
    bool m_bProfileCellsKnown = true;
    std::vector<ProfileSquare> m_profileSquares; // capacity MAX_PROFILE_SQUARES, reserved once
    ProfileSquare m_openSquares[MAX_POINTS_PER_LOS] = {};
    bool m_bSquareOpen[MAX_POINTS_PER_LOS] = {};

    // The strongest point of each LOS of the scan line being taken in, read once per LOS, and its
    // waterfall column (MAX_LOS_PER_SCAN_LINE entries, allocated once).
    std::vector<float> m_fLosAngle;
    std::vector<float> m_fLosRange;
    std::vector<int32_t> m_nLosColumn; // -1: not written
    std::vector<uint16_t> m_nLosIntensity;
    std::vector<uint8_t> m_nLosChosen; // the index of the strongest point
    // The profile's row of every point of the scan line being taken in (point p of LOS l at
    // l x points per LOS + p), or NO_PROFILE_ROW (MAX_LOS_PER_SCAN_LINE x MAX_POINTS_PER_LOS
    // entries, allocated once).
    std::vector<int32_t> m_nPointRow;
    // The XY profile's column of every point, or NO_PROFILE_COLUMN (as m_nPointRow).
    std::vector<int32_t> m_nPointColumn;
    // The ranges (or Y) and the X of the points taken, gathered when a LOS has more than those.
    std::vector<float> m_fPointValue;
    std::vector<float> m_fPointX;

    // Pixel-fill state of the row being drawn.
    uint32_t m_nPreviousLosPixel = 0;
    float m_fPreviousRange = EMPTY_RANGE;
    uint16_t m_nPreviousIntensity = 0;

    ShadeTable m_shades; // the scale of the graph type in force, set by each drawing
    DisplayFrame m_frame;
    AxisLabelSink* m_pAxisLabels = nullptr;
    FramePresenter* m_pPresenter = nullptr;
    uint64_t m_nScanLinesTaken = 0;
};
