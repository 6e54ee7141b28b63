// The console model driven with no window: the scan state, the replay state machine, the
// option boxes and graph settings, and the calls of the worker threads.

#include "app/ConsoleModel.h"
#include "app/ScanControl.h"
#include "common/ConsoleTexts.h"
#include "common/NativePath.h"
#include "display/GraphModes.h"
#include "protocol/NRGuiConfig.h"
#include "protocol/TimeStamp.h"
#include "tests/console/ConsoleTestSupport.h"
#include "tests/support/IndicatorNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <unistd.h>

namespace
{

using Calls = std::vector<std::string>;
using RecordingLog = support::RecordingLog;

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
        m_model.SetArchiveSwitch(&m_actions);
        m_model.SetReplayDrive(&m_actions);
        m_model.SetScanRequests(&m_actions);
        m_model.SetListener(&m_view);
        m_model.SetLog(&m_log);
        m_model.SetConfigurationFile((m_home / "Nerio_Gui.cfg").string());
        m_model.SetMessageBox([](std::string_view) {});
    }

    void TearDown() override
    {
        // The environment belongs to the whole process, so HOME has to be put back for the tests
        // that follow.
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
        m_actions.m_requests.clear();
        m_view.Clear();
    }

    // A replay file of nBytes bytes, chosen as "Replay File..." does.
    std::string ChooseReplayFile(int nBytes = 1000)
    {
        // Returns the path exactly as it was given to the model, so a test can look for it in the
        // view's report.
        const std::filesystem::path file = m_home / "dive.raa";
        // The stream is a temporary and closes at the end of this statement, so the file has its
        // full size before the model is told about it. The content is only filler: the tests
        // depend on the size.
        std::ofstream(file, std::ios::binary) << std::string(static_cast<size_t>(nBytes), 'x');
        m_model.Replay().ChooseReplayFile(file.string());
        return file.string();
    }

    OperationMode Mode() const { return m_model.Settings().GetOperationMode(); }

    std::filesystem::path m_home;
    // Meaningful only while m_bHadHome is true.
    std::string m_strOldHome;
    bool m_bHadHome = false;
    // Members are destroyed in reverse order, so m_model, declared last, goes before the recorders
    // it points to. Keep it last.
    RecordingActions m_actions;
    RecordingListener m_view;
    RecordingLog m_log;
    ConsoleModel m_model;
};

// Picks the field out of the raw request by its offset, so the test checks the byte as it was
// handed over for sending. This works because one byte holds the whole value.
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
    // The archive lamp follows the suspension of archiving.
    EXPECT_EQ(m_view.Calls(), (Calls{"Beep()", "Face(Blink)", "ArchiveSwitched()"}));
    ASSERT_EQ(m_actions.m_requests.size(), 1u);
    EXPECT_EQ(ScanStartByte(m_actions.m_requests[0].first), 1);
    EXPECT_EQ(ScanStartByte(m_actions.m_requests[0].second), 1);

    Clear();
    m_model.Scan().StartScan();
    EXPECT_FALSE(m_model.Scan().IsScanning());
    // The stop goes out before the archive file is closed (which may wait for the disk).
    EXPECT_EQ(m_actions.Calls(), (Calls{"SendGuiConfig", "SuspendArchive(1)"}));
    EXPECT_EQ(m_view.Calls(), (Calls{"Face(Idle)", "ArchiveSwitched()"}));
    EXPECT_EQ(ScanStartByte(m_actions.m_requests[0].first), 0);
}

TEST_F(ConsoleModelTest, StartScanWhileNotReadyWarnsAndSendsNothing)
{
    m_actions.m_bSystemOK.store(false);
    m_model.Scan().StartScan();
    EXPECT_FALSE(m_model.Scan().IsScanning());
    EXPECT_TRUE(m_actions.Calls().empty());
    EXPECT_EQ(m_view.Calls(), (Calls{"SystemStartWarning()"}));
}

// A press on "Start Scan" while it reads STOP PENDING (the system is not ready: a head is down)
// says which head the stop waits for and sends the stop again; it is no start and no warning.
TEST_F(ConsoleModelTest, PressOnStopPendingSendsTheStopAgainAndNamesTheHead)
{
    m_actions.m_bSystemOK.store(false);
    m_actions.m_bStopPending.store(true);
    m_actions.m_nStopPendingHead.store(2);
    m_model.Scan().StartScan();
    EXPECT_FALSE(m_model.Scan().IsScanning());
    EXPECT_EQ(m_actions.Calls(), (Calls{"SendGuiConfig"}));
    ASSERT_EQ(m_actions.m_requests.size(), 1u);
    EXPECT_EQ(ScanStartByte(m_actions.m_requests[0].first), 0);
    EXPECT_EQ(ScanStartByte(m_actions.m_requests[0].second), 0);
    EXPECT_EQ(m_view.Count("SystemStartWarning()"), 0);
    EXPECT_EQ(m_log.Count("STOP PENDING - Head 2 has not yet confirmed the stop; sending it again "
                          "to every connected head.",
                          LogLevel::Warning),
              1);
    EXPECT_EQ(m_log.CountPrefix("STOP PENDING - Head 1"), 0);
}

// The scan requests go to the console core, not to the main window: "Start Scan" and its stop
// reach the heads' channels with each head's 36 bytes as the scan control builds them.
TEST_F(ConsoleModelTest, ScanRequestsGoToTheCoreNotToTheMainWindow)
{
    RecordingActions core;
    m_model.SetScanRequests(&core);
    for (uint8_t nStart : {1, 0})
    {
        SCOPED_TRACE(static_cast<int>(nStart));
        core.Clear();
        core.m_requests.clear();
        m_model.Scan().StartScan();
        EXPECT_EQ(core.Calls(), (Calls{"SendGuiConfig"}));
        EXPECT_EQ(m_actions.Count("SendGuiConfig"), 0);
        ASSERT_EQ(core.m_requests.size(), 1u);
        EXPECT_EQ(ScanStartByte(core.m_requests[0].first), nStart);
        EXPECT_EQ(ScanStartByte(core.m_requests[0].second), nStart);
        EXPECT_EQ(core.m_requests[0].first, m_model.Scan().GetGuiConfigBytes(1));
        EXPECT_EQ(core.m_requests[0].second, m_model.Scan().GetGuiConfigBytes(2));
    }
}

TEST_F(ConsoleModelTest, StartScanWithoutMainWindowWarns)
{
    // With no actions set the model counts as not ready and gives the same warning as for a system
    // that is not OK.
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
    ASSERT_EQ(m_actions.m_requests.size(), 2u);
    EXPECT_EQ(EmergencyStopByte(m_actions.m_requests[0].first), 1);
    EXPECT_EQ(ScanStartByte(m_actions.m_requests[0].first), 1);
    EXPECT_EQ(EmergencyStopByte(m_actions.m_requests[1].second), 0);
    EXPECT_EQ(ScanStartByte(m_actions.m_requests[1].second), 0);
    EXPECT_EQ(m_view.m_lastFace, ScanFace::Idle);
}

TEST_F(ConsoleModelTest, BlinkTickAlternatesOnlyWhileScanning)
{
    m_model.Scan().BlinkTick();
    EXPECT_TRUE(m_view.Calls().empty());
    m_model.Scan().StartScan();
    // Starting already showed Blink, so the first tick below turns to Steady and three ticks give
    // Steady, Blink, Steady.
    m_view.Clear();
    m_model.Scan().BlinkTick();
    m_model.Scan().BlinkTick();
    m_model.Scan().BlinkTick();
    EXPECT_EQ(m_view.Calls(), (Calls{"Face(Steady)", "Face(Blink)", "Face(Steady)"}));
}

// STOP and ESTOP (scanning or not) end the same way: their requests are
// handed to the heads first, then archiving is suspended (amber lamp) until the next start, so
// that nothing is archived while the console is idle and a slow close never delays a stop.
TEST_F(ConsoleModelTest, EveryStopSendsItsRequestsThenSuspendsArchiving)
{
    const struct
    {
        const char* pchName;
        bool bScanning;
        std::function<void()> stop;
    } cases[] = {
        {"STOP", true, [this] { m_model.Scan().StartScan(); }},
        {"ESTOP while scanning", true, [this] { m_model.Scan().EmergencyStop(); }},
        {"ESTOP while idle", false, [this] { m_model.Scan().EmergencyStop(); }},
    };
    m_model.EnableArchiving(true);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pchName);
        m_actions.m_bArchiveSuspended.store(false);
        if (c.bScanning)
        {
            m_model.Scan().StartScan();
            ASSERT_TRUE(m_model.Scan().IsScanning());
        }
        Clear();
        c.stop();
        EXPECT_FALSE(m_model.Scan().IsScanning());
        const Calls calls = m_actions.Calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back(), "SuspendArchive(1)");
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "SuspendArchive(1)"), 1);
        EXPECT_GE(m_actions.Count("SendGuiConfig"), 1);
        EXPECT_EQ(ScanStartByte(m_actions.m_requests.back().first), 0);
        EXPECT_EQ(m_model.GetArchiveLamp(), LampColour::Amber);
        EXPECT_EQ(m_view.Count("ArchiveSwitched()"), 1);

        // Only the next start resumes archiving, before its request goes out so that the first
        // lines are archived.
        Clear();
        m_model.Scan().StartScan();
        EXPECT_EQ(m_actions.Calls(), (Calls{"SuspendArchive(0)", "SendGuiConfig"}));
        EXPECT_EQ(m_model.GetArchiveLamp(), LampColour::Green);
        m_model.Scan().StartScan();
    }
}

// --- Operation mode and replay -----------------------------------------------------------

TEST_F(ConsoleModelTest, ReplayFromLiveRunsTheModeChangeSteps)
{
    m_model.Replay().Replay();
    EXPECT_EQ(Mode(), OperationMode::Stopped);
    EXPECT_EQ(m_actions.Calls(), (Calls{"SetArchive(0)", "SetOperationMode(Stopped)",
                                        "ResetReplayedBytes()", "UpdateGraphTitles()"}));
    EXPECT_EQ(m_log.Count(std::string(texts::REPLAY_MODE_ON)), 1);

    // Replay again while stopped: archiving off and titles only.
    Clear();
    m_model.Replay().Replay();
    EXPECT_EQ(m_actions.Calls(), (Calls{"SetArchive(0)", "UpdateGraphTitles()"}));
    EXPECT_TRUE(m_view.Calls().empty());
    EXPECT_EQ(m_log.Count(std::string(texts::REPLAY_MODE_ON)), 1);
}

TEST_F(ConsoleModelTest, LiveWhileNotReadyConnectsAndEnablesArchiving)
{
    m_model.Replay().Replay();
    Clear();
    m_actions.m_bSystemOK.store(false);
    m_model.Replay().Live();
    EXPECT_EQ(Mode(), OperationMode::Live);
    EXPECT_EQ(m_actions.Calls(), (Calls{"SetOperationMode(Live)", "SetArchive(1)", "GoLive()",
                                        "UpdateGraphTitles()"}));
    EXPECT_EQ(m_view.Calls(), (Calls{"ModeEntered(Live)", "ModeControls()", "Clock1()", "Clock2()",
                                     "DisplaysTimerRedraw()", "ArchiveSwitched()"}));
    EXPECT_EQ(m_log.Count(std::string(texts::LIVE_MODE_ON)), 1);
}

TEST_F(ConsoleModelTest, StartWithoutReplayFileIsRefused)
{
    m_model.Replay().Replay();
    Clear();
    m_model.Replay().Start();
    EXPECT_EQ(Mode(), OperationMode::Stopped);
    EXPECT_TRUE(m_actions.Calls().empty());
    EXPECT_EQ(m_log.LevelOf(std::string(texts::SELECT_REPLAY_FILE)), LogLevel::Error);
}

// A START whose file does not open leaves the console in the stopped replay, with START offered
// again and STOP not, as the core reports it.
TEST_F(ConsoleModelTest, StartWhoseFileDoesNotOpenLeavesTheReplayStopped)
{
    ChooseReplayFile();
    m_model.Replay().Replay();
    m_actions.m_bReplayFileFails.store(true);
    m_model.Replay().Start();
    EXPECT_EQ(Mode(), OperationMode::Stopped);
    const ReplayButtons buttons = m_model.Replay().GetReplayButtons();
    EXPECT_TRUE(buttons.bStart);
    EXPECT_FALSE(buttons.bStop);
}

// One row of the replay table: the mode and the buttons expected after a step. pchStep only names
// the row in a failure message.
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
    m_actions.m_bReplayIdle.store(false);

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
    m_actions.m_bReplayIdle.store(true);
    EXPECT_TRUE(m_model.Replay().GetReplayButtons().bStart);
}

TEST_F(ConsoleModelTest, StopAndResumeLogOnlyWithDebugMessages)
{
    ChooseReplayFile();
    m_model.Replay().Replay();
    m_model.Replay().Start();
    m_model.Replay().Stop();
    EXPECT_EQ(m_log.Count(std::string(texts::REPLAY_STOPPED)), 0);
    m_model.Settings().SetDebugMessages(true);
    m_model.Replay().Resume();
    m_model.Replay().Stop();
    EXPECT_EQ(m_log.Count(std::string(texts::REPLAY_RESUMED)), 1);
    EXPECT_EQ(m_log.Count(std::string(texts::REPLAY_STOPPED)), 1);
}

// A seek: the replay reader leaves the replay for the seek and waits stopped for the file,
// archiving is off and the replayed bytes count from the start again, then the reader moves to
// the point; the screen shows the stopped replay, cleared graphs and the progress. Of the main
// window only its titles and its size (under the displays' lock) are asked.
TEST_F(ConsoleModelTest, RepositionSeeksAndEndsStopped)
{
    m_model.Replay().Reposition(50);
    EXPECT_TRUE(m_actions.Calls().empty()); // Live: the slider is not in use

    ChooseReplayFile();
    m_model.Replay().Replay();
    m_model.Replay().Start();
    Clear();
    m_log.Clear();
    m_model.Replay().Reposition(50);
    EXPECT_EQ(Mode(), OperationMode::Stopped);
    const Calls calls = m_actions.Calls();
    const auto at = [&calls](const std::string& strCall)
    { return std::find(calls.begin(), calls.end(), strCall) - calls.begin(); };
    // What reaches the replay reader and the archive switch, in this order.
    const std::vector<std::string> core = {"ReplayMode(Repositioned)", "SetArchive(0)",
                                           "ReplayMode(Stopped)", "ResetReplayedBytes()",
                                           "SeekReplay(50)"};
    for (size_t i = 0; i < core.size(); ++i)
    {
        SCOPED_TRACE(core[i]);
        EXPECT_EQ(m_actions.Count(core[i]), 1);
        if (i > 0)
        {
            EXPECT_LT(at(core[i - 1]), at(core[i]));
        }
    }
    EXPECT_EQ(m_actions.m_strReplayModeFile, m_model.Settings().GetReplayFile());
    EXPECT_FALSE(m_actions.IsArchiveEnabled());
    // The window: titles and size, the size under the displays' lock, all before the seek shows
    // its line; nothing of the mode or the reader goes through it.
    EXPECT_EQ(m_actions.Count("SetOperationMode(Repositioned)") +
                  m_actions.Count("SetOperationMode(Stopped)"),
              0);
    EXPECT_EQ(m_actions.Count("UpdateGraphTitles()"), 1);
    EXPECT_EQ(m_actions.Count("ApplyWindowSize()"), 1);
    EXPECT_LT(at("LockDisplays()"), at("ApplyWindowSize()"));
    EXPECT_LT(at("ApplyWindowSize()"), at("UnlockDisplays()"));
    EXPECT_LT(at("UnlockDisplays()"), at("SeekReplay(50)"));
    EXPECT_EQ(calls.size(), core.size() + 4);
    // The screen.
    EXPECT_EQ(m_view.Count("DisplayGraphSettings()"), 1);
    EXPECT_EQ(m_view.Count("DisplaysTimerRedraw()"), 1);
    EXPECT_EQ(m_view.Count("Progress(50)"), 1);
    EXPECT_EQ(m_log.Count(std::string(texts::REPLAY_MODE_ON)), 1);
}

TEST_F(ConsoleModelTest, EndOfTheCurrentReplayStopsAndAnOldOneIsIgnored)
{
    ChooseReplayFile();
    m_model.Replay().Replay();
    m_model.Replay().Start();
    m_actions.m_nReplaySerial.store(2);
    m_model.ReplayFinished(2);
    EXPECT_EQ(m_view.Count("ReplayFinished(2)"), 1); // handed to the view's thread
    EXPECT_EQ(Mode(), OperationMode::Started);

    m_model.Replay().FinishReplay(1);
    EXPECT_EQ(Mode(), OperationMode::Started);
    EXPECT_EQ(m_log.CountPrefix("Replay finished"), 0);
    m_model.Replay().FinishReplay(2);
    EXPECT_EQ(Mode(), OperationMode::Stopped);
    // One line naming the file, without debug messages.
    EXPECT_EQ(m_log.Count("Replay finished --> " + ShownPath(m_model.Settings().GetReplayFile()),
                          LogLevel::Info),
              1);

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
    m_actions.m_nReplayedBytes.store(250);
    EXPECT_EQ(m_model.Replay().GetProgressPercent(), 25);
    m_actions.m_nReplayedBytes.store(5000);
    EXPECT_EQ(m_model.Replay().GetProgressPercent(), 100);
}

// After the end of a file the reader is idle (START); a seek positions it inside the file, and
// the buttons are shown after the seek, so RESUME (and STEP) are offered and RESUME continues
// from the seek point.
TEST_F(ConsoleModelTest, SeekAfterTheEndOffersResumeAndResumeContinues)
{
    ChooseReplayFile();
    m_model.Replay().Replay();
    m_model.Replay().Start();
    m_actions.m_bReplayIdle.store(true); // the reader finished the file
    m_model.Replay().FinishReplay(m_actions.m_nReplaySerial.load());
    ASSERT_EQ(Mode(), OperationMode::Stopped);
    ASSERT_TRUE(m_model.Replay().GetReplayButtons().bStart);

    int nControlsAtSeek = -1;
    m_actions.m_onSeek = [this, &nControlsAtSeek](int)
    {
        m_actions.m_bReplayIdle.store(false); // positioned inside the file
        nControlsAtSeek = m_view.Count("ModeControls()");
    };
    Clear();
    m_model.Replay().Reposition(60);
    EXPECT_GT(m_view.Count("ModeControls()"), nControlsAtSeek); // shown again after the seek
    const ReplayButtons buttons = m_model.Replay().GetReplayButtons();
    EXPECT_FALSE(buttons.bStart);
    EXPECT_TRUE(buttons.bResume);
    EXPECT_TRUE(buttons.bStep);

    Clear();
    m_model.Replay().Resume();
    EXPECT_EQ(m_actions.Calls(), (Calls{"SetOperationMode(Resumed)"})); // no restart from the top
    EXPECT_EQ(Mode(), OperationMode::Resumed);
}

// The graphs are cleared before the seek, not after it: the reader shows the line it lands on.
TEST_F(ConsoleModelTest, RepositionClearsTheGraphsBeforeTheSeek)
{
    ChooseReplayFile();
    m_model.Replay().Replay();
    m_model.Replay().Start();
    Clear();
    m_model.Replay().Reposition(30);
    // One copy is taken and searched twice, because iterators can only be compared and subtracted
    // within the same list.
    const Calls calls = m_actions.Calls();
    const auto seek = std::find(calls.begin(), calls.end(), "SeekReplay(30)");
    const auto unlock = std::find(calls.begin(), calls.end(), "UnlockDisplays()");
    ASSERT_NE(seek, calls.end());
    ASSERT_NE(unlock, calls.end());
    // UnlockDisplays closes the lock, apply and unlock sequence, so if it comes before the seek
    // the whole sequence does.
    EXPECT_LT(unlock - calls.begin(), seek - calls.begin());
    // Exactly one hand-over of the graph settings: a second one would clear the graphs again.
    EXPECT_EQ(m_view.Count("DisplayGraphSettings()"), 1);
}

// STEP is offered and reaches the main window only while a replay is stopped inside its file.
TEST_F(ConsoleModelTest, StepOnlyWhileStoppedInsideTheFile)
{
    struct Case
    {
        const char* pchState;
        void (ReplaySession::*step)();
        bool bIdle;
        bool bStep;
    };
    ChooseReplayFile();
    const Case cases[] = {
        {"replay chosen, not started", &ReplaySession::Replay, true, false},
        {"started", &ReplaySession::Start, false, false},
        {"stopped inside the file", &ReplaySession::Stop, false, true},
        {"resumed", &ReplaySession::Resume, false, false},
        {"stopped at the end", &ReplaySession::Stop, true, false},
        {"live", &ReplaySession::Live, true, false},
    };
    for (const Case& c : cases)
    {
        (m_model.Replay().*c.step)();
        m_actions.m_bReplayIdle.store(c.bIdle);
        Clear();
        EXPECT_EQ(m_model.Replay().GetReplayButtons().bStep, c.bStep) << c.pchState;
        EXPECT_EQ(m_model.Replay().Step(), c.bStep) << c.pchState;
        EXPECT_EQ(m_actions.Count("StepReplay()"), c.bStep ? 1 : 0) << c.pchState;
    }
    // The reader refusing the step is reported.
    m_model.Replay().Replay();
    m_actions.m_bReplayIdle.store(false);
    m_actions.m_bStepAccepted.store(false);
    EXPECT_FALSE(m_model.Replay().Step());
}

// The end reported while stopped (a step reached it) shows the buttons again: START.
TEST_F(ConsoleModelTest, EndWhileStoppedShowsTheButtonsAgain)
{
    ChooseReplayFile();
    m_model.Replay().Replay();
    m_actions.m_bReplayIdle.store(false);
    Clear();
    m_model.Replay().FinishReplay(m_actions.m_nReplaySerial.load() + 1); // not the current one
    EXPECT_TRUE(m_view.Calls().empty());
    m_actions.m_bReplayIdle.store(true);
    m_model.Replay().FinishReplay(m_actions.m_nReplaySerial.load());
    EXPECT_EQ(m_view.Calls(), (Calls{"ModeControls()"}));
    EXPECT_TRUE(m_actions.Calls().empty());
    EXPECT_EQ(Mode(), OperationMode::Stopped);
}

// The speed is stored, handed to the reader at once and on loading, and saved in the record.
TEST_F(ConsoleModelTest, ReplaySpeedIsStoredHandedOnAndSaved)
{
    EXPECT_EQ(m_model.Replay().GetReplaySpeed(), ReplaySpeed::X1);
    m_model.Replay().SetReplaySpeed(ReplaySpeed::X10);
    EXPECT_EQ(m_model.Replay().GetReplaySpeed(), ReplaySpeed::X10);
    EXPECT_EQ(m_actions.Calls(), (Calls{"SetReplaySpeed(10)"}));
    ASSERT_TRUE(m_model.SaveConfiguration(0, 0, 800, 600));

    RecordingActions loadedActions;
    ConsoleModel loaded;
    loaded.SetActions(&loadedActions);
    loaded.SetArchiveSwitch(&loadedActions);
    loaded.SetReplayDrive(&loadedActions);
    loaded.SetScanRequests(&loadedActions);
    loaded.SetConfigurationFile((m_home / "Nerio_Gui.cfg").string());
    EXPECT_TRUE(loaded.LoadConfiguration());
    EXPECT_EQ(loaded.Replay().GetReplaySpeed(), ReplaySpeed::X10);
    EXPECT_EQ(loadedActions.Count("SetReplaySpeed(10)"), 1);
}

// Going Live clears both clocks after the reader has left replay; the next stamp shows at once,
// even in the second the replay showed last.
TEST_F(ConsoleModelTest, LiveClearsTheClocks)
{
    TimeStamp time;
    time.SetFromCalendar(2026, 5, 1, 9, 30, 15, 0);
    m_model.Replay().Replay();
    m_model.ShowHeadTime(1, time);
    m_model.ShowHeadTime(2, time);
    Clear();
    m_model.Replay().Live();
    const Calls actions = m_actions.Calls();
    ASSERT_FALSE(actions.empty());
    EXPECT_EQ(actions.front(), "SetOperationMode(Live)");
    EXPECT_EQ(m_view.Count("Clock1()"), 1);
    EXPECT_EQ(m_view.Count("Clock2()"), 1);
    m_view.Clear();
    m_model.ShowHeadTime(1, time);
    EXPECT_EQ(m_view.Calls(), (Calls{"Clock1(09:30:15)"}));
}

// "Replay File..." opens in the job folder the archive writer writes into, else the data folder.
TEST_F(ConsoleModelTest, ReplayFileFolderIsTheJobFolder)
{
    // The Windows style folder is looked up below HOME: C:\Data stands for Data in the temporary
    // home. This is why the fixture redirects HOME.
    m_model.Settings().SetArchiveParameters("C:\\Data", "Dive", "", 60);
    // Neither folder exists yet, so the result is empty. As the folders are created below, it
    // moves to the data folder and then to the job folder.
    EXPECT_EQ(m_model.Replay().GetReplayFileFolder(), "");
    std::filesystem::create_directories(m_home / "Data");
    EXPECT_EQ(m_model.Replay().GetReplayFileFolder(), (m_home / "Data").string());
    std::filesystem::create_directories(m_home / "Data" / "Dive");
    // The job folder comes back with a trailing slash, the data folder above without one.
    EXPECT_EQ(m_model.Replay().GetReplayFileFolder(), (m_home / "Data" / "Dive").string() + "/");
    // With no data folder set the result is empty, even though the Dive folder still exists on
    // disk.
    m_model.Settings().SetArchiveParameters("", "Dive", "", 60);
    EXPECT_EQ(m_model.Replay().GetReplayFileFolder(), "");
}

// --- Calls of the worker threads ---------------------------------------------------------

TEST_F(ConsoleModelTest, ArchiveSwitchIsReportedInLiveModeOnly)
{
    m_model.EnableArchiving(true);
    EXPECT_EQ(m_view.Calls(), (Calls{"ArchiveSwitched()"}));
    EXPECT_TRUE(m_model.IsArchiveLampOn());
    m_model.Replay().Replay();
    m_view.Clear();
    // The same call that was reported in Live leaves the view untouched once a replay is on.
    m_model.EnableArchiving(true);
    EXPECT_TRUE(m_view.Calls().empty());
}

// The archive switch is the console's: the model reaches it without any main window, tells it
// whether both folders are chosen, and the lamp reads it back.
TEST_F(ConsoleModelTest, ArchiveIsSwitchedOnTheConsoleWithoutAMainWindow)
{
    RecordingActions console;
    m_model.SetActions(nullptr);
    m_model.SetArchiveSwitch(&console);
    struct Case
    {
        const char* pchData;
        const char* pchJob;
        bool bFoldersChosen;
    };
    const Case cases[] = {{"C:\\Data", "Dive", true}, {"", "Dive", false}, {"C:\\Data", "", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.pchData) + "|" + c.pchJob);
        m_model.Settings().SetArchiveParameters(c.pchData, c.pchJob, "", 60);
        console.Clear();
        m_model.EnableArchiving(true);
        EXPECT_EQ(console.Calls(), (Calls{"SetArchive(1)"}));
        EXPECT_EQ(console.m_bFoldersChosen.load(), c.bFoldersChosen);
        EXPECT_TRUE(m_model.IsArchiveLampOn());
        m_model.RestoreArchiving();
        EXPECT_EQ(console.Calls(), (Calls{"SetArchive(1)", "RestoreArchive()"}));
        m_model.EnableArchiving(false);
        EXPECT_FALSE(m_model.IsArchiveLampOn());
    }
    EXPECT_TRUE(m_actions.Calls().empty());
}

// The connection manager's switch-on after a reconnect goes to the main window's hold-aware
// RestoreArchive, never to the operator's SetArchive(true); the lamp shows the outcome.
TEST_F(ConsoleModelTest, ReconnectSwitchOnGoesToTheHoldAwareRestore)
{
    m_actions.m_bArchiveHeldOff = true;
    m_model.RestoreArchiving();
    EXPECT_EQ(m_actions.Calls(), (Calls{"RestoreArchive()"}));
    EXPECT_EQ(m_view.Calls(), (Calls{"ArchiveSwitched()"}));
    EXPECT_FALSE(m_model.IsArchiveLampOn());
    m_actions.m_bArchiveHeldOff = false;
    m_model.RestoreArchiving();
    EXPECT_TRUE(m_model.IsArchiveLampOn());
}

// A reconnect restores archiving only where the operator's switch is on: not with "Auto
// Archive" unticked in Live, not in a replay.
TEST_F(ConsoleModelTest, ReconnectRestoresArchivingOnlyWhereTheOperatorsSwitchIsOn)
{
    m_model.SetAutoArchive(false);
    m_actions.Clear();
    m_model.RestoreArchiving();
    EXPECT_TRUE(m_actions.Calls().empty());
    EXPECT_FALSE(m_model.IsArchiveLampOn());

    m_model.SetAutoArchive(true);
    m_model.Replay().Replay();
    m_actions.Clear();
    m_model.RestoreArchiving();
    EXPECT_TRUE(m_actions.Calls().empty());
}

// The start-up configuration's head selection takes effect at its OK in Live (the core then
// stops and disconnects a deselected head); in a replay it waits for Live.
TEST_F(ConsoleModelTest, StartupConfigurationOkConnectsTheSelectionInLiveOnly)
{
    ConfigurationSettings settings;
    settings.bConnectHead1 = 1;
    settings.bConnectHead2 = 0;
    settings.strEcIpAddress1 = "127.0.0.1";
    m_actions.Clear();
    m_model.ApplyStartupConfiguration(settings);
    EXPECT_EQ(m_actions.Calls(), (Calls{"GoLive()"}));

    m_model.Replay().Replay();
    m_actions.Clear();
    m_model.ApplyStartupConfiguration(settings);
    EXPECT_TRUE(m_actions.Calls().empty());
}

TEST_F(ConsoleModelTest, HeadTimeIsReportedOncePerSecond)
{
    TimeStamp time;
    time.SetFromCalendar(2026, 5, 1, 12, 3, 4, 0);
    m_model.ShowHeadTime(1, time);
    // The same second for the same head again: dropped, which keeps a fast data stream from
    // flooding the view.
    m_model.ShowHeadTime(1, time);
    // There are clocks for heads 1 and 2 here; a time for head 3 reports nothing.
    m_model.ShowHeadTime(3, time);
    time.SetFromCalendar(2026, 5, 1, 12, 3, 5, 0);
    // Joined at once, so the call has been recorded before the list is read. Of the four calls in
    // this test two are reported.
    std::thread([this, time] { m_model.ShowHeadTime(2, time); }).join();
    EXPECT_EQ(m_view.Calls(), (Calls{"Clock1(12:03:04)", "Clock2(12:03:05)"}));
}

// A head whose stamps stopped coming (lost or silent) has its clock cleared after a few seconds
// in Live; a current head's clock stays, and so does a replay's.
TEST_F(ConsoleModelTest, AClockThatIsNoLongerCurrentIsCleared)
{
    TimeStamp time;
    time.SetFromCalendar(2026, 5, 1, 12, 3, 4, 0);
    const auto before = std::chrono::steady_clock::now();
    m_model.ShowHeadTime(1, time);
    m_model.ShowHeadTime(2, time);
    m_view.Clear();
    m_model.ExpireHeadTimes(before + ConsoleModel::HEAD_TIME_STALE / 2);
    EXPECT_TRUE(m_view.Calls().empty());
    const auto later = std::chrono::steady_clock::now() + ConsoleModel::HEAD_TIME_STALE;
    m_model.ShowHeadTime(2, time); // head 2 is still current at "later"
    m_model.ExpireHeadTimes(later);
    EXPECT_EQ(m_view.Calls(), (Calls{"Clock1()"}));
    m_model.ExpireHeadTimes(later); // cleared once
    EXPECT_EQ(m_view.Calls(), (Calls{"Clock1()"}));

    m_model.Replay().Replay();
    m_model.ShowHeadTime(1, time);
    m_view.Clear();
    m_model.ExpireHeadTimes(later + 10 * ConsoleModel::HEAD_TIME_STALE);
    EXPECT_TRUE(m_view.Calls().empty());
}

// A seek clears both clocks: a head without a line at the new place shows no time from before.
TEST_F(ConsoleModelTest, ASeekClearsBothClocks)
{
    ChooseReplayFile();
    m_model.Replay().Replay();
    TimeStamp time;
    time.SetFromCalendar(2026, 5, 1, 12, 3, 4, 0);
    m_model.ShowHeadTime(1, time);
    m_model.ShowHeadTime(2, time);
    m_view.Clear();
    m_model.Replay().Reposition(50);
    EXPECT_EQ(m_view.Count("Clock1()"), 1);
    EXPECT_EQ(m_view.Count("Clock2()"), 1);
}

// --- Settings, options and graphs --------------------------------------------------------

TEST_F(ConsoleModelTest, LoadingWithoutFileShowsDefaultsAndHandsOnTheDebugFlag)
{
    // False only says that nothing was read. The defaults are still shown and handed on, so the
    // view and the reader start from known values.
    EXPECT_FALSE(m_model.LoadConfiguration());
    EXPECT_EQ(Mode(), OperationMode::Live);
    EXPECT_EQ(m_view.Calls(), (Calls{"LoadedSettings()", "Legend(0%,100%)", "DisplaysDebug(0)"}));
    EXPECT_EQ(m_actions.Calls(), (Calls{"SetDebugMessages(0)", "SetReplaySpeed(1)"}));
    EXPECT_TRUE(m_model.Settings().IsAutoConnect());
    EXPECT_FALSE(m_model.Settings().IsPixelFill());
}

TEST_F(ConsoleModelTest, SavedReplayStateLoadsAsStoppedReplay)
{
    m_model.LoadConfiguration();
    m_model.Settings().SetPixelFill(true);
    // Written straight to the store, so the record holds a replay in progress without one having
    // run.
    m_model.Settings().SetOperationMode(OperationMode::Resumed);
    ASSERT_TRUE(m_model.SaveConfiguration(1, 2, 800, 600));

    // No actions and no listener are set on this model, so the test also relies on loading working
    // without them.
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
    EXPECT_EQ(m_log.Count(std::string(texts::PIXEL_FILL_ENABLED)), 1);

    Clear();
    m_model.SetAutoConnect(false);
    EXPECT_FALSE(m_model.Settings().IsAutoConnect());
    // Connecting leaves the graphs alone.
    EXPECT_EQ(m_actions.Calls(), (Calls{"GoLive()"}));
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
    // The model learns from this call that the dialog is open, and as long as that holds a further
    // request does not open a second one.
    m_model.SetStatusDialogOpen(true);
    m_model.OpenDiagnostics();
    EXPECT_EQ(m_actions.Count("OpenEcStatusDialog()"), 1);
}

TEST_F(ConsoleModelTest, GraphSelectionStoresReportsAndApplies)
{
    m_model.Settings().SetDebugMessages(true);
    m_model.SetGraphSelection(GraphType::Range, GraphColor::Gray, GraphAlignment::Horizontal);
    GraphType eType = GraphType::Profile;
    GraphColor eColor = GraphColor::Color;
    GraphAlignment eAlignment = GraphAlignment::Vertical;
    m_model.Settings().GetGraphSelection(eType, eColor, eAlignment);
    EXPECT_EQ(eType, GraphType::Range);
    EXPECT_EQ(eColor, GraphColor::Gray);
    EXPECT_EQ(eAlignment, GraphAlignment::Horizontal);
    EXPECT_EQ(m_view.Calls(), (Calls{"Legend(1.5 m,10.0 m)", "ProfileLabels()", "LegendBar(Color)",
                                     "LegendBar(Gray)", "DisplayGraphSettings()"}));
    EXPECT_EQ(m_log.Count(std::string(texts::RANGE_GRAPHS_SELECTED)), 1);
    EXPECT_EQ(m_log.Count(std::string(texts::GRAY_SCALE_SELECTED)), 1);
    EXPECT_EQ(m_log.Count(std::string(texts::HORIZONTAL_GRAPHS_SELECTED)), 1);
}

TEST_F(ConsoleModelTest, RangeChangeWithRangeGraphsShowsWholeMetresAndLogs)
{
    m_model.Settings().SetGraphType(GraphType::Range);
    m_model.SetGraphParameters(3, 2.5f, 12.0f, 0, 27000, -5.0f, 5.0f, -5.0f, 5.0f, 0, 0, 1);
    EXPECT_EQ(m_view.Calls(), (Calls{"Legend(2 m,12 m)", "GraphValueLabels()"}));
    EXPECT_EQ(m_log.Count("Range graph range changed --> 2.50m..12.00m"), 1);
    EXPECT_FLOAT_EQ(m_model.Settings().GetSettings().fMaxGraphRange, 12.0f);
}

TEST_F(ConsoleModelTest, GraphDialogEndAsksForTheLabelsOfTheGraphType)
{
    m_model.AfterGraphParametersDialog(true);
    // The second number follows the graph type: 1 here with profile graphs, 0 once range graphs
    // are selected, as in the test of the dialog result further down.
    EXPECT_EQ(m_view.Calls(), (Calls{"GraphDialogLabels(0,1)", "ProfileLabels()"}));
    EXPECT_EQ(m_actions.Calls(), (Calls{"UpdateGraphTitles()"}));
    Clear();
    m_model.AfterGraphParametersDialog(false);
    EXPECT_TRUE(m_view.Calls().empty());
    // The titles are refreshed after a cancelled dialog too; only the labels depend on the result.
    EXPECT_EQ(m_actions.Calls(), (Calls{"UpdateGraphTitles()"}));
}

// --- What "OK" of a parameter dialog leaves ------------------------------------------------

TEST_F(ConsoleModelTest, SensorDialogResultIsShownAndGoesOutOnlyWithTheNextStart)
{
    ConfigurationSettings result = m_model.Settings().GetSettings();
    result.fScanWidth = 20.0f;
    result.fMinRange = 12.0f;
    result.fMaxRange = 13.0f;
    result.nLaserPower = 100;
    result.nSegmentCount = 581;
    result.nLosPerScanLine = 2500;
    result.nPointsPerLos = 3;
    result.fMinGraphRange = 7.0f; // not the sensor dialog's: left as it is
    m_model.ApplySensorParameters(result);
    EXPECT_EQ(m_view.Calls(), (Calls{"SensorLabels()"}));
    EXPECT_TRUE(m_actions.Calls().empty());
    EXPECT_TRUE(m_actions.m_requests.empty());
    EXPECT_FLOAT_EQ(m_model.Settings().GetSettings().fMinGraphRange, 1.5f);

    m_model.Scan().StartScan();
    ASSERT_EQ(m_actions.m_requests.size(), 1u);
    // The fields are packed: each is copied out before it is compared.
    for (const auto& request : {m_actions.m_requests[0].first, m_actions.m_requests[0].second})
    {
        NRGuiConfig sent;
        std::memcpy(&sent, request.data(), sizeof(sent));
        EXPECT_EQ(sent.nScanStart, 1);
        EXPECT_EQ(sent.nLaserPowerCode, 5);
        EXPECT_EQ(uint32_t{sent.nSegmentCount}, 581u);
        EXPECT_EQ(uint32_t{sent.nLosPerScanLine}, 2500u);
        EXPECT_EQ(uint32_t{sent.nPointsPerLos}, 3u);
        EXPECT_FLOAT_EQ(float{sent.fScanWidth}, 20.0f);
        EXPECT_FLOAT_EQ(float{sent.fMinRange}, 12.0f);
        EXPECT_FLOAT_EQ(float{sent.fMaxRange}, 13.0f);
    }
}

// The parameters are stored while the old graph type still holds (a range change with profile
// graphs selected is reported as such), then the selection shows the new range on the legend
// and applies everything to the displays once.
TEST_F(ConsoleModelTest, GraphDialogResultStoresParametersBeforeTheSelection)
{
    ConfigurationSettings result = m_model.Settings().GetSettings();
    ASSERT_EQ(result.eGraphType, GraphType::Profile);
    result.eGraphType = GraphType::Range;
    result.eGraphColor = GraphColor::Gray;
    result.eGraphAlignment = GraphAlignment::Horizontal;
    result.fMinGraphRange = 2.0f;
    result.fMaxGraphRange = 20.0f;
    result.nProfilePointSize = 7;
    m_model.ApplyGraphDialogResult(result);
    EXPECT_EQ(m_view.Calls(),
              (Calls{"GraphValueLabels()", "Legend(2.0 m,20.0 m)", "ProfileLabels()",
                     "LegendBar(Color)", "LegendBar(Gray)", "DisplayGraphSettings()",
                     "GraphDialogLabels(0,0)", "ProfileLabels()"}));
    EXPECT_EQ(m_actions.Calls(), (Calls{"LockDisplays()", "ApplyWindowSize()", "UnlockDisplays()",
                                        "UpdateGraphTitles()"}));
    EXPECT_EQ(m_log.Count("Profile graph range changed --> 2.00m..20.00m"), 1);
    const ConfigurationSettings stored = m_model.Settings().GetSettings();
    EXPECT_EQ(stored.eGraphType, GraphType::Range);
    EXPECT_EQ(stored.eGraphColor, GraphColor::Gray);
    EXPECT_EQ(stored.eGraphAlignment, GraphAlignment::Horizontal);
    EXPECT_EQ(stored.nProfilePointSize, 7);
    EXPECT_FLOAT_EQ(stored.fMaxGraphRange, 20.0f);
}

TEST_F(ConsoleModelTest, ArchiveAndStartupDialogResultsAreStored)
{
    ConfigurationSettings result = m_model.Settings().GetSettings();
    result.strDataFolder = "C:\\Survey";
    result.strJobFolder = "Harbour";
    result.strFileTag = "Dive_1";
    result.nFileTime = 120;
    result.strEcIpAddress1 = "127.0.47.9";
    result.strEcIpAddress2 = "10.1.2.3";
    result.bConnectHead1 = 0;
    result.bConnectHead2 = 1;
    result.nLaserPower = 4000; // not either dialog's: left as it is

    m_model.ApplyArchiveParameters(result);
    EXPECT_EQ(m_view.Calls(), (Calls{"ArchiveLabels()"}));
    std::string strData;
    std::string strJob;
    std::string strTag;
    uint16_t nFileTime = 0;
    m_model.Settings().GetArchiveParameters(strData, strJob, strTag, nFileTime);
    EXPECT_EQ(strData, "C:\\Survey");
    EXPECT_EQ(strJob, "Harbour");
    EXPECT_EQ(strTag, "Dive_1");
    EXPECT_EQ(nFileTime, 120);
    EXPECT_EQ(m_model.Settings().GetEcIpAddress(1), "192.168.168.130");

    Clear();
    m_model.ApplyStartupConfiguration(result);
    EXPECT_TRUE(m_view.Calls().empty());
    // In Live the selection takes effect at once; the addresses at each head's next connect.
    EXPECT_EQ(m_actions.Calls(), (Calls{"GoLive()"}));
    EXPECT_EQ(m_model.Settings().GetEcIpAddress(1), "127.0.47.9");
    EXPECT_EQ(m_model.Settings().GetEcIpAddress(2), "10.1.2.3");
    bool bConnect1 = true;
    bool bConnect2 = false;
    m_model.Settings().GetConnectFlags(bConnect1, bConnect2);
    EXPECT_FALSE(bConnect1);
    EXPECT_TRUE(bConnect2);
    EXPECT_EQ(m_model.Settings().GetSettings().nLaserPower, 1);
}

TEST_F(ConsoleModelTest, StoredModeNumbersOutsideTheRangeAreCorrected)
{
    // A number below the range becomes Live and one above it becomes Stopped; 4 is the highest
    // that is kept as it is.
    EXPECT_EQ(ToOperationMode(-1), OperationMode::Live);
    EXPECT_EQ(ToOperationMode(0), OperationMode::Live);
    EXPECT_EQ(ToOperationMode(4), OperationMode::Repositioned);
    EXPECT_EQ(ToOperationMode(7), OperationMode::Stopped);
}

// --- The archive switch, the lamps and the option boxes ----------------------------------

// "Auto Archive" is the archive switch in Live: ticking switches archiving on, unticking off,
// each with its line; in replay the box only takes effect with the next "Live".
TEST_F(ConsoleModelTest, AutoArchiveBoxSwitchesArchivingInLive)
{
    m_model.SetAutoArchive(true);
    EXPECT_EQ(m_actions.Calls(), (Calls{"SetArchive(1)"}));
    EXPECT_EQ(m_model.GetArchiveLamp(), LampColour::Green);
    EXPECT_EQ(m_log.Count(std::string(texts::AUTO_ARCHIVE_ENABLED)), 1);

    Clear();
    m_model.SetAutoArchive(false);
    EXPECT_FALSE(m_model.Settings().IsAutoArchive());
    EXPECT_EQ(m_actions.Calls(), (Calls{"SetArchive(0)"}));
    EXPECT_EQ(m_view.Calls(), (Calls{"ArchiveSwitched()"}));
    EXPECT_EQ(m_model.GetArchiveLamp(), LampColour::Red);
    EXPECT_EQ(m_log.Count("Auto-archive disabled"), 1);

    m_model.Replay().Replay();
    Clear();
    m_model.SetAutoArchive(true);
    EXPECT_EQ(m_actions.Count("SetArchive(1)"), 0);
    EXPECT_EQ(m_log.Count(std::string(texts::AUTO_ARCHIVE_ENABLED)), 2);
}

// "Live" switches archiving on only while "Auto Archive" is ticked.
TEST_F(ConsoleModelTest, LiveSwitchesArchivingOnOnlyWithTheBoxTicked)
{
    for (const bool bTicked : {true, false})
    {
        SCOPED_TRACE(bTicked);
        m_model.Settings().SetAutoArchive(bTicked);
        m_model.Replay().Replay();
        Clear();
        m_model.Replay().Live();
        EXPECT_EQ(m_actions.Count("SetArchive(1)"), bTicked ? 1 : 0);
        EXPECT_EQ(m_actions.Count("SetArchive(0)"), 0);
        EXPECT_EQ(m_actions.m_bArchiveEnabled.load(), bTicked);
    }
}

// Only "Enable Pixel Fill", "Enable XY Graph" and a mode change hand the displays their graph
// settings (which clears them); the other boxes leave the graphs alone.
TEST_F(ConsoleModelTest, OnlyPixelFillXYAndModeChangesClearTheGraphs)
{
    struct Case
    {
        const char* pchName;
        std::function<void()> fnClick;
        bool bClears;
    };
    // The rows share one model and run in Live, so options set by one row are still set in the
    // next. The clicks are compared by the calls they cause, not by the values they store.
    const std::vector<Case> cases = {
        {"Auto Connect", [this] { m_model.SetAutoConnect(true); }, false},
        {"Auto Archive", [this] { m_model.SetAutoArchive(true); }, false},
        {"Auto Archive off", [this] { m_model.SetAutoArchive(false); }, false},
        {"Debug", [this] { m_model.SetDebugMessages(true); }, false},
        {"Pixel Fill", [this] { m_model.SetPixelFill(true); }, true},
        {"XY Graph", [this] { m_model.SetGraphXY(false); }, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pchName);
        Clear();
        c.fnClick();
        EXPECT_EQ(m_view.Count("DisplayGraphSettings()"), c.bClears ? 1 : 0);
        // The lock around the display update is a second sign of a clearing, seen on the main
        // window's side.
        EXPECT_EQ(m_actions.Count("LockDisplays()"), c.bClears ? 1 : 0);
    }
}

// The archive lamp: red when off, amber while archiving is suspended by a stopped scan, green
// while it writes.
TEST_F(ConsoleModelTest, ArchiveLampShowsOffSuspendedAndOn)
{
    EXPECT_EQ(m_model.GetArchiveLamp(), LampColour::Red);
    m_model.EnableArchiving(true);
    EXPECT_EQ(m_model.GetArchiveLamp(), LampColour::Green);
    m_model.Scan().StartScan();
    // Starting a scan lifts a suspension, so the lamp stays green while the scan runs.
    EXPECT_EQ(m_model.GetArchiveLamp(), LampColour::Green);
    Clear();
    // The second call stops the scan, which suspends archiving without switching it off: the lamp
    // goes to amber and not to red.
    m_model.Scan().StartScan();
    EXPECT_EQ(m_actions.Count("SuspendArchive(1)"), 1);
    EXPECT_EQ(m_view.Count("ArchiveSwitched()"), 1);
    EXPECT_EQ(m_model.GetArchiveLamp(), LampColour::Amber);
    // Off wins over suspended: the scan is still stopped here, yet the lamp turns red.
    m_model.EnableArchiving(false);
    EXPECT_EQ(m_model.GetArchiveLamp(), LampColour::Red);
}

// A head not selected for connection shows gray lamps, not red ones.
TEST_F(ConsoleModelTest, ConnectionLampsOfAnUnselectedHeadAreGray)
{
    struct Case
    {
        bool bHead1;
        bool bHead2;
        Indicator eIndicator;
        bool bOk;
        LampColour expected;
    } cases[] = {
        {true, false, Indicator::Head1Comm, true, LampColour::Green},
        {true, false, Indicator::Head1Ctd, false, LampColour::Red},
        {true, false, Indicator::Head2Comm, false, LampColour::Gray},
        {true, false, Indicator::Head2Pps, false, LampColour::Gray},
        {true, false, Indicator::Head2Zda, true, LampColour::Gray},
        {true, false, Indicator::Head2Ctd, false, LampColour::Gray},
        {false, true, Indicator::Head1Pps, false, LampColour::Gray},
        {false, true, Indicator::Head1Zda, false, LampColour::Gray},
        {false, true, Indicator::Head2Comm, false, LampColour::Red},
        {true, false, Indicator::SensorOk, false, LampColour::Red},
        {false, false, Indicator::SensorOk, true, LampColour::Gray},
        {true, true, Indicator::Head2Ctd, true, LampColour::Green},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(support::ToName(c.eIndicator) + (c.bHead1 ? " head 1" : "") +
                     (c.bHead2 ? " head 2" : ""));
        m_model.Settings().SetConnectFlags(c.bHead1, c.bHead2);
        EXPECT_EQ(m_model.GetConnectionLamp(c.eIndicator, c.bOk), c.expected);
    }
}

// --- Scanning in replay, a pending stop --------------------------------------------------

// In every replay mode "Start Scan" sends nothing and tells the operator to switch to Live; a
// scan that still runs can always be stopped.
TEST_F(ConsoleModelTest, StartScanInReplaySendsNothingAndSaysToSwitchToLive)
{
    ChooseReplayFile();
    const std::vector<std::function<void()>> enter = {
        [this] { m_model.Replay().Replay(); }, [this] { m_model.Replay().Start(); },
        [this] { m_model.Replay().Resume(); }, [this] { m_model.Replay().Reposition(40); }};
    for (size_t i = 0; i < enter.size(); ++i)
    {
        SCOPED_TRACE(i);
        enter[i]();
        Clear();
        m_log.Clear();
        m_model.Scan().StartScan();
        EXPECT_FALSE(m_model.Scan().IsScanning());
        EXPECT_EQ(m_actions.Count("SendGuiConfig"), 0);
        EXPECT_EQ(m_actions.Count("SuspendArchive(0)"), 0);
        EXPECT_TRUE(m_view.Calls().empty()); // no warning dialog, no beep, no face
        EXPECT_EQ(m_log.Count(ScanControl::REPLAY_START_MESSAGE), 1);
    }

    m_model.Replay().Live();
    m_model.Scan().StartScan();
    ASSERT_TRUE(m_model.Scan().IsScanning());
    m_model.Replay().Replay();
    Clear();
    m_model.Scan().StartScan();
    EXPECT_FALSE(m_model.Scan().IsScanning());
    ASSERT_EQ(m_actions.m_requests.size(), 1u);
    EXPECT_EQ(ScanStartByte(m_actions.m_requests[0].first), 0);
}

// The panel shows the scan as stopped only once the stop went out to every head.
TEST_F(ConsoleModelTest, StopPendingFaceUntilTheStopReachedEveryHead)
{
    m_model.Scan().StartScan();
    m_actions.m_bStopPending.store(true);
    Clear();
    m_model.Scan().StartScan();
    EXPECT_EQ(m_view.m_lastFace, ScanFace::StopPending);
    EXPECT_TRUE(m_model.Scan().IsStopPendingShown());
    m_model.Scan().BlinkTick();
    EXPECT_EQ(m_view.Count("Face(StopPending)"), 1); // unchanged: shown once
    m_actions.m_bStopPending.store(false);
    m_model.Scan().BlinkTick();
    EXPECT_EQ(m_view.m_lastFace, ScanFace::Idle);
    EXPECT_FALSE(m_model.Scan().IsStopPendingShown());

    // The emergency stop the same way.
    m_actions.m_bStopPending.store(true);
    m_model.Scan().EmergencyStop();
    EXPECT_EQ(m_view.m_lastFace, ScanFace::StopPending);
    m_actions.m_bStopPending.store(false);
    m_model.Scan().BlinkTick();
    EXPECT_EQ(m_view.m_lastFace, ScanFace::Idle);
}

// --- Save Picture ------------------------------------------------------------------------

TEST_F(ConsoleModelTest, PicturePathIsInTheJobFolderNamedFromTheTime)
{
    m_model.Settings().SetArchiveParameters("C:\\Data", "Demo", "Tag", 60);
    TimeStamp time;
    time.SetFromCalendar(2026, 12, 18, 17, 59, 26, 0);
    // The name is the date and time of the stamp, here 2026-12-18 17:59:26, and the path keeps the
    // Windows form of the configured folders.
    EXPECT_EQ(m_model.MakePicturePath(time), "C:\\Data\\Demo\\20261218_175926.png");
    m_model.PictureSaved(m_model.MakePicturePath(time), true);
    // The log shows the place below the home folder instead, with forward slashes: C:\Data becomes
    // ~/Data.
    EXPECT_EQ(m_log.Count("Saved picture of the graphs --> ~/Data/Demo/20261218_175926.png"), 1);
    m_model.PictureSaved("C:\\Data\\Demo\\x.png", false);
    EXPECT_EQ(m_log.Count("ERROR - Unable to save picture of the graphs! --> ~/Data/Demo/x.png"),
              1);

    // A second picture in the same second gets a name of its own.
    std::filesystem::create_directories(m_home / "Data" / "Demo");
    // Creates the file at the real place the Windows path stands for, so the next name is checked
    // against the disk and gets _2 before the extension.
    std::ofstream(m_home / "Data" / "Demo" / "20261218_175926.png") << "x";
    EXPECT_EQ(m_model.MakePicturePath(time), "C:\\Data\\Demo\\20261218_175926_2.png");

    m_model.Settings().SetArchiveParameters("C:\\Data", "", "", 60);
    // Without a job folder there is no path, and the empty result comes with the error line in the
    // log.
    EXPECT_EQ(m_model.MakePicturePath(time), "");
    EXPECT_EQ(m_log.Count("ERROR - Need to select data archive and job folders to save a picture!"),
              1);
}
