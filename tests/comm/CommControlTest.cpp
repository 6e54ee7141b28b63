// The control channel against a scripted head on loopback: status poll, configurations with
// and without the calibration exchange, stops and emergency stops during every wait, the failure
// table of both sockets, a head that stops reading, the text messages and the status summary
// lines. Addresses 127.0.3.60 - 127.0.3.109 and 127.0.6.1 - 127.0.6.49.

#include "CommTestSupport.h"
#include "ControlResponder.h"
#include "common/ConsoleTexts.h"
#include "common/TextFormat.h"

#include "comm/CommControl.h"
#include "services/CalibrationStore.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

using namespace commtest;

namespace
{

// "Requesing START operation" and the like: the start of a request line of any head.
std::string RequestPrefix(const char* pchOperation)
{
    const std::string strLine = FormatText(texts::REQUESTING_OPERATION_FORMAT, pchOperation, 1);
    return strLine.substr(0, strLine.find(','));
}

// A START configuration: scan start, laser power code 7, 200 segments, 500 LOS, 3 points, swath
// 39.0 deg, range 1.5 .. 10.0 m.
const char* const START_HEX = "00 01 07  C8 00 00 00  F4 01 00 00  03 00 00 00  00 00 1C 42"
                              "00 00 00 00  00 00 C0 3F  00 00 20 41  00 00 00 00 00";

NRGuiConfig ConfigFromHex(const std::vector<uint8_t>& bytes)
{
    NRGuiConfig config;
    std::memcpy(&config, bytes.data(), sizeof(config));
    return config;
}

// The start configuration with the emergency-stop and scan-start bytes replaced.
NRGuiConfig Config(uint8_t nEmergencyStop, uint8_t nScanStart)
{
    std::vector<uint8_t> bytes = HexBytes(START_HEX);
    bytes[0] = nEmergencyStop;
    bytes[1] = nScanStart;
    return ConfigFromHex(bytes);
}

// A stop of either kind, as handed over and as the head and the log see it.
struct StopKind
{
    const char* pchName;
    NRGuiConfig config;
    const char* pchEvent;
    std::string strLine; // logged at level Info when it is sent
};

const StopKind EMERGENCY_STOP{"EmergencyStop", Config(1, 1), "ESTOP",
                              "Requesting EMERGENCY STOP operation, Head 1"};
const StopKind STOP{"Stop", Config(0, 0), "STOP",
                    FormatText(texts::REQUESTING_OPERATION_FORMAT, texts::OPERATION_STOP, 1)};

class CommControlTest : public ::testing::Test
{
protected:
    // Control and text servers for head nHead (ports 2003/2005 or 2004/2006) on strAddress.
    void StartHead(const std::string& strAddress, int nHead = 1)
    {
        const uint16_t nOffset = nHead == 1 ? 0 : 1;
        m_controlServer = std::make_unique<ScriptedServer>(
            strAddress, 2003 + nOffset, [this](ScriptedPeer& peer, int) { m_control.Serve(peer); });
        m_textServer = std::make_unique<ScriptedServer>(
            strAddress, 2005 + nOffset, [this](ScriptedPeer& peer, int) { m_text.Serve(peer); });
        ASSERT_TRUE(m_controlServer->IsListening());
        ASSERT_TRUE(m_textServer->IsListening());
    }

    std::unique_ptr<CommControl> MakeChannel(int nHead = 1, CommTiming timing = FastTiming())
    {
        const uint32_t nOffset = nHead == 1 ? 0 : 1;
        return std::make_unique<CommControl>(m_log, m_calibrations, 2003 + nOffset, 2005 + nOffset,
                                             static_cast<uint32_t>(nHead), timing);
    }

    void Connect(CommControl& channel, const std::string& strAddress)
    {
        ASSERT_TRUE(channel.Open(strAddress));
        channel.RequestConnect(false);
        ASSERT_TRUE(WaitUntil([&] { return channel.IsConnected(); }));
    }

    int CountMessages() const
    {
        int nCount = 0;
        for (const auto& entry : m_log.Entries())
            if (entry.eKind == RecordingLog::Kind::Message)
                ++nCount;
        return nCount;
    }

    RecordingLog m_log;
    CalibrationStore m_calibrations;
    ControlResponder m_control;
    TextResponder m_text;
    std::unique_ptr<ScriptedServer> m_controlServer;
    std::unique_ptr<ScriptedServer> m_textServer;
};

// The status reply is copied as its 180 bytes, whatever size its header announces, and polled
// again and again while connected.
TEST_F(CommControlTest, StatusPollKeepsTheLatest180Bytes)
{
    m_control.m_nStatusHeaderPayloadSize = 999;
    StartHead("127.0.3.60");
    auto channel = MakeChannel();
    NRSensorStatus record;
    const std::vector<uint8_t> garbage(sizeof(record), 0xEE);
    std::memcpy(&record, garbage.data(), sizeof(record));
    channel->GetStatus(record);
    // All zero until the first reply.
    EXPECT_EQ(BytesOf(&record, sizeof(record)), std::vector<uint8_t>(180, 0));

    Connect(*channel, "127.0.3.60");
    ASSERT_TRUE(WaitUntil([&] { return m_control.GetStatusRequests() >= 3; }));
    channel->GetStatus(record);
    EXPECT_EQ(BytesOf(&record, sizeof(record)), StatusFixture());
    const uint32_t nPacketNumber = record.nPacketNumber; // a copy: the field is unaligned
    EXPECT_EQ(nPacketNumber, 1234u);
    EXPECT_TRUE(channel->IsConnected());
    EXPECT_EQ(CountMessages(), 0);
}

// A START fetches the calibration before the configuration and stores it for the archive; a
// STOP goes without. Both are logged and sent byte for byte.
TEST_F(CommControlTest, StartFetchesCalibrationFirstAndStopDoesNot)
{
    m_control.m_calibration = CalibrationFixture(9);
    StartHead("127.0.3.61", 2);
    auto channel = MakeChannel(2);
    Connect(*channel, "127.0.3.61");

    channel->SetGuiCfg(ConfigFromHex(HexBytes(START_HEX)));
    ASSERT_TRUE(WaitUntil([&] { return m_control.GetEvents().size() == 2; }));
    channel->SetGuiCfg(Config(0, 0));
    ASSERT_TRUE(WaitUntil([&] { return m_control.GetEvents().size() == 3; }));

    EXPECT_EQ(m_control.GetEvents(), (std::vector<std::string>{"CAL", "START", "STOP"}));
    const auto configs = m_control.GetConfigs();
    ASSERT_EQ(configs.size(), 2u);
    EXPECT_EQ(configs[0], Concat({HexBytes("06 0B 01 00 0A 00 24 00 00 00"), HexBytes(START_HEX)}));
    std::vector<uint8_t> stopBytes = HexBytes(START_HEX);
    stopBytes[1] = 0; // a STOP differs from the START only in byte 1
    EXPECT_EQ(configs[1], Concat({HexBytes("06 0B 01 00 0A 00 24 00 00 00"), stopBytes}));

    std::vector<uint8_t> cal1(450), cal2(450);
    m_calibrations.GetCalibrations(cal1.data(), cal2.data());
    EXPECT_EQ(cal1, std::vector<uint8_t>(450, 0));
    EXPECT_EQ(cal2, CalibrationFixture(9));
    EXPECT_EQ(m_log.Count(FormatText(texts::REQUESTING_OPERATION_FORMAT, texts::OPERATION_START, 2),
                          LogLevel::Info),
              1);
    EXPECT_EQ(m_log.Count(FormatText(texts::REQUESTING_OPERATION_FORMAT, texts::OPERATION_STOP, 2),
                          LogLevel::Info),
              1);
    EXPECT_TRUE(channel->IsConnected());
}

// A calibration reply with another id is reported; the configuration is still sent.
TEST_F(CommControlTest, WrongCalibrationReplyIsReportedAndTheStartStillSent)
{
    m_control.m_bWrongCalId = true;
    StartHead("127.0.3.62");
    auto channel = MakeChannel();
    Connect(*channel, "127.0.3.62");
    channel->SetGuiCfg(Config(0, 1));
    ASSERT_TRUE(WaitUntil([&] { return m_control.GetEvents().size() == 2; }));
    EXPECT_EQ(m_control.GetEvents(), (std::vector<std::string>{"CAL", "START"}));
    EXPECT_TRUE(m_log.WaitFor(std::string(texts::INVALID_CALIBRATION), LogLevel::Info));
    std::vector<uint8_t> cal1(450), cal2(450);
    m_calibrations.GetCalibrations(cal1.data(), cal2.data());
    EXPECT_EQ(cal1, std::vector<uint8_t>(450, 0));
    EXPECT_TRUE(channel->IsConnected());
}

struct SequenceCase
{
    const char* pchName;
    const char* pchAddress;
    std::vector<NRGuiConfig> handed;      // handed over while the control thread is busy
    std::vector<std::string> strExpected; // what the head receives
};

// Test names show the case, not the bytes of its record.
void PrintTo(const SequenceCase& testCase, std::ostream* pStream)
{
    *pStream << testCase.pchName;
}

class CommControlSequenceTest : public CommControlTest,
                                public ::testing::WithParamInterface<SequenceCase>
{
};

// Configurations handed over while the control thread is busy in a status poll: a later one
// replaces one not yet taken (a start waits for the poll's end, a stop goes out between two
// reads), but an emergency stop is never replaced, goes first, supersedes a waiting start, and
// goes without a calibration exchange although it carries the start flag while scanning.
TEST_P(CommControlSequenceTest, PendingConfigurationsAreSentAsTheyMay)
{
    const SequenceCase& testCase = GetParam();
    StartHead(testCase.pchAddress);
    auto channel = MakeChannel();
    Connect(*channel, testCase.pchAddress);

    m_control.m_bHoldNextStatus = true;
    ASSERT_TRUE(WaitUntil([&] { return m_control.m_bHolding.load(); }));
    for (const NRGuiConfig& config : testCase.handed)
        channel->SetGuiCfg(config);
    m_control.m_bRelease = true;

    ASSERT_TRUE(
        WaitUntil([&] { return m_control.GetEvents().size() >= testCase.strExpected.size(); }));
    // Later status polls show that nothing else is on its way.
    const int nPolls = m_control.GetStatusRequests();
    ASSERT_TRUE(WaitUntil([&] { return m_control.GetStatusRequests() >= nPolls + 3; }));
    EXPECT_EQ(m_control.GetEvents(), testCase.strExpected);
    EXPECT_FALSE(channel->IsGuiCfgPending());
    EXPECT_TRUE(channel->IsConnected());
}

INSTANTIATE_TEST_SUITE_P(Handover, CommControlSequenceTest,
                         ::testing::Values(SequenceCase{"EmergencyStopWhileScanningThenStop",
                                                        "127.0.3.63",
                                                        {Config(1, 1), Config(0, 0)},
                                                        {"ESTOP", "STOP"}},
                                           SequenceCase{"LaterConfigurationReplacesOneNotTaken",
                                                        "127.0.3.64",
                                                        {Config(0, 1), Config(0, 0)},
                                                        {"STOP"}},
                                           SequenceCase{"EmergencyStopSupersedesAWaitingStart",
                                                        "127.0.3.65",
                                                        {Config(0, 1), Config(1, 1), Config(0, 0)},
                                                        {"ESTOP", "STOP"}},
                                           SequenceCase{"StartAfterEmergencyStopGoesAfterIt",
                                                        "127.0.3.66",
                                                        {Config(1, 1), Config(0, 1)},
                                                        {"ESTOP", "CAL", "START"}},
                                           SequenceCase{"EmergencyStopAloneSupersedesAWaitingStart",
                                                        "127.0.6.9",
                                                        {Config(0, 1), Config(1, 1)},
                                                        {"ESTOP"}},
                                           SequenceCase{"EmergencyStopWhileIdleThenStop",
                                                        "127.0.3.67",
                                                        {Config(1, 0), Config(0, 0)},
                                                        {"ESTOP", "STOP"}}),
                         [](const ::testing::TestParamInfo<SequenceCase>& item)
                         { return item.param.pchName; });

// A stop or an emergency stop handed over while a start waits for its calibration reply
// supersedes the start: the head gets the stop next, and the start never goes out.
TEST_F(CommControlTest, StopDuringTheStartsCalibrationSupersedesTheStart)
{
    const std::pair<StopKind, const char*> cases[] = {{EMERGENCY_STOP, "127.0.6.1"},
                                                      {STOP, "127.0.6.10"}};
    for (const auto& [stop, pchAddress] : cases)
    {
        SCOPED_TRACE(stop.pchName);
        m_log.Clear();
        ControlResponder head;
        ScriptedServer controlSrv(pchAddress, 2003,
                                  [&head](ScriptedPeer& peer, int) { head.Serve(peer); });
        ScriptedServer textSrv(pchAddress, 2005,
                               [this](ScriptedPeer& peer, int) { m_text.Serve(peer); });
        CalibrationStore store;
        auto channel = std::make_unique<CommControl>(m_log, store, 2003, 2005, 1, FastTiming());
        Connect(*channel, pchAddress);

        head.m_bHoldNextCalibration = true;
        channel->SetGuiCfg(Config(0, 1));
        ASSERT_TRUE(WaitUntil([&] { return head.m_bCalHolding.load(); }));
        channel->SetGuiCfg(stop.config);
        head.m_bCalRelease = true;

        ASSERT_TRUE(WaitUntil([&] { return head.GetEvents().size() >= 2; }));
        const int nPolls = head.GetStatusRequests();
        ASSERT_TRUE(WaitUntil([&] { return head.GetStatusRequests() >= nPolls + 3; }));
        EXPECT_EQ(head.GetEvents(), (std::vector<std::string>{"CAL", stop.pchEvent}));
        // One line, the stop's own (an emergency stop carries the start flag while scanning),
        // and none for the start that never went out.
        EXPECT_EQ(m_log.Count(stop.strLine, LogLevel::Info), 1);
        EXPECT_EQ(m_log.CountPrefix(RequestPrefix(texts::OPERATION_START)), 0);
        // The calibration that did arrive is kept.
        CalibrationStore::Block cal1{};
        CalibrationStore::Block cal2{};
        store.GetCalibrations(cal1.data(), cal2.data());
        EXPECT_EQ(std::vector<uint8_t>(cal1.begin(), cal1.end()), head.m_calibration);
        EXPECT_TRUE(channel->IsConnected());
        channel->Stop();
    }
}

// A start handed over while the control socket is down is dropped, not sent later.
TEST_F(CommControlTest, ConfigurationWhileDisconnectedIsDropped)
{
    StartHead("127.0.3.68");
    auto channel = MakeChannel();
    ASSERT_TRUE(channel->Open("127.0.3.68"));
    channel->SetGuiCfg(Config(0, 1));
    ASSERT_TRUE(WaitUntil([&] { return !channel->IsGuiCfgPending(); }));
    channel->RequestConnect(false);
    ASSERT_TRUE(WaitUntil([&] { return m_control.GetStatusRequests() >= 3; }));
    EXPECT_TRUE(m_control.GetEvents().empty());
}

// A stop or emergency stop handed over while the control socket is down waits, and goes out
// first after the connect, before any status poll; the log says so.
TEST_F(CommControlTest, StopWhileDisconnectedIsSentFirstAfterTheConnect)
{
    struct Case
    {
        const char* pchAddress;
        NRGuiConfig config;
        const char* pchEvent;
        const char* pchLine;
    };
    const Case cases[] = {
        {"127.0.6.2", Config(0, 0), "STOP",
         "Sending the pending STOP to Head 1 first after the "
         "reconnect."},
        {"127.0.6.3", Config(1, 1), "ESTOP",
         "Sending the pending EMERGENCY STOP to Head 1 first after the reconnect."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pchEvent);
        ControlResponder head;
        ScriptedServer controlSrv(c.pchAddress, 2003,
                                  [&head](ScriptedPeer& peer, int) { head.Serve(peer); });
        ScriptedServer textSrv(c.pchAddress, 2005,
                               [this](ScriptedPeer& peer, int) { m_text.Serve(peer); });
        auto channel = MakeChannel();
        ASSERT_TRUE(channel->Open(c.pchAddress));
        channel->SetGuiCfg(c.config);
        // Several passes of the control thread while down: still waiting.
        ASSERT_TRUE(WaitUntil([&] { return channel->IsStopPending(); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_TRUE(channel->IsStopPending());
        channel->RequestConnect(false);
        ASSERT_TRUE(WaitUntil([&] { return !channel->IsStopPending(); }));
        EXPECT_EQ(head.GetEvents(), std::vector<std::string>{c.pchEvent});
        EXPECT_EQ(head.GetStatusRequestsBeforeFirstConfig(), 0);
        EXPECT_EQ(m_log.Count(c.pchLine, LogLevel::Warning), 1);
    }
}

// A stop sent and not acknowledged when the socket failed waits for the reconnect and is sent
// again then.
TEST_F(CommControlTest, UnacknowledgedStopIsSentAgainAfterTheReconnect)
{
    m_control.m_bWrongCfgAck = true;
    StartHead("127.0.6.4");
    auto channel = MakeChannel();
    Connect(*channel, "127.0.6.4");
    channel->SetGuiCfg(Config(0, 0));
    ASSERT_TRUE(WaitUntil([&] { return !channel->IsControlConnected(); }));
    EXPECT_TRUE(channel->IsStopPending());
    m_control.m_bWrongCfgAck = false;
    channel->RequestDisconnect(true);
    channel->RequestConnect(false);
    ASSERT_TRUE(WaitUntil([&] { return !channel->IsStopPending(); }));
    EXPECT_EQ(m_control.GetEvents(), (std::vector<std::string>{"STOP", "STOP"}));
}

// The control thread's waits, each entered as a test case puts the head into it.
struct ControlWait
{
    const char* pchName;
    // Puts the head into the state in which the control thread waits; returns when it waits.
    std::function<void(ControlResponder&, CommControl&)> enterWait;
};

struct StopCase
{
    std::string strName;
    std::string strAddress;
    ControlWait wait;
    StopKind stop;
};

void PrintTo(const StopCase& testCase, std::ostream* pStream)
{
    *pStream << testCase.strName;
}

// Every wait with every kind of stop, on addresses 127.0.6.30 onwards.
std::vector<StopCase> StopCases()
{
    const ControlWait waits[] = {
        {"StatusPollHeld",
         [](ControlResponder& head, CommControl&)
         {
             head.m_bHoldNextStatus = true;
             ASSERT_TRUE(WaitUntil([&] { return head.m_bHolding.load(); }));
         }},
        {"CalibrationWait",
         [](ControlResponder& head, CommControl& channel)
         {
             head.m_bHoldNextCalibration = true;
             channel.SetGuiCfg(Config(0, 1));
             ASSERT_TRUE(WaitUntil([&] { return head.m_bCalHolding.load(); }));
         }},
        {"TrickledStatusReply",
         [](ControlResponder& head, CommControl&)
         {
             head.m_nTrickleMs = 10;
             ASSERT_TRUE(WaitUntil([&] { return head.m_bTrickling.load(); }));
         }},
        {"StatusPollUnanswered",
         [](ControlResponder& head, CommControl&)
         {
             head.m_bNoStatusReply = true;
             const int nPolls = head.GetStatusRequests();
             ASSERT_TRUE(WaitUntil([&] { return head.GetStatusRequests() > nPolls; }));
         }},
    };
    std::vector<StopCase> cases;
    for (const ControlWait& wait : waits)
        for (const StopKind& stop : {EMERGENCY_STOP, STOP})
            cases.push_back({std::string(stop.pchName) + "During" + wait.pchName,
                             "127.0.6." + std::to_string(30 + cases.size()), wait, stop});
    return cases;
}

class CommControlStopTest : public CommControlTest, public ::testing::WithParamInterface<StopCase>
{
};

// Whatever the control thread waits for, a stop or an emergency stop reaches the head at once:
// it is sent between two reads of the reply, and the head sees it while it still holds that
// reply back. A start waiting for its calibration is superseded and never goes out.
TEST_P(CommControlStopTest, StopReachesTheHeadWhileAReplyIsAwaited)
{
    const StopCase& testCase = GetParam();
    StartHead(testCase.strAddress);
    CommTiming timing = FastTiming();
    timing.nReceiveTimeoutMs = 5000; // far longer than the bound below
    auto channel = MakeChannel(1, timing);
    Connect(*channel, testCase.strAddress);
    testCase.wait.enterWait(m_control, *channel);

    const auto tPress = Clock::now();
    channel->SetGuiCfg(testCase.stop.config);
    ASSERT_TRUE(WaitUntil([&] { return m_control.HasSeen(testCase.stop.pchEvent); }));
    const auto nLatencyMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                m_control.GetFirstTime(testCase.stop.pchEvent) - tPress)
                                .count();
    // The bound an operator relies on; the reply itself is held for seconds.
    EXPECT_LT(nLatencyMs, 200);
    EXPECT_EQ(m_log.Count(testCase.stop.strLine, LogLevel::Info), 1);
    m_control.m_bRelease = true;
    m_control.m_bCalRelease = true;
    m_control.m_bNoStatusReply = false;
    m_control.m_nTrickleMs = 0; // the reply under way still trickles to its end
    // Acknowledged on this connection, or (the head's missing status reply dropped it) kept and
    // sent again after the reconnect.
    ASSERT_TRUE(
        WaitUntil([&] { return !channel->IsStopPending() || !channel->IsControlConnected(); }));
    if (!channel->IsControlConnected())
    {
        channel->RequestDisconnect(true);
        channel->RequestConnect(false);
    }
    ASSERT_TRUE(WaitUntil([&] { return !channel->IsStopPending(); }));
    // Later status polls show that nothing else is on its way.
    const int nPolls = m_control.GetStatusRequests();
    ASSERT_TRUE(WaitUntil([&] { return m_control.GetStatusRequests() >= nPolls + 3; }));
    for (const std::string& strEvent : m_control.GetEvents())
        EXPECT_NE(strEvent, "START");
    EXPECT_EQ(m_log.CountPrefix(RequestPrefix(texts::OPERATION_START)), 0);
}

INSTANTIATE_TEST_SUITE_P(Waits, CommControlStopTest, ::testing::ValuesIn(StopCases()),
                         [](const ::testing::TestParamInfo<StopCase>& item)
                         { return item.param.strName; });

// What a control head that has stopped reading sends on and on: status replies, so that the
// console's polls go on being answered while its requests pile up unread.
std::vector<uint8_t> StatusReplies()
{
    return Concat({Header(0x0B0B, 180), StatusFixture()});
}

// Status polls back to back: a console send buffer shrunk to its minimum is full after a few
// hundred requests.
CommTiming BackToBackPolls()
{
    CommTiming timing = FastTiming();
    timing.dStatusPollSeconds = 0.0;
    timing.nControlPassMs = 0;
    return timing;
}

// The first control connection's head reads nothing and keeps answering; the console's send
// buffer is shrunk. Later connections are served by pHead (null: held open, silent).
ScriptedServer::Session StopsReadingThenServes(std::atomic<int>& hConsole, ControlResponder* pHead)
{
    return [&hConsole, pHead](ScriptedPeer& peer, int nConnection)
    {
        if (nConnection > 0)
        {
            if (pHead != nullptr)
                return pHead->Serve(peer);
            return peer.HoldUntilStopped();
        }
        const int hFound = FindConsoleSocket(peer.GetHandle());
        ShrinkSendBuffer(hFound);
        hConsole = hFound;
        peer.FeedWithoutReading(StatusReplies());
    };
}

// A head that stops reading while it goes on answering: the status request that cannot go out
// ends at the send deadline, and the control socket is lost, silently, like a failed poll.
TEST_F(CommControlTest, HeadThatStopsReadingIsLostAtTheSendDeadline)
{
    std::atomic<int> hConsole{-1};
    ScriptedServer controlSrv("127.0.6.40", 2003, StopsReadingThenServes(hConsole, nullptr),
                              SMALL_RECEIVE_BUFFER);
    ScriptedServer textSrv("127.0.6.40", 2005,
                           [this](ScriptedPeer& peer, int) { m_text.Serve(peer); });
    CommTiming timing = BackToBackPolls();
    timing.clientTiming.nSendTimeoutMs = 300;
    auto channel = MakeChannel(1, timing);
    Connect(*channel, "127.0.6.40");
    ASSERT_TRUE(WaitUntil([&] { return hConsole.load() >= 0; }));
    // The replies keep coming: only the send can end the poll.
    ASSERT_TRUE(WaitUntil([&] { return !channel->IsControlConnected(); }));
    EXPECT_TRUE(channel->IsTextConnected());
    EXPECT_EQ(CountMessages(), 0);
}

// A stop handed over while the control thread is held in a send that the head does not take
// does not wait behind it for the send deadline (far beyond the test here): the send ends at
// once, the socket is lost, and the stop is kept and goes first on the next connection.
TEST_F(CommControlTest, StopWhileTheHeadTakesNoBytesGoesFirstAfterTheReconnect)
{
    const std::pair<StopKind, const char*> cases[] = {{EMERGENCY_STOP, "127.0.6.41"},
                                                      {STOP, "127.0.6.42"}};
    for (const auto& [stop, pchAddress] : cases)
    {
        SCOPED_TRACE(stop.pchName);
        m_log.Clear();
        ControlResponder head;
        std::atomic<int> hConsole{-1};
        ScriptedServer controlSrv(pchAddress, 2003, StopsReadingThenServes(hConsole, &head),
                                  SMALL_RECEIVE_BUFFER);
        ScriptedServer textSrv(pchAddress, 2005,
                               [this](ScriptedPeer& peer, int) { m_text.Serve(peer); });
        CommTiming timing = BackToBackPolls();
        timing.clientTiming.nSendTimeoutMs = 600000;
        auto channel = MakeChannel(1, timing);
        Connect(*channel, pchAddress);
        ASSERT_TRUE(
            WaitUntil([&] { return hConsole.load() >= 0 && IsHeldInASend(hConsole.load()); }));

        channel->SetGuiCfg(stop.config);
        ASSERT_TRUE(WaitUntil([&] { return !channel->IsControlConnected(); }));
        EXPECT_TRUE(channel->IsStopPending());
        channel->RequestDisconnect(true);
        channel->RequestConnect(false);
        ASSERT_TRUE(WaitUntil([&] { return !channel->IsStopPending(); }));
        EXPECT_EQ(head.GetEvents(), std::vector<std::string>{stop.pchEvent});
        EXPECT_EQ(head.GetStatusRequestsBeforeFirstConfig(), 0);
        const std::string strPending =
            std::string("Sending the pending ") +
            (stop.config.nEmergencyStop != 0 ? "EMERGENCY STOP" : "STOP") +
            " to Head 1 first after the reconnect.";
        EXPECT_EQ(m_log.Count(strPending, LogLevel::Warning), 1);
        EXPECT_GE(m_log.Count(stop.strLine, LogLevel::Info), 1);
        channel->Stop();
    }
}

struct ControlFailureCase
{
    const char* pchName;
    const char* pchAddress;
    std::atomic<bool> ControlResponder::*pFault;
};

// Test names show the case, not the bytes of its record.
void PrintTo(const ControlFailureCase& testCase, std::ostream* pStream)
{
    *pStream << testCase.pchName;
}

class CommControlFailureTest : public CommControlTest,
                               public ::testing::WithParamInterface<ControlFailureCase>
{
};

// A status poll that fails in any way clears the control socket's connected state, silently;
// the text socket is not affected.
TEST_P(CommControlFailureTest, FailedStatusPollDropsTheControlSocketSilently)
{
    const ControlFailureCase& testCase = GetParam();
    StartHead(testCase.pchAddress);
    CommTiming timing = FastTiming();
    timing.nReceiveTimeoutMs = 200;
    auto channel = MakeChannel(1, timing);
    Connect(*channel, testCase.pchAddress);
    (m_control.*testCase.pFault) = true;
    ASSERT_TRUE(WaitUntil([&] { return !channel->IsControlConnected(); }));
    EXPECT_FALSE(channel->IsConnected());
    EXPECT_TRUE(channel->IsTextConnected());
    EXPECT_EQ(CountMessages(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    StatusPoll, CommControlFailureTest,
    ::testing::Values(
        ControlFailureCase{"NoReply", "127.0.3.70", &ControlResponder::m_bNoStatusReply},
        ControlFailureCase{"WrongReplyId", "127.0.3.71", &ControlResponder::m_bWrongStatusId},
        ControlFailureCase{"ReplyCutShort", "127.0.3.72", &ControlResponder::m_bCutStatusPayload},
        ControlFailureCase{"SocketClosed", "127.0.3.73", &ControlResponder::m_bCloseOnStatus}),
    [](const ::testing::TestParamInfo<ControlFailureCase>& item) { return item.param.pchName; });

// A configuration answered with anything but the configuration ack drops the control socket.
TEST_F(CommControlTest, MissingConfigurationAckDropsTheControlSocket)
{
    m_control.m_bWrongCfgAck = true;
    StartHead("127.0.3.74");
    auto channel = MakeChannel();
    Connect(*channel, "127.0.3.74");
    channel->SetGuiCfg(Config(0, 0));
    ASSERT_TRUE(WaitUntil([&] { return !channel->IsControlConnected(); }));
    EXPECT_EQ(m_control.GetEvents(), std::vector<std::string>{"STOP"});
    EXPECT_EQ(m_log.Count(FormatText(texts::REQUESTING_OPERATION_FORMAT, texts::OPERATION_STOP, 1),
                          LogLevel::Info),
              1);
    EXPECT_EQ(CountMessages(), 1);
}

// Text messages are logged as the head's messages and each is acknowledged; a text area
// without a terminator gives 255 characters. Head 1's text port gives head 1, head 2's head 2.
TEST_F(CommControlTest, TextMessagesReachTheLogAndAreAcknowledged)
{
    const std::string strLong(255, 'x');
    for (int nHead : {1, 2})
    {
        SCOPED_TRACE(nHead);
        m_log.Clear();
        TextResponder localText;
        localText.m_packets = {TextPacket("Scan started", 7), TextPacket(strLong)};
        const std::string strAddress = nHead == 1 ? "127.0.3.75" : "127.0.3.76";
        const uint16_t nOffset = nHead == 1 ? 0 : 1;
        ScriptedServer controlSrv(strAddress, 2003 + nOffset,
                                  [this](ScriptedPeer& peer, int) { m_control.Serve(peer); });
        ScriptedServer textSrv(strAddress, 2005 + nOffset,
                               [&](ScriptedPeer& peer, int) { localText.Serve(peer); });
        ASSERT_TRUE(controlSrv.IsListening() && textSrv.IsListening());
        auto channel = MakeChannel(nHead);
        Connect(*channel, strAddress);
        ASSERT_TRUE(WaitUntil([&] { return localText.GetAcks().size() == 2; }));
        ASSERT_TRUE(WaitUntil([&] { return m_log.Entries().size() == 2; }));
        EXPECT_EQ(localText.GetAcks()[0], HexBytes("11 0B 01 00 0A 00 00 00 00 00"));
        EXPECT_EQ(localText.GetAcks()[1], HexBytes("11 0B 01 00 0A 00 00 00 00 00"));
        const auto entries = m_log.Entries();
        EXPECT_EQ(entries[0].eKind, RecordingLog::Kind::Head);
        EXPECT_EQ(entries[0].strText, "Scan started");
        EXPECT_EQ(entries[0].nHead, nHead); // the head number given to the log
        EXPECT_EQ(entries[1].strText, strLong);
        EXPECT_TRUE(channel->IsTextConnected());
        channel->Stop();
    }
}

// Texts that follow each other faster than one per pass are each read and acknowledged as they
// come: the pass is the pause of a quiet link, no cap on how many texts a head can send. The head
// waits for each acknowledgement no longer than half a pass.
TEST_F(CommControlTest, TextsFasterThanThePassAreEachAcknowledgedAtOnce)
{
    constexpr int TEXTS = 20;
    CommTiming timing = FastTiming();
    timing.nControlPassMs = 400;
    m_text.m_nAckWaitMs = static_cast<int>(timing.nControlPassMs / 2);
    for (int i = 0; i < TEXTS; ++i)
        m_text.m_packets.push_back(TextPacket("Text " + std::to_string(i)));
    StartHead("127.0.3.95");
    auto channel = MakeChannel(1, timing);
    Connect(*channel, "127.0.3.95");
    ASSERT_TRUE(WaitUntil([&] { return m_log.Entries().size() == TEXTS; }));
    EXPECT_EQ(m_text.GetAcks().size(), size_t{TEXTS})
        << "an acknowledgement came later than half a pass";
    const auto entries = m_log.Entries();
    for (int i = 0; i < TEXTS; ++i)
        EXPECT_EQ(entries[static_cast<size_t>(i)].strText, "Text " + std::to_string(i));
    channel->Stop();
}

struct TextFailureCase
{
    const char* pchName;
    const char* pchAddress;
    std::function<void(ScriptedPeer&)> send;
    bool bStaysConnected;
    const char* pchExpected; // the one message logged, or null
};

// Test names show the case, not the bytes of its record.
void PrintTo(const TextFailureCase& testCase, std::ostream* pStream)
{
    *pStream << testCase.pchName;
}

class CommTextFailureTest : public CommControlTest,
                            public ::testing::WithParamInterface<TextFailureCase>
{
};

TEST_P(CommTextFailureTest, TextSocketFailuresFollowTheTable)
{
    const TextFailureCase& testCase = GetParam();
    std::atomic<bool> bSent{false};
    m_controlServer = std::make_unique<ScriptedServer>(
        testCase.pchAddress, 2003, [this](ScriptedPeer& peer, int) { m_control.Serve(peer); });
    m_textServer = std::make_unique<ScriptedServer>(testCase.pchAddress, 2005,
                                                    [&](ScriptedPeer& peer, int nConnection)
                                                    {
                                                        if (nConnection == 0)
                                                            testCase.send(peer);
                                                        bSent = true;
                                                        peer.HoldUntilStopped();
                                                    });
    ASSERT_TRUE(m_controlServer->IsListening() && m_textServer->IsListening());
    CommTiming timing = FastTiming();
    timing.nReceiveTimeoutMs = 100;
    auto channel = MakeChannel(1, timing);
    ASSERT_TRUE(channel->Open(testCase.pchAddress));
    channel->RequestConnect(false);
    ASSERT_TRUE(WaitUntil([&] { return bSent.load() && channel->IsControlConnected(); }));

    if (testCase.bStaysConnected)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(400)); // four receive time-outs
        EXPECT_TRUE(channel->IsTextConnected());
    }
    else
    {
        EXPECT_TRUE(
            WaitUntil([&] { return !channel->IsTextConnected() && !channel->IsConnectPending(); }));
    }
    if (testCase.pchExpected != nullptr)
    {
        EXPECT_TRUE(m_log.WaitFor(testCase.pchExpected, LogLevel::Info));
        EXPECT_EQ(CountMessages(), 1);
    }
    else
    {
        EXPECT_EQ(CountMessages(), 0);
    }
    EXPECT_TRUE(channel->IsControlConnected());
}

INSTANTIATE_TEST_SUITE_P(
    TextSocket, CommTextFailureTest,
    ::testing::Values(
        TextFailureCase{"SilentHead", "127.0.3.80", [](ScriptedPeer&) {}, true, nullptr},
        TextFailureCase{"OtherId", "127.0.3.81",
                        [](ScriptedPeer& peer) { peer.Write(Header(0x0B0B, 0)); }, false, nullptr},
        TextFailureCase{"PayloadCutByClose", "127.0.3.82",
                        [](ScriptedPeer& peer)
                        {
                            const auto packet = TextPacket("cut");
                            peer.Write(packet.data(), 10 + 100);
                            peer.Close();
                        },
                        false, texts::TEXT_PACKET_READ_FAILED},
        TextFailureCase{"PayloadStalled", "127.0.3.83",
                        [](ScriptedPeer& peer)
                        {
                            const auto packet = TextPacket("stalled");
                            peer.Write(packet.data(), 10 + 100);
                        },
                        false, texts::TEXT_PACKET_READ_FAILED},
        TextFailureCase{"HeaderCutShort", "127.0.3.84",
                        [](ScriptedPeer& peer)
                        {
                            const auto packet = TextPacket("short");
                            peer.Write(packet.data(), 4);
                        },
                        false, nullptr},
        TextFailureCase{"ClosedByHead", "127.0.3.85", [](ScriptedPeer& peer) { peer.Close(); },
                        false, nullptr}),
    [](const ::testing::TestParamInfo<TextFailureCase>& item) { return item.param.pchName; });

// Every byte of a text comes within the receive time-out, the whole text far beyond it: the
// time-out holds for the message, so the text socket is lost while the head still trickles.
TEST_F(CommControlTest, TrickledTextIsALossBeforeItsLastByte)
{
    const std::vector<uint8_t> packet = TextPacket("trickled");
    std::atomic<size_t> nBytesSent{0};
    std::atomic<bool> bStop{false};
    // Servers of this test, not the fixture's: they end before the values they use.
    ScriptedServer controlSrv("127.0.6.20", 2003,
                              [this](ScriptedPeer& peer, int) { m_control.Serve(peer); });
    ScriptedServer textSrv("127.0.6.20", 2005,
                           [&](ScriptedPeer& peer, int nConnection)
                           {
                               if (nConnection > 0)
                                   return peer.HoldUntilStopped();
                               peer.Write(packet.data(), NR_PACKET_HEADER_SIZE);
                               for (size_t i = NR_PACKET_HEADER_SIZE;
                                    i < packet.size() && !bStop.load(); ++i)
                               {
                                   std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                   if (!peer.Write(packet.data() + i, 1))
                                       break;
                                   nBytesSent = i + 1;
                               }
                               peer.HoldUntilStopped();
                           });
    ASSERT_TRUE(controlSrv.IsListening() && textSrv.IsListening());
    CommTiming timing = FastTiming();
    timing.nReceiveTimeoutMs = 300; // 15 bytes' worth; the text takes over 5 s
    auto channel = MakeChannel(1, timing);
    Connect(*channel, "127.0.6.20");

    ASSERT_TRUE(m_log.WaitFor(std::string(texts::TEXT_PACKET_READ_FAILED), LogLevel::Info));
    EXPECT_LT(nBytesSent.load(), packet.size());
    bStop = true;
    EXPECT_EQ(CountMessages(), 1);
    EXPECT_TRUE(channel->IsControlConnected());
}

// One deadline for the whole text: a header that arrives within the receive time-out and a
// payload that would arrive within a fresh one are still a loss when the message as a whole
// takes longer.
TEST_F(CommControlTest, TextSpreadOverHeaderAndPayloadIsALossWhenTheWholeTakesTooLong)
{
    const std::vector<uint8_t> packet = TextPacket("spread");
    std::atomic<bool> bAcked{false};
    ScriptedServer controlSrv("127.0.6.22", 2003,
                              [this](ScriptedPeer& peer, int) { m_control.Serve(peer); });
    ScriptedServer textSrv("127.0.6.22", 2005,
                           [&](ScriptedPeer& peer, int nConnection)
                           {
                               if (nConnection > 0)
                                   return peer.HoldUntilStopped();
                               // Each part 400 ms after the last: the header is whole after
                               // 400 ms, the text after 800 ms.
                               peer.Write(packet.data(), 1);
                               peer.Pause(400);
                               peer.Write(packet.data() + 1, NR_PACKET_HEADER_SIZE - 1);
                               peer.Pause(400);
                               peer.Write(packet.data() + NR_PACKET_HEADER_SIZE,
                                          packet.size() - NR_PACKET_HEADER_SIZE);
                               uint8_t ack[NR_PACKET_HEADER_SIZE];
                               bAcked = peer.Read(ack, sizeof(ack), 500);
                               peer.HoldUntilStopped();
                           });
    ASSERT_TRUE(controlSrv.IsListening() && textSrv.IsListening());
    CommTiming timing = FastTiming();
    timing.nReceiveTimeoutMs = 600;
    auto channel = MakeChannel(1, timing);
    Connect(*channel, "127.0.6.22");

    ASSERT_TRUE(m_log.WaitFor(std::string(texts::TEXT_PACKET_READ_FAILED), LogLevel::Info));
    EXPECT_FALSE(bAcked.load());
    for (const auto& entry : m_log.Entries())
        EXPECT_NE(entry.eKind, RecordingLog::Kind::Head) << entry.strText;
    EXPECT_TRUE(channel->IsControlConnected());
}

// The same for a status reply on the control socket: the poll fails before the reply's last
// byte, silently, and the text socket is not affected.
TEST_F(CommControlTest, TrickledStatusReplyIsALossBeforeItsLastByte)
{
    StartHead("127.0.6.21");
    CommTiming timing = FastTiming();
    timing.nReceiveTimeoutMs = 300;
    auto channel = MakeChannel(1, timing);
    Connect(*channel, "127.0.6.21");
    m_control.m_nTrickleMs = 20; // 190 bytes: 3.8 s
    ASSERT_TRUE(WaitUntil([&] { return m_control.m_bTrickling.load(); }));
    ASSERT_TRUE(WaitUntil([&] { return !channel->IsControlConnected(); }));
    EXPECT_LT(m_control.m_nTrickledBytes.load(), NR_PACKET_HEADER_SIZE + 180u);
    m_control.m_nTrickleMs = 0;
    EXPECT_TRUE(channel->IsTextConnected());
    EXPECT_EQ(CountMessages(), 0);
}

// A disconnect request while a connect is still pending is ignored: the connect completes and
// the sockets stay up.
TEST_F(CommControlTest, DisconnectWhileConnectPendingIsIgnored)
{
    auto channel = MakeChannel();
    ASSERT_TRUE(channel->Open("127.0.3.86"));
    channel->RequestConnect(false); // refused: nobody listens yet
    EXPECT_TRUE(channel->IsConnectPending());
    channel->RequestDisconnect(true); // returns at once, does nothing
    EXPECT_TRUE(channel->IsConnectPending());

    StartHead("127.0.3.86");
    ASSERT_TRUE(WaitUntil([&] { return channel->IsConnected(); }));
    const int nPolls = m_control.GetStatusRequests();
    ASSERT_TRUE(WaitUntil([&] { return m_control.GetStatusRequests() >= nPolls + 3; }));
    EXPECT_TRUE(channel->IsConnected());
    EXPECT_EQ(m_controlServer->GetConnectionCount(), 1);
}

// A disconnect, then a connect: both sockets are closed and opened anew.
TEST_F(CommControlTest, DisconnectAndReconnectBothSockets)
{
    StartHead("127.0.3.87");
    CommTiming timing = FastTiming();
    timing.nReceiveTimeoutMs = 100; // the text thread takes the request between two receives
    auto channel = MakeChannel(1, timing);
    Connect(*channel, "127.0.3.87");
    channel->RequestDisconnect(true);
    EXPECT_FALSE(channel->IsControlConnected());
    EXPECT_FALSE(channel->IsTextConnected());
    channel->RequestConnect(true);
    EXPECT_TRUE(channel->IsConnected());
    // The console's connect completes in the listener's backlog, before the accept.
    EXPECT_TRUE(WaitUntil(
        [&] {
            return m_controlServer->GetConnectionCount() == 2 &&
                   m_textServer->GetConnectionCount() == 2;
        }));
}

// The summary lines go to the log file at second 0 or 30 of the local clock only: two lines
// for head 1, one for head 2, with the latest status.
TEST_F(CommControlTest, StatusSummaryLinesAtSecondZeroAndThirty)
{
    for (int nHead : {1, 2})
    {
        SCOPED_TRACE(nHead);
        m_log.Clear();
        m_control.m_status = StatusFixture(nHead == 1 ? 1 : 2);
        const std::string strAddress = nHead == 1 ? "127.0.3.88" : "127.0.3.89";
        StartHead(strAddress, nHead);
        std::atomic<int> nSecond{31};
        CommTiming timing = FastTiming();
        timing.dStatusLogSeconds = 0.0;
        timing.fnLocalTime = [&nSecond](TimeStamp& time)
        { time.SetFromCalendar(2026, 12, 18, 12, 30, nSecond.load(), 0); };
        auto channel = MakeChannel(nHead, timing);
        const int nPolls = m_control.GetStatusRequests();
        Connect(*channel, strAddress);
        ASSERT_TRUE(WaitUntil([&] { return m_control.GetStatusRequests() >= nPolls + 5; }));
        EXPECT_EQ(m_log.CountPrefix("Head #"), 0);

        nSecond = 30;
        ASSERT_TRUE(WaitUntil([&] { return m_log.CountPrefix("Head #") >= 1; }));
        channel->Stop();
        m_controlServer.reset();
        m_textServer.reset();

        std::vector<std::string> lines;
        for (const auto& entry : m_log.Entries())
            if (entry.eKind == RecordingLog::Kind::File)
                lines.push_back(entry.strText);
        ASSERT_FALSE(lines.empty());
        if (nHead == 1)
        {
            ASSERT_GE(lines.size(), 2u);
            EXPECT_EQ(lines[0],
                      "System  Initialized, Gain 2, Elec PB 30.5C, Elec PB 40.0%, Elec PB "
                      "5V 5.0V, Elec PB 3V 3.5V, CTD 10.0C, CTD 100.0dbar, CTD 35.0psu, "
                      "index 1.34, Packet 1234");
            EXPECT_EQ(lines[1], "Head #1, Init state OK, comm ctrl 1, comm data 0, Scan rate "
                                "20.0Hz, OCB Init 1, OCB 25C, OCB 30%, Laser 35.5C, Dig 45.0C, "
                                "Scan Az fault 0, gain 7, laser state 1");
            EXPECT_EQ(lines.size() % 2, 0u); // always in pairs
        }
        else
        {
            EXPECT_EQ(m_log.CountPrefix("System "), 0);
            EXPECT_EQ(lines[0], "Head #2, Init state OFF, comm ctrl 1, comm data 0, Scan rate "
                                "20.0Hz, OCB Init 1, OCB 25C, OCB 30%, Laser 35.5C, Dig 45.0C, "
                                "Scan Az fault 0, gain 7, laser state 1");
        }
    }
}

// The lines are written at most once per status-log interval, however often the clock shows 30.
TEST_F(CommControlTest, StatusSummaryAtMostOncePerInterval)
{
    StartHead("127.0.3.90");
    CommTiming timing = FastTiming();
    timing.dStatusLogSeconds = 3600.0;
    timing.fnLocalTime = [](TimeStamp& time) { time.SetFromCalendar(2026, 12, 18, 12, 30, 0, 0); };
    auto channel = MakeChannel(1, timing);
    Connect(*channel, "127.0.3.90");
    ASSERT_TRUE(WaitUntil([&] { return m_control.GetStatusRequests() >= 5; }));
    // The interval is measured from the thread's start: not passed yet, so nothing written.
    EXPECT_EQ(m_log.CountPrefix("Head #"), 0);
}

// A second Open with another address keeps the threads; both sockets connect there next time.
TEST_F(CommControlTest, SecondOpenWithNewAddressIsTakenAtTheNextConnect)
{
    auto channel = MakeChannel();
    ASSERT_TRUE(channel->Open("127.0.3.91")); // nothing listens there
    channel->RequestConnect(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(channel->IsConnected());
    StartHead("127.0.3.92");
    ASSERT_TRUE(channel->Open("127.0.3.92"));
    ASSERT_TRUE(WaitUntil([&] { return channel->IsConnected(); }));
    EXPECT_EQ(channel->GetIpAddress(), "127.0.3.92");
}

// Stop ends both threads while they retry a refused connect, and while they are blocked in
// receives with a long time-out.
TEST_F(CommControlTest, StopEndsBothThreads)
{
    {
        auto channel = MakeChannel();
        ASSERT_TRUE(channel->Open("127.0.3.93"));
        channel->RequestConnect(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        channel->Stop();
        EXPECT_FALSE(channel->IsRunning());
    }
    m_control.m_bNoStatusReply = true;
    StartHead("127.0.3.94");
    CommTiming timing = FastTiming();
    timing.nReceiveTimeoutMs = 120000;
    auto channel = MakeChannel(1, timing);
    Connect(*channel, "127.0.3.94");
    ASSERT_TRUE(WaitUntil([&] { return m_control.GetStatusRequests() >= 1; }));
    const auto tStart = Clock::now();
    channel->Stop();
    EXPECT_LT(Clock::now() - tStart, std::chrono::seconds(30));
    EXPECT_FALSE(channel->IsRunning());
    EXPECT_FALSE(channel->Open("127.0.3.94"));
}

} // namespace
