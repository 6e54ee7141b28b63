/*
 * Draws frames with fixed-function OpenGL. FrameReady schedules a paint when the exchange holds
 * another serial; paintGL then takes the frame, marks the texture stale, uploads it and draws one
 * textured quad, so an exposure without a new frame reuses the texture. PaintFrame draws the same
 * m_frame with a QPainter and shares the serial and the stale flag with paintGL. Texture work
 * needs the window's context current, which Qt arranges for initializeGL and paintGL but not for
 * the destructor.
 */
#include "display/qt/COpenGL.h"

#include "display/FrameExchange.h"
#include "display/qt/CFrameView.h"

#include <QMouseEvent>
#include <QOpenGLContext>
#include <QSurfaceFormat>

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>

namespace
{

// Doubles from 1 until n is reached: 600 gives 1024, 512 stays 512, and 0 or less gives 1. The cap
// at 2^30 keeps the shift from overflowing int.
int NextPowerOfTwo(int n)
{
    int nPower = 1;
    while (nPower < n && nPower < (1 << 30))
        nPower <<= 1;
    return nPower;
}

} // namespace

COpenGL::COpenGL(FrameExchange& exchange)
    : QOpenGLWindow(QOpenGLWindow::NoPartialUpdate), m_exchange(exchange)
{
    // RGBA, no alpha, double buffered; depth is not used but asked for as the surface always
    // had one.
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setRedBufferSize(8);
    format.setGreenBufferSize(8);
    format.setBlueBufferSize(8);
    format.setAlphaBufferSize(0);
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(0);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    // Fixed-function drawing: a legacy (compatibility) context.
    format.setRenderableType(QSurfaceFormat::OpenGL);
    // Core profiles, which start at version 3.2, lack glBegin and the matrix stacks, so 2.1
    // without a profile is requested.
    format.setProfile(QSurfaceFormat::NoProfile);
    format.setVersion(2, 1);
    setFormat(format);
    connect(this, &QOpenGLWindow::frameSwapped, this, [this] { ++m_nPresentCount; });
}

COpenGL::~COpenGL()
{
    // Without a context there is no texture to free; otherwise the context must be current for
    // glDeleteTextures.
    if (m_nTexture != 0 && context() != nullptr)
    {
        makeCurrent();
        DeleteTexture();
        doneCurrent();
    }
}

void COpenGL::SetSize(int nWidth, int nHeight)
{
    m_nWidth = nWidth;
    m_nHeight = nHeight == 0 ? 1 : nHeight;
}

void COpenGL::SetPixelProjection(int nViewportWidth, int nViewportHeight)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // A 640 x 480 surface gets x from 0 to 639 and y from 0 at the top to 479, so y grows downward
    // like the frame's rows.
    gluOrtho2D(0.0, m_nWidth - 1.0, m_nHeight - 1.0, 0.0);
    glViewport(0, 0, nViewportWidth, nViewportHeight);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void COpenGL::Present()
{
    glFlush();
}

void COpenGL::initializeGL()
{
    QOpenGLContext* pContext = context();
    const QSurfaceFormat actual = pContext->format();
    // Textures of arbitrary size are core from OpenGL 2.0; older contexts need the extension, or
    // UploadFrame pads to powers of two.
    m_bNonPowerOfTwo = actual.majorVersion() >= 2 ||
                       pContext->hasExtension(QByteArrayLiteral("GL_ARB_texture_non_power_of_two"));
    GLint nMax = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &nMax);
    m_nMaxTextureSize = std::max<int>(nMax, 64);
    // A fresh context knows no earlier texture name, so the name is forgotten rather than deleted
    // and the next paint uploads again.
    m_nTexture = 0;
    m_nTextureWidth = 0;
    m_nTextureHeight = 0;
    m_bTextureStale = true;
}

void COpenGL::FrameReady()
{
    if (m_exchange.GetSerial() != m_nSerial)
        update();
}

void COpenGL::PaintFrame(QPainter& painter, const QRect& rect)
{
    // Taking the frame here advances m_nSerial, so a later FrameReady would see nothing new; the
    // texture is therefore marked stale and a paint is scheduled at once.
    if (m_exchange.TakeFrame(m_frame, m_nSerial))
    {
        m_bTextureStale = true;
        update();
    }
    CFrameView::PaintFrame(painter, rect, m_frame);
    if (m_nSerial != 0)
    {
        m_nShownSerial = m_nSerial;
        emit FrameShown(m_nSerial);
    }
}

void COpenGL::mousePressEvent(QMouseEvent* pEvent)
{
    pEvent->accept();
}

void COpenGL::mouseDoubleClickEvent(QMouseEvent* pEvent)
{
    pEvent->accept();
}

void COpenGL::DeleteTexture()
{
    if (m_nTexture != 0)
    {
        GLuint nTexture = m_nTexture;
        glDeleteTextures(1, &nTexture);
    }
    m_nTexture = 0;
    m_nTextureWidth = 0;
    m_nTextureHeight = 0;
    m_bTextureStale = true;
}

void COpenGL::UploadFrame()
{
    // A frame beyond the largest texture shows its top-left part.
    m_nUploadWidth = std::min<int>(static_cast<int>(m_frame.GetWidth()), m_nMaxTextureSize);
    m_nUploadHeight = std::min<int>(static_cast<int>(m_frame.GetHeight()), m_nMaxTextureSize);
    const int nTextureWidth = m_bNonPowerOfTwo ? m_nUploadWidth : NextPowerOfTwo(m_nUploadWidth);
    const int nTextureHeight = m_bNonPowerOfTwo ? m_nUploadHeight : NextPowerOfTwo(m_nUploadHeight);
    if (m_nTexture == 0)
    {
        GLuint nTexture = 0;
        glGenTextures(1, &nTexture);
        m_nTexture = nTexture;
    }
    glBindTexture(GL_TEXTURE_2D, m_nTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Rows are stepped by the full frame width even when the upload is clipped to the texture
    // limit; otherwise every row after the first would start in the wrong place.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(m_frame.GetWidth()));
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    if (nTextureWidth != m_nTextureWidth || nTextureHeight != m_nTextureHeight)
    {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, nTextureWidth, nTextureHeight, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, nullptr);
        m_nTextureWidth = nTextureWidth;
        m_nTextureHeight = nTextureHeight;
    }
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, m_nUploadWidth, m_nUploadHeight, GL_RGBA,
                    GL_UNSIGNED_BYTE, m_frame.GetBytes());
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    m_bTextureStale = false;
    ++m_nUploadCount;
}

void COpenGL::paintGL()
{
    if (m_exchange.TakeFrame(m_frame, m_nSerial))
        m_bTextureStale = true;

    const qreal dRatio = devicePixelRatio();
    SetSize(width(), height());
    SetPixelProjection(static_cast<int>(width() * dRatio + 0.5),
                       static_cast<int>(height() * dRatio + 0.5));
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);

    // A side of 1 would make two opposite edges of the projection coincide, so such a surface is
    // only cleared.
    if (!m_frame.IsEmpty() && m_nWidth >= 2 && m_nHeight >= 2)
    {
        if (m_bTextureStale || m_nTexture == 0)
            UploadFrame();
        // With this projection window pixel column x covers [x, x + 1) x (width - 1) / width, so
        // a quad over frame columns 0 .. n - 1 ends at n x (width - 1) / width (rows alike), and
        // each pixel centre samples its own texel.
        const double dRight =
            static_cast<double>(m_nUploadWidth) * (m_nWidth - 1.0) / static_cast<double>(m_nWidth);
        // For 320 frame rows in a 640-row window this is 320 x 639 / 640 = 319.5, which the
        // projection maps to exactly 320 rows.
        const double dBottom = static_cast<double>(m_nUploadHeight) * (m_nHeight - 1.0) /
                               static_cast<double>(m_nHeight);
        // The share of the texture that holds frame pixels: 600 columns in a padded 1024 texture
        // give about 0.586; without padding it is 1.
        const double dS = static_cast<double>(m_nUploadWidth) / m_nTextureWidth;
        const double dT = static_cast<double>(m_nUploadHeight) / m_nTextureHeight;
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, m_nTexture);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        glBegin(GL_QUADS);
        glTexCoord2d(0.0, 0.0);
        glVertex2d(0.0, 0.0);
        glTexCoord2d(dS, 0.0);
        glVertex2d(dRight, 0.0);
        glTexCoord2d(dS, dT);
        glVertex2d(dRight, dBottom);
        glTexCoord2d(0.0, dT);
        glVertex2d(0.0, dBottom);
        glEnd();
        glDisable(GL_TEXTURE_2D);
    }
    Present();
    if (m_nSerial != 0)
    {
        m_nShownSerial = m_nSerial;
        emit FrameShown(m_nSerial);
    }
}
