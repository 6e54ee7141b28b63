#include "display/qt/DisplayDlg.h"

#include "display/qt/CFrameView.h"
#include "display/qt/COpenGL.h"

#include <QMetaObject>
#include <QMouseEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPainter>
#include <QResizeEvent>
#include <QTimerEvent>

#include <algorithm>

namespace
{

// The renderer string of an OpenGL context on this window system; empty without OpenGL.
QByteArray ProbeRenderer()
{
    // A throwaway context answers before any view exists; it needs an offscreen surface because
    // glGetString works only with a current context.
    QOpenGLContext probe;
    if (!probe.create())
        return {};
    QOffscreenSurface surface;
    surface.setFormat(probe.format());
    surface.create();
    QByteArray renderer;
    if (surface.isValid() && probe.makeCurrent(&surface))
    {
        const auto* pchRenderer =
            reinterpret_cast<const char*>(probe.functions()->glGetString(GL_RENDERER));
        // A null string still means that a context exists, so it becomes "unknown", which is not
        // empty and matches no software name; ChoosePresenter then picks OpenGL.
        renderer = pchRenderer != nullptr ? QByteArray(pchRenderer) : QByteArray("unknown");
        probe.doneCurrent();
    }
    else
    {
        renderer = "unknown"; // a context, but no way to ask: keep OpenGL
    }
    return renderer;
}

} // namespace

bool DisplayDlg::IsSoftwareRenderer(const QByteArray& renderer)
{
    // Lower case makes the match independent of case: "Software Rasterizer" contains "software"
    // once lowered and so counts as software.
    const QByteArray lower = renderer.toLower();
    for (const char* pchName : {"llvmpipe", "softpipe", "swrast", "software", "lavapipe"})
        if (lower.contains(pchName))
            return true;
    return false;
}

DisplayPresenter DisplayDlg::ChoosePresenter()
{
    // Surrounding spaces and case are ignored, so " OpenGL " forces OpenGL; a value that is
    // neither name is treated like an unset one and the renderer is probed.
    const QByteArray forced = qgetenv("NERIO_PRESENTER").trimmed().toLower();
    if (forced == "opengl")
        return DisplayPresenter::OpenGL;
    if (forced == "painter")
        return DisplayPresenter::Painter;
    const QByteArray renderer = ProbeRenderer();
    return renderer.isEmpty() || IsSoftwareRenderer(renderer) ? DisplayPresenter::Painter
                                                              : DisplayPresenter::OpenGL;
}

DisplayDlg::DisplayDlg(uint8_t nHead, Semaphore* pDisplayLock, AxisLabelSink* pAxisLabels,
                       QWidget* pParent, int nRedrawPeriodMs, DisplayPresenter presenter)
    : DisplayDlg(std::make_unique<DisplayCore>(nHead), nullptr, pDisplayLock, pAxisLabels, pParent,
                 nRedrawPeriodMs, presenter)
{
}

DisplayDlg::DisplayDlg(DisplayCore& core, Semaphore* pDisplayLock, AxisLabelSink* pAxisLabels,
                       QWidget* pParent, int nRedrawPeriodMs, DisplayPresenter presenter)
    : DisplayDlg(nullptr, &core, pDisplayLock, pAxisLabels, pParent, nRedrawPeriodMs, presenter)
{
}

DisplayDlg::DisplayDlg(std::unique_ptr<DisplayCore> pOwnCore, DisplayCore* pCore,
                       Semaphore* pDisplayLock, AxisLabelSink* pAxisLabels, QWidget* pParent,
                       int nRedrawPeriodMs, DisplayPresenter presenter)
    : QWidget(pParent, pParent == nullptr ? Qt::Tool | Qt::FramelessWindowHint : Qt::Widget),
      m_pOwnCore(std::move(pOwnCore)), m_core(pCore != nullptr ? *pCore : *m_pOwnCore),
      m_lock(pDisplayLock)
{
    const uint8_t nHead = m_core.GetHead();
    setObjectName(nHead == 1 ? QStringLiteral("DisplayDlg1") : QStringLiteral("DisplayDlg2"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (presenter == DisplayPresenter::Automatic)
        presenter = ChoosePresenter();
    // A window of an OpenGL widget on a platform without OpenGL would not even show.
    QOpenGLContext probe;
    if (presenter == DisplayPresenter::OpenGL && probe.create())
    {
        m_pSurface = new COpenGL(m_exchange);
        m_pView = QWidget::createWindowContainer(m_pSurface, this);
        // Presses go to the surface's window, which drops them.
        m_pView->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    else
    {
        m_pRasterView = new CFrameView(m_exchange, this);
        m_pView = m_pRasterView;
    }
    m_pView->setGeometry(rect());

    // A drawing may be finished on the data or replay thread: only post the repaint, never wait
    // for the user-interface thread. A post still queued when the view goes is dropped with it.
    // Several frames posted before the view gets to them are shown once, as the newest.
    QObject* pReceiver = m_pSurface != nullptr ? static_cast<QObject*>(m_pSurface) : m_pRasterView;
    COpenGL* pSurface = m_pSurface;
    CFrameView* pRasterView = m_pRasterView;
    m_exchange.SetNotifier(
        [pReceiver, pSurface, pRasterView]
        {
            QMetaObject::invokeMethod(
                pReceiver,
                [pSurface, pRasterView]
                {
                    if (pSurface != nullptr)
                        pSurface->FrameReady();
                    else
                        pRasterView->FrameReady();
                },
                Qt::QueuedConnection);
        });
    m_core.SetAxisLabelSink(pAxisLabels);
    m_core.SetFramePresenter(&m_exchange);
    // The whole-frame redraw a scan line makes due is shaded here, on the user-interface thread,
    // not on the data or replay thread that took the line in. A post still queued when the
    // window goes is dropped with it.
    {
        DisplayLockScope scope(m_lock);
        m_core.SetRedrawRequest(
            [this]
            {
                QMetaObject::invokeMethod(
                    this,
                    [this]
                    {
                        DisplayLockScope drawScope(m_lock);
                        m_core.DrawRequestedRedraw();
                    },
                    Qt::QueuedConnection);
            });
    }

    // The redraw timer (the display's timer 1).
    m_redrawTimer.start(nRedrawPeriodMs, this);
}

DisplayDlg::~DisplayDlg()
{
    m_redrawTimer.stop();
    m_exchange.SetNotifier({});
    {
        // No scan line may post to this window any more; the caller's core outlives it and must
        // not reach the window at all.
        DisplayLockScope scope(m_lock);
        m_core.SetRedrawRequest({});
        if (!m_pOwnCore)
        {
            m_core.SetFramePresenter(nullptr);
            m_core.SetAxisLabelSink(nullptr);
        }
    }
    delete m_pView;
    m_pView = nullptr;
    m_pSurface = nullptr;
    m_pRasterView = nullptr;
}

uint64_t DisplayDlg::GetShownSerial() const
{
    // One of the two pointers is set from construction on, so a null surface means the raster view
    // is there.
    return m_pSurface != nullptr ? m_pSurface->GetShownSerial() : m_pRasterView->GetShownSerial();
}

uint64_t DisplayDlg::GetPresentCount() const
{
    return m_pSurface != nullptr ? m_pSurface->GetPresentCount() : m_pRasterView->GetPresentCount();
}

void DisplayDlg::LockDisplay()
{
    m_lock.Acquire();
}

void DisplayDlg::UnlockDisplay()
{
    m_lock.Release();
}

void DisplayDlg::ApplyGraphSettings(const GraphSettings& settings)
{
    // The scope keeps the lock until the core call has returned, as in the other forwarders below,
    // so a thread drawing under the lock cannot meet half-changed settings.
    DisplayLockScope scope(m_lock);
    m_core.ApplyGraphSettings(settings);
}

void DisplayDlg::SetGraphSettings(const GraphSettings& settings)
{
    DisplayLockScope scope(m_lock);
    m_core.SetGraphSettings(settings);
}

void DisplayDlg::ReapplyGraphSettings()
{
    DisplayLockScope scope(m_lock);
    m_core.ReapplyGraphSettings();
}

void DisplayDlg::StopGraph()
{
    DisplayLockScope scope(m_lock);
    m_core.StopGraph();
}

void DisplayDlg::EnableTimerRedraw()
{
    DisplayLockScope scope(m_lock);
    m_core.EnableTimerRedraw();
}

void DisplayDlg::SetPixelFill(bool bPixelFill)
{
    DisplayLockScope scope(m_lock);
    m_core.SetPixelFill(bPixelFill);
}

void DisplayDlg::SetGraphXY(bool bGraphXY)
{
    DisplayLockScope scope(m_lock);
    m_core.SetGraphXY(bGraphXY);
}

void DisplayDlg::SetDebugMessages(bool bDebugMessages)
{
    DisplayLockScope scope(m_lock);
    m_core.SetDebugMessages(bDebugMessages);
}

void DisplayDlg::PositionGraph(int x, int y, int nWidth, int nHeight, bool bRedraw)
{
    {
        // One hold covers window, view and core, so a thread drawing under the lock cannot run
        // between the move and the core's new area.
        DisplayLockScope scope(m_lock);
        // Negative sizes become 0 for the widgets, while the core gets the values as passed: -5 x
        // 300 sizes the window 0 x 300 but reaches the core as -5 x 300.
        setGeometry(x, y, std::max(nWidth, 0), std::max(nHeight, 0));
        // The surface follows at once, also while a parent is still hidden (its resize events
        // wait until it is shown).
        m_pView->setGeometry(0, 0, std::max(nWidth, 0), std::max(nHeight, 0));
        show();
        m_core.PositionGraph(x, y, nWidth, nHeight, bRedraw);
    }
    // No repaint of its own: a new size or a first showing is an exposure the window system
    // reports, and a redrawn graph is a new frame that schedules its paint.
}

void DisplayDlg::RefreshGraph()
{
    DisplayLockScope scope(m_lock);
    m_core.RefreshGraph();
}

GraphSettings DisplayDlg::GetGraphSettings()
{
    DisplayLockScope scope(m_lock);
    // The returned copy is made before the scope releases the lock, so its fields belong together.
    return m_core.GetGraphSettings();
}

void DisplayDlg::timerEvent(QTimerEvent* pEvent)
{
    if (pEvent->timerId() == m_redrawTimer.timerId())
    {
        // Only a flag: no lock needed.
        m_core.OnTimer(DisplayCore::REDRAW_TIMER_ID);
        return;
    }
    QWidget::timerEvent(pEvent);
}

void DisplayDlg::paintEvent(QPaintEvent* /*pEvent*/)
{
    // The raster view is an ordinary child that grab() includes by itself, so only the surface
    // case paints here; PaintFrame fills the whole rect, as WA_OpaquePaintEvent requires.
    if (m_pSurface != nullptr)
    {
        QPainter painter(this);
        m_pSurface->PaintFrame(painter, rect());
    }
}

void DisplayDlg::resizeEvent(QResizeEvent* pEvent)
{
    // Follows resizes that do not come through PositionGraph, such as one made by a parent's
    // layout.
    m_pView->setGeometry(0, 0, pEvent->size().width(), pEvent->size().height());
    QWidget::resizeEvent(pEvent);
}

void DisplayDlg::mousePressEvent(QMouseEvent* pEvent)
{
    // The view lets mouse events through, so presses arrive here; left unaccepted, they would pass
    // on to the parent widget.
    pEvent->accept();
}

void DisplayDlg::mouseDoubleClickEvent(QMouseEvent* pEvent)
{
    pEvent->accept();
}
