#include "transport/TCPClient.h"

#include "common/ConsoleTexts.h"
#include "transport/MessageLog.h"
#include "transport/WakeSignal.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{

// Longest single wait inside Connect between two looks at the stop request, in milliseconds.
constexpr int STOP_POLL_SLICE_MS = 10;

// Copies at most nCapacity - 1 characters of strText (up to an embedded NUL) and terminates.
void CopyBounded(char* pchTarget, size_t nCapacity, std::string_view strText)
{
    const size_t nNul = strText.find('\0');
    if (nNul != std::string_view::npos)
        strText = strText.substr(0, nNul);
    // nCapacity must be at least 1, as 0 would wrap around to a huge limit. With 24, a text of 30
    // characters keeps 23 and the terminator lands at index 23.
    const size_t nCount = std::min(strText.size(), nCapacity - 1);
    std::memcpy(pchTarget, strText.data(), nCount);
    pchTarget[nCount] = '\0';
}

bool SetBlocking(int hSocket, bool bBlocking)
{
    const int nFlags = fcntl(hSocket, F_GETFL, 0);
    if (nFlags < 0)
        return false;
    const int nNew = bBlocking ? (nFlags & ~O_NONBLOCK) : (nFlags | O_NONBLOCK);
    return fcntl(hSocket, F_SETFL, nNew) == 0;
}

// The poll time-out that ends at tDeadline, rounded up, so that a wake-up before the deadline
// never reads as the deadline.
int PollTimeoutMs(std::chrono::steady_clock::time_point tDeadline,
                  std::chrono::steady_clock::time_point tNow)
{
    const auto nLeftMs = std::chrono::ceil<std::chrono::milliseconds>(tDeadline - tNow).count();
    return static_cast<int>(std::min<long long>(nLeftMs, INT_MAX));
}

} // namespace

TCPClient::TCPClient(std::string_view strIpAddress, uint32_t nPortIn, MessageLog* pLogIn,
                     std::string_view strName, TCPClientTiming timing)
    : m_nPort(nPortIn), m_pLog(pLogIn), m_timing(timing)
{
    // POSIX sockets need no start-up step: the socket layer is always ready. A send to a peer
    // that has gone must fail rather than raise SIGPIPE: every send passes MSG_NOSIGNAL.
    m_bSocketsReady = true;
    CopyBounded(m_szIpAddress, TEXT_CAPACITY, strIpAddress);
    CopyBounded(m_szName, TEXT_CAPACITY, strIpAddress);
    if (!strName.empty())
        CopyBounded(m_szName, TEXT_CAPACITY, strName);
}

TCPClient::~TCPClient()
{
    std::lock_guard<std::mutex> guard(m_socketMutex);
    if (m_hSocket >= 0)
    {
        ::close(m_hSocket);
        m_hSocket = -1;
    }
}

int TCPClient::GetSocketHandle() const
{
    std::lock_guard<std::mutex> guard(m_socketMutex);
    return m_hSocket;
}

uint16_t TCPClient::ReceiveErrorCode(int nErrno)
{
    switch (nErrno)
    {
    case 0:
        return SOCK_ERR_NONE;
    case EAGAIN: // the receive time-out ran out
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case ETIMEDOUT:
        return SOCK_ERR_TIMEDOUT;
    case ECONNRESET:
        return SOCK_ERR_CONNRESET;
    case ECONNREFUSED:
        return SOCK_ERR_CONNREFUSED;
    case EINPROGRESS:
    case EALREADY:
        return SOCK_ERR_WOULDBLOCK;
    default:
        return static_cast<uint16_t>(nErrno);
    }
}

// Differs from ReceiveErrorCode only for EAGAIN and EWOULDBLOCK, which give 10035 here instead of
// 10060. ConnectOnce retries on 10035 but gives up on 10060, so the receive mapping would end the
// retries.
uint16_t TCPClient::ConnectErrorCode(int nErrno)
{
    switch (nErrno)
    {
    case EAGAIN: // no local resources for the attempt right now: try again
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EINPROGRESS:
    case EALREADY:
        return SOCK_ERR_WOULDBLOCK;
    default:
        return ReceiveErrorCode(nErrno);
    }
}

void TCPClient::Log(std::string_view strMessage, LogLevel level)
{
    if (m_pLog != nullptr)
        m_pLog->LogMessage(strMessage, level);
}

void TCPClient::CloseSocket(int hClose)
{
    std::lock_guard<std::mutex> guard(m_socketMutex);
    if (hClose >= 0)
        ::close(hClose);
    if (m_hSocket == hClose)
        m_hSocket = -1;
}

template <class TStopCheck>
bool TCPClient::PauseUnlessStopped(uint32_t nMilliseconds, const TStopCheck& isStopRequested)
{
    // The end is fixed once, so late wake-ups do not add up over the slices. A 25 ms pause sleeps
    // about 10, 10 and 5 ms, with a look at the stop request before each and after the last.
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMilliseconds);
    while (!isStopRequested())
    {
        const auto tNow = std::chrono::steady_clock::now();
        if (tNow >= tEnd)
            return true;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            tEnd - tNow, std::chrono::milliseconds(STOP_POLL_SLICE_MS)));
    }
    return false;
}

template <class TStopCheck>
TCPClient::AttemptResult TCPClient::ConnectOnce(int hAttempt, const TStopCheck& isStopRequested)
{
    sockaddr_in socketAdx{};
    socketAdx.sin_family = AF_INET;
    socketAdx.sin_port = htons(static_cast<uint16_t>(m_nPort));
    if (inet_pton(AF_INET, m_szIpAddress, &socketAdx.sin_addr) != 1)
        return AttemptResult::Failed; // not a dotted-decimal address

    // The attempt runs non-blocking so that a slow one (a head that does not answer) can be
    // abandoned when the owner stops; its outcome is the same as that of a blocking connect.
    if (!SetBlocking(hAttempt, false))
        return AttemptResult::Failed;
    int nResult =
        ::connect(hAttempt, reinterpret_cast<const sockaddr*>(&socketAdx), sizeof(socketAdx));
    int nError = nResult == 0 ? 0 : errno;
    if (nError == EINPROGRESS || nError == EINTR)
    {
        for (;;)
        {
            if (isStopRequested())
                return AttemptResult::Stopped;
            pollfd pfd{hAttempt, POLLOUT, 0};
            const int nReady = ::poll(&pfd, 1, STOP_POLL_SLICE_MS);
            if (nReady < 0 && errno != EINTR)
            {
                nError = errno;
                break;
            }
            if (nReady > 0)
            {
                socklen_t nLen = sizeof(nError);
                if (getsockopt(hAttempt, SOL_SOCKET, SO_ERROR, &nError, &nLen) != 0)
                    nError = errno;
                break;
            }
        }
    }
    if (nError == 0)
        return SetBlocking(hAttempt, true) ? AttemptResult::Connected : AttemptResult::Failed;
    const uint16_t nCode = ConnectErrorCode(nError);
    if (nCode == SOCK_ERR_WOULDBLOCK || nCode == SOCK_ERR_CONNREFUSED)
        return AttemptResult::Retry;
    return AttemptResult::Failed;
}

void TCPClient::ApplySocketOptions(int hOpen, uint32_t milliseconds)
{
    // Results are ignored: a connection without one of these options still works.
    timeval timeout{};
    timeout.tv_sec = static_cast<time_t>(milliseconds / 1000);
    timeout.tv_usec = static_cast<suseconds_t>((milliseconds % 1000) * 1000);
    (void)setsockopt(hOpen, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    // Packets are small and answered one by one: send each at once.
    const int flag = 1;
    (void)setsockopt(hOpen, IPPROTO_TCP, TCP_NODELAY, &flag, sizeof(flag));
    // Closing returns at once; unsent data is delivered in the background.
    const linger dummyval{0, 0};
    (void)setsockopt(hOpen, SOL_SOCKET, SO_LINGER, &dummyval, sizeof(dummyval));
}

template <class TStopCheck>
bool TCPClient::ConnectLoop(uint32_t milliseconds, const TStopCheck& isStopRequested)
{
    m_bConnected = false;
    m_nReceiveTimeoutMs = milliseconds;
    if (!m_bSocketsReady)
    {
        Log(texts::SOCKETS_NOT_INITIALIZED, LogLevel::Sensor);
        return false;
    }
    // A socket left open by a connection that was not disconnected would leak.
    if (m_hSocket >= 0)
        CloseSocket(m_hSocket);

    for (;;)
    {
        // A fresh socket per attempt: after a failed connect a socket's state is unspecified.
        const int hAttempt = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
        if (hAttempt < 0)
            return false;
        {
            std::lock_guard<std::mutex> guard(m_socketMutex);
            m_hSocket = hAttempt;
            m_bShutDown.store(false);
        }
        switch (ConnectOnce(hAttempt, isStopRequested))
        {
        case AttemptResult::Connected:
            m_bConnected = true;
            ApplySocketOptions(hAttempt, milliseconds);
            return true;
        case AttemptResult::Retry:
            CloseSocket(hAttempt);
            if (!PauseUnlessStopped(m_timing.nConnectRetryMs, isStopRequested))
                return false;
            break;
        case AttemptResult::Failed:
        case AttemptResult::Stopped:
            CloseSocket(hAttempt);
            return false;
        }
    }
}

bool TCPClient::Connect(uint32_t milliseconds, std::stop_token stop)
{
    return ConnectLoop(milliseconds, [&stop] { return stop.stop_requested(); });
}

bool TCPClient::Connect(uint32_t milliseconds, const std::atomic<bool>* pbStopRequested)
{
    return ConnectLoop(milliseconds, [pbStopRequested]
                       { return pbStopRequested != nullptr && pbStopRequested->load(); });
}

bool TCPClient::ReceiveMessageHeader(void* pBuffer, uint16_t& nErrorCode,
                                     std::chrono::steady_clock::time_point& tMessageDeadline)
{
    nErrorCode = SOCK_ERR_NONE;
    const auto timeout = std::chrono::milliseconds(m_nReceiveTimeoutMs);
    const auto tQuietEnd = std::chrono::steady_clock::now() + timeout;
    // The message starts with its first byte (or a close or failure, which the receive below
    // reports): a head quiet for most of the wait still gets the whole time-out for its message.
    for (;;)
    {
        if (m_hSocket < 0)
        {
            nErrorCode = ReceiveErrorCode(EBADF);
            return false;
        }
        const auto tNow = std::chrono::steady_clock::now();
        if (tNow >= tQuietEnd)
        {
            nErrorCode = SOCK_ERR_TIMEDOUT;
            return false;
        }
        pollfd pfd{m_hSocket, POLLIN, 0};
        const int nReady = ::poll(&pfd, 1, PollTimeoutMs(tQuietEnd, tNow));
        if (nReady < 0 && errno != EINTR)
        {
            nErrorCode = ReceiveErrorCode(errno);
            return false;
        }
        if (nReady > 0 && pfd.revents != 0)
            break;
    }
    tMessageDeadline = std::chrono::steady_clock::now() + timeout;
    size_t nReceived = 0;
    if (ReceiveUntil(pBuffer, HEADER_SIZE, nReceived, tMessageDeadline, nErrorCode))
        return true;
    return nReceived > 0;
}

bool TCPClient::ReceiveExact(void* pBuffer, size_t nCount, uint16_t& nErrorCode)
{
    nErrorCode = SOCK_ERR_NONE;
    // Nothing to wait for: a receive of zero bytes would read as a closed peer.
    if (nCount == 0)
        return true;
    // One deadline for the whole block: with 10000 ms, a header whose first 4 bytes take 9 s
    // leaves 1 s for the other 6.
    const auto tDeadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(m_nReceiveTimeoutMs);
    size_t nReceived = 0;
    if (ReceiveUntil(pBuffer, nCount, nReceived, tDeadline, nErrorCode))
        return true;
    return nReceived > 0;
}

bool TCPClient::ReceiveUntil(void* pBuffer, size_t nCount, size_t& nReceived,
                             std::chrono::steady_clock::time_point tDeadline, uint16_t& nErrorCode,
                             const WakeSignal* pWake)
{
    nErrorCode = SOCK_ERR_NONE;
    auto* pchBuffer = static_cast<char*>(pBuffer);
    const int hWake = pWake != nullptr ? pWake->GetHandle() : -1;
    while (nReceived < nCount)
    {
        if (m_hSocket < 0)
        {
            nErrorCode = ReceiveErrorCode(EBADF);
            return false;
        }
        const auto tNow = std::chrono::steady_clock::now();
        if (tNow >= tDeadline)
        {
            nErrorCode = SOCK_ERR_TIMEDOUT;
            return false;
        }
        pollfd fds[2] = {{m_hSocket, POLLIN, 0}, {hWake, POLLIN, 0}};
        const int nReady = ::poll(fds, hWake >= 0 ? 2 : 1, PollTimeoutMs(tDeadline, tNow));
        if (nReady < 0)
        {
            if (errno == EINTR)
                continue;
            nErrorCode = ReceiveErrorCode(errno);
            return false;
        }
        if (hWake >= 0 && (fds[1].revents & POLLIN) != 0)
        {
            nErrorCode = SOCK_ERR_WOKEN;
            return false;
        }
        if (nReady == 0 || fds[0].revents == 0)
            continue; // the deadline is looked at above
        const ssize_t nGot =
            ::recv(m_hSocket, pchBuffer + nReceived, nCount - nReceived, MSG_DONTWAIT);
        if (nGot < 0)
        {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            nErrorCode = ReceiveErrorCode(errno);
            return false;
        }
        if (nGot == 0)
        {
            nErrorCode = SOCK_ERR_CLOSED;
            return false;
        }
        nReceived += static_cast<size_t>(nGot);
    }
    return true;
}

bool TCPClient::SendBytes(const void* pData, size_t nSize)
{
    const auto tDeadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(m_timing.nSendTimeoutMs);
    size_t nSent = 0;
    uint16_t nErrorCode = SOCK_ERR_NONE;
    return SendUntil(pData, nSize, nSent, tDeadline, nErrorCode);
}

bool TCPClient::SendUntil(const void* pData, size_t nSize, size_t& nSent,
                          std::chrono::steady_clock::time_point tDeadline, uint16_t& nErrorCode,
                          const WakeSignal* pWake)
{
    nErrorCode = SOCK_ERR_NONE;
    const auto* pchData = static_cast<const char*>(pData);
    const int hWake = pWake != nullptr ? pWake->GetHandle() : -1;
    while (nSent < nSize)
    {
        if (m_hSocket < 0)
        {
            nErrorCode = ReceiveErrorCode(EBADF);
            return false;
        }
        // Never blocks: a socket whose buffer is full is waited for below, with the deadline.
        const ssize_t nDone =
            ::send(m_hSocket, pchData + nSent, nSize - nSent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (nDone > 0)
        {
            nSent += static_cast<size_t>(nDone);
            continue;
        }
        if (nDone < 0 && errno == EINTR)
            continue;
        if (nDone < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
        {
            nErrorCode = ReceiveErrorCode(errno);
            return false;
        }
        const auto tNow = std::chrono::steady_clock::now();
        if (tNow >= tDeadline)
        {
            nErrorCode = SOCK_ERR_TIMEDOUT;
            return false;
        }
        pollfd fds[2] = {{m_hSocket, POLLOUT, 0}, {hWake, POLLIN, 0}};
        const int nReady = ::poll(fds, hWake >= 0 ? 2 : 1, PollTimeoutMs(tDeadline, tNow));
        if (nReady < 0 && errno != EINTR)
        {
            nErrorCode = ReceiveErrorCode(errno);
            return false;
        }
        // A socket that takes bytes again goes on sending; the wake-up counts only while it
        // does not (an error or a hang-up shows in the next send).
        if (nReady > 0 && fds[0].revents == 0 && hWake >= 0 && (fds[1].revents & POLLIN) != 0)
        {
            nErrorCode = SOCK_ERR_WOKEN;
            return false;
        }
    }
    return true;
}

bool TCPClient::Disconnect()
{
    if (m_hSocket < 0)
        return true;
    ::shutdown(m_hSocket, SHUT_WR);
    // The pause lets the head read the end of the stream before the close; after a Shutdown
    // (a lost head, a disconnect that must not wait for a blocked receive) there is nothing
    // more it would read, and a reconnect that brings a pending stop waits for this close.
    if (!m_bShutDown.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(m_timing.nDisconnectPauseMs));
    std::lock_guard<std::mutex> guard(m_socketMutex);
    const bool bClosed = ::close(m_hSocket) == 0;
    m_hSocket = -1;
    return bClosed;
}

void TCPClient::Shutdown()
{
    std::lock_guard<std::mutex> guard(m_socketMutex);
    if (m_hSocket >= 0)
    {
        ::shutdown(m_hSocket, SHUT_RDWR);
        m_bShutDown.store(true);
    }
}
