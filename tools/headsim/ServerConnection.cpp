/*
 * Gives a connected socket blocking-style transfers that a stop request or a deadline can end.
 * SendAll and ReceiveExact alternate a short poll with a non-blocking transfer until the full
 * count has moved, and turn errno into an IoResult. WaitReadable and IsPeerClosed only look and
 * consume nothing. The object owns the descriptor; after Close the transfers fail and IsPeerClosed
 * returns true.
 */
#include "tools/headsim/ServerConnection.h"

#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline)
{
    // Whole milliseconds are rounded down, so less than 1 ms left counts as expired. The result is
    // never negative, as poll would take that as an endless wait.
    const auto remaining =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return remaining > 0 ? static_cast<int>(remaining) : 0;
}

} // namespace

// A slice of 0 would turn the polling loops into busy loops, hence the minimum of 1.
ServerConnection::ServerConnection(int hSocketIn, uint32_t nPollSliceMsIn)
    : m_hSocket(hSocketIn), m_nPollSliceMs(nPollSliceMsIn > 0 ? nPollSliceMsIn : 1)
{
    if (m_hSocket >= 0)
    {
        // Small replies (acknowledged headers) must not wait for Nagle's algorithm.
        const int nOn = 1;
        ::setsockopt(m_hSocket, IPPROTO_TCP, TCP_NODELAY, &nOn, sizeof(nOn));
    }
}

ServerConnection::~ServerConnection()
{
    Close();
}

// On any result but Ok, part of the data may already have gone out, so the stream cannot simply be
// resumed with a new message.
IoResult ServerConnection::SendAll(const void* pData, size_t nSize, std::stop_token stop)
{
    if (m_hSocket < 0)
        return IoResult::Failed;
    const auto* pBytes = static_cast<const unsigned char*>(pData);
    size_t nSent = 0;
    while (nSent < nSize)
    {
        if (stop.stop_requested())
            return IoResult::Stopped;
        pollfd entry{m_hSocket, POLLOUT, 0};
        const int nReady = ::poll(&entry, 1, static_cast<int>(m_nPollSliceMs));
        if (nReady < 0 && errno != EINTR)
            return IoResult::Failed;
        // A timeout or an interrupted poll only leads back to the stop check.
        if (nReady <= 0)
            continue;
        if ((entry.revents & (POLLERR | POLLHUP)) != 0)
            return IoResult::Closed;
        // The socket may take less than is left. MSG_DONTWAIT makes send return with what fits
        // instead of blocking past the slice.
        const ssize_t nCount =
            ::send(m_hSocket, pBytes + nSent, nSize - nSent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (nCount < 0)
        {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;
            if (errno == EPIPE || errno == ECONNRESET)
                return IoResult::Closed;
            return IoResult::Failed;
        }
        nSent += static_cast<size_t>(nCount);
    }
    return IoResult::Ok;
}

IoResult ServerConnection::ReceiveExact(void* pBuffer, size_t nCount, uint32_t nTimeoutMs,
                                        std::stop_token stop)
{
    if (m_hSocket < 0)
        return IoResult::Failed;
    auto* pBytes = static_cast<unsigned char*>(pBuffer);
    // The deadline is set once, so bytes that trickle in do not extend it. With a timeout of 0
    // nothing is read.
    const auto deadline = Clock::now() + std::chrono::milliseconds(nTimeoutMs);
    size_t nReceived = 0;
    while (nReceived < nCount)
    {
        if (stop.stop_requested())
            return IoResult::Stopped;
        const int nRemaining = RemainingMs(deadline);
        if (nRemaining == 0)
            return IoResult::TimedOut;
        pollfd entry{m_hSocket, POLLIN, 0};
        // With 35 ms left and a slice of 20 ms the waits are 20 ms and then 15 ms.
        const int nReady = ::poll(&entry, 1,
                                  nRemaining < static_cast<int>(m_nPollSliceMs)
                                      ? nRemaining
                                      : static_cast<int>(m_nPollSliceMs));
        if (nReady < 0 && errno != EINTR)
            return IoResult::Failed;
        if (nReady <= 0)
            continue;
        const ssize_t nGot =
            ::recv(m_hSocket, pBytes + nReceived, nCount - nReceived, MSG_DONTWAIT);
        // The requested count is above zero here, so 0 can only mean that the peer has closed.
        if (nGot == 0)
            return IoResult::Closed;
        if (nGot < 0)
        {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;
            if (errno == ECONNRESET || errno == EPIPE)
                return IoResult::Closed;
            return IoResult::Failed;
        }
        nReceived += static_cast<size_t>(nGot);
    }
    return IoResult::Ok;
}

bool ServerConnection::WaitReadable(uint32_t nTimeoutMs)
{
    if (m_hSocket < 0)
        return false;
    pollfd entry{m_hSocket, POLLIN, 0};
    const int nReady = ::poll(&entry, 1, static_cast<int>(nTimeoutMs));
    // Hang-ups and errors count as readable, so that the caller's next receive reports them.
    return nReady > 0 && (entry.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

bool ServerConnection::IsPeerClosed()
{
    if (m_hSocket < 0)
        return true;
    pollfd entry{m_hSocket, POLLIN, 0};
    if (::poll(&entry, 1, 0) <= 0)
        return false;
    unsigned char byte = 0;
    // MSG_PEEK leaves the byte for the next receive. Unread data hides a close until it has been
    // read.
    const ssize_t nGot = ::recv(m_hSocket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return nGot == 0 || (nGot < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

void ServerConnection::Close()
{
    if (m_hSocket >= 0)
    {
        ::shutdown(m_hSocket, SHUT_RDWR);
        ::close(m_hSocket);
        // Marks the descriptor as gone, so the destructor cannot close a number the system has
        // since given to another file.
        m_hSocket = -1;
    }
}
