#pragma once
// A small TCP server on a loopback address for the client tests: listens, accepts one peer and
// lets the test send, stall, close or reset as a head would.

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace loopback
{

// Addresses of this folder's tests, one per concern so that parallel runs do not collide.
inline constexpr const char* ADDRESS_RECEIVE = "127.0.1.11";
inline constexpr const char* ADDRESS_CONNECT = "127.0.1.12";
inline constexpr const char* ADDRESS_SEND = "127.0.1.13";
inline constexpr const char* ADDRESS_STOP = "127.0.1.14";
inline constexpr const char* ADDRESS_DISCONNECT = "127.0.1.15";

// An owned descriptor.
class Fd
{
public:
    Fd() = default;
    explicit Fd(int hFd) : m_hFd(hFd) {}
    ~Fd() { Close(); }
    Fd(Fd&& other) noexcept : m_hFd(other.m_hFd) { other.m_hFd = -1; }
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other)
        {
            Close();
            m_hFd = other.m_hFd;
            other.m_hFd = -1;
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int Get() const { return m_hFd; }
    bool IsOpen() const { return m_hFd >= 0; }
    void Close()
    {
        if (m_hFd >= 0)
            ::close(m_hFd);
        m_hFd = -1;
    }

private:
    int m_hFd = -1;
};

inline sockaddr_in MakeAddress(const char* pchAddress, uint16_t nPort)
{
    sockaddr_in adx{};
    adx.sin_family = AF_INET;
    adx.sin_port = htons(nPort);
    inet_pton(AF_INET, pchAddress, &adx.sin_addr);
    return adx;
}

// A listening socket; port 0 takes a free one. nReceiveBufferBytes (0: the system's) sizes the
// receive buffer of the accepted peers: a small one makes a peer that stops reading hold little.
class Listener
{
public:
    Listener(const char* pchAddress, uint16_t nPort, int nReceiveBufferBytes = 0)
    {
        Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const int nOne = 1;
        setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &nOne, sizeof(nOne));
        if (nReceiveBufferBytes > 0)
            setsockopt(fd.Get(), SOL_SOCKET, SO_RCVBUF, &nReceiveBufferBytes,
                       sizeof(nReceiveBufferBytes));
        sockaddr_in adx = MakeAddress(pchAddress, nPort);
        if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&adx), sizeof(adx)) != 0 ||
            ::listen(fd.Get(), 4) != 0)
            return;
        socklen_t nLen = sizeof(adx);
        getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&adx), &nLen);
        m_nPort = ntohs(adx.sin_port);
        m_fd = std::move(fd);
    }

    bool IsListening() const { return m_fd.IsOpen(); }
    uint16_t GetPort() const { return m_nPort; }

    // Waits up to nTimeoutMs for a peer; closed Fd when none came.
    Fd Accept(int nTimeoutMs = 5000)
    {
        pollfd pfd{m_fd.Get(), POLLIN, 0};
        if (::poll(&pfd, 1, nTimeoutMs) <= 0)
            return Fd();
        return Fd(::accept4(m_fd.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    }

    void Close() { m_fd.Close(); }

private:
    Fd m_fd;
    uint16_t m_nPort = 0;
};

// A port that was free on pchAddress a moment ago (nobody listens on it now).
inline uint16_t FreePort(const char* pchAddress)
{
    Listener probe(pchAddress, 0);
    return probe.GetPort();
}

inline bool SendAll(int hFd, const void* pData, size_t nSize)
{
    const auto* pch = static_cast<const char*>(pData);
    while (nSize > 0)
    {
        const ssize_t n = ::send(hFd, pch, nSize, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        pch += n;
        nSize -= static_cast<size_t>(n);
    }
    return true;
}

// Receives exactly nSize bytes, waiting up to nTimeoutMs for each part.
inline std::vector<uint8_t> ReceiveAll(int hFd, size_t nSize, int nTimeoutMs = 10000)
{
    std::vector<uint8_t> bytes(nSize);
    size_t nGot = 0;
    while (nGot < nSize)
    {
        pollfd pfd{hFd, POLLIN, 0};
        if (::poll(&pfd, 1, nTimeoutMs) <= 0)
            break;
        const ssize_t n = ::recv(hFd, bytes.data() + nGot, nSize - nGot, 0);
        if (n <= 0)
            break;
        nGot += static_cast<size_t>(n);
    }
    bytes.resize(nGot);
    return bytes;
}

// True when the peer closed its sending side (a receive gives end of file) within nTimeoutMs.
inline bool SeesEndOfFile(int hFd, int nTimeoutMs = 5000)
{
    pollfd pfd{hFd, POLLIN, 0};
    if (::poll(&pfd, 1, nTimeoutMs) <= 0)
        return false;
    char ch = 0;
    return ::recv(hFd, &ch, 1, 0) == 0;
}

// Closes with a reset instead of an orderly close.
inline void Reset(Fd& fd)
{
    const linger hard{1, 0};
    setsockopt(fd.Get(), SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
    fd.Close();
}

} // namespace loopback
