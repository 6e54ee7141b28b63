// Every fault the simulator can inject, as a console's client sees it.

#include "HeadSimTestConsole.h"
#include "PackedValue.h"

#include "protocol/LaserPacketCheck.h"
#include "protocol/NRLaserPktParmInfo.h"
#include "tools/headsim/SimulatedHead.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

using namespace headsimtest;

namespace
{

// Streaming at once on head 1, the fault after nFaultAfter normal exchanges.
HeadSimOptions FaultOptions(const char* pchAddress, uint32_t nFaultAfter)
{
    // With autostart a console that only connects its data socket gets packets, without sending a
    // configuration first. The count covers normal exchanges before the fault: with 1 the first
    // packet or status reply is normal and the second is hit, with 0 the first one is hit already.
    HeadSimOptions options = FastOptions(pchAddress);
    options.bAutostart = true;
    options.faults.nFaultAfter = nFaultAfter;
    return options;
}

NRLaserPktParmInfo ParmOf(const LaserPacket& packet)
{
    NRLaserPktParmInfo parm;
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void. After a failed read the test goes on and the later checks on the block fail too.
    EXPECT_TRUE(ReadLaserPktParmInfo(packet.payload.data(),
                                     static_cast<uint32_t>(packet.payload.size()), parm));
    return parm;
}

} // namespace

TEST(HeadSimFault, CloseMidPayloadBreaksTheSecondPacketAndTheHeadAcceptsAgain)
{
    HeadSimOptions options = FaultOptions(ADDRESS_FAULT_CLOSE_MID, 1);
    options.faults.bCloseMidPayload = true;
    RunningSimulator simulator(options);
    ASSERT_TRUE(simulator.IsRunning()) << simulator.GetError();
    // The second round shows two things: the head accepts a new connection after breaking the
    // first, and the count of normal packets starts again with each connection, so the first
    // packet is whole once more.
    for (int nRound = 1; nRound <= 2; ++nRound)
    {
        TestConsole console(ADDRESS_FAULT_CLOSE_MID, simulator->GetPorts(1));
        ASSERT_TRUE(console.ConnectData());
        EXPECT_TRUE(console.ReceiveLaserPacket().bComplete) << "round " << nRound;
        const LaserPacket broken = console.ReceiveLaserPacket();
        // The header arrives intact with the usual id; only the payload is cut short.
        EXPECT_EQ(ByValue(broken.header.nID), PKT_ID_LASER_DATA);
        EXPECT_FALSE(broken.bComplete);
        // Closing a TCP connection can reach the peer as an orderly end or as a reset, depending
        // on timing and unread data, so both codes are accepted.
        EXPECT_TRUE(broken.nErrorCode == SOCK_ERR_CLOSED || broken.nErrorCode == SOCK_ERR_CONNRESET)
            << broken.nErrorCode;
        console.Data().Disconnect();
    }
    // One fault for each of the two rounds.
    EXPECT_EQ(simulator->GetCounters(1).nFaultsInjected, 2u);
}

TEST(HeadSimFault, UnknownPacketIdArrivesOnTheDataSocket)
{
    HeadSimOptions options = FaultOptions(ADDRESS_FAULT_UNKNOWN_ID, 1);
    options.faults.bUnknownPacketId = true;
    RunningSimulator simulator(options);
    ASSERT_TRUE(simulator.IsRunning()) << simulator.GetError();
    TestConsole console(ADDRESS_FAULT_UNKNOWN_ID, simulator->GetPorts(1));
    ASSERT_TRUE(console.ConnectData());
    EXPECT_TRUE(console.ReceiveLaserPacket().bComplete);
    const LaserPacket packet = console.ReceiveLaserPacket();
    // No socket error: the header came through properly and the packet is incomplete only because
    // its id is not the laser data id.
    EXPECT_EQ(packet.nErrorCode, 0);
    EXPECT_EQ(ByValue(packet.header.nID), SimulatedHead::UNKNOWN_PACKET_ID);
    EXPECT_FALSE(packet.bComplete);
}

TEST(HeadSimFault, ZeroLengthPayloadIsAnnounced)
{
    // With no normal packet allowed, the first header already announces the empty payload.
    HeadSimOptions options = FaultOptions(ADDRESS_FAULT_ZERO_PAYLOAD, 0);
    options.faults.bZeroLengthPayload = true;
    RunningSimulator simulator(options);
    ASSERT_TRUE(simulator.IsRunning()) << simulator.GetError();
    TestConsole console(ADDRESS_FAULT_ZERO_PAYLOAD, simulator->GetPorts(1));
    ASSERT_TRUE(console.ConnectData());
    const LaserPacket packet = console.ReceiveLaserPacket();
    EXPECT_EQ(ByValue(packet.header.nID), PKT_ID_LASER_DATA);
    EXPECT_EQ(ByValue(packet.header.nPayloadSize), 0u);
    // The id is the normal one and only the size is zero. The console reports this as a closed
    // connection, so the packet does not count as complete.
    EXPECT_EQ(packet.nErrorCode, SOCK_ERR_CLOSED);
    EXPECT_FALSE(packet.bComplete);
}

// Half a payload, a pause longer than the client's receive time-out, then the rest.
TEST(HeadSimFault, StalledPayloadTimesOutHalfWayAndThenResumes)
{
    HeadSimOptions options = FaultOptions(ADDRESS_FAULT_STALL, 0);
    options.faults.bStallPayload = true;
    options.faults.nStallMs = 1200;
    RunningSimulator simulator(options);
    ASSERT_TRUE(simulator.IsRunning()) << simulator.GetError();
    // The receive time-out of 300 ms is well below the stall of 1200 ms, so the read of the
    // payload has to time out while the head is pausing.
    TestConsole console(ADDRESS_FAULT_STALL, simulator->GetPorts(1), 300);
    ASSERT_TRUE(console.ConnectData());
    NRPacketHeader header;
    uint16_t nError = 0;
    // The header is read by hand here, not through ReceiveLaserPacket(), so that the test can see
    // both halves of the payload separately.
    ASSERT_TRUE(console.Data().ReceiveExact(&header, TCPClient::HEADER_SIZE, nError));
    ASSERT_EQ(nError, 0);
    ASSERT_EQ(ByValue(header.nID), PKT_ID_LASER_DATA);
    std::vector<uint8_t> payload(header.nPayloadSize);
    // ReceiveExact() returns true even though only part of the data came; the time-out shows only
    // in nError. Callers must look at both.
    EXPECT_TRUE(console.Data().ReceiveExact(payload.data(), payload.size(), nError))
        << "part of the payload arrived";
    EXPECT_EQ(nError, SOCK_ERR_TIMEDOUT);
    // The rest follows once the stall is over.
    const size_t nRest = payload.size() - payload.size() / 2;
    // Taking the half away from the size, rather than halving again, keeps the odd byte: of 101
    // bytes, 50 come before the stall and 51 after it.
    std::vector<uint8_t> rest(nRest);
    bool bGotRest = false;
    // After the first time-out about 900 ms of the stall remain, so some tries of 300 ms come back
    // empty. Twenty tries leave ample room. A try counts only with nError 0, since a true result
    // alone can mean partial data.
    for (int i = 0; i < 20 && !bGotRest; ++i)
        bGotRest = console.Data().ReceiveExact(rest.data(), rest.size(), nError) && nError == 0;
    EXPECT_TRUE(bGotRest);
    EXPECT_EQ(simulator->GetCounters(1).nFaultsInjected, 1u);
}

TEST(HeadSimFault, StatusRequestsGoUnansweredAfterTheFirstReplies)
{
    HeadSimOptions options = FaultOptions(ADDRESS_FAULT_NO_STATUS, 2);
    options.faults.bNoStatusReply = true;
    RunningSimulator simulator(options);
    ASSERT_TRUE(simulator.IsRunning()) << simulator.GetError();
    // The short receive time-out keeps the one unanswered poll from holding up the test.
    TestConsole console(ADDRESS_FAULT_NO_STATUS, simulator->GetPorts(1), 300);
    ASSERT_TRUE(console.ConnectControl());
    NRSensorStatus status;
    uint16_t nReplyId = 0, nError = 0;
    EXPECT_TRUE(console.PollStatus(status, nReplyId, nError));
    EXPECT_TRUE(console.PollStatus(status, nReplyId, nError));
    // The limit of 2 has been used up by the two polls above, so the third gets silence rather
    // than a wrong answer, and the console sees a time-out.
    EXPECT_FALSE(console.PollStatus(status, nReplyId, nError));
    EXPECT_EQ(nError, SOCK_ERR_TIMEDOUT);
    // The head counts in its own time, so the test waits for the third request to be counted
    // before it compares the replies. Three requests against two replies shows that the request
    // was read and deliberately left unanswered.
    EXPECT_TRUE(WaitFor([&] { return simulator->GetCounters(1).nStatusRequests == 3u; }));
    EXPECT_EQ(simulator->GetCounters(1).nStatusReplies, 2u);
}

TEST(HeadSimFault, StatusRequestIsAnsweredWithAnotherId)
{
    HeadSimOptions options = FaultOptions(ADDRESS_FAULT_WRONG_STATUS, 1);
    options.faults.bWrongStatusId = true;
    RunningSimulator simulator(options);
    ASSERT_TRUE(simulator.IsRunning()) << simulator.GetError();
    TestConsole console(ADDRESS_FAULT_WRONG_STATUS, simulator->GetPorts(1));
    ASSERT_TRUE(console.ConnectControl());
    NRSensorStatus status;
    uint16_t nReplyId = 0, nError = 0;
    EXPECT_TRUE(console.PollStatus(status, nReplyId, nError));
    EXPECT_EQ(nReplyId, PKT_ID_SENSOR_STATUS_ACK);
    // The poll fails although the socket reports no error: a reply did arrive, but under the
    // calibration id. The pair of nError and nReplyId is what tells this case from a missing
    // reply.
    EXPECT_FALSE(console.PollStatus(status, nReplyId, nError));
    EXPECT_EQ(nError, 0);
    EXPECT_EQ(nReplyId, PKT_ID_SENSOR_CAL_ACK);
}

TEST(HeadSimFault, RefusedDataPortKeepsTheConsoleRetryingWhileControlWorks)
{
    HeadSimOptions options = FaultOptions(ADDRESS_FAULT_REFUSE_DATA, 0);
    // The default ports are fixed numbers, 2001 for the data of head 1. The test needs a definite
    // number to connect to, as nobody listens there.
    options.ports = HeadSimOptions().ports;
    options.faults.bRefuseDataPort = true;
    RunningSimulator simulator(options);
    ASSERT_TRUE(simulator.IsRunning()) << simulator.GetError();
    TestConsole console(ADDRESS_FAULT_REFUSE_DATA, simulator->GetPorts(1));
    const auto tStart = std::chrono::steady_clock::now();
    EXPECT_FALSE(console.ConnectData(400)) << "nobody listens on the data port";
    // The bound is 50 ms under the 400 ms given to ConnectData(), which leaves some slack for
    // timing. A single refused connect on loopback would return far sooner.
    EXPECT_GE(std::chrono::steady_clock::now() - tStart, std::chrono::milliseconds(350))
        << "the refused connect was retried until given up";
    ASSERT_TRUE(console.ConnectControl());
    NRSensorStatus status;
    uint16_t nReplyId = 0, nError = 0;
    EXPECT_TRUE(console.PollStatus(status, nReplyId, nError));
    // The status is answered normally and says that no data connection exists, so the fault is
    // confined to the data port.
    EXPECT_EQ(ByValue(status.nDataConnection), 0);
}

TEST(HeadSimFault, DroppedDataPortClosesAfterTheFirstPackets)
{
    // The first two packets are whole; the third receive finds the connection gone.
    HeadSimOptions options = FaultOptions(ADDRESS_FAULT_DROP_DATA, 2);
    options.faults.bDropDataPort = true;
    RunningSimulator simulator(options);
    ASSERT_TRUE(simulator.IsRunning()) << simulator.GetError();
    TestConsole console(ADDRESS_FAULT_DROP_DATA, simulator->GetPorts(1));
    ASSERT_TRUE(console.ConnectData());
    EXPECT_TRUE(console.ReceiveLaserPacket().bComplete);
    EXPECT_TRUE(console.ReceiveLaserPacket().bComplete);
    const LaserPacket packet = console.ReceiveLaserPacket();
    EXPECT_TRUE(packet.nErrorCode == SOCK_ERR_CLOSED || packet.nErrorCode == SOCK_ERR_CONNRESET)
        << packet.nErrorCode;
    EXPECT_FALSE(packet.bComplete);
    // With no normal packets allowed a connection is dropped at once.
    HeadSimOptions atOnce = FaultOptions(ADDRESS_FAULT_DROP_DATA, 0);
    atOnce.faults.bDropDataPort = true;
    // The first simulator has to stop before the second one starts on the same address.
    simulator->Stop();
    RunningSimulator second(atOnce);
    ASSERT_TRUE(second.IsRunning()) << second.GetError();
    TestConsole late(ADDRESS_FAULT_DROP_DATA, second->GetPorts(1));
    // The connect itself still succeeds, unlike with a refused data port; the drop shows only at
    // the first receive.
    ASSERT_TRUE(late.ConnectData());
    const LaserPacket none = late.ReceiveLaserPacket();
    EXPECT_TRUE(none.nErrorCode == SOCK_ERR_CLOSED || none.nErrorCode == SOCK_ERR_CONNRESET)
        << none.nErrorCode;
}

TEST(HeadSimFault, OversizePayloadAnnouncesFarMoreThanFollows)
{
    // The first packet is left normal so that its dimensions can be compared with those of the
    // oversize one.
    HeadSimOptions options = FaultOptions(ADDRESS_FAULT_OVERSIZE, 1);
    options.faults.bOversizePayload = true;
    RunningSimulator simulator(options);
    ASSERT_TRUE(simulator.IsRunning()) << simulator.GetError();
    TestConsole console(ADDRESS_FAULT_OVERSIZE, simulator->GetPorts(1));
    ASSERT_TRUE(console.ConnectData());
    const LaserPacket normal = console.ReceiveLaserPacket();
    ASSERT_TRUE(normal.bComplete);
    const LaserPacket oversize = console.ReceiveLaserPacket();
    EXPECT_EQ(ByValue(oversize.header.nID), PKT_ID_LASER_DATA);
    EXPECT_EQ(ByValue(oversize.header.nPayloadSize), SimulatedHead::OVERSIZE_PAYLOAD_SIZE);
    EXPECT_GT(ByValue(oversize.header.nPayloadSize), MAX_TEST_PAYLOAD)
        << "beyond any bound a console sets";
    // The console does not read a payload beyond its bound, so the stream still stands directly
    // behind the header. That is why the parameter block can be read next by hand.
    EXPECT_FALSE(oversize.bComplete);
    // What follows is an ordinary parameter block with an ordinary size.
    NRLaserPktParmInfo parm;
    uint16_t nError = 0;
    ASSERT_TRUE(console.Data().ReceiveExact(&parm, sizeof(parm), nError));
    EXPECT_EQ(nError, 0);
    // A head that is behind sends fuller packets: the block has the normal packet's dimensions
    // and the same data size per scan line.
    NRLaserPktParmInfo normalParm;
    // The size is checked before the copy, since memcpy would otherwise read past the end of a
    // short payload.
    ASSERT_GE(normal.payload.size(), sizeof(normalParm));
    std::memcpy(&normalParm, normal.payload.data(), sizeof(normalParm));
    // With zero scan lines both products below would be zero or meaningless and the comparison
    // would prove nothing.
    ASSERT_GT(ByValue(normalParm.nScanLineCount), 0);
    EXPECT_EQ(ByValue(parm.nPtsPerScanLine), ByValue(normalParm.nPtsPerScanLine));
    EXPECT_EQ(ByValue(parm.nPtsPerLos), ByValue(normalParm.nPtsPerLos));
    // Bytes per scan line are compared by cross-multiplying, which avoids integer division. The
    // first 54 bytes of a payload come before the scan lines. If the normal packet has 2 lines in
    // 254 bytes, that is 200 bytes of lines; a later packet with 3 lines must then carry 300, as
    // 300 * 2 equals 200 * 3.
    EXPECT_EQ(ByValue(parm.nPacketDataSize) * ByValue(normalParm.nScanLineCount),
              (ByValue(normal.header.nPayloadSize) - 54u) * ByValue(parm.nScanLineCount));
    // The real size is less than a thousandth of the announced one, so a client that trusted the
    // header would wait for data that does not come.
    EXPECT_LT(54u + ByValue(parm.nPacketDataSize), ByValue(oversize.header.nPayloadSize) / 1000u);
}

TEST(HeadSimFault, ScanLinesTheRecordCannotHoldAreWellFramed)
{
    // eExpected is the verdict the protocol check must give, while nLos and nPoints are the
    // dimensions from which the exact size of the bad packet is worked out.
    struct Case
    {
        const char* pchAddress;
        HeadSimBadDims eDims;
        LaserPacketCheck eExpected;
        uint32_t nLos;
        uint32_t nPoints;
    };
    // The last two cases lie just one past what a head scans, 2501 lines of sight against 2500 and
    // 6 points against 5, so they also test the limits of the check. The first has zero points on
    // otherwise ordinary lines.
    const Case cases[] = {
        {ADDRESS_FAULT_BAD_DIMS, HeadSimBadDims::ZeroPointsPerLos, LaserPacketCheck::NoPointsPerLos,
         64, 0},
        {ADDRESS_FAULT_BAD_DIMS, HeadSimBadDims::TooManyLos, LaserPacketCheck::TooManyLos, 2501, 1},
        {ADDRESS_FAULT_BAD_DIMS, HeadSimBadDims::TooManyPoints, LaserPacketCheck::TooManyPoints, 64,
         6},
    };
    for (const Case& c : cases)
    {
        // The simulator belongs to one pass of the loop and is gone before the next pass starts
        // another on the same address.
        HeadSimOptions options = FaultOptions(c.pchAddress, 1);
        options.faults.eBadDims = c.eDims;
        RunningSimulator simulator(options);
        ASSERT_TRUE(simulator.IsRunning()) << simulator.GetError();
        TestConsole console(c.pchAddress, simulator->GetPorts(1));
        ASSERT_TRUE(console.ConnectData());
        const LaserPacket good = console.ReceiveLaserPacket();
        ASSERT_TRUE(good.bComplete);
        // The normal packet first shows that the check accepts this head's ordinary data.
        EXPECT_EQ(CheckLaserPacket(ParmOf(good), ByValue(good.header.nPayloadSize)),
                  LaserPacketCheck::Representable);
        // Two bad packets in a row: the second can only be read if the size of the first was exact
        // to the byte, since the next header starts right behind it.
        for (int i = 0; i < 2; ++i)
        {
            const LaserPacket bad = console.ReceiveLaserPacket();
            ASSERT_TRUE(bad.bComplete) << bad.nErrorCode;
            const NRLaserPktParmInfo parm = ParmOf(bad);
            EXPECT_EQ(CheckLaserPacket(parm, ByValue(bad.header.nPayloadSize)), c.eExpected);
            EXPECT_EQ(ByValue(parm.nPtsPerLos), c.nPoints);
            // The announced size must equal the 54 leading bytes plus the line count times the
            // size of one raw line with the bad dimensions.
            EXPECT_EQ(ByValue(bad.header.nPayloadSize),
                      54u + ByValue(parm.nScanLineCount) * GetRawScanLineSize(c.nLos, c.nPoints))
                << "the framing stays exact";
        }
    }
}

TEST(HeadSimFault, FaultBitsAreRaisedInTheStatus)
{
    HeadSimOptions options = FaultOptions(ADDRESS_FAULT_BITS, 1);
    // Two separate bits are set, so the test shows that the whole mask is passed on and not just a
    // flag.
    options.faults.nFaultBits = 0x0005;
    RunningSimulator simulator(options);
    ASSERT_TRUE(simulator.IsRunning()) << simulator.GetError();
    TestConsole console(ADDRESS_FAULT_BITS, simulator->GetPorts(1));
    ASSERT_TRUE(console.ConnectControl());
    NRSensorStatus status;
    uint16_t nReplyId = 0, nError = 0;
    ASSERT_TRUE(console.PollStatus(status, nReplyId, nError));
    // The first poll is the one normal exchange and shows a clean mask before the bits appear in
    // the second.
    EXPECT_EQ(ByValue(status.nFaultBits), 0);
    ASSERT_TRUE(console.PollStatus(status, nReplyId, nError));
    EXPECT_EQ(ByValue(status.nFaultBits), 0x0005);
    // Raising fault bits must leave the initialised state alone; the next test checks the opposite
    // case.
    EXPECT_EQ(ByValue(status.nSystemInitState), 1);
}

TEST(HeadSimFault, InitialisedByteIsCleared)
{
    HeadSimOptions options = FaultOptions(ADDRESS_FAULT_NOT_INIT, 0);
    options.faults.bClearInitialised = true;
    RunningSimulator simulator(options);
    ASSERT_TRUE(simulator.IsRunning()) << simulator.GetError();
    TestConsole console(ADDRESS_FAULT_NOT_INIT, simulator->GetPorts(1));
    ASSERT_TRUE(console.ConnectControl());
    NRSensorStatus status;
    uint16_t nReplyId = 0, nError = 0;
    ASSERT_TRUE(console.PollStatus(status, nReplyId, nError));
    EXPECT_EQ(ByValue(status.nSystemInitState), 0);
    EXPECT_EQ(ByValue(status.nFaultBits), 0);
}

// With the once flag a reconnected console finds a healthy head again.
TEST(HeadSimFault, OnceFaultsHitOnlyTheFirstConnection)
{
    HeadSimOptions options = FaultOptions(ADDRESS_FAULT_ONCE, 0);
    options.faults.bUnknownPacketId = true;
    options.faults.bFaultOnce = true;
    RunningSimulator simulator(options);
    ASSERT_TRUE(simulator.IsRunning()) << simulator.GetError();
    {
        TestConsole console(ADDRESS_FAULT_ONCE, simulator->GetPorts(1));
        ASSERT_TRUE(console.ConnectData());
        // The limit of 0 makes the very first packet of the first connection the faulty one.
        EXPECT_EQ(console.ReceiveLaserPacket().header.nID, SimulatedHead::UNKNOWN_PACKET_ID);
        console.Data().Disconnect();
    }
    TestConsole console(ADDRESS_FAULT_ONCE, simulator->GetPorts(1));
    ASSERT_TRUE(console.ConnectData());
    // Without the once flag the count would start again on this new connection and its first
    // packet would already be faulty. The counter staying at 1 confirms that no other fault was
    // injected.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(console.ReceiveLaserPacket().bComplete);
    EXPECT_EQ(simulator->GetCounters(1).nFaultsInjected, 1u);
}

TEST(HeadSimFault, FaultsCanBeLimitedToOneHead)
{
    HeadSimOptions options = FaultOptions(ADDRESS_FAULT_HEAD, 0);
    options.bHeadEnabled = {true, true};
    options.faults.bWrongStatusId = true;
    // Both heads run with the same fault options, so only this number can make their answers
    // differ.
    options.faults.nFaultHead = 2;
    RunningSimulator simulator(options);
    ASSERT_TRUE(simulator.IsRunning()) << simulator.GetError();
    NRSensorStatus status;
    uint16_t nReplyId = 0, nError = 0;
    TestConsole head1(ADDRESS_FAULT_HEAD, simulator->GetPorts(1));
    ASSERT_TRUE(head1.ConnectControl());
    // Head 1 must answer normally although the limit of 0 would hit the first reply if the fault
    // applied to it.
    EXPECT_TRUE(head1.PollStatus(status, nReplyId, nError));
    TestConsole head2(ADDRESS_FAULT_HEAD, simulator->GetPorts(2));
    ASSERT_TRUE(head2.ConnectControl());
    // The same first poll on head 2 gets the calibration id.
    EXPECT_FALSE(head2.PollStatus(status, nReplyId, nError));
    EXPECT_EQ(nReplyId, PKT_ID_SENSOR_CAL_ACK);
}
