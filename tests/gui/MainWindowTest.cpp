// The main window as a whole: start-up order, automatic archiving, the close with and without
// confirmation and its order, and a session against simulated heads. HOME points at a temporary
// folder for every test, so the configuration, the day logs and the archives are the test's own.

#include "app/Configuration.h"
#include "app/Console.h"
#include "app/ConsoleModel.h"
#include "app/ScanControl.h"
#include "app/StatusLog.h"
#include "app/qt/CColorListBox.h"
#include "app/qt/CCorvaneDlg.h"
#include "app/qt/ControlDlg.h"
#include "app/qt/StatusDlg.h"
#include "archive/ArchiveStore.h"
#include "comm/CommSubsystem.h"
#include "common/ConsoleTexts.h"
#include "common/Constants.h"
#include "common/NativePath.h"
#include "dialogs/DialogControls.h"
#include "dialogs/Led.h"
#include "dialogs/PanelPictures.h"
#include "display/qt/DisplayDlg.h"
#include "tests/gui/ControlDlgTestSupport.h"
#include "tests/gui/TestHome.h"
#include "tests/support/ConnectionLines.h"
#include "tests/support/FindControl.h"
#include "tools/headsim/HeadSimulator.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

using support::ControlText;
using support::FindControl;

// Each test that runs a simulator has an address of its own: ctest runs tests in parallel and the
// head ports are fixed.
constexpr const char* SIM_ADDRESS = "127.0.5.1";
constexpr const char* REPLAY_SIM_ADDRESS = "127.0.5.2";
constexpr const char* CLOSE_SIM_ADDRESS = "127.0.11.2";
constexpr const char* SWITCH_SIM_ADDRESS = "127.0.5.3";
constexpr const char* PENDING_SIM_ADDRESS = "127.0.5.4";
constexpr const char* RESET_SIM_ADDRESS = "127.0.5.5";
constexpr const char* FIRST_START_SIM_ADDRESS = "127.0.5.6";
// Longest wait for a connection, an archive file or the end of a replay.
constexpr int SESSION_TIMEOUT_MS = 15000;

class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_home = testhome::EnterTestHome("nerio-mainwindow", m_strSavedHome);
        // Never the private-range defaults: heads off unless a test turns them on.
        m_settings = MakeDefaultSettings();
        m_settings.strEcIpAddress1 = SIM_ADDRESS;
        m_settings.strEcIpAddress2 = SIM_ADDRESS;
        m_settings.bConnectHead1 = 0;
        m_settings.bConnectHead2 = 0;
        m_settings.bAutoConnect = false;
        m_settings.bAutoArchive = false;
        m_settings.strDataFolder = "C:\\Data";
        m_settings.strJobFolder = "Job";
    }

    void TearDown() override
    {
        m_pDlg.reset();
        testhome::LeaveTestHome(m_home, m_strSavedHome);
    }

    std::string ConfigPath() const { return NativePath(CFG_FILE_PATH); }

    void WriteConfiguration()
    {
        Configuration configuration(nullptr, ConfigPath());
        ASSERT_TRUE(configuration.SaveConfiguration(m_settings, 0, 0, 0, 0));
    }

    // The console with a fast status update, and a confirmation answered by the test.
    void StartConsole(uint64_t nFreeBytes = 100'000'000'000ull)
    {
        CCorvaneDlg::Options options;
        options.nTimerMs = 100;
        options.fnFreeSpace = [nFreeBytes](const std::string&, uint64_t& nBytes)
        {
            nBytes = nFreeBytes;
            return true;
        };
        options.fnConfirmClose = [this]
        {
            ++m_nConfirmations;
            return m_bAnswerYes;
        };
        options.fnBeforeSave = [this]
        {
            if (m_fnBeforeSave)
                m_fnBeforeSave();
        };
        // Whatever the console under test asks for, nothing but loopback is connected.
        options.fnAllowConnect = [this](bool bHead1, const std::string& strAddress1, bool bHead2,
                                        const std::string& strAddress2)
        {
            m_connectRequests.push_back({bHead1, strAddress1, bHead2, strAddress2});
            const auto loopback = [](const std::string& strAddress)
            { return strAddress.rfind("127.", 0) == 0; };
            return (!bHead1 || loopback(strAddress1)) && (!bHead2 || loopback(strAddress2));
        };
        m_pDlg = std::make_unique<CCorvaneDlg>(options);
        m_pDlg->InitDialog();
    }

    std::vector<std::string> LogFileLines() const
    {
        std::vector<std::string> lines;
        for (const auto& entry : fs::directory_iterator(m_home / "OV" / "LOG"))
        {
            std::ifstream file(entry.path());
            for (std::string strLine; std::getline(file, strLine);)
                lines.push_back(strLine.size() > 18 ? strLine.substr(18) : strLine);
        }
        return lines;
    }

    static size_t IndexOf(const std::vector<std::string>& lines, const std::string& strPrefix)
    {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].rfind(strPrefix, 0) == 0)
                return i;
        return lines.size();
    }

    // A head simulator on its own address, scanning at once.
    // bAutostart: the head scans from the start, as if it had been told to earlier.
    static std::unique_ptr<HeadSimulator> StartSimulator(const char* pchAddress, bool bHead2,
                                                         bool bAutostart = true)
    {
        HeadSimOptions simOptions;
        simOptions.strAddress = pchAddress;
        simOptions.bHeadEnabled = {true, bHead2};
        simOptions.bAutostart = bAutostart;
        simOptions.dScanRateHz = 40.0;
        simOptions.nHeartbeatMs = 0;
        auto pSimulator = std::make_unique<HeadSimulator>(simOptions);
        std::string strError;
        EXPECT_TRUE(pSimulator->Start(strError)) << strError;
        return pSimulator;
    }

    // Head 1 alone on pchAddress: the console connected, "Start Scan" pressed, then the head's
    // simulator stopped (kept in pSimulator). True once the console has seen the control link
    // go; a step that fails is reported and ends it with false.
    bool ScanThenLoseHead1(const char* pchAddress, std::unique_ptr<HeadSimulator>& pSimulator)
    {
        pSimulator = StartSimulator(pchAddress, false);
        if (!pSimulator->IsRunning())
            return false;
        m_settings.strEcIpAddress1 = pchAddress;
        m_settings.bConnectHead1 = 1;
        m_settings.bAutoConnect = true;
        WriteConfiguration();
        StartConsole();
        if (!WaitUntil([this] { return m_pDlg->IsSystemOK(); }, SESSION_TIMEOUT_MS))
        {
            ADD_FAILURE() << "the system never became ready";
            return false;
        }
        ControlDlg* pControl = m_pDlg->GetControl();
        FindControl<QPushButton>(*pControl, PanelControl::StartScan)->click();
        if (!pControl->GetModel().Scan().IsScanning())
        {
            ADD_FAILURE() << "Start Scan did not start the scan";
            return false;
        }
        pSimulator->Stop();
        CommSubsystem* pComm = m_pDlg->GetComm();
        if (!WaitUntil([pComm] { return !pComm->IsCtrlOK(1); }, SESSION_TIMEOUT_MS))
        {
            ADD_FAILURE() << "the lost head's control link stayed up";
            return false;
        }
        return true;
    }

    static std::string ReadFile(const std::string& strPath)
    {
        std::ifstream file(strPath, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    // A request to connect the heads, as the console handed it to the comm subsystem.
    struct ConnectRequest
    {
        bool bHead1;
        std::string strAddress1;
        bool bHead2;
        std::string strAddress2;
    };

    fs::path m_home;
    std::string m_strSavedHome;
    ConfigurationSettings m_settings;
    std::unique_ptr<CCorvaneDlg> m_pDlg;
    std::vector<ConnectRequest> m_connectRequests;
    bool m_bAnswerYes = false;
    int m_nConfirmations = 0;
    std::function<void()> m_fnBeforeSave;
};

TEST_F(MainWindowTest, StartUpLogsVersionStartTimeAndLogFileInThatOrder)
{
    WriteConfiguration();
    StartConsole(10'000'000'000ull);
    const std::vector<std::string> lines = LogFileLines();
    const size_t nVersion = IndexOf(lines, "GUI: Ostavik Nerio GUI, version 2.01");
    const size_t nStarted = IndexOf(lines, "GUI: Nerio GUI started at ");
    const size_t nLogging = IndexOf(lines, "GUI: Logging status to ");
    const size_t nSpace = IndexOf(lines, "GUI: ERROR - Not enough disk space to archive data!");
    ASSERT_LT(nSpace, lines.size());
    EXPECT_LT(nVersion, nStarted);
    EXPECT_LT(nStarted, nLogging);
    EXPECT_LT(nLogging, nSpace);
    EXPECT_NE(lines[nLogging].find("Nerio_LOG_"), std::string::npos);
    EXPECT_EQ(m_pDlg->windowTitle().simplified().toStdString(), "Ostavik Nerio GUI version 2.01");
}

// Automatic archiving needs live mode, enough space and both folders; the space check is
// reported whatever the box says.
TEST_F(MainWindowTest, AutoArchiveFollowsModeSpaceAndFolders)
{
    struct Case
    {
        OperationMode mode;
        const char* pchJob;
        uint64_t nFree;
        bool bArchiving;
        const char* pchMessage; // expected Error-level text, or nullptr for none of the two
    } cases[] = {
        {OperationMode::Live, "Job", 100'000'000'000ull, true, nullptr},
        {OperationMode::Live, "", 100'000'000'000ull, false,
         "GUI: ERROR - Need to select data archive and job folders to enable archiving!"},
        {OperationMode::Stopped, "Job", 100'000'000'000ull, false, nullptr},
        {OperationMode::Live, "Job", 20'000'000'000ull, false,
         "GUI: ERROR - Not enough disk space to archive data!"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string("mode ") + support::ToName(c.mode) + " job '" + c.pchJob +
                     "' free " + std::to_string(c.nFree));
        for (const auto& entry : fs::directory_iterator(m_home / "OV" / "LOG"))
            fs::remove(entry.path());
        m_settings.bAutoArchive = true;
        m_settings.eOperationMode = c.mode;
        m_settings.strJobFolder = c.pchJob;
        WriteConfiguration();
        StartConsole(c.nFree);
        EXPECT_EQ(m_pDlg->IsArchiveEnabled(), c.bArchiving);
        const std::vector<std::string> lines = LogFileLines();
        const size_t nFolders = IndexOf(
            lines, "GUI: ERROR - Need to select data archive and job folders to enable archiving!");
        const size_t nSpace = IndexOf(lines, "GUI: ERROR - Not enough disk space to archive data!");
        if (c.pchMessage == nullptr)
        {
            EXPECT_EQ(nFolders, lines.size());
            EXPECT_EQ(nSpace, lines.size());
        }
        else
        {
            EXPECT_LT(IndexOf(lines, c.pchMessage), lines.size());
        }
        m_pDlg.reset();
    }
}

TEST_F(MainWindowTest, ReplayModeRecordStartsInReplayWithReplayTitles)
{
    m_settings.eOperationMode = OperationMode::Stopped;
    m_settings.eGraphType = GraphType::Range;
    WriteConfiguration();
    StartConsole();
    EXPECT_EQ(m_pDlg->GetModel()->Settings().GetOperationMode(), OperationMode::Stopped);
    EXPECT_EQ(FindControl<QLabel>(*m_pDlg, MainControl::GraphTitle1)->text().toStdString(),
              "Head #1 - Range Graph   DATA REPLAY MODE");
    EXPECT_EQ(FindControl<QLabel>(*m_pDlg, MainControl::GraphTitle2)->text().toStdString(),
              "Head #2 - Range Graph   DATA REPLAY MODE");
}

// A display's axis texts go to its own head's labels; those of a head other than 1 or 2 go
// nowhere.
TEST_F(MainWindowTest, AxisLabelsOfEachHeadGoToThatHeadsLabels)
{
    WriteConfiguration();
    StartConsole();
    const auto text = [this](MainControl eLabel)
    { return FindControl<QLabel>(*m_pDlg, eLabel)->text().toStdString(); };
    m_pDlg->SetAxisLabels(1, -12.5f, 0.0f, 1.5f, 10.0f);
    m_pDlg->SetAxisLabels(2, -5.0f, 5.0f, 2.5f, 20.0f);
    m_pDlg->SetAxisLabels(3, -7.0f, 7.0f, 3.5f, 30.0f);
    m_pDlg->SetAxisLabels(0, -7.0f, 7.0f, 3.5f, 30.0f);
    const std::pair<MainControl, const char*> expected[] = {
        {MainControl::Head1CrossTrackLeft, "-12.5 m"},
        {MainControl::Head1CrossTrackRight, "0 m"},
        {MainControl::Head1RangeUpper, "+1.5 m"},
        {MainControl::Head1RangeLower, "+10.0 m"},
        {MainControl::Head2CrossTrackLeft, "-5.0 m"},
        {MainControl::Head2CrossTrackRight, "+5.0 m"},
        {MainControl::Head2RangeUpper, "+2.5 m"},
        {MainControl::Head2RangeLower, "+20.0 m"}};
    for (const auto& [eLabel, pchText] : expected)
        EXPECT_EQ(text(eLabel), pchText) << ControlText(eLabel);
    // Without a range axis only the cross-track ends change.
    m_pDlg->SetAxisLabels(2, -4.0f, 4.0f, NO_RANGE_AXIS, NO_RANGE_AXIS);
    EXPECT_EQ(text(MainControl::Head2CrossTrackLeft), "-4.0 m");
    EXPECT_EQ(text(MainControl::Head2CrossTrackRight), "+4.0 m");
    EXPECT_EQ(text(MainControl::Head2RangeUpper), "+2.5 m");
    EXPECT_EQ(text(MainControl::Head1CrossTrackLeft), "-12.5 m");
}

// Answering NO leaves everything running and writes nothing.
TEST_F(MainWindowTest, CloseAnsweredNoChangesNothing)
{
    WriteConfiguration();
    StartConsole();
    const std::string strBefore = ReadFile(ConfigPath());
    const size_t nLinesBefore = LogFileLines().size();
    m_bAnswerYes = false;
    m_pDlg->CloseWithConfirmation();
    EXPECT_EQ(m_nConfirmations, 1);
    EXPECT_FALSE(m_pDlg->IsClosed());
    EXPECT_TRUE(m_pDlg->isVisible());
    EXPECT_EQ(ReadFile(ConfigPath()), strBefore);
    EXPECT_EQ(LogFileLines().size(), nLinesBefore);
}

// Neither head selected: both count as ready, but nothing is connected.
TEST_F(MainWindowTest, StatusUpdateWithoutSelectedHeadsReportsSystemReady)
{
    WriteConfiguration();
    StartConsole();
    EXPECT_TRUE(WaitUntil([this] { return m_pDlg->IsSystemOK(); }, 3000));
    EXPECT_EQ(
        FindControl<QLabel>(*m_pDlg, MainControl::Head1StatusLine)->text().left(29).toStdString(),
        "Head #1 --> Init state OFF   ");
    EXPECT_TRUE(FindControl<QLabel>(*m_pDlg, MainControl::SystemStatusLine)
                    ->text()
                    .startsWith("System NOT Initialized"));
}

// A session against two simulated heads: both connect, status arrives, scan lines are archived;
// closing with YES logs and closes the open archive file with its counts, saves the
// configuration and joins every worker thread.
TEST_F(MainWindowTest, SessionWithSimulatedHeadsArchivesAndClosesCleanly)
{
    const std::unique_ptr<HeadSimulator> pSimulator = StartSimulator(SIM_ADDRESS, true);
    ASSERT_TRUE(pSimulator->IsRunning());

    m_settings.bConnectHead1 = 1;
    m_settings.bConnectHead2 = 1;
    m_settings.bAutoConnect = true;
    m_settings.bAutoArchive = true;
    m_settings.eGraphType = GraphType::Range;
    WriteConfiguration();
    StartConsole();

    CommSubsystem* pComm = m_pDlg->GetComm();
    ASSERT_NE(pComm, nullptr);
    ASSERT_TRUE(WaitUntil(
        [pComm] {
            return pComm->IsCtrlOK(1) && pComm->IsDataOK(1) && pComm->IsCtrlOK(2) &&
                   pComm->IsDataOK(2);
        },
        SESSION_TIMEOUT_MS));
    ASSERT_TRUE(WaitUntil([this] { return m_pDlg->IsSystemOK(); }, SESSION_TIMEOUT_MS));
    EXPECT_TRUE(FindControl<QLabel>(*m_pDlg, MainControl::SystemStatusLine)
                    ->text()
                    .startsWith("System  Initialized"));
    ASSERT_TRUE(WaitUntil(
        [this]
        {
            ArchiveStore* pStore = m_pDlg->GetArchiveStore();
            SemaphoreLock lock(pStore->GetArchiveLock());
            return pStore->HasArchiveFile();
        },
        SESSION_TIMEOUT_MS));
    // Let both heads write some records.
    ASSERT_TRUE(WaitUntil(
        [pComm] { return pComm->GetScanLineCount(1) > 5 && pComm->GetScanLineCount(2) > 5; },
        SESSION_TIMEOUT_MS));
    ArchiveStore* pStore = m_pDlg->GetArchiveStore();
    std::string strArchive;
    {
        SemaphoreLock lock(pStore->GetArchiveLock());
        strArchive = pStore->GetArchiveFileName();
    }

    m_bAnswerYes = true;
    m_pDlg->CloseWithConfirmation();
    EXPECT_TRUE(m_pDlg->IsClosed());
    EXPECT_FALSE(pComm->IsManagerRunning(1));
    EXPECT_FALSE(pComm->IsManagerRunning(2));
    // A manager finishing a reconnect during the close must not switch archiving on again.
    m_pDlg->GetModel()->EnableArchiving(true);
    EXPECT_FALSE(m_pDlg->IsArchiveEnabled());

    const std::vector<std::string> lines = LogFileLines();
    EXPECT_LT(IndexOf(lines, "GUI: Exiting the Nerio GUI.."), lines.size());
    EXPECT_LT(IndexOf(lines, "GUI: Closing data archive file --> "), lines.size());
    EXPECT_LT(IndexOf(lines, "GUI: " + support::AttemptingLine(1, SIM_ADDRESS)), lines.size());
    EXPECT_LT(IndexOf(lines, "GUI: " + support::EstablishedLine(2, SIM_ADDRESS)), lines.size());

    // The counts at offset 19 are written on the close.
    const std::string strBytes = ReadFile(NativePath(strArchive));
    ASSERT_GT(strBytes.size(), 923u);
    const auto count = [&strBytes](size_t nOffset)
    {
        return static_cast<uint16_t>(static_cast<uint8_t>(strBytes[nOffset]) |
                                     (static_cast<uint8_t>(strBytes[nOffset + 1]) << 8));
    };
    EXPECT_GT(count(19), 0);
    EXPECT_GT(count(21), 0);

    // The configuration was saved with the window's rectangle.
    ConfigurationSettings saved;
    Configuration configuration(nullptr, ConfigPath());
    ASSERT_TRUE(configuration.LoadConfiguration(saved));
    EXPECT_EQ(saved.strEcIpAddress1, SIM_ADDRESS);
    pSimulator->Stop();
}

// Both ways of closing run the one sequence: archiving off with the counts written, every worker
// thread stopped and joined, and only then the configuration saved and the windows closed. With
// confirmation std::string(texts::EXITING) comes first; without, that line is not logged.
TEST_F(MainWindowTest, CloseSwitchesArchivingOffAndJoinsThreadsBeforeTheSave)
{
    const std::unique_ptr<HeadSimulator> pSimulator = StartSimulator(CLOSE_SIM_ADDRESS, false);
    ASSERT_TRUE(pSimulator->IsRunning());
    m_settings.strEcIpAddress1 = CLOSE_SIM_ADDRESS;
    m_settings.bConnectHead1 = 1;
    m_settings.bAutoConnect = true;
    m_settings.bAutoArchive = true;
    m_settings.eGraphType = GraphType::Range;
    for (const bool bConfirm : {true, false})
    {
        SCOPED_TRACE(bConfirm ? "with confirmation" : "without confirmation");
        for (const auto& entry : fs::directory_iterator(m_home / "OV" / "LOG"))
            fs::remove(entry.path());
        WriteConfiguration();
        const std::string strWritten = ReadFile(ConfigPath());
        StartConsole();
        CommSubsystem* pComm = m_pDlg->GetComm();
        ArchiveStore* pStore = m_pDlg->GetArchiveStore();
        const auto hasFile = [pStore]
        {
            SemaphoreLock lock(pStore->GetArchiveLock());
            return pStore->HasArchiveFile();
        };
        ASSERT_TRUE(WaitUntil(hasFile, SESSION_TIMEOUT_MS));
        ASSERT_TRUE(
            WaitUntil([pComm] { return pComm->GetScanLineCount(1) > 5; }, SESSION_TIMEOUT_MS));
        std::string strArchive;
        {
            SemaphoreLock lock(pStore->GetArchiveLock());
            strArchive = pStore->GetArchiveFileName();
        }

        bool bSaveReached = false;
        m_fnBeforeSave = [&]
        {
            bSaveReached = true;
            EXPECT_FALSE(m_pDlg->IsArchiveEnabled());
            EXPECT_FALSE(hasFile());
            EXPECT_FALSE(pComm->IsManagerRunning(1));
            EXPECT_FALSE(pComm->IsManagerRunning(2));
            // Not saved yet: the file goes, so that the save afterwards shows.
            EXPECT_EQ(ReadFile(ConfigPath()), strWritten);
            fs::remove(ConfigPath());
            // The file on the disk holds its counts already.
            const std::string strBytes = ReadFile(NativePath(strArchive));
            ASSERT_GT(strBytes.size(), 923u);
            EXPECT_NE(static_cast<uint8_t>(strBytes[19]) | static_cast<uint8_t>(strBytes[20]), 0);
            EXPECT_TRUE(m_pDlg->GetControl()->isVisible());
        };
        m_bAnswerYes = true;
        if (bConfirm)
            m_pDlg->CloseWithConfirmation();
        else
            m_pDlg->Close(false);
        EXPECT_TRUE(bSaveReached);
        EXPECT_TRUE(m_pDlg->IsClosed());
        EXPECT_FALSE(m_pDlg->GetControl()->isVisible());
        EXPECT_EQ(ReadFile(ConfigPath()), strWritten);
        EXPECT_EQ(m_nConfirmations, 1);

        const std::vector<std::string> lines = LogFileLines();
        const size_t nExiting = IndexOf(lines, "GUI: Exiting the Nerio GUI..");
        const size_t nClosing = IndexOf(lines, "GUI: Closing data archive file --> ");
        ASSERT_LT(nClosing, lines.size());
        if (bConfirm)
            EXPECT_LT(nExiting, nClosing);
        else
            EXPECT_EQ(nExiting, lines.size());
        m_fnBeforeSave = nullptr;
        m_pDlg.reset();
    }
    pSimulator->Stop();
}

// What was archived in a live session replays through the whole console: START reads the file
// to its end, the scan lines reach the head's display and clock, and the end of the file runs
// the STOP steps on the user-interface thread (mode back to 1).
TEST_F(MainWindowTest, ArchivedSessionReplaysToTheEndAndStops)
{
    std::string strArchive;
    {
        const std::unique_ptr<HeadSimulator> pSimulator = StartSimulator(REPLAY_SIM_ADDRESS, false);
        ASSERT_TRUE(pSimulator->IsRunning());
        m_settings.strEcIpAddress1 = REPLAY_SIM_ADDRESS;
        m_settings.bConnectHead1 = 1;
        m_settings.bAutoConnect = true;
        m_settings.bAutoArchive = true;
        m_settings.eGraphType = GraphType::Range;
        WriteConfiguration();
        StartConsole();
        CommSubsystem* pComm = m_pDlg->GetComm();
        ASSERT_TRUE(
            WaitUntil([pComm] { return pComm->GetScanLineCount(1) > 20; }, SESSION_TIMEOUT_MS));
        ArchiveStore* pStore = m_pDlg->GetArchiveStore();
        {
            SemaphoreLock lock(pStore->GetArchiveLock());
            strArchive = pStore->GetArchiveFileName();
        }
        m_bAnswerYes = true;
        m_pDlg->CloseWithConfirmation();
        m_pDlg.reset();
        pSimulator->Stop();
    }
    ASSERT_FALSE(strArchive.empty());

    m_settings.bConnectHead1 = 0;
    m_settings.bAutoConnect = false;
    m_settings.bAutoArchive = false;
    m_settings.eOperationMode = OperationMode::Stopped;
    m_settings.strReplayFile = strArchive;
    WriteConfiguration();
    StartConsole();
    ControlDlg* pControl = m_pDlg->GetControl();
    ASSERT_EQ(pControl->GetModel().Settings().GetOperationMode(), OperationMode::Stopped);
    pControl->GetModel().Replay().Start();
    EXPECT_EQ(pControl->GetModel().Settings().GetOperationMode(), OperationMode::Started);
    const uint64_t nFileSize = fs::file_size(NativePath(strArchive));
    // The end of the file is reported back and the STOP steps put the panel into mode 1.
    ASSERT_TRUE(WaitUntil(
        [pControl]
        { return pControl->GetModel().Settings().GetOperationMode() == OperationMode::Stopped; },
        SESSION_TIMEOUT_MS));
    EXPECT_EQ(m_pDlg->GetReplayedBytes(), nFileSize);
    const QLabel* pClock = FindControl<QLabel>(*pControl, PanelControl::Head1Clock);
    ASSERT_NE(pClock, nullptr);
    EXPECT_EQ(pClock->text().size(), 8) << pClock->text().toStdString();
    // Moving the window lays it out again and keeps what the graphs show.
    m_pDlg->move(m_pDlg->x() + 7, m_pDlg->y() + 5);
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    // Head 1's range waterfall holds replayed cells.
    int nCells = 0;
    {
        DisplaysLockScope displays(*m_pDlg);
        const DisplayCore& core = m_pDlg->GetDisplay(1)->GetCore();
        for (uint32_t nRow = 0; nRow < 10; ++nRow)
            for (uint32_t nColumn = 0; nColumn < core.GetImageWidth(); ++nColumn)
                nCells += core.GetRangeCell(nRow, nColumn) > 0.0f ? 1 : 0;
    }
    EXPECT_GT(nCells, 0);
}

} // namespace

// --- Folders, native paths, the archive switch, Save Picture, scanning safety ---------------

// A fresh home folder: the console creates the configuration and log folders, as an
// installation would have, and says so in the day log.
TEST_F(MainWindowTest, CoreCreatesItsFoldersInAFreshHome)
{
    fs::remove_all(m_home / "OV");
    ConsoleModel model;
    Console console(model);
    EXPECT_TRUE(console.CreateFolders(CFG_FILE_PATH));
    EXPECT_TRUE(fs::is_directory(m_home / "OV" / "CFG"));
    EXPECT_TRUE(fs::is_directory(m_home / "OV" / "LOG"));
    std::vector<std::string> lines = LogFileLines();
    EXPECT_LT(IndexOf(lines, "GUI: Created folder --> ~/OV/CFG"), lines.size());
    EXPECT_LT(IndexOf(lines, "GUI: Created folder --> ~/OV/LOG"), lines.size());
    // Present folders are left as they are, without a word.
    EXPECT_TRUE(console.CreateFolders(CFG_FILE_PATH));
    EXPECT_EQ(LogFileLines().size(), lines.size());
}

TEST_F(MainWindowTest, ConsoleCreatesItsLogFolderAtStartUp)
{
    WriteConfiguration();
    fs::remove_all(m_home / "OV" / "LOG");
    StartConsole();
    ASSERT_TRUE(fs::is_directory(m_home / "OV" / "LOG"));
    const std::vector<std::string> lines = LogFileLines();
    EXPECT_LT(IndexOf(lines, "GUI: Created folder --> ~/OV/LOG"), lines.size());
    // Every path a person reads is native, the home folder as "~".
    EXPECT_LT(IndexOf(lines, "GUI: Logging status to ~/OV/LOG/Nerio_LOG_"), lines.size());
    EXPECT_LT(
        IndexOf(lines, "GUI: Reading configuration data from file --> ~/OV/CFG/Nerio_Gui.cfg"),
        lines.size());
}

// "Save Picture" and Ctrl+S write both graph windows with their titles and axis labels as one
// PNG into the job folder.
TEST_F(MainWindowTest, SavePictureWritesBothGraphsWithTheirLabelsAsOnePng)
{
    WriteConfiguration();
    StartConsole();
    QRect area = m_pDlg->GetDisplay(1)->geometry() | m_pDlg->GetDisplay(2)->geometry();
    QLabel* pTitle = FindControl<QLabel>(*m_pDlg, MainControl::GraphTitle1);
    ASSERT_NE(pTitle, nullptr);
    ASSERT_FALSE(pTitle->text().isEmpty());
    // The titles and every axis label.
    for (const MainControl eLabel :
         {MainControl::GraphTitle1, MainControl::GraphTitle2, MainControl::Head1RangeLower,
          MainControl::Head2RangeLower, MainControl::Head1RangeUpper, MainControl::Head2RangeUpper,
          MainControl::Head1CrossTrackLeft, MainControl::Head1CrossTrackRight,
          MainControl::Head2CrossTrackLeft, MainControl::Head2CrossTrackRight})
    {
        QLabel* pLabel = FindControl<QLabel>(*m_pDlg, eLabel);
        ASSERT_NE(pLabel, nullptr) << ControlText(eLabel);
        if (pLabel->isVisible())
            area |= pLabel->geometry();
    }
    ASSERT_FALSE(area.isEmpty());
    QPushButton* pSave = FindControl<QPushButton>(*m_pDlg->GetControl(), PanelControl::SavePicture);
    ASSERT_NE(pSave, nullptr);
    pSave->click();
    std::vector<fs::path> pictures;
    for (const auto& entry : fs::directory_iterator(m_home / "Data" / "Job"))
        if (entry.path().extension() == ".png")
            pictures.push_back(entry.path());
    ASSERT_EQ(pictures.size(), 1u);
    const QImage picture(QString::fromStdString(pictures[0].string()));
    EXPECT_EQ(picture.size(), area.size());
    // The title is in the picture where it stands in the window.
    const QImage title = pTitle->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage cut =
        picture.copy(QRect(pTitle->geometry().topLeft() - area.topLeft(), title.size()))
            .convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(cut, title);
    const std::string strShown = "~/Data/Job/" + pictures[0].filename().string();
    const std::vector<std::string> lines = LogFileLines();
    EXPECT_LT(IndexOf(lines, "GUI: Saved picture of the graphs --> " + strShown), lines.size());
    EXPECT_EQ(pictures[0].filename().string().size(), std::string("20261218_175926.png").size());
}

// Against a simulated head: "Auto Archive" switches archiving on and off in Live (the file
// closed with its counts, the lamp red, the line logged), paths are shown native in the day log
// and the status window, and "Start Scan" in replay sends the head nothing.
TEST_F(MainWindowTest, AutoArchiveSwitchesArchivingAndStartScanInReplaySendsNothing)
{
    const std::unique_ptr<HeadSimulator> pSimulator = StartSimulator(SWITCH_SIM_ADDRESS, false);
    ASSERT_TRUE(pSimulator->IsRunning());
    m_settings.strEcIpAddress1 = SWITCH_SIM_ADDRESS;
    m_settings.bConnectHead1 = 1;
    m_settings.bAutoConnect = true;
    m_settings.bAutoArchive = true;
    WriteConfiguration();
    StartConsole();
    CommSubsystem* pComm = m_pDlg->GetComm();
    ArchiveStore* pStore = m_pDlg->GetArchiveStore();
    const auto fileOpen = [pStore]
    {
        SemaphoreLock lock(pStore->GetArchiveLock());
        return pStore->HasArchiveFile();
    };
    ASSERT_TRUE(WaitUntil(fileOpen, SESSION_TIMEOUT_MS));
    ASSERT_TRUE(WaitUntil([pComm] { return pComm->GetScanLineCount(1) > 5; }, SESSION_TIMEOUT_MS));
    std::string strArchive;
    {
        SemaphoreLock lock(pStore->GetArchiveLock());
        strArchive = pStore->GetArchiveFileName();
    }

    ControlDlg* pControl = m_pDlg->GetControl();
    QCheckBox* pBox = FindControl<QCheckBox>(*pControl, PanelControl::AutoArchive);
    ASSERT_TRUE(pBox->isChecked());
    pBox->click();
    EXPECT_FALSE(m_pDlg->IsArchiveEnabled());
    EXPECT_FALSE(fileOpen());
    Led* pLamp = FindControl<Led>(*pControl, PanelControl::ArchiveLamp);
    ASSERT_TRUE(
        WaitUntil([pLamp] { return pLamp->GetSlotResource(pLamp->GetState()) == IDB_LAMP_RED; }));
    // The counts at offset 19 are written when the file is closed (by the archive's closer,
    // just after the switch-off).
    std::string strBytes;
    EXPECT_TRUE(WaitUntil(
        [&]
        {
            strBytes = ReadFile(NativePath(strArchive));
            return strBytes.size() > 923u && (static_cast<uint8_t>(strBytes[19]) |
                                              (static_cast<uint8_t>(strBytes[20]) << 8)) > 0;
        }));
    std::vector<std::string> lines = LogFileLines();
    EXPECT_LT(IndexOf(lines, "GUI: Auto-archive disabled"), lines.size());
    const std::string strShown = "Archiving data to file --> " + ShownPath(strArchive);
    EXPECT_EQ(strShown.rfind("Archiving data to file --> ~/Data/Job/", 0), 0u);
    EXPECT_LT(IndexOf(lines, "GUI: " + strShown), lines.size());
    StatusDlg* pStatus = FindControl<StatusDlg>(*m_pDlg, MainControl::StatusWindow);
    ASSERT_NE(pStatus, nullptr);
    ASSERT_TRUE(WaitUntil(
        [pStatus, &strShown]
        {
            for (int i = 0; i < pStatus->GetList().count(); ++i)
                if (pStatus->GetList().item(i)->text().contains(QString::fromStdString(strShown)))
                    return true;
            return false;
        }));

    // Ticking again switches it back on: a new file opens.
    pBox->click();
    EXPECT_TRUE(m_pDlg->IsArchiveEnabled());
    EXPECT_TRUE(WaitUntil(fileOpen, SESSION_TIMEOUT_MS));

    // Replay: "Start Scan" sends the head nothing and tells the operator to switch to Live.
    FindControl<QRadioButton>(*pControl, PanelControl::Replay)->click();
    ASSERT_EQ(pControl->GetModel().Settings().GetOperationMode(), OperationMode::Stopped);
    const uint64_t nConfigs = pSimulator->GetCounters(1).nConfigsReceived;
    FindControl<QPushButton>(*pControl, PanelControl::StartScan)->click();
    EXPECT_FALSE(pControl->GetModel().Scan().IsScanning());
    QTest::qWait(300);
    EXPECT_EQ(pSimulator->GetCounters(1).nConfigsReceived, nConfigs);
    lines = LogFileLines();
    EXPECT_LT(IndexOf(lines, std::string("GUI: ") + ScanControl::REPLAY_START_MESSAGE),
              lines.size());
    m_pDlg.reset();
    pSimulator->Stop();
}

// The panel shows the scan as stopped only once the stop went out to every selected head: while
// the head's link is down "Start Scan" reads STOP PENDING, and after the reconnect, when the stop
// has gone out first, the idle face returns.
TEST_F(MainWindowTest, StopPendingIsShownWhileTheHeadsLinkIsDown)
{
    std::unique_ptr<HeadSimulator> pSimulator;
    ASSERT_TRUE(ScanThenLoseHead1(PENDING_SIM_ADDRESS, pSimulator));
    ControlDlg* pControl = m_pDlg->GetControl();
    QPushButton* pStart = FindControl<QPushButton>(*pControl, PanelControl::StartScan);
    CommSubsystem* pComm = m_pDlg->GetComm();
    // The operator's stop, unless the scan reset of the lost head has already sent it.
    if (pControl->GetModel().Scan().IsScanning())
        pStart->click();
    EXPECT_FALSE(pControl->GetModel().Scan().IsScanning());
    EXPECT_TRUE(pComm->IsStopPending(1));
    EXPECT_EQ(pStart->text(), QString::fromLatin1(ControlDlg::STOP_PENDING_TEXT));

    pSimulator = StartSimulator(PENDING_SIM_ADDRESS, false);
    ASSERT_TRUE(WaitUntil([pComm] { return !pComm->IsStopPending(1); }, SESSION_TIMEOUT_MS));
    EXPECT_TRUE(WaitUntil([pStart] { return pStart->text().isEmpty(); }, SESSION_TIMEOUT_MS));
    EXPECT_EQ(pStart->property("picture").toInt(), IDB_START_SCAN);
    m_pDlg.reset();
    pSimulator->Stop();
}

// A head lost while scanning leaves the operator's scan on: the panel keeps scanning through the
// loss and the status refresh that sees it, and after the reconnect the head is told to scan
// again without the operator pressing anything.
TEST_F(MainWindowTest, LostHeadScansAgainAfterTheReconnect)
{
    std::unique_ptr<HeadSimulator> pSimulator;
    ASSERT_TRUE(ScanThenLoseHead1(RESET_SIM_ADDRESS, pSimulator));
    ControlDlg* pControl = m_pDlg->GetControl();
    CommSubsystem* pComm = m_pDlg->GetComm();
    // The one-second refresh sees the head gone (the ready lamp goes out): nothing is stopped.
    ASSERT_TRUE(WaitUntil([this] { return !m_pDlg->IsSystemOK(); }, SESSION_TIMEOUT_MS));
    EXPECT_TRUE(pControl->GetModel().Scan().IsScanning());
    EXPECT_FALSE(pComm->IsStopPending(1));

    // The head comes back idle, as after a power cycle.
    pSimulator = StartSimulator(RESET_SIM_ADDRESS, false, false);
    ASSERT_FALSE(pSimulator->IsScanning(1));
    EXPECT_TRUE(WaitUntil([&pSimulator] { return pSimulator->IsScanning(1); }, SESSION_TIMEOUT_MS));
    const std::vector<HeadSimReceivedConfig> configs = pSimulator->GetReceivedConfigs();
    ASSERT_FALSE(configs.empty());
    EXPECT_EQ(configs.front().config.nScanStart, 1);
    EXPECT_EQ(configs.front().config.nEmergencyStop, 0);
    EXPECT_TRUE(pControl->GetModel().Scan().IsScanning());
    m_pDlg.reset();
    pSimulator->Stop();
}

// "Diagnostics" opens the EC status window beside the panel, clear of "Start Scan" and "ESTOP",
// and it opens again where the operator left it.
TEST_F(MainWindowTest, DiagnosticsOpensBesideTheScanButtonsAndKeepsItsPlace)
{
    WriteConfiguration();
    StartConsole();
    const auto ecStatus = []() -> QWidget*
    {
        for (QWidget* pTop : QApplication::topLevelWidgets())
            if (pTop->inherits("EcStatusDlg") && pTop->isVisible())
                return pTop;
        return nullptr;
    };
    ControlDlg* pControl = m_pDlg->GetControl();
    QPushButton* pDiagnostics = FindControl<QPushButton>(*pControl, PanelControl::Diagnostics);
    pDiagnostics->click();
    QWidget* pStatus = ecStatus();
    ASSERT_NE(pStatus, nullptr);
    EXPECT_FALSE(pStatus->frameGeometry().intersects(pControl->GetScanButtonsRect()));
    const QRect place(pStatus->geometry().topLeft() + QPoint(40, 30), pStatus->size());
    pStatus->setGeometry(place);
    pStatus->close();
    ASSERT_TRUE(WaitUntil([&ecStatus] { return ecStatus() == nullptr; }, 3000));
    pDiagnostics->click();
    pStatus = ecStatus();
    ASSERT_NE(pStatus, nullptr);
    EXPECT_EQ(pStatus->geometry(), place);
}

// Ctrl+S saves the picture as the button does.
TEST_F(MainWindowTest, CtrlSSavesThePicture)
{
    WriteConfiguration();
    StartConsole();
    m_pDlg->activateWindow();
    QApplication::setActiveWindow(m_pDlg.get());
    QTest::keyClick(m_pDlg.get(), Qt::Key_S, Qt::ControlModifier);
    QTest::keyClick(m_pDlg.get(), Qt::Key_S, Qt::ControlModifier);
    int nPictures = 0;
    for (const auto& entry : fs::directory_iterator(m_home / "Data" / "Job"))
        nPictures += entry.path().extension() == ".png" ? 1 : 0;
    EXPECT_EQ(nPictures, 2); // the second never overwrites the first
}

// --- The first start and a close during the start-up -------------------------------------------

namespace
{

const std::string FIRST_START_LINE_END =
    ": starting from the defaults, connecting after the start-up dialog";
const std::string UNFINISHED_START_LINE =
    "GUI: Closed before the start-up was complete: the configuration is not saved.";

template <typename T, typename Name> T* Child(QWidget& parent, Name eControl)
{
    return FindControl<T>(parent, eControl);
}

} // namespace

// Without a configuration the defaults' addresses are nobody's choice: the window comes up with
// the start-up dialog showing the defaults, nothing is handed to the comm subsystem while it is
// open, and its OK connects to the heads and addresses it was given.
TEST_F(MainWindowTest, FirstStartAsksForTheHeadsAndConnectsOnlyAfterTheDialogsOk)
{
    const std::unique_ptr<HeadSimulator> pSimulator =
        StartSimulator(FIRST_START_SIM_ADDRESS, false);
    ASSERT_TRUE(pSimulator->IsRunning());
    ASSERT_FALSE(fs::exists(ConfigPath()));
    struct
    {
        bool bWindowShown = false;
        size_t nConnectRequests = 99;
        bool bCommTold = true;
        std::string strAddress1;
        std::string strAddress2;
        bool bConnect1 = false;
        bool bConnect2 = false;
    } seen;
    ModalAnswer answer(
        [&](QDialog& dialog)
        {
            seen.bWindowShown = m_pDlg->isVisible();
            seen.nConnectRequests = m_connectRequests.size();
            const CommSubsystem* pComm = m_pDlg->GetComm();
            seen.bCommTold = pComm == nullptr || pComm->IsHeadEnabled(1) ||
                             pComm->IsHeadEnabled(2) || pComm->IsManagerRunning(1) ||
                             pComm->IsManagerRunning(2);
            QLineEdit* pAddress1 = Child<QLineEdit>(dialog, StartupControl::Address1);
            QLineEdit* pAddress2 = Child<QLineEdit>(dialog, StartupControl::Address2);
            QCheckBox* pConnect1 = Child<QCheckBox>(dialog, StartupControl::ConnectHead1);
            QCheckBox* pConnect2 = Child<QCheckBox>(dialog, StartupControl::ConnectHead2);
            ASSERT_TRUE(pAddress1 && pAddress2 && pConnect1 && pConnect2);
            seen.strAddress1 = pAddress1->text().toStdString();
            seen.strAddress2 = pAddress2->text().toStdString();
            seen.bConnect1 = pConnect1->isChecked();
            seen.bConnect2 = pConnect2->isChecked();
            // The operator's choice: head 1 at the simulator, head 2 off.
            pAddress1->setText(QString::fromLatin1(FIRST_START_SIM_ADDRESS));
            pConnect2->setChecked(false);
            Child<QPushButton>(dialog, ParameterDialogControl::Ok)->click();
        });
    StartConsole();
    ASSERT_TRUE(answer.WasAnswered());
    EXPECT_EQ(answer.Title().toStdString(), "Startup Configuration");
    EXPECT_TRUE(seen.bWindowShown);
    EXPECT_EQ(seen.nConnectRequests, 0u);
    EXPECT_FALSE(seen.bCommTold);
    const ConfigurationSettings defaults = MakeDefaultSettings();
    EXPECT_EQ(seen.strAddress1, defaults.strEcIpAddress1);
    EXPECT_EQ(seen.strAddress2, defaults.strEcIpAddress2);
    EXPECT_EQ(seen.bConnect1, defaults.bConnectHead1 != 0);
    EXPECT_EQ(seen.bConnect2, defaults.bConnectHead2 != 0);

    ASSERT_EQ(m_connectRequests.size(), 1u);
    EXPECT_TRUE(m_connectRequests[0].bHead1);
    EXPECT_EQ(m_connectRequests[0].strAddress1, FIRST_START_SIM_ADDRESS);
    EXPECT_FALSE(m_connectRequests[0].bHead2);
    CommSubsystem* pComm = m_pDlg->GetComm();
    ASSERT_TRUE(WaitUntil([pComm] { return pComm->IsCtrlOK(1) && pComm->IsDataOK(1); },
                          SESSION_TIMEOUT_MS));

    const std::vector<std::string> lines = LogFileLines();
    const size_t nWhy =
        IndexOf(lines, "GUI: No configuration file ~/OV/CFG/Nerio_Gui.cfg" + FIRST_START_LINE_END);
    ASSERT_LT(nWhy, lines.size());
    EXPECT_LT(nWhy, IndexOf(lines, "GUI: " + support::AttemptingLine(1, FIRST_START_SIM_ADDRESS)));

    // The choice is the configuration from now on.
    m_bAnswerYes = true;
    m_pDlg->CloseWithConfirmation();
    ConfigurationSettings saved;
    Configuration configuration(nullptr, ConfigPath());
    ASSERT_TRUE(configuration.LoadConfiguration(saved));
    EXPECT_EQ(saved.strEcIpAddress1, FIRST_START_SIM_ADDRESS);
    EXPECT_EQ(saved.bConnectHead1, 1);
    EXPECT_EQ(saved.bConnectHead2, 0);
    pSimulator->Stop();
}

// The dialog comes when there is no configuration, or a file that does not load as one (short,
// or foreign: random bytes or a text of the record's size), before any connection; a saved
// configuration starts without it and connects at once. A file that is no configuration is kept
// byte for byte as Nerio_Gui.cfg.bad, with one error line, and the close saves a new one.
TEST_F(MainWindowTest, ConfigurationFileDecidesWhetherTheStartUpDialogOpens)
{
    enum class File
    {
        None,
        Short,
        RandomBytes,
        Text,
        Saved
    };
    struct Case
    {
        const char* pchName;
        File file;
        const char* pchWhy;   // the first-start line's start, or nullptr for none
        const char* pchError; // the one error line's start, or nullptr for none
    } cases[] = {
        {"no file", File::None, "GUI: No configuration file ~/OV/CFG/Nerio_Gui.cfg", nullptr},
        {"short file", File::Short,
         "GUI: Configuration file ~/OV/CFG/Nerio_Gui.cfg could not be read",
         "GUI: ERROR - Unable to read data from configuration file! --> "
         "~/OV/CFG/Nerio_Gui.cfg (100 of 1628 bytes); kept as ~/OV/CFG/Nerio_Gui.cfg.bad"},
        {"random bytes", File::RandomBytes,
         "GUI: Configuration file ~/OV/CFG/Nerio_Gui.cfg could not be read",
         "GUI: ERROR - Configuration file ~/OV/CFG/Nerio_Gui.cfg is not a configuration ("},
        {"text file", File::Text,
         "GUI: Configuration file ~/OV/CFG/Nerio_Gui.cfg could not be read",
         "GUI: ERROR - Configuration file ~/OV/CFG/Nerio_Gui.cfg is not a configuration ("},
        {"saved configuration", File::Saved, nullptr, nullptr},
    };
    m_settings.bAutoConnect = true;
    std::mt19937 random(20261217);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pchName);
        fs::remove(ConfigPath());
        fs::remove(ConfigPath() + ".bad");
        for (const auto& entry : fs::directory_iterator(m_home / "OV" / "LOG"))
            fs::remove(entry.path());
        m_connectRequests.clear();
        std::string strForeign;
        if (c.file == File::Short)
            strForeign = std::string(100, 'x');
        else if (c.file == File::RandomBytes)
            for (std::size_t i = 0; i < CONFIG_RECORD_SIZE; ++i)
                strForeign.push_back(
                    static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random)));
        else if (c.file == File::Text)
            while (strForeign.size() < CONFIG_RECORD_SIZE)
                strForeign += "Survey notes: line 7, head 1 at 127.0.0.1\n";
        strForeign.resize(std::min(strForeign.size(), CONFIG_RECORD_SIZE));
        if (!strForeign.empty())
            std::ofstream(ConfigPath(), std::ios::binary) << strForeign;
        else if (c.file == File::Saved)
            WriteConfiguration();

        size_t nRequestsInDialog = 99;
        ModalAnswer answer(
            [&](QDialog& dialog)
            {
                nRequestsInDialog = m_connectRequests.size();
                dialog.reject();
            });
        StartConsole();
        const bool bFirstStart = c.pchWhy != nullptr;
        EXPECT_EQ(answer.WasAnswered(), bFirstStart);
        const std::vector<std::string> lines = LogFileLines();
        const size_t nWhy = IndexOf(lines, c.pchWhy != nullptr ? c.pchWhy : "GUI: No config");
        if (bFirstStart)
        {
            EXPECT_EQ(nRequestsInDialog, 0u);
            EXPECT_TRUE(m_connectRequests.empty());
            ASSERT_LT(nWhy, lines.size());
            EXPECT_EQ(lines[nWhy], c.pchWhy + FIRST_START_LINE_END);
        }
        // One error line at most, the loading's.
        size_t nErrors = 0;
        for (const std::string& strLine : lines)
            nErrors += strLine.rfind("GUI: ERROR", 0) == 0 || strLine.rfind("GUI: WARNING", 0) == 0;
        EXPECT_EQ(nErrors, c.pchError != nullptr ? 1u : c.file == File::None ? 1u : 0u);
        if (c.pchError != nullptr)
        {
            EXPECT_LT(IndexOf(lines, c.pchError), lines.size());
            EXPECT_EQ(ReadFile(ConfigPath() + ".bad"), strForeign);
            // The close's save writes a new configuration beside the kept file.
            m_bAnswerYes = true;
            m_pDlg->CloseWithConfirmation();
            m_bAnswerYes = false;
            EXPECT_EQ(ReadFile(ConfigPath() + ".bad"), strForeign);
            EXPECT_EQ(fs::file_size(ConfigPath()), CONFIG_RECORD_SIZE);
        }
        if (!bFirstStart)
        {
            EXPECT_EQ(nWhy, lines.size());
            EXPECT_EQ(IndexOf(lines, "GUI: Configuration file "), lines.size());
            EXPECT_EQ(m_connectRequests.size(), 1u);
        }
        m_pDlg.reset();
    }
}

// Cancel (Escape) on a first start connects nothing and leaves both heads disabled, so that no
// later "Live" or "Auto Connect" reaches the defaults' addresses; that is what is saved, and the
// next start goes on from it without the dialog.
TEST_F(MainWindowTest, CancelOfTheFirstStartDialogLeavesBothHeadsDisabled)
{
    ModalAnswer answer([](QDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); });
    StartConsole();
    ASSERT_TRUE(answer.WasAnswered());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(m_connectRequests.empty());
    bool bConnect1 = true;
    bool bConnect2 = true;
    m_pDlg->GetModel()->Settings().GetConnectFlags(bConnect1, bConnect2);
    EXPECT_FALSE(bConnect1);
    EXPECT_FALSE(bConnect2);
    std::vector<std::string> lines = LogFileLines();
    EXPECT_LT(IndexOf(lines, "GUI: Start-up configuration cancelled: no head is connected; "
                             "choose the heads and their addresses with CFG in Connection Status"),
              lines.size());

    // "Live" again enables no head.
    m_pDlg->GoLive();
    ASSERT_EQ(m_connectRequests.size(), 1u);
    EXPECT_FALSE(m_connectRequests[0].bHead1);
    EXPECT_FALSE(m_connectRequests[0].bHead2);
    EXPECT_FALSE(m_pDlg->GetComm()->IsHeadEnabled(1));
    EXPECT_FALSE(m_pDlg->GetComm()->IsHeadEnabled(2));

    m_bAnswerYes = true;
    m_pDlg->CloseWithConfirmation();
    ConfigurationSettings saved;
    Configuration configuration(nullptr, ConfigPath());
    ASSERT_TRUE(configuration.LoadConfiguration(saved));
    EXPECT_EQ(saved.bConnectHead1, 0);
    EXPECT_EQ(saved.bConnectHead2, 0);
    EXPECT_EQ(saved.strEcIpAddress1, MakeDefaultSettings().strEcIpAddress1);

    m_pDlg.reset();
    m_connectRequests.clear();
    ModalAnswer second;
    StartConsole();
    EXPECT_FALSE(second.WasAnswered());
    ASSERT_EQ(m_connectRequests.size(), 1u);
    EXPECT_FALSE(m_connectRequests[0].bHead1);
    EXPECT_FALSE(m_connectRequests[0].bHead2);
}

// A close without confirmation (SIGTERM, SIGINT, the end of the session) while the first start's
// dialog waits ends the dialog and the console: nothing connected, every thread joined, and no
// configuration written, so that the next start asks again.
TEST_F(MainWindowTest, CloseDuringTheFirstStartDialogEndsItWithoutConnectingOrSaving)
{
    bool bDialogOpenAfterClose = true;
    ModalAnswer answer(
        [&](QDialog& dialog)
        {
            m_pDlg->Close(false);
            bDialogOpenAfterClose = dialog.isVisible();
        },
        3000);
    StartConsole();
    ASSERT_TRUE(answer.WasAnswered());
    EXPECT_FALSE(bDialogOpenAfterClose);
    EXPECT_TRUE(m_pDlg->IsClosed());
    EXPECT_FALSE(m_pDlg->isVisible());
    EXPECT_TRUE(m_connectRequests.empty());
    EXPECT_FALSE(m_pDlg->GetComm()->IsManagerRunning(1));
    EXPECT_FALSE(m_pDlg->GetComm()->IsManagerRunning(2));
    EXPECT_FALSE(fs::exists(ConfigPath()));
    const std::vector<std::string> lines = LogFileLines();
    EXPECT_LT(IndexOf(lines, UNFINISHED_START_LINE), lines.size());
    EXPECT_EQ(IndexOf(lines, "GUI: Writing configuration data"), lines.size());
}

// A close without confirmation while a message box of the loading waits (the archive folder
// cannot be created) ends the start-up there: the core never starts, the file stays as it was.
TEST_F(MainWindowTest, CloseDuringAStartUpMessageBoxEndsTheStartUp)
{
    // /sys refuses new folders even to the superuser.
    if (!fs::is_directory("/sys"))
        GTEST_SKIP() << "no /sys on this machine";
    m_settings.strDataFolder = "/sys/nerio-test-folder";
    m_settings.bAutoConnect = true;
    WriteConfiguration();
    const std::string strWritten = ReadFile(ConfigPath());
    bool bBoxOpenAfterClose = true;
    ModalAnswer answer(
        [&](QDialog& box)
        {
            m_pDlg->Close(false);
            bBoxOpenAfterClose = box.isVisible();
        },
        3000);
    StartConsole();
    ASSERT_TRUE(answer.WasAnswered());
    EXPECT_EQ(answer.Title().toStdString(), "ERROR");
    EXPECT_FALSE(bBoxOpenAfterClose);
    EXPECT_TRUE(m_pDlg->IsClosed());
    EXPECT_FALSE(m_pDlg->IsInitialized());
    EXPECT_EQ(m_pDlg->GetComm(), nullptr);
    EXPECT_TRUE(m_connectRequests.empty());
    EXPECT_EQ(ReadFile(ConfigPath()), strWritten);
    const std::vector<std::string> lines = LogFileLines();
    EXPECT_LT(IndexOf(lines, UNFINISHED_START_LINE), lines.size());
}

// Any dialog open when a close without confirmation comes (here the panel's "CFG") is ended by
// it, so that the program ends instead of waiting for an answer; the configuration is saved.
TEST_F(MainWindowTest, CloseWithoutConfirmationEndsAnOpenDialog)
{
    WriteConfiguration();
    StartConsole();
    fs::remove(ConfigPath());
    bool bDialogOpenAfterClose = true;
    ModalAnswer answer(
        [&](QDialog& dialog)
        {
            m_pDlg->Close(false);
            bDialogOpenAfterClose = dialog.isVisible();
        },
        3000);
    FindControl<QPushButton>(*m_pDlg->GetControl(), PanelControl::ConnectionCfg)->click();
    ASSERT_TRUE(answer.WasAnswered());
    EXPECT_EQ(answer.Title().toStdString(), "Startup Configuration");
    EXPECT_FALSE(bDialogOpenAfterClose);
    EXPECT_TRUE(m_pDlg->IsClosed());
    EXPECT_TRUE(fs::exists(ConfigPath()));
}
