// The stops of the console's core with its archive on a slow disk: STOP and ESTOP
// driven through the scan state as the panel drives it, the heads simulated on loopback. A stop
// reaches the head while the archive file it closes is still being synced (a slow disk never
// delays a stop, nor an emergency stop after it, after a Start Scan or after a link drop); every
// stop suspends archiving until the next Start Scan; and the close of the console finishes every
// file with its counts. Addresses 127.0.162.1 to 127.0.162.4.

#include "app/Console.h"
#include "app/ConsoleModel.h"
#include "archive/ArchiveStore.h"
#include "comm/CommSubsystem.h"
#include "tests/archive/ArchiveTestSupport.h"
#include "tests/archive/SlowDisk.h"
#include "tests/comm/CommTestSupport.h"
#include "tests/console/ConsoleTestSupport.h"
#include "tools/headsim/HeadSimulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = SlowDisk::Clock;

namespace
{

// A sync to the medium 1.5 s slower than usual, as a slow or failing disk gives. The tests release
// the disk as soon as they have seen what they look for.
constexpr std::chrono::milliseconds SLOW_SYNC = 1500ms;
// The operator's second click, this long after the first.
constexpr std::chrono::milliseconds SECOND_CLICK = 50ms;

// The main window's actions for the scan state, on the core: the scan requests go to the
// communication subsystem and archiving is switched and suspended there, as the main window
// does; every call is recorded too.
class CoreActions final : public RecordingActions
{
public:
    explicit CoreActions(Console& console) : m_console(console) {}

    void SetArchive(bool bEnable, bool bFoldersChosen) override
    {
        RecordingActions::SetArchive(bEnable, bFoldersChosen);
        m_console.SetArchive(bEnable, true);
    }
    bool IsArchiveEnabled() const override { return m_console.IsArchiveEnabled(); }
    void SuspendArchive(bool bSuspend) override
    {
        RecordingActions::SuspendArchive(bSuspend);
        m_console.GetComm()->SuspendArchive(bSuspend);
    }
    bool IsArchiveSuspended() const override
    {
        return m_console.GetArchiveWriter()->IsArchiveSuspended(1);
    }
    void SendGuiConfig(const uint8_t* pConfig1, const uint8_t* pConfig2) override
    {
        RecordingActions::SendGuiConfig(pConfig1, pConfig2);
        m_console.GetComm()->SendGuiConfig(pConfig1, pConfig2);
    }
    bool IsStopPending() override
    {
        return m_console.GetComm()->IsStopPending(1) || m_console.GetComm()->IsStopPending(2);
    }

private:
    Console& m_console;
};

class ConsoleStopTest : public ::testing::Test
{
protected:
    ConsoleStopTest()
    {
        fs::create_directories(JobFolder());
        fs::create_directories(m_folder.Path() / "LOG");
        m_services.m_strDataFolder = m_folder.Str();
        m_services.m_strJobFolder = "Job";
        m_services.m_nFileTime = 0; // one file until a stop
        m_model.SetListener(&m_view);
    }

    // The core with fast channels and its archive files on a disk whose syncs take delay; the
    // scan state drives it.
    std::unique_ptr<Console> MakeConsole(std::chrono::milliseconds delay)
    {
        m_pDisk = std::make_shared<SlowDisk>(delay);
        Console::Options options;
        options.commTiming = commtest::FastTiming();
        options.strLogPathPrefix = (m_folder.Path() / "LOG" / "Nerio_LOG").string();
        options.fnFreeSpace = [](const std::string&, uint64_t& nBytes)
        {
            nBytes = 100'000'000'000ull;
            return true;
        };
        options.fnOpenFile = SlowDiskOpener(m_pDisk);
        auto pConsole = std::make_unique<Console>(m_services, options);
        Console* pRaw = pConsole.get();
        m_services.m_onEnableArchiving = [pRaw](bool bEnable) { pRaw->SetArchive(bEnable, true); };
        m_services.m_onRestoreArchiving = [pRaw] { pRaw->RestoreArchive(true); };
        m_pActions = std::make_unique<CoreActions>(*pConsole);
        m_model.SetActions(m_pActions.get());
        m_model.SetArchiveSwitch(m_pActions.get());
        m_model.SetScanRequests(m_pActions.get());
        return pConsole;
    }

    static HeadSimOptions SimOptions(const char* pchAddress, bool bAutostart)
    {
        HeadSimOptions options;
        options.strAddress = pchAddress;
        options.bHeadEnabled = {true, false};
        options.bAutostart = bAutostart;
        options.autoConfig.nLosPerScanLine = 40;
        options.autoConfig.nPointsPerLos = 2;
        options.dScanRateHz = 40.0;
        options.nHeartbeatMs = 0;
        return options;
    }

    // Head 1 connected on pchAddress, archiving on.
    static void ConnectHead(Console& console, const char* pchAddress)
    {
        ASSERT_TRUE(console.Start(true, false));
        console.SetArchive(true, true);
        console.Connect(true, pchAddress, false, "");
        CommSubsystem* pComm = console.GetComm();
        ASSERT_TRUE(WaitFor([pComm] { return pComm->IsCtrlOK(1) && pComm->IsDataOK(1); }));
    }

    // A file is open and lines of the scan are in it.
    static void WaitForArchivedLines(Console& console)
    {
        ASSERT_TRUE(WaitFor(
            [&]
            {
                return console.GetIntegrityCounters(1)[IntegrityCount::LinesArchived] >= 3 &&
                       HasArchiveFile(console);
            }));
    }

    static bool HasArchiveFile(Console& console)
    {
        SemaphoreLock lock(console.GetArchiveStore()->GetArchiveLock());
        return console.GetArchiveStore()->HasArchiveFile();
    }

    // When the simulator received the first request after tAfter that the predicate picks.
    static std::optional<Clock::time_point>
    ReceivedAfter(const HeadSimulator& simulator, Clock::time_point tAfter,
                  const std::function<bool(const NRGuiConfig&)>& predicate)
    {
        for (const HeadSimReceivedConfig& received : simulator.GetReceivedConfigs())
            if (received.tReceived >= tAfter && predicate(received.config))
                return received.tReceived;
        return std::nullopt;
    }

    static bool IsEmergencyStop(const NRGuiConfig& config) { return config.nEmergencyStop == 1; }
    static bool IsPlainStop(const NRGuiConfig& config)
    {
        return config.nScanStart == 0 && config.nEmergencyStop == 0;
    }

    // The earliest end of a sync of the slow disk, that is of the first close.
    Clock::time_point FirstSyncEnd() const
    {
        const std::vector<Clock::time_point> ends = m_pDisk->SyncEnds();
        return ends.empty() ? Clock::time_point::max() : ends.front();
    }

    // Every file of the job folder holds whole records, and its header counts them per head.
    void ExpectEveryFileCountsItsRecords(size_t nMinFiles) const
    {
        const std::vector<fs::path> files = FilesIn(JobFolder());
        EXPECT_GE(files.size(), nMinFiles);
        for (const fs::path& path : files)
        {
            SCOPED_TRACE(path.string());
            const ParsedArchive parsed = ParseArchive(ReadFileBytes(path));
            EXPECT_FALSE(parsed.lines.empty());
            EXPECT_EQ(parsed.nTrailingBytes, 0u);
            EXPECT_EQ(parsed.nCount1, OfHead(parsed.lines, 1).size());
            EXPECT_EQ(parsed.nCount2, OfHead(parsed.lines, 2).size());
        }
    }

    fs::path JobFolder() const { return m_folder.Path() / "Job"; }

    TempFolder m_folder;
    FakeConsole m_services;
    std::shared_ptr<SlowDisk> m_pDisk;
    std::unique_ptr<CoreActions> m_pActions;
    RecordingListener m_view;
    ConsoleModel m_model;
};

struct StopCase
{
    const char* pchName;
    const char* pchAddress;
    // The head scans before the test's Start Scan (so that a file is open when it is clicked).
    bool bAutostart;
    // The first click, which closes the open file: Start Scan (a start or a stop).
    // Then, SECOND_CLICK later, an emergency stop, or nothing.
    bool bThenEmergencyStop;
};

void PrintTo(const StopCase& testCase, std::ostream* pStream)
{
    *pStream << testCase.pchName;
}

class ConsoleStopCaseTest : public ConsoleStopTest, public ::testing::WithParamInterface<StopCase>
{
};

// The click that closes the archive file returns at once and the stop it (or the emergency stop
// clicked right after it) asks for reaches the head while that file is still being synced; once
// the disk is done, every file has its counts.
TEST_P(ConsoleStopCaseTest, StopReachesTheHeadWhileTheFileIsStillBeingSynced)
{
    const StopCase& testCase = GetParam();
    HeadSimulator simulator(SimOptions(testCase.pchAddress, testCase.bAutostart));
    std::string strError;
    ASSERT_TRUE(simulator.Start(strError)) << strError;
    std::unique_ptr<Console> pConsole = MakeConsole(SLOW_SYNC);
    ConnectHead(*pConsole, testCase.pchAddress);
    if (!testCase.bAutostart)
    {
        m_model.Scan().StartScan();
        ASSERT_TRUE(m_model.Scan().IsScanning());
    }
    WaitForArchivedLines(*pConsole);
    ASSERT_EQ(m_pDisk->SyncsStarted(), 0u);

    const Clock::time_point tFirstClick = Clock::now();
    m_model.Scan().StartScan();
    const Clock::time_point tReturned = Clock::now();
    Clock::time_point tClick = tFirstClick;
    std::function<bool(const NRGuiConfig&)> wanted = IsPlainStop;
    if (testCase.bThenEmergencyStop)
    {
        // The operator's click; the panel serves it once the first one has returned.
        tClick = tFirstClick + SECOND_CLICK;
        std::this_thread::sleep_until(tClick);
        m_model.Scan().EmergencyStop();
        wanted = IsEmergencyStop;
    }
    std::optional<Clock::time_point> tReceived;
    EXPECT_TRUE(WaitFor(
        [&]
        {
            tReceived = ReceivedAfter(simulator, tClick, wanted);
            return tReceived.has_value();
        }));
    m_pDisk->Release();
    pConsole->Stop();

    ASSERT_TRUE(tReceived.has_value());
    EXPECT_GE(m_pDisk->SyncsStarted(), 1u);
    // Ordering, not timing: the click returned and the request reached the head before the
    // slow sync of the closing file was over.
    EXPECT_LT(tReturned, FirstSyncEnd());
    EXPECT_LT(*tReceived, FirstSyncEnd());
    RecordProperty(
        "click_to_head_ms",
        std::to_string(
            std::chrono::duration_cast<std::chrono::milliseconds>(*tReceived - tClick).count()));
    ExpectEveryFileCountsItsRecords(1);
    simulator.Stop();
}

INSTANTIATE_TEST_SUITE_P(
    SlowDisk, ConsoleStopCaseTest,
    ::testing::Values(StopCase{"Stop", "127.0.162.1", false, false},
                      StopCase{"EmergencyStopAfterStop", "127.0.162.2", false, true},
                      StopCase{"EmergencyStopAfterStartScan", "127.0.162.3", true, true}),
    [](const ::testing::TestParamInfo<StopCase>& item) { return item.param.pchName; });

// The link drops while the head scans: the connection manager switches archiving off, which
// closes the file. The emergency stop clicked meanwhile is kept for the reconnect and reaches the
// head once it is back, while the closed file is still being synced.
TEST_F(ConsoleStopTest, EmergencyStopAfterALinkDropReachesTheHeadWhileTheFileIsStillBeingSynced)
{
    constexpr const char* ADDRESS = "127.0.162.4";
    auto pSimulator = std::make_unique<HeadSimulator>(SimOptions(ADDRESS, false));
    std::string strError;
    ASSERT_TRUE(pSimulator->Start(strError)) << strError;
    std::unique_ptr<Console> pConsole = MakeConsole(SLOW_SYNC);
    ConnectHead(*pConsole, ADDRESS);
    m_model.Scan().StartScan();
    WaitForArchivedLines(*pConsole);

    // The head goes away (both connections end) and comes back.
    pSimulator->Stop();
    CommSubsystem* pComm = pConsole->GetComm();
    ASSERT_TRUE(WaitFor([pComm] { return !pComm->IsCtrlOK(1) || !pComm->IsDataOK(1); }));
    pSimulator = std::make_unique<HeadSimulator>(SimOptions(ADDRESS, false));
    ASSERT_TRUE(pSimulator->Start(strError)) << strError;
    const Clock::time_point tClick = Clock::now();
    m_model.Scan().EmergencyStop();

    std::optional<Clock::time_point> tReceived;
    EXPECT_TRUE(WaitFor(
        [&]
        {
            tReceived = ReceivedAfter(*pSimulator, tClick, IsEmergencyStop);
            return tReceived.has_value();
        }));
    m_pDisk->Release();
    pConsole->Stop();

    ASSERT_TRUE(tReceived.has_value());
    EXPECT_GE(m_pDisk->SyncsStarted(), 1u);
    EXPECT_LT(*tReceived, FirstSyncEnd());
    RecordProperty(
        "click_to_head_ms",
        std::to_string(
            std::chrono::duration_cast<std::chrono::milliseconds>(*tReceived - tClick).count()));
    ExpectEveryFileCountsItsRecords(1);
    pSimulator->Stop();
}

// Lines that still arrive after a stop (a head that goes on sending, lines on their way) are not
// archived while the console is idle, whichever stop it was; the next Start Scan archives again.
TEST_F(ConsoleStopTest, NoLineIsArchivedAfterAnyStopUntilTheNextStartScan)
{
    const struct
    {
        const char* pchName;
        std::function<void()> stop;
    } cases[] = {
        {"STOP", [this] { m_model.Scan().StartScan(); }},
        {"ESTOP", [this] { m_model.Scan().EmergencyStop(); }},
    };
    std::unique_ptr<Console> pConsole = MakeConsole(0ms);
    // Head 1 is the archive master; no head is connected: the lines come from the test.
    ASSERT_TRUE(pConsole->Start(true, false));
    pConsole->SetArchive(true, true);
    ArchiveWriter& writer = *pConsole->GetArchiveWriter();
    int nSecond = 0;
    const auto archive = [&]
    {
        const auto pLine = MakeRandomScanLine(3, 2, MakeTime(2026, 7, 1, 12, 0, nSecond++), 1);
        writer.ArchiveScanLine(1, *pLine);
        return pConsole->GetIntegrityCounters(1)[IntegrityCount::LinesArchived];
    };
    uint64_t nArchived = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pchName);
        m_model.Scan().StartScan();
        ASSERT_TRUE(m_model.Scan().IsScanning());
        EXPECT_EQ(archive(), ++nArchived);
        c.stop();
        EXPECT_FALSE(m_model.Scan().IsScanning());
        EXPECT_TRUE(writer.IsArchiveSuspended(1));
        EXPECT_EQ(archive(), nArchived);
        EXPECT_EQ(archive(), nArchived);
        EXPECT_FALSE(HasArchiveFile(*pConsole));
    }
    EXPECT_EQ(pConsole->GetIntegrityCounters(1)[IntegrityCount::DropSuspended], 4u);
    m_model.Scan().StartScan();
    EXPECT_EQ(archive(), nArchived + 1);
    pConsole->BeginClose();
    pConsole->Stop();
    // One file per scan, each with the one line of its scan.
    EXPECT_EQ(FilesIn(JobFolder()).size(), 3u);
    ExpectEveryFileCountsItsRecords(3);
}

// Closing the console hands the open file to the closer and goes on; Stop returns only once that
// file is synced and closed with its counts.
TEST_F(ConsoleStopTest, CloseGoesOnWhileTheFileIsSyncedAndStopFinishesIt)
{
    std::unique_ptr<Console> pConsole = MakeConsole(300ms);
    ASSERT_TRUE(pConsole->Start(true, false));
    pConsole->SetArchive(true, true);
    ArchiveWriter& writer = *pConsole->GetArchiveWriter();
    const TimeStamp time = MakeTime(2026, 7, 1, 12, 0, 0);
    for (int nHead : {1, 2, 1, 2, 1})
        writer.ArchiveScanLine(nHead,
                               *MakeRandomScanLine(3, 2, time, static_cast<uint32_t>(nHead)));

    pConsole->BeginClose();
    EXPECT_FALSE(HasArchiveFile(*pConsole));
    EXPECT_TRUE(m_pDisk->SyncEnds().empty());
    pConsole->Stop();
    EXPECT_EQ(m_pDisk->SyncEnds().size(), 1u);
    const std::vector<fs::path> files = FilesIn(JobFolder());
    ASSERT_EQ(files.size(), 1u);
    const ParsedArchive parsed = ParseArchive(ReadFileBytes(files.front()));
    EXPECT_EQ(parsed.lines.size(), 5u);
    EXPECT_EQ(parsed.nCount1, 3);
    EXPECT_EQ(parsed.nCount2, 2);
}

} // namespace
