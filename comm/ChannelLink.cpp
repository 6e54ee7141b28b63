#include "comm/ChannelLink.h"

#include "transport/TCPClient.h"
#include "transport/WorkerThread.h"

#include <new>
#include <utility>

ChannelLink::ChannelLink(MessageLog& log, uint32_t nPortIn, const char* pchName,
                         const CommTiming& timing)
    : m_log(log), nPort(nPortIn), m_pchName(pchName), m_timing(timing)
{
}

ChannelLink::~ChannelLink() = default;

bool ChannelLink::Open(const std::string& strIpAddress)
{
    std::lock_guard<std::mutex> guard(m_clientMutex);
    if (!pClient)
    {
        pClient.reset(new (std::nothrow)
                          TCPClient(strIpAddress, nPort, &m_log, m_pchName, m_timing.clientTiming));
        if (!pClient)
            return false;
        m_strIpAddress = strIpAddress;
    }
    else if (strIpAddress != m_strIpAddress)
    {
        // The running thread owns its client: it builds the new one itself before its next
        // connect, and a connect to the old address that is under way gives up.
        m_strIpAddress = strIpAddress;
        m_bAddressChanged = true;
        m_bConnectAbort.store(true);
    }
    return true;
}

std::string ChannelLink::GetIpAddress() const
{
    std::lock_guard<std::mutex> guard(m_clientMutex);
    return m_strIpAddress;
}

void ChannelLink::RequestConnect()
{
    bConnectPending.store(true);
    bConnectRequest.store(true);
}

void ChannelLink::RequestDisconnect()
{
    bDisconnectRequest.store(true);
    bDisconnectPending.store(true);
    ShutdownSocket();
}

void ChannelLink::ShutdownSocket()
{
    std::lock_guard<std::mutex> guard(m_clientMutex);
    if (pClient)
        pClient->Shutdown();
}

void ChannelLink::Service(WorkerThread& thread)
{
    if (bDisconnectRequest.load())
    {
        bConnected.store(false);
        bDisconnectRequest.store(false);
        pClient->Disconnect();
        bDisconnectPending.store(false);
    }
    if (bConnectRequest.load())
    {
        bConnectRequest.store(false);
        if (Connect(thread))
            bConnected.store(true);
        // Cleared after bConnected is set: a link that is neither pending nor connected came up
        // and failed again.
        bConnectPending.store(false);
    }
}

void ChannelLink::ApplyAddressChange()
{
    std::lock_guard<std::mutex> guard(m_clientMutex);
    if (m_bAddressChanged)
    {
        auto pNew = std::unique_ptr<TCPClient>(new (std::nothrow) TCPClient(
            m_strIpAddress, nPort, &m_log, m_pchName, m_timing.clientTiming));
        if (pNew)
        {
            pClient->Disconnect();
            pClient = std::move(pNew);
            m_bAddressChanged = false;
        }
    }
    m_bConnectAbort.store(false);
}

bool ChannelLink::Connect(WorkerThread& thread)
{
    for (;;)
    {
        ApplyAddressChange();
        // Stop raises the stop request before the abort flag: a stop between the reset above
        // and here is seen now, a later one ends the connect.
        if (thread.IsStopRequested())
            return false;
        if (pClient->Connect(m_timing.nReceiveTimeoutMs, &m_bConnectAbort))
            return true;
        if (!thread.SleepUnlessStopped(m_timing.nConnectRetryMs))
            return false;
    }
}

void ChannelLink::Close()
{
    {
        std::lock_guard<std::mutex> guard(m_clientMutex);
        if (pClient)
            pClient->Disconnect();
    }
    bConnected.store(false);
    bConnectPending.store(false);
    bDisconnectPending.store(false);
}
