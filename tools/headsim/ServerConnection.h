#pragma once
// One accepted TCP connection of a simulated head. Every wait is cut into short slices so that
// a stop request ends a blocked send or receive at once; sends never raise SIGPIPE.

#include <cstddef>
#include <cstdint>
#include <stop_token>

enum class IoResult
{
    Ok,       // all bytes sent or received
    Closed,   // the peer closed (or reset) the connection
    TimedOut, // nothing (or not everything) arrived in time
    Stopped,  // the stop request was seen
    Failed    // another socket error
};

class ServerConnection
{
public:
    // Takes ownership of the connected descriptor hSocket (-1: no connection).
    ServerConnection(int hSocket, uint32_t nPollSliceMs);
    ~ServerConnection();
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    // Sends nSize bytes completely, waiting as long as the peer does not read, until stopped.
    IoResult SendAll(const void* pData, size_t nSize, std::stop_token stop);

    // Receives exactly nCount bytes within nTimeoutMs (measured from the call).
    IoResult ReceiveExact(void* pBuffer, size_t nCount, uint32_t nTimeoutMs, std::stop_token stop);

    // Waits at most nTimeoutMs until bytes (or the peer's close) can be read.
    bool WaitReadable(uint32_t nTimeoutMs);

    // Whether the peer has closed: readable with nothing to read.
    bool IsPeerClosed();

    void Close();
    bool IsOpen() const { return m_hSocket >= 0; }

private:
    int m_hSocket = -1;
    uint32_t m_nPollSliceMs = 20;
};
