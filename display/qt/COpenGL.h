#pragma once
// The OpenGL drawing surface of a display: shows the newest frame of its frame exchange with the
// pixel projection (left 0, right width - 1, bottom height - 1, top 0), the frame uploaded as one
// RGBA texture and drawn as one quad that covers its pixels one to one. Lives on the
// user-interface thread; Qt creates the context, makes it current around each paint and swaps the
// buffers.

#include "display/DisplayFrame.h"

#include <QMetaObject>
#include <QOpenGLWidget>

#include <cstdint>

class FrameExchange;

class COpenGL : public QOpenGLWidget
{
    Q_OBJECT

public:
    explicit COpenGL(FrameExchange& exchange, QWidget* pParent = nullptr);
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

signals:
    // After each paint that drew a frame.
    void FrameShown(quint64 nSerial);

protected:
    void initializeGL() override;
    void paintGL() override;

private:
    void UploadFrame();
    void DeleteTexture();

    FrameExchange& m_exchange;
    DisplayFrame m_frame;   // the newest frame taken from the exchange
    uint64_t m_nSerial = 0; // its serial
    uint64_t m_nShownSerial = 0;
    int m_nWidth = 1;
    int m_nHeight = 1;

    QMetaObject::Connection m_contextGone;
    unsigned int m_nTexture = 0;
    bool m_bTextureStale = true;
    bool m_bNonPowerOfTwo = false;
    int m_nMaxTextureSize = 0;
    int m_nTextureWidth = 0; // allocated texture size
    int m_nTextureHeight = 0;
    int m_nUploadWidth = 0; // frame pixels in the texture
    int m_nUploadHeight = 0;
};
