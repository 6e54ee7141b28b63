// The console model driven with no window: the scan state, the replay state machine, the
// option boxes and graph settings, and the calls of the worker threads.

#include "app/ConsoleModel.h"
#include "app/GraphModes.h"
#include "protocol/GuiConfig.h"
#include "protocol/TimeStamp.h"
#include "tests/console/ConsoleTestSupport.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace
{

using Calls = std::vector<std::string>;

class ConsoleModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pchTemplate[] = "/tmp/nerio_model_XXXXXX";
        m_home = ::mkdtemp(pchTemplate);
        const char* pchHome = std::getenv("HOME");
        m_bHadHome = pchHome != nullptr;
        m_strOldHome = m_bHadHome ? pchHome : "";
        ::setenv("HOME", m_home.c_str(), 1);
        m_model.SetActions(&m_actions);
        m_model.SetListener(&m_view);
        m_model.SetLog(&m_log);
        m_model.SetConfigurationFile((m_home / "Nerio_Gui.cfg").string());
        m_model.SetMessageBox([](std::string_view) {});
    }

    void TearDown() override
    {
        if (m_bHadHome)
        {
            ::setenv("HOME", m_strOldHome.c_str(), 1);
        }
        else
        {
            ::unsetenv("HOME");
        }
        std::filesystem::remove_all(m_home);
    }

    void Clear()
    {
        m_actions.Clear();
        m_actions.requests.clear();
        m_view.Clear();
    }

    // A replay file of nBytes bytes, chosen as "Replay File..." does.
    std::string ChooseReplayFile(int nBytes = 1000)
    {
        const std::filesystem::path file = m_home / "dive.raa";
        std::ofstream(file, std::ios::binary) << std::string(static_cast<size_t>(nBytes), 'x');
        m_model.Replay().ChooseReplayFile(file.string());
        return file.string();
    }

    OperationMode Mode() const { return m_model.Settings().GetOperationMode(); }

    std::filesystem::path m_home;
    std::string m_strOldHome;
    bool m_bHadHome = false;
    RecordingActions m_actions;
    RecordingListener m_view;
    RecordingLog m_log;
    ConsoleModel m_model;
};

uint8_t ScanStartByte(const std::array<uint8_t, NR_GUI_CONFIG_SIZE>& request)
{
    return request[offsetof(NRGuiConfig, nScanStart)];
}

uint8_t EmergencyStopByte(const std::array<uint8_t, NR_GUI_CONFIG_SIZE>& request)
{
    return request[offsetof(NRGuiConfig, nEmergencyStop)];
}

} // namespace

// --- Scanning ----------------------------------------------------------------------------

TEST_F(ConsoleModelTest, StartScanTwiceStartsThenStops)
{
    m_model.Scan().StartScan();
    EXPECT_TRUE(m_model.Scan().IsScanning());
    EXPECT_EQ(m_actions.Calls(), (Calls{"SuspendArchive(0)", "SendGuiConfig"}));
    EXPECT_EQ(m_view.Calls(), (Calls{"Beep()", "Face(Blink)"}));
    ASSERT_EQ(m_actions.requests.size(), 1u);
    EXPECT_EQ(ScanStartByte(m_actions.requests[0].first), 1);
    EXPECT_EQ(ScanStartByte(m_actions.requests[0].second), 1);

    Clear();
    m_model.Scan().StartScan();
    EXPECT_FALSE(m_model.Scan().IsScanning());
    EXPECT_EQ(m_actions.Calls(), (Calls{"SuspendArchive(1)", "SendGuiConfig"}));
    EXPECT_EQ(m_view.Calls(), (Calls{"Face(Idle)"}));
    EXPECT_EQ(ScanStartByte(m_actions.requests[0].first), 0);
}

TEST_F(ConsoleModelTest, StartScanWhileNotReadyWarnsAndSendsNothing)
{
    m_actions.bSystemOK.store(false);
    m_model.Scan().StartScan();
    EXPECT_FALSE(m_model.Scan().IsScanning());
    EXPECT_TRUE(m_actions.Calls().empty());
    EXPECT_EQ(m_view.Calls(), (Calls{"SystemStartWarning()"}));
}

TEST_F(ConsoleModelTest, StartScanWithoutMainWindowWarns)
{
    m_model.SetActions(nullptr);
    m_model.Scan().StartScan();
    EXPECT_FALSE(m_model.Scan().IsScanning());
    EXPECT_EQ(m_view.Calls(), (Calls{"SystemStartWarning()"}));
}

TEST_F(ConsoleModelTest, EmergencyStopWhileScanningSendsEstopThenStop)
{
    m_model.Scan().StartScan();
    Clear();
    m_model.Scan().EmergencyStop();
    EXPECT_FALSE(m_model.Scan().IsScanning());
    ASSERT_EQ(m_actions.requests.size(), 2u);
    EXPECT_EQ(EmergencyStopByte(m_actions.requests[0].first), 1);
    EXPECT_EQ(ScanStartByte(m_actions.requests[0].first), 1);
    EXPECT_EQ(EmergencyStopByte(m_actions.requests[1].second), 0);
    EXPECT_EQ(ScanStartByte(m_actions.requests[1].second), 0);
    EXPECT_EQ(m_view.lastFace, ScanFace::Idle);
}

TEST_F(ConsoleModelTest, BlinkTickAlternatesOnlyWhileScanning)
{
    m_model.Scan().BlinkTick();
    EXPECT_TRUE(m_view.Calls().empty());
    m_model.Scan().StartScan();
    m_view.Clear();
    m_model.Scan().BlinkTick();
    m_model.Scan().BlinkTick();
    m_model.Scan().BlinkTick();
    EXPECT_EQ(m_view.Calls(), (Calls{"Face(Steady)", "Face(Blink)", "Face(Steady)"}));
}

TEST_F(ConsoleModelTest, ScanResetFromAnotherThreadIsServedByTheNextTick)
{
    m_model.Scan().StartScan();
    std::thread([this] { m_model.Scan().RequestScanReset(); }).join();
    EXPECT_TRUE(m_model.Scan().IsScanning());
    EXPECT_TRUE(m_model.Scan().IsScanResetRequested());
    Clear();
    m_model.Scan().BlinkTick();
    EXPECT_FALSE(m_model.Scan().IsScanning());
    EXPECT_FALSE(m_model.Scan().IsScanResetRequested());
    EXPECT_EQ(m_actions.Calls(), (Calls{"SendGuiConfig"}));
    EXPECT_EQ(m_view.lastFace, ScanFace::Idle);
}

// --- Operation mode and replay -----------------------------------------------------------

TEST_F(ConsoleModelTest, ReplayFromLiveRunsTheModeChangeSteps)
{
    m_model.Replay().Replay();
    EXPECT_EQ(Mode(), OperationMode::Stopped);
    EXPECT_EQ(m_actions.Calls(), (Calls{"SetArchive(0)", "SetOperationMode(1)",
                                        "ResetReplayedBytes()", "UpdateGraphTitles()"}));
    EXPECT_EQ(m_log.Count("Replay mode ON."), 1);

    // Replay again while stopped: archiving off and titles only.
    Clear();
    m_model.Replay().Replay();
    EXPECT_EQ(m_actions.Calls(), (Calls{"SetArchive(0)", "UpdateGraphTitles()"}));
    EXPECT_TRUE(m_view.Calls().empty());
    EXPECT_EQ(m_log.Count("Replay mode ON."), 1);
}

TEST_F(ConsoleModelTest, LiveWhileNotReadyConnectsAndEnablesArchiving)
{
    m_model.Replay().Replay();
    Clear();
    m_actions.bSystemOK.store(false);
    m_model.Replay().Live();
    EXPECT_EQ(Mode(), OperationMode::Live);
    EXPECT_EQ(m_actions.Calls(),
              (Calls{"SetOperationMode(0)", "SetArchive(1)", "GoLive()", "UpdateGraphTitles()"}));
    EXPECT_EQ(m_view.Calls(), (Calls{"ModeEntered(0)", "ModeControls()", "DisplaysTimerRedraw()",
                                     "ArchiveSwitched()"}));
    EXPECT_EQ(m_log.Count("Live mode ON."), 1);
}

TEST_F(ConsoleModelTest, StartWithoutReplayFileIsRefused)
{
    m_model.Replay().Replay();
    Clear();
    m_model.Replay().Start();
    EXPECT_EQ(Mode(), OperationMode::Stopped);
    EXPECT_TRUE(m_actions.Calls().empty());
    EXPECT_EQ(m_log.LevelOf("ERROR - Select a file to replay!"), 5);
}

struct ButtonCase
{
    const char* pchStep;
    OperationMode mode;
    bool bStart;
    bool bStop;
    bool bResume;
};

// The replay buttons after each step of a replay, with a replay reader that is busy.
TEST_F(ConsoleModelTest, ReplayStepsFollowTheStateTable)
{
    const std::string strFile = ChooseReplayFile(2000);
    EXPECT_EQ(m_view.Calls(), (Calls{"ReplayFileChosen(" + strFile + ")"}));
    EXPECT_EQ(Mode(), OperationMode::Live); // choosing a file does not start a replay
    m_model.Replay().Replay();
    m_actions.bReplayIdle.store(false);

    const std::vector<std::pair<void (ReplaySession::*)(), ButtonCase>> steps = {
        {&ReplaySession::Start, {"START", OperationMode::Started, false, true, false}},
        {&ReplaySession::Stop, {"STOP", OperationMode::Stopped, false, false, true}},
        {&ReplaySession::Resume, {"RESUME", OperationMode::Resumed, false, true, false}},
        {&ReplaySession::Stop, {"STOP", OperationMode::Stopped, false, false, true}}};
    for (const auto& [step, expected] : steps)
    {
        (m_model.Replay().*step)();
        const ReplayButtons buttons = m_model.Replay().GetReplayButtons();
        EXPECT_EQ(Mode(), expected.mode) << expected.pchStep;
        EXPECT_EQ(buttons.bStart, expected.bStart) << expected.pchStep;
        EXPECT_EQ(buttons.bStop, expected.bStop) << expected.pchStep;
        EXPECT_EQ(buttons.bResume, expected.bResume) << expected.pchStep;
        EXPECT_EQ(buttons.bRewindSlider, expected.mode == OperationMode::Started);
    }
    EXPECT_EQ(m_model.Settings().GetReplayFileSize(), 2000u);
    m_actions.bReplayIdle.store(true);
    EXPECT_TRUE(m_model.Replay().GetReplayButtons().bStart);
}

TEST_F(ConsoleModelTest, StopAndResumeLogOnlyWithDebugMessages)
{
    ChooseReplayFile();
    m_model.Replay().Replay();
    m_model.Replay().Start();
    m_model.Replay().Stop();
    EXPECT_EQ(m_log.Count("Replay stopped."), 0);
    m_model.Settings().SetDebugMessages(true);
    m_model.Replay().Resume();
    m_model.Replay().Stop();
    EXPECT_EQ(m_log.Count("Replay resumed."), 1);
    EXPECT_EQ(m_log.Count("Replay stopped."), 1);
}

TEST_F(ConsoleModelTest, RepositionSeeksAndEndsStopped)
{
    m_model.Replay().Reposition(50);
    EXPECT_TRUE(m_actions.Calls().empty()); // Live: the slider is not in use

    ChooseReplayFile();
    m_model.Replay().Replay();
    m_model.Replay().Start();
    Clear();
    m_model.Replay().Reposition(50);
    EXPECT_EQ(Mode(), OperationMode::Stopped);
    EXPECT_EQ(m_actions.Calls(),
              (Calls{"SetOperationMode(4)", "SetArchive(0)", "SetOperationMode(1)",
                     "ResetReplayedBytes()", "UpdateGraphTitles()", "SeekReplay(50)",
                     "LockDisplays()", "ApplyWindowSize()", "UnlockDisplays()"}));
    EXPECT_EQ(m_view.Count("Progress(50)"), 1);
}

TEST_F(ConsoleModelTest, EndOfTheCurrentReplayStopsAndAnOldOneIsIgnored)
{
    ChooseReplayFile();
    m_model.Replay().Replay();
    m_model.Replay().Start();
    m_actions.nReplaySerial.store(2);
    m_model.ReplayFinished(2);
    EXPECT_EQ(m_view.Count("ReplayFinished(2)"), 1); // handed to the view's thread
    EXPECT_EQ(Mode(), OperationMode::Started);

    m_model.Replay().FinishReplay(1);
    EXPECT_EQ(Mode(), OperationMode::Started);
    m_model.Replay().FinishReplay(2);
    EXPECT_EQ(Mode(), OperationMode::Stopped);

    // Leaving replay before the report arrives: nothing changes.
    m_model.Replay().Live();
    m_model.Replay().FinishReplay(2);
    EXPECT_EQ(Mode(), OperationMode::Live);
}

TEST_F(ConsoleModelTest, ProgressFollowsReplayedBytes)
{
    EXPECT_EQ(m_model.Replay().GetProgressPercent(), 0);
    ChooseReplayFile(1000);
    m_model.Replay().Replay();
    m_model.Replay().Start();
    m_actions.nReplayedBytes.store(250);
    EXPECT_EQ(m_model.Replay().GetProgressPercent(), 25);
    m_actions.nReplayedBytes.store(5000);
    EXPECT_EQ(m_model.Replay().GetProgressPercent(), 100);
}

// --- Calls of the worker threads ---------------------------------------------------------

TEST_F(ConsoleModelTest, ArchiveSwitchIsReportedInLiveModeOnly)
{
    m_model.EnableArchiving(true);
    EXPECT_EQ(m_view.Calls(), (Calls{"ArchiveSwitched()"}));
    EXPECT_TRUE(m_model.IsArchiveLampOn());
    m_model.Replay().Replay();
    m_view.Clear();
    m_model.EnableArchiving(true);
    EXPECT_TRUE(m_view.Calls().empty());
}

// The connection manager's switch-on after a reconnect goes to the main window's hold-aware
// RestoreArchive, never to the operator's SetArchive(true); the lamp shows the outcome.
TEST_F(ConsoleModelTest, ReconnectSwitchOnGoesToTheHoldAwareRestore)
{
    m_actions.bArchiveHeldOff = true;
    m_model.RestoreArchiving();
    EXPECT_EQ(m_actions.Calls(), (Calls{"RestoreArchive()"}));
    EXPECT_EQ(m_view.Calls(), (Calls{"ArchiveSwitched()"}));
    EXPECT_FALSE(m_model.IsArchiveLampOn());
    m_actions.bArchiveHeldOff = false;
    m_model.RestoreArchiving();
    EXPECT_TRUE(m_model.IsArchiveLampOn());
}

TEST_F(ConsoleModelTest, HeadTimeIsReportedOncePerSecond)
{
    TimeStamp time;
    time.SetFromCalendar(2026, 5, 1, 12, 3, 4, 0);
    m_model.ShowHeadTime(1, time);
    m_model.ShowHeadTime(1, time);
    m_model.ShowHeadTime(3, time);
    time.SetFromCalendar(2026, 5, 1, 12, 3, 5, 0);
    std::thread([this, time] { m_model.ShowHeadTime(2, time); }).join();
    EXPECT_EQ(m_view.Calls(), (Calls{"Clock1(12:03:04)", "Clock2(12:03:05)"}));
}

// --- Settings, options and graphs --------------------------------------------------------

TEST_F(ConsoleModelTest, LoadingWithoutFileShowsDefaultsAndHandsOnTheDebugFlag)
{
    EXPECT_FALSE(m_model.LoadConfiguration());
    EXPECT_EQ(Mode(), OperationMode::Live);
    EXPECT_EQ(m_view.Calls(), (Calls{"LoadedSettings()", "Legend(0%,100%)", "DisplaysDebug(0)"}));
    EXPECT_EQ(m_actions.Calls(), (Calls{"SetDebugMessages(0)"}));
    EXPECT_TRUE(m_model.Settings().IsAutoConnect());
    EXPECT_FALSE(m_model.Settings().IsPixelFill());
}

TEST_F(ConsoleModelTest, SavedReplayStateLoadsAsStoppedReplay)
{
    m_model.LoadConfiguration();
    m_model.Settings().SetPixelFill(true);
    m_model.Settings().SetOperationMode(OperationMode::Resumed);
    ASSERT_TRUE(m_model.SaveConfiguration(1, 2, 800, 600));

    ConsoleModel loaded;
    loaded.SetConfigurationFile((m_home / "Nerio_Gui.cfg").string());
    EXPECT_TRUE(loaded.LoadConfiguration());
    EXPECT_EQ(loaded.Settings().GetOperationMode(), OperationMode::Stopped);
    EXPECT_FALSE(loaded.Settings().IsPixelFill()); // never survives a start
}

TEST_F(ConsoleModelTest, OptionsStoreReachDisplaysAndReport)
{
    m_model.SetPixelFill(true);
    EXPECT_TRUE(m_model.Settings().IsPixelFill());
    EXPECT_TRUE(m_model.Settings().GetSettings().bPixelFill);
    EXPECT_EQ(m_view.Calls(), (Calls{"DisplaysPixelFill(1)", "DisplayGraphSettings()"}));
    EXPECT_EQ(m_log.Count("Pixel fill enabled"), 1);

    Clear();
    m_model.SetAutoConnect(false);
    EXPECT_FALSE(m_model.Settings().IsAutoConnect());
    EXPECT_EQ(m_actions.Calls(),
              (Calls{"GoLive()", "LockDisplays()", "ApplyWindowSize()", "UnlockDisplays()"}));
    EXPECT_EQ(m_log.Count("Auto-connect disabled"), 1);

    Clear();
    m_model.SetDebugMessages(true);
    EXPECT_TRUE(m_model.IsDebugMessages());
    EXPECT_EQ(m_actions.Calls(), (Calls{"SetDebugMessages(1)"}));
    EXPECT_EQ(m_view.Calls(), (Calls{"DisplaysDebug(1)"}));
}

TEST_F(ConsoleModelTest, DiagnosticsOpensTheStatusDialogOnce)
{
    m_model.OpenDiagnostics();
    m_model.SetStatusDialogOpen(true);
    m_model.OpenDiagnostics();
    EXPECT_EQ(m_actions.Count("OpenEcStatusDialog()"), 1);
}

TEST_F(ConsoleModelTest, GraphSelectionStoresReportsAndApplies)
{
    m_model.Settings().SetDebugMessages(true);
    m_model.SetGraphSelection(ToNumber(GraphType::Range), ToNumber(GraphColor::Gray),
                              ToNumber(GraphAlignment::Horizontal));
    int32_t nType = -1;
    int32_t nColor = -1;
    int32_t nAlignment = -1;
    m_model.Settings().GetGraphSelection(nType, nColor, nAlignment);
    EXPECT_EQ(nType, 0);
    EXPECT_EQ(nColor, 0);
    EXPECT_EQ(nAlignment, 0);
    EXPECT_EQ(m_view.Calls(), (Calls{"Legend(1.5 m,10.0 m)", "ProfileLabels()", "LegendBar(1)",
                                     "LegendBar(0)", "DisplayGraphSettings()"}));
    EXPECT_EQ(m_log.Count("Range graphs selected."), 1);
    EXPECT_EQ(m_log.Count("Gray scale for displays selected."), 1);
    EXPECT_EQ(m_log.Count("Horizontally oriented graphs selected."), 1);
}

TEST_F(ConsoleModelTest, RangeChangeWithRangeGraphsShowsWholeMetresAndLogs)
{
    m_model.Settings().SetGraphType(ToNumber(GraphType::Range));
    m_model.SetGraphParameters(3, 2.5f, 12.0f, 0, 27000, -5.0f, 5.0f, -5.0f, 5.0f, 0, 0, 1);
    EXPECT_EQ(m_view.Calls(), (Calls{"Legend(2 m,12 m)", "GraphValueLabels()"}));
    EXPECT_EQ(m_log.Count("Range graph range changed --> 2.50m..12.00m"), 1);
    EXPECT_FLOAT_EQ(m_model.Settings().GetSettings().fMaxGraphRange, 12.0f);
}

TEST_F(ConsoleModelTest, GraphDialogEndAsksForTheLabelsOfTheGraphType)
{
    m_model.AfterGraphParametersDialog(true);
    EXPECT_EQ(m_view.Calls(), (Calls{"GraphDialogLabels(0,1)", "ProfileLabels()"}));
    EXPECT_EQ(m_actions.Calls(), (Calls{"UpdateGraphTitles()"}));
    Clear();
    m_model.AfterGraphParametersDialog(false);
    EXPECT_TRUE(m_view.Calls().empty());
    EXPECT_EQ(m_actions.Calls(), (Calls{"UpdateGraphTitles()"}));
}

TEST_F(ConsoleModelTest, StoredModeNumbersOutsideTheRangeAreCorrected)
{
    EXPECT_EQ(ToOperationMode(-1), OperationMode::Live);
    EXPECT_EQ(ToOperationMode(0), OperationMode::Live);
    EXPECT_EQ(ToOperationMode(4), OperationMode::Repositioned);
    EXPECT_EQ(ToOperationMode(7), OperationMode::Stopped);
}
