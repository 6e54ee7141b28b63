#include "comm/DataComm.h"

#include "common/ConsoleTexts.h"
#include "processing/BeamGeometry.h"
#include "protocol/HeadPorts.h"
#include "protocol/NRLaserPktParmInfo.h"
#include "protocol/NRScanLineData.h"
#include "services/ConsoleServices.h"
#include "transport/LogLevel.h"
#include "transport/MessageLog.h"
#include "transport/TCPClient.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <new>
#include <thread>
#include <utility>

namespace
{

// Pause of Stop between two shutdowns of a socket the thread may still be opening (ms).
constexpr int STOP_SHUTDOWN_STEP_MS = 2;

// The payload buffer is given back when it holds more than this many times the payload of the
// current packet and more than PAYLOAD_KEEP_BYTES: one huge packet must not keep its memory for
// the rest of the run, while packets of varying size do not reallocate every time.
constexpr uint32_t PAYLOAD_SHRINK_FACTOR = 4;
constexpr uint32_t PAYLOAD_KEEP_BYTES = 1024u * 1024u;

} // namespace

DataComm::DataComm(MessageLog& log, ConsoleServices& services, uint32_t nPortIn,
                   ScanLineIntake* pDisplayIn, Semaphore* pDisplayLockIn, CommTiming timing)
    : m_log(log), m_services(services), m_timing(std::move(timing)), m_nPort(nPortIn),
      m_nHead(nPortIn == DATA_PORT_HEAD_1 ? 1 : 2),
      m_fanOut(services, static_cast<int>(m_nHead), pDisplayIn, pDisplayLockIn),
      m_link(log, nPortIn, "Data Comm", m_timing),
      m_scanLineData(std::make_unique<NRScanLineData>())
{
    m_scanLineData->InitScanLineData();
}

DataComm::~DataComm()
{
    Stop();
}

bool DataComm::Open(const std::string& strIpAddress)
{
    if (m_bStopped.load())
        return false;
    if (!m_link.Open(strIpAddress))
        return false;
    if (!m_thread.IsStarted())
    {
        m_bRunning.store(true);
        if (!m_thread.Start([this] { ThreadBody(); }))
        {
            m_bRunning.store(false);
            return false;
        }
    }
    return true;
}

void DataComm::Stop()
{
    m_bStopped.store(true);
    m_bRunning.store(false);
    m_thread.RequestStop();
    m_link.Abort();
    // A receive blocks for up to the receive time-out: shut the socket down until the thread has
    // left, since it may be opening a new socket at the moment of the first shutdown.
    while (m_thread.IsRunning())
    {
        m_link.ShutdownSocket();
        std::this_thread::sleep_for(std::chrono::milliseconds(STOP_SHUTDOWN_STEP_MS));
    }
    m_thread.Terminate();
    m_link.Close();
}

bool DataComm::RequestConnect(bool bWait)
{
    m_link.RequestConnect();
    std::this_thread::sleep_for(std::chrono::milliseconds(m_timing.nDataRequestStepMs));
    while (bWait && !m_link.IsConnected() && m_bRunning.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(m_timing.nDataRequestStepMs));
    return true;
}

bool DataComm::RequestDisconnect(bool bWait)
{
    m_link.RequestDisconnect();
    m_thread.Wake(); // served now, not at the end of the data thread's pass
    // Looked at often: a reconnect that brings a pending stop to its head waits for this.
    const auto step = std::chrono::milliseconds(
        std::min(m_timing.nDataRequestStepMs, m_timing.nDisconnectPollMs));
    while (bWait && m_link.IsDisconnectPending() && m_bRunning.load())
        std::this_thread::sleep_for(step);
    return true;
}

std::string DataComm::GetIpAddress() const
{
    return m_link.GetIpAddress();
}

void DataComm::ThreadBody()
{
    while (!m_thread.IsStopRequested() && m_bRunning.load())
    {
        m_link.Service(m_thread);
        // A head that sends faster than one packet per pass is read at once, packet by packet
        // (each whole, decoded, then acknowledged): the pause is for a quiet or lost link only.
        if (m_link.IsConnected() && ReceiveOnePacket())
            continue;
        m_thread.SleepUnlessStopped(m_timing.nDataPassMs);
    }
}

void DataComm::DropConnection(const char* pchMessage)
{
    m_link.MarkLost();
    // Stop and a disconnect request shut the socket down to end a blocked receive: that is no
    // error of the head.
    if (!m_thread.IsStopRequested() && !m_link.IsDisconnectRequested())
        m_log.LogMessage(pchMessage, LogLevel::Info);
}

bool DataComm::EnsurePayloadCapacity(uint32_t nSize)
{
    const bool bFarTooLarge = m_nPayloadCapacity > PAYLOAD_KEEP_BYTES &&
                              m_nPayloadCapacity / PAYLOAD_SHRINK_FACTOR > nSize;
    if (m_nPayloadCapacity >= nSize && !bFarTooLarge)
        return true;
    m_pPayload.reset();
    m_nPayloadCapacity = 0;
    m_pPayload.reset(new (std::nothrow) uint8_t[nSize]);
    if (!m_pPayload)
        return false;
    m_nPayloadCapacity = nSize;
    return true;
}

bool DataComm::ReceiveOnePacket()
{
    char pchMessage[256];
    uint8_t headerBytes[NR_PACKET_HEADER_SIZE];
    uint16_t nError = 0;
    // One deadline for the whole packet, header and payload, from its first byte on.
    std::chrono::steady_clock::time_point tDeadline;
    const bool bHeader = m_link.Client().ReceiveMessageHeader(headerBytes, nError, tDeadline);
    // Nothing at all within the receive time-out: a quiet head, not a lost one.
    if (!bHeader && nError == SOCK_ERR_TIMEDOUT)
        return false;
    // A header cut short (bytes, then a time-out or a close) leaves the stream out of step.
    if (!bHeader || nError != SOCK_ERR_NONE)
    {
        std::snprintf(pchMessage, sizeof(pchMessage), texts::PACKET_HEADER_READ_FAILED_FORMAT,
                      static_cast<int>(nError));
        DropConnection(pchMessage);
        return false;
    }
    m_pktHdr = NRPacketHeader::FromBytes(headerBytes);
    if (m_pktHdr.nID != PKT_ID_LASER_DATA && m_pktHdr.nID != PKT_ID_LASER_DATA_ALT)
    {
        std::snprintf(pchMessage, sizeof(pchMessage), texts::INVALID_PACKET_ID_FORMAT,
                      static_cast<int>(m_pktHdr.nID));
        DropConnection(pchMessage);
        return false;
    }

    const uint32_t nPayloadSize = m_pktHdr.nPayloadSize;
    if (nPayloadSize == 0)
    {
        // A zero-length read is how a closed peer shows: this is a lost connection.
        std::snprintf(pchMessage, sizeof(pchMessage), texts::PACKET_DATA_READ_FAILED_FORMAT, 0,
                      static_cast<int>(SOCK_ERR_CLOSED));
        DropConnection(pchMessage);
        return false;
    }
    if (nPayloadSize > m_timing.nMaxPayloadSize)
    {
        std::snprintf(pchMessage, sizeof(pchMessage),
                      "ERROR: Packet data size %u is above the limit of %u bytes",
                      static_cast<unsigned>(nPayloadSize),
                      static_cast<unsigned>(m_timing.nMaxPayloadSize));
        DropConnection(pchMessage);
        return false;
    }
    if (!EnsurePayloadCapacity(nPayloadSize))
    {
        std::snprintf(pchMessage, sizeof(pchMessage),
                      "ERROR: Unable to allocate %u bytes for packet data",
                      static_cast<unsigned>(nPayloadSize));
        DropConnection(pchMessage);
        return false;
    }

    // Only a payload that arrived whole is acknowledged and decoded: a partly filled buffer
    // would show stale bytes as scan lines.
    size_t nReceived = 0;
    if (!m_link.Client().ReceiveUntil(m_pPayload.get(), nPayloadSize, nReceived, tDeadline, nError))
    {
        std::snprintf(pchMessage, sizeof(pchMessage), texts::PACKET_DATA_READ_FAILED_FORMAT,
                      static_cast<int>(nPayloadSize), static_cast<int>(nError));
        DropConnection(pchMessage);
        return false;
    }

    Count(IntegrityCount::PacketsReceived);
    // An acknowledgement that cannot go out within the send deadline (a head that has stopped
    // reading) or fails is a lost head: the packet that arrived whole is still used.
    if (m_link.Client().SendPacket(m_ackPacket))
        Count(IntegrityCount::PacketsAcknowledged);
    else
        DropConnection(texts::ACKNOWLEDGE_SEND_FAILED);

    if (m_fanOut.IsReplayMode())
    {
        NRLaserPktParmInfo parm;
        ReadLaserPktParmInfo(m_pPayload.get(), nPayloadSize, parm);
        Count(IntegrityCount::LinesReceived, parm.nScanLineCount);
        Count(IntegrityCount::DropReplay, parm.nScanLineCount);
        return true;
    }
    DecodePacket(nPayloadSize);
    return true;
}

bool DataComm::IsRejectedPacket(const NRLaserPktParmInfo& parm, uint32_t nPayloadSize)
{
    const LaserPacketCheck eCheck = CheckLaserPacket(parm, nPayloadSize);
    if (eCheck == LaserPacketCheck::Representable)
    {
        m_bRejectReported = false;
        return false;
    }
    // A head that falls behind sends fuller packets, so the line count changes from packet to
    // packet: it makes a new report only where it is part of the fault (a payload too short for
    // its lines).
    const bool bSame = m_bRejectReported && eCheck == m_eLastReject &&
                       parm.nPtsPerScanLine == m_nRejectPtsPerScanLine &&
                       parm.nPtsPerLos == m_nRejectPtsPerLos &&
                       (eCheck != LaserPacketCheck::PayloadTooShort ||
                        parm.nScanLineCount == m_nRejectScanLineCount);
    if (!bSame)
    {
        const std::string strMessage = DescribeLaserPacketCheck(eCheck, parm, nPayloadSize);
        char pchMessage[320];
        std::snprintf(pchMessage, sizeof(pchMessage), "%s, Head %d", strMessage.c_str(),
                      static_cast<int>(m_nHead));
        m_log.LogFromHead(pchMessage, LogLevel::Error, static_cast<int>(m_nHead),
                          HeadLogKind::DataPacket);
        m_bRejectReported = true;
        m_eLastReject = eCheck;
        m_nRejectPtsPerScanLine = parm.nPtsPerScanLine;
        m_nRejectPtsPerLos = parm.nPtsPerLos;
        m_nRejectScanLineCount = parm.nScanLineCount;
    }
    return true;
}

void DataComm::DecodePacket(uint32_t nPayloadSize)
{
    const uint8_t* pPayload = m_pPayload.get();
    NRLaserPktParmInfo parm;
    ReadLaserPktParmInfo(pPayload, nPayloadSize, parm);
    Count(IntegrityCount::LinesReceived, parm.nScanLineCount);
    // A packet the record cannot hold was acknowledged above and is not decoded: nothing of it
    // reaches the record, the display or the archive.
    if (IsRejectedPacket(parm, nPayloadSize))
    {
        Count(IntegrityCount::DropUnrepresentable, parm.nScanLineCount);
        return;
    }

    m_fanOut.BeginLivePacket(parm.nScanLineCount);
    if (parm.nPtsPerScanLine != m_nLastPtsPerScanLine.load() ||
        parm.nPtsPerLos != m_nLastPtsPerLos.load())
    {
        if (m_services.IsDebugMessages())
        {
            char pchMessage[256];
            std::snprintf(pchMessage, sizeof(pchMessage), texts::DATA_CONFIGURATION_FORMAT,
                          static_cast<int>(m_nHead), static_cast<int>(parm.nPtsPerLos),
                          static_cast<int>(parm.nPtsPerScanLine / parm.nPtsPerLos),
                          static_cast<int>(parm.nScanLineCount), static_cast<int>(nPayloadSize));
            m_log.LogMessage(pchMessage, LogLevel::Info);
        }
        m_nLastPtsPerScanLine.store(parm.nPtsPerScanLine);
        m_nLastPtsPerLos.store(parm.nPtsPerLos);
    }

    const uint8_t nPoints = parm.nPtsPerLos;
    const auto nLos = static_cast<uint16_t>(parm.nPtsPerScanLine / nPoints);
    m_scanLineData->SetScanLineConfig(nLos, nPoints, parm.fEL_DEG, parm.fAZ_AI_V_NEG_VOLT_TO_DEG,
                                      parm.fAZ_AI_V_POS_VOLT_TO_DEG, parm.dIndex);
    m_scanLineData->SetAncillaryData(parm.gain, parm.digTemp_C, parm.CTD_temperature_C,
                                     parm.CTD_salinity_psu, parm.CTD_pressure_dbar,
                                     parm.startProcessing_m, parm.endProcessing_m);

    const uint16_t nCount = parm.nScanLineCount;
    const uint32_t nStride = m_scanLineData->GetScanLineDataSize();
    for (uint32_t i = 0; i < nCount; ++i)
    {
        // The check above guarantees 54 + nCount x S payload bytes.
        CopyScanLine(*m_scanLineData, pPayload + NR_LASER_PARM_INFO_SIZE + i * nStride, nStride);
        m_fanOut.HandLiveLine(static_cast<uint16_t>(i), *m_scanLineData, i + 1 == nCount);
    }
}
