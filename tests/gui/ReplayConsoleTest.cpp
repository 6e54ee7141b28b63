// Replay through the whole console: a file written by the archive writer, played by the main
// window's replay reader into its displays, driven through the control panel. The pictures are
// compared pixel for pixel with what a display that took the same lines live shows. HOME points
// at a temporary folder; no head is connected.

#include "app/ConfigRecord.h"
#include "app/Configuration.h"
#include "app/qt/CCorvaneDlg.h"
#include "app/qt/ControlDlg.h"
#include "archive/ArchiveStore.h"
#include "archive/ArchiveWriter.h"
#include "archive/ReplayReader.h"
#include "common/Constants.h"
#include "common/NativePath.h"
#include "display/DisplayCore.h"
#include "display/qt/DisplayDlg.h"
#include "services/CalibrationStore.h"
#include "tests/archive/ArchiveTestSupport.h"
#include "tests/gui/TestHome.h"
#include "tests/support/FindControl.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

using support::ControlText;
using support::FindControl;

constexpr int LINE_COUNT = 40;    // heads alternating, 100 ms apart: 4 s recorded
constexpr int TIMEOUT_MS = 15000; // longest wait for the end of a replay
constexpr size_t HEADER_BYTES = 923;

// Processes events until the condition holds or the time-out passes.
bool WaitUntilProcessing(const std::function<bool()>& fnCondition, int nTimeoutMs = TIMEOUT_MS)
{
    QElapsedTimer timer;
    timer.start();
    while (!fnCondition())
    {
        if (timer.elapsed() > nTimeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

class ReplayConsoleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_home = testhome::EnterTestHome("nerio-replayconsole", m_strSavedHome);
        // Heads off, loopback addresses: the console never reaches out.
        m_settings = MakeDefaultSettings();
        m_settings.strEcIpAddress1 = "127.0.23.1";
        m_settings.strEcIpAddress2 = "127.0.23.1";
        m_settings.bConnectHead1 = 0;
        m_settings.bConnectHead2 = 0;
        m_settings.bAutoConnect = false;
        m_settings.bAutoArchive = false;
        m_settings.strDataFolder = "C:\\Data";
        m_settings.strJobFolder = "Job";
        m_settings.eGraphType = GraphType::Range; // range waterfalls
        m_settings.fMaxRange = 40.0f;
        m_settings.fMaxGraphRange = 40.0f;
        m_settings.eOperationMode = OperationMode::Stopped;
    }

    void TearDown() override
    {
        m_pDlg.reset();
        testhome::LeaveTestHome(m_home, m_strSavedHome);
    }

    // LINE_COUNT lines, heads 1 and 2 alternating, through the archive writer into the job
    // folder; the replay file of the configuration.
    void WriteArchive()
    {
        FakeConsole writerConsole;
        writerConsole.m_strDataFolder = (m_home / "Data").string();
        writerConsole.m_strJobFolder = "Job";
        writerConsole.m_nFileTime = 0;
        ArchiveStore writerStore(writerConsole);
        ArchiveWriter writer(m_writerLog, writerConsole, writerStore, m_calibrations,
                             [](const std::string&, uint64_t& nBytes)
                             {
                                 nBytes = 100000000000ull;
                                 return true;
                             });
        writer.SetArchiveMaster(1);
        writer.SetArchive(true);
        for (int i = 0; i < LINE_COUNT; ++i)
        {
            const int nTenths = i;
            const TimeStamp time = MakeTime(2026, 8, 9, 10, 0, nTenths / 10,
                                            static_cast<uint32_t>(nTenths % 10) * 100000000u);
            m_heads.push_back(i % 2 + 1);
            m_lines.push_back(MakeRandomScanLine(60, 3, time, 900 + static_cast<uint32_t>(i)));
            writer.ArchiveScanLine(m_heads.back(), *m_lines.back());
        }
        m_strArchive = NativePath(writer.GetArchiveFile(1));
        writer.SetArchive(false);
        ASSERT_FALSE(m_strArchive.empty());
        m_settings.strReplayFile = m_strArchive;
    }

    void WriteConfiguration()
    {
        Configuration configuration(nullptr, NativePath(CFG_FILE_PATH));
        ASSERT_TRUE(configuration.SaveConfiguration(m_settings, 0, 0, 0, 0));
    }

    // The console with a replay reader that plays a recorded second in 10 ms; change may set
    // further options.
    void StartConsole(const std::function<void(CCorvaneDlg::Options&)>& change = {})
    {
        CCorvaneDlg::Options options;
        options.nTimerMs = 100;
        options.replayTiming = ReplayTiming{20, 2, 0.01};
        options.fnFreeSpace = [](const std::string&, uint64_t& nBytes)
        {
            nBytes = 100000000000ull;
            return true;
        };
        options.fnConfirmClose = [] { return true; };
        if (change)
            change(options);
        m_pDlg = std::make_unique<CCorvaneDlg>(options);
        m_pDlg->InitDialog();
        // The window's first layout settles before anything is replayed.
        for (int i = 0; i < 10; ++i)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    ControlDlg* Panel() { return m_pDlg->GetControl(); }
    bool Shown(PanelControl eControl)
    {
        const QWidget* pWidget = FindControl<QWidget>(*Panel(), eControl);
        return pWidget != nullptr && !pWidget->isHidden() && pWidget->isEnabled();
    }

    // The lines of one head from line number nFirst on.
    std::vector<const NRScanLineData*> LinesOf(int nHead, size_t nFirst = 0) const
    {
        std::vector<const NRScanLineData*> lines;
        for (size_t i = nFirst; i < m_lines.size(); ++i)
            if (m_heads[i] == nHead)
                lines.push_back(m_lines[i].get());
        return lines;
    }

    // Whether the console's display of the head shows, pixel for pixel, what a display of the
    // same place and settings shows after taking the lines live (cleared, then each line as the
    // data channel hands it, then drawn).
    bool ShowsLivePicture(int nHead, const std::vector<const NRScanLineData*>& lines)
    {
        DisplaysLockScope displays(*m_pDlg);
        const DisplayCore& core = m_pDlg->GetDisplay(nHead)->GetCore();
        DisplayCore live(static_cast<uint8_t>(nHead));
        live.SetPixelFill(core.IsPixelFill());
        live.SetGraphXY(core.IsGraphXY());
        live.ApplyGraphSettings(core.GetGraphSettings());
        live.PositionGraph(core.GetWindowX(), core.GetWindowY(),
                           static_cast<int32_t>(core.GetWindowWidth()),
                           static_cast<int32_t>(core.GetWindowHeight()), true);
        live.SetGraphSettings(core.GetGraphSettings());
        for (const NRScanLineData* pLine : lines)
            live.DisplayScanLine(0, pLine, true);
        live.DisplayScanLine(0, nullptr, true);
        const DisplayFrame& shown = core.GetFrame();
        const DisplayFrame& expected = live.GetFrame();
        const bool bSame = !shown.IsEmpty() && shown.GetWidth() == expected.GetWidth() &&
                           shown.GetHeight() == expected.GetHeight() &&
                           std::equal(shown.GetBytes(),
                                      shown.GetBytes() + shown.GetWidth() * shown.GetHeight() * 4,
                                      expected.GetBytes());
        return bSame;
    }

    fs::path m_home;
    std::string m_strSavedHome;
    ConfigurationSettings m_settings;
    std::unique_ptr<CCorvaneDlg> m_pDlg;
    RecordingLog m_writerLog;
    CalibrationStore m_calibrations;
    std::vector<std::unique_ptr<NRScanLineData>> m_lines;
    std::vector<int> m_heads;
    std::string m_strArchive;
};

// A file named at the start (the console's command line, a file manager's "Open With"): the
// console comes up in Replay with that file chosen and START offered, from a configuration that
// would connect both heads in Live and names another file, and it connects nowhere; START plays
// the file named.
TEST_F(ReplayConsoleTest, AFileNamedAtTheStartIsChosenInReplayAndNothingConnects)
{
    WriteArchive();
    m_settings.eOperationMode = OperationMode::Live;
    m_settings.bAutoConnect = true;
    m_settings.bConnectHead1 = 1;
    m_settings.bConnectHead2 = 1;
    m_settings.strReplayFile = "C:\\Data\\Job\\another.raa";
    WriteConfiguration();
    const fs::path archive = m_strArchive;
    const std::string strComposed =
        archive.parent_path().string() + "\\" + archive.filename().string();
    int nConnects = 0;
    StartConsole(
        [&](CCorvaneDlg::Options& options)
        {
            options.strReplayFile = strComposed;
            options.fnAllowConnect = [&](bool, const std::string&, bool, const std::string&)
            {
                ++nConnects;
                return false;
            };
        });
    EXPECT_EQ(Panel()->GetModel().Settings().GetOperationMode(), OperationMode::Stopped);
    EXPECT_EQ(Panel()->GetModel().Settings().GetReplayFile(), strComposed);
    const auto* pReplay = FindControl<QRadioButton>(*Panel(), PanelControl::Replay);
    ASSERT_NE(pReplay, nullptr);
    EXPECT_TRUE(pReplay->isChecked());
    const auto* pFile = FindControl<QLabel>(*Panel(), PanelControl::ReplayFile);
    ASSERT_NE(pFile, nullptr);
    EXPECT_TRUE(pFile->text().endsWith(QString::fromStdString(archive.filename().string())))
        << pFile->text().toStdString();
    EXPECT_TRUE(Shown(PanelControl::ReplayStart)); // START

    Panel()->GetModel().Replay().Start();
    ASSERT_TRUE(WaitUntilProcessing(
        [this]
        { return Panel()->GetModel().Settings().GetOperationMode() == OperationMode::Stopped; }));
    EXPECT_EQ(m_pDlg->GetReplayedBytes(), fs::file_size(archive));
    EXPECT_EQ(nConnects, 0);
    m_pDlg->CloseWithConfirmation();
    ASSERT_TRUE(m_pDlg->IsClosed());
    m_pDlg.reset();
    // Saved as a file chosen in the panel is: the next start without a file replays it again.
    ConfigRecord saved = MakeZeroConfigRecord();
    ASSERT_EQ(ReadConfigFile(NativePath(CFG_FILE_PATH), saved), ConfigReadResult::Read);
    EXPECT_EQ(std::string(saved.strReplayFile), strComposed);
    EXPECT_EQ(saved.nOperationMode, 1);
}

} // namespace

// START to the end: both waterfalls hold every line of the file, exactly as if they had come
// live (the displays are reset before the replay reader starts, not after it has played).
TEST_F(ReplayConsoleTest, ReplayToTheEndShowsEveryLineAsLive)
{
    WriteArchive();
    // At Max the reader hands lines over as soon as it has the mode: a reset after that would
    // wipe some of them.
    for (ReplaySpeed eSpeed : {ReplaySpeed::X1, ReplaySpeed::Max})
    {
        SCOPED_TRACE(static_cast<int>(eSpeed));
        m_settings.eReplaySpeed = eSpeed;
        WriteConfiguration();
        StartConsole();
        ASSERT_EQ(Panel()->GetModel().Settings().GetOperationMode(), OperationMode::Stopped);
        Panel()->GetModel().Replay().Start();
        ASSERT_TRUE(WaitUntilProcessing(
            [this] {
                return Panel()->GetModel().Settings().GetOperationMode() == OperationMode::Stopped;
            }));
        EXPECT_EQ(m_pDlg->GetReplayedBytes(), fs::file_size(m_strArchive));
        EXPECT_TRUE(Shown(PanelControl::ReplayStart)); // the end: START again
        for (int nHead : {1, 2})
        {
            SCOPED_TRACE(nHead);
            EXPECT_TRUE(ShowsLivePicture(nHead, LinesOf(nHead)));
            // Not the picture without the first line (wiped or missed).
            EXPECT_FALSE(ShowsLivePicture(nHead, LinesOf(nHead, 2)));
        }
        m_pDlg->CloseWithConfirmation();
        m_pDlg.reset();
    }
}

// The slider released at 50 % of a file not yet played, then RESUME: the displays show the
// line the seek landed on and every line after it, none before.
TEST_F(ReplayConsoleTest, SeekToHalfThenResumePlaysTheSecondHalfOnly)
{
    WriteArchive();
    WriteConfiguration();
    StartConsole();
    auto* pSlider = FindControl<QSlider>(*Panel(), PanelControl::ReplaySlider);
    ASSERT_NE(pSlider, nullptr);
    pSlider->setValue(50);
    Panel()->OnSliderReleased();
    EXPECT_EQ(Panel()->GetModel().Settings().GetOperationMode(), OperationMode::Stopped);
    EXPECT_TRUE(Shown(PanelControl::ReplayResume)); // RESUME
    EXPECT_TRUE(Shown(PanelControl::ReplayStep));   // STEP
    EXPECT_FALSE(Shown(PanelControl::ReplayStart)); // not START

    // All records have one size: the seek passes over records until half the file is read
    // and lands on the record that reaches it.
    const uint64_t nSize = fs::file_size(m_strArchive);
    ASSERT_EQ((nSize - HEADER_BYTES) % LINE_COUNT, 0u);
    const uint64_t nRecord = (nSize - HEADER_BYTES) / LINE_COUNT;
    const uint64_t nTarget = nSize / 2;
    const size_t nLanding =
        static_cast<size_t>((nTarget - HEADER_BYTES + nRecord - 1) / nRecord) - 1;
    ASSERT_GT(nLanding, 0u);

    Panel()->GetModel().Replay().Resume();
    EXPECT_EQ(Panel()->GetModel().Settings().GetOperationMode(), OperationMode::Resumed);
    ASSERT_TRUE(WaitUntilProcessing(
        [this]
        { return Panel()->GetModel().Settings().GetOperationMode() == OperationMode::Stopped; }));
    EXPECT_EQ(m_pDlg->GetReplayedBytes(), nSize);
    for (int nHead : {1, 2})
    {
        SCOPED_TRACE(nHead);
        EXPECT_TRUE(ShowsLivePicture(nHead, LinesOf(nHead, nLanding)));
        EXPECT_FALSE(ShowsLivePicture(nHead, LinesOf(nHead)));
    }
}

// After the end of a replay a seek continues from the seek point with RESUME.
TEST_F(ReplayConsoleTest, SeekAfterTheEndOffersResumeAndPlaysFromThere)
{
    WriteArchive();
    WriteConfiguration();
    StartConsole();
    Panel()->GetModel().Replay().Start();
    ASSERT_TRUE(WaitUntilProcessing(
        [this]
        { return Panel()->GetModel().Settings().GetOperationMode() == OperationMode::Stopped; }));
    ASSERT_TRUE(m_pDlg->IsReplayIdle());
    auto* pSlider = FindControl<QSlider>(*Panel(), PanelControl::ReplaySlider);
    pSlider->setValue(75);
    Panel()->OnSliderReleased();
    EXPECT_TRUE(Shown(PanelControl::ReplayResume));
    EXPECT_FALSE(Shown(PanelControl::ReplayStart));
    const uint64_t nSeekPosition = m_pDlg->GetReplayedBytes();
    EXPECT_GE(nSeekPosition, fs::file_size(m_strArchive) * 3 / 4);
    EXPECT_LT(nSeekPosition, fs::file_size(m_strArchive));
    // The slider follows the replay's position at the next tick, not the start of the file.
    Panel()->OnTimer(1);
    EXPECT_GE(pSlider->value(), 75);
    Panel()->GetModel().Replay().Resume();
    ASSERT_TRUE(WaitUntilProcessing(
        [this]
        { return Panel()->GetModel().Settings().GetOperationMode() == OperationMode::Stopped; }));
    EXPECT_EQ(m_pDlg->GetReplayedBytes(), fs::file_size(m_strArchive));
    Panel()->OnTimer(1);
    EXPECT_EQ(pSlider->value(), 100);
}

// The speed chosen on the panel reaches the replay reader and comes back with the settings;
// in the file it is the one byte that was padding.
TEST_F(ReplayConsoleTest, SpeedIsHandedToTheReaderSavedAndLoadedBack)
{
    WriteConfiguration();
    const std::string strConfig = NativePath(CFG_FILE_PATH);
    StartConsole();
    EXPECT_EQ(m_pDlg->GetReplayReader()->GetReplaySpeed(), ReplaySpeed::X1);
    auto* pSpeed = FindControl<QComboBox>(*Panel(), PanelControl::ReplaySpeed);
    ASSERT_NE(pSpeed, nullptr);
    EXPECT_TRUE(Shown(PanelControl::ReplaySpeed));
    pSpeed->setCurrentIndex(pSpeed->findText("Max"));
    emit pSpeed->activated(pSpeed->currentIndex());
    EXPECT_EQ(m_pDlg->GetReplayReader()->GetReplaySpeed(), ReplaySpeed::Max);
    m_pDlg->CloseWithConfirmation();
    ASSERT_TRUE(m_pDlg->IsClosed());
    m_pDlg.reset();

    ConfigRecord saved = MakeZeroConfigRecord();
    ASSERT_EQ(ReadConfigFile(strConfig, saved), ConfigReadResult::Read);
    EXPECT_EQ(ConfigRecordToBytes(saved)[offsetof(ConfigRecord, nReplaySpeed)], 255);

    StartConsole();
    EXPECT_EQ(m_pDlg->GetReplayReader()->GetReplaySpeed(), ReplaySpeed::Max);
    pSpeed = FindControl<QComboBox>(*Panel(), PanelControl::ReplaySpeed);
    EXPECT_EQ(pSpeed->currentText(), QStringLiteral("Max"));
}
