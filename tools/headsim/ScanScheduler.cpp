/*
 * Converts elapsed steady-clock time into counts of complete scan lines. Start fixes the time
 * origin and the line base, NextPacketDue gives the moment to wait for, and TakePacket moves
 * m_nTaken on, which in turn shifts the next due time and line number. There is no locking, so the
 * calls belong on one thread.
 */
#include "tools/headsim/ScanScheduler.h"

#include <algorithm>
#include <cmath>

ScanScheduler::ScanScheduler(double dScanRateHzIn, uint32_t nLinesPerPacketIn)
    : m_dScanRateHz(dScanRateHzIn > 0.0 ? dScanRateHzIn : 1.0),
      m_nLinesPerPacket(nLinesPerPacketIn > 0 ? nLinesPerPacketIn : 1)
{
}

void ScanScheduler::Start(Clock::time_point tStart, uint64_t nFirstLine)
{
    m_tScanStart = tStart;
    m_nScanFirstLine = nFirstLine;
    m_nTaken = 0;
}

ScanScheduler::Clock::duration ScanScheduler::LinePeriod() const
{
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / m_dScanRateHz));
}

ScanScheduler::Clock::time_point ScanScheduler::LineTime(uint64_t nLineOfScan) const
{
    return m_tScanStart + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                              static_cast<double>(nLineOfScan) / m_dScanRateHz));
}

ScanScheduler::Clock::time_point ScanScheduler::NextPacketDue() const
{
    // A line is complete one line period after it began.
    return LineTime(m_nTaken + m_nLinesPerPacket);
}

ScanScheduler::PacketLines ScanScheduler::TakePacket(Clock::time_point tNow)
{
    PacketLines lines;
    // Lines complete by tNow: those that began at least one period ago.
    const double dElapsed = std::chrono::duration<double>(tNow - m_tScanStart).count();
    // The small addend stops rounding from losing a line: a product of 1.9999999999 still floors
    // to 2.
    const double dComplete = std::floor(dElapsed * m_dScanRateHz + 1e-9);
    const uint64_t nComplete = dComplete > 0.0 ? static_cast<uint64_t>(dComplete) : 0;
    const uint64_t nAvailable = nComplete > m_nTaken ? nComplete - m_nTaken : 0;
    const uint64_t nMax = GetMaxLinesPerPacket();
    if (nAvailable > nMax)
    {
        // With 2 lines per packet nMax is 4: of 7 waiting lines the oldest 3 are skipped.
        lines.nDropped = nAvailable - nMax;
        m_nTaken += lines.nDropped;
    }
    // The lower bound means that an early call still returns a nominal packet, including lines not
    // yet complete.
    lines.nCount = static_cast<uint32_t>(std::clamp<uint64_t>(nAvailable, m_nLinesPerPacket, nMax));
    lines.nFirstLine = m_nScanFirstLine + m_nTaken;
    lines.tFirstLine = LineTime(m_nTaken);
    m_nTaken += lines.nCount;
    return lines;
}

uint64_t ScanScheduler::GetNextLine() const
{
    return m_nScanFirstLine + m_nTaken;
}
