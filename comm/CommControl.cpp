#include "comm/CommControl.h"

#include "common/ConsoleTexts.h"
#include "protocol/HeadPorts.h"
#include "protocol/TimeStamp.h"
#include "services/CalibrationStore.h"
#include "transport/MessageLog.h"
#include "transport/TCPClient.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>
#include <utility>

namespace
{

// Pause of Stop between two shutdowns of sockets the threads may still be opening (ms).
constexpr int STOP_SHUTDOWN_STEP_MS = 2;

} // namespace

CommControl::CommControl(MessageLog& log, CalibrationStore& calibrations, uint32_t nPortIn,
                         uint32_t nTextPortIn, uint32_t nHeadIn, CommTiming timing)
    : m_log(log), m_calibrations(calibrations), m_timing(std::move(timing)), m_nPort(nPortIn),
      m_nTextPort(nTextPortIn), m_nHead(nHeadIn),
      m_controlLink(log, nPortIn, "CFG Comm Control", m_timing),
      m_textLink(log, nTextPortIn, "Text Comm Control", m_timing)
{
    m_pollTimer.Restart();
}

CommControl::~CommControl()
{
    Stop();
}

bool CommControl::Open(const std::string& strIpAddress)
{
    if (m_bStopped.load())
        return false;
    // Each thread owns its client and builds a new one itself before its next connect when the
    // address changed; a connect to the old address that is under way gives up.
    if (!m_controlLink.Open(strIpAddress) || !m_textLink.Open(strIpAddress))
        return false;
    m_bRunning.store(true);
    if (!m_controlThread.IsStarted() && !m_controlThread.Start([this] { ControlThreadBody(); }))
        return false;
    if (!m_textThread.IsStarted() && !m_textThread.Start([this] { TextThreadBody(); }))
        return false;
    return true;
}

void CommControl::Stop()
{
    m_bStopped.store(true);
    m_bRunning.store(false);
    m_controlThread.RequestStop();
    m_textThread.RequestStop();
    m_controlLink.Abort();
    m_textLink.Abort();
    // Receives block for up to the receive time-out: shut the sockets down until both threads
    // have left, since either may be opening a new socket at the moment of the first shutdown.
    while (m_controlThread.IsRunning() || m_textThread.IsRunning())
    {
        m_controlLink.ShutdownSocket();
        m_textLink.ShutdownSocket();
        std::this_thread::sleep_for(std::chrono::milliseconds(STOP_SHUTDOWN_STEP_MS));
    }
    m_controlThread.Terminate();
    m_textThread.Terminate();
    m_controlLink.Close();
    m_textLink.Close();
}

bool CommControl::RequestConnect(bool bWait)
{
    m_controlLink.RequestConnect();
    m_textLink.RequestConnect();
    // Served at once: a stop that waits for the reconnect goes out first after it.
    m_controlThread.Wake();
    m_textThread.Wake();
    const auto step = std::chrono::milliseconds(m_timing.nControlPassMs);
    std::this_thread::sleep_for(step);
    if (bWait)
    {
        while (!m_textLink.IsConnected() && m_bRunning.load())
            std::this_thread::sleep_for(step);
        while (!m_controlLink.IsConnected() && m_bRunning.load())
            std::this_thread::sleep_for(step);
    }
    return true;
}

bool CommControl::RequestDisconnect(bool bWait)
{
    // A connect still under way owns the sockets; the connection manager asks again later.
    if (IsConnectPending())
        return true;
    // Receives blocked on a quiet head would hold the requests for up to the receive time-out:
    // each link shuts its socket down as well.
    m_controlLink.RequestDisconnect();
    m_textLink.RequestDisconnect();
    // Served at once: the reconnect that brings a pending stop to its head waits for it.
    m_controlThread.Wake();
    m_textThread.Wake();
    if (!bWait)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(m_timing.nControlPassMs));
        return true;
    }
    // Looked at often: a reconnect that brings a pending stop to its head waits for this.
    const auto step =
        std::chrono::milliseconds(std::min(m_timing.nControlPassMs, m_timing.nDisconnectPollMs));
    while (m_controlLink.IsDisconnectPending() && m_bRunning.load())
        std::this_thread::sleep_for(step);
    while (m_textLink.IsDisconnectPending() && m_bRunning.load())
        std::this_thread::sleep_for(step);
    return true;
}

std::string CommControl::GetIpAddress() const
{
    return m_controlLink.GetIpAddress();
}

void CommControl::SetGuiCfg(const NRGuiConfig& config)
{
    const bool bEmergency = config.nEmergencyStop != 0;
    const bool bStop = IsStopConfiguration(config);
    {
        SemaphoreLock lock(m_statusLock);
        if (bEmergency)
        {
            // An emergency stop supersedes a configuration handed over before it and not yet
            // taken.
            m_emergencyCfg = config;
            m_bEmergencyPending = true;
            m_bCfgPending = false;
        }
        else
        {
            // Replaces a waiting configuration, but never a waiting emergency stop: that one
            // goes first and this one after it.
            m_guiCfg = config;
            m_bCfgPending = true;
        }
        if (bStop)
            ++m_nStopCount;
        m_bGuiCfgPending.store(true);
    }
    // A control thread waiting for a reply sends a stop at once; one held in a send that the
    // head does not take gives the send up.
    if (bStop)
        m_wake.Signal();
    // An idle control thread takes the configuration now, not at the end of its pass.
    m_controlThread.Wake();
}

bool CommControl::IsStopConfiguration(const NRGuiConfig& config)
{
    return config.nEmergencyStop != 0 || config.nScanStart != 1;
}

bool CommControl::IsStopPending()
{
    SemaphoreLock lock(m_statusLock);
    return m_bEmergencyPending || (m_bCfgPending && IsStopConfiguration(m_guiCfg)) ||
           m_nStopsAwaitingAck.load() > 0;
}

void CommControl::GetStatus(NRSensorStatus& status)
{
    SemaphoreLock lock(m_statusLock);
    status = m_sensorStatus;
}

bool CommControl::IsControlStopping() const
{
    return m_controlThread.IsStopRequested() || m_controlLink.IsDisconnectRequested();
}

bool CommControl::IsStopWaiting()
{
    SemaphoreLock lock(m_statusLock);
    return m_bEmergencyPending || (m_bCfgPending && IsStopConfiguration(m_guiCfg));
}

bool CommControl::SendToHead(const void* pData, size_t nSize, bool bStop)
{
    const auto tStart = std::chrono::steady_clock::now();
    const auto stopTimeout = std::chrono::milliseconds(m_timing.nStopSendTimeoutMs);
    auto tDeadline = tStart + std::chrono::milliseconds(m_controlLink.Client().GetSendTimeoutMs());
    if (bStop)
        tDeadline = std::min(tDeadline, tStart + stopTimeout);
    size_t nSent = 0;
    for (;;)
    {
        uint16_t nError = 0;
        if (m_controlLink.Client().SendUntil(pData, nSize, nSent, tDeadline, nError, &m_wake))
            return true;
        if (nError != SOCK_ERR_WOKEN)
            return false;
        // Cleared before the look, so that a stop handed over after it signals again.
        m_wake.Clear();
        // A stop cannot go out behind a message that the head does not take: the send gets the
        // stop's short deadline, and when it ends so does the link, and the stop goes first on
        // the next connection.
        if (IsStopWaiting())
            tDeadline = std::min(tDeadline, std::chrono::steady_clock::now() + stopTimeout);
    }
}

void CommControl::ControlThreadBody()
{
    m_statusLogTimer.Restart();
    while (!m_controlThread.IsStopRequested() && m_bRunning.load())
    {
        m_controlLink.Service(m_controlThread);
        if (!m_controlLink.IsConnected() && !m_awaitingAck.empty())
            ControlLinkFailed();
        if (m_bGuiCfgPending.load() && !m_controlLink.IsConnected())
            DropWaitingStart();
        if (m_controlLink.IsConnected())
        {
            // Waiting stops first, before any status poll.
            if (m_bGuiCfgPending.load())
                SendPendingConfigurations();
            if (m_controlLink.IsConnected() &&
                m_pollTimer.ElapsedSeconds() > m_timing.dStatusPollSeconds)
            {
                PollStatus();
                m_pollTimer.Restart();
                if (m_statusLogTimer.ElapsedSeconds() > m_timing.dStatusLogSeconds)
                {
                    TimeStamp localTime;
                    if (m_timing.fnLocalTime)
                        m_timing.fnLocalTime(localTime);
                    else
                        localTime.SetToLocalTime();
                    if (localTime.nSecond % 30 == 0)
                    {
                        m_statusLogTimer.Restart();
                        WriteStatusLogLines();
                    }
                }
            }
        }
        m_controlThread.SleepUnlessStopped(m_timing.nControlPassMs);
    }
}

void CommControl::DropWaitingStart()
{
    // A start handed over while the socket is down is dropped, not sent later; a stop waits.
    SemaphoreLock lock(m_statusLock);
    if (m_bCfgPending && !IsStopConfiguration(m_guiCfg))
        m_bCfgPending = false;
    if (m_bEmergencyPending || m_bCfgPending)
        m_bStopKeptOverLoss = true;
    m_bGuiCfgPending.store(m_bEmergencyPending || m_bCfgPending);
}

void CommControl::KeepStopLocked(const NRGuiConfig& config)
{
    // A configuration handed over since then is newer and stays; an emergency stop is never
    // replaced.
    if (config.nEmergencyStop != 0)
    {
        if (!m_bEmergencyPending)
        {
            m_emergencyCfg = config;
            m_bEmergencyPending = true;
        }
    }
    else if (!m_bCfgPending && !m_bEmergencyPending)
    {
        m_guiCfg = config;
        m_bCfgPending = true;
    }
    m_bStopKeptOverLoss = true;
    m_bGuiCfgPending.store(true);
}

void CommControl::ControlLinkFailed()
{
    m_controlLink.MarkLost();
    SemaphoreLock lock(m_statusLock);
    for (const NRGuiConfig& config : m_awaitingAck)
        if (IsStopConfiguration(config))
            KeepStopLocked(config);
    m_awaitingAck.clear();
    m_nStopsAwaitingAck.store(0);
}

void CommControl::SendPendingConfigurations()
{
    // An emergency stop first, then a configuration handed over after it, in the same pass.
    while (m_controlLink.IsConnected())
    {
        NRGuiConfig config;
        bool bKeptOverLoss = false;
        {
            SemaphoreLock lock(m_statusLock);
            if (m_bEmergencyPending)
            {
                config = m_emergencyCfg;
                m_bEmergencyPending = false;
            }
            else if (m_bCfgPending)
            {
                config = m_guiCfg;
                m_bCfgPending = false;
            }
            else
            {
                m_bGuiCfgPending.store(false);
                m_bStopKeptOverLoss = false;
                return;
            }
            bKeptOverLoss = m_bStopKeptOverLoss;
            m_bGuiCfgPending.store(m_bEmergencyPending || m_bCfgPending);
            CountStopTakenLocked(config);
        }
        if (bKeptOverLoss && IsStopConfiguration(config))
        {
            char pchMessage[128];
            std::snprintf(pchMessage, sizeof(pchMessage),
                          "Sending the pending %s to Head %d first after the reconnect.",
                          config.nEmergencyStop != 0 ? "EMERGENCY STOP" : "STOP",
                          static_cast<int>(m_nHead));
            m_log.LogMessage(pchMessage, LogLevel::Warning);
        }
        SendConfiguration(config);
    }
}

std::chrono::steady_clock::time_point CommControl::ReplyDeadline() const
{
    return std::chrono::steady_clock::now() +
           std::chrono::milliseconds(m_controlLink.GetReceiveTimeoutMs());
}

bool CommControl::ReceiveReply(void* pBuffer, size_t nCount,
                               std::chrono::steady_clock::time_point tDeadline)
{
    size_t nReceived = 0;
    for (;;)
    {
        uint16_t nError = 0;
        if (m_controlLink.Client().ReceiveUntil(pBuffer, nCount, nReceived, tDeadline, nError,
                                                &m_wake))
            return true;
        if (nError != SOCK_ERR_WOKEN)
            return false;
        m_wake.Clear();
        SendWaitingStops();
        if (!m_controlLink.IsConnected())
            return false;
    }
}

void CommControl::CountStopTakenLocked(const NRGuiConfig& config)
{
    // A stop taken from its waiting slot counts as awaiting its acknowledgement at once, in the
    // same lock, so that IsStopPending sees it at every moment until the head acknowledged it.
    // A failed send or a lost link puts it back into its slot (ControlLinkFailed).
    if (IsStopConfiguration(config))
        m_nStopsAwaitingAck.fetch_add(1);
}

void CommControl::SendWaitingStops()
{
    // The emergency stop first, then a stop handed over after it. A start waits: it needs the
    // calibration exchange, which cannot run inside another exchange.
    while (m_controlLink.IsConnected())
    {
        NRGuiConfig config;
        {
            SemaphoreLock lock(m_statusLock);
            if (m_bEmergencyPending)
            {
                config = m_emergencyCfg;
                m_bEmergencyPending = false;
            }
            else if (m_bCfgPending && IsStopConfiguration(m_guiCfg))
            {
                config = m_guiCfg;
                m_bCfgPending = false;
            }
            else
            {
                return;
            }
            m_bGuiCfgPending.store(m_bEmergencyPending || m_bCfgPending);
            CountStopTakenLocked(config);
        }
        if (!SendConfigPacket(config))
            return;
    }
}

bool CommControl::SendConfigPacket(const NRGuiConfig& config)
{
    char pchMessage[128];
    if (config.nEmergencyStop != 0)
        std::snprintf(pchMessage, sizeof(pchMessage),
                      "Requesting EMERGENCY STOP operation, Head %d", static_cast<int>(m_nHead));
    else
        std::snprintf(pchMessage, sizeof(pchMessage), texts::REQUESTING_OPERATION_FORMAT,
                      config.nScanStart == 1 ? texts::OPERATION_START : texts::OPERATION_STOP,
                      static_cast<int>(m_nHead));
    m_log.LogMessage(pchMessage, LogLevel::Info);

    m_guiConfigPacket.SetGuiConfig(config);
    if (!SendToHead(m_guiConfigPacket, IsStopConfiguration(config)))
    {
        if (!IsControlStopping())
            m_log.LogMessage(texts::GUI_CFG_SEND_FAILED, LogLevel::Info);
        m_awaitingAck.push_back(config);
        ControlLinkFailed();
        return false;
    }
    m_awaitingAck.push_back(config);
    return true;
}

bool CommControl::ReceiveOwedAcks()
{
    while (!m_awaitingAck.empty())
    {
        uint8_t headerBytes[NR_PACKET_HEADER_SIZE];
        if (!ReceiveReply(headerBytes, sizeof(headerBytes), ReplyDeadline()))
        {
            ControlLinkFailed();
            return false;
        }
        m_replyHeader = NRPacketHeader::FromBytes(headerBytes);
        if (m_replyHeader.nID != PKT_ID_GUI_CFG_ACK)
        {
            ControlLinkFailed();
            return false;
        }
        if (IsStopConfiguration(m_awaitingAck.front()))
            m_nStopsAwaitingAck.fetch_sub(1);
        m_awaitingAck.pop_front();
    }
    return true;
}

void CommControl::SendConfiguration(const NRGuiConfig& config)
{
    // A start fetches the calibration first (it goes into the archive file headers). An
    // emergency stop must reach the head at once, even when it carries the start flag.
    if (!IsStopConfiguration(config))
    {
        uint32_t nStops = 0;
        {
            SemaphoreLock lock(m_statusLock);
            nStops = m_nStopCount;
        }
        FetchCalibration();
        // A stop or emergency stop handed over while the exchange ran supersedes this start,
        // which has not gone out yet: the stop went out during the exchange or goes next, and
        // the start never.
        SemaphoreLock lock(m_statusLock);
        if (m_bEmergencyPending || m_nStopCount != nStops || !m_controlLink.IsConnected())
            return;
    }
    if (SendConfigPacket(config))
        ReceiveOwedAcks();
}

void CommControl::FetchCalibration()
{
    // A request cut short leaves the stream out of step: the start is not sent either.
    if (!SendToHead(m_calReqPacket))
    {
        ControlLinkFailed();
        return;
    }
    const auto tDeadline = ReplyDeadline();
    uint8_t headerBytes[NR_PACKET_HEADER_SIZE];
    if (!ReceiveReply(headerBytes, sizeof(headerBytes), tDeadline))
    {
        // A receive ended by Stop or a disconnect request is no error of the head.
        if (!IsControlStopping())
            m_log.LogMessage(texts::INVALID_CALIBRATION, LogLevel::Info);
        // An emergency stop sent meanwhile cannot be told from the missing reply.
        if (!m_awaitingAck.empty())
            ControlLinkFailed();
        return;
    }
    m_replyHeader = NRPacketHeader::FromBytes(headerBytes);
    if (m_replyHeader.nID != PKT_ID_SENSOR_CAL_ACK)
    {
        m_log.LogMessage(texts::INVALID_CALIBRATION, LogLevel::Info);
        if (!m_awaitingAck.empty())
            ControlLinkFailed();
        return;
    }
    // Only a whole block is stored: a cut one would go into the archive headers.
    if (ReceiveReply(m_calAckPacket.GetPayloadData(), NR_CALIBRATION_SIZE, tDeadline))
        m_calibrations.SetCalibration(m_calAckPacket.GetPayloadData(), static_cast<int>(m_nHead));
    else if (!m_awaitingAck.empty())
    {
        ControlLinkFailed();
        return;
    }
    ReceiveOwedAcks();
}

void CommControl::PollStatus()
{
    // Failures are not logged here: the connection manager reports the loss.
    if (!SendToHead(m_statusReqPacket))
    {
        ControlLinkFailed();
        return;
    }
    // One deadline for the whole reply.
    const auto tDeadline = ReplyDeadline();
    uint8_t headerBytes[NR_PACKET_HEADER_SIZE];
    if (!ReceiveReply(headerBytes, sizeof(headerBytes), tDeadline))
    {
        ControlLinkFailed();
        return;
    }
    m_replyHeader = NRPacketHeader::FromBytes(headerBytes);
    if (m_replyHeader.nID != PKT_ID_SENSOR_STATUS_ACK)
    {
        ControlLinkFailed();
        return;
    }
    // The class fixes the size: 180 bytes, whatever the header's nPayloadSize says.
    if (!ReceiveReply(m_statusAckPacket.GetPayloadData(), NR_SENSOR_STATUS_SIZE, tDeadline))
    {
        ControlLinkFailed();
        return;
    }
    {
        SemaphoreLock lock(m_statusLock);
        std::memcpy(&m_sensorStatus, m_statusAckPacket.GetPayloadData(), NR_SENSOR_STATUS_SIZE);
    }
    ReceiveOwedAcks();
}

void CommControl::WriteStatusLogLines()
{
    NRSensorStatus status;
    GetStatus(status);
    char pchLine[256];
    if (m_nHead == 1)
    {
        std::snprintf(
            pchLine, sizeof(pchLine), texts::SYSTEM_STATUS_FORMAT,
            status.nSystemInitState == 1 ? texts::SYSTEM_INITIALIZED
                                         : texts::SYSTEM_NOT_INITIALIZED,
            static_cast<int>(status.nSystemGain), static_cast<double>(status.fElecPbTemp_C),
            static_cast<double>(status.fElecPbHumidity),
            static_cast<double>(status.fElecPbVoltage5),
            static_cast<double>(status.fElecPbVoltage3), static_cast<double>(status.fCtdTemp_C),
            static_cast<double>(status.fCtdPressure_dbar),
            static_cast<double>(status.fCtdSalinity_psu),
            static_cast<double>(status.fRefractiveIndex), static_cast<int>(status.nPacketNumber));
        m_log.LogToFile(pchLine);
    }
    std::snprintf(pchLine, sizeof(pchLine), texts::HEAD_STATUS_FORMAT, static_cast<int>(m_nHead),
                  status.nSystemInitState == 1 ? texts::INIT_STATE_OK : texts::INIT_STATE_OFF,
                  status.nControlConnection == 1 ? 1 : 0, status.nDataConnection == 1 ? 1 : 0,
                  static_cast<double>(status.fScanRate_Hz), static_cast<int>(status.nOcbInitState),
                  static_cast<int>(status.nOcbTemp_C), static_cast<int>(status.nOcbHumidity),
                  static_cast<double>(status.fLaserHeatSink1Temp),
                  static_cast<double>(status.fDigitizerTemp),
                  static_cast<int>(status.nScannerAzFault), static_cast<int>(status.nOcbGain),
                  static_cast<int>(status.nLaserState));
    m_log.LogToFile(pchLine);
}

void CommControl::TextThreadBody()
{
    while (!m_textThread.IsStopRequested() && m_bRunning.load())
    {
        m_textLink.Service(m_textThread);
        // Texts that follow each other are read at once; the pause is for a quiet or lost link.
        if (m_textLink.IsConnected() && ReadTextMessage())
            continue;
        m_textThread.SleepUnlessStopped(m_timing.nControlPassMs);
    }
}

bool CommControl::ReadTextMessage()
{
    uint8_t headerBytes[NR_PACKET_HEADER_SIZE];
    uint16_t nError = 0;
    // One deadline for the whole text, header and payload, from its first byte on.
    std::chrono::steady_clock::time_point tDeadline;
    const bool bHeader = m_textLink.Client().ReceiveMessageHeader(headerBytes, nError, tDeadline);
    if (bHeader && nError == SOCK_ERR_NONE)
    {
        m_textHeader = NRPacketHeader::FromBytes(headerBytes);
        if (m_textHeader.nID == PKT_ID_TEXT)
        {
            size_t nReceived = 0;
            if (!m_textLink.Client().ReceiveUntil(m_textPacket.GetPayloadData(),
                                                  NR_TEXT_PAYLOAD_SIZE, nReceived, tDeadline,
                                                  nError))
            {
                // Stop and a disconnect request shut the socket down to end a blocked
                // receive: no error of the head.
                if (!m_textThread.IsStopRequested() && !m_textLink.IsDisconnectRequested())
                    m_log.LogMessage(texts::TEXT_PACKET_READ_FAILED, LogLevel::Info);
                m_textLink.MarkLost();
                return false;
            }
            // The text arrived whole and is logged; an acknowledgement that cannot go out within
            // the send deadline is a lost head, which the connection manager reports.
            const bool bAcked = m_textLink.Client().SendPacket(m_textAckPacket);
            m_log.LogHeadMessage(m_textPacket.GetText(), m_nTextPort == TEXT_PORT_HEAD_1 ? 1 : 2);
            if (!bAcked)
            {
                m_textLink.MarkLost();
                return false;
            }
            return true;
        }
        // Another id arrives with error code 0: the text stream is not understood.
        m_textLink.MarkLost();
        return false;
    }
    // Nothing within the time-out, or a reset, keeps the socket. A header cut short (bytes,
    // then a failure) leaves the stream out of step and does not.
    const bool bNothingArrived = !bHeader;
    if (bNothingArrived && (nError == SOCK_ERR_TIMEDOUT || nError == SOCK_ERR_CONNRESET))
        return false;
    m_textLink.MarkLost();
    return false;
}
