/*
 * Plays the network side of one sensor head with three listeners, each served by its own thread
 * and one client at a time. The data thread paces, builds and sends laser packets, the control
 * thread answers requests and applies scan configurations, and the text thread sends queued
 * messages and heartbeats. They share the scan configuration, the text queue and the status model
 * under m_stateMutex, and flags and counters outside it. A start raises m_nScanGeneration, which
 * makes the data thread restart its scheduler. Open comes before Start, and Stop joins the threads
 * before it closes the listeners.
 */
#include "tools/headsim/SimulatedHead.h"

#include "common/Constants.h"
#include "common/TextFormat.h"
#include "protocol/NRPacketHeader.h"
#include "protocol/TimeStamp.h"
#include "tools/headsim/HeadCalibration.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace
{

// Longest a header that has begun to arrive may take to complete, milliseconds.
constexpr uint32_t HEADER_COMPLETION_MS = 2000;
// Longest payload of an unknown request that is read and thrown away; a larger one ends the
// connection, as the head cannot know where the next request starts.
constexpr uint32_t MAX_SKIPPED_PAYLOAD = 65536;

// An emergency stop wins over a start in the same message, as in ApplyConfig. Any nScanStart other
// than 1 counts as a stop.
const char* ConfigKind(const NRGuiConfig& config)
{
    if (config.nEmergencyStop == 1)
        return "EMERGENCY STOP";
    return config.nScanStart == 1 ? "START" : "STOP";
}

TimeStamp WallClockStamp(std::chrono::system_clock::time_point tWall)
{
    // Splits the time into seconds for the calendar and a remainder: 1234567 ms becomes 1234 s and
    // 567 ms. The stamp is in the local time zone of the process.
    const auto nSinceEpoch =
        std::chrono::duration_cast<std::chrono::milliseconds>(tWall.time_since_epoch()).count();
    const std::time_t nSeconds = static_cast<std::time_t>(nSinceEpoch / 1000);
    const int nMilliseconds = static_cast<int>(nSinceEpoch % 1000);
    std::tm local{};
    localtime_r(&nSeconds, &local);
    TimeStamp stamp;
    stamp.SetFromCalendar(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                          local.tm_min, local.tm_sec, nMilliseconds);
    return stamp;
}

} // namespace

// A line count given in the options wins over the one derived from the two rates. Members are
// initialised in the order of their declaration, so m_nLinesPerPacket has to be declared before
// m_scheduler, which uses it.
SimulatedHead::SimulatedHead(int nHeadIn, const HeadSimOptions& optionsIn, HeadSimRecord& recordIn)
    : m_nHead(nHeadIn), m_options(optionsIn), m_record(recordIn),
      m_nLinesPerPacket(optionsIn.nLinesPerPacket > 0
                            ? optionsIn.nLinesPerPacket
                            : LinesPerPacketFor(optionsIn.dScanRateHz, optionsIn.dPacketRateHz)),
      m_statusModel(optionsIn.nSeed, nHeadIn),
      m_generator(optionsIn.nSeed, nHeadIn, optionsIn.dScanRateHz),
      m_scheduler(optionsIn.dScanRateHz, m_nLinesPerPacket)
{
    // The automatic configuration passes the same limits as one sent by a client; the list of
    // changes is not reported here.
    std::string strIgnored;
    m_scanConfig = ScanLineGenerator::LimitConfig(m_options.autoConfig, strIgnored);
}

SimulatedHead::~SimulatedHead()
{
    // The threads use the members of this object, so they must have ended before those are
    // destroyed.
    Stop();
}

std::string SimulatedHead::Endpoint(uint16_t nPort) const
{
    return m_options.strAddress + ":" + std::to_string(nPort);
}

void SimulatedHead::Log(const std::string& strText)
{
    m_record.AddLine("Head " + std::to_string(m_nHead) + ": " + strText);
}

bool SimulatedHead::Open(std::string& strError)
{
    // Heads are numbered from 1, the port table from 0.
    const HeadSimPorts& ports = m_options.ports[m_nHead - 1];
    const bool bRefuseData =
        m_options.faults.bRefuseDataPort && m_options.faults.AppliesTo(m_nHead);
    // The first failure ends the chain, so strError describes that one. A refused data port is
    // simulated by not listening on it at all.
    bool bOk = m_controlListener.Open(m_options.strAddress, ports.nControlPort, strError) &&
               m_textListener.Open(m_options.strAddress, ports.nTextPort, strError);
    if (bOk && !bRefuseData)
        bOk = m_dataListener.Open(m_options.strAddress, ports.nDataPort, strError);
    if (!bOk)
    {
        // One failed listener closes them all, so a failed Open leaves no port of this head in
        // use.
        strError = "head " + std::to_string(m_nHead) + ": " + strError;
        m_dataListener.Close();
        m_controlListener.Close();
        m_textListener.Close();
    }
    return bOk;
}

void SimulatedHead::Start()
{
    // The scan state is set before a thread exists, so the first data client already finds the
    // scan running.
    if (m_options.bAutostart)
    {
        std::lock_guard<std::mutex> guard(m_stateMutex);
        m_nScanGeneration.fetch_add(1);
        m_bScanning = true;
    }
    const HeadSimPorts ports = GetPorts();
    if (m_dataListener.IsOpen())
        Log(FormatText("serving data on %s, control on port %u, text on port %u",
                       Endpoint(ports.nDataPort).c_str(), ports.nControlPort, ports.nTextPort));
    else
        Log(FormatText("refusing the data port %u (fault); control on %s, text on port %u",
                       m_options.ports[m_nHead - 1].nDataPort, Endpoint(ports.nControlPort).c_str(),
                       ports.nTextPort));
    if (m_options.bAutostart)
    {
        const HeadSimScanConfig config = GetScanConfig();
        Log(FormatText("scanning at once: L %u, P %u, swath +/-%.1f deg, range %.1f-%.1f m, "
                       "%.1f lines/s, %u lines per packet",
                       config.nLosPerScanLine, config.nPointsPerLos, config.fScanWidth,
                       config.fMinRange, config.fMaxRange, m_options.dScanRateHz,
                       m_nLinesPerPacket));
    }
    // With the data port refused there is no data thread; Stop allows for that by testing
    // joinable.
    if (m_dataListener.IsOpen())
        m_dataThread = std::jthread([this](std::stop_token stop) { DataThread(stop); });
    m_controlThread = std::jthread([this](std::stop_token stop) { ControlThread(stop); });
    m_textThread = std::jthread([this](std::stop_token stop) { TextThread(stop); });
}

void SimulatedHead::Stop()
{
    // Threads end before their listeners close, as a thread may be waiting in Accept on one of
    // them. They are stopped one after the other, so their waiting times add up. A second call,
    // such as the destructor's after an explicit Stop, finds no joinable thread.
    for (std::jthread* pThread : {&m_dataThread, &m_controlThread, &m_textThread})
    {
        if (pThread->joinable())
        {
            pThread->request_stop();
            pThread->join();
        }
    }
    m_dataListener.Close();
    m_controlListener.Close();
    m_textListener.Close();
}

HeadSimPorts SimulatedHead::GetPorts() const
{
    // Starts from the configured numbers and replaces those of open listeners with the ones really
    // in use; the two can differ when port 0 leaves the choice to the system.
    HeadSimPorts ports = m_options.ports[m_nHead - 1];
    if (m_dataListener.IsOpen())
        ports.nDataPort = m_dataListener.GetPort();
    if (m_controlListener.IsOpen())
        ports.nControlPort = m_controlListener.GetPort();
    if (m_textListener.IsOpen())
        ports.nTextPort = m_textListener.GetPort();
    return ports;
}

HeadSimScanConfig SimulatedHead::GetScanConfig() const
{
    // Copying under the lock gives the caller a matching set of fields while the control thread
    // may be storing a new one.
    std::lock_guard<std::mutex> guard(m_stateMutex);
    return m_scanConfig;
}

HeadSimCounters SimulatedHead::GetCounters() const
{
    // The counters are read one by one without a common lock, so during a run they may be a moment
    // apart: a packet can already be counted while its scan lines are not.
    HeadSimCounters snapshot;
    snapshot.nDataConnections = m_counters.nDataConnections;
    snapshot.nControlConnections = m_counters.nControlConnections;
    snapshot.nTextConnections = m_counters.nTextConnections;
    snapshot.nPacketsSent = m_counters.nPacketsSent;
    snapshot.nScanLinesSent = m_counters.nScanLinesSent;
    snapshot.nScanLinesDropped = m_counters.nScanLinesDropped;
    snapshot.nAcksReceived = m_counters.nAcksReceived;
    snapshot.nAcksMissed = m_counters.nAcksMissed;
    snapshot.nBadAcks = m_counters.nBadAcks;
    snapshot.nStatusRequests = m_counters.nStatusRequests;
    snapshot.nStatusReplies = m_counters.nStatusReplies;
    snapshot.nCalibrationReplies = m_counters.nCalibrationReplies;
    snapshot.nConfigsReceived = m_counters.nConfigsReceived;
    snapshot.nUnknownRequests = m_counters.nUnknownRequests;
    snapshot.nTextsSent = m_counters.nTextsSent;
    snapshot.nTextAcksReceived = m_counters.nTextAcksReceived;
    snapshot.nTextAcksMissed = m_counters.nTextAcksMissed;
    snapshot.nFaultsInjected = m_counters.nFaultsInjected;
    return snapshot;
}

bool SimulatedHead::MayFault(FaultKind eKind, uint64_t nConnection)
{
    if (!m_options.faults.AppliesTo(m_nHead))
        return false;
    // Without bFaultOnce each connection gets the fault. With it, the first connection that asks
    // claims this kind of fault for good, so callers ask last, when all other conditions are met.
    if (!m_options.faults.bFaultOnce)
        return true;
    // Zero means unclaimed, which works because connection numbers start at 1. If connection 3
    // holds the claim, the exchange fails for connection 4 and leaves 3 in nExpected, so the
    // answer is false; connection 3 itself keeps getting true.
    uint64_t nExpected = 0;
    if (m_nFaultConnection[eKind].compare_exchange_strong(nExpected, nConnection))
        return true;
    return nExpected == nConnection;
}

bool SimulatedHead::SleepUnlessStopped(std::stop_token stop, uint32_t nMilliseconds) const
{
    const auto tEnd = Clock::now() + std::chrono::milliseconds(nMilliseconds);
    while (!stop.stop_requested())
    {
        const auto tNow = Clock::now();
        if (tNow >= tEnd)
            return true;
        // Sleeps in slices to notice a stop soon: 50 ms with a slice of 20 ms becomes 20, 20 and
        // 10. True means that the full time has passed, false that a stop came first.
        std::this_thread::sleep_for(std::min<Clock::duration>(
            tEnd - tNow, std::chrono::milliseconds(m_options.nPollSliceMs)));
    }
    return false;
}

SimulatedHead::PeerEvent SimulatedHead::ReadPeerHeader(ServerConnection& connection,
                                                       std::stop_token stop, uint16_t nExpectedId)
{
    // Callers use this once something is readable, so the time limit covers only the rest of a
    // header that has begun. Just the header is consumed, whatever payload size it announces.
    uint8_t bytes[NR_PACKET_HEADER_SIZE] = {};
    switch (connection.ReceiveExact(bytes, sizeof(bytes), HEADER_COMPLETION_MS, stop))
    {
    case IoResult::Ok:
        break;
    case IoResult::Stopped:
        return PeerEvent::Stopped;
    case IoResult::TimedOut:
        return PeerEvent::Other; // a fragment of a header, never completed
    // Socket errors are treated like a close, as the connection is of no further use in either
    // case.
    default:
        return PeerEvent::Closed;
    }
    const NRPacketHeader header = NRPacketHeader::FromBytes(bytes);
    return header.nID == nExpectedId ? PeerEvent::Ack : PeerEvent::Other;
}

// ---- data socket ----------------------------------------------------------------------------

void SimulatedHead::DataThread(std::stop_token stop)
{
    // A client is served to its end before the next Accept, so there is at most one data
    // connection. Accept waits no longer than one slice, which lets the loop see a stop.
    while (!stop.stop_requested())
    {
        const int hSocket = m_dataListener.Accept(m_options.nPollSliceMs);
        if (hSocket < 0)
            continue;
        // The increment comes first, so numbers start at 1 as MayFault needs.
        const uint64_t nConnection = ++m_counters.nDataConnections;
        ServerConnection connection(hSocket, m_options.nPollSliceMs);
        // Status replies on the control connection report this flag as the state of the data
        // connection.
        m_bDataConnected = true;
        Log(FormatText("data client connected on %s (connection %llu)",
                       Endpoint(m_dataListener.GetPort()).c_str(),
                       static_cast<unsigned long long>(nConnection)));
        ServeData(connection, stop, nConnection);
        connection.Close();
        m_bDataConnected = false;
    }
}

void SimulatedHead::ServeData(ServerConnection& connection, std::stop_token stop,
                              uint64_t nConnection)
{
    const HeadSimFaults& faults = m_options.faults;
    NRLaserDataPacket packet;
    // Counts from 0 on each connection, so a fault set to strike after some packets strikes again
    // after a reconnect unless bFaultOnce is set.
    uint64_t nPacketsHere = 0;
    bool bAwaitingAck = false;
    Clock::time_point tAckDeadline;
    std::string strEnd = "stopped";

    // Each pass does one short thing and comes back: wait for an acknowledgement, send a packet,
    // or listen. That keeps the reaction to a stop, a new scan or a closing client within about
    // one slice.
    while (!stop.stop_requested())
    {
        const auto tNow = Clock::now();
        if (bAwaitingAck)
        {
            // One packet in flight at a time: the next goes out once this one is acknowledged
            // or its acknowledgement is overdue.
            if (tNow >= tAckDeadline)
            {
                ++m_counters.nAcksMissed;
                bAwaitingAck = false;
                continue;
            }
            // The cast rounds down, so 1 ms is added: with 0.4 ms left the wait would otherwise be
            // 0 and the loop would spin until the deadline.
            const auto nWaitMs =
                std::chrono::duration_cast<std::chrono::milliseconds>(tAckDeadline - tNow).count();
            if (!connection.WaitReadable(
                    static_cast<uint32_t>(std::min<int64_t>(nWaitMs + 1, m_options.nPollSliceMs))))
                continue;
            const PeerEvent eEvent = ReadPeerHeader(connection, stop, PKT_ID_ACK);
            if (eEvent == PeerEvent::Closed)
            {
                strEnd = "client closed";
                break;
            }
            if (eEvent == PeerEvent::Ack)
                ++m_counters.nAcksReceived;
            else if (eEvent == PeerEvent::Other)
                ++m_counters.nBadAcks;
            // Any answer ends the wait, even a wrong one, so a client with bad acknowledgements
            // still gets its next packet.
            bAwaitingAck = false;
            continue;
        }

        // Reached only when no acknowledgement is pending, so the last packet's exchange is
        // finished before the drop. It also applies while the head is idle, and with nFaultAfter 0
        // the connection drops at once.
        if (faults.bDropDataPort && nPacketsHere >= faults.nFaultAfter &&
            MayFault(FAULT_DROP_DATA, nConnection))
        {
            ++m_counters.nFaultsInjected;
            Log("fault: dropping the data connection");
            strEnd = "dropped on purpose";
            break;
        }

        bool bReadable = false;
        if (!m_bScanning)
        {
            // An idle head only listens for the client; the slice limits how late a scan start is
            // noticed.
            bReadable = connection.WaitReadable(m_options.nPollSliceMs);
        }
        else
        {
            const uint32_t nGeneration = m_nScanGeneration.load();
            // The generation tells a new scan from a running one, even when a start arrives in the
            // middle of a scan. After a reconnect within the same scan it is unchanged, so the
            // schedule runs on and TakePacket drops the lines that piled up in between, apart from
            // the newest.
            if (nGeneration != m_nSchedulerGeneration)
            {
                m_scheduler.Start(tNow, m_scheduler.GetNextLine());
                m_nSchedulerGeneration = nGeneration;
            }
            const auto tDue = m_scheduler.NextPacketDue();
            if (tNow < tDue)
            {
                const auto nWaitMs =
                    std::chrono::duration_cast<std::chrono::milliseconds>(tDue - tNow).count();
                bReadable = connection.WaitReadable(
                    static_cast<uint32_t>(std::min<int64_t>(nWaitMs + 1, m_options.nPollSliceMs)));
            }
            else
            {
                // One copy serves the whole packet, so its lines share the same dimensions even if
                // a new configuration arrives meanwhile.
                const HeadSimScanConfig config = GetScanConfig();
                const ScanScheduler::PacketLines lines = m_scheduler.TakePacket(tNow);
                m_counters.nScanLinesDropped += lines.nDropped;
                HeadSimBadDims eBadDims = HeadSimBadDims::None;
                // Bad dimensions hit every packet from nFaultAfter on, unlike the faults chosen by
                // bFaultDue.
                if (faults.eBadDims != HeadSimBadDims::None && nPacketsHere >= faults.nFaultAfter &&
                    MayFault(FAULT_BAD_DIMS, nConnection))
                {
                    eBadDims = faults.eBadDims;
                    ++m_counters.nFaultsInjected;
                }
                BuildPacket(lines, config, eBadDims, packet);
                // The count takes each value once per connection, so equality limits these faults
                // to a single packet: with nFaultAfter 3 it is the fourth.
                const bool bFaultDue = nPacketsHere == faults.nFaultAfter;
                if (!SendLaserPacket(connection, stop, packet, bFaultDue, nConnection, strEnd))
                    break;
                ++nPacketsHere;
                bAwaitingAck = true;
                // Measured from the end of the send, so a slow transfer does not use up the
                // client's time to answer.
                tAckDeadline = Clock::now() + std::chrono::milliseconds(m_options.nAckTimeoutMs);
                continue;
            }
        }
        if (bReadable)
        {
            // Outside a packet exchange only a late acknowledgement (or the client's close) is
            // expected.
            const PeerEvent eEvent = ReadPeerHeader(connection, stop, PKT_ID_ACK);
            if (eEvent == PeerEvent::Closed)
            {
                strEnd = "client closed";
                break;
            }
            if (eEvent == PeerEvent::Ack)
                ++m_counters.nAcksReceived;
            else if (eEvent == PeerEvent::Other)
                ++m_counters.nBadAcks;
        }
    }
    Log(FormatText("data client gone from %s (%s, %llu packets)",
                   Endpoint(m_dataListener.GetPort()).c_str(), strEnd.c_str(),
                   static_cast<unsigned long long>(nPacketsHere)));
}

void SimulatedHead::BuildPacket(const ScanScheduler::PacketLines& lines,
                                const HeadSimScanConfig& config, HeadSimBadDims eBadDims,
                                NRLaserDataPacket& packet)
{
    // The altered counts go into both the parameter block and the raw line buffer below. The
    // configuration itself stays untouched, so later packets can be normal again.
    uint32_t nLos = config.nLosPerScanLine;
    uint32_t nPoints = config.nPointsPerLos;
    switch (eBadDims)
    {
    case HeadSimBadDims::ZeroPointsPerLos:
        nPoints = 0;
        break;
    case HeadSimBadDims::TooManyLos:
        nLos = MAX_LOS_PER_SCAN_LINE + 1;
        // One point per LOS keeps the packet small although the LOS count is one above the limit.
        nPoints = 1;
        break;
    case HeadSimBadDims::TooManyPoints:
        nPoints = MAX_POINTS_PER_LOS + 1;
        break;
    case HeadSimBadDims::None:
        break;
    }

    SensorStatusModel::Environment environment;
    {
        // The control thread steps this model while answering status requests. Only the copy is
        // made under the lock, so composing the lines does not hold up the other threads.
        std::lock_guard<std::mutex> guard(m_stateMutex);
        environment = m_statusModel.GetEnvironment();
    }
    const ScanLineGenerator::ScannerGeometry& geometry = m_generator.GetGeometry();
    const double dIndex = environment.fRefractiveIndex;

    NRLaserPktParmInfo parm;
    // With no points per LOS the point count says nothing; the LOS count is sent instead.
    parm.nPtsPerScanLine = static_cast<uint16_t>(nPoints == 0 ? nLos : nLos * nPoints);
    parm.nScanLineCount = static_cast<uint16_t>(lines.nCount);
    parm.nPtsPerLos = static_cast<uint8_t>(nPoints);
    parm.nPacketDataSize = 0; // grows with every appended scan line
    parm.fEL_DEG = geometry.fEL_DEG;
    parm.fAZ_AI_V_NEG_VOLT_TO_DEG = geometry.fAZ_AI_V_NEG_VOLT_TO_DEG;
    parm.fAZ_AI_V_POS_VOLT_TO_DEG = geometry.fAZ_AI_V_POS_VOLT_TO_DEG;
    parm.dIndex = dIndex;
    parm.gain = environment.nGain;
    parm.digTemp_C = environment.fDigitizerTemp_C;
    parm.CTD_temperature_C = environment.fCtdTemp_C;
    parm.CTD_salinity_psu = environment.fCtdSalinity_psu;
    parm.CTD_pressure_dbar = environment.fCtdPressure_dbar;
    parm.startProcessing_m = config.fMinRange;
    parm.endProcessing_m = config.fMaxRange;
    packet.SetParmInfo(parm);

    // The buffer is kept between packets and replaced only when the dimensions change. All lines
    // of a packet pass through it in turn, so each must be appended before the next Compose
    // overwrites it.
    if (!m_pRawLine || m_pRawLine->GetLosPerScanLine() != nLos ||
        m_pRawLine->GetPointsPerLos() != nPoints)
        m_pRawLine = std::make_unique<NRRawScanLine>(nLos, nPoints);

    // Lines were scanned in the past on the monotonic clock; their stamps are the wall-clock
    // times of those moments.
    const auto tWallNow = std::chrono::system_clock::now();
    // Both clocks are read next to each other, because their difference converts every line time:
    // a line taken 150 ms ago is stamped 150 ms before tWallNow.
    const auto tSteadyNow = Clock::now();
    const auto linePeriod = m_scheduler.LinePeriod();
    for (uint32_t i = 0; i < lines.nCount; ++i)
    {
        // At 20 lines/s the period is 50 ms, so the line with i = 2 lies 100 ms after the first.
        const auto tLine = lines.tFirstLine + linePeriod * i;
        const auto tWall =
            tWallNow -
            std::chrono::duration_cast<std::chrono::system_clock::duration>(tSteadyNow - tLine);
        m_generator.Compose(lines.nFirstLine + i, config, dIndex, WallClockStamp(tWall),
                            *m_pRawLine);
        packet.AppendScanLineData(m_pRawLine->GetData(), m_pRawLine->GetSize());
    }
}

bool SimulatedHead::SendLaserPacket(ServerConnection& connection, std::stop_token stop,
                                    NRLaserDataPacket& packet, bool bFaultDue, uint64_t nConnection,
                                    std::string& strEnd)
{
    // Sends the packet as it is or with one fault; when several are enabled, the first in the
    // order below that MayFault grants is used. True means that the connection goes on and an
    // acknowledgement is awaited, false that the caller must end it for the reason in strEnd.
    const HeadSimFaults& faults = m_options.faults;
    const uint8_t* pData = packet.GetPacketData();
    const uint32_t nSize = packet.GetPacketSize();
    const uint8_t* pPayload = pData + NR_PACKET_HEADER_SIZE;
    const uint32_t nPayload = nSize - NR_PACKET_HEADER_SIZE;
    // Rounded down; the stall sends the remainder as nPayload - nHalf, so 1001 bytes go out as 500
    // and 501.
    const uint32_t nHalf = nPayload / 2;
    const uint32_t nLines = packet.GetParmInfo().nScanLineCount;

    auto sendOrEnd = [&](const void* pBytes, size_t nCount) -> bool
    {
        const IoResult eResult = connection.SendAll(pBytes, nCount, stop);
        if (eResult == IoResult::Ok)
            return true;
        // Every failure other than a stop is logged as a close by the client.
        strEnd = eResult == IoResult::Stopped ? "stopped" : "client closed";
        return false;
    };

    if (bFaultDue && faults.bCloseMidPayload && MayFault(FAULT_CLOSE_MID_PAYLOAD, nConnection))
    {
        ++m_counters.nFaultsInjected;
        Log(FormatText("fault: closing the data socket after %u of %u payload bytes", nHalf,
                       nPayload));
        // The result does not matter here, as the connection ends either way and the next line
        // sets the reason.
        sendOrEnd(pData, NR_PACKET_HEADER_SIZE + nHalf);
        strEnd = "closed mid-payload on purpose";
        return false;
    }
    if (bFaultDue && faults.bStallPayload && MayFault(FAULT_STALL, nConnection))
    {
        ++m_counters.nFaultsInjected;
        Log(FormatText("fault: stalling %u ms after %u of %u payload bytes", faults.nStallMs, nHalf,
                       nPayload));
        if (!sendOrEnd(pData, NR_PACKET_HEADER_SIZE + nHalf))
            return false;
        // No reason is set on this path: strEnd still holds the "stopped" it was given in
        // ServeData.
        if (!SleepUnlessStopped(stop, faults.nStallMs))
            return false;
        if (!sendOrEnd(pPayload + nHalf, nPayload - nHalf))
            return false;
    }
    else if (bFaultDue && faults.bUnknownPacketId && MayFault(FAULT_UNKNOWN_ID, nConnection))
    {
        ++m_counters.nFaultsInjected;
        Log(FormatText("fault: sending a packet with the unknown id %u", UNKNOWN_PACKET_ID));
        // Works on a copy of the header, so the packet keeps its own id. The two sends make no
        // difference to the client, as TCP carries a plain byte stream. The struct goes out as it
        // lies in memory, so its layout must be that of the wire.
        NRPacketHeader header = packet.GetHeader();
        header.SetHeader(UNKNOWN_PACKET_ID, header.nPayloadSize);
        if (!sendOrEnd(&header, sizeof(header)) || !sendOrEnd(pPayload, nPayload))
            return false;
    }
    else if (bFaultDue && faults.bZeroLengthPayload && MayFault(FAULT_ZERO_PAYLOAD, nConnection))
    {
        ++m_counters.nFaultsInjected;
        Log("fault: sending a laser data header with payload size 0");
        NRPacketHeader header;
        header.SetHeader(PKT_ID_LASER_DATA, 0);
        if (!sendOrEnd(&header, sizeof(header)))
            return false;
        // The packet counts as sent and its acknowledgement is awaited as usual.
        ++m_counters.nPacketsSent;
        return true; // no scan lines went out with it
    }
    else if (bFaultDue && faults.bOversizePayload && MayFault(FAULT_OVERSIZE, nConnection))
    {
        ++m_counters.nFaultsInjected;
        Log(FormatText("fault: announcing %u payload bytes and sending %u", OVERSIZE_PAYLOAD_SIZE,
                       nPayload));
        NRPacketHeader header = packet.GetHeader();
        // Only the announced size changes; the real payload follows, so a client that goes by the
        // header is left out of step with the stream.
        header.SetHeader(header.nID, OVERSIZE_PAYLOAD_SIZE);
        if (!sendOrEnd(&header, sizeof(header)) || !sendOrEnd(pPayload, nPayload))
            return false;
    }
    else if (!sendOrEnd(pData, nSize))
    {
        return false;
    }
    ++m_counters.nPacketsSent;
    // Status replies and heartbeat texts report this total, so it grows only once the packet has
    // gone out in full.
    m_counters.nScanLinesSent += nLines;
    return true;
}

// ---- control socket -------------------------------------------------------------------------

void SimulatedHead::ControlThread(std::stop_token stop)
{
    // Works like the data thread: one control client at a time, and a new one is accepted after
    // the current one has gone.
    while (!stop.stop_requested())
    {
        const int hSocket = m_controlListener.Accept(m_options.nPollSliceMs);
        if (hSocket < 0)
            continue;
        const uint64_t nConnection = ++m_counters.nControlConnections;
        ServerConnection connection(hSocket, m_options.nPollSliceMs);
        Log(FormatText("control client connected on %s (connection %llu)",
                       Endpoint(m_controlListener.GetPort()).c_str(),
                       static_cast<unsigned long long>(nConnection)));
        ServeControl(connection, stop, nConnection);
        connection.Close();
    }
}

void SimulatedHead::ServeControl(ServerConnection& connection, std::stop_token stop,
                                 uint64_t nConnection)
{
    const HeadSimFaults& faults = m_options.faults;
    NRSensorStatusACKPacket statusReply;
    NRSensorCalACKPacket calibrationReply;
    // Depends only on the head number, so one reply is built per connection and reused for each
    // request.
    calibrationReply.SetCalibration(MakeHeadCalibration(m_nHead));
    NRGuiCFGPacket configPacket;
    uint64_t nRepliesHere = 0;
    bool bSilenceLogged = false;
    bool bContentLogged = false;
    std::string strEnd = "stopped";

    auto sendOrEnd = [&](const void* pBytes, size_t nCount) -> bool
    {
        const IoResult eResult = connection.SendAll(pBytes, nCount, stop);
        if (eResult == IoResult::Ok)
            return true;
        strEnd = eResult == IoResult::Stopped ? "stopped" : "client closed";
        return false;
    };

    while (!stop.stop_requested())
    {
        // A client may stay silent for as long as it likes between requests. Once bytes arrive,
        // the header must be complete within HEADER_COMPLETION_MS; otherwise the connection ends,
        // as the start of the next request is unknown.
        if (!connection.WaitReadable(m_options.nPollSliceMs))
            continue;
        uint8_t headerBytes[NR_PACKET_HEADER_SIZE] = {};
        const IoResult eHeader =
            connection.ReceiveExact(headerBytes, sizeof(headerBytes), HEADER_COMPLETION_MS, stop);
        if (eHeader == IoResult::Stopped)
            break;
        if (eHeader != IoResult::Ok)
        {
            strEnd = eHeader == IoResult::TimedOut ? "incomplete request header" : "client closed";
            break;
        }
        const NRPacketHeader header = NRPacketHeader::FromBytes(headerBytes);

        if (header.nID == PKT_ID_SENSOR_STATUS_REQ)
        {
            ++m_counters.nStatusRequests;
            // Only regular status replies are counted, so with nFaultAfter 3 three requests are
            // answered normally and the fourth is the first to be hit. The silent and wrong
            // replies below do not raise the count, but it has passed the limit by then and the
            // fault stays on.
            const bool bFaultTime = nRepliesHere >= faults.nFaultAfter;
            if (faults.bNoStatusReply && bFaultTime && MayFault(FAULT_NO_STATUS, nConnection))
            {
                // Each further request is ignored, but the fault is logged and counted once per
                // connection. The status model is not stepped either, so the packet number and the
                // readings stand still.
                if (!bSilenceLogged)
                {
                    ++m_counters.nFaultsInjected;
                    Log("fault: no longer answering status requests");
                    bSilenceLogged = true;
                }
                continue;
            }
            // Tested after the silence, which therefore wins when both are set. Each wrong answer
            // counts as a fault and not as a calibration reply.
            if (faults.bWrongStatusId && bFaultTime && MayFault(FAULT_WRONG_STATUS_ID, nConnection))
            {
                ++m_counters.nFaultsInjected;
                Log("fault: answering a status request with the calibration reply");
                if (!sendOrEnd(calibrationReply.GetPacketData(), calibrationReply.GetPacketSize()))
                    break;
                continue;
            }
            SensorStatusModel::HeadState state;
            state.bScanning = m_bScanning;
            state.bDataConnected = m_bDataConnected;
            state.fScanRate_Hz = static_cast<float>(m_options.dScanRateHz);
            // These are the lines sent to data clients; dropped lines are not part of the figure.
            state.nLinesScanned = m_counters.nScanLinesSent;
            NRSensorStatus status;
            {
                // The data thread reads the same model through GetEnvironment, so the step needs
                // the lock.
                std::lock_guard<std::mutex> guard(m_stateMutex);
                status = m_statusModel.NextStatus(state);
            }
            if ((faults.nFaultBits != 0 || faults.bClearInitialised) && bFaultTime &&
                MayFault(FAULT_STATUS_CONTENT, nConnection))
            {
                // The bits are added to those of the model, which reports none itself. Only this
                // reply is altered, and it still counts as a regular one.
                status.nFaultBits = static_cast<uint16_t>(status.nFaultBits | faults.nFaultBits);
                if (faults.bClearInitialised)
                    status.nSystemInitState = 0;
                if (!bContentLogged)
                {
                    ++m_counters.nFaultsInjected;
                    Log(FormatText("fault: status with fault bits 0x%04X, initialised %u",
                                   status.nFaultBits, status.nSystemInitState));
                    bContentLogged = true;
                }
            }
            statusReply.SetSensorStatus(status);
            if (!sendOrEnd(statusReply.GetPacketData(), statusReply.GetPacketSize()))
                break;
            ++m_counters.nStatusReplies;
            ++nRepliesHere;
        }
        else if (header.nID == PKT_ID_SENSOR_CAL_REQ)
        {
            if (!sendOrEnd(calibrationReply.GetPacketData(), calibrationReply.GetPacketSize()))
                break;
            ++m_counters.nCalibrationReplies;
        }
        else if (header.nID == PKT_ID_GUI_CFG)
        {
            // The id fixes the payload size, whatever the header says.
            const IoResult ePayload = connection.ReceiveExact(
                configPacket.GetPayloadData(), NR_GUI_CONFIG_SIZE, HEADER_COMPLETION_MS, stop);
            if (ePayload != IoResult::Ok)
            {
                strEnd = ePayload == IoResult::Stopped ? "stopped" : "incomplete configuration";
                break;
            }
            const NRGuiConfig config = configPacket.GetGuiConfig();
            // Counted before ApplyConfig, which reads the counter to number its log line.
            ++m_counters.nConfigsReceived;
            // The record keeps the configuration as received, before any limits are applied.
            m_record.AddConfig({m_nHead, config, std::chrono::system_clock::now()});
            // Applied before the acknowledgement goes out, so a client that has its answer can
            // rely on the new scan state.
            ApplyConfig(config);
            NRPacketHeader ack;
            ack.SetHeader(PKT_ID_GUI_CFG_ACK, 0);
            if (!sendOrEnd(&ack, sizeof(ack)))
                break;
        }
        else
        {
            ++m_counters.nUnknownRequests;
            Log(FormatText("unknown request id 0x%04X with %u payload bytes", header.nID,
                           header.nPayloadSize));
            // The payload of an unknown request must be read to find the next header. The limit
            // also bounds the allocation below, whose size comes from the client.
            if (header.nPayloadSize > MAX_SKIPPED_PAYLOAD)
            {
                strEnd = "unreadable request";
                break;
            }
            std::vector<uint8_t> skipped(header.nPayloadSize);
            // A request without payload has nothing to skip and the loop goes straight on.
            if (!skipped.empty() &&
                connection.ReceiveExact(skipped.data(), skipped.size(), HEADER_COMPLETION_MS,
                                        stop) != IoResult::Ok)
            {
                strEnd = "incomplete request";
                break;
            }
        }
    }
    Log(FormatText("control client gone from %s (%s, %llu status replies)",
                   Endpoint(m_controlListener.GetPort()).c_str(), strEnd.c_str(),
                   static_cast<unsigned long long>(nRepliesHere)));
}

void SimulatedHead::ApplyConfig(const NRGuiConfig& config)
{
    const uint64_t nNumber = m_counters.nConfigsReceived;
    const char* pchKind = ConfigKind(config);
    Log(FormatText("configuration %llu: %s, L %u, P %u, swath +/-%.1f deg, range %.1f-%.1f m, "
                   "power code %u, segments %u",
                   static_cast<unsigned long long>(nNumber), pchKind, config.nLosPerScanLine,
                   config.nPointsPerLos, static_cast<double>(config.fScanWidth),
                   static_cast<double>(config.fMinRange), static_cast<double>(config.fMaxRange),
                   config.nLaserPowerCode, config.nSegmentCount));

    // Stopping leaves the stored configuration and the generation alone; only the flag falls.
    if (config.nEmergencyStop == 1 || config.nScanStart != 1)
    {
        // Reads and clears the flag in one step, so the text can tell a real stop from one sent to
        // an idle head. The data thread sees the change on its next pass and finishes a packet it
        // is sending.
        const bool bWasScanning = m_bScanning.exchange(false);
        if (config.nEmergencyStop == 1)
            QueueText("EMERGENCY STOP: laser off, scanner parked");
        else
            QueueText(bWasScanning ? "Scan stopped" : "Stop received while idle");
        return;
    }

    HeadSimScanConfig requested;
    requested.nLosPerScanLine = config.nLosPerScanLine;
    requested.nPointsPerLos = config.nPointsPerLos;
    requested.fScanWidth = config.fScanWidth;
    requested.fMinRange = config.fMinRange;
    requested.fMaxRange = config.fMaxRange;
    std::string strChanged;
    // The limited values are the ones stored and reported to the text client; strChanged names the
    // differences for the log.
    const HeadSimScanConfig applied = ScanLineGenerator::LimitConfig(requested, strChanged);
    {
        std::lock_guard<std::mutex> guard(m_stateMutex);
        // The order matters because the data thread reads the flag and the generation without the
        // lock: when it sees scanning, the new generation and configuration are already in place.
        // A start during a scan also raises the generation and so begins a new scan.
        m_scanConfig = applied;
        m_nScanGeneration.fetch_add(1);
        m_bScanning = true;
    }
    if (!strChanged.empty())
        Log("configuration adjusted: " + strChanged);
    QueueText(FormatText("Scan started: %u LOS x %u points, swath +/-%.1f deg, range %.1f-%.1f m, "
                         "%.1f lines/s",
                         applied.nLosPerScanLine, applied.nPointsPerLos,
                         static_cast<double>(applied.fScanWidth),
                         static_cast<double>(applied.fMinRange),
                         static_cast<double>(applied.fMaxRange), m_options.dScanRateHz));
}

// ---- text socket ----------------------------------------------------------------------------

void SimulatedHead::QueueText(const std::string& strText)
{
    // Text for an absent client is discarded, not kept for the next one.
    if (!m_bTextConnected)
        return;
    // Takes the state lock itself, so it must not be called with m_stateMutex held; ApplyConfig
    // releases it first.
    std::lock_guard<std::mutex> guard(m_stateMutex);
    // When the client is slow to acknowledge, the queue stops growing at 64 entries: older
    // messages stay and newer ones are lost.
    if (m_textQueue.size() < 64)
        m_textQueue.push_back(strText);
}

void SimulatedHead::TextThread(std::stop_token stop)
{
    while (!stop.stop_requested())
    {
        const int hSocket = m_textListener.Accept(m_options.nPollSliceMs);
        if (hSocket < 0)
            continue;
        const uint64_t nConnection = ++m_counters.nTextConnections;
        ServerConnection connection(hSocket, m_options.nPollSliceMs);
        Log(FormatText("text client connected on %s (connection %llu)",
                       Endpoint(m_textListener.GetPort()).c_str(),
                       static_cast<unsigned long long>(nConnection)));
        {
            // Removes what the last client left unread. This comes before the flag is set, so that
            // messages queued for the new client survive.
            std::lock_guard<std::mutex> guard(m_stateMutex);
            m_textQueue.clear();
        }
        // Must be set before ServeText, whose greeting goes through QueueText and would otherwise
        // be discarded.
        m_bTextConnected = true;
        ServeText(connection, stop, nConnection);
        m_bTextConnected = false;
        connection.Close();
    }
}

void SimulatedHead::ServeText(ServerConnection& connection, std::stop_token stop,
                              uint64_t nConnection)
{
    NRTextPacket textPacket;
    uint16_t nSequence = 0;
    uint64_t nHeartbeats = 0;
    uint64_t nSentHere = 0;
    std::string strEnd = "stopped";
    QueueText(FormatText("Head %d ready, firmware 2.1, text connection %llu", m_nHead,
                         static_cast<unsigned long long>(nConnection)));
    // The first heartbeat follows one full interval after the connection; an interval of 0 turns
    // heartbeats off in the test below.
    auto tNextHeartbeat = Clock::now() + std::chrono::milliseconds(m_options.nHeartbeatMs);

    while (!stop.stop_requested())
    {
        std::string strText;
        bool bHaveText = false;
        {
            // The lock covers only the removal of one text, so sending it and waiting for the
            // answer do not block the other threads. Queued texts go before heartbeats.
            std::lock_guard<std::mutex> guard(m_stateMutex);
            if (!m_textQueue.empty())
            {
                strText = std::move(m_textQueue.front());
                m_textQueue.pop_front();
                bHaveText = true;
            }
        }
        if (!bHaveText && m_options.nHeartbeatMs > 0 && Clock::now() >= tNextHeartbeat)
        {
            // Counting from the planned time keeps the rhythm steady. After a long delay it
            // restarts from now instead of sending a burst: due at 5000 ms with an interval of
            // 1000 ms and handled at 7300 ms, the next one is due at 8300 ms.
            tNextHeartbeat += std::chrono::milliseconds(m_options.nHeartbeatMs);
            if (tNextHeartbeat < Clock::now())
                tNextHeartbeat = Clock::now() + std::chrono::milliseconds(m_options.nHeartbeatMs);
            strText = FormatText("Heartbeat %llu: %s, %llu scan lines sent",
                                 static_cast<unsigned long long>(++nHeartbeats),
                                 m_bScanning ? "scanning" : "idle",
                                 static_cast<unsigned long long>(m_counters.nScanLinesSent.load()));
            bHaveText = true;
        }
        if (!bHaveText)
        {
            // This wait is also the pause of an idle loop, so a newly queued text may start up to
            // one slice late.
            if (connection.WaitReadable(m_options.nPollSliceMs))
            {
                // Nothing is expected outside an exchange but the client's close.
                const PeerEvent eEvent = ReadPeerHeader(connection, stop, PKT_ID_TEXT_ACK);
                if (eEvent == PeerEvent::Closed)
                {
                    strEnd = "client closed";
                    break;
                }
                // A late acknowledgement counts as received although its message was already
                // counted as missed.
                if (eEvent == PeerEvent::Ack)
                    ++m_counters.nTextAcksReceived;
            }
            continue;
        }

        NRTextPayload payload;
        // Numbers start at 1 on each connection; the 16-bit counter wraps to 0 after 65535.
        payload.nTextInfo = ++nSequence;
        payload.SetText(strText);
        textPacket.SetTextPayload(payload);
        const IoResult eSend =
            connection.SendAll(textPacket.GetPacketData(), textPacket.GetPacketSize(), stop);
        if (eSend != IoResult::Ok)
        {
            strEnd = eSend == IoResult::Stopped ? "stopped" : "client closed";
            break;
        }
        ++m_counters.nTextsSent;
        ++nSentHere;
        uint8_t ackBytes[NR_PACKET_HEADER_SIZE] = {};
        // Each message waits for its answer before the next is taken from the queue, so one is in
        // flight at a time.
        const IoResult eAck =
            connection.ReceiveExact(ackBytes, sizeof(ackBytes), m_options.nAckTimeoutMs, stop);
        if (eAck == IoResult::Stopped)
            break;
        if (eAck == IoResult::TimedOut)
        {
            // A missing answer does not end the connection, and the message is not sent again.
            ++m_counters.nTextAcksMissed;
            Log("no acknowledgement of a text message");
            continue;
        }
        if (eAck != IoResult::Ok)
        {
            strEnd = "client closed";
            break;
        }
        if (NRPacketHeader::FromBytes(ackBytes).nID == PKT_ID_TEXT_ACK)
        {
            ++m_counters.nTextAcksReceived;
        }
        else
        {
            // A wrong id counts as a missed acknowledgement; the connection goes on with the next
            // message.
            ++m_counters.nTextAcksMissed;
            Log(FormatText("text message answered with id 0x%04X instead of an acknowledgement",
                           NRPacketHeader::FromBytes(ackBytes).nID));
        }
    }
    Log(FormatText("text client gone from %s (%s, %llu messages)",
                   Endpoint(m_textListener.GetPort()).c_str(), strEnd.c_str(),
                   static_cast<unsigned long long>(nSentHere)));
}
