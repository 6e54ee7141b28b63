/*
 * Wraps one listening IPv4 TCP descriptor that is -1 whenever the socket is closed. Open() stores
 * the descriptor only after bind and listen succeed, Accept() polls it with a time limit, and
 * Close() resets it.
 */
#include "tools/headsim/ListenSocket.h"

#include "tools/headsim/HeadSimOptions.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

ListenSocket::~ListenSocket()
{
    Close();
}

bool ListenSocket::Open(std::string_view strAddress, uint16_t nPort, std::string& strError)
{
    // Reopening drops the previous socket first, even if the new attempt then fails.
    Close();
    if (!IsLoopbackAddress(strAddress))
    {
        strError = "not a loopback address: " + std::string(strAddress);
        return false;
    }
    // inet_pton needs a terminated string, which a string_view does not promise. 15 characters
    // hold the longest dotted address, and the zeroed last byte ends it.
    char szAddress[16] = {};
    strAddress.copy(szAddress, sizeof(szAddress) - 1);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(nPort);
    inet_pton(AF_INET, szAddress, &address.sin_addr);

    const int hNew = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (hNew < 0)
    {
        strError = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    // A head restarted right after a run must get its ports back although old connections
    // still linger in TIME_WAIT.
    const int nOn = 1;
    ::setsockopt(hNew, SOL_SOCKET, SO_REUSEADDR, &nOn, sizeof(nOn));
    if (::bind(hNew, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(hNew, 4) != 0)
    {
        // The message is built before the close, which could overwrite errno.
        strError =
            std::string(szAddress) + ":" + std::to_string(nPort) + ": " + std::strerror(errno);
        ::close(hNew);
        return false;
    }
    // Asks the system for the real port, as nPort may have been 0.
    sockaddr_in bound{};
    socklen_t nLength = sizeof(bound);
    ::getsockname(hNew, reinterpret_cast<sockaddr*>(&bound), &nLength);
    m_nBoundPort = ntohs(bound.sin_port);
    m_hSocket = hNew;
    return true;
}

int ListenSocket::Accept(uint32_t nTimeoutMs)
{
    if (m_hSocket < 0)
        return -1;
    pollfd entry{m_hSocket, POLLIN, 0};
    const int nReady = ::poll(&entry, 1, static_cast<int>(nTimeoutMs));
    // A time-out, an interrupted or failed poll, and an event without POLLIN all give -1, so
    // callers cannot tell them apart.
    if (nReady <= 0 || (entry.revents & POLLIN) == 0)
        return -1;
    return ::accept4(m_hSocket, nullptr, nullptr, SOCK_CLOEXEC);
}

void ListenSocket::Close()
{
    if (m_hSocket >= 0)
    {
        ::close(m_hSocket);
        // Makes a second Close() harmless; the old number may by then belong to another
        // descriptor.
        m_hSocket = -1;
    }
}
