// One frame of a 1728 x 800 display shown on the screen, as processor time of the whole process
// (the renderer's threads included): through COpenGL, through the painter view, and the floor,
// a bare OpenGL window that uploads the same frame as one texture, draws one quad and swaps.
// Needs an X server (scripts/bench runs it under Xvfb on the xcb platform).
#include "display/DisplayFrame.h"
#include "display/FrameExchange.h"
#include "display/qt/DisplayDlg.h"
#include "transport/Semaphore.h"

#include <QApplication>
#include <QOpenGLFunctions>
#include <QOpenGLWindow>
#include <QTest>

#include <benchmark/benchmark.h>

#include <random>

namespace
{

constexpr int WIDTH = 1728 + 2;
constexpr int HEIGHT = 800 + 2;

// A frame of noise: what a colour waterfall looks like to the texture upload.
DisplayFrame NoiseFrame(uint32_t nSeed)
{
    DisplayFrame frame;
    frame.Resize(WIDTH, HEIGHT);
    std::mt19937 random(nSeed);
    for (uint32_t y = 0; y < HEIGHT; ++y)
        for (uint32_t x = 0; x < WIDTH; ++x)
            frame.SetPixel(x, y, random() | 0xFF000000u);
    return frame;
}

// Shows one new frame per iteration and waits until the window has shown it.
void RunDisplay(benchmark::State& state, DisplayPresenter presenter)
{
    Semaphore lock;
    DisplayDlg dlg(1, &lock, nullptr, nullptr, 1000000, presenter);
    dlg.PositionGraph(0, 0, WIDTH, HEIGHT, true);
    if (!QTest::qWaitForWindowExposed(&dlg))
    {
        state.SkipWithError("window not exposed");
        return;
    }
    const DisplayFrame frames[2] = {NoiseFrame(1), NoiseFrame(2)};
    FrameExchange& exchange = dlg.GetFrameExchange();
    int n = 0;
    for (auto _ : state)
    {
        exchange.PresentFrame(frames[n++ % 2]);
        const uint64_t nSerial = exchange.GetSerial();
        while (dlg.GetShownSerial() != nSerial)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
}

void BM_OpenGLFrame(benchmark::State& state)
{
    RunDisplay(state, DisplayPresenter::OpenGL);
}
BENCHMARK(BM_OpenGLFrame)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->MinTime(2.0);

void BM_PainterFrame(benchmark::State& state)
{
    RunDisplay(state, DisplayPresenter::Painter);
}
BENCHMARK(BM_PainterFrame)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->MinTime(2.0);

// The floor: a window of its own, one texture upload, one quad, one swap per frame.
class BareWindow : public QOpenGLWindow, protected QOpenGLFunctions
{
public:
    const DisplayFrame* m_pFrame = nullptr;
    int m_nPainted = 0;

protected:
    void initializeGL() override
    {
        initializeOpenGLFunctions();
        glGenTextures(1, &m_nTexture);
        glBindTexture(GL_TEXTURE_2D, m_nTexture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, WIDTH, HEIGHT, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
    }
    void paintGL() override
    {
        glViewport(0, 0, WIDTH, HEIGHT);
        glBindTexture(GL_TEXTURE_2D, m_nTexture);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, WIDTH, HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE,
                        m_pFrame->GetBytes());
        ::glEnable(GL_TEXTURE_2D);
        ::glBegin(GL_QUADS);
        ::glTexCoord2d(0.0, 1.0);
        ::glVertex2d(-1.0, -1.0);
        ::glTexCoord2d(1.0, 1.0);
        ::glVertex2d(1.0, -1.0);
        ::glTexCoord2d(1.0, 0.0);
        ::glVertex2d(1.0, 1.0);
        ::glTexCoord2d(0.0, 0.0);
        ::glVertex2d(-1.0, 1.0);
        ::glEnd();
        ++m_nPainted;
    }

private:
    GLuint m_nTexture = 0;
};

void BM_BareGLFrame(benchmark::State& state)
{
    const DisplayFrame frames[2] = {NoiseFrame(1), NoiseFrame(2)};
    BareWindow window;
    QSurfaceFormat format;
    format.setVersion(2, 1);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    window.setFormat(format);
    window.m_pFrame = &frames[0];
    window.resize(WIDTH, HEIGHT);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
    {
        state.SkipWithError("window not exposed");
        return;
    }
    int n = 0;
    for (auto _ : state)
    {
        window.m_pFrame = &frames[n++ % 2];
        const int nBefore = window.m_nPainted;
        window.update();
        while (window.m_nPainted == nBefore)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        // The swap follows the paint at once; the next update waits for it.
    }
}
BENCHMARK(BM_BareGLFrame)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
