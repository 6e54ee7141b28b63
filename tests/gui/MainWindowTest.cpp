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
#include "common/Constants.h"
#include "common/NativePath.h"
#include "dialogs/CLed.h"
#include "dialogs/PanelPictures.h"
#include "display/qt/DisplayDlg.h"
#include "tests/gui/ControlDlgTestSupport.h"
#include "tools/headsim/HeadSimulator.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// Each test that runs a simulator has an address of its own: ctest runs tests in parallel and the
// head ports are fixed.
constexpr const char* SIM_ADDRESS = "127.0.5.1";
constexpr const char* REPLAY_SIM_ADDRESS = "127.0.5.2";
constexpr const char* CLOSE_SIM_ADDRESS = "127.0.11.2";
constexpr const char* SWITCH_SIM_ADDRESS = "127.0.5.3";
constexpr const char* PENDING_SIM_ADDRESS = "127.0.5.4";
constexpr const char* RESET_SIM_ADDRESS = "127.0.5.5";
// Longest wait for a connection, an archive file or the end of a replay.
constexpr int SESSION_TIMEOUT_MS = 15000;

class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* pchHome = std::getenv("HOME");
        m_strSavedHome = pchHome != nullptr ? pchHome : "";
        m_home = fs::temp_directory_path() /
                 ("nerio-mainwindow-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_home);
        fs::create_directories(m_home / "OV" / "CFG");
        fs::create_directories(m_home / "OV" / "LOG");
        fs::create_directories(m_home / "Data" / "Job");
        setenv("HOME", m_home.c_str(), 1);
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
        setenv("HOME", m_strSavedHome.c_str(), 1);
        fs::remove_all(m_home);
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
    static std::unique_ptr<HeadSimulator> StartSimulator(const char* pchAddress, bool bHead2)
    {
        HeadSimOptions simOptions;
        simOptions.strAddress = pchAddress;
        simOptions.bHeadEnabled = {true, bHead2};
        simOptions.bAutostart = true;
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
        pControl->findChild<QPushButton*>("1080")->click();
        if (!pControl->IsScanning())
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

    fs::path m_home;
    std::string m_strSavedHome;
    ConfigurationSettings m_settings;
    std::unique_ptr<CCorvaneDlg> m_pDlg;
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
        int32_t nMode;
        const char* pchJob;
        uint64_t nFree;
        bool bArchiving;
        const char* pchMessage; // expected level-5 text, or nullptr for none of the two
    } cases[] = {
        {0, "Job", 100'000'000'000ull, true, nullptr},
        {0, "", 100'000'000'000ull, false,
         "GUI: ERROR - Need to select data archive and job folders to enable archiving!"},
        {1, "Job", 100'000'000'000ull, false, nullptr},
        {0, "Job", 20'000'000'000ull, false, "GUI: ERROR - Not enough disk space to archive data!"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string("mode ") + std::to_string(c.nMode) + " job '" + c.pchJob +
                     "' free " + std::to_string(c.nFree));
        for (const auto& entry : fs::directory_iterator(m_home / "OV" / "LOG"))
            fs::remove(entry.path());
        m_settings.bAutoArchive = true;
        m_settings.nOperationMode = c.nMode;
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
    m_settings.nOperationMode = 1;
    m_settings.nGraphType = 0;
    WriteConfiguration();
    StartConsole();
    EXPECT_EQ(m_pDlg->GetControl()->GetOperationMode(), 1);
    EXPECT_EQ(m_pDlg->GetTextControl(1094)->text().toStdString(),
              "Head #1 - Range Graph   DATA REPLAY MODE");
    EXPECT_EQ(m_pDlg->GetTextControl(1095)->text().toStdString(),
              "Head #2 - Range Graph   DATA REPLAY MODE");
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
    EXPECT_EQ(m_pDlg->GetTextControl(1117)->text().left(29).toStdString(),
              "Head #1 --> Init state OFF   ");
    EXPECT_TRUE(m_pDlg->GetTextControl(1116)->text().startsWith("System NOT Initialized"));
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
    m_settings.nGraphType = 0;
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
    EXPECT_TRUE(m_pDlg->GetTextControl(1116)->text().startsWith("System  Initialized"));
    ASSERT_TRUE(WaitUntil(
        [this]
        {
            ArchiveStore* pStore = m_pDlg->GetArchiveStore();
            pStore->LockArchive();
            const bool bOpen = pStore->HasArchiveFile();
            pStore->UnlockArchive();
            return bOpen;
        },
        SESSION_TIMEOUT_MS));
    // Let both heads write some records.
    ASSERT_TRUE(WaitUntil(
        [pComm] { return pComm->GetScanLineCount(1) > 5 && pComm->GetScanLineCount(2) > 5; },
        SESSION_TIMEOUT_MS));
    ArchiveStore* pStore = m_pDlg->GetArchiveStore();
    pStore->LockArchive();
    const std::string strArchive = pStore->GetArchiveFileName();
    pStore->UnlockArchive();

    m_bAnswerYes = true;
    m_pDlg->CloseWithConfirmation();
    EXPECT_TRUE(m_pDlg->IsClosed());
    EXPECT_FALSE(pComm->IsManagerRunning(1));
    EXPECT_FALSE(pComm->IsManagerRunning(2));
    // A manager finishing a reconnect during the close must not switch archiving on again.
    m_pDlg->SetArchive(true);
    EXPECT_FALSE(m_pDlg->IsArchiveEnabled());

    const std::vector<std::string> lines = LogFileLines();
    EXPECT_LT(IndexOf(lines, "GUI: Exiting the Nerio GUI.."), lines.size());
    EXPECT_LT(IndexOf(lines, "GUI: Closing data archive file --> "), lines.size());
    EXPECT_LT(IndexOf(lines, "GUI: Attempting Communications with Head 1..."), lines.size());
    EXPECT_LT(IndexOf(lines, "GUI: Established Communications with Head 2."), lines.size());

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
// confirmation "Exiting the Nerio GUI.." comes first; without, that line is not logged.
TEST_F(MainWindowTest, CloseSwitchesArchivingOffAndJoinsThreadsBeforeTheSave)
{
    const std::unique_ptr<HeadSimulator> pSimulator = StartSimulator(CLOSE_SIM_ADDRESS, false);
    ASSERT_TRUE(pSimulator->IsRunning());
    m_settings.strEcIpAddress1 = CLOSE_SIM_ADDRESS;
    m_settings.bConnectHead1 = 1;
    m_settings.bAutoConnect = true;
    m_settings.bAutoArchive = true;
    m_settings.nGraphType = 0;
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
            pStore->LockArchive();
            const bool bOpen = pStore->HasArchiveFile();
            pStore->UnlockArchive();
            return bOpen;
        };
        ASSERT_TRUE(WaitUntil(hasFile, SESSION_TIMEOUT_MS));
        ASSERT_TRUE(
            WaitUntil([pComm] { return pComm->GetScanLineCount(1) > 5; }, SESSION_TIMEOUT_MS));
        pStore->LockArchive();
        const std::string strArchive = pStore->GetArchiveFileName();
        pStore->UnlockArchive();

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
        m_settings.nGraphType = 0;
        WriteConfiguration();
        StartConsole();
        CommSubsystem* pComm = m_pDlg->GetComm();
        ASSERT_TRUE(
            WaitUntil([pComm] { return pComm->GetScanLineCount(1) > 20; }, SESSION_TIMEOUT_MS));
        ArchiveStore* pStore = m_pDlg->GetArchiveStore();
        pStore->LockArchive();
        strArchive = pStore->GetArchiveFileName();
        pStore->UnlockArchive();
        m_bAnswerYes = true;
        m_pDlg->CloseWithConfirmation();
        m_pDlg.reset();
        pSimulator->Stop();
    }
    ASSERT_FALSE(strArchive.empty());

    m_settings.bConnectHead1 = 0;
    m_settings.bAutoConnect = false;
    m_settings.bAutoArchive = false;
    m_settings.nOperationMode = 1;
    m_settings.strReplayFile = strArchive;
    WriteConfiguration();
    StartConsole();
    ControlDlg* pControl = m_pDlg->GetControl();
    ASSERT_EQ(pControl->GetOperationMode(), 1);
    pControl->OnReplayStart();
    EXPECT_EQ(pControl->GetOperationMode(), 2);
    const uint64_t nFileSize = fs::file_size(NativePath(strArchive));
    // The end of the file is reported back and the STOP steps put the panel into mode 1.
    ASSERT_TRUE(
        WaitUntil([pControl] { return pControl->GetOperationMode() == 1; }, SESSION_TIMEOUT_MS));
    EXPECT_EQ(m_pDlg->GetReplayedBytes(), nFileSize);
    const QLabel* pClock = pControl->findChild<QLabel*>("1040");
    ASSERT_NE(pClock, nullptr);
    EXPECT_EQ(pClock->text().size(), 8) << pClock->text().toStdString();
    // Moving the window lays it out again and keeps what the graphs show.
    m_pDlg->move(m_pDlg->x() + 7, m_pDlg->y() + 5);
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    // Head 1's range waterfall holds replayed cells.
    m_pDlg->LockDisplays();
    const DisplayCore& core = m_pDlg->GetDisplay(1)->GetCore();
    int nCells = 0;
    for (uint32_t nRow = 0; nRow < 10; ++nRow)
        for (uint32_t nColumn = 0; nColumn < core.GetImageWidth(); ++nColumn)
            nCells += core.GetRangeCell(nRow, nColumn) > 0.0f ? 1 : 0;
    m_pDlg->UnlockDisplays();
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

// "Save Picture" and Ctrl+S write both graph windows as one PNG into the job folder.
TEST_F(MainWindowTest, SavePictureWritesBothGraphsAsOnePng)
{
    WriteConfiguration();
    StartConsole();
    const QRect area = m_pDlg->GetDisplay(1)->geometry() | m_pDlg->GetDisplay(2)->geometry();
    ASSERT_FALSE(area.isEmpty());
    QPushButton* pSave = m_pDlg->GetControl()->findChild<QPushButton*>("SavePicture");
    ASSERT_NE(pSave, nullptr);
    pSave->click();
    std::vector<fs::path> pictures;
    for (const auto& entry : fs::directory_iterator(m_home / "Data" / "Job"))
        if (entry.path().extension() == ".png")
            pictures.push_back(entry.path());
    ASSERT_EQ(pictures.size(), 1u);
    const QImage picture(QString::fromStdString(pictures[0].string()));
    EXPECT_EQ(picture.size(), area.size());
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
        pStore->LockArchive();
        const bool bOpen = pStore->HasArchiveFile();
        pStore->UnlockArchive();
        return bOpen;
    };
    ASSERT_TRUE(WaitUntil(fileOpen, SESSION_TIMEOUT_MS));
    ASSERT_TRUE(WaitUntil([pComm] { return pComm->GetScanLineCount(1) > 5; }, SESSION_TIMEOUT_MS));
    pStore->LockArchive();
    const std::string strArchive = pStore->GetArchiveFileName();
    pStore->UnlockArchive();

    ControlDlg* pControl = m_pDlg->GetControl();
    QCheckBox* pBox = pControl->findChild<QCheckBox*>("1037");
    ASSERT_TRUE(pBox->isChecked());
    pBox->click();
    EXPECT_FALSE(m_pDlg->IsArchiveEnabled());
    EXPECT_FALSE(fileOpen());
    CLed* pLamp = pControl->findChild<CLed*>("1023");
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
    StatusDlg* pStatus = m_pDlg->findChild<StatusDlg*>("132");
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
    pControl->findChild<QRadioButton*>("1031")->click();
    ASSERT_EQ(pControl->GetOperationMode(), 1);
    const uint64_t nConfigs = pSimulator->GetCounters(1).nConfigsReceived;
    pControl->findChild<QPushButton*>("1080")->click();
    EXPECT_FALSE(pControl->IsScanning());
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
    QPushButton* pStart = pControl->findChild<QPushButton*>("1080");
    CommSubsystem* pComm = m_pDlg->GetComm();
    // The operator's stop, unless the scan reset of the lost head has already sent it.
    if (pControl->IsScanning())
        pStart->click();
    EXPECT_FALSE(pControl->IsScanning());
    EXPECT_TRUE(pComm->IsStopPending(1));
    EXPECT_EQ(pStart->text(), QString::fromLatin1(ControlDlg::STOP_PENDING_TEXT));

    pSimulator = StartSimulator(PENDING_SIM_ADDRESS, false);
    ASSERT_TRUE(WaitUntil([pComm] { return !pComm->IsStopPending(1); }, SESSION_TIMEOUT_MS));
    EXPECT_TRUE(WaitUntil([pStart] { return pStart->text().isEmpty(); }, SESSION_TIMEOUT_MS));
    EXPECT_EQ(pStart->property("picture").toInt(), IDB_START_SCAN);
    m_pDlg.reset();
    pSimulator->Stop();
}

// A head lost while scanning raises the scan reset; its stop cannot go out while the link is down
// and is kept: a head that went on scanning meanwhile is told to stop as the first thing after
// the reconnect, without the operator pressing anything.
TEST_F(MainWindowTest, ScanResetStopReachesTheLostHeadAfterTheReconnect)
{
    std::unique_ptr<HeadSimulator> pSimulator;
    ASSERT_TRUE(ScanThenLoseHead1(RESET_SIM_ADDRESS, pSimulator));
    ControlDlg* pControl = m_pDlg->GetControl();
    CommSubsystem* pComm = m_pDlg->GetComm();
    ASSERT_TRUE(WaitUntil([pControl] { return !pControl->IsScanning(); }, SESSION_TIMEOUT_MS));
    EXPECT_TRUE(pComm->IsStopPending(1));

    // The head comes back scanning, as if it had never heard of the stop.
    pSimulator = StartSimulator(RESET_SIM_ADDRESS, false);
    ASSERT_TRUE(pSimulator->IsScanning(1));
    ASSERT_TRUE(WaitUntil([pComm] { return !pComm->IsStopPending(1); }, SESSION_TIMEOUT_MS));
    EXPECT_TRUE(WaitUntil([&pSimulator] { return !pSimulator->IsScanning(1); }, 3000));
    const std::vector<HeadSimReceivedConfig> configs = pSimulator->GetReceivedConfigs();
    ASSERT_FALSE(configs.empty());
    EXPECT_EQ(configs.front().config.nScanStart, 0);
    EXPECT_EQ(configs.front().config.nEmergencyStop, 0);
    EXPECT_FALSE(pControl->IsScanning());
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
    QPushButton* pDiagnostics = pControl->findChild<QPushButton*>("1241");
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
