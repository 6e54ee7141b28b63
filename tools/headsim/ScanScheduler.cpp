/*
 * Turns elapsed time into packets of consecutive scan lines. Start sets the time origin and first
 * line number and must come before the timing calls. NextPacketDue then tells when to call
 * TakePacket, which advances nTaken, and GetNextLine gives the number from which a later scan can
 * continue.
 */
#include "tools/headsim/ScanScheduler.h"

#include <algorithm>
#include <cmath>

ScanScheduler::ScanScheduler(double dScanRateHzIn, uint32_t nLinesPerPacketIn)
    : dScanRateHz(dScanRateHzIn > 0.0 ? dScanRateHzIn : 1.0),
      nLinesPerPacket(nLinesPerPacketIn > 0 ? nLinesPerPacketIn : 1)
{
}

void ScanScheduler::Start(Clock::time_point tStart, uint64_t nFirstLine)
{
    tScanStart = tStart;
    nScanFirstLine = nFirstLine;
    nTaken = 0;
}

ScanScheduler::Clock::duration ScanScheduler::LinePeriod() const
{
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / dScanRateHz));
}

ScanScheduler::Clock::time_point ScanScheduler::LineTime(uint64_t nLineOfScan) const
{
    return tScanStart + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                            static_cast<double>(nLineOfScan) / dScanRateHz));
}

ScanScheduler::Clock::time_point ScanScheduler::NextPacketDue() const
{
    // A line is complete one line period after it began.
    return LineTime(nTaken + nLinesPerPacket);
}

ScanScheduler::PacketLines ScanScheduler::TakePacket(Clock::time_point tNow)
{
    PacketLines lines;
    // Lines complete by tNow: those that began at least one period ago.
    const double dElapsed = std::chrono::duration<double>(tNow - tScanStart).count();
    // The small term keeps a product such as 1.9999999999 from being floored to 1 when two lines
    // are complete.
    const double dComplete = std::floor(dElapsed * dScanRateHz + 1e-9);
    const uint64_t nComplete = dComplete > 0.0 ? static_cast<uint64_t>(dComplete) : 0;
    const uint64_t nAvailable = nComplete > nTaken ? nComplete - nTaken : 0;
    const uint64_t nMax = GetMaxLinesPerPacket();
    if (nAvailable > nMax)
    {
        lines.nDropped = nAvailable - nMax;
        nTaken += lines.nDropped;
    }
    // The lower bound holds even when fewer lines are complete, so an early call takes lines whose
    // time has not yet come.
    lines.nCount = static_cast<uint32_t>(std::clamp<uint64_t>(nAvailable, nLinesPerPacket, nMax));
    lines.nFirstLine = nScanFirstLine + nTaken;
    lines.tFirstLine = LineTime(nTaken);
    nTaken += lines.nCount;
    return lines;
}

uint64_t ScanScheduler::GetNextLine() const
{
    return nScanFirstLine + nTaken;
}
