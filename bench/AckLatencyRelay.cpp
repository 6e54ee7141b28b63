/*
 * Forwards TCP traffic between a console and a head on one background thread and measures how long
 * each acknowledgement takes. Run serves one console connection at a time, opening a matching
 * upstream connection and handing both sockets to Relay until either side ends or a stop is
 * requested. Relay follows packet boundaries in the head's stream and queues a time for each
 * completed packet; acknowledgement bytes from the console then consume that queue in order. Only
 * the resulting latencies are shared with other threads, under m_mutex.
 */
#include "AckLatencyRelay.h"

#include "common/Constants.h"
#include "protocol/NRPacketHeader.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <deque>

namespace
{

using Clock = std::chrono::steady_clock;

// Wait of one look at the sockets, so that a stop is seen soon (milliseconds).
constexpr int POLL_SLICE_MS = 50;
constexpr size_t CHUNK_BYTES = 256 * 1024;

// Returns a connected socket that the caller must close, or -1 with nothing left open.
int ConnectTo(const std::string& strAddress, uint16_t nPort)
{
    const int hSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (hSocket < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(nPort);
    if (::inet_pton(AF_INET, strAddress.c_str(), &address.sin_addr) != 1 ||
        ::connect(hSocket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
    {
        ::close(hSocket);
        return -1;
    }
    // Disables Nagle's algorithm, so small acknowledgements are not held back on their way to the
    // head.
    const int nOne = 1;
    ::setsockopt(hSocket, IPPROTO_TCP, TCP_NODELAY, &nOne, sizeof(nOne));
    return hSocket;
}

// Sends all of it (blocking); false when the peer is gone.
bool SendAll(int hSocket, const uint8_t* pData, size_t nSize)
{
    while (nSize > 0)
    {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would
        // end the process. A partial send continues with the remainder.
        const ssize_t nSent = ::send(hSocket, pData, nSize, MSG_NOSIGNAL);
        if (nSent < 0 && errno == EINTR)
            continue;
        if (nSent <= 0)
            return false;
        pData += nSent;
        nSize -= static_cast<size_t>(nSent);
    }
    return true;
}

} // namespace

AckLatencyRelay::~AckLatencyRelay()
{
    Stop();
}

bool AckLatencyRelay::Start(const std::string& strAddress, uint16_t nListenPort,
                            uint16_t nUpstreamPort, std::string& strError)
{
    m_strAddress = strAddress;
    m_nUpstreamPort = nUpstreamPort;
    if (!m_listen.Open(strAddress, nListenPort, strError))
        return false;
    // The address and port are stored before the thread starts because Run reads them without a
    // lock.
    m_thread = std::jthread([this](const std::stop_token& stop) { Run(stop); });
    return true;
}

void AckLatencyRelay::Stop()
{
    if (m_thread.joinable())
    {
        // Joining comes before closing the listener, which Run still uses until it returns. A
        // repeated call finds no joinable thread.
        m_thread.request_stop();
        m_thread.join();
    }
    m_listen.Close();
}

std::vector<double> AckLatencyRelay::GetLatenciesMs() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_latenciesMs;
}

void AckLatencyRelay::Run(const std::stop_token& stop)
{
    while (!stop.stop_requested())
    {
        const int hConsole = m_listen.Accept(POLL_SLICE_MS);
        if (hConsole < 0)
            continue;
        const int hHead = ConnectTo(m_strAddress, m_nUpstreamPort);
        if (hHead >= 0)
        {
            Relay(hConsole, hHead, stop);
            ::close(hHead);
        }
        ::close(hConsole);
    }
}

void AckLatencyRelay::Relay(int hConsole, int hHead, const std::stop_token& stop)
{
    std::vector<uint8_t> buffer(CHUNK_BYTES);
    // The head's stream, packet by packet: the bytes of the header still to come, then those of
    // the payload.
    uint8_t header[NR_PACKET_HEADER_SIZE];
    size_t nHeaderBytes = 0;
    uint64_t nPayloadLeft = 0;
    // The console's stream: acknowledgements of NR_PACKET_HEADER_SIZE bytes each.
    size_t nAckBytes = 0;
    std::deque<Clock::time_point> packetEnds;
    while (!stop.stop_requested())
    {
        pollfd fds[2] = {{hHead, POLLIN, 0}, {hConsole, POLLIN, 0}};
        const int nReady = ::poll(fds, 2, POLL_SLICE_MS);
        if (nReady < 0 && errno != EINTR)
            return;
        if (nReady <= 0)
            continue;
        // Any event counts, including hang-up or error: recv then reports the end and the relay
        // returns.
        if (fds[0].revents != 0)
        {
            const ssize_t nGot = ::recv(hHead, buffer.data(), buffer.size(), 0);
            if (nGot <= 0 || !SendAll(hConsole, buffer.data(), static_cast<size_t>(nGot)))
                return;
            // Taken after SendAll returns, so every packet ending in this chunk shares one time.
            const Clock::time_point tSent = Clock::now();
            for (size_t i = 0; i < static_cast<size_t>(nGot);)
            {
                if (nHeaderBytes < NR_PACKET_HEADER_SIZE)
                {
                    header[nHeaderBytes++] = buffer[i++];
                    if (nHeaderBytes == NR_PACKET_HEADER_SIZE)
                        nPayloadLeft = NRPacketHeader::FromBytes(header).nPayloadSize;
                }
                else
                {
                    const size_t nTake = static_cast<size_t>(
                        std::min<uint64_t>(nPayloadLeft, static_cast<size_t>(nGot) - i));
                    nPayloadLeft -= nTake;
                    i += nTake;
                }
                // Checked after header bytes too, so a packet with an empty payload completes with
                // its last header byte.
                if (nHeaderBytes == NR_PACKET_HEADER_SIZE && nPayloadLeft == 0)
                {
                    packetEnds.push_back(tSent);
                    nHeaderBytes = 0;
                }
            }
        }
        if (fds[1].revents != 0)
        {
            const ssize_t nGot = ::recv(hConsole, buffer.data(), buffer.size(), 0);
            if (nGot <= 0 || !SendAll(hHead, buffer.data(), static_cast<size_t>(nGot)))
                return;
            const Clock::time_point tBack = Clock::now();
            nAckBytes += static_cast<size_t>(nGot);
            std::lock_guard<std::mutex> lock(m_mutex);
            // TCP may split or merge acknowledgements, so bytes are counted rather than reads. If
            // one and a half acknowledgements arrive, one latency is recorded and the half stays
            // in nAckBytes for the next read.
            for (; nAckBytes >= NR_PACKET_HEADER_SIZE && !packetEnds.empty();
                 nAckBytes -= NR_PACKET_HEADER_SIZE)
            {
                m_latenciesMs.push_back(
                    std::chrono::duration<double, std::milli>(tBack - packetEnds.front()).count());
                packetEnds.pop_front();
            }
        }
    }
}
