// The simulator driven by a small console made of the project's TCPClient and protocol classes.

#include "HeadSimTestConsole.h"
#include "PackedValue.h"

#include "processing/BeamGeometry.h"
#include "protocol/LaserPacketCheck.h"
#include "protocol/NRLaserPktParmInfo.h"
#include "protocol/NRScanLineData.h"
#include "tools/headsim/HeadCalibration.h"
#include "tools/headsim/ScanLineGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

using namespace headsimtest;

namespace
{

// Matches a part of a line, so the callers need not know what else an event line contains.
bool Contains(const std::vector<std::string>& lines, const std::string& strPart)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& strLine)
                       { return strLine.find(strPart) != std::string::npos; });
}

// A stamp's local time as seconds since the epoch.
double StampSeconds(const TimeStamp& stamp)
{
    // std::tm counts years from 1900 and months from 0, so December 2026 becomes 126 and 11.
    std::tm local{};
    local.tm_year = stamp.GetFullYear() - 1900;
    local.tm_mon = stamp.GetMonth() - 1;
    local.tm_mday = stamp.GetDay();
    local.tm_hour = stamp.GetHour();
    local.tm_min = stamp.GetMinute();
    local.tm_sec = stamp.GetSecond();
    // -1 lets mktime find out itself whether summer time applies. A fixed 0 would put stamps an
    // hour off in summer and break the age check in DecodePacket.
    local.tm_isdst = -1;
    return static_cast<double>(std::mktime(&local)) + stamp.GetNanoSec() * 1e-9;
}

// Counts from the same epoch as StampSeconds, so the two can be subtracted to get a stamp's age.
double NowSeconds()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Decodes every scan line of a laser packet into the record as the data channel does and checks
// its geometry. Returns the number of lines decoded.
int DecodePacket(const LaserPacket& packet, NRScanLineData& record, uint32_t nLos, uint32_t nPoints,
                 float fWidth, float fMinRange, float fMaxRange, double& dLastStamp)
{
    EXPECT_TRUE(packet.bComplete);
    EXPECT_EQ(ByValue(packet.header.nID), PKT_ID_LASER_DATA);
    NRLaserPktParmInfo parm;
    // The ASSERT macros work only in functions returning void, so this one reports the failure and
    // returns 0 itself. Going on would decode with parameters that were never read.
    if (!ReadLaserPktParmInfo(packet.payload.data(), static_cast<uint32_t>(packet.payload.size()),
                              parm))
    {
        ADD_FAILURE() << "payload shorter than the parameter block";
        return 0;
    }
    // Compares the line count and sizes in the parameter block with the header's payload size
    // before anything is decoded on the strength of them.
    EXPECT_EQ(CheckLaserPacket(parm, ByValue(packet.header.nPayloadSize)),
              LaserPacketCheck::Representable);
    EXPECT_EQ(parm.GetLosPerScanLine(), nLos);
    EXPECT_EQ(ByValue(parm.nPtsPerLos), nPoints);
    const uint64_t nLineSize = GetRawScanLineSize(nLos, nPoints);
    // A payload is the 54-byte parameter block followed by whole scan lines. Four lines of 95014
    // bytes give 54 + 380056 = 380110 bytes.
    EXPECT_EQ(ByValue(packet.header.nPayloadSize), 54u + ByValue(parm.nScanLineCount) * nLineSize);
    // This size counts the scan lines alone, so it is 54 less than the payload size in the header.
    EXPECT_EQ(ByValue(parm.nPacketDataSize), ByValue(parm.nScanLineCount) * nLineSize);
    EXPECT_FLOAT_EQ(ByValue(parm.startProcessing_m), fMinRange);
    EXPECT_FLOAT_EQ(ByValue(parm.endProcessing_m), fMaxRange);
    EXPECT_NEAR(ByValue(parm.dIndex), 1.34, 0.003);
    EXPECT_NEAR(ByValue(parm.CTD_salinity_psu), 34.8, 0.5);

    // The record takes its shape and angle scaling from the packet, and this has to happen before
    // any line is copied in: the stride below and the decoded angles depend on it.
    record.SetScanLineConfig(static_cast<uint16_t>(parm.GetLosPerScanLine()), parm.nPtsPerLos,
                             parm.fEL_DEG, parm.fAZ_AI_V_NEG_VOLT_TO_DEG,
                             parm.fAZ_AI_V_POS_VOLT_TO_DEG, parm.dIndex);
    record.SetAncillaryData(parm.gain, parm.digTemp_C, parm.CTD_temperature_C,
                            parm.CTD_salinity_psu, parm.CTD_pressure_dbar, parm.startProcessing_m,
                            parm.endProcessing_m);
    EXPECT_TRUE(record.IsGeometryValid());
    const uint32_t nStride = record.GetScanLineDataSize();
    // The record's own idea of a line's size must agree with the size computed from the packet's
    // shape, or every line after the first would be read from the wrong offset.
    EXPECT_EQ(nStride, nLineSize);
    int nDecoded = 0;
    for (uint32_t i = 0; i < parm.nScanLineCount; ++i)
    {
        // Line i starts after the parameter block and i earlier lines; with lines of 95014 bytes
        // the second one starts at byte 95068.
        EXPECT_TRUE(CopyScanLine(record, packet.payload.data() + 54 + i * nStride, nStride));
        TimeStamp stamp;
        record.GetScanLineTimeStamp(stamp);
        const double dStamp = StampSeconds(stamp);
        const double dAge = NowSeconds() - dStamp;
        // A stamp may lie up to a second ahead of this clock and up to five behind, which leaves
        // room for packets that waited in the socket.
        EXPECT_GT(dAge, -1.0) << "time stamps come from the wall clock";
        EXPECT_LT(dAge, 5.0);
        // dLastStamp belongs to the caller and lives on between packets, so the order is checked
        // across packet borders too. Equal stamps fail as well.
        EXPECT_GT(dStamp, dLastStamp) << "scan lines are in time order";
        dLastStamp = dStamp;
        // The scan runs from minus to plus the configured width, so the first and the last LOS lie
        // at its two ends.
        EXPECT_NEAR(ByValue(record.fCrossTrackAz[0]), -fWidth, 0.05);
        EXPECT_NEAR(ByValue(record.fCrossTrackAz[nLos - 1]), fWidth, 0.05);
        // A sample is enough here: of 200 LOS, the 29 at 0, 7, ... 196 are checked.
        for (uint32_t l = 0; l < nLos; l += 7)
        {
            float fAngle = 0, fRange = 0;
            uint16_t nIntensity = 0;
            EXPECT_TRUE(record.GetLosStrongestPoint(l, stamp, fAngle, fRange, nIntensity));
            EXPECT_GT(nIntensity, 0);
            EXPECT_LE(nIntensity, 27000);
            // The range limits get 5 cm of slack on both sides.
            EXPECT_GE(fRange, fMinRange - 0.05f);
            EXPECT_LE(fRange, fMaxRange + 0.05f);
            float fA = 0, fR = 0, fX = 0, fY = 0;
            uint16_t nI = 0;
            EXPECT_TRUE(record.GetLosPoint(l, 0, fA, fR, nI, fX, fY));
            EXPECT_TRUE(std::isfinite(fX) && std::isfinite(fY));
        }
        ++nDecoded;
    }
    return nDecoded;
}

} // namespace

// The whole exchange a console has with a head: status, calibration, START, data with
// acknowledgements, STOP.
TEST(HeadSimEndToEnd, ConsoleReadsStatusCalibrationAndDataUntilStop)
{
    HeadSimOptions options = FastOptions(ADDRESS_END_TO_END);
    RunningSimulator simulator(options);
    ASSERT_TRUE(simulator.IsRunning()) << simulator.GetError();
    TestConsole console(ADDRESS_END_TO_END, simulator->GetPorts(1), 1500);
    ASSERT_TRUE(console.ConnectControl());
    ASSERT_TRUE(console.ConnectTextAndReadGreeting());
    ASSERT_TRUE(console.ConnectData());

    NRSensorStatus status;
    uint16_t nReplyId = 0, nError = 0;
    ASSERT_TRUE(console.PollStatus(status, nReplyId, nError));
    // The first number is taken as it comes; the test only relies on the next reply being one
    // higher.
    const uint32_t nFirstNumber = status.nPacketNumber;
    EXPECT_EQ(ByValue(status.nSystemInitState), 1);
    EXPECT_EQ(ByValue(status.nLaserState), 0);
    EXPECT_EQ(ByValue(status.fScanRate_Hz), 0.0f);
    ASSERT_TRUE(console.PollStatus(status, nReplyId, nError));
    EXPECT_EQ(ByValue(status.nPacketNumber), nFirstNumber + 1);

    NRSensorCalibration calibration;
    ASSERT_TRUE(console.FetchCalibration(calibration));
    const NRSensorCalibration expected = MakeHeadCalibration(1);
    // The calibration has to arrive byte for byte as the block made for head 1, so no field is
    // interpreted here.
    EXPECT_EQ(std::memcmp(calibration.chData, expected.chData, NR_CALIBRATION_SIZE), 0);

    // The same shape, width and ranges are passed to DecodePacket below, so each packet is checked
    // against what was asked for.
    const NRGuiConfig start = StartConfig(200, 3, 30.0f, 1.0f, 15.0f);
    ASSERT_TRUE(console.SendConfig(start));
    EXPECT_TRUE(console.WaitForText("Scan started: 200 LOS x 3 points"));

    auto pRecord = std::make_unique<NRScanLineData>();
    // Far below any real time, so the first scan line passes the order check.
    double dLastStamp = -1e9;
    int nLines = 0;
    for (int nPacket = 0; nPacket < 5; ++nPacket)
    {
        const LaserPacket packet = console.ReceiveLaserPacket();
        ASSERT_TRUE(packet.bComplete) << "error " << packet.nErrorCode;
        nLines += DecodePacket(packet, *pRecord, 200, 3, 30.0f, 1.0f, 15.0f, dLastStamp);
    }
    // A packet holds between one and two times the usual number of lines, the larger number when
    // it is sent late, so five packets hold between five and ten times that.
    EXPECT_GE(nLines, 5 * static_cast<int>(simulator->GetLinesPerPacket()));
    EXPECT_LE(nLines, 10 * static_cast<int>(simulator->GetLinesPerPacket()));
    // Polled while the scan runs, so the laser state, the data connection and the scan rate must
    // all differ from the idle values read at the start.
    ASSERT_TRUE(console.PollStatus(status, nReplyId, nError));
    EXPECT_EQ(ByValue(status.nLaserState), 1);
    EXPECT_EQ(ByValue(status.nDataConnection), 1);
    EXPECT_FLOAT_EQ(ByValue(status.fScanRate_Hz), 100.0f);

    ASSERT_TRUE(console.SendConfig(StopConfig(start)));
    EXPECT_TRUE(console.WaitForText("Scan stopped"));
    // At most the packet already on its way arrives; then the data socket stays silent.
    int nAfterStop = 0;
    LaserPacket packet;
    // The packet is assigned in the condition because the last, incomplete one is still needed:
    // its error code tells why the reading ended.
    while ((packet = console.ReceiveLaserPacket()).bComplete)
        ++nAfterStop;
    EXPECT_LE(nAfterStop, 1);
    // A time-out, not a closed connection: the head stops sending but keeps the data socket open.
    EXPECT_EQ(packet.nErrorCode, SOCK_ERR_TIMEDOUT);
    EXPECT_FALSE(simulator->IsScanning(1));

    // The console's last acknowledgement may still be under way, so the counter is awaited before
    // the others are compared.
    EXPECT_TRUE(
        WaitFor([&] { return simulator->GetCounters(1).nAcksReceived >= 5u + nAfterStop; }));
    // One copy of the counters, so the checks below all look at the same moment.
    const HeadSimCounters counters = simulator->GetCounters(1);
    EXPECT_EQ(counters.nPacketsSent, 5u + nAfterStop);
    EXPECT_EQ(counters.nAcksMissed, 0u);
    // One START and one STOP.
    EXPECT_EQ(counters.nConfigsReceived, 2u);
    EXPECT_EQ(counters.nCalibrationReplies, 1u);
    // The three PollStatus calls above: two before the scan and one during it.
    EXPECT_EQ(counters.nStatusReplies, 3u);
    // The greeting, "Scan started" and "Scan stopped" are each acknowledged by the console.
    EXPECT_TRUE(WaitFor([&] { return simulator->GetCounters(1).nTextAcksReceived >= 3u; }));

    const auto configs = simulator->GetReceivedConfigs();
    ASSERT_EQ(configs.size(), 2u);
    EXPECT_EQ(configs[0].nHead, 1);
    // The configurations are kept in the order they came in, so the START is first and the STOP
    // second.
    EXPECT_EQ(ByValue(configs[0].config.nScanStart), 1);
    EXPECT_EQ(ByValue(configs[0].config.nLosPerScanLine), 200u);
    EXPECT_EQ(ByValue(configs[1].config.nScanStart), 0);
    const auto lines = simulator->GetEventLines();
    EXPECT_TRUE(Contains(lines, "Head 1: configuration 1: START, L 200, P 3"));
    EXPECT_TRUE(Contains(lines, "Head 1: configuration 2: STOP"));
    EXPECT_TRUE(Contains(lines, "Head 1: data client connected"));
    EXPECT_TRUE(Contains(lines, "Head 1: control client connected"));
    const auto summary = simulator->FormatSummary();
    ASSERT_FALSE(summary.empty());
    EXPECT_NE(summary.back().find("configurations 2"), std::string::npos) << summary.back();
}

// Head 1 and head 2 on one address, on their standard ports.
TEST(HeadSimEndToEnd, TwoHeadsServeTheirOwnPortsAndCalibrations)
{
    HeadSimOptions options = FastOptions(ADDRESS_TWO_HEADS);
    // Replaces the ports from FastOptions with the default ones, since the fixed numbers 2001,
    // 2004 and 2006 are checked below.
    options.ports = HeadSimOptions().ports;
    options.bHeadEnabled = {true, true};
    // Both heads scan from the start, so the loop can read a packet without sending a
    // configuration first.
    options.bAutostart = true;
    RunningSimulator simulator(options);
    ASSERT_TRUE(simulator.IsRunning()) << simulator.GetError();
    EXPECT_EQ(simulator->GetPorts(1).nDataPort, 2001);
    EXPECT_EQ(simulator->GetPorts(2).nControlPort, 2004);
    EXPECT_EQ(simulator->GetPorts(2).nTextPort, 2006);
    for (int nHead = 1; nHead <= 2; ++nHead)
    {
        TestConsole console(ADDRESS_TWO_HEADS, simulator->GetPorts(nHead));
        ASSERT_TRUE(console.ConnectControl());
        ASSERT_TRUE(console.ConnectData());
        NRSensorCalibration calibration;
        ASSERT_TRUE(console.FetchCalibration(calibration));
        // Byte 32 of the calibration holds the head number, which shows that the port leads to the
        // right head and not to its neighbour.
        EXPECT_EQ(calibration.chData[32], nHead);
        const LaserPacket packet = console.ReceiveLaserPacket();
        ASSERT_TRUE(packet.bComplete);
        NRLaserPktParmInfo parm;
        ASSERT_TRUE(ReadLaserPktParmInfo(packet.payload.data(),
                                         static_cast<uint32_t>(packet.payload.size()), parm));
        // The voltage-to-angle factor comes from each head's own geometry, so the data stream is
        // told apart in the same way as the calibration.
        EXPECT_FLOAT_EQ(ByValue(parm.fAZ_AI_V_NEG_VOLT_TO_DEG),
                        ScanLineGenerator::GeometryOfHead(nHead).fAZ_AI_V_NEG_VOLT_TO_DEG);
    }
    // Both heads must have sent data from the same running simulator, each with its own counter.
    EXPECT_TRUE(WaitFor([&] { return simulator->GetCounters(1).nPacketsSent >= 1u; }));
    EXPECT_TRUE(WaitFor([&] { return simulator->GetCounters(2).nPacketsSent >= 1u; }));
}

TEST(HeadSimEndToEnd, OnlyTheEnabledHeadListens)
{
    HeadSimOptions options = FastOptions(ADDRESS_ONE_HEAD);
    options.ports = HeadSimOptions().ports;
    // Head 1 is off and head 2 on, so the simulator has to start without the first head.
    options.bHeadEnabled = {false, true};
    RunningSimulator simulator(options);
    ASSERT_TRUE(simulator.IsRunning()) << simulator.GetError();
    EXPECT_FALSE(simulator->IsHeadEnabled(1));
    // A bare client is used because the connection is meant to fail: nothing may listen on head
    // 1's port 2003.
    TCPClient head1(ADDRESS_ONE_HEAD, 2003, nullptr, "", TestConsole::Timing());
    EXPECT_FALSE(ConnectWithin(head1, 500, 300));
    // Head 2 must still answer, which shows that the failed connection was due to the disabled
    // head and not to the address.
    TestConsole console(ADDRESS_ONE_HEAD, simulator->GetPorts(2));
    ASSERT_TRUE(console.ConnectControl());
    NRSensorStatus status;
    uint16_t nReplyId = 0, nError = 0;
    EXPECT_TRUE(console.PollStatus(status, nReplyId, nError));
}

// A head accepts a new client on a port after the previous one went, as after a reconnect.
TEST(HeadSimEndToEnd, EachPortAcceptsANewClientAfterThePreviousOneWent)
{
    HeadSimOptions options = FastOptions(ADDRESS_REACCEPT);
    // Each round can then expect a packet without sending a START.
    options.bAutostart = true;
    RunningSimulator simulator(options);
    ASSERT_TRUE(simulator.IsRunning()) << simulator.GetError();
    for (int nRound = 1; nRound <= 3; ++nRound)
    {
        TestConsole console(ADDRESS_REACCEPT, simulator->GetPorts(1));
        ASSERT_TRUE(console.ConnectControl());
        ASSERT_TRUE(console.ConnectData());
        NRSensorStatus status;
        uint16_t nReplyId = 0, nError = 0;
        EXPECT_TRUE(console.PollStatus(status, nReplyId, nError)) << "round " << nRound;
        EXPECT_TRUE(console.ReceiveLaserPacket().bComplete) << "round " << nRound;
        console.Data().Disconnect();
        console.Control().Disconnect();
        // The event lines add up over the rounds, so after round 2 exactly two of them report a
        // lost data client. Waiting for this makes sure the head has noticed the disconnect before
        // the next round connects.
        EXPECT_TRUE(WaitFor(
            [&]
            {
                const auto lines = simulator->GetEventLines();
                return std::count_if(lines.begin(), lines.end(),
                                     [](const std::string& s) {
                                         return s.find("data client gone") != std::string::npos;
                                     }) == nRound;
            }))
            << "round " << nRound;
    }
    // One data connection for each of the three rounds.
    EXPECT_TRUE(WaitFor([&] { return simulator->GetCounters(1).nDataConnections == 3u; }));
    EXPECT_EQ(simulator->GetCounters(1).nControlConnections, 3u);
}

TEST(HeadSimEndToEnd, TextMessagesExpectAnAcknowledgementEach)
{
    HeadSimOptions options = FastOptions(ADDRESS_TEXT);
    // A heartbeat every 30 ms and a 200 ms acknowledgement time-out keep the waits below short.
    options.nHeartbeatMs = 30;
    options.nAckTimeoutMs = 200;
    RunningSimulator simulator(options);
    ASSERT_TRUE(simulator.IsRunning()) << simulator.GetError();
    TestConsole console(ADDRESS_TEXT, simulator->GetPorts(1));
    // Connects without reading the greeting, so the first text received below is the greeting
    // itself.
    ASSERT_TRUE(console.ConnectText());
    std::string strText;
    ASSERT_TRUE(console.ReceiveText(strText));
    EXPECT_NE(strText.find("Head 1 ready"), std::string::npos) << strText;
    ASSERT_TRUE(console.WaitForText("Heartbeat", &strText));
    EXPECT_TRUE(console.WaitForText("Heartbeat"));
    // The greeting and two heartbeats have been acknowledged by now, which makes at least three.
    EXPECT_TRUE(WaitFor([&] { return simulator->GetCounters(1).nTextAcksReceived >= 3u; }));
    // One message left unacknowledged is noticed.
    ASSERT_TRUE(console.ReceiveText(strText, false));
    // The head counts a miss only once the 200 ms have run out, so this has to be awaited.
    EXPECT_TRUE(WaitFor([&] { return simulator->GetCounters(1).nTextAcksMissed >= 1u; }));
    // The greeting, two heartbeats and the unacknowledged message make four; a fifth shows that
    // the head goes on sending after a miss.
    EXPECT_TRUE(WaitFor([&] { return simulator->GetCounters(1).nTextsSent >= 5u; }));
}

TEST(HeadSimEndToEnd, EmergencyStopEndsTheScanAndTurnsTheLaserOff)
{
    RunningSimulator simulator(FastOptions(ADDRESS_EMERGENCY));
    ASSERT_TRUE(simulator.IsRunning()) << simulator.GetError();
    TestConsole console(ADDRESS_EMERGENCY, simulator->GetPorts(1), 1000);
    ASSERT_TRUE(console.ConnectControl());
    ASSERT_TRUE(console.ConnectTextAndReadGreeting());
    ASSERT_TRUE(console.ConnectData());
    const NRGuiConfig start = StartConfig(50, 1, 20.0f, 1.0f, 12.0f);
    ASSERT_TRUE(console.SendConfig(start));
    // A packet has to arrive first, so the emergency stop meets a scan that is really running.
    ASSERT_TRUE(console.ReceiveLaserPacket().bComplete);
    // An emergency stop is an ordinary STOP configuration with one more flag set.
    NRGuiConfig emergency = StopConfig(start);
    emergency.nEmergencyStop = 1;
    ASSERT_TRUE(console.SendConfig(emergency));
    // Read without waiting: the scan must already be over when SendConfig returns.
    EXPECT_FALSE(simulator->IsScanning(1));
    EXPECT_TRUE(console.WaitForText("EMERGENCY STOP"));
    NRSensorStatus status;
    uint16_t nReplyId = 0, nError = 0;
    ASSERT_TRUE(console.PollStatus(status, nReplyId, nError));
    EXPECT_EQ(ByValue(status.nLaserState), 0);
    EXPECT_EQ(ByValue(status.fScanRate_Hz), 0.0f);
    int nAfterStop = 0;
    // Empties the data socket until a read comes back incomplete. This also keeps an old packet
    // from being taken for one of the new scan at the end of the test.
    while (console.ReceiveLaserPacket().bComplete)
        ++nAfterStop;
    EXPECT_LE(nAfterStop, 1);
    EXPECT_TRUE(Contains(simulator->GetEventLines(), "EMERGENCY STOP"));
    // An emergency stop while an emergency-stopped head is idle, then a new START, scans again.
    ASSERT_TRUE(console.SendConfig(start));
    // The socket was emptied above, so this packet can only come from the new START.
    EXPECT_TRUE(console.ReceiveLaserPacket().bComplete);
}

TEST(HeadSimEndToEnd, AutostartStreamsWithoutAStartInTheConfiguredShape)
{
    HeadSimOptions options = FastOptions(ADDRESS_AUTOSTART);
    options.bAutostart = true;
    options.autoConfig.nLosPerScanLine = 2500;
    options.autoConfig.nPointsPerLos = 5;
    // At ten packets a second, 40 lines a second give four lines in each packet.
    options.dScanRateHz = 40.0;
    RunningSimulator simulator(options);
    ASSERT_TRUE(simulator.IsRunning()) << simulator.GetError();
    // The scan runs before any client has connected.
    EXPECT_TRUE(simulator->IsScanning(1));
    TestConsole console(ADDRESS_AUTOSTART, simulator->GetPorts(1));
    // No control connection is made in this test, so the data stream cannot depend on one.
    ASSERT_TRUE(console.ConnectData());
    auto pRecord = std::make_unique<NRScanLineData>();
    double dLastStamp = -1e9;
    const LaserPacket packet = console.ReceiveLaserPacket();
    ASSERT_TRUE(packet.bComplete);
    // 40 lines/s at 10 packets/s: 4 lines of 95014 bytes each (up to 8 when read late).
    const int nLines = DecodePacket(packet, *pRecord, 2500, 5, 39.0f, 1.5f, 10.0f, dLastStamp);
    EXPECT_GE(nLines, 4);
    EXPECT_LE(nLines, 8);
    // With the usual four lines this is 380110 bytes, and with the eight of a late read 760166.
    EXPECT_EQ(ByValue(packet.header.nPayloadSize), 54u + static_cast<uint32_t>(nLines) * 95014u);
}

TEST(HeadSimEndToEnd, ConfigurationsBeyondTheHeadsLimitsAreScannedWithinThem)
{
    RunningSimulator simulator(FastOptions(ADDRESS_CONFIG_LIMITS));
    ASSERT_TRUE(simulator.IsRunning()) << simulator.GetError();
    TestConsole console(ADDRESS_CONFIG_LIMITS, simulator->GetPorts(1));
    ASSERT_TRUE(console.ConnectControl());
    ASSERT_TRUE(console.ConnectData());
    // Each value but the minimum range is out of bounds: too many LOS and points, too wide a scan,
    // and a maximum range of 1 below the minimum of 2.
    ASSERT_TRUE(console.SendConfig(StartConfig(4000, 9, 70.0f, 2.0f, 1.0f)));
    const HeadSimScanConfig applied = simulator->GetScanConfig(1);
    // The shape is cut from 4000 x 9 to 2500 x 5 and the width from 70 to 45, while the maximum
    // range is raised from 1 to 3 so that it lies above the minimum.
    EXPECT_EQ(applied.nLosPerScanLine, 2500u);
    EXPECT_EQ(applied.nPointsPerLos, 5u);
    EXPECT_FLOAT_EQ(applied.fScanWidth, 45.0f);
    EXPECT_FLOAT_EQ(applied.fMaxRange, 3.0f);
    const LaserPacket packet = console.ReceiveLaserPacket();
    ASSERT_TRUE(packet.bComplete);
    NRLaserPktParmInfo parm;
    ASSERT_TRUE(ReadLaserPktParmInfo(packet.payload.data(),
                                     static_cast<uint32_t>(packet.payload.size()), parm));
    // The packet on the wire has to follow the adjusted shape; its sizes must agree with 2500 LOS,
    // not with the 4000 asked for.
    EXPECT_EQ(CheckLaserPacket(parm, ByValue(packet.header.nPayloadSize)),
              LaserPacketCheck::Representable);
    EXPECT_EQ(parm.GetLosPerScanLine(), 2500u);
    EXPECT_TRUE(Contains(simulator->GetEventLines(), "configuration adjusted"));
    // The record keeps the configuration as sent.
    const auto configs = simulator->GetReceivedConfigs();
    ASSERT_EQ(configs.size(), 1u);
    EXPECT_EQ(ByValue(configs[0].config.nLosPerScanLine), 4000u);
}

TEST(HeadSimEndToEnd, StatusCountsUpAndShowsTheDataConnection)
{
    RunningSimulator simulator(FastOptions(ADDRESS_STATUS));
    ASSERT_TRUE(simulator.IsRunning()) << simulator.GetError();
    TestConsole console(ADDRESS_STATUS, simulator->GetPorts(1));
    ASSERT_TRUE(console.ConnectControl());
    NRSensorStatus status;
    uint16_t nReplyId = 0, nError = 0;
    ASSERT_TRUE(console.PollStatus(status, nReplyId, nError));
    // Only the control port is connected so far.
    EXPECT_EQ(ByValue(status.nDataConnection), 0);
    const uint32_t nFirst = status.nPacketNumber;
    ASSERT_TRUE(console.ConnectData());
    // The head accepts the data client on its own time, so the test waits for its counter before
    // going on.
    ASSERT_TRUE(WaitFor([&] { return simulator->GetCounters(1).nDataConnections == 1u; }));
    for (int i = 1; i <= 20; ++i)
    {
        ASSERT_TRUE(console.PollStatus(status, nReplyId, nError));
        // Each reply raises the number by one, so poll i returns nFirst + i. The exact count holds
        // only while no other poll comes in between.
        EXPECT_EQ(ByValue(status.nPacketNumber), nFirst + static_cast<uint32_t>(i));
        EXPECT_EQ(ByValue(status.nControlConnection), 1);
        EXPECT_NE(ByValue(status.nPpsState), 0);
        EXPECT_NE(ByValue(status.nZdaState), 0);
        EXPECT_NE(ByValue(status.nCtdState), 0);
        EXPECT_NEAR(ByValue(status.fRefractiveIndex), 1.34f, 0.003f);
    }
    // The status may show the new connection a little later, so it is polled again until it does.
    // The packet number moves on by an unknown amount here, which is why it is checked before
    // this.
    EXPECT_TRUE(WaitFor(
        [&]
        {
            console.PollStatus(status, nReplyId, nError);
            return status.nDataConnection == 1;
        }));
}

// A request the head does not know is skipped; the next request is answered.
TEST(HeadSimEndToEnd, AnUnknownRequestIsSkippedAndTheNextAnswered)
{
    RunningSimulator simulator(FastOptions(ADDRESS_UNKNOWN_REQUEST));
    ASSERT_TRUE(simulator.IsRunning()) << simulator.GetError();
    TestConsole console(ADDRESS_UNKNOWN_REQUEST, simulator->GetPorts(1));
    ASSERT_TRUE(console.ConnectControl());
    // id 0x0B99, version 1, header size 10, 3 payload bytes, then the 3 bytes.
    const uint8_t request[] = {0x99, 0x0B, 0x01, 0x00, 0x0A, 0x00, 0x03,
                               0x00, 0x00, 0x00, 0xAA, 0xBB, 0xCC};
    // The 13 bytes are a 10-byte header and 3 bytes of payload, with the low byte of each number
    // first. The head has to skip the payload as well, or 0xAA, 0xBB and 0xCC would be read as the
    // start of the next request.
    ASSERT_TRUE(console.Control().SendBytes(request, sizeof(request)));
    NRSensorStatus status;
    uint16_t nReplyId = 0, nError = 0;
    EXPECT_TRUE(console.PollStatus(status, nReplyId, nError));
    // No wait is needed: both requests came over one connection, and the answer to the second
    // shows that the first has been dealt with.
    EXPECT_EQ(simulator->GetCounters(1).nUnknownRequests, 1u);
    EXPECT_TRUE(Contains(simulator->GetEventLines(), "unknown request id 0x0B99"));
}

// A console that does not acknowledge slows the head to one packet per acknowledgement time-out;
// one that reads late gets the newest lines.
TEST(HeadSimEndToEnd, MissingAcknowledgementsAndSlowReadsAreCounted)
{
    HeadSimOptions options = FastOptions(ADDRESS_SLOW_CONSOLE);
    options.bAutostart = true;
    options.nAckTimeoutMs = 400; // four packets' worth of lines: more than a packet holds
    RunningSimulator simulator(options);
    ASSERT_TRUE(simulator.IsRunning()) << simulator.GetError();
    TestConsole console(ADDRESS_SLOW_CONSOLE, simulator->GetPorts(1));
    ASSERT_TRUE(console.ConnectData());
    // The false argument leaves the packet unacknowledged, so the head holds back the next one
    // until its 400 ms have passed.
    ASSERT_TRUE(console.ReceiveLaserPacket(false).bComplete);
    ASSERT_TRUE(console.ReceiveLaserPacket(false).bComplete);
    EXPECT_TRUE(WaitFor([&] { return simulator->GetCounters(1).nAcksMissed >= 1u; }));
    // Lines go on being produced during the time-out, and those that no longer fit into the next
    // packet are dropped and counted.
    EXPECT_TRUE(WaitFor([&] { return simulator->GetCounters(1).nScanLinesDropped > 0u; }));
    // The console has acknowledged nothing, so any other value would mean that a time-out was
    // counted as an acknowledgement.
    EXPECT_EQ(simulator->GetCounters(1).nAcksReceived, 0u);
}

TEST(HeadSimEndToEnd, APortInUseFailsTheStartAndLeavesNothingRunning)
{
    HeadSimOptions options = FastOptions(ADDRESS_PORT_IN_USE);
    options.ports = HeadSimOptions().ports;
    options.bHeadEnabled = {true, true};
    RunningSimulator first(options);
    ASSERT_TRUE(first.IsRunning()) << first.GetError();
    // The second simulator asks only for head 2, whose ports the first one holds on the same
    // address, so the error has to name that head.
    options.bHeadEnabled = {false, true};
    HeadSimulator second(options);
    std::string strError;
    EXPECT_FALSE(second.Start(strError));
    EXPECT_NE(strError.find("head 2"), std::string::npos) << strError;
    // A failed start must not leave a half-running simulator behind.
    EXPECT_FALSE(second.IsRunning());
    // The first one still serves.
    TestConsole console(ADDRESS_PORT_IN_USE, first->GetPorts(2));
    ASSERT_TRUE(console.ConnectControl());
    NRSensorStatus status;
    uint16_t nReplyId = 0, nError = 0;
    EXPECT_TRUE(console.PollStatus(status, nReplyId, nError));
}

TEST(HeadSimEndToEnd, AnAddressOutsideLoopbackIsRefused)
{
    // A private network address, the wildcard for all interfaces, another private address and a
    // text that is no address: each must be refused before anything listens.
    for (const char* pchAddress : {"192.168.168.130", "0.0.0.0", "10.1.2.3", "not-an-address"})
    {
        HeadSimOptions options = FastOptions(ADDRESS_END_TO_END);
        options.strAddress = pchAddress;
        HeadSimulator simulator(options);
        std::string strError;
        EXPECT_FALSE(simulator.Start(strError)) << pchAddress;
        // The message has to give the reason, so that a start that failed for another cause, such
        // as a port in use, does not pass.
        EXPECT_NE(strError.find("loopback"), std::string::npos) << strError;
    }
}
