// The display widget without a real screen: settings reach the core under the display lock, the
// redraw timer, placement, presses on the display, frames handed over from a worker thread.
#include "tests/display/DisplayTestSupport.h"
#include "tests/display/ScanLineMaker.h"

#include "display/qt/DisplayDlg.h"
#include "transport/Semaphore.h"

#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{

class PressCounter : public QWidget
{
public:
    int m_nPresses = 0;

protected:
    void mousePressEvent(QMouseEvent* pEvent) override
    {
        ++m_nPresses;
        pEvent->accept();
    }
};

TEST(DisplayDlgTest, SettingsAndFlagsReachTheCore)
{
    Semaphore lock;
    RecordingAxisLabels labels;
    DisplayDlg dlg(2, &lock, &labels);
    EXPECT_EQ(dlg.GetHead(), 2);
    dlg.ApplyGraphSettings(TestSettings(GraphType::Profile, GraphColor::Color));
    ASSERT_EQ(labels.m_calls.size(), 1u);
    EXPECT_EQ(labels.m_calls[0].nHead, 2);
    EXPECT_EQ(labels.m_calls[0].fLower, 10.0f);
    GraphSettings changed = TestSettings(GraphType::Range);
    changed.eGraphAlignment = GraphAlignment::Vertical;
    changed.fMaxGraphRange = 20.0f;
    changed.fGraphLeft = -7.0f;
    changed.fGraphRight = 8.0f;
    changed.nIntensityFilter = 50;
    dlg.SetGraphSettings(changed);
    const GraphSettings settings = dlg.GetGraphSettings();
    EXPECT_EQ(settings.eGraphType, GraphType::Range);
    EXPECT_EQ(settings.eGraphAlignment, GraphAlignment::Vertical);
    EXPECT_EQ(settings.fMaxGraphRange, 20.0f);
    EXPECT_EQ(settings.nIntensityFilter, 50);
    dlg.SetPixelFill(true);
    dlg.SetGraphXY(true);
    dlg.SetDebugMessages(true);
    {
        SemaphoreLock scope(lock); // every call above gave the lock back
        EXPECT_TRUE(dlg.GetCore().IsPixelFill());
        EXPECT_TRUE(dlg.GetCore().IsGraphXY());
        EXPECT_TRUE(dlg.GetCore().IsDebugMessages());
        EXPECT_EQ(dlg.GetCore().GetGraphSpan(), 15.0f);
    }
    dlg.StopGraph();
    EXPECT_FALSE(dlg.GetCore().IsTimerRedraw());
    dlg.EnableTimerRedraw();
    EXPECT_TRUE(dlg.GetCore().IsTimerRedraw());
    EXPECT_EQ(dlg.GetGraphSettings().fMaxGraphRange, 20.0f);
}

// While the user-interface thread holds the display (the panel's LockDisplays), its own display
// calls go on and a data thread waits until the hold ends.
TEST(DisplayDlgTest, HeldDisplayLockLetsOwnCallsThroughAndHoldsTheDataThread)
{
    Semaphore lock;
    DisplayDlg dlg(1, &lock, nullptr);
    dlg.LockDisplay();
    dlg.SetGraphSettings(TestSettings(GraphType::Range));
    dlg.PositionGraph(0, 0, 60, 40, true);
    std::atomic<bool> bFed{false};
    std::thread data(
        [&]
        {
            SemaphoreLock scope(lock);
            auto pLine = MakeSinglePointLine({-1.0f, 1.0f}, {2.0f, 3.0f}, {5, 6});
            dlg.GetScanLineIntake()->DisplayScanLine(0, pLine.get(), true);
            bFed = true;
        });
    QTest::qWait(30);
    EXPECT_FALSE(bFed.load());
    dlg.UnlockDisplay();
    data.join();
    EXPECT_TRUE(bFed.load());
    SemaphoreLock scope(lock);
    EXPECT_EQ(dlg.GetCore().GetRangeCell(0, 0), 2.0f);
}

TEST(DisplayDlgTest, RedrawTimerMarksARedrawDueOnlyWhileEnabled)
{
    Semaphore lock;
    // The last argument is the redraw period, 10 ms here, so that the waits below cover several
    // ticks.
    DisplayDlg dlg(1, &lock, nullptr, nullptr, 10);
    {
        SemaphoreLock scope(lock);
        dlg.GetCore().DisplayScanLine(0, nullptr, true); // clears the flag set at creation
        ASSERT_FALSE(dlg.GetCore().IsRedrawDue());
    }
    QTRY_VERIFY_WITH_TIMEOUT(dlg.GetCore().IsRedrawDue(), 5000);

    dlg.StopGraph();
    {
        SemaphoreLock scope(lock);
        // Cleared after StopGraph, because earlier ticks may have left the flag set. From here on
        // only a new tick could set it again.
        dlg.GetCore().DisplayScanLine(0, nullptr, true);
    }
    QTest::qWait(60); // several periods of 10 ms
    EXPECT_FALSE(dlg.GetCore().IsRedrawDue());
    dlg.EnableTimerRedraw();
    QTRY_VERIFY_WITH_TIMEOUT(dlg.GetCore().IsRedrawDue(), 5000);
}

TEST(DisplayDlgTest, PositionGraphPlacesShowsAndSizesTheSurface)
{
    Semaphore lock;
    QWidget parent;
    parent.resize(800, 600);
    DisplayDlg* pDlg = new DisplayDlg(1, &lock, nullptr, &parent);
    EXPECT_FALSE(pDlg->isWindow());
    pDlg->SetGraphSettings(TestSettings(GraphType::Range));
    pDlg->PositionGraph(10, 170, 600, 400, true);
    EXPECT_EQ(pDlg->geometry(), QRect(10, 170, 600, 400));
    EXPECT_FALSE(pDlg->isHidden());
    EXPECT_EQ(pDlg->GetView()->geometry(), QRect(0, 0, 600, 400));
    SemaphoreLock scope(lock);
    EXPECT_EQ(pDlg->GetCore().GetDrawWidth(), 598u);
    EXPECT_EQ(pDlg->GetCore().GetDrawHeight(), 398u);
    EXPECT_EQ(pDlg->GetFrameExchange().GetSerial(), 2u); // settings, then the placement's clear
}

TEST(DisplayDlgTest, WithoutParentTheDisplayIsAFramelessToolWindow)
{
    // The display is built here without a lock or a label receiver; both pointers may be null.
    DisplayDlg dlg(1, nullptr, nullptr);
    EXPECT_TRUE(dlg.isWindow());
    EXPECT_TRUE(dlg.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(dlg.windowType(), Qt::Tool);
}

// Presses on the display, its surface included, end there; a plain child passes them on.
TEST(DisplayDlgTest, PressesOnTheDisplayDoNotReachTheWindowBelow)
{
    PressCounter parent;
    parent.resize(400, 300);
    DisplayDlg* pDlg = new DisplayDlg(1, nullptr, nullptr, &parent);
    pDlg->PositionGraph(0, 0, 200, 100, false);
    QWidget* pPlain = new QWidget(&parent);
    pPlain->setGeometry(220, 0, 100, 100);
    parent.show();
    QTest::mouseClick(pDlg, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTest::mouseClick(pDlg->GetView(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    QTest::mouseDClick(pDlg, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(parent.m_nPresses, 0);
    QTest::mouseClick(pPlain, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(parent.m_nPresses, 1);
}

// Scan lines taken in on a worker thread with a redraw due are not shaded there: the redraw is
// posted, once for all of them, and drawn on the user-interface thread, where it reaches the
// frame hand-over whole with every line.
TEST(DisplayDlgTest, RedrawsMadeDueOnAWorkerThreadAreShadedOnTheUserInterfaceThread)
{
    Semaphore lock;
    DisplayDlg dlg(1, &lock, nullptr);
    dlg.SetGraphSettings(TestSettings(GraphType::Intensity, GraphColor::Color));
    dlg.PositionGraph(0, 0, 120, 80, true);
    const uint64_t nBefore = dlg.GetFrameExchange().GetSerial();
    std::thread data(
        [&]
        {
            auto pLine =
                MakeSinglePointLine({-2.0f, 0.0f, 2.0f}, {2.0f, 3.0f, 4.0f}, {100, 500, 900});
            for (int i = 0; i < 5; ++i)
            {
                SemaphoreLock scope(lock);
                dlg.GetCore().OnTimer(DisplayCore::REDRAW_TIMER_ID);
                dlg.GetScanLineIntake()->DisplayScanLine(static_cast<uint16_t>(i), pLine.get(),
                                                         true);
            }
        });
    data.join();
    EXPECT_EQ(dlg.GetFrameExchange().GetSerial(), nBefore) << "a frame was shaded on the worker";
    EXPECT_TRUE(dlg.GetCore().IsRedrawRequested());
    QTRY_COMPARE_WITH_TIMEOUT(dlg.GetFrameExchange().GetSerial(), nBefore + 1, 5000);
    EXPECT_FALSE(dlg.GetCore().IsRedrawRequested());
    // The posted repaints run on this thread without trouble, and no second redraw follows.
    QTest::qWait(20);
    EXPECT_EQ(dlg.GetFrameExchange().GetSerial(), nBefore + 1);
    SemaphoreLock scope(lock);
    const DisplayFrame& frame = dlg.GetCore().GetFrame();
    EXPECT_EQ(frame.GetWidth(), 120u);
    const ScaleColor color = ColorScale(100.0f, 0.0f, 1000.0f, true);
    const uint32_t nExpected = DisplayFrame::MakePixel(static_cast<uint8_t>(color.nRed),
                                                       static_cast<uint8_t>(color.nGreen),
                                                       static_cast<uint8_t>(color.nBlue));
    // Five lines: image rows 0 .. 4 (screen rows 2 .. 6) show the weakest point in column 0.
    EXPECT_EQ(frame.GetPixel(1, 2), nExpected);
    EXPECT_EQ(frame.GetPixel(1, 6), nExpected);
    EXPECT_EQ(frame.GetPixel(1, 7), DisplayFrame::BLACK);
}

// The widget paints the newest frame one to one, whichever surface this platform gives it.
TEST(DisplayDlgTest, WidgetPaintsTheNewestFrame)
{
    Semaphore lock;
    DisplayDlg dlg(1, &lock, nullptr);
    GraphSettings settings = TestSettings(GraphType::Range, GraphColor::Color);
    dlg.SetGraphSettings(settings);
    dlg.PositionGraph(0, 0, 90, 60, true);
    std::thread data(
        [&]
        {
            for (int i = 0; i < 40; ++i)
            {
                const float f = static_cast<float>(i) / 4.0f;
                auto pLine = MakeSinglePointLine({-3.0f, -1.0f, 1.0f, 3.0f},
                                                 {f, 10.0f - f, f / 2.0f, 11.0f}, {1, 1, 1, 1});
                SemaphoreLock scope(lock);
                if (i == 39)
                    dlg.GetCore().OnTimer(DisplayCore::REDRAW_TIMER_ID);
                dlg.GetScanLineIntake()->DisplayScanLine(0, pLine.get(), true);
            }
        });
    data.join();
    // The redraw the last line made due is shaded on this thread.
    QTRY_VERIFY_WITH_TIMEOUT(!dlg.GetCore().IsRedrawRequested(), 5000);
    DisplayFrame expected;
    {
        SemaphoreLock scope(lock);
        expected.CopyFrom(dlg.GetCore().GetFrame());
    }
    const QImage image = dlg.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(image.width(), 90);
    ASSERT_EQ(image.height(), 60);
    EXPECT_EQ(dlg.GetShownSerial(), dlg.GetFrameExchange().GetSerial());
    int nDifferent = 0;
    int nLit = 0;
    for (uint32_t y = 0; y < 60; ++y)
    {
        for (uint32_t x = 0; x < 90; ++x)
        {
            const QRgb rgb = image.pixel(static_cast<int>(x), static_cast<int>(y));
            const uint32_t nPixel = expected.GetPixel(x, y);
            nDifferent += qRed(rgb) != DisplayFrame::Red(nPixel) ||
                                  qGreen(rgb) != DisplayFrame::Green(nPixel) ||
                                  qBlue(rgb) != DisplayFrame::Blue(nPixel)
                              ? 1
                              : 0;
            nLit += nPixel != DisplayFrame::BLACK ? 1 : 0;
        }
    }
    EXPECT_EQ(nDifferent, 0);
    EXPECT_GT(nLit, 100);
}

// Software OpenGL renderers are known by their renderer strings; hardware ones are kept.
TEST(DisplayDlgTest, SoftwareRenderersAreRecognised)
{
    // The Radeon entry contains "LLVM" and the Intel one "Mesa", words that also occur in software
    // entries, so neither word alone may decide.
    const struct
    {
        const char* pchRenderer;
        bool bSoftware;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        {"Mesa X11 swrast", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
        {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DisplayDlg::IsSoftwareRenderer(c.pchRenderer), c.bSoftware) << c.pchRenderer;
}

// NERIO_PRESENTER forces either presenter; a forced painter shows the frames without OpenGL.
TEST(DisplayDlgTest, EnvironmentForcesThePresenter)
{
    // Kept for the end of the test. The checks in between are EXPECTs, which carry on after a
    // failure, so the restore is still reached.
    const QByteArray saved = qgetenv("NERIO_PRESENTER");
    qputenv("NERIO_PRESENTER", "painter");
    EXPECT_EQ(DisplayDlg::ChoosePresenter(), DisplayPresenter::Painter);
    {
        // No presenter is passed, so the constructor follows the environment: there is a view but
        // no OpenGL surface.
        DisplayDlg dlg(1, nullptr, nullptr);
        EXPECT_EQ(dlg.GetSurface(), nullptr);
        EXPECT_NE(dlg.GetView(), nullptr);
    }
    // Blanks around the name and capital letters must not keep it from being recognised.
    qputenv("NERIO_PRESENTER", " OpenGL ");
    EXPECT_EQ(DisplayDlg::ChoosePresenter(), DisplayPresenter::OpenGL);
    // A null value means the variable was not set, so it is removed again instead of being left
    // behind empty.
    if (saved.isNull())
        qunsetenv("NERIO_PRESENTER");
    else
        qputenv("NERIO_PRESENTER", saved);
}

} // namespace
