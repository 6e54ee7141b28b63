#pragma once
// One client-side TCP connection from the console to one port of one sensor head.
//
// The client knows nothing of the protocol beyond the 10-byte packet header; its owner (one
// worker thread) frames, connects, reconnects and decides what a failure means. Errors are
// reported as the 16-bit codes below, whatever numbers the local socket layer uses.

#include "common/Constants.h"
#include "transport/LogLevel.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>

class MessageLog;
class WakeSignal;

// Error codes of the receive, send (and connect) operations, as owners compare and log them.
inline constexpr uint16_t SOCK_ERR_NONE = 0;
inline constexpr uint16_t SOCK_ERR_WOKEN = 10004;       // a wait was ended by its wake-up
inline constexpr uint16_t SOCK_ERR_CLOSED = 51;         // the peer closed (a receive gave 0 bytes)
inline constexpr uint16_t SOCK_ERR_WOULDBLOCK = 10035;  // connect in progress / would block
inline constexpr uint16_t SOCK_ERR_CONNRESET = 10054;   // connection reset by the peer
inline constexpr uint16_t SOCK_ERR_TIMEDOUT = 10060;    // nothing arrived (went out) in time
inline constexpr uint16_t SOCK_ERR_CONNREFUSED = 10061; // no listener on the port

// Pauses and the send deadline of a client, in milliseconds; tests pass short ones.
struct TCPClientTiming
{
    uint32_t nConnectRetryMs = 100;    // between refused (or would-block) connect attempts
    uint32_t nDisconnectPauseMs = 100; // after the send shutdown, before the close
    // Longest time one whole message may take to go out. A send waits only while the socket's
    // send buffer is full, which on a head's sockets (tens of bytes a second, or one 10-byte
    // acknowledgement per packet) means the head has read nothing for a long while: it is not
    // coming back; half the receive time-out is ample for a head that is merely slow.
    uint32_t nSendTimeoutMs = 5000;
};

class TCPClient
{
public:
    // Bytes of one packet header.
    static constexpr size_t HEADER_SIZE = NR_PACKET_HEADER_SIZE;
    // Receive time-out the owners use, in milliseconds.
    static constexpr uint32_t DEFAULT_RECEIVE_TIMEOUT_MS = 10000;
    // Capacity of the address and name texts, terminator included (23 characters).
    static constexpr size_t TEXT_CAPACITY = 24;

    // strIpAddress: dotted-decimal IPv4 address; nPort: TCP port; pLog: where errors are
    // logged (not owned, may be null); strName: descriptive name (empty: the address).
    // Address and name are cut to 23 characters.
    TCPClient(std::string_view strIpAddress, uint32_t nPort, MessageLog* pLog,
              std::string_view strName = {}, TCPClientTiming timing = {});
    ~TCPClient(); // closes an open socket at once
    TCPClient(const TCPClient&) = delete;
    TCPClient& operator=(const TCPClient&) = delete;

    // Opens the connection and applies the socket options (receive time-out `milliseconds`,
    // TCP_NODELAY, no lingering on close). A refused or would-block attempt is retried every
    // nConnectRetryMs without limit, but the retries (and a slow attempt) are abandoned, with
    // false, as soon as the stop request is seen: a stop token or an atomic flag that is true
    // when stop is requested (null: never). Any other failure returns false at once.
    bool Connect(uint32_t milliseconds = DEFAULT_RECEIVE_TIMEOUT_MS, std::stop_token stop = {});
    bool Connect(uint32_t milliseconds, const std::atomic<bool>* pbStopRequested);

    // Receives the header of a message the peer sends of its own accord (a data or text packet):
    // waits up to the receive time-out for its first byte, then gives the whole message one
    // receive time-out from that byte on. tMessageDeadline returns that deadline for the rest of
    // the message (ReceiveUntil). Results and codes as ReceiveExact: false with
    // SOCK_ERR_TIMEDOUT when nothing at all arrived, a quiet peer.
    bool ReceiveMessageHeader(void* pBuffer, uint16_t& nErrorCode,
                              std::chrono::steady_clock::time_point& tMessageDeadline);

    // Receives exactly nCount bytes into pBuffer. The receive time-out of Connect bounds the
    // whole block, not each piece of it: a peer that trickles the bytes runs out of time like a
    // silent one. nErrorCode is 0 when all arrived, otherwise SOCK_ERR_CLOSED,
    // SOCK_ERR_CONNRESET, SOCK_ERR_TIMEDOUT or the socket layer's number. The result is false
    // only when nothing arrived: after a partial reception followed by a failure it is true with
    // a non-zero code, so callers that need the whole block look at nErrorCode.
    bool ReceiveExact(void* pBuffer, size_t nCount, uint16_t& nErrorCode);

    // Receives into pBuffer until nCount bytes are there, counting them in nReceived (which
    // the caller starts at 0 and passes again to go on with the same block). Returns true when
    // the block is complete; false with SOCK_ERR_TIMEDOUT once tDeadline has passed, with
    // SOCK_ERR_WOKEN as soon as pWake (may be null) is signalled (the bytes so far are kept),
    // or with the code of a close or failure.
    bool ReceiveUntil(void* pBuffer, size_t nCount, size_t& nReceived,
                      std::chrono::steady_clock::time_point tDeadline, uint16_t& nErrorCode,
                      const WakeSignal* pWake = nullptr);

    // Sends the complete byte image of a packet: GetPacketSize() bytes from GetPacketData().
    template <class TPacket> bool SendPacket(TPacket& packet)
    {
        return SendBytes(packet.GetPacketData(), static_cast<size_t>(packet.GetPacketSize()));
    }

    // Sends nSize bytes completely and in order within the send deadline (nSendTimeoutMs from
    // the call); false when a send fails or the deadline passes first (a peer that has gone gives
    // false, never a signal). After false the stream is out of step: the connection is lost.
    bool SendBytes(const void* pData, size_t nSize);

    // Sends from pData until nSize bytes are out, counting them in nSent (which the caller starts
    // at 0 and passes again to go on with the same message). Returns true when the message is
    // out; false with SOCK_ERR_TIMEDOUT once tDeadline has passed, with SOCK_ERR_WOKEN when pWake
    // (may be null) is signalled while the socket takes no more bytes (the bytes so far are
    // out), or with the code of a failure.
    bool SendUntil(const void* pData, size_t nSize, size_t& nSent,
                   std::chrono::steady_clock::time_point tDeadline, uint16_t& nErrorCode,
                   const WakeSignal* pWake = nullptr);

    // The send deadline each SendBytes gives a message (milliseconds).
    uint32_t GetSendTimeoutMs() const { return m_timing.nSendTimeoutMs; }

    // Shuts the sending direction down, pauses, closes the socket and forgets it; true when no
    // socket was open or the close succeeded. A second call does nothing.
    bool Disconnect();

    // For another thread (process end, stopping an owner): shuts the current socket down in
    // both directions so that a receive blocked in the owner's thread returns at once. The
    // socket stays open until the owner's Disconnect.
    void Shutdown();

    // Whether the last Connect succeeded; Disconnect leaves it as it is.
    bool IsConnected() const { return m_bConnected.load(); }
    bool IsSocketsReady() const { return m_bSocketsReady; }
    const char* GetName() const { return m_szName; }
    const char* GetIpAddress() const { return m_szIpAddress; }
    uint32_t GetPort() const { return m_nPort; }
    // The open socket's descriptor, -1 when none.
    int GetSocketHandle() const;

    // The owners' codes for a local error number, in the context of a receive or of a connect
    // (a receive that would block has run out of time; a connect that would block is pending).
    static uint16_t ReceiveErrorCode(int nErrno);
    static uint16_t ConnectErrorCode(int nErrno);

private:
    enum class AttemptResult
    {
        Connected,
        Retry,
        Failed,
        Stopped
    };

    template <class TStopCheck>
    bool ConnectLoop(uint32_t milliseconds, const TStopCheck& isStopRequested);
    template <class TStopCheck>
    AttemptResult ConnectOnce(int hSocket, const TStopCheck& isStopRequested);
    template <class TStopCheck>
    bool PauseUnlessStopped(uint32_t nMilliseconds, const TStopCheck& isStopRequested);
    void ApplySocketOptions(int hSocket, uint32_t milliseconds);
    void CloseSocket(int hSocket);
    void Log(std::string_view strMessage, LogLevel level);

    std::atomic<bool> m_bConnected{false};
    int m_hSocket = -1; // written only by the owner's thread, under m_socketMutex
    // Shutdown was called on the open socket: both directions are already ended, so Disconnect
    // has nothing to wait for before the close.
    std::atomic<bool> m_bShutDown{false};
    uint32_t m_nPort = 0;
    char m_szIpAddress[TEXT_CAPACITY] = {};
    bool m_bSocketsReady = false;
    MessageLog* m_pLog = nullptr;
    char m_szName[TEXT_CAPACITY] = {};

    TCPClientTiming m_timing;
    uint32_t m_nReceiveTimeoutMs = DEFAULT_RECEIVE_TIMEOUT_MS; // owner's thread only
    // Guards hSocket against Shutdown from another thread, so that a descriptor is never shut
    // down after the owner closed it (and the number may belong to another file).
    mutable std::mutex m_socketMutex;
};
