// The data channel against a scripted head on loopback: decoding and hand-off, the failure
// table, one deadline per packet, a head that stops reading, packets the record cannot hold,
// replay mode, the replay hand-off, stopping, and packets faster than the pass. Addresses
// 127.0.3.10 - 127.0.3.59, 127.0.6.60 - 127.0.6.69 and 127.0.200.1.

#include "CommTestSupport.h"
#include "LaserFixtures.h"
#include "common/ConsoleTexts.h"
#include "common/TextFormat.h"

#include "comm/DataComm.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <numeric>
#include <ostream>
#include <thread>

using namespace commtest;

namespace
{

class DataCommTest : public ::testing::Test
{
protected:
    std::unique_ptr<DataComm> MakeChannel(uint32_t nPort = 2001, CommTiming timing = FastTiming())
    {
        return std::make_unique<DataComm>(m_log, m_services, nPort, &m_display, &m_displayLock,
                                          timing);
    }

    // Opens the channel for the address and asks it to connect.
    void Connect(DataComm& channel, const std::string& strAddress)
    {
        ASSERT_TRUE(channel.Open(strAddress));
        channel.RequestConnect(false);
    }

    RecordingLog m_log;
    FakeConsoleServices m_services;
    Semaphore m_displayLock;
    RecordingDisplay m_display{&m_displayLock};
    FakeArchiveSink m_sink;
    IntegrityCounters m_counters;
};

struct PacketIdCase
{
    uint16_t nId;
    const char* pchAddress;
};

// Test names show the case, not the bytes of its record.
void PrintTo(const PacketIdCase& testCase, std::ostream* pStream)
{
    *pStream << testCase.pchAddress;
}

class DataCommPacketIdTest : public DataCommTest, public ::testing::WithParamInterface<PacketIdCase>
{
};

// Both laser data ids are taken alike: every scan line of a packet reaches the display in order,
// the last one flagged, under the display lock, with its time reported and archived.
TEST_P(DataCommPacketIdTest, FourLinePacketReachesDisplayArchiveAndClockInOrder)
{
    const PacketIdCase testCase = GetParam();
    std::vector<uint8_t> ack(10);
    std::atomic<bool> bAckRead{false};
    ScriptedServer server(testCase.pchAddress, 2001,
                          [&](ScriptedPeer& peer, int)
                          {
                              peer.Write(PacketL2P1(4, 10, testCase.nId));
                              bAckRead = peer.Read(ack.data(), ack.size());
                              peer.HoldUntilStopped();
                          });
    ASSERT_TRUE(server.IsListening());
    m_sink.m_bEnabled1 = true;
    auto channel = MakeChannel();
    channel->SetArchiveSink(&m_sink);
    Connect(*channel, testCase.pchAddress);

    ASSERT_TRUE(WaitUntil([&] { return m_display.GetCount() >= 4 && bAckRead.load(); }));
    EXPECT_EQ(ack, HexBytes(ACK_HEX));
    const auto lines = m_display.GetLines();
    ASSERT_EQ(lines.size(), 4u);
    for (uint16_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i].nIndex, i);
        EXPECT_EQ(lines[i].bLast, i == 3);
        EXPECT_TRUE(lines[i].bLockHeld);
        EXPECT_EQ(lines[i].nLos, 2u);
        EXPECT_EQ(lines[i].nPoints, 1u);
        EXPECT_EQ(lines[i].nSecond, 10 + i);
        EXPECT_EQ(lines[i].nIntensity00, 1000 + i);
    }
    EXPECT_EQ(m_services.GetSeconds(1), (std::vector<int>{10, 11, 12, 13}));
    EXPECT_EQ(m_sink.GetLines(),
              (std::vector<std::pair<int, int>>{{1, 10}, {1, 11}, {1, 12}, {1, 13}}));
    EXPECT_EQ(channel->GetScanLineCount(), 4);
    EXPECT_EQ(channel->GetLastScanLineCount(), 4);
    EXPECT_TRUE(channel->IsConnected());
    EXPECT_TRUE(m_log.Entries().empty());
    channel->Stop();
}

INSTANTIATE_TEST_SUITE_P(LaserIds, DataCommPacketIdTest,
                         ::testing::Values(PacketIdCase{0x0B03, "127.0.3.10"},
                                           PacketIdCase{0x0B05, "127.0.3.11"}),
                         [](const ::testing::TestParamInfo<PacketIdCase>& item)
                         { return item.param.nId == 0x0B03 ? "Id0B03" : "Id0B05"; });

// Archiving off for the head: lines go to the display but not to the writer; the count still
// follows every decoded line (it counts lines since the last close, archived or not).
TEST_F(DataCommTest, ArchiveOffLinesAreCountedButNotArchived)
{
    ScriptedServer server("127.0.3.12", 2002,
                          [&](ScriptedPeer& peer, int)
                          {
                              peer.Write(PacketL2P1(3, 20));
                              peer.HoldUntilStopped();
                          });
    ASSERT_TRUE(server.IsListening());
    m_sink.m_bEnabled1 = true; // head 1's switch does not apply to head 2's channel
    auto channel = MakeChannel(2002);
    channel->SetArchiveSink(&m_sink);
    channel->SetIntegrityCounters(&m_counters);
    Connect(*channel, "127.0.3.12");

    ASSERT_TRUE(WaitUntil([&] { return m_display.GetCount() >= 3; }));
    EXPECT_TRUE(m_sink.GetLines().empty());
    // Counted for head 2, each line decoded, shown and dropped with archiving off.
    const HeadIntegrityCounters head2 = m_counters.Snapshot(2);
    EXPECT_EQ(head2[IntegrityCount::PacketsReceived], 1u);
    EXPECT_EQ(head2[IntegrityCount::LinesReceived], 3u);
    EXPECT_EQ(head2[IntegrityCount::LinesDecoded], 3u);
    EXPECT_EQ(head2[IntegrityCount::LinesShown], 3u);
    EXPECT_EQ(head2[IntegrityCount::DropArchiveOff], 3u);
    EXPECT_EQ(head2[IntegrityCount::LinesDecoded],
              head2[IntegrityCount::LinesArchived] + head2.ArchiveDrops());
    EXPECT_EQ(m_counters.Snapshot(1)[IntegrityCount::LinesReceived], 0u);
    EXPECT_EQ(channel->GetScanLineCount(), 3);
    EXPECT_EQ(m_services.GetSeconds(2), (std::vector<int>{20, 21, 22}));
    EXPECT_EQ(channel->TakeScanLineCount(), 3);
    EXPECT_EQ(channel->GetScanLineCount(), 0);
}

// The count is 16 bits wide and wraps; a channel without a display decodes all the same.
TEST_F(DataCommTest, ScanLineCountWrapsAt16Bits)
{
    constexpr int PACKETS = 65;
    constexpr uint16_t LINES = 1010; // 65 x 1010 = 65650 = 65536 + 114
    std::atomic<int> nAcks{0};
    ScriptedServer server("127.0.3.14", 2001,
                          [&](ScriptedPeer& peer, int)
                          {
                              const std::vector<uint8_t> packet = PacketL2P1(LINES, 0);
                              std::vector<uint8_t> ack(10);
                              for (int i = 0; i < PACKETS; ++i)
                              {
                                  if (!peer.Write(packet) || !peer.Read(ack.data(), ack.size()))
                                      return;
                                  ++nAcks;
                              }
                              peer.HoldUntilStopped();
                          });
    ASSERT_TRUE(server.IsListening());
    DataComm channel(m_log, m_services, 2001, nullptr, nullptr, FastTiming());
    Connect(channel, "127.0.3.14");
    ASSERT_TRUE(WaitUntil([&] { return nAcks.load() == PACKETS; }));
    // The last packet is acknowledged before it is decoded.
    ASSERT_TRUE(WaitUntil([&] { return channel.GetScanLineCount() == 114; }));
    EXPECT_EQ(channel.GetLastScanLineCount(), LINES);
    EXPECT_TRUE(m_log.Entries().empty());
}

// The payload buffer grows for a larger packet and is reused for a smaller one after it.
TEST_F(DataCommTest, PacketsOfDifferentSizesFollowEachOther)
{
    ScriptedServer server(
        "127.0.3.13", 2001,
        [&](ScriptedPeer& peer, int)
        {
            std::vector<uint8_t> ack(10);
            for (const auto& packet : {PacketL2P1(1, 1), PacketL2P1(4, 2), PacketL2P1(2, 6)})
            {
                peer.Write(packet);
                if (!peer.Read(ack.data(), ack.size()))
                    return;
            }
            peer.HoldUntilStopped();
        });
    ASSERT_TRUE(server.IsListening());
    auto channel = MakeChannel();
    Connect(*channel, "127.0.3.13");

    ASSERT_TRUE(WaitUntil([&] { return m_display.GetCount() >= 7; }));
    std::vector<int> seconds;
    std::vector<bool> lasts;
    for (const auto& line : m_display.GetLines())
    {
        seconds.push_back(line.nSecond);
        lasts.push_back(line.bLast);
    }
    EXPECT_EQ(seconds, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(lasts, (std::vector<bool>{true, false, false, false, true, false, true}));
    EXPECT_EQ(channel->GetScanLineCount(), 7);
}

// A head sending one-line packets far faster than one per pass (50 a second against a pass of
// 400 ms) has each of them read, decoded and acknowledged as it comes: the pass is the pause of
// a quiet link, no cap on the intake. The head sends every packet on its time and waits for its
// acknowledgement no longer than half a pass.
TEST_F(DataCommTest, OneLinePacketsFasterThanThePassAreEachAcknowledgedAtOnce)
{
    constexpr int PACKETS = 25;
    constexpr auto PACKET_INTERVAL = std::chrono::milliseconds(20);
    CommTiming timing = FastTiming();
    timing.nDataPassMs = 400;
    std::atomic<int> nAcked{0};
    std::atomic<int> nFirstLate{-1};
    ScriptedServer server(
        "127.0.3.41", 2001,
        [&](ScriptedPeer& peer, int nConnection)
        {
            if (nConnection > 0)
                return peer.HoldUntilStopped();
            std::vector<uint8_t> ack(10);
            auto tNext = std::chrono::steady_clock::now();
            for (int i = 0; i < PACKETS; ++i)
            {
                std::this_thread::sleep_until(tNext);
                tNext += PACKET_INTERVAL;
                peer.Write(PacketL2P1(1, static_cast<uint8_t>(i)));
                if (!peer.Read(ack.data(), ack.size(), static_cast<int>(timing.nDataPassMs / 2)) ||
                    ack != HexBytes(ACK_HEX))
                {
                    nFirstLate = i;
                    break;
                }
                ++nAcked;
            }
            peer.HoldUntilStopped();
        });
    ASSERT_TRUE(server.IsListening());
    auto channel = MakeChannel(2001, timing);
    channel->SetIntegrityCounters(&m_counters);
    Connect(*channel, "127.0.3.41");

    ASSERT_TRUE(WaitUntil([&] { return nAcked.load() == PACKETS || nFirstLate.load() >= 0; }));
    ASSERT_EQ(nFirstLate.load(), -1) << "the first acknowledgement later than half a pass";
    ASSERT_TRUE(WaitUntil([&] { return m_display.GetCount() >= PACKETS; }));
    std::vector<int> seconds;
    for (const auto& line : m_display.GetLines())
    {
        EXPECT_TRUE(line.bLast);
        seconds.push_back(line.nSecond);
    }
    std::vector<int> expected(PACKETS);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(seconds, expected);
    const HeadIntegrityCounters head = m_counters.Snapshot(1);
    EXPECT_EQ(head[IntegrityCount::PacketsReceived], uint64_t{PACKETS});
    EXPECT_EQ(head[IntegrityCount::PacketsAcknowledged], uint64_t{PACKETS});
    EXPECT_EQ(head[IntegrityCount::LinesDecoded], uint64_t{PACKETS});
    EXPECT_TRUE(m_log.Entries().empty());
    channel->Stop();
}

// One packet far larger than the next does not keep its buffer: the capacity follows the
// current packet back down once it is a fraction of what the large one needed.
TEST_F(DataCommTest, PayloadBufferShrinksBackAfterAFarLargerPacket)
{
    // Twelve lines of the largest configuration, 2500 LOS x 5 points: 1.1 MB of payload.
    constexpr uint16_t LOS = 2500;
    constexpr uint8_t POINTS = 5;
    constexpr uint16_t LINES = 12;
    constexpr uint32_t LINE_BYTES = 14 + 8 * LOS + 6 * LOS * POINTS;
    std::vector<uint8_t> payload = Parm(LOS, LINES, POINTS, LINES * LINE_BYTES);
    for (uint8_t i = 0; i < LINES; ++i)
    {
        const std::vector<uint8_t> stamp = Stamp(i);
        payload.insert(payload.end(), stamp.begin(), stamp.end());
        payload.resize(payload.size() + LINE_BYTES - stamp.size(), 0);
    }
    const std::vector<uint8_t> large = LaserPacket(0x0B03, payload);
    const std::vector<uint8_t> small = PacketL2P1(4, 1);
    std::atomic<int> nAcks{0};
    ScriptedServer server("127.0.200.2", 2001,
                          [&](ScriptedPeer& peer, int)
                          {
                              std::vector<uint8_t> ack(10);
                              for (const auto* pPacket : {&large, &small})
                              {
                                  if (!peer.Write(*pPacket) || !peer.Read(ack.data(), ack.size()))
                                      return;
                                  ++nAcks;
                              }
                              peer.HoldUntilStopped();
                          });
    ASSERT_TRUE(server.IsListening());
    auto channel = MakeChannel();
    Connect(*channel, "127.0.200.2");
    ASSERT_TRUE(WaitUntil([&] { return nAcks.load() == 2; }));
    // The small packet's buffer is settled before it is acknowledged.
    EXPECT_EQ(channel->GetPayloadCapacity(), small.size() - NR_PACKET_HEADER_SIZE);
}

struct FailureCase
{
    const char* pchName;
    const char* pchAddress;
    std::function<void(ScriptedPeer&)> send; // what the head does after the connect
    std::string strExpected;                 // the one line logged at level Info
    uint32_t nReceiveTimeoutMs;
};

// Test names show the case, not the bytes of its record.
void PrintTo(const FailureCase& testCase, std::ostream* pStream)
{
    *pStream << testCase.pchName;
}

class DataCommFailureTest : public DataCommTest, public ::testing::WithParamInterface<FailureCase>
{
};

// Every failure of the data socket logs its line once, drops the connection and never
// acknowledges or decodes anything.
TEST_P(DataCommFailureTest, FailureLogsItsLineAndDropsTheConnection)
{
    const FailureCase& testCase = GetParam();
    std::atomic<bool> bSessionDone{false};
    std::atomic<bool> bAckSeen{false};
    ScriptedServer server(testCase.pchAddress, 2001,
                          [&](ScriptedPeer& peer, int nConnection)
                          {
                              if (nConnection > 0)
                                  return;
                              testCase.send(peer);
                              uint8_t ack[10];
                              bAckSeen = peer.Read(ack, sizeof(ack), 300);
                              bSessionDone = true;
                              peer.HoldUntilStopped();
                          });
    ASSERT_TRUE(server.IsListening());
    CommTiming timing = FastTiming();
    timing.nReceiveTimeoutMs = testCase.nReceiveTimeoutMs;
    auto channel = MakeChannel(2001, timing);
    Connect(*channel, testCase.pchAddress);

    ASSERT_TRUE(m_log.WaitFor(testCase.strExpected, LogLevel::Info)) << testCase.pchName;
    ASSERT_TRUE(WaitUntil([&] { return bSessionDone.load(); }));
    EXPECT_FALSE(channel->IsConnected());
    EXPECT_FALSE(bAckSeen.load());
    EXPECT_EQ(m_display.GetCount(), 0u);
    EXPECT_EQ(channel->GetScanLineCount(), 0);
    EXPECT_EQ(m_log.Entries().size(), 1u);
}

const std::vector<uint8_t> FOUR_LINES = PacketL2P1(4, 10); // 10 + 222 bytes

INSTANTIATE_TEST_SUITE_P(
    DataSocket, DataCommFailureTest,
    ::testing::Values(
        FailureCase{"UnknownId", "127.0.3.20",
                    [](ScriptedPeer& peer) { peer.Write(Header(0x0B0E, 0)); },
                    FormatText(texts::INVALID_PACKET_ID_FORMAT, 2830), 3000},
        FailureCase{"ZeroLengthPayload", "127.0.3.21",
                    [](ScriptedPeer& peer) { peer.Write(Header(0x0B03, 0)); },
                    FormatText(texts::PACKET_DATA_READ_FAILED_FORMAT, 0, 51), 3000},
        FailureCase{"CloseMidPayload", "127.0.3.22",
                    [](ScriptedPeer& peer)
                    {
                        peer.Write(FOUR_LINES.data(), 10 + 100);
                        peer.Close();
                    },
                    FormatText(texts::PACKET_DATA_READ_FAILED_FORMAT, 222, 51), 3000},
        FailureCase{"StallMidPayload", "127.0.3.23",
                    [](ScriptedPeer& peer) { peer.Write(FOUR_LINES.data(), 10 + 100); },
                    FormatText(texts::PACKET_DATA_READ_FAILED_FORMAT, 222, 10060), 200},
        FailureCase{"SilentAfterHeader", "127.0.3.24",
                    [](ScriptedPeer& peer) { peer.Write(FOUR_LINES.data(), 10); },
                    FormatText(texts::PACKET_DATA_READ_FAILED_FORMAT, 222, 10060), 200},
        FailureCase{"OversizePayload", "127.0.3.25",
                    [](ScriptedPeer& peer)
                    {
                        peer.Write(Header(0x0B03, 0x7FFFFFFF));
                        peer.Write(ParmL2P1x4());
                    },
                    "ERROR: Packet data size 2147483647 is above the limit of 67108864 bytes",
                    3000},
        FailureCase{"HeaderCutThenClose", "127.0.3.26",
                    [](ScriptedPeer& peer)
                    {
                        peer.Write(FOUR_LINES.data(), 4);
                        peer.Close();
                    },
                    FormatText(texts::PACKET_HEADER_READ_FAILED_FORMAT, 51), 3000},
        FailureCase{"HeaderCutThenStall", "127.0.3.27",
                    [](ScriptedPeer& peer) { peer.Write(FOUR_LINES.data(), 4); },
                    FormatText(texts::PACKET_HEADER_READ_FAILED_FORMAT, 10060), 200},
        FailureCase{"CloseBeforeHeader", "127.0.3.28", [](ScriptedPeer& peer) { peer.Close(); },
                    FormatText(texts::PACKET_HEADER_READ_FAILED_FORMAT, 51), 3000},
        // One deadline for the whole packet: each part 400 ms after the last, so the header is
        // whole within the time-out, the payload within a fresh one, the packet not.
        FailureCase{"SpreadOverHeaderAndPayload", "127.0.6.61",
                    [](ScriptedPeer& peer)
                    {
                        peer.Write(FOUR_LINES.data(), 1);
                        peer.Pause(400);
                        peer.Write(FOUR_LINES.data() + 1, NR_PACKET_HEADER_SIZE - 1);
                        peer.Pause(400);
                        peer.Write(FOUR_LINES.data() + NR_PACKET_HEADER_SIZE,
                                   FOUR_LINES.size() - NR_PACKET_HEADER_SIZE);
                    },
                    FormatText(texts::PACKET_DATA_READ_FAILED_FORMAT, 222, 10060), 600}),
    [](const ::testing::TestParamInfo<FailureCase>& item) { return item.param.pchName; });

// Every byte of the payload comes within the receive time-out, the whole payload far beyond it:
// the time-out holds for the message, so the head is lost while it is still trickling.
TEST_F(DataCommTest, TricklingPayloadIsALossBeforeItsLastByte)
{
    std::atomic<size_t> nBytesSent{0};
    std::atomic<bool> bStop{false};
    ScriptedServer server("127.0.200.1", 2001,
                          [&](ScriptedPeer& peer, int nConnection)
                          {
                              if (nConnection > 0)
                                  return;
                              peer.Write(FOUR_LINES.data(), 10);
                              for (size_t i = 10; i < FOUR_LINES.size() && !bStop.load(); ++i)
                              {
                                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                  if (!peer.Write(FOUR_LINES.data() + i, 1))
                                      break;
                                  nBytesSent = i + 1;
                              }
                              peer.HoldUntilStopped();
                          });
    ASSERT_TRUE(server.IsListening());
    CommTiming timing = FastTiming();
    timing.nReceiveTimeoutMs = 300; // 15 bytes' worth; the payload takes 4.4 s
    auto channel = MakeChannel(2001, timing);
    Connect(*channel, "127.0.200.1");

    ASSERT_TRUE(m_log.WaitFor(FormatText(texts::PACKET_DATA_READ_FAILED_FORMAT, 222, 10060),
                              LogLevel::Info));
    EXPECT_LT(nBytesSent.load(), FOUR_LINES.size());
    bStop = true;
    EXPECT_EQ(m_display.GetCount(), 0u);
}

// The packet's deadline starts with its first byte: a head quiet for most of the time-out
// before it still has the whole time-out for the packet.
TEST_F(DataCommTest, QuietHeadStillHasTheWholeTimeoutForItsPacket)
{
    std::atomic<int> nAcks{0};
    ScriptedServer server("127.0.6.62", 2001,
                          [&](ScriptedPeer& peer, int nConnection)
                          {
                              if (nConnection > 0)
                                  return peer.HoldUntilStopped();
                              uint8_t ack[NR_PACKET_HEADER_SIZE];
                              peer.Write(PacketL2P1(1, 30));
                              if (!peer.Read(ack, sizeof(ack)))
                                  return;
                              ++nAcks;
                              // The console waits from its acknowledgement on: 400 ms of
                              // silence, then the packet over another 400 ms.
                              const std::vector<uint8_t> packet = PacketL2P1(1, 31);
                              peer.Pause(400);
                              peer.Write(packet.data(), 1);
                              peer.Pause(400);
                              peer.Write(packet.data() + 1, packet.size() - 1);
                              if (peer.Read(ack, sizeof(ack)))
                                  ++nAcks;
                              peer.HoldUntilStopped();
                          });
    ASSERT_TRUE(server.IsListening());
    CommTiming timing = FastTiming();
    timing.nReceiveTimeoutMs = 600;
    auto channel = MakeChannel(2001, timing);
    Connect(*channel, "127.0.6.62");
    ASSERT_TRUE(WaitUntil([&] { return nAcks.load() == 2; }));
    // The acknowledgement may reach the head before the line reaches the display.
    EXPECT_TRUE(WaitUntil([&] { return m_display.GetCount() == 2u; }));
    EXPECT_TRUE(channel->IsConnected());
    EXPECT_TRUE(m_log.Entries().empty());
}

// A head that goes on sending packets but has stopped reading: the acknowledgement that cannot
// go out ends at the send deadline, and the head is lost with its line; the packets that came
// whole before are still shown.
TEST_F(DataCommTest, HeadThatStopsReadingAcknowledgementsIsLostAtTheSendDeadline)
{
    std::atomic<bool> bShrunk{false};
    ScriptedServer server(
        "127.0.6.60", 2001,
        [&](ScriptedPeer& peer, int nConnection)
        {
            if (nConnection > 0)
                return peer.HoldUntilStopped();
            bShrunk = ShrinkSendBuffer(FindConsoleSocket(peer.GetHandle()));
            peer.FeedWithoutReading(PacketL2P1(1, 30));
        },
        SMALL_RECEIVE_BUFFER);
    ASSERT_TRUE(server.IsListening());
    CommTiming timing = FastTiming();
    timing.nDataPassMs = 0; // the few hundred packets that fill the buffers, back to back
    timing.clientTiming.nSendTimeoutMs = 200;
    auto channel = MakeChannel(2001, timing);
    Connect(*channel, "127.0.6.60");

    ASSERT_TRUE(m_log.WaitFor(texts::ACKNOWLEDGE_SEND_FAILED, LogLevel::Info));
    EXPECT_TRUE(bShrunk.load());
    EXPECT_FALSE(channel->IsConnected());
    EXPECT_GT(m_display.GetCount(), 0u);
    EXPECT_EQ(m_log.Entries().size(), 1u);
}

// An announced size above the configured limit is refused before any buffer is sized for it.
TEST_F(DataCommTest, PayloadLimitIsAConstructorParameter)
{
    ScriptedServer server("127.0.3.29", 2001,
                          [&](ScriptedPeer& peer, int)
                          {
                              peer.Write(PacketL2P1(4, 10)); // 222 payload bytes
                              peer.HoldUntilStopped();
                          });
    ASSERT_TRUE(server.IsListening());
    CommTiming timing = FastTiming();
    timing.nMaxPayloadSize = 221;
    auto channel = MakeChannel(2001, timing);
    Connect(*channel, "127.0.3.29");
    EXPECT_TRUE(m_log.WaitFor("ERROR: Packet data size 222 is above the limit of 221 bytes",
                              LogLevel::Info));
    EXPECT_EQ(m_display.GetCount(), 0u);
}

// A head that sends nothing for longer than the receive time-out is quiet, not lost.
TEST_F(DataCommTest, SilenceLongerThanTheReceiveTimeoutKeepsTheConnection)
{
    std::atomic<bool> bSend{false};
    ScriptedServer server("127.0.3.30", 2001,
                          [&](ScriptedPeer& peer, int)
                          {
                              while (!bSend.load() && !peer.IsStopping())
                                  peer.Pause(2);
                              peer.Write(PacketL2P1(1, 30));
                              peer.HoldUntilStopped();
                          });
    ASSERT_TRUE(server.IsListening());
    CommTiming timing = FastTiming();
    timing.nReceiveTimeoutMs = 100;
    auto channel = MakeChannel(2001, timing);
    Connect(*channel, "127.0.3.30");
    ASSERT_TRUE(WaitUntil([&] { return channel->IsConnected(); }));

    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // five receive time-outs
    EXPECT_TRUE(channel->IsConnected());
    EXPECT_TRUE(m_log.Entries().empty());
    bSend = true;
    ASSERT_TRUE(WaitUntil([&] { return m_display.GetCount() == 1; }));
    EXPECT_TRUE(channel->IsConnected());
}

// Packets the scan-line record cannot hold are acknowledged and not decoded; one error line per
// change of their configuration, again after a good packet; the connection stays.
TEST_F(DataCommTest, UnrepresentablePacketsAreAcknowledgedAndReportedOncePerChange)
{
    const std::vector<std::vector<uint8_t>> packets = {
        // 0 points per LOS, twice (one line), then 6 points per LOS, in packets of one and of
        // two lines (a head that is behind sends fuller packets: still the same fault).
        LaserPacket(0x0B03, Concat({Parm(2, 1, 0, 42), LineL2P1(1)})),
        LaserPacket(0x0B03, Concat({Parm(2, 1, 0, 42), LineL2P1(2)})),
        LaserPacket(0x0B03, Concat({Parm(6, 1, 6, 0)})),
        LaserPacket(0x0B03, Concat({Parm(6, 2, 6, 0)})),
        // 2501 lines of sight of one point.
        LaserPacket(0x0B03, Concat({Parm(2501, 1, 1, 0)})),
        // Four lines announced, two present.
        LaserPacket(0x0B03, Concat({Parm(2, 4, 1, 168), LineL2P1(3), LineL2P1(4)})),
        // A payload shorter than the parameter block.
        LaserPacket(0x0B03, HexBytes("02 00 01 00 01 2A 00 00 00 00")),
        // A good packet, then the first bad one again.
        PacketL2P1(1, 5),
        LaserPacket(0x0B03, Concat({Parm(2, 1, 0, 42), LineL2P1(6)})),
    };
    std::atomic<int> nAcks{0};
    ScriptedServer server("127.0.3.31", 2001,
                          [&](ScriptedPeer& peer, int)
                          {
                              std::vector<uint8_t> ack(10);
                              for (const auto& packet : packets)
                              {
                                  peer.Write(packet);
                                  if (!peer.Read(ack.data(), ack.size()) ||
                                      ack != HexBytes(ACK_HEX))
                                      return;
                                  ++nAcks;
                              }
                              peer.HoldUntilStopped();
                          });
    ASSERT_TRUE(server.IsListening());
    m_sink.m_bEnabled1 = true;
    auto channel = MakeChannel();
    channel->SetArchiveSink(&m_sink);
    channel->SetIntegrityCounters(&m_counters);
    Connect(*channel, "127.0.3.31");

    ASSERT_TRUE(WaitUntil([&] { return nAcks.load() == static_cast<int>(packets.size()); }));
    ASSERT_TRUE(WaitUntil([&] { return m_log.CountPrefix("ERROR - ") == 6; }));
    for (const auto& entry : m_log.Entries())
    {
        EXPECT_EQ(entry.level, LogLevel::Error) << entry.strText;
        EXPECT_NE(entry.strText.find("Head 1"), std::string::npos) << entry.strText;
    }
    const auto lines = m_display.GetLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].nSecond, 5);
    EXPECT_EQ(m_sink.GetLines().size(), 1u);
    EXPECT_EQ(channel->GetScanLineCount(), 1);
    EXPECT_TRUE(channel->IsConnected());
    // Lines as the headers announce them: 1, 1, 1, 2, 1, 4, none (no parameter block), 1, 1.
    const HeadIntegrityCounters head1 = m_counters.Snapshot(1);
    EXPECT_EQ(head1[IntegrityCount::PacketsReceived], 9u);
    EXPECT_EQ(head1[IntegrityCount::PacketsAcknowledged], 9u);
    EXPECT_EQ(head1[IntegrityCount::LinesReceived], 12u);
    EXPECT_EQ(head1[IntegrityCount::LinesDecoded], 1u);
    EXPECT_EQ(head1[IntegrityCount::DropUnrepresentable], 11u);
    EXPECT_TRUE(head1.IsDecodeBalanced());
}

// With "Enable Debug Msg" the data configuration is logged once per change; without it never.
TEST_F(DataCommTest, DataConfigurationLineOncePerChangeWithDebugOnly)
{
    for (bool bDebug : {true, false})
    {
        SCOPED_TRACE(bDebug);
        m_log.Clear();
        m_services.m_bDebug = bDebug;
        std::atomic<int> nAcks{0};
        const std::string strAddress = bDebug ? "127.0.3.32" : "127.0.3.33";
        ScriptedServer server(
            strAddress, 2001,
            [&](ScriptedPeer& peer, int)
            {
                std::vector<uint8_t> ack(10);
                for (const auto& packet :
                     {PacketL2P1(4, 1), PacketL2P1(4, 5),
                      LaserPacket(0x0B03, Concat({Parm(2, 1, 2, 34), LineL1P2(9)}))})
                {
                    peer.Write(packet);
                    if (!peer.Read(ack.data(), ack.size()))
                        return;
                    ++nAcks;
                }
                peer.HoldUntilStopped();
            });
        ASSERT_TRUE(server.IsListening());
        RecordingDisplay localDisplay(&m_displayLock);
        DataComm channel(m_log, m_services, 2001, &localDisplay, &m_displayLock, FastTiming());
        Connect(channel, strAddress);
        ASSERT_TRUE(WaitUntil([&] { return nAcks.load() == 3 && localDisplay.GetCount() == 9; }));
        channel.Stop();

        const int nExpected = bDebug ? 1 : 0;
        EXPECT_EQ(m_log.Count(FormatText(texts::DATA_CONFIGURATION_FORMAT, 1, 1, 2, 4, 222),
                              LogLevel::Info),
                  nExpected);
        EXPECT_EQ(m_log.Count(FormatText(texts::DATA_CONFIGURATION_FORMAT, 1, 2, 1, 1, 88),
                              LogLevel::Info),
                  nExpected);
        EXPECT_EQ(m_log.Entries().size(), static_cast<size_t>(2 * nExpected));
        const auto lines = localDisplay.GetLines();
        EXPECT_EQ(lines.back().nLos, 1u);
        EXPECT_EQ(lines.back().nPoints, 2u);
    }
}

// While a file is replayed live packets are still acknowledged, and nothing of them reaches
// the display, the clock, the archive or the count; live decoding resumes after.
TEST_F(DataCommTest, ReplayModeAcknowledgesButDoesNotDecode)
{
    std::atomic<int> nAcks{0};
    std::atomic<bool> bLiveAgain{false};
    ScriptedServer server("127.0.3.34", 2001,
                          [&](ScriptedPeer& peer, int)
                          {
                              std::vector<uint8_t> ack(10);
                              for (int i = 0; i < 3; ++i)
                              {
                                  peer.Write(PacketL2P1(2, static_cast<uint8_t>(2 * i)));
                                  if (!peer.Read(ack.data(), ack.size()) ||
                                      ack != HexBytes(ACK_HEX))
                                      return;
                                  ++nAcks;
                              }
                              while (!bLiveAgain.load() && !peer.IsStopping())
                                  peer.Pause(2);
                              peer.Write(PacketL2P1(1, 50));
                              peer.HoldUntilStopped();
                          });
    ASSERT_TRUE(server.IsListening());
    m_sink.m_bEnabled1 = true;
    auto channel = MakeChannel();
    channel->SetArchiveSink(&m_sink);
    channel->GetScanLineFanOut().SetReplay(true);
    channel->SetIntegrityCounters(&m_counters);
    Connect(*channel, "127.0.3.34");

    ASSERT_TRUE(WaitUntil([&] { return nAcks.load() == 3; }));
    EXPECT_EQ(m_counters.Snapshot(1)[IntegrityCount::DropReplay], 6u);
    EXPECT_EQ(m_counters.Snapshot(1)[IntegrityCount::LinesDecoded], 0u);
    EXPECT_EQ(m_display.GetCount(), 0u);
    EXPECT_TRUE(m_sink.GetLines().empty());
    EXPECT_EQ(m_services.GetTimeCount(), 0u);
    EXPECT_EQ(channel->GetScanLineCount(), 0);
    EXPECT_TRUE(channel->IsConnected());

    channel->GetScanLineFanOut().SetReplay(false);
    bLiveAgain = true;
    ASSERT_TRUE(WaitUntil([&] { return m_display.GetCount() == 1; }));
    EXPECT_EQ(m_display.GetLines()[0].nSecond, 50);
    ASSERT_TRUE(WaitUntil([&] { return m_sink.GetLines().size() == 1; }));
    const HeadIntegrityCounters head1 = m_counters.Snapshot(1);
    EXPECT_EQ(head1[IntegrityCount::LinesReceived], 7u);
    EXPECT_EQ(head1[IntegrityCount::LinesDecoded], 1u);
    EXPECT_TRUE(head1.IsDecodeBalanced());
}

// A replayed scan line goes to the clock of the channel's head and to its display under the
// display lock, last = true, indexed with the last live packet's scan-line count.
TEST_F(DataCommTest, ReplayedScanLineIsShownWithTheLastPacketsCount)
{
    auto replayed = std::make_unique<NRScanLineData>();
    replayed->SetScanLineConfig(2, 1, -999.0f, -999.0f, -999.0f, -999.0);
    TimeStamp stamp = TimeStamp::FromBytes(Stamp(42).data());
    replayed->SetScanLineTimeStamp(stamp);

    auto channel2 = MakeChannel(2002);
    channel2->GetScanLineFanOut().ShowReplayedScanLine(*replayed);
    ASSERT_EQ(m_display.GetCount(), 1u);
    EXPECT_EQ(m_display.GetLines()[0].nIndex, 0);
    EXPECT_TRUE(m_display.GetLines()[0].bLast);
    EXPECT_TRUE(m_display.GetLines()[0].bLockHeld);
    EXPECT_EQ(m_display.GetLines()[0].nSecond, 42);
    EXPECT_EQ(m_services.GetSeconds(2), std::vector<int>{42});

    ScriptedServer server("127.0.3.35", 2001,
                          [&](ScriptedPeer& peer, int)
                          {
                              peer.Write(PacketL2P1(4, 10));
                              peer.HoldUntilStopped();
                          });
    ASSERT_TRUE(server.IsListening());
    auto channel1 = MakeChannel(2001);
    Connect(*channel1, "127.0.3.35");
    ASSERT_TRUE(WaitUntil([&] { return m_display.GetCount() == 5; }));
    channel1->GetScanLineFanOut().ShowReplayedScanLine(*replayed);
    const auto lines = m_display.GetLines();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[5].nIndex, 4);
    EXPECT_TRUE(lines[5].bLast);
    EXPECT_TRUE(lines[5].bLockHeld);
    EXPECT_EQ(m_services.GetSeconds(1), (std::vector<int>{10, 11, 12, 13, 42}));
}

// A second Open with another address keeps the running thread; its connect attempt to the old
// address (refused there, retried without end) gives up and the new address is used.
TEST_F(DataCommTest, SecondOpenWithNewAddressIsTakenAtTheNextConnect)
{
    ScriptedServer server("127.0.3.37", 2001,
                          [&](ScriptedPeer& peer, int)
                          {
                              peer.Write(PacketL2P1(1, 7));
                              peer.HoldUntilStopped();
                          });
    ASSERT_TRUE(server.IsListening());
    auto channel = MakeChannel();
    Connect(*channel, "127.0.3.36"); // nothing listens there
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(channel->IsConnected());
    EXPECT_TRUE(channel->IsConnectPending());

    ASSERT_TRUE(channel->Open("127.0.3.37"));
    ASSERT_TRUE(WaitUntil([&] { return m_display.GetCount() == 1; }));
    EXPECT_EQ(channel->GetIpAddress(), "127.0.3.37");
    EXPECT_EQ(server.GetConnectionCount(), 1);
    EXPECT_TRUE(channel->IsRunning());
}

// A disconnect request closes the socket; a connect request afterwards opens a new one.
TEST_F(DataCommTest, DisconnectThenConnectOpensANewConnection)
{
    std::atomic<int> nClosed{0};
    ScriptedServer server("127.0.3.38", 2001,
                          [&](ScriptedPeer& peer, int nConnection)
                          {
                              peer.Write(PacketL2P1(1, static_cast<uint8_t>(nConnection)));
                              if (peer.WaitForClose())
                                  ++nClosed;
                          });
    ASSERT_TRUE(server.IsListening());
    CommTiming timing = FastTiming();
    timing.nReceiveTimeoutMs = 100; // the disconnect is taken between two header receives
    auto channel = MakeChannel(2001, timing);
    Connect(*channel, "127.0.3.38");
    ASSERT_TRUE(WaitUntil([&] { return m_display.GetCount() == 1; }));

    channel->RequestDisconnect(true);
    EXPECT_FALSE(channel->IsConnected());
    ASSERT_TRUE(WaitUntil([&] { return nClosed.load() == 1; }));
    channel->RequestConnect(true);
    EXPECT_TRUE(channel->IsConnected());
    ASSERT_TRUE(WaitUntil([&] { return m_display.GetCount() == 2; }));
    EXPECT_EQ(m_display.GetLines()[1].nSecond, 1);
}

// Stop ends the thread while it retries a refused connect, and while a receive with a long
// time-out is blocked on a silent head.
TEST_F(DataCommTest, StopEndsTheThreadInAConnectAndInABlockedReceive)
{
    {
        auto channel = MakeChannel();
        Connect(*channel, "127.0.3.39"); // refused, retried without end
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        channel->Stop();
        EXPECT_FALSE(channel->IsRunning());
        EXPECT_FALSE(channel->Open("127.0.3.39"));
    }
    ScriptedServer server("127.0.3.40", 2001,
                          [&](ScriptedPeer& peer, int) { peer.HoldUntilStopped(); });
    ASSERT_TRUE(server.IsListening());
    CommTiming timing = FastTiming();
    timing.nReceiveTimeoutMs = 120000;
    auto channel = MakeChannel(2001, timing);
    Connect(*channel, "127.0.3.40");
    ASSERT_TRUE(WaitUntil([&] { return channel->IsConnected(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30)); // inside the header receive
    const auto tStart = Clock::now();
    channel->Stop();
    // Far below the receive time-out: the receive was ended, not waited out.
    EXPECT_LT(Clock::now() - tStart, std::chrono::seconds(30));
    EXPECT_FALSE(channel->IsRunning());
    EXPECT_FALSE(channel->IsConnected());
}

} // namespace
