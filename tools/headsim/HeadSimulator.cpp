/*
 * Runs up to two simulated heads as one unit and answers queries about them by head number, 1 or
 * 2. Start() checks the options, opens the heads and then starts them; Stop() halts them but keeps
 * the objects, so counters and the summary can still be read after a run. Per-head queries go
 * through Head(), whose null result stands for a head that does not exist and turns into a default
 * answer. Both heads are given the same record, which supplies the received configurations and
 * event lines.
 */
#include "tools/headsim/HeadSimulator.h"

#include "tools/headsim/SimulatedHead.h"

#include <cstdio>

// m_record must read pfnOutput from m_options, since optionsIn has already been moved from; this
// relies on m_options being declared before m_record.
HeadSimulator::HeadSimulator(HeadSimOptions optionsIn)
    : m_options(std::move(optionsIn)), m_record(m_options.pfnOutput)
{
}

// Defined here because destroying the unique_ptr members needs the complete SimulatedHead type,
// which the header only declares.
HeadSimulator::~HeadSimulator()
{
    Stop();
}

bool HeadSimulator::Start(std::string& strError)
{
    // A repeated call while running succeeds without touching the heads or strError.
    if (m_bRunning)
        return true;
    if (!ValidateHeadSimOptions(m_options, strError))
        return false;
    // Opening and starting are separate passes, so no head begins serving until every enabled one
    // has its ports. If head 1 opens and head 2 fails, head 1 is discarded without ever having
    // been started.
    for (int nHead = 1; nHead <= 2; ++nHead)
    {
        if (!m_options.bHeadEnabled[nHead - 1])
            continue;
        auto pHead = std::make_unique<SimulatedHead>(nHead, m_options, m_record);
        if (!pHead->Open(strError))
        {
            // Clears both slots, including heads kept from an earlier run, so their counters are
            // gone after a failed restart.
            m_pHeads[0].reset();
            m_pHeads[1].reset();
            return false;
        }
        m_pHeads[nHead - 1] = std::move(pHead);
    }
    for (auto& pHead : m_pHeads)
        if (pHead)
            pHead->Start();
    m_bRunning = true;
    return true;
}

void HeadSimulator::Stop()
{
    // Does not look at m_bRunning, so a head gets a further Stop() when the destructor follows an
    // explicit call. The pointers stay set, which keeps the final counters available.
    for (auto& pHead : m_pHeads)
        if (pHead)
            pHead->Stop();
    m_bRunning = false;
}

// Maps the 1-based head number to the 0-based slot. Null means the number is out of range, the
// head is disabled, or no head has been created yet.
const SimulatedHead* HeadSimulator::Head(int nHead) const
{
    if (nHead < 1 || nHead > 2)
        return nullptr;
    return m_pHeads[nHead - 1].get();
}

// Tells whether the head object exists, not what the options say: false for an enabled head until
// Start() has succeeded, and still true after Stop().
bool HeadSimulator::IsHeadEnabled(int nHead) const
{
    return Head(nHead) != nullptr;
}

HeadSimPorts HeadSimulator::GetPorts(int nHead) const
{
    const SimulatedHead* pHead = Head(nHead);
    if (pHead)
        return pHead->GetPorts();
    // Without a head object the configured ports are returned, so a port requested as 0 still
    // reads 0 here.
    if (nHead >= 1 && nHead <= 2)
        return m_options.ports[nHead - 1];
    return {};
}

HeadSimCounters HeadSimulator::GetCounters(int nHead) const
{
    const SimulatedHead* pHead = Head(nHead);
    return pHead ? pHead->GetCounters() : HeadSimCounters{};
}

// Adds field by field, so a new counter in HeadSimCounters needs its own line here. The two
// snapshots are taken one after the other and need not show the same instant while the heads run.
HeadSimCounters HeadSimulator::GetTotals() const
{
    const HeadSimCounters a = GetCounters(1);
    const HeadSimCounters b = GetCounters(2);
    HeadSimCounters total;
    total.nDataConnections = a.nDataConnections + b.nDataConnections;
    total.nControlConnections = a.nControlConnections + b.nControlConnections;
    total.nTextConnections = a.nTextConnections + b.nTextConnections;
    total.nPacketsSent = a.nPacketsSent + b.nPacketsSent;
    total.nScanLinesSent = a.nScanLinesSent + b.nScanLinesSent;
    total.nScanLinesDropped = a.nScanLinesDropped + b.nScanLinesDropped;
    total.nAcksReceived = a.nAcksReceived + b.nAcksReceived;
    total.nAcksMissed = a.nAcksMissed + b.nAcksMissed;
    total.nBadAcks = a.nBadAcks + b.nBadAcks;
    total.nStatusRequests = a.nStatusRequests + b.nStatusRequests;
    total.nStatusReplies = a.nStatusReplies + b.nStatusReplies;
    total.nCalibrationReplies = a.nCalibrationReplies + b.nCalibrationReplies;
    total.nConfigsReceived = a.nConfigsReceived + b.nConfigsReceived;
    total.nUnknownRequests = a.nUnknownRequests + b.nUnknownRequests;
    total.nTextsSent = a.nTextsSent + b.nTextsSent;
    total.nTextAcksReceived = a.nTextAcksReceived + b.nTextAcksReceived;
    total.nTextAcksMissed = a.nTextAcksMissed + b.nTextAcksMissed;
    total.nFaultsInjected = a.nFaultsInjected + b.nFaultsInjected;
    return total;
}

bool HeadSimulator::IsScanning(int nHead) const
{
    const SimulatedHead* pHead = Head(nHead);
    return pHead && pHead->IsScanning();
}

HeadSimScanConfig HeadSimulator::GetScanConfig(int nHead) const
{
    const SimulatedHead* pHead = Head(nHead);
    return pHead ? pHead->GetScanConfig() : HeadSimScanConfig{};
}

uint32_t HeadSimulator::GetLinesPerPacket() const
{
    // An explicit line count wins; 0 means it is derived from the scan and packet rates.
    return m_options.nLinesPerPacket > 0
               ? m_options.nLinesPerPacket
               : LinesPerPacketFor(m_options.dScanRateHz, m_options.dPacketRateHz);
}

std::vector<HeadSimReceivedConfig> HeadSimulator::GetReceivedConfigs() const
{
    return m_record.GetConfigs();
}

std::vector<std::string> HeadSimulator::GetEventLines() const
{
    return m_record.GetLines();
}

std::vector<std::string> HeadSimulator::FormatSummary() const
{
    std::vector<std::string> lines;
    char szLine[512];
    for (int nHead = 1; nHead <= 2; ++nHead)
    {
        if (!IsHeadEnabled(nHead))
            continue;
        const HeadSimCounters c = GetCounters(nHead);
        // The casts match %llu on platforms where uint64_t is unsigned long. snprintf cuts a line
        // at 511 characters instead of overrunning szLine.
        std::snprintf(szLine, sizeof(szLine),
                      "Summary head %d: %llu packets (%llu scan lines) sent, %llu acks received, "
                      "%llu acks missed; %llu status replies, %llu calibration replies, "
                      "%llu configurations; %llu texts sent, %llu text acks received; "
                      "%llu/%llu/%llu data/control/text connections; %llu faults injected",
                      nHead, static_cast<unsigned long long>(c.nPacketsSent),
                      static_cast<unsigned long long>(c.nScanLinesSent),
                      static_cast<unsigned long long>(c.nAcksReceived),
                      static_cast<unsigned long long>(c.nAcksMissed),
                      static_cast<unsigned long long>(c.nStatusReplies),
                      static_cast<unsigned long long>(c.nCalibrationReplies),
                      static_cast<unsigned long long>(c.nConfigsReceived),
                      static_cast<unsigned long long>(c.nTextsSent),
                      static_cast<unsigned long long>(c.nTextAcksReceived),
                      static_cast<unsigned long long>(c.nDataConnections),
                      static_cast<unsigned long long>(c.nControlConnections),
                      static_cast<unsigned long long>(c.nTextConnections),
                      static_cast<unsigned long long>(c.nFaultsInjected));
        lines.emplace_back(szLine);
    }
    // Added even when no head exists, so the result always ends with a totals line.
    const HeadSimCounters t = GetTotals();
    std::snprintf(szLine, sizeof(szLine),
                  "Summary: packets sent %llu, acks received %llu, configurations %llu",
                  static_cast<unsigned long long>(t.nPacketsSent),
                  static_cast<unsigned long long>(t.nAcksReceived),
                  static_cast<unsigned long long>(t.nConfigsReceived));
    lines.emplace_back(szLine);
    return lines;
}
