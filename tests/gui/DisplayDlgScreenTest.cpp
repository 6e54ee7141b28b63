// What the operator sees is what the display computed: a real display window on an X server,
// fed with scan lines from a worker thread, read back from the screen and compared pixel by
// pixel with the frame the display core drew, for gray and colour graphs.
//
// The comparison needs a real window system with OpenGL. The test starts its own virtual X
// server (Xvfb) and runs the on-screen part in a child process of this test program on the xcb
// platform, since a process's Qt platform is fixed when its application object is created.
#include "tests/display/DisplayTestSupport.h"
#include "tests/display/ScanLineMaker.h"

#include "display/qt/COpenGL.h"
#include "display/qt/DisplayDlg.h"
#include "transport/Semaphore.h"

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <random>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{

// The on-screen tests, each run in a child process of its own.
const char* const PIXELS_CHILD_FILTER =
    "DisplayDlgOnScreen.DISABLED_ShownWindowEqualsTheComputedFrame";
const char* const PRESENTS_CHILD_FILTER =
    "DisplayDlgOnScreen.DISABLED_FramesArePresentedOnlyWhenNewOrExposed";

std::string FindProgram(const char* pchName)
{
    const char* pchPath = std::getenv("PATH");
    std::stringstream path(pchPath != nullptr ? pchPath : "/usr/bin:/bin");
    std::string strDir;
    while (std::getline(path, strDir, ':'))
    {
        const std::string strCandidate = strDir + "/" + pchName;
        if (access(strCandidate.c_str(), X_OK) == 0)
            return strCandidate;
    }
    return {};
}

// A virtual X server on a display number it picks itself; stopped with the object.
class XvfbServer
{
public:
    ~XvfbServer()
    {
        if (m_pid > 0)
        {
            kill(m_pid, SIGTERM);
            int nStatus = 0;
            waitpid(m_pid, &nStatus, 0);
        }
    }

    bool Start(const std::string& strProgram, std::string& strError)
    {
        int fds[2];
        if (pipe(fds) != 0)
        {
            strError = "pipe failed";
            return false;
        }
        fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        const std::string strFd = std::to_string(fds[1]);
        std::vector<std::string> args = {strProgram, "-displayfd", strFd,       "-screen",
                                         "0",        "800x600x24", "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int nResult =
            posix_spawn(&m_pid, strProgram.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (nResult != 0)
        {
            m_pid = -1;
            close(fds[0]);
            strError = std::string("cannot start Xvfb: ") + std::strerror(nResult);
            return false;
        }
        // Xvfb writes its display number and a newline once it accepts connections.
        std::string strNumber;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline)
        {
            pollfd fd = {fds[0], POLLIN, 0};
            if (poll(&fd, 1, 200) <= 0)
                continue;
            char ch = 0;
            if (read(fds[0], &ch, 1) != 1)
                break;
            if (ch == '\n')
                break;
            strNumber += ch;
        }
        close(fds[0]);
        if (strNumber.empty())
        {
            strError = "Xvfb reported no display number";
            return false;
        }
        m_strDisplay = ":" + strNumber;
        return true;
    }

    const std::string& GetDisplay() const { return m_strDisplay; }

private:
    pid_t m_pid = -1;
    std::string m_strDisplay;
};

// Runs this test program again with only the on-screen tests pchFilter names, on the given X
// display.
int RunOnScreenChild(const std::string& strDisplay, const char* pchFilter, std::string& strOutput)
{
    char pchOutput[] = "/tmp/nerio_display_screen_XXXXXX";
    const int nOutput = mkstemp(pchOutput);
    if (nOutput < 0)
        return -1;
    std::vector<std::string> args = {"/proc/self/exe", std::string("--gtest_filter=") + pchFilter,
                                     "--gtest_also_run_disabled_tests"};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** p = environ; *p != nullptr; ++p)
    {
        const std::string strEntry = *p;
        if (strEntry.rfind("DISPLAY=", 0) == 0 || strEntry.rfind("QT_QPA_PLATFORM=", 0) == 0 ||
            strEntry.rfind("XAUTHORITY=", 0) == 0 || strEntry.rfind("WAYLAND_DISPLAY=", 0) == 0)
            continue;
        env.push_back(strEntry);
    }
    env.push_back("DISPLAY=" + strDisplay);
    env.push_back("QT_QPA_PLATFORM=xcb");
    std::vector<char*> envp;
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, nOutput, 1);
    posix_spawn_file_actions_adddup2(&actions, nOutput, 2);
    pid_t pid = -1;
    const int nResult =
        posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(nOutput);
    int nExit = -1;
    if (nResult == 0)
    {
        int nStatus = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
        while (true)
        {
            const pid_t nDone = waitpid(pid, &nStatus, WNOHANG);
            if (nDone == pid)
            {
                nExit = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
                break;
            }
            if (std::chrono::steady_clock::now() > deadline)
            {
                kill(pid, SIGKILL);
                waitpid(pid, &nStatus, 0);
                strOutput = "(timed out)\n";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    std::ifstream file(pchOutput);
    std::stringstream text;
    text << file.rdbuf();
    strOutput += text.str();
    unlink(pchOutput);
    return nExit;
}

TEST(DisplayDlgScreenTest, WindowPixelsMatchTheCoreFrameOnARealXServer)
{
    const std::string strXvfb = FindProgram("Xvfb");
    if (strXvfb.empty())
        GTEST_SKIP() << "Xvfb is not installed: the on-screen comparison of the display needs a "
                        "virtual X server (package xvfb)";
    XvfbServer server;
    std::string strError;
    ASSERT_TRUE(server.Start(strXvfb, strError)) << strError;
    std::string strOutput;
    const int nExit = RunOnScreenChild(server.GetDisplay(), PIXELS_CHILD_FILTER, strOutput);
    EXPECT_EQ(nExit, 0) << strOutput;
    // The child must really have compared, not skipped.
    EXPECT_NE(strOutput.find("[  PASSED  ] 1 test"), std::string::npos) << strOutput;
    EXPECT_EQ(strOutput.find("SKIPPED"), std::string::npos) << strOutput;
}

TEST(DisplayDlgScreenTest, FramesArePresentedOnlyWhenNewOrExposedOnARealXServer)
{
    const std::string strXvfb = FindProgram("Xvfb");
    if (strXvfb.empty())
        GTEST_SKIP() << "Xvfb is not installed: counting the display's presents on both paths "
                        "needs a virtual X server (package xvfb)";
    XvfbServer server;
    std::string strError;
    ASSERT_TRUE(server.Start(strXvfb, strError)) << strError;
    std::string strOutput;
    const int nExit = RunOnScreenChild(server.GetDisplay(), PRESENTS_CHILD_FILTER, strOutput);
    EXPECT_EQ(nExit, 0) << strOutput;
    EXPECT_NE(strOutput.find("[  PASSED  ] 1 test"), std::string::npos) << strOutput;
    EXPECT_EQ(strOutput.find("SKIPPED"), std::string::npos) << strOutput;
}

// ---- the child's part, on the xcb platform

struct ScreenCase
{
    const char* pchName;
    GraphType eGraphType;
    GraphColor eGraphColor;
    bool bPixelFill;
};

// Counts pixels of the window image that differ from the frame; reports the first.
int CountDifferences(const QImage& image, const DisplayFrame& frame, std::string& strFirst)
{
    int nDifferent = 0;
    for (uint32_t y = 0; y < frame.GetHeight(); ++y)
    {
        for (uint32_t x = 0; x < frame.GetWidth(); ++x)
        {
            const QRgb rgb = image.pixel(static_cast<int>(x), static_cast<int>(y));
            const uint32_t nPixel = frame.GetPixel(x, y);
            if (qRed(rgb) != DisplayFrame::Red(nPixel) ||
                qGreen(rgb) != DisplayFrame::Green(nPixel) ||
                qBlue(rgb) != DisplayFrame::Blue(nPixel))
            {
                if (nDifferent == 0)
                {
                    std::ostringstream text;
                    text << "(" << x << ", " << y << ") window " << qRed(rgb) << "," << qGreen(rgb)
                         << "," << qBlue(rgb) << " frame " << int{DisplayFrame::Red(nPixel)} << ","
                         << int{DisplayFrame::Green(nPixel)} << ","
                         << int{DisplayFrame::Blue(nPixel)};
                    strFirst = text.str();
                }
                ++nDifferent;
            }
        }
    }
    return nDifferent;
}

TEST(DisplayDlgOnScreen, DISABLED_ShownWindowEqualsTheComputedFrame)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs the xcb platform (started by DisplayDlgScreenTest)";
    const ScreenCase cases[] = {
        {"range, gray", GraphType::Range, GraphColor::Gray, false},
        {"intensity, colour, pixel fill", GraphType::Intensity, GraphColor::Color, true},
        {"profile, colour", GraphType::Profile, GraphColor::Color, false},
    };
    const int nWidth = 420;
    const int nHeight = 300;
    // Both ways of showing the frames, whatever this X server's renderer would choose.
    for (const DisplayPresenter presenter : {DisplayPresenter::OpenGL, DisplayPresenter::Painter})
        for (const ScreenCase& c : cases)
        {
            const bool bOpenGL = presenter == DisplayPresenter::OpenGL;
            SCOPED_TRACE(std::string(c.pchName) + (bOpenGL ? ", OpenGL" : ", painter"));
            Semaphore lock;
            DisplayDlg dlg(1, &lock, nullptr, nullptr,
                           static_cast<int>(DisplayCore::REDRAW_PERIOD_MS), presenter);
            GraphSettings settings = TestSettings(c.eGraphType, c.eGraphColor);
            settings.nProfilePointsPerLos = 3;
            settings.nProfilePointSize = 2;
            dlg.SetPixelFill(c.bPixelFill);
            dlg.SetGraphSettings(settings);
            dlg.PositionGraph(0, 0, nWidth, nHeight, true);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
            if (bOpenGL)
            {
                ASSERT_NE(dlg.GetSurface(), nullptr) << "no OpenGL on this X server";
                ASSERT_TRUE(dlg.GetSurface()->isValid()) << "no OpenGL context on this X server";
            }
            else
            {
                ASSERT_EQ(dlg.GetSurface(), nullptr);
            }

            // The data thread: scan lines with every shade of the scale, under the display lock.
            std::thread data(
                [&]
                {
                    std::mt19937 random(4242u + static_cast<unsigned>(ToNumber(c.eGraphType)));
                    std::uniform_real_distribution<float> range(-0.5f, 10.5f);
                    std::uniform_int_distribution<int> intensity(0, 1100);
                    std::uniform_int_distribution<int> gap(0, 3);
                    for (int nLine = 0; nLine < 150; ++nLine)
                    {
                        std::vector<LosPoints> los;
                        for (int l = 0; l < 200; ++l)
                        {
                            LosPoints points;
                            points.fValue = -30.0f + 0.3f * static_cast<float>(l);
                            for (int p = 0; p < 3; ++p)
                            {
                                const bool bEmpty = gap(random) == 0;
                                points.ranges.push_back(bEmpty ? 20.0f : range(random));
                                points.intensities.push_back(
                                    static_cast<uint16_t>(bEmpty ? 0 : intensity(random)));
                            }
                            los.push_back(points);
                        }
                        auto pLine = MakeScanLine(3, los);
                        SemaphoreLock scope(lock);
                        if (nLine == 149)
                            dlg.GetCore().OnTimer(DisplayCore::REDRAW_TIMER_ID);
                        dlg.GetScanLineIntake()->DisplayScanLine(static_cast<uint16_t>(nLine),
                                                                 pLine.get(), true);
                    }
                });
            data.join();
            // The redraw the last line made due is shaded on this thread.
            QTRY_VERIFY_WITH_TIMEOUT(!dlg.GetCore().IsRedrawRequested(), 30000);

            DisplayFrame expected;
            {
                SemaphoreLock scope(lock);
                expected.CopyFrom(dlg.GetCore().GetFrame());
            }
            ASSERT_EQ(expected.GetWidth(), static_cast<uint32_t>(nWidth));
            ASSERT_EQ(expected.GetHeight(), static_cast<uint32_t>(nHeight));
            const uint64_t nSerial = dlg.GetFrameExchange().GetSerial();
            QTRY_VERIFY_WITH_TIMEOUT(dlg.GetShownSerial() == nSerial, 30000);

            // The picture reaches the screen after the paint; poll until it is there.
            QScreen* pScreen = dlg.screen();
            ASSERT_NE(pScreen, nullptr);
            int nDifferent = -1;
            std::string strFirst;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (std::chrono::steady_clock::now() < deadline)
            {
                QTest::qWait(50);
                const QImage image = pScreen->grabWindow(dlg.winId())
                                         .toImage()
                                         .convertToFormat(QImage::Format_RGB32);
                if (image.width() < nWidth || image.height() < nHeight)
                    continue;
                nDifferent = CountDifferences(image, expected, strFirst);
                if (nDifferent == 0)
                    break;
            }
            EXPECT_EQ(nDifferent, 0) << "first difference at " << strFirst;
            // A picture of the display (as the console saves one) shows the same pixels.
            const QImage picture = dlg.grab().toImage().convertToFormat(QImage::Format_RGB32);
            ASSERT_GE(picture.width(), nWidth);
            ASSERT_GE(picture.height(), nHeight);
            EXPECT_EQ(CountDifferences(picture, expected, strFirst), 0)
                << "picture: first difference at " << strFirst;
            // The picture is not trivially black.
            int nLit = 0;
            for (uint32_t y = 0; y < expected.GetHeight(); ++y)
                for (uint32_t x = 0; x < expected.GetWidth(); ++x)
                    nLit += expected.GetPixel(x, y) != DisplayFrame::BLACK ? 1 : 0;
            EXPECT_GT(nLit, 1000);
        }
}

// How long the presents are watched for one that should not come, and how long the window is
// given to settle after it was shown (a first exposure may come in parts).
constexpr int QUIET_MS = 300;

// A changed frame is presented once, an exposure or a new size presents again (without a new
// upload on the OpenGL path), and nothing else does: not a repaint of other widgets of the same
// top-level window, not a placement that changes nothing, not the redraw timer without new lines.
TEST(DisplayDlgOnScreen, DISABLED_FramesArePresentedOnlyWhenNewOrExposed)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs the xcb platform (started by DisplayDlgScreenTest)";
    for (const DisplayPresenter presenter : {DisplayPresenter::OpenGL, DisplayPresenter::Painter})
    {
        const bool bOpenGL = presenter == DisplayPresenter::OpenGL;
        SCOPED_TRACE(bOpenGL ? "OpenGL" : "painter");
        // The display as the console holds it: a child of a top-level window with other widgets.
        QWidget top;
        top.resize(400, 300);
        QLabel label(QStringLiteral("0"), &top);
        label.setGeometry(0, 250, 200, 40);
        Semaphore lock;
        DisplayDlg dlg(1, &lock, nullptr, &top, static_cast<int>(DisplayCore::REDRAW_PERIOD_MS),
                       presenter);
        dlg.SetGraphSettings(TestSettings(GraphType::Range, GraphColor::Color));
        dlg.PositionGraph(0, 0, 300, 200, true);
        top.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
        if (bOpenGL)
        {
            ASSERT_NE(dlg.GetSurface(), nullptr) << "no OpenGL on this X server";
        }
        QTRY_VERIFY_WITH_TIMEOUT(dlg.GetShownSerial() == dlg.GetFrameExchange().GetSerial(), 30000);
        QTest::qWait(QUIET_MS);
        const uint64_t nSerial = dlg.GetShownSerial();
        const uint64_t nPresents = dlg.GetPresentCount();
        const uint64_t nUploads = bOpenGL ? dlg.GetSurface()->GetUploadCount() : 0;
        EXPECT_GE(nPresents, 1u);

        // Unchanged frame: other widgets repaint, the same placement, the redraw timer.
        for (int i = 1; i <= 5; ++i)
        {
            label.setText(QString::number(i));
            label.repaint();
        }
        dlg.PositionGraph(0, 0, 300, 200, false);
        {
            SemaphoreLock scope(lock);
            dlg.GetCore().OnTimer(DisplayCore::REDRAW_TIMER_ID);
        }
        QTest::qWait(QUIET_MS);
        EXPECT_EQ(dlg.GetPresentCount(), nPresents);
        EXPECT_EQ(dlg.GetShownSerial(), nSerial);

        // A changed frame: presented once, however many notifications reach the view.
        dlg.RefreshGraph();
        dlg.RefreshGraph();
        const uint64_t nNewSerial = dlg.GetFrameExchange().GetSerial();
        ASSERT_GT(nNewSerial, nSerial);
        QTRY_VERIFY_WITH_TIMEOUT(dlg.GetShownSerial() == nNewSerial, 30000);
        QTest::qWait(QUIET_MS);
        EXPECT_EQ(dlg.GetPresentCount(), nPresents + 1);
        if (bOpenGL)
        {
            EXPECT_EQ(dlg.GetSurface()->GetUploadCount(), nUploads + 1);
        }

        // The window system asks: hidden and shown again, then a new size.
        const uint64_t nBeforeExpose = dlg.GetPresentCount();
        top.hide();
        top.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
        QTRY_VERIFY_WITH_TIMEOUT(dlg.GetPresentCount() > nBeforeExpose, 30000);
        const uint64_t nBeforeResize = dlg.GetPresentCount();
        dlg.PositionGraph(0, 0, 320, 210, false);
        QTRY_VERIFY_WITH_TIMEOUT(dlg.GetPresentCount() > nBeforeResize, 30000);
        EXPECT_EQ(dlg.GetShownSerial(), nNewSerial);
        if (bOpenGL)
        {
            EXPECT_EQ(dlg.GetSurface()->GetUploadCount(), nUploads + 1);
        }
    }
}

} // namespace
