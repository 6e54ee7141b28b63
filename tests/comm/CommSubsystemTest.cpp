// The communication subsystem against the head simulator, in-process on loopback: connection
// management, status, configurations, scan lines, text messages, loss and recovery for every
// fault of the simulator, the emergency stop, a single head, replay mode, a second Initialize
// and shutdown; a scripted head that stops reading. Addresses 127.0.3.110 - 127.0.3.199 and
// 127.0.6.70 - 127.0.6.79.

#include "CommTestSupport.h"
#include "ControlResponder.h"
#include "LaserFixtures.h"
#include "common/ConsoleTexts.h"
#include "common/TextFormat.h"

#include "app/StatusLog.h"
#include "comm/CommSubsystem.h"
#include "services/CalibrationStore.h"
#include "services/ReplayControl.h"
#include "tests/support/ConnectionLines.h"
#include "tests/support/ModeNames.h"
#include "tools/headsim/HeadSimulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <unistd.h>

using namespace commtest;
using support::AttemptingLine;
using support::DeselectedLine;
using support::EstablishedLine;
using support::LostLine;

namespace
{

// START with laser code 7, 200 segments, 64 LOS, 3 points, swath 39.0 deg, range 1.5 .. 10.0 m.
const char* const START_HEX = "00 01 07  C8 00 00 00  40 00 00 00  03 00 00 00  00 00 1C 42"
                              "00 00 00 00  00 00 C0 3F  00 00 20 41  00 00 00 00 00";

NRGuiConfig Config(uint8_t nEmergencyStop, uint8_t nScanStart)
{
    std::vector<uint8_t> bytes = HexBytes(START_HEX);
    bytes[0] = nEmergencyStop;
    bytes[1] = nScanStart;
    NRGuiConfig config;
    std::memcpy(&config, bytes.data(), sizeof(config));
    return config;
}

// Both heads on the fixed ports of strAddress, fast scanning, no heartbeat.
HeadSimOptions SimOptions(const std::string& strAddress)
{
    HeadSimOptions options;
    options.strAddress = strAddress;
    options.dScanRateHz = 100.0;
    options.dPacketRateHz = 25.0;
    options.nHeartbeatMs = 0;
    options.nAckTimeoutMs = 2000;
    options.nPollSliceMs = 5;
    options.autoConfig.nLosPerScanLine = 64;
    options.autoConfig.nPointsPerLos = 3;
    return options;
}

// Whether lines are whole packets in order: indices from 0 and the last flag on each packet's
// last line. A head that falls behind (a loaded machine) sends fuller packets: nPerPacket up to
// twice that many lines. nPackets: the packets ended by a last flag; lines after the last one
// are a packet still being handed over.
::testing::AssertionResult AreWholePackets(const std::vector<RecordingDisplay::Line>& lines,
                                           uint32_t nPerPacket, size_t& nPackets)
{
    nPackets = 0;
    uint32_t nInPacket = 0;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        const RecordingDisplay::Line& line = lines[i];
        if (line.nIndex != nInPacket)
            return ::testing::AssertionFailure()
                   << "line " << i << ": index " << line.nIndex << ", expected " << nInPacket;
        ++nInPacket;
        if (line.bLast ? nInPacket < nPerPacket : nInPacket >= 2 * nPerPacket)
            return ::testing::AssertionFailure()
                   << "line " << i << ": a packet of " << nInPacket << " lines "
                   << (line.bLast ? "ends" : "goes on") << " (" << nPerPacket << " to "
                   << 2 * nPerPacket << " lines each)";
        if (line.bLast)
        {
            ++nPackets;
            nInPacket = 0;
        }
    }
    return ::testing::AssertionSuccess();
}

// The replay reader as the subsystem sees it: what it was asked.
class FakeReplayControl : public ReplayControl
{
public:
    OperationMode SetReplayMode(OperationMode mode, const std::string& strFile) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_calls.push_back("SetReplayMode " + support::ToName(mode) + " " + strFile);
        // A START whose file does not open goes back to live, as the reader does.
        return mode == OperationMode::Started && strFile == UNOPENABLE_FILE ? OperationMode::Live
                                                                            : mode;
    }
    static constexpr const char* UNOPENABLE_FILE = "C:\\Data\\Job\\missing.raa";
    void SeekReplay(int nPercent) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_calls.push_back("SeekReplay " + std::to_string(nPercent));
    }
    uint64_t GetReplayPosition() const override { return 4711; }
    bool IsReplayIdle() const override { return false; }
    void ResetReplayedBytes() override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_calls.push_back("ResetReplayedBytes");
    }
    std::vector<std::string> GetCalls() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_calls;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

class CommSubsystemTest : public ::testing::Test
{
protected:
    void MakeSubsystem(CommTiming timing = FastTiming())
    {
        m_comm =
            std::make_unique<CommSubsystem>(m_log, m_services, m_calibrations, &m_display1,
                                            &m_displayLock1, &m_display2, &m_displayLock2, timing);
    }

    // Starts a simulator (replacing any running one).
    void StartSimulator(const HeadSimOptions& options)
    {
        m_simulator.reset();
        m_simulator = std::make_unique<HeadSimulator>(options);
        std::string strError;
        ASSERT_TRUE(m_simulator->Start(strError)) << strError;
    }

    bool WaitEstablished(int nHead, const std::string& strAddress, int nTimes = 1)
    {
        return m_log.WaitFor(EstablishedLine(nHead, strAddress), LogLevel::Warning, nTimes);
    }

    std::vector<HeadSimReceivedConfig> ConfigsOf(int nHead) const
    {
        std::vector<HeadSimReceivedConfig> configs;
        for (const auto& config : m_simulator->GetReceivedConfigs())
            if (config.nHead == nHead)
                configs.push_back(config);
        return configs;
    }

    void TearDown() override
    {
        // The subsystem first: its threads must end while the simulator still answers or not.
        if (m_comm)
            m_comm->Shutdown();
        m_simulator.reset();
    }

    RecordingLog m_log;
    FakeConsoleServices m_services;
    CalibrationStore m_calibrations;
    Semaphore m_displayLock1;
    Semaphore m_displayLock2;
    RecordingDisplay m_display1{&m_displayLock1};
    RecordingDisplay m_display2{&m_displayLock2};
    FakeArchiveSink m_sink;
    std::unique_ptr<HeadSimulator> m_simulator;
    std::unique_ptr<CommSubsystem> m_comm;
};

// Both heads connect with the progress lines at level Warning, their status reaches GetHeadStatus,
// and archiving is switched on when each head is established.
TEST_F(CommSubsystemTest, BothHeadsConnectAndReportTheirStatus)
{
    StartSimulator(SimOptions("127.0.3.110"));
    m_services.m_bDebug = true;
    MakeSubsystem();
    ASSERT_TRUE(m_comm->Initialize(true, "127.0.3.110", true, "127.0.3.110"));
    ASSERT_TRUE(WaitEstablished(1, "127.0.3.110"));
    ASSERT_TRUE(WaitEstablished(2, "127.0.3.110"));

    for (int nHead : {1, 2})
    {
        SCOPED_TRACE(nHead);
        const std::string strHead = std::to_string(nHead);
        const int nAttempt = m_log.IndexOf(AttemptingLine(nHead, "127.0.3.110"));
        const int nEstablished = m_log.IndexOf(EstablishedLine(nHead, "127.0.3.110"));
        ASSERT_GE(nAttempt, 0);
        EXPECT_LT(nAttempt, nEstablished);
        EXPECT_EQ(m_log.Count(AttemptingLine(nHead, "127.0.3.110"), LogLevel::Warning), 1);
        EXPECT_EQ(m_log.Count(FormatText(texts::INITIALIZING_COMMUNICATION_FORMAT, nHead),
                              LogLevel::Info),
                  1);
    }
    EXPECT_EQ(m_log.Count(std::string(texts::SOCKETS_CONNECTED), LogLevel::Info), 1);
    EXPECT_EQ(m_log.CountPrefix("Lost"), 0);

    NRSensorStatus status1;
    NRSensorStatus status2;
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            m_comm->GetHeadStatus(status1, status2);
            return status1.nPacketNumber > 0 && status2.nPacketNumber > 0;
        }));
    EXPECT_EQ(status1.nSystemInitState, 1);
    EXPECT_EQ(status2.nSystemInitState, 1);
    EXPECT_FALSE(status1.IsEmpty());
    EXPECT_FALSE(status2.IsEmpty());
    EXPECT_TRUE(m_comm->IsCtrlOK(1) && m_comm->IsDataOK(1) && m_comm->IsCtrlOK(2) &&
                m_comm->IsDataOK(2));
    // Without an archive writer the archive state is unknown: each head switches it on.
    EXPECT_EQ(m_services.CountArchiveCalls(true), 2);
    EXPECT_EQ(m_services.CountArchiveCalls(false), 0);
}

// A START sends one calibration request before its configuration, a STOP none; the calibration
// is stored per head.
TEST_F(CommSubsystemTest, StartFetchesOneCalibrationAndStopNone)
{
    StartSimulator(SimOptions("127.0.3.111"));
    MakeSubsystem();
    ASSERT_TRUE(m_comm->Initialize(true, "127.0.3.111", true, "127.0.3.111"));
    ASSERT_TRUE(WaitEstablished(1, "127.0.3.111") && WaitEstablished(2, "127.0.3.111"));

    const NRGuiConfig start = Config(0, 1);
    m_comm->SendGuiConfig(&start, &start);
    ASSERT_TRUE(WaitUntil([&] { return m_simulator->GetReceivedConfigs().size() == 2; }));
    for (int nHead : {1, 2})
    {
        SCOPED_TRACE(nHead);
        EXPECT_EQ(m_simulator->GetCounters(nHead).nCalibrationReplies, 1u);
        EXPECT_EQ(ConfigsOf(nHead).at(0).config.nScanStart, 1);
    }
    std::vector<uint8_t> cal1(450), cal2(450);
    m_calibrations.GetCalibrations(cal1.data(), cal2.data());
    EXPECT_NE(cal1, std::vector<uint8_t>(450, 0));
    EXPECT_NE(cal2, std::vector<uint8_t>(450, 0));
    EXPECT_NE(cal1, cal2);

    std::vector<uint8_t> stop = HexBytes(START_HEX);
    stop[1] = 0;
    m_comm->SendGuiConfig(stop.data(), stop.data());
    ASSERT_TRUE(WaitUntil([&] { return m_simulator->GetReceivedConfigs().size() == 4; }));
    for (int nHead : {1, 2})
    {
        SCOPED_TRACE(nHead);
        EXPECT_EQ(m_simulator->GetCounters(nHead).nCalibrationReplies, 1u);
        EXPECT_EQ(ConfigsOf(nHead).at(1).config.nScanStart, 0);
    }
    EXPECT_EQ(m_log.Count(FormatText(texts::REQUESTING_OPERATION_FORMAT, texts::OPERATION_START, 1),
                          LogLevel::Info),
              1);
    EXPECT_EQ(m_log.Count(FormatText(texts::REQUESTING_OPERATION_FORMAT, texts::OPERATION_STOP, 2),
                          LogLevel::Info),
              1);
}

// Each head's scan lines reach its display in order, the last of each packet flagged, under
// its display lock; the count and the archive follow every line.
TEST_F(CommSubsystemTest, ScanLinesReachTheDisplaysInOrder)
{
    HeadSimOptions options = SimOptions("127.0.3.112");
    options.bAutostart = true;
    StartSimulator(options);
    m_sink.m_bEnabled1 = true;
    m_sink.m_bEnabled2 = true;
    MakeSubsystem();
    m_comm->SetArchiveSink(&m_sink);
    ASSERT_TRUE(m_comm->Initialize(true, "127.0.3.112", true, "127.0.3.112"));
    ASSERT_TRUE(
        WaitUntil([&] { return m_display1.GetCount() >= 40 && m_display2.GetCount() >= 40; }));
    m_comm->Shutdown();

    const uint32_t nPerPacket = m_simulator->GetLinesPerPacket();
    ASSERT_GT(nPerPacket, 1u);
    for (int nHead : {1, 2})
    {
        SCOPED_TRACE(nHead);
        const auto lines = (nHead == 1 ? m_display1 : m_display2).GetLines();
        size_t nPackets = 0;
        ASSERT_TRUE(AreWholePackets(lines, nPerPacket, nPackets));
        for (const auto& line : lines)
        {
            ASSERT_TRUE(line.bLockHeld);
            ASSERT_EQ(line.nLos, 64u);
            ASSERT_EQ(line.nPoints, 3u);
        }
        EXPECT_EQ(m_comm->GetScanLineCount(nHead), static_cast<uint16_t>(lines.size()));
        size_t nArchived = 0;
        for (const auto& archived : m_sink.GetLines())
            nArchived += archived.first == nHead ? 1 : 0;
        EXPECT_EQ(nArchived, lines.size());
        EXPECT_EQ(m_services.GetSeconds(nHead).size(), lines.size());
    }
    // The writer reports archiving on: nothing to switch when the heads come up.
    EXPECT_EQ(m_services.CountArchiveCalls(true), 0);
}

// The heads' text messages reach the status log as "Head n: ..." at levels Head1 and Head2,
// and the progress lines at level Warning, as the status window shows them.
TEST_F(CommSubsystemTest, TextMessagesReachTheStatusLog)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("nerio_comm_log_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    StatusLog statusLog((folder / "Nerio_LOG").string());
    HeadSimOptions options = SimOptions("127.0.3.113");
    options.nHeartbeatMs = 50;
    StartSimulator(options);
    {
        CommSubsystem subsystem(statusLog, m_services, m_calibrations, &m_display1, &m_displayLock1,
                                &m_display2, &m_displayLock2, FastTiming());
        ASSERT_TRUE(subsystem.Initialize(true, "127.0.3.113", true, "127.0.3.113"));

        std::vector<std::pair<std::string, LogLevel>> messages;
        auto drain = [&]
        {
            std::string strMessage;
            LogLevel level = LogLevel::Info;
            while (statusLog.GetNextMessage(strMessage, level))
                messages.emplace_back(strMessage, level);
        };
        auto has = [&](const std::string& strPrefix, LogLevel level)
        {
            drain();
            for (const auto& message : messages)
                if (message.second == level && message.first.rfind(strPrefix, 0) == 0)
                    return true;
            return false;
        };
        EXPECT_TRUE(WaitUntil(
            [&]
            {
                return has("Head 1: Heartbeat", LogLevel::Head1) &&
                       has("Head 2: Heartbeat", LogLevel::Head2);
            }));
        EXPECT_TRUE(has("GUI: " + AttemptingLine(1, "127.0.3.113"), LogLevel::Warning));
        // A head's texts may come before its manager has logged the whole link as established.
        EXPECT_TRUE(WaitUntil(
            [&] { return has("GUI: " + EstablishedLine(2, "127.0.3.113"), LogLevel::Warning); }));
    }
    std::filesystem::remove_all(folder);
}

struct LossCase
{
    const char* pchName;
    const char* pchAddress;
    std::function<void(HeadSimFaults&)> setFault;
    int nHead;               // the head that is lost
    std::string strExpected; // the data channel's line (level Info), or empty
    uint32_t nReceiveTimeoutMs;
};

// Test names show the case, not the bytes of its record.
void PrintTo(const LossCase& testCase, std::ostream* pStream)
{
    *pStream << testCase.pchName;
}

class CommSubsystemLossTest : public CommSubsystemTest,
                              public ::testing::WithParamInterface<LossCase>
{
};

// Each fault of a head gives its line, the loss line at level Error, the head's archiving suspended
// (archiving as a whole switched off only when the other head was not up yet), and a new
// connection once the head behaves again, with the head's archiving resumed (the faults fire
// once).
TEST_P(CommSubsystemLossTest, FaultIsReportedAndTheHeadReconnects)
{
    const LossCase& testCase = GetParam();
    HeadSimOptions options = SimOptions(testCase.pchAddress);
    options.bAutostart = true;
    options.faults.nFaultAfter = 2;
    options.faults.bFaultOnce = true;
    options.faults.nFaultHead = testCase.nHead;
    options.faults.nStallMs = 1000;
    testCase.setFault(options.faults);
    StartSimulator(options);
    CommTiming timing = FastTiming();
    timing.nReceiveTimeoutMs = testCase.nReceiveTimeoutMs;
    MakeSubsystem(timing);
    m_comm->SetArchiveSink(&m_sink);
    ASSERT_TRUE(m_comm->Initialize(true, testCase.pchAddress, true, testCase.pchAddress));

    ASSERT_TRUE(m_log.WaitFor(LostLine(testCase.nHead, testCase.pchAddress), LogLevel::Error));
    if (!testCase.strExpected.empty())
    {
        EXPECT_EQ(m_log.Count(testCase.strExpected, LogLevel::Info), 1);
    }
    ASSERT_TRUE(WaitEstablished(testCase.nHead, testCase.pchAddress, 2));
    const std::string strHead = std::to_string(testCase.nHead);
    const std::vector<std::string> calls = m_sink.GetCalls();
    const auto suspended = std::find_if(
        calls.begin(), calls.end(),
        [&](const std::string& str) { return str.rfind("SuspendHeadArchive " + strHead, 0) == 0; });
    ASSERT_NE(suspended, calls.end());
    EXPECT_NE(std::find(suspended, calls.end(), "ResumeHeadArchive " + strHead), calls.end());
    if (*suspended == "SuspendHeadArchive " + strHead + " alone")
    {
        EXPECT_GE(m_services.CountArchiveCalls(false), 1);
    }
    // Switched on again when the head is back (the writer's switch is never on here: at every
    // establishment).
    EXPECT_GE(m_services.CountArchiveCalls(true), 3);

    // Back to normal: status and scan lines flow again over the new connections.
    RecordingDisplay& display = testCase.nHead == 1 ? m_display1 : m_display2;
    const size_t nLines = display.GetCount();
    EXPECT_TRUE(WaitUntil([&] { return display.GetCount() >= nLines + 5; }));
    EXPECT_TRUE(WaitUntil(
        [&] { return m_comm->IsCtrlOK(testCase.nHead) && m_comm->IsDataOK(testCase.nHead); }));
    EXPECT_GE(m_simulator->GetCounters(testCase.nHead).nControlConnections, 2u);
    EXPECT_GE(m_simulator->GetCounters(testCase.nHead).nDataConnections, 2u);
    // The other head was never lost.
    EXPECT_EQ(
        m_log.Count(LostLine(testCase.nHead == 1 ? 2 : 1, testCase.pchAddress), LogLevel::Error),
        0);
    const std::string strOther = testCase.nHead == 1 ? "2" : "1";
    for (const std::string& strCall : m_sink.GetCalls())
        EXPECT_EQ(strCall.find("HeadArchive " + strOther), std::string::npos) << strCall;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CommSubsystemLossTest,
    ::testing::Values(
        LossCase{"CloseMidPayload", "127.0.3.120",
                 [](HeadSimFaults& faults) { faults.bCloseMidPayload = true; }, 1, "", 3000},
        LossCase{"UnknownPacketId", "127.0.3.121",
                 [](HeadSimFaults& faults) { faults.bUnknownPacketId = true; }, 1,
                 FormatText(texts::INVALID_PACKET_ID_FORMAT, 2969), 3000},
        LossCase{"UnknownPacketIdHead2", "127.0.3.122",
                 [](HeadSimFaults& faults) { faults.bUnknownPacketId = true; }, 2,
                 FormatText(texts::INVALID_PACKET_ID_FORMAT, 2969), 3000},
        LossCase{"ZeroLengthPayload", "127.0.3.123",
                 [](HeadSimFaults& faults) { faults.bZeroLengthPayload = true; }, 1,
                 FormatText(texts::PACKET_DATA_READ_FAILED_FORMAT, 0, 51), 3000},
        LossCase{"StalledPayload", "127.0.3.124",
                 [](HeadSimFaults& faults) { faults.bStallPayload = true; }, 1, "", 300},
        LossCase{"OversizePayload", "127.0.3.125",
                 [](HeadSimFaults& faults) { faults.bOversizePayload = true; }, 1,
                 "ERROR: Packet data size 2000000000 is above the limit of 67108864 bytes", 3000},
        LossCase{"DroppedDataConnection", "127.0.3.126",
                 [](HeadSimFaults& faults) { faults.bDropDataPort = true; }, 2,
                 FormatText(texts::PACKET_HEADER_READ_FAILED_FORMAT, 51), 3000},
        LossCase{"StatusStall", "127.0.3.127",
                 [](HeadSimFaults& faults) { faults.bNoStatusReply = true; }, 1, "", 300},
        LossCase{"WrongStatusId", "127.0.3.128",
                 [](HeadSimFaults& faults) { faults.bWrongStatusId = true; }, 2, "", 3000}),
    [](const ::testing::TestParamInfo<LossCase>& item) { return item.param.pchName; });

// Archiving follows the connection: on when the head is established, off when it is lost, on
// again when it is back.
TEST_F(CommSubsystemTest, ArchivingIsSwitchedOffOnALossAndOnAgainAfter)
{
    HeadSimOptions options = SimOptions("127.0.3.142");
    options.bAutostart = true;
    options.bHeadEnabled = {true, false};
    options.faults.nFaultAfter = 3;
    options.faults.bFaultOnce = true;
    options.faults.bUnknownPacketId = true;
    StartSimulator(options);
    m_services.m_pArchiveForward = &m_sink;
    MakeSubsystem();
    m_comm->SetArchiveSink(&m_sink);
    ASSERT_TRUE(m_comm->Initialize(true, "127.0.3.142", false, ""));
    ASSERT_TRUE(WaitEstablished(1, "127.0.3.142", 2));
    ASSERT_TRUE(WaitUntil([&] { return m_sink.IsArchiveEnabled(1); }));
    const auto calls = m_sink.GetCalls();
    // On, off at the loss (further offs are possible while down), on again.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.front(), "SetArchive 1");
    EXPECT_EQ(calls.back(), "SetArchive 1");
    EXPECT_NE(std::find(calls.begin(), calls.end(), "SetArchive 0"), calls.end());
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "SetArchive 1"), 2);
    EXPECT_EQ(m_log.Count(LostLine(1, "127.0.3.142"), LogLevel::Error), 1);
    // Archived lines came from both connections.
    EXPECT_TRUE(WaitUntil(
        [&] { return m_sink.GetLines().size() > 3u * m_simulator->GetLinesPerPacket(); }));
}

// The payload read that a close or a stall cut short names its size and the socket's code.
TEST_F(CommSubsystemTest, CutPayloadsAreFailedReadsNeverAcknowledged)
{
    HeadSimOptions options = SimOptions("127.0.3.129");
    options.bAutostart = true;
    options.bHeadEnabled = {true, false};
    options.faults.nFaultAfter = 2;
    options.faults.bFaultOnce = true;
    options.faults.bCloseMidPayload = true;
    StartSimulator(options);
    MakeSubsystem();
    ASSERT_TRUE(m_comm->Initialize(true, "127.0.3.129", false, ""));
    ASSERT_TRUE(m_log.WaitFor(LostLine(1, "127.0.3.129"), LogLevel::Error));
    int nReadErrors = 0;
    for (const auto& entry : m_log.Entries())
    {
        if (entry.strText.rfind("ERROR: Reading packet data, size ", 0) == 0)
        {
            ++nReadErrors;
            EXPECT_EQ(entry.level, LogLevel::Info);
            const std::string strCode = entry.strText.substr(entry.strText.rfind(' ') + 1);
            EXPECT_TRUE(strCode == "51" || strCode == "10054") << entry.strText;
        }
    }
    EXPECT_EQ(nReadErrors, 1);
    // Every packet sent whole was acknowledged once; the broken one was not.
    const HeadSimCounters counters = m_simulator->GetCounters(1);
    EXPECT_EQ(counters.nBadAcks, 0u);
    EXPECT_LE(counters.nAcksReceived, counters.nPacketsSent);
}

// A head that accepts control and text but not data leaves its manager waiting after the
// control channel is up; when the head is back whole, it connects.
TEST_F(CommSubsystemTest, HeadWithoutDataPortLeavesTheManagerWaiting)
{
    HeadSimOptions options = SimOptions("127.0.3.130");
    options.bHeadEnabled = {true, false};
    options.faults.bRefuseDataPort = true;
    StartSimulator(options);
    MakeSubsystem();
    ASSERT_TRUE(m_comm->Initialize(true, "127.0.3.130", false, ""));
    ASSERT_TRUE(WaitUntil([&] { return m_comm->GetCommControl(1).IsConnected(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // twenty manager passes
    EXPECT_EQ(m_log.Count(AttemptingLine(1, "127.0.3.130"), LogLevel::Warning), 1);
    EXPECT_EQ(m_log.CountPrefix(std::string(texts::ESTABLISHED_HEAD_1)), 0);
    EXPECT_EQ(m_log.CountPrefix("Lost"), 0);
    EXPECT_TRUE(m_comm->IsManagerRunning(1));
    EXPECT_FALSE(m_comm->GetDataComm(1).IsConnected());
    NRSensorStatus status1, status2;
    m_comm->GetHeadStatus(status1, status2);
    EXPECT_TRUE(status1.IsEmpty());

    // The head comes back with its data port.
    HeadSimOptions whole = SimOptions("127.0.3.130");
    whole.bHeadEnabled = {true, false};
    StartSimulator(whole);
    ASSERT_TRUE(WaitEstablished(1, "127.0.3.130"));
    ASSERT_TRUE(WaitUntil([&] { return m_comm->IsCtrlOK(1) && m_comm->IsDataOK(1); }));
}

// Head 1 played by scripted sockets on strAddress: each socket's first connection by its own
// session when given, every later one (and the first otherwise) as a head that works.
class ScriptedHead1
{
public:
    ScriptedHead1(const std::string& strAddress, ScriptedServer::Session firstData,
                  ScriptedServer::Session firstControl)
        : m_data(
              strAddress, 2001,
              [firstData](ScriptedPeer& peer, int nConnection)
              {
                  if (nConnection == 0 && firstData)
                      return firstData(peer, nConnection);
                  ServePackets(peer);
              },
              SMALL_RECEIVE_BUFFER),
          m_control(
              strAddress, 2003,
              [this, firstControl](ScriptedPeer& peer, int nConnection)
              {
                  if (nConnection == 0 && firstControl)
                      return firstControl(peer, nConnection);
                  m_head.Serve(peer);
              },
              SMALL_RECEIVE_BUFFER),
          m_textSocket(strAddress, 2005, [this](ScriptedPeer& peer, int) { m_text.Serve(peer); })
    {
    }

    bool IsListening() const
    {
        return m_data.IsListening() && m_control.IsListening() && m_textSocket.IsListening();
    }

    ControlResponder m_head;
    TextResponder m_text;

private:
    // One single-line packet every 20 ms, each acknowledgement read before the next.
    static void ServePackets(ScriptedPeer& peer)
    {
        for (uint8_t nSecond = 0; !peer.IsStopping(); nSecond = (nSecond + 1) % 60)
        {
            uint8_t ack[NR_PACKET_HEADER_SIZE];
            if (!peer.Write(PacketL2P1(1, nSecond)) || !peer.Read(ack, sizeof(ack)))
                return;
            peer.Pause(20);
        }
    }

    ScriptedServer m_data;
    ScriptedServer m_control;
    ScriptedServer m_textSocket;
};

// A data head that stops reading while it goes on sending: the acknowledgement that cannot go
// out within the send deadline loses the head like a failed read, with the same lines, and the
// head is connected again.
TEST_F(CommSubsystemTest, DataHeadThatStopsReadingIsLostAndConnectedAgain)
{
    std::atomic<bool> bShrunk{false};
    ScriptedHead1 head1(
        "127.0.6.70",
        [&](ScriptedPeer& peer, int)
        {
            bShrunk = ShrinkSendBuffer(FindConsoleSocket(peer.GetHandle()));
            peer.FeedWithoutReading(PacketL2P1(1, 30));
        },
        nullptr);
    ASSERT_TRUE(head1.IsListening());
    CommTiming timing = FastTiming();
    timing.nDataPassMs = 0;
    timing.clientTiming.nSendTimeoutMs = 200;
    MakeSubsystem(timing);
    ASSERT_TRUE(m_comm->Initialize(true, "127.0.6.70", false, "127.0.6.70"));

    ASSERT_TRUE(m_log.WaitFor(texts::ACKNOWLEDGE_SEND_FAILED, LogLevel::Info));
    EXPECT_TRUE(bShrunk.load());
    ASSERT_TRUE(m_log.WaitFor(LostLine(1, "127.0.6.70"), LogLevel::Error));
    ASSERT_TRUE(WaitEstablished(1, "127.0.6.70", 2));
    const size_t nLines = m_display1.GetCount();
    EXPECT_TRUE(WaitUntil([&] { return m_display1.GetCount() >= nLines + 3; }));
    EXPECT_TRUE(m_comm->IsDataOK(1));
}

// An emergency stop while the control thread is held in a send that the control head, which has
// stopped reading, does not take: the head is lost at once, not at the send deadline, and the
// emergency stop goes first on the new connection.
TEST_F(CommSubsystemTest, EmergencyStopToAHeadThatStoppedReadingGoesFirstAfterTheReconnect)
{
    std::atomic<int> hConsole{-1};
    ScriptedHead1 head1("127.0.6.71", nullptr,
                        [&](ScriptedPeer& peer, int)
                        {
                            const int hFound = FindConsoleSocket(peer.GetHandle());
                            ShrinkSendBuffer(hFound);
                            hConsole = hFound;
                            peer.FeedWithoutReading(Concat({Header(0x0B0B, 180), StatusFixture()}));
                        });
    ASSERT_TRUE(head1.IsListening());
    CommTiming timing = FastTiming();
    timing.dStatusPollSeconds = 0.0; // polls back to back fill the send buffer
    timing.nControlPassMs = 0;
    timing.clientTiming.nSendTimeoutMs = 600000;
    MakeSubsystem(timing);
    ASSERT_TRUE(m_comm->Initialize(true, "127.0.6.71", false, "127.0.6.71"));
    ASSERT_TRUE(WaitEstablished(1, "127.0.6.71"));
    ASSERT_TRUE(WaitUntil([&] { return hConsole.load() >= 0 && IsHeldInASend(hConsole.load()); }));

    const NRGuiConfig emergency = Config(1, 1);
    m_comm->SendGuiConfig(&emergency, nullptr);
    ASSERT_TRUE(m_log.WaitFor(LostLine(1, "127.0.6.71"), LogLevel::Error));
    ASSERT_TRUE(WaitEstablished(1, "127.0.6.71", 2));
    ASSERT_TRUE(WaitUntil([&] { return head1.m_head.HasSeen("ESTOP"); }));
    EXPECT_EQ(head1.m_head.GetEvents().front(), "ESTOP");
    EXPECT_EQ(head1.m_head.GetStatusRequestsBeforeFirstConfig(), 0);
    EXPECT_EQ(m_log.Count("Sending the pending EMERGENCY STOP to Head 1 first after the reconnect.",
                          LogLevel::Warning),
              1);
    EXPECT_TRUE(WaitUntil([&] { return !m_comm->IsStopPending(1); }));
}

// An emergency stop while scanning reaches every connected head before the stop handed over
// right after it, without a calibration exchange of its own.
TEST_F(CommSubsystemTest, EmergencyStopWhileScanningGoesBeforeTheStop)
{
    StartSimulator(SimOptions("127.0.3.131"));
    MakeSubsystem();
    ASSERT_TRUE(m_comm->Initialize(true, "127.0.3.131", true, "127.0.3.131"));
    ASSERT_TRUE(WaitEstablished(1, "127.0.3.131") && WaitEstablished(2, "127.0.3.131"));
    const NRGuiConfig start = Config(0, 1);
    m_comm->SendGuiConfig(&start, &start);
    ASSERT_TRUE(
        WaitUntil([&] { return m_simulator->IsScanning(1) && m_simulator->IsScanning(2); }));

    // As the panel does it: the emergency stop (start flag still set), then the stop at once.
    const NRGuiConfig emergency = Config(1, 1);
    const NRGuiConfig stop = Config(0, 0);
    m_comm->SendGuiConfig(&emergency, &emergency);
    m_comm->SendGuiConfig(&stop, &stop);
    ASSERT_TRUE(WaitUntil([&] { return m_simulator->GetReceivedConfigs().size() == 6; }));
    for (int nHead : {1, 2})
    {
        SCOPED_TRACE(nHead);
        const auto configs = ConfigsOf(nHead);
        ASSERT_EQ(configs.size(), 3u);
        EXPECT_EQ(configs[0].config.nEmergencyStop, 0);
        EXPECT_EQ(configs[0].config.nScanStart, 1);
        EXPECT_EQ(configs[1].config.nEmergencyStop, 1);
        EXPECT_EQ(configs[2].config.nEmergencyStop, 0);
        EXPECT_EQ(configs[2].config.nScanStart, 0);
        EXPECT_EQ(m_simulator->GetCounters(nHead).nCalibrationReplies, 1u);
        EXPECT_TRUE(WaitUntil([&] { return !m_simulator->IsScanning(nHead); }));
    }
}

// Only head 2 enabled: manager 1 never starts, head 1's status is all zeros and configurations
// go to head 2 only.
TEST_F(CommSubsystemTest, OnlyHead2Enabled)
{
    StartSimulator(SimOptions("127.0.3.132"));
    MakeSubsystem();
    ASSERT_TRUE(m_comm->Initialize(false, "127.0.3.132", true, "127.0.3.132"));
    ASSERT_TRUE(WaitEstablished(2, "127.0.3.132"));
    NRSensorStatus status1, status2;
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            m_comm->GetHeadStatus(status1, status2);
            return status2.nPacketNumber > 0;
        }));
    EXPECT_TRUE(status1.IsEmpty());
    EXPECT_FALSE(m_comm->IsManagerRunning(1));
    EXPECT_FALSE(m_comm->IsHeadEnabled(1));
    EXPECT_TRUE(m_comm->IsHeadEnabled(2));

    const NRGuiConfig stop = Config(0, 0);
    m_comm->SendGuiConfig(&stop, &stop);
    ASSERT_TRUE(WaitUntil([&] { return m_simulator->GetReceivedConfigs().size() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto configs = m_simulator->GetReceivedConfigs();
    ASSERT_EQ(configs.size(), 1u);
    EXPECT_EQ(configs[0].nHead, 2);
    const HeadSimCounters head1 = m_simulator->GetCounters(1);
    EXPECT_EQ(head1.nControlConnections + head1.nDataConnections + head1.nTextConnections, 0u);
    EXPECT_EQ(m_log.CountPrefix(std::string(texts::ATTEMPTING_HEAD_1)), 0);
}

// In replay mode live packets are still acknowledged, and nothing of them reaches the displays
// or the archive; the replay reader is told the mode; live again, the lines flow again.
TEST_F(CommSubsystemTest, ReplayModeAcknowledgesLivePacketsAndShowsNothing)
{
    HeadSimOptions options = SimOptions("127.0.3.133");
    options.bAutostart = true;
    StartSimulator(options);
    FakeReplayControl replay;
    m_sink.m_bEnabled1 = true;
    m_sink.m_bEnabled2 = true;
    MakeSubsystem();
    m_comm->SetArchiveSink(&m_sink);
    m_comm->SetReplayControl(&replay);
    ASSERT_TRUE(m_comm->Initialize(true, "127.0.3.133", true, "127.0.3.133"));
    ASSERT_TRUE(WaitUntil([&] { return m_display1.GetCount() > 0 && m_display2.GetCount() > 0; }));

    m_comm->SetReplayMode(OperationMode::Started, "C:\\Data\\Job\\x.raa");
    EXPECT_TRUE(m_comm->GetDataComm(1).IsReplayMode());
    EXPECT_TRUE(m_comm->GetDataComm(2).IsReplayMode());
    EXPECT_EQ(m_comm->GetReplayMode(), OperationMode::Started);
    // Let a packet that was being decoded at the switch finish, then count.
    auto acks = [&] {
        return m_simulator->GetCounters(1).nAcksReceived +
               m_simulator->GetCounters(2).nAcksReceived;
    };
    uint64_t nAcks = acks();
    ASSERT_TRUE(WaitUntil([&] { return acks() >= nAcks + 4; }));
    const size_t nShown1 = m_display1.GetCount();
    const size_t nShown2 = m_display2.GetCount();
    const size_t nArchived = m_sink.GetLines().size();
    nAcks = acks();
    ASSERT_TRUE(WaitUntil([&] { return acks() >= nAcks + 10; }));
    EXPECT_EQ(m_display1.GetCount(), nShown1);
    EXPECT_EQ(m_display2.GetCount(), nShown2);
    EXPECT_EQ(m_sink.GetLines().size(), nArchived);
    EXPECT_EQ(m_log.CountPrefix("Lost"), 0);

    m_comm->SetReplayMode(OperationMode::Live, "C:\\Data\\Job\\x.raa");
    EXPECT_FALSE(m_comm->GetDataComm(1).IsReplayMode());
    EXPECT_TRUE(WaitUntil(
        [&] { return m_display1.GetCount() > nShown1 && m_display2.GetCount() > nShown2; }));
    m_comm->SeekReplay(50);
    m_comm->ResetReplayedBytes();
    EXPECT_EQ(m_comm->GetReplayPosition(), 4711u);
    EXPECT_FALSE(m_comm->IsReplayIdle());
    EXPECT_EQ(replay.GetCalls(),
              (std::vector<std::string>{"SetReplayMode Started C:\\Data\\Job\\x.raa",
                                        "SetReplayMode Live C:\\Data\\Job\\x.raa", "SeekReplay 50",
                                        "ResetReplayedBytes"}));
}

// In a replay mode a head that is down is reported lost once, not on every pass, and not
// reconnected; back in live mode it is connected again.
TEST_F(CommSubsystemTest, InReplayModeALostHeadIsNotReconnected)
{
    HeadSimOptions options = SimOptions("127.0.3.134");
    options.bHeadEnabled = {true, false};
    StartSimulator(options);
    MakeSubsystem();
    m_comm->SetArchiveSink(&m_sink); // archiving off
    ASSERT_TRUE(m_comm->Initialize(true, "127.0.3.134", false, ""));
    ASSERT_TRUE(WaitEstablished(1, "127.0.3.134"));

    m_comm->SetReplayMode(OperationMode::Stopped, "");
    m_simulator.reset();
    ASSERT_TRUE(m_log.WaitFor(LostLine(1, "127.0.3.134"), LogLevel::Error));
    // Twenty manager passes later the loss has still been reported once.
    std::this_thread::sleep_for(std::chrono::milliseconds(20 * FastTiming().nManagerPassMs));
    EXPECT_EQ(m_log.Count(LostLine(1, "127.0.3.134"), LogLevel::Error), 1);
    EXPECT_EQ(m_log.Count(AttemptingLine(1, "127.0.3.134"), LogLevel::Warning), 1);
    // Archiving is off already and a replay mode switches nothing: no call at all.
    EXPECT_EQ(m_services.CountArchiveCalls(false), 0);
    NRSensorStatus status1, status2;
    m_comm->GetHeadStatus(status1, status2);
    EXPECT_TRUE(status1.IsEmpty());

    StartSimulator(options);
    m_comm->SetReplayMode(OperationMode::Live, "");
    ASSERT_TRUE(WaitEstablished(1, "127.0.3.134", 2));
    EXPECT_EQ(m_log.Count(AttemptingLine(1, "127.0.3.134"), LogLevel::Warning), 2);
}

// One head's loss ends nothing: the other head is never told to stop, and the lost head, back
// idle after its reconnect, is brought to the scan in force again.
TEST_F(CommSubsystemTest, AHeadsLossLeavesTheScanOnAndTheReconnectedHeadScansAgain)
{
    HeadSimOptions options1 = SimOptions("127.0.3.180");
    options1.bHeadEnabled = {true, false};
    HeadSimOptions options2 = SimOptions("127.0.3.181");
    options2.bHeadEnabled = {false, true};
    StartSimulator(options1);
    auto simulator2 = std::make_unique<HeadSimulator>(options2);
    std::string strError;
    ASSERT_TRUE(simulator2->Start(strError)) << strError;
    MakeSubsystem();
    ASSERT_TRUE(m_comm->Initialize(true, "127.0.3.180", true, "127.0.3.181"));
    ASSERT_TRUE(WaitEstablished(1, "127.0.3.180") && WaitEstablished(2, "127.0.3.181"));
    const NRGuiConfig start = Config(0, 1);
    m_comm->SendGuiConfig(&start, &start);
    ASSERT_TRUE(WaitUntil([&] { return m_simulator->IsScanning(1) && simulator2->IsScanning(2); }));

    for (int nLoss = 1; nLoss <= 2; ++nLoss)
    {
        SCOPED_TRACE(nLoss);
        simulator2.reset();
        ASSERT_TRUE(m_log.WaitFor(LostLine(2, "127.0.3.181"), LogLevel::Error, nLoss));
        simulator2 = std::make_unique<HeadSimulator>(options2);
        ASSERT_TRUE(simulator2->Start(strError)) << strError;
        ASSERT_FALSE(simulator2->IsScanning(2));
        ASSERT_TRUE(WaitUntil([&] { return simulator2->IsScanning(2); }));
        const std::vector<HeadSimReceivedConfig> configs = simulator2->GetReceivedConfigs();
        ASSERT_EQ(configs.size(), 1u);
        EXPECT_EQ(std::memcmp(&configs[0].config, &start, sizeof(start)), 0);
        EXPECT_EQ(m_log.Count("Resuming the scan of Head 2.", LogLevel::Info), nLoss);
    }
    EXPECT_TRUE(m_simulator->IsScanning(1));
    EXPECT_EQ(ConfigsOf(1).size(), 1u); // head 1 only ever got the operator's start
    EXPECT_EQ(m_log.Count("Resuming the scan of Head 1.", LogLevel::Info), 0);

    // After the operator's stop a reconnect brings no scan back.
    const NRGuiConfig stop = Config(0, 0);
    m_comm->SendGuiConfig(&stop, &stop);
    ASSERT_TRUE(
        WaitUntil([&] { return !m_simulator->IsScanning(1) && !simulator2->IsScanning(2); }));
    simulator2.reset();
    ASSERT_TRUE(m_log.WaitFor(LostLine(2, "127.0.3.181"), LogLevel::Error, 3));
    simulator2 = std::make_unique<HeadSimulator>(options2);
    ASSERT_TRUE(simulator2->Start(strError)) << strError;
    ASSERT_TRUE(WaitEstablished(2, "127.0.3.181", 4));
    EXPECT_TRUE(simulator2->GetReceivedConfigs().empty());
    m_comm->Shutdown();
}

// A start handed over while a head is down is its scan in force: the head starts as soon as it
// is connected.
TEST_F(CommSubsystemTest, AStartWhileAHeadIsDownReachesItAtItsConnect)
{
    HeadSimOptions options = SimOptions("127.0.3.182");
    options.bHeadEnabled = {true, false};
    MakeSubsystem();
    ASSERT_TRUE(m_comm->Initialize(true, "127.0.3.182", false, ""));
    const NRGuiConfig start = Config(0, 1);
    m_comm->SendGuiConfig(&start, nullptr);
    StartSimulator(options);
    ASSERT_TRUE(WaitUntil([&] { return m_simulator->IsScanning(1); }));
    EXPECT_EQ(ConfigsOf(1).size(), 1u);
}

// A head deselected while scanning gets a STOP, is disconnected and gets nothing more; selected
// again, it is connected again.
TEST_F(CommSubsystemTest, ADeselectedHeadIsStoppedDisconnectedAndSentNothing)
{
    StartSimulator(SimOptions("127.0.3.183"));
    MakeSubsystem();
    ASSERT_TRUE(m_comm->Initialize(true, "127.0.3.183", true, "127.0.3.183"));
    ASSERT_TRUE(WaitEstablished(1, "127.0.3.183") && WaitEstablished(2, "127.0.3.183"));
    const NRGuiConfig start = Config(0, 1);
    m_comm->SendGuiConfig(&start, &start);
    ASSERT_TRUE(
        WaitUntil([&] { return m_simulator->IsScanning(1) && m_simulator->IsScanning(2); }));

    ASSERT_TRUE(m_comm->Initialize(true, "127.0.3.183", false, ""));
    ASSERT_TRUE(WaitUntil([&] { return !m_simulator->IsScanning(2); }));
    ASSERT_TRUE(m_log.WaitFor(DeselectedLine(2, "127.0.3.183"), LogLevel::Warning));
    std::vector<HeadSimReceivedConfig> configs = ConfigsOf(2);
    ASSERT_EQ(configs.size(), 2u);
    EXPECT_EQ(configs[1].config.nScanStart, 0);
    EXPECT_EQ(configs[1].config.nEmergencyStop, 0);
    EXPECT_FALSE(m_comm->IsCtrlOK(2));
    EXPECT_FALSE(m_comm->GetCommControl(2).IsConnected());
    EXPECT_FALSE(m_comm->GetDataComm(2).IsConnected());
    EXPECT_TRUE(m_simulator->IsScanning(1));

    m_comm->SendGuiConfig(&start, &start);
    const NRGuiConfig estop = Config(1, 0);
    m_comm->SendGuiConfig(nullptr, &estop);
    EXPECT_FALSE(m_comm->IsStopPending(2));
    ASSERT_TRUE(WaitUntil([&] { return ConfigsOf(1).size() == 2; }));
    EXPECT_EQ(ConfigsOf(2).size(), 2u);
    EXPECT_EQ(m_log.CountPrefix(std::string(texts::LOST_HEAD_2)), 0);

    ASSERT_TRUE(m_comm->Initialize(true, "127.0.3.183", true, "127.0.3.183"));
    ASSERT_TRUE(WaitEstablished(2, "127.0.3.183", 2));
}

// A replay whose file does not open leaves the whole subsystem in the stopped replay: the
// channels do not decode live lines and the mode reported is the one in force.
TEST_F(CommSubsystemTest, AReplayWhoseFileDoesNotOpenStaysInTheStoppedReplay)
{
    FakeReplayControl replay;
    MakeSubsystem();
    m_comm->SetReplayControl(&replay);
    EXPECT_EQ(m_comm->SetReplayMode(OperationMode::Stopped, ""), OperationMode::Stopped);
    EXPECT_EQ(m_comm->SetReplayMode(OperationMode::Started, FakeReplayControl::UNOPENABLE_FILE),
              OperationMode::Stopped);
    EXPECT_EQ(m_comm->GetReplayMode(), OperationMode::Stopped);
    EXPECT_TRUE(m_comm->GetDataComm(1).IsReplayMode());
    EXPECT_TRUE(m_comm->GetDataComm(2).IsReplayMode());
    EXPECT_EQ(replay.GetCalls().back(),
              std::string("SetReplayMode Stopped ") + FakeReplayControl::UNOPENABLE_FILE);
    EXPECT_EQ(m_comm->SetReplayMode(OperationMode::Started, "C:\\Data\\Job\\x.raa"),
              OperationMode::Started);
    EXPECT_EQ(m_comm->GetReplayMode(), OperationMode::Started);
}

// A second Initialize leaves running threads and clients as they are: no new attempt while a
// head is up, a head enabled only now is started, and a changed address is taken at the
// head's next connect.
TEST_F(CommSubsystemTest, SecondInitializeKeepsRunningHeadsAndTakesANewAddress)
{
    StartSimulator(SimOptions("127.0.3.135"));
    MakeSubsystem();
    ASSERT_TRUE(m_comm->Initialize(true, "127.0.3.135", false, "127.0.3.135"));
    ASSERT_TRUE(WaitEstablished(1, "127.0.3.135"));
    ASSERT_TRUE(m_comm->Initialize(true, "127.0.3.135", true, "127.0.3.135"));
    ASSERT_TRUE(WaitEstablished(2, "127.0.3.135"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(m_log.Count(AttemptingLine(1, "127.0.3.135"), LogLevel::Warning), 1);
    EXPECT_EQ(m_simulator->GetCounters(1).nControlConnections, 1u);
    EXPECT_EQ(m_simulator->GetCounters(1).nDataConnections, 1u);
    EXPECT_EQ(m_log.CountPrefix("Lost"), 0);

    // Head 2 moves: its connection stays until it is lost, then the new address is used.
    HeadSimOptions moved = SimOptions("127.0.3.136");
    moved.bHeadEnabled = {false, true};
    HeadSimulator movedSimulator(moved);
    std::string strError;
    ASSERT_TRUE(movedSimulator.Start(strError)) << strError;
    ASSERT_TRUE(m_comm->Initialize(true, "127.0.3.135", true, "127.0.3.136"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(movedSimulator.GetCounters(2).nControlConnections, 0u);
    EXPECT_EQ(m_comm->GetDataComm(2).GetIpAddress(), "127.0.3.136");

    HeadSimOptions onlyHead1 = SimOptions("127.0.3.135");
    onlyHead1.bHeadEnabled = {true, false};
    StartSimulator(onlyHead1); // head 2 leaves the old address
    // The loss names the address the head was lost at, the new connection the one it moved to.
    ASSERT_TRUE(m_log.WaitFor(LostLine(2, "127.0.3.135"), LogLevel::Error));
    ASSERT_TRUE(WaitEstablished(2, "127.0.3.136"));
    EXPECT_EQ(m_log.Count(AttemptingLine(2, "127.0.3.136"), LogLevel::Warning), 1);
    EXPECT_EQ(movedSimulator.GetCounters(2).nControlConnections, 1u);
    EXPECT_EQ(movedSimulator.GetCounters(2).nDataConnections, 1u);
    m_comm->Shutdown();
}

// A connect step that waits on an address where nothing listens takes a new address given by a
// second Initialize without finishing first.
TEST_F(CommSubsystemTest, SecondInitializeRedirectsAConnectUnderWay)
{
    MakeSubsystem();
    ASSERT_TRUE(m_comm->Initialize(true, "127.0.3.137", false, ""));
    ASSERT_TRUE(m_log.WaitFor(AttemptingLine(1, "127.0.3.137"), LogLevel::Warning));
    HeadSimOptions options = SimOptions("127.0.3.138");
    options.bHeadEnabled = {true, false};
    StartSimulator(options);
    ASSERT_TRUE(m_comm->Initialize(true, "127.0.3.138", false, ""));
    // The attempt named the address it started with; the link is established at the new one.
    ASSERT_TRUE(WaitEstablished(1, "127.0.3.138"));
    EXPECT_EQ(m_log.CountPrefix(std::string(texts::ATTEMPTING_HEAD_1)), 1);
}

// Shutdown ends every thread: managers waiting for an unreachable head, channels retrying their
// connects, channels blocked in receives.
TEST_F(CommSubsystemTest, ShutdownEndsEveryThread)
{
    HeadSimOptions options = SimOptions("127.0.3.139");
    options.bHeadEnabled = {true, false};
    StartSimulator(options);
    CommTiming timing = FastTiming();
    timing.nReceiveTimeoutMs = 120000;
    MakeSubsystem(timing);
    ASSERT_TRUE(m_comm->Initialize(true, "127.0.3.139", true, "127.0.3.140"));
    ASSERT_TRUE(WaitEstablished(1, "127.0.3.139"));
    ASSERT_TRUE(m_log.WaitFor(AttemptingLine(2, "127.0.3.140"), LogLevel::Warning));

    const auto tStart = Clock::now();
    m_comm->Shutdown();
    EXPECT_LT(Clock::now() - tStart, std::chrono::seconds(30)); // not the receive time-out
    for (int nHead : {1, 2})
    {
        SCOPED_TRACE(nHead);
        EXPECT_FALSE(m_comm->IsManagerRunning(nHead));
        EXPECT_FALSE(m_comm->GetDataComm(nHead).IsRunning());
        EXPECT_FALSE(m_comm->GetCommControl(nHead).IsRunning());
        EXPECT_FALSE(m_comm->IsCtrlOK(nHead));
    }
    EXPECT_FALSE(m_comm->Initialize(true, "127.0.3.139", false, ""));
    EXPECT_EQ(m_log.CountPrefix("ERROR"), 0); // a shutdown is no error of a head
    m_comm->Shutdown();
}

// Scan lines the record cannot hold are acknowledged, reported once, and do not drop the head.
TEST_F(CommSubsystemTest, UnrepresentableScanLinesAreReportedOnceWithoutALoss)
{
    HeadSimOptions options = SimOptions("127.0.3.141");
    options.bAutostart = true;
    options.bHeadEnabled = {true, false};
    options.faults.nFaultAfter = 2;
    options.faults.eBadDims = HeadSimBadDims::TooManyPoints;
    StartSimulator(options);
    MakeSubsystem();
    ASSERT_TRUE(m_comm->Initialize(true, "127.0.3.141", false, ""));
    ASSERT_TRUE(WaitUntil([&] { return m_log.CountPrefix("ERROR - ") == 1; }));
    const uint64_t nAcks = m_simulator->GetCounters(1).nAcksReceived;
    ASSERT_TRUE(WaitUntil([&] { return m_simulator->GetCounters(1).nAcksReceived >= nAcks + 10; }));
    EXPECT_EQ(m_log.CountPrefix("ERROR - "), 1);
    EXPECT_EQ(m_log.CountPrefix("Lost"), 0);
    // The two packets before the fault reach the display whole, and nothing of the later ones.
    const auto lines = m_display1.GetLines();
    size_t nPackets = 0;
    EXPECT_TRUE(AreWholePackets(lines, m_simulator->GetLinesPerPacket(), nPackets));
    EXPECT_EQ(nPackets, 2u);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().bLast);
    EXPECT_TRUE(m_comm->IsDataOK(1));
}

// The archive and replay requests are passed on when a writer and a reader are set, and do
// nothing without them.
TEST_F(CommSubsystemTest, ArchiveRequestsArePassedToTheWriter)
{
    MakeSubsystem();
    m_comm->SetArchive(true); // no writer yet: nothing happens
    m_comm->SetArchiveMaster(1);
    m_comm->SetReplayMode(OperationMode::Stopped, "f.raa");
    EXPECT_TRUE(m_comm->IsReplayIdle());
    EXPECT_EQ(m_comm->GetReplayPosition(), 0u);
    EXPECT_TRUE(m_comm->GetDataComm(2).IsReplayMode());
    m_comm->SetReplayMode(OperationMode::Live, "f.raa");

    m_comm->SetArchiveSink(&m_sink);
    m_comm->SetArchive(true);
    m_comm->SuspendArchive(true);
    m_comm->SetArchiveMaster(1);
    m_comm->SetArchiveMaster(3);
    m_comm->SetArchiveMaster(0);
    m_comm->SetArchiveMaster(2);
    m_comm->SuspendArchive(false);
    m_comm->SetArchive(false);
    EXPECT_EQ(m_sink.GetCalls(),
              (std::vector<std::string>{"SetArchive 1", "SuspendArchive 1", "SetArchiveMaster 1",
                                        "SetArchiveMaster 2", "SuspendArchive 0", "SetArchive 0"}));
    EXPECT_EQ(m_comm->GetScanLineCount(1), 0);
    EXPECT_EQ(&m_comm->GetDataComm(1), &m_comm->GetDataComm(1));
    EXPECT_NE(&m_comm->GetDataComm(1), &m_comm->GetDataComm(2));
    EXPECT_EQ(m_comm->GetDataComm(2).GetHead(), 2u);
    EXPECT_EQ(m_comm->GetCommControl(2).GetPort(), 2004u);
    EXPECT_EQ(m_comm->GetCommControl(2).GetTextPort(), 2006u);
}

} // namespace
