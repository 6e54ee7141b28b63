#pragma once
// One listening TCP socket of a simulated head, bound to a loopback address and port. Accepting
// waits in short slices so that the owner's thread sees a stop request at once.

#include <cstdint>
#include <string>
#include <string_view>

class ListenSocket
{
public:
    ListenSocket() = default;
    ~ListenSocket();
    ListenSocket(const ListenSocket&) = delete;
    ListenSocket& operator=(const ListenSocket&) = delete;

    // Binds and listens; port 0 lets the system choose. Only addresses of 127.0.0.0/8 are
    // accepted. False with a reason in strError on failure.
    bool Open(std::string_view strAddress, uint16_t nPort, std::string& strError);

    // Waits at most nTimeoutMs for a client. Returns the connected descriptor (owned by the
    // caller), or -1 when none came.
    int Accept(uint32_t nTimeoutMs);

    void Close();

    bool IsOpen() const { return m_hSocket >= 0; }
    // The port actually bound (the chosen one when 0 was asked for).
    uint16_t GetPort() const { return m_nBoundPort; }

private:
    int m_hSocket = -1;
    uint16_t m_nBoundPort = 0;
};
