#include "transport/TCPClient.h"
#include "tests/support/RecordingLog.h"
#include "tests/transport/LoopbackPeer.h"
#include "transport/MessageLog.h"
#include "transport/WakeSignal.h"
#include "transport/WorkerThread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <netinet/tcp.h>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace std::chrono_literals;
using loopback::Fd;
using loopback::Listener;
using Clock = std::chrono::steady_clock;

// Short pauses so that the tests do not wait for the program's 100 ms ones.
constexpr TCPClientTiming FAST_TIMING{10, 10};

using support::RecordingLog;

// A packet as the client sees it: a byte image and its size, read through const getters.
struct BytePacket
{
    std::vector<uint8_t> vecBytes;
    const uint8_t* GetPacketData() const { return vecBytes.data(); }
    uint32_t GetPacketSize() const { return static_cast<uint32_t>(vecBytes.size()); }
};

double SecondsSince(Clock::time_point tStart)
{
    return std::chrono::duration<double>(Clock::now() - tStart).count();
}

// A client connected to a listener on one loopback address, with the accepted peer.
struct ConnectedPair
{
    // Port 0 lets the system choose a free port, which the client then reads from the listener.
    // Accept can follow Connect on the same thread because the kernel completes the handshake for
    // a listening socket before anyone accepts.
    explicit ConnectedPair(const char* pchAddress, uint32_t nTimeoutMs = 10000)
        : listener(pchAddress, 0),
          client(pchAddress, listener.GetPort(), &log, "Data Comm", FAST_TIMING)
    {
        if (!listener.IsListening())
            return;
        bConnected = client.Connect(nTimeoutMs);
        peer = listener.Accept();
    }
    // The constructor reports no failure itself, so each test has to assert this before it uses
    // the peer or the client.
    bool IsReady() const { return bConnected && peer.IsOpen(); }

    // The order of the members matters: the client's initializer uses the log's address and the
    // listener's port, so both must be declared before it. Destruction runs in reverse, so the
    // client goes before them.
    RecordingLog log;
    Listener listener;
    TCPClient client;
    Fd peer;
    bool bConnected = false;
};

TEST(TCPClientTest, ConstructionKeepsAddressPortAndNameBoundedTo23Characters)
{
    RecordingLog log;
    TCPClient unnamed("127.0.1.11", 2001, &log);
    EXPECT_STREQ(unnamed.GetIpAddress(), "127.0.1.11");
    EXPECT_STREQ(unnamed.GetName(), "127.0.1.11"); // the name defaults to the address
    EXPECT_EQ(unnamed.GetPort(), 2001u);
    EXPECT_FALSE(unnamed.IsConnected());
    EXPECT_TRUE(unnamed.IsSocketsReady());
    EXPECT_EQ(unnamed.GetSocketHandle(), -1);

    TCPClient named("127.0.1.11", 2003, &log, "CFG Comm Control");
    EXPECT_STREQ(named.GetName(), "CFG Comm Control");

    TCPClient longTexts("127.000.001.011.and.more.text", 2005, &log,
                        "A name much longer than twenty-three characters");
    EXPECT_STREQ(longTexts.GetIpAddress(), "127.000.001.011.and.mor");
    EXPECT_STREQ(longTexts.GetName(), "A name much longer than");
    EXPECT_TRUE(log.Entries().empty());
}

TEST(TCPClientTest, ErrorNumbersMapToTheOwnersCodes)
{
    struct Case
    {
        int nErrno;
        uint16_t nReceiveCode;
        uint16_t nConnectCode;
    };
    // EAGAIN is the one row where the two codes differ, so the mapping depends on the operation.
    // Errors without a code of their own, such as EHOSTUNREACH and EBADF, pass through unchanged.
    const Case cases[] = {
        {0, 0, 0},
        {EAGAIN, 10060, 10035}, // a receive that would block has run out of time
        {ETIMEDOUT, 10060, 10060},
        {ECONNRESET, 10054, 10054},
        {ECONNREFUSED, 10061, 10061},
        {EINPROGRESS, 10035, 10035},
        {EALREADY, 10035, 10035},
        {EHOSTUNREACH, EHOSTUNREACH, EHOSTUNREACH},
        {EBADF, EBADF, EBADF},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(TCPClient::ReceiveErrorCode(c.nErrno), c.nReceiveCode) << "errno " << c.nErrno;
        EXPECT_EQ(TCPClient::ConnectErrorCode(c.nErrno), c.nConnectCode) << "errno " << c.nErrno;
    }
    EXPECT_EQ(SOCK_ERR_CLOSED, 51);
    EXPECT_EQ(SOCK_ERR_CONNRESET, 10054);
    EXPECT_EQ(SOCK_ERR_TIMEDOUT, 10060);
}

// A head that is up but whose listener starts late: the client keeps trying every 100 ms.
TEST(TCPClientTest, ConnectRetriesUntilTheListenerExists)
{
    // The probing listener is closed again on return, so connects to this port are refused until
    // the test opens its own listener. A result of 0 means the probe could not listen.
    const uint16_t nPort = loopback::FreePort(loopback::ADDRESS_CONNECT);
    ASSERT_NE(nPort, 0);
    RecordingLog log;
    TCPClient client(loopback::ADDRESS_CONNECT, nPort, &log, "Data Comm"); // program's 100 ms
    auto connected = std::async(std::launch::async, [&] { return client.Connect(10000); });

    // Spans about three of the 100 ms pauses: a client that gave up after the first refusal would
    // have finished by now.
    EXPECT_EQ(connected.wait_for(350ms), std::future_status::timeout) << "connected to nobody";
    Listener listener(loopback::ADDRESS_CONNECT, nPort);
    ASSERT_TRUE(listener.IsListening());
    ASSERT_EQ(connected.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(connected.get());
    EXPECT_TRUE(client.IsConnected());
    Fd peer = listener.Accept();
    EXPECT_TRUE(peer.IsOpen());
    EXPECT_TRUE(log.Entries().empty());
}

TEST(TCPClientTest, ConnectToATextThatIsNoAddressFailsAtOnce)
{
    RecordingLog log;
    TCPClient client("not an address", 2001, &log);
    const auto tStart = Clock::now();
    EXPECT_FALSE(client.Connect(1000));
    // Unlike a refused connection, an unusable address is not retried; otherwise this call, which
    // has no stop request, would not return.
    EXPECT_LT(SecondsSince(tStart), 1.0);
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(client.GetSocketHandle(), -1); // the attempt's socket is not kept
}

TEST(TCPClientTest, ConnectAppliesReceiveTimeoutNoDelayAndNoLingering)
{
    ConnectedPair pair(loopback::ADDRESS_CONNECT, 2500);
    ASSERT_TRUE(pair.IsReady());
    const int hSocket = pair.client.GetSocketHandle();
    ASSERT_GE(hSocket, 0);

    timeval timeout{};
    socklen_t nLen = sizeof(timeout);
    ASSERT_EQ(getsockopt(hSocket, SOL_SOCKET, SO_RCVTIMEO, &timeout, &nLen), 0);
    // The 2500 ms given to Connect are split into 2 whole seconds and 500,000 microseconds.
    EXPECT_EQ(timeout.tv_sec, 2);
    EXPECT_EQ(timeout.tv_usec, 500000);

    int nNoDelay = 0;
    nLen = sizeof(nNoDelay);
    ASSERT_EQ(getsockopt(hSocket, IPPROTO_TCP, TCP_NODELAY, &nNoDelay, &nLen), 0);
    EXPECT_NE(nNoDelay, 0);

    // Starts switched on, so the zero checked below must come from the socket and not from the
    // initial value.
    linger lingering{1, 1};
    nLen = sizeof(lingering);
    ASSERT_EQ(getsockopt(hSocket, SOL_SOCKET, SO_LINGER, &lingering, &nLen), 0);
    EXPECT_EQ(lingering.l_onoff, 0);

    // The socket is back in blocking mode after the connect.
    EXPECT_EQ(fcntl(hSocket, F_GETFL) & O_NONBLOCK, 0);
}

// Header bytes arriving in pieces are gathered in order.
TEST(TCPClientTest, ReceiveExactGathersHeaderBytesArrivingInPieces)
{
    const std::vector<std::vector<size_t>> splits = {
        {10}, {3, 7}, {1, 9}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}};
    const uint8_t header[10] = {0x03, 0x0B, 0x10, 0x27, 0x00, 0x00, 0x01, 0x00, 0xFF, 0x7F};
    for (const auto& split : splits)
    {
        ConnectedPair pair(loopback::ADDRESS_RECEIVE);
        ASSERT_TRUE(pair.IsReady());
        std::thread sender(
            [&]
            {
                size_t nOffset = 0;
                for (size_t nPart : split)
                {
                    loopback::SendAll(pair.peer.Get(), header + nOffset, nPart);
                    nOffset += nPart;
                    std::this_thread::sleep_for(20ms);
                }
            });
        uint8_t received[10] = {};
        uint16_t nError = 0xFFFF;
        EXPECT_TRUE(pair.client.ReceiveExact(received, TCPClient::HEADER_SIZE, nError))
            << split.size() << " parts";
        sender.join();
        EXPECT_EQ(nError, 0);
        EXPECT_THAT(received, testing::ElementsAreArray(header));
    }
}

TEST(TCPClientTest, PeerClosingBeforeSendingGivesFalseAndCode51)
{
    ConnectedPair pair(loopback::ADDRESS_RECEIVE);
    ASSERT_TRUE(pair.IsReady());
    pair.peer.Close();
    uint8_t buffer[10];
    uint16_t nError = 0;
    EXPECT_FALSE(pair.client.ReceiveExact(buffer, sizeof(buffer), nError));
    // An orderly close with nothing received has its own code, distinct from the time-out and
    // reset codes.
    EXPECT_EQ(nError, SOCK_ERR_CLOSED);
}

// 4 of 10 bytes, then nothing for longer than the time-out: a partial reception.
TEST(TCPClientTest, PartialReceptionThenStallGivesTrueWithCode10060)
{
    ConnectedPair pair(loopback::ADDRESS_RECEIVE, 200);
    ASSERT_TRUE(pair.IsReady());
    const uint8_t part[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    ASSERT_TRUE(loopback::SendAll(pair.peer.Get(), part, sizeof(part)));
    uint8_t buffer[10] = {};
    uint16_t nError = 0;
    const auto tStart = Clock::now();
    // True does not mean complete: with part of the data in the buffer the call still returns
    // true, and only the error code shows that bytes are missing. Callers have to check both.
    EXPECT_TRUE(pair.client.ReceiveExact(buffer, sizeof(buffer), nError));
    EXPECT_EQ(nError, SOCK_ERR_TIMEDOUT);
    // Somewhat below the 200 ms time-out, to leave room for timer inaccuracy while still showing
    // that the call waited.
    EXPECT_GE(SecondsSince(tStart), 0.15);
    EXPECT_THAT(std::vector<uint8_t>(buffer, buffer + 4), testing::ElementsAreArray(part));
    // The buffer was cleared beforehand, so a zero here shows that nothing was written behind the
    // four received bytes.
    EXPECT_EQ(buffer[4], 0);
}

TEST(TCPClientTest, NothingWithinTheTimeoutGivesFalseWithCode10060)
{
    ConnectedPair pair(loopback::ADDRESS_RECEIVE, 150);
    ASSERT_TRUE(pair.IsReady());
    uint8_t buffer[10];
    uint16_t nError = 0;
    EXPECT_FALSE(pair.client.ReceiveExact(buffer, TCPClient::HEADER_SIZE, nError));
    EXPECT_EQ(nError, SOCK_ERR_TIMEDOUT);
}

TEST(TCPClientTest, ReceiveOfZeroBytesSucceedsWithoutWaiting)
{
    ConnectedPair pair(loopback::ADDRESS_RECEIVE, 5000);
    ASSERT_TRUE(pair.IsReady());
    uint8_t buffer[1];
    uint16_t nError = 0xFFFF;
    const auto tStart = Clock::now();
    EXPECT_TRUE(pair.client.ReceiveExact(buffer, 0, nError));
    EXPECT_EQ(nError, 0);
    // Well under the 5 s receive time-out, so the call can't have waited for data that the peer
    // never sends.
    EXPECT_LT(SecondsSince(tStart), 1.0);
}

TEST(TCPClientTest, PeerResetGivesCode10054AndLaterSendsFail)
{
    ConnectedPair pair(loopback::ADDRESS_RECEIVE);
    ASSERT_TRUE(pair.IsReady());
    loopback::Reset(pair.peer);
    uint8_t buffer[10];
    uint16_t nError = 0;
    EXPECT_FALSE(pair.client.ReceiveExact(buffer, sizeof(buffer), nError));
    EXPECT_EQ(nError, SOCK_ERR_CONNRESET);
    const uint8_t ack[10] = {0x03, 0x0A};
    // No retry loop is needed here: the receive above has already seen the reset, so the very
    // first send fails.
    EXPECT_FALSE(pair.client.SendBytes(ack, sizeof(ack)));
}

// Without MSG_NOSIGNAL the process would die of SIGPIPE here.
TEST(TCPClientTest, SendToAPeerThatHasGoneReturnsFalseWithoutASignal)
{
    ConnectedPair pair(loopback::ADDRESS_SEND);
    ASSERT_TRUE(pair.IsReady());
    pair.peer.Close();
    BytePacket packet{std::vector<uint8_t>(1000, 0x5A)};
    bool bFailed = false;
    // The first send may still be accepted locally; the peer's reset makes a later one fail.
    for (int nTry = 0; nTry < 200 && !bFailed; ++nTry)
    {
        bFailed = !pair.client.SendPacket(packet);
        if (!bFailed)
            std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(bFailed);
}

// Far more than the socket buffers take at once, so it goes out in several sends.
TEST(TCPClientTest, PacketLargerThanOneSendArrivesCompleteAndInOrder)
{
    ConnectedPair pair(loopback::ADDRESS_SEND);
    ASSERT_TRUE(pair.IsReady());
    std::mt19937 generator(20261217);
    BytePacket packet;
    // 8,388,621 bytes: being odd, the size is no multiple of a power-of-two block, so the last
    // send has to handle a remainder.
    packet.vecBytes.resize(8 * 1024 * 1024 + 13);
    for (uint8_t& byte : packet.vecBytes)
        byte = static_cast<uint8_t>(generator());

    // The peer must read while the client sends. Once the socket buffers are full the send waits
    // for room, so reading only afterwards would leave both sides stuck.
    auto received =
        std::async(std::launch::async,
                   [&] { return loopback::ReceiveAll(pair.peer.Get(), packet.vecBytes.size()); });
    // Sending through a const reference makes the compiler check that SendPacket needs only the
    // packet's const getters.
    const BytePacket& constPacket = packet;
    EXPECT_TRUE(pair.client.SendPacket(constPacket));
    const std::vector<uint8_t> bytes = received.get();
    ASSERT_EQ(bytes.size(), packet.vecBytes.size());
    // Comparing inside EXPECT_TRUE keeps a failure from printing the contents of both vectors.
    EXPECT_TRUE(bytes == packet.vecBytes);
}

// A client whose peer has stopped reading: the peer's receive buffer and the client's send
// buffer are as small as the system allows, so that a send of a few kilobytes cannot finish.
struct StalledPair
{
    explicit StalledPair(TCPClientTiming timing)
        : listener(loopback::ADDRESS_SEND, 0, 1),
          client(loopback::ADDRESS_SEND, listener.GetPort(), &log, "CFG Comm Control", timing)
    {
        if (!listener.IsListening() || !client.Connect(10000))
            return;
        peer = listener.Accept();
        const int nBytes = 1;
        bReady = peer.IsOpen() && setsockopt(client.GetSocketHandle(), SOL_SOCKET, SO_SNDBUF,
                                             &nBytes, sizeof(nBytes)) == 0;
    }

    RecordingLog log;
    Listener listener;
    TCPClient client;
    Fd peer;
    bool bReady = false;
};

// Far more than both buffers hold.
const std::vector<uint8_t> STALLED_MESSAGE(1024 * 1024, 0x5A);

// A send that the peer does not take ends at the send deadline, not before, and never hangs.
TEST(TCPClientTest, SendThatThePeerDoesNotTakeEndsAtItsDeadline)
{
    StalledPair pair({10, 10, 300});
    ASSERT_TRUE(pair.bReady);
    const auto tStart = Clock::now();
    auto sent = std::async(
        std::launch::async,
        [&] { return pair.client.SendBytes(STALLED_MESSAGE.data(), STALLED_MESSAGE.size()); });
    if (sent.wait_for(5s) != std::future_status::ready)
    {
        pair.client.Shutdown(); // releases the send so that the test ends
        sent.wait();
        FAIL() << "the send did not end at its deadline";
    }
    const double dSeconds = SecondsSince(tStart);
    EXPECT_FALSE(sent.get());
    EXPECT_GE(dSeconds, 0.3);
    EXPECT_LT(dSeconds, 5.0);
}

// SendUntil ends with SOCK_ERR_WOKEN on a wake-up while the peer takes nothing, and goes on with
// the same message afterwards; a wake-up does not end a send that the socket takes at once.
TEST(TCPClientTest, WakeUpEndsASendThatThePeerDoesNotTake)
{
    StalledPair pair({10, 10, 60000});
    ASSERT_TRUE(pair.bReady);
    WakeSignal wake;
    size_t nSent = 0;
    uint16_t nError = SOCK_ERR_NONE;
    auto sent =
        std::async(std::launch::async,
                   [&]
                   {
                       return pair.client.SendUntil(STALLED_MESSAGE.data(), STALLED_MESSAGE.size(),
                                                    nSent, Clock::now() + 60s, nError, &wake);
                   });
    EXPECT_EQ(sent.wait_for(100ms), std::future_status::timeout);
    wake.Signal();
    if (sent.wait_for(5s) != std::future_status::ready)
    {
        pair.client.Shutdown();
        sent.wait();
        FAIL() << "the wake-up did not end the send";
    }
    EXPECT_FALSE(sent.get());
    EXPECT_EQ(nError, SOCK_ERR_WOKEN);
    EXPECT_GT(nSent, 0u);
    EXPECT_LT(nSent, STALLED_MESSAGE.size());

    // The peer reads again: the rest of the same message follows the bytes already out.
    wake.Clear();
    auto received =
        std::async(std::launch::async,
                   [&] { return loopback::ReceiveAll(pair.peer.Get(), STALLED_MESSAGE.size()); });
    EXPECT_TRUE(pair.client.SendUntil(STALLED_MESSAGE.data(), STALLED_MESSAGE.size(), nSent,
                                      Clock::now() + 10s, nError, &wake));
    EXPECT_EQ(nSent, STALLED_MESSAGE.size());
    EXPECT_TRUE(received.get() == STALLED_MESSAGE);

    // Room in the socket: a pending wake-up does not matter.
    wake.Signal();
    const uint8_t request[10] = {0x0A, 0x0B, 0x01, 0x00, 0x0A};
    size_t nRequestSent = 0;
    EXPECT_TRUE(pair.client.SendUntil(request, sizeof(request), nRequestSent, Clock::now() + 10s,
                                      nError, &wake));
    EXPECT_EQ(nError, SOCK_ERR_NONE);
    EXPECT_THAT(loopback::ReceiveAll(pair.peer.Get(), sizeof(request)),
                testing::ElementsAreArray(request));
}

// A message the peer sends of its own accord gets the receive time-out from its first byte
// on: silence before it does not shorten the message's time; silence alone is a quiet peer.
TEST(TCPClientTest, MessageHeaderDeadlineStartsWithItsFirstByte)
{
    ConnectedPair pair(loopback::ADDRESS_RECEIVE, 500);
    ASSERT_TRUE(pair.IsReady());
    uint8_t header[10];
    uint16_t nError = 0;
    Clock::time_point tDeadline;
    auto tStart = Clock::now();
    EXPECT_FALSE(pair.client.ReceiveMessageHeader(header, nError, tDeadline));
    EXPECT_EQ(nError, SOCK_ERR_TIMEDOUT);
    EXPECT_GE(SecondsSince(tStart), 0.5);

    const uint8_t bytes[10] = {0x03, 0x0B, 0x01, 0x00, 0x0A, 0x00, 0xDE, 0x00, 0x00, 0x00};
    Clock::time_point tSent;
    auto sender = std::async(std::launch::async,
                             [&]
                             {
                                 std::this_thread::sleep_for(300ms);
                                 tSent = Clock::now();
                                 loopback::SendAll(pair.peer.Get(), bytes, sizeof(bytes));
                             });
    EXPECT_TRUE(pair.client.ReceiveMessageHeader(header, nError, tDeadline));
    const auto tReturned = Clock::now();
    sender.get();
    EXPECT_EQ(nError, SOCK_ERR_NONE);
    EXPECT_THAT(header, testing::ElementsAreArray(bytes));
    EXPECT_GE(tDeadline, tSent + 500ms);
    EXPECT_LE(tDeadline, tReturned + 500ms);
}

TEST(TCPClientTest, SendOfAnEmptyImageSucceeds)
{
    ConnectedPair pair(loopback::ADDRESS_SEND);
    ASSERT_TRUE(pair.IsReady());
    BytePacket empty;
    EXPECT_TRUE(pair.client.SendPacket(empty));
}

TEST(TCPClientTest, DisconnectWithoutConnectionDoesNothingAndSucceeds)
{
    RecordingLog log;
    // Nobody needs to listen on this port, since the test makes no connection.
    TCPClient client(loopback::ADDRESS_DISCONNECT, 2001, &log, "", FAST_TIMING);
    EXPECT_TRUE(client.Disconnect());
    EXPECT_TRUE(client.Disconnect());
    EXPECT_EQ(client.GetSocketHandle(), -1);
}

// The second call must not close a descriptor that meanwhile belongs to someone else.
TEST(TCPClientTest, DisconnectTwiceClosesTheSocketOnce)
{
    ConnectedPair pair(loopback::ADDRESS_DISCONNECT);
    ASSERT_TRUE(pair.IsReady());
    const int hSocket = pair.client.GetSocketHandle();
    ASSERT_GE(hSocket, 0);

    EXPECT_TRUE(pair.client.Disconnect());
    EXPECT_EQ(pair.client.GetSocketHandle(), -1);
    EXPECT_TRUE(loopback::SeesEndOfFile(pair.peer.Get()));
    EXPECT_TRUE(pair.client.IsConnected()); // the owners keep their own state

    // The lowest free descriptor is handed out next: this is the number just closed.
    Fd other(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // The final check means something only if the new socket really got the old number, so the
    // test stops here otherwise.
    ASSERT_EQ(other.Get(), hSocket);
    EXPECT_TRUE(pair.client.Disconnect());
    // Reading the descriptor flags fails with -1 on a closed descriptor, which makes it a test for
    // whether the number is still open.
    EXPECT_NE(fcntl(other.Get(), F_GETFD), -1) << "second Disconnect closed a foreign descriptor";
}

TEST(TCPClientTest, ReconnectAfterDisconnectUsesANewSocket)
{
    ConnectedPair pair(loopback::ADDRESS_DISCONNECT);
    ASSERT_TRUE(pair.IsReady());
    ASSERT_TRUE(pair.client.Disconnect());
    ASSERT_TRUE(pair.client.Connect(2000));
    // The first peer stays in pair.peer; the new connection waits on the same listener and has to
    // be accepted separately.
    Fd second = pair.listener.Accept();
    ASSERT_TRUE(second.IsOpen());
    const uint8_t bytes[3] = {1, 2, 3};
    ASSERT_TRUE(pair.client.SendBytes(bytes, sizeof(bytes)));
    EXPECT_THAT(loopback::ReceiveAll(second.Get(), 3), testing::ElementsAre(1, 2, 3));
}

// A Connect on a client whose last connection was never disconnected closes the old socket.
TEST(TCPClientTest, ConnectAgainWithoutDisconnectClosesTheOldSocket)
{
    ConnectedPair pair(loopback::ADDRESS_DISCONNECT);
    ASSERT_TRUE(pair.IsReady());
    ASSERT_TRUE(pair.client.Connect(2000));
    Fd second = pair.listener.Accept();
    ASSERT_TRUE(second.IsOpen());
    // End of file at the first peer shows that the client's old socket was really closed and not
    // just forgotten, which would leak a descriptor at every reconnect.
    EXPECT_TRUE(loopback::SeesEndOfFile(pair.peer.Get()));
}

// At process end another thread shuts the socket down so that a blocked receive returns.
TEST(TCPClientTest, ShutdownFromAnotherThreadEndsABlockedReceive)
{
    // The 10 s time-out is longer than the 5 s allowed below, so a return within that limit comes
    // from the shutdown and not from the time-out.
    ConnectedPair pair(loopback::ADDRESS_RECEIVE, 10000);
    ASSERT_TRUE(pair.IsReady());
    // Written by the receiving thread and read here only after get(), which orders the two
    // accesses; no atomic is needed.
    uint16_t nError = 0;
    auto received = std::async(std::launch::async,
                               [&]
                               {
                                   uint8_t buffer[10];
                                   return pair.client.ReceiveExact(buffer, sizeof(buffer), nError);
                               });
    // Still pending after 100 ms, so the receive was not ended by something other than the
    // shutdown.
    EXPECT_EQ(received.wait_for(100ms), std::future_status::timeout);
    const auto tStart = Clock::now();
    pair.client.Shutdown();
    ASSERT_EQ(received.wait_for(5s), std::future_status::ready);
    EXPECT_LT(SecondsSince(tStart), 5.0);
    EXPECT_FALSE(received.get());
    // A local shutdown looks to the receiver like the peer closing: false with the same code.
    EXPECT_EQ(nError, SOCK_ERR_CLOSED);
    EXPECT_TRUE(pair.client.Disconnect());
}

TEST(TCPClientTest, ShutdownWithoutSocketDoesNothing)
{
    // No log is passed here, so Shutdown also has to work with a null one.
    TCPClient client(loopback::ADDRESS_STOP, 2001, nullptr, "", FAST_TIMING);
    client.Shutdown();
    EXPECT_EQ(client.GetSocketHandle(), -1);
}

// Refused attempts are retried without limit, but a stop request ends them: by token and by flag.
TEST(TCPClientTest, RefusedConnectEndsWhenStopIsRequested)
{
    const uint16_t nPort = loopback::FreePort(loopback::ADDRESS_STOP);
    ASSERT_NE(nPort, 0);
    {
        TCPClient client(loopback::ADDRESS_STOP, nPort, nullptr);
        std::stop_source stopSource;
        auto connected = std::async(std::launch::async,
                                    [&] { return client.Connect(10000, stopSource.get_token()); });
        // On loopback a refusal comes back at once, so 300 ms covers several attempts and the
        // pauses between them.
        EXPECT_EQ(connected.wait_for(300ms), std::future_status::timeout);
        const auto tStart = Clock::now();
        stopSource.request_stop();
        ASSERT_EQ(connected.wait_for(5s), std::future_status::ready);
        EXPECT_LT(SecondsSince(tStart), 1.0);
        EXPECT_FALSE(connected.get());
        EXPECT_FALSE(client.IsConnected());
        EXPECT_EQ(client.GetSocketHandle(), -1);
    }
    {
        TCPClient client(loopback::ADDRESS_STOP, nPort, nullptr);
        // Connect gets the address of this flag, so the flag must outlive the call. It is declared
        // before the future, whose destructor waits for the task, and is therefore destroyed after
        // it.
        std::atomic<bool> bStop{false};
        auto connected =
            std::async(std::launch::async, [&] { return client.Connect(10000, &bStop); });
        EXPECT_EQ(connected.wait_for(300ms), std::future_status::timeout);
        const auto tStart = Clock::now();
        bStop = true;
        ASSERT_EQ(connected.wait_for(5s), std::future_status::ready);
        EXPECT_LT(SecondsSince(tStart), 1.0);
        EXPECT_FALSE(connected.get());
    }
}

// An owner's thread, stopped while its head keeps refusing, ends within a second.
TEST(TCPClientTest, ThreadStoppedWhileConnectIsRefusedEndsWithinOneSecond)
{
    const uint16_t nPort = loopback::FreePort(loopback::ADDRESS_STOP);
    ASSERT_NE(nPort, 0);
    TCPClient client(loopback::ADDRESS_STOP, nPort, nullptr, "Data Comm");
    WorkerThread thread("Data Thread", 4);
    std::atomic<int> nConnects{0};
    std::atomic<bool> bConnected{false};
    // The loop uses these locals by reference, and the two atomics are destroyed before the thread
    // object. Terminate therefore has to end the loop before the test returns.
    ASSERT_TRUE(thread.Start(
        [&]
        {
            // The owners' loop: try, and try again 250 ms later, until connected or stopped.
            while (!thread.IsStopRequested())
            {
                ++nConnects;
                if (client.Connect(10000, thread.GetStopToken()))
                {
                    bConnected = true;
                    break;
                }
                thread.SleepUnlessStopped(250);
            }
        }));
    // Long enough for the thread to be inside Connect, or in the pause after it, when the stop
    // comes.
    std::this_thread::sleep_for(400ms);
    EXPECT_TRUE(thread.IsRunning());
    const auto tStart = Clock::now();
    thread.Terminate();
    EXPECT_LT(SecondsSince(tStart), 1.0);
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_FALSE(bConnected.load());
    // One call is enough: Connect repeats refused attempts internally, so the outer loop may never
    // come round a second time.
    EXPECT_GE(nConnects.load(), 1);
}

} // namespace
