#include "comm/ChannelLink.h"

#include "transport/TCPClient.h"
#include "transport/WorkerThread.h"

#include <new>
#include <utility>

ChannelLink::ChannelLink(MessageLog& log, uint32_t nPortIn, const char* pchName,
                         const CommTiming& timing)
    : m_log(log), m_nPort(nPortIn), m_pchName(pchName), m_timing(timing)
{
}

ChannelLink::~ChannelLink() = default;

bool ChannelLink::Open(const std::string& strIpAddress)
{
    std::lock_guard<std::mutex> guard(m_clientMutex);
    if (!m_pClient)
    {
        m_pClient.reset(new (std::nothrow) TCPClient(strIpAddress, m_nPort, &m_log, m_pchName,
                                                     m_timing.clientTiming));
        if (!m_pClient)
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
    m_bConnectPending.store(true);
    m_bConnectRequest.store(true);
}

void ChannelLink::RequestDisconnect()
{
    m_bDisconnectRequest.store(true);
    m_bDisconnectPending.store(true);
    ShutdownSocket();
}

void ChannelLink::ShutdownSocket()
{
    std::lock_guard<std::mutex> guard(m_clientMutex);
    if (m_pClient)
        m_pClient->Shutdown();
}

void ChannelLink::Service(WorkerThread& thread)
{
    if (m_bDisconnectRequest.load())
    {
        m_bConnected.store(false);
        m_bDisconnectRequest.store(false);
        m_pClient->Disconnect();
        m_bDisconnectPending.store(false);
    }
    if (m_bConnectRequest.load())
    {
        m_bConnectRequest.store(false);
        if (Connect(thread))
            m_bConnected.store(true);
        // Cleared after bConnected is set: a link that is neither pending nor connected came up
        // and failed again.
        m_bConnectPending.store(false);
    }
}

void ChannelLink::ApplyAddressChange()
{
    std::lock_guard<std::mutex> guard(m_clientMutex);
    if (m_bAddressChanged)
    {
        auto pNew = std::unique_ptr<TCPClient>(new (std::nothrow) TCPClient(
            m_strIpAddress, m_nPort, &m_log, m_pchName, m_timing.clientTiming));
        if (pNew)
        {
            m_pClient->Disconnect();
            m_pClient = std::move(pNew);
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
        if (m_pClient->Connect(m_timing.nReceiveTimeoutMs, &m_bConnectAbort))
            return true;
        if (!thread.SleepUnlessStopped(m_timing.nConnectRetryMs))
            return false;
    }
}

void ChannelLink::Close()
{
    {
        std::lock_guard<std::mutex> guard(m_clientMutex);
        if (m_pClient)
            m_pClient->Disconnect();
    }
    m_bConnected.store(false);
    m_bConnectPending.store(false);
    m_bDisconnectPending.store(false);
}
