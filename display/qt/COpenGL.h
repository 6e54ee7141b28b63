#pragma once
// The OpenGL drawing surface of a display: shows the newest frame of its frame exchange with the
// pixel projection (left 0, right width - 1, bottom height - 1, top 0), the frame uploaded as one
// RGBA texture and drawn as one quad that covers its pixels one to one. Lives on the
// user-interface thread; Qt creates the context, makes it current around each paint and swaps the
// buffers.
//
// A window of its own (placed in the display through a window container), not a widget drawn
// into the top-level window: an OpenGL widget makes every repaint of any widget of its top-level
// window a composition of the whole window through OpenGL and a buffer swap, which on a software
// renderer costs far more than the frame itself. This window swaps only when it paints, and it
// paints only for a new frame (FrameReady) or when the window system asks (exposure, resize).

#include "display/DisplayFrame.h"

#include <QOpenGLWindow>

#include <cstdint>

class FrameExchange;
class QPainter;
class QRect;

class COpenGL : public QOpenGLWindow
{
    Q_OBJECT

public:
    explicit COpenGL(FrameExchange& exchange);
    ~COpenGL() override;

    // Size of the drawing surface in pixels; a height of 0 is taken as 1.
    void SetSize(int nWidth, int nHeight);
    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    // The pixel projection for the current size, the viewport at (0, 0) with nViewportWidth x
    // nViewportHeight device pixels, and an identity model-view matrix.
    void SetPixelProjection(int nViewportWidth, int nViewportHeight);
    // Flushes the command stream; the widget swaps the buffers after the paint.
    void Present();

    // Serial of the frame last drawn (0: none yet).
    uint64_t GetShownSerial() const { return m_nShownSerial; }
    // Buffer swaps of this window so far.
    uint64_t GetPresentCount() const { return m_nPresentCount; }
    // Frames uploaded into the texture so far.
    uint64_t GetUploadCount() const { return m_nUploadCount; }

    // A new frame may be waiting in the exchange: schedules a paint if its serial is not the one
    // shown.
    void FrameReady();
    // The newest frame drawn with the raster painter into rect, for a picture of the display
    // (QWidget::grab of the display, which does not reach into a window of its own); a frame
    // not shown yet is also scheduled for this window.
    void PaintFrame(QPainter& painter, const QRect& rect);

signals:
    // After each paint that drew a frame.
    void FrameShown(quint64 nSerial);

protected:
    void initializeGL() override;
    void paintGL() override;
    // Presses on the display are taken and dropped.
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* pEvent) override;

private:
    void UploadFrame();
    void DeleteTexture();

    FrameExchange& m_exchange;
    DisplayFrame m_frame;   // the newest frame taken from the exchange
    uint64_t m_nSerial = 0; // its serial
    uint64_t m_nShownSerial = 0;
    uint64_t m_nPresentCount = 0;
    uint64_t m_nUploadCount = 0;
    int m_nWidth = 1;
    int m_nHeight = 1;

    unsigned int m_nTexture = 0;
    bool m_bTextureStale = true;
    bool m_bNonPowerOfTwo = false;
    int m_nMaxTextureSize = 0;
    int m_nTextureWidth = 0; // allocated texture size
    int m_nTextureHeight = 0;
    int m_nUploadWidth = 0; // frame pixels in the texture
    int m_nUploadHeight = 0;
};
