#pragma once
// The connection of one head socket as the channel thread that owns it keeps it: the connect and
// disconnect requests of the connection manager, the address change of a later Open, the abort
// of a connect under way (stop or new address) and the shutdown that ends a blocked receive. The
// channel keeps its own packet logic and calls Service once per pass of its thread.
//
// Threads: the manager side calls RequestConnect, RequestDisconnect and the Is... queries; Open,
// Abort and ShutdownSocket may come from any thread; Service, Client and MarkLost only from the
// owning thread; Close once that thread has ended.

#include "comm/CommTiming.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class MessageLog;
class TCPClient;
class WorkerThread;

class ChannelLink
{
public:
    // pchName: the client's name ("Data Comm", "CFG Comm Control", "Text Comm Control").
    ChannelLink(MessageLog& log, uint32_t nPort, const char* pchName, const CommTiming& timing);
    ~ChannelLink();
    ChannelLink(const ChannelLink&) = delete;
    ChannelLink& operator=(const ChannelLink&) = delete;

    // First call: creates the client for the address. A later call with another address records
    // it for the owning thread's next connect and abandons a connect to the old one under way.
    // False when the client cannot be created.
    bool Open(const std::string& strIpAddress);
    std::string GetIpAddress() const;

    // Manager side. RequestConnect marks the connect pending and asks for it; RequestDisconnect
    // asks for a disconnect and shuts the socket down, so that a receive blocked on a quiet head
    // returns at once.
    void RequestConnect();
    void RequestDisconnect();
    bool IsConnected() const { return m_bConnected.load(); }
    bool IsConnectPending() const { return m_bConnectPending.load(); }
    bool IsDisconnectPending() const { return m_bDisconnectPending.load(); }
    bool IsDisconnectRequested() const { return m_bDisconnectRequest.load(); }
    // The receive time-out each connect gives the socket (milliseconds).
    uint32_t GetReceiveTimeoutMs() const { return m_timing.nReceiveTimeoutMs; }

    // Owning thread, once per pass: a requested disconnect, then a requested connect (retried
    // every nConnectRetryMs until it succeeds or the thread is asked to stop).
    void Service(WorkerThread& thread);
    // Owning thread: the socket is no longer usable (a failed read or send).
    void MarkLost() { m_bConnected.store(false); }
    TCPClient& Client() { return *m_pClient; }

    // Stop side: ends a connect under way, and shuts the socket down so that a blocked receive
    // returns; Close (after the owning thread ended) closes it and clears every state.
    void Abort() { m_bConnectAbort.store(true); }
    void ShutdownSocket();
    void Close();

private:
    bool Connect(WorkerThread& thread);
    void ApplyAddressChange();

    MessageLog& m_log;
    const uint32_t m_nPort;
    const char* const m_pchName;
    const CommTiming& m_timing;

    std::atomic<bool> m_bConnected{false};
    std::atomic<bool> m_bConnectRequest{false};
    std::atomic<bool> m_bConnectPending{false};
    std::atomic<bool> m_bDisconnectRequest{false};
    std::atomic<bool> m_bDisconnectPending{false};

    // Created by the first Open; replaced only by the owning thread (address change) under
    // m_clientMutex, so that a shutdown from another thread never meets a client being replaced.
    std::unique_ptr<TCPClient> m_pClient;
    mutable std::mutex m_clientMutex;
    std::string m_strIpAddress;               // under m_clientMutex
    bool m_bAddressChanged = false;           // under m_clientMutex
    std::atomic<bool> m_bConnectAbort{false}; // ends a connect under way
};
