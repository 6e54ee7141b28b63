#pragma once
// The graph window of one head: owns the display core (images, settings, the drawing into a
// frame) and the OpenGL surface that shows the newest frame.
//
// Threads: the data and replay threads feed scan lines into GetScanLineIntake() with the head's
// display lock held; they may draw, and a drawing only posts a repaint to this widget. Every
// method of this class runs on the user-interface thread; those that change the display take the
// display lock through a hold count, so that a call made while the user-interface thread already
// holds it (LockDisplay, as the main window's LockDisplays does for both displays, then a layout
// that places the display again) goes on without waiting for itself. The main window's
// LockDisplays / UnlockDisplays must therefore use LockDisplay / UnlockDisplay of display 1, then
// display 2, rather than the semaphores directly. Stop every thread that feeds the display
// before destroying it.

#include "display/DisplayCore.h"
#include "display/DisplayLockHolder.h"
#include "display/FrameExchange.h"
#include "display/GraphSettings.h"

#include <QBasicTimer>
#include <QByteArray>
#include <QWidget>

#include <cstdint>
#include <memory>

class AxisLabelSink;
class CFrameView;
class COpenGL;
class Semaphore;

// How a display shows its frames: through OpenGL (COpenGL) or through the raster painter
// (CFrameView). Automatic: the environment variable NERIO_PRESENTER ("opengl" or "painter")
// when set, otherwise OpenGL where it is hardware-accelerated and the painter where the OpenGL
// renderer is a software one (which spends far more processor time on the same pixels) or
// where the window system offers no OpenGL at all.
enum class DisplayPresenter
{
    Automatic,
    OpenGL,
    Painter,
};

class DisplayDlg : public QWidget
{
    Q_OBJECT

public:
    // nHead: 1 or 2. pDisplayLock: the head's display lock (the one the communication subsystem
    // is given for this display); nullptr only for a display no other thread feeds. pAxisLabels:
    // where the axis labels go (the main window), may be nullptr. Without a parent the display
    // is a frameless tool window. nRedrawPeriodMs: period of the redraw timer. presenter: how the
    // frames are shown (OpenGL falls back to the painter where there is no OpenGL at all).
    DisplayDlg(uint8_t nHead, Semaphore* pDisplayLock, AxisLabelSink* pAxisLabels,
               QWidget* pParent = nullptr,
               int nRedrawPeriodMs = static_cast<int>(DisplayCore::REDRAW_PERIOD_MS),
               DisplayPresenter presenter = DisplayPresenter::Automatic);
    // Shows a display core of the caller's (the console's), which must outlive this window; the
    // window is its frame presenter and axis-label source until it goes.
    DisplayDlg(DisplayCore& core, Semaphore* pDisplayLock, AxisLabelSink* pAxisLabels,
               QWidget* pParent = nullptr,
               int nRedrawPeriodMs = static_cast<int>(DisplayCore::REDRAW_PERIOD_MS),
               DisplayPresenter presenter = DisplayPresenter::Automatic);

    // The presenter Automatic stands for in this process: NERIO_PRESENTER, else the renderer.
    static DisplayPresenter ChoosePresenter();
    // Whether an OpenGL renderer string names a software renderer.
    static bool IsSoftwareRenderer(const QByteArray& renderer);
    ~DisplayDlg() override;
    DisplayDlg(const DisplayDlg&) = delete;
    DisplayDlg& operator=(const DisplayDlg&) = delete;

    uint8_t GetHead() const { return m_core.GetHead(); }

    // Where the data channel and the replay reader hand this head's scan lines.
    ScanLineIntake* GetScanLineIntake() { return &m_core; }

    // The user-interface thread's hold on the display lock.
    void LockDisplay();
    void UnlockDisplay();

    // Graph operations of the display, each under the display lock.
    void ApplyGraphSettings(const GraphSettings& settings);
    void ApplyGraphSettings(GraphType eGraphType, GraphAlignment eGraphAlignment,
                            GraphColor eGraphColor, uint8_t nProfilePointSize, float fMinGraphRange,
                            float fMaxGraphRange, uint16_t nMinIntensity, uint16_t nMaxIntensity,
                            float fGraphLeft, float fGraphRight, uint8_t bEnableIntensityFilter,
                            uint16_t nIntensityFilter, uint8_t nProfilePointsPerLos);
    void SetGraphSettings(const GraphSettings& settings);
    void SetGraphSettings(GraphType eGraphType, GraphAlignment eGraphAlignment,
                          GraphColor eGraphColor, uint8_t nProfilePointSize, float fMinGraphRange,
                          float fMaxGraphRange, uint16_t nMinIntensity, uint16_t nMaxIntensity,
                          float fGraphLeft, float fGraphRight, uint8_t bEnableIntensityFilter,
                          uint16_t nIntensityFilter, uint8_t nProfilePointsPerLos);
    void ReapplyGraphSettings();
    void StopGraph();
    void EnableTimerRedraw();
    void SetPixelFill(bool bPixelFill);
    void SetGraphXY(bool bGraphXY);
    void SetDebugMessages(bool bDebugMessages);
    // Moves and sizes this window to (x, y, width, height) in its parent's coordinates (screen
    // coordinates without a parent), shows it, places the drawing area, clears the graph when
    // bRedraw is set, and repaints.
    void PositionGraph(int x, int y, int nWidth, int nHeight, bool bRedraw);
    void RefreshGraph();
    // A copy of the settings, taken under the display lock.
    GraphSettings GetGraphSettings();

    // For tests: the core (use it only while holding the display lock), the frame hand-over and
    // the surface. Where the frames are shown by the painter view GetSurface() is nullptr;
    // GetView() is the widget that shows the frames (the surface's window container, or the
    // painter view).
    DisplayCore& GetCore() { return m_core; }
    const FrameExchange& GetFrameExchange() const { return m_exchange; }
    FrameExchange& GetFrameExchange() { return m_exchange; }
    COpenGL* GetSurface() { return m_pSurface; }
    QWidget* GetView() { return m_pView; }
    // Serial of the frame last shown in the window (0: none yet).
    uint64_t GetShownSerial() const;
    // Times the window has shown a frame so far (buffer swaps of the surface, paints of the
    // painter view): once per new frame and once per exposure or resize, never for an unchanged
    // frame otherwise.
    uint64_t GetPresentCount() const;

protected:
    void timerEvent(QTimerEvent* pEvent) override;
    // Where the frames are shown by the surface (a window of its own, which a picture of this
    // widget does not reach), paints the frame beneath it so that grab() shows it.
    void paintEvent(QPaintEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    // Presses on the display are taken and dropped: the display cannot be moved or sized with
    // the mouse, and the presses do not reach the window below.
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* pEvent) override;

private:
    // pCore null: the window's own core, pOwnCore.
    DisplayDlg(std::unique_ptr<DisplayCore> pOwnCore, DisplayCore* pCore, Semaphore* pDisplayLock,
               AxisLabelSink* pAxisLabels, QWidget* pParent, int nRedrawPeriodMs,
               DisplayPresenter presenter);

    FrameExchange m_exchange;
    std::unique_ptr<DisplayCore> m_pOwnCore; // null when the core is the caller's
    DisplayCore& m_core;
    DisplayLockHolder m_lock;
    COpenGL* m_pSurface = nullptr;
    CFrameView* m_pRasterView = nullptr;
    QWidget* m_pView = nullptr; // whichever of the two shows the frames
    QBasicTimer m_redrawTimer;
};
