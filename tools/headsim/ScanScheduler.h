#pragma once
// Paces the scan lines of one head. Line k of a scan is taken at t0 + k / rate; a packet is due
// when nLinesPerPacket lines are complete since the last one. A console that reads a little more
// slowly than the head scans gets slightly fuller packets (every line complete when the packet
// is sent, up to twice the nominal count); lines older than that are dropped, as a head with a
// small output buffer would drop them, so a slow console never builds up a backlog.

#include <chrono>
#include <cstdint>

class ScanScheduler
{
public:
    using Clock = std::chrono::steady_clock;

    ScanScheduler(double dScanRateHz, uint32_t nLinesPerPacket);

    // Begins a scan at tStart with the head's running line number nFirstLine (the along-track
    // position of a new scan continues where the last one ended).
    void Start(Clock::time_point tStart, uint64_t nFirstLine);

    // When the next packet is complete.
    Clock::time_point NextPacketDue() const;

    // A packet's lines: [nFirstLine, nFirstLine + nCount), the first taken at tFirstLine.
    struct PacketLines
    {
        uint64_t nFirstLine = 0;
        uint32_t nCount = 0;
        Clock::time_point tFirstLine;
        uint64_t nDropped = 0; // lines skipped before this packet
    };

    // Takes the lines of the next packet as of tNow (call when tNow >= NextPacketDue()): every
    // line complete by then, at least nLinesPerPacket and at most GetMaxLinesPerPacket; older
    // lines beyond that are skipped.
    PacketLines TakePacket(Clock::time_point tNow);

    // The running line number after the last line taken or skipped (where a new scan resumes).
    uint64_t GetNextLine() const;

    double GetScanRateHz() const { return m_dScanRateHz; }
    uint32_t GetLinesPerPacket() const { return m_nLinesPerPacket; }
    uint32_t GetMaxLinesPerPacket() const { return 2 * m_nLinesPerPacket; }
    // Time between two scan lines.
    Clock::duration LinePeriod() const;

private:
    Clock::time_point LineTime(uint64_t nLineOfScan) const;

    double m_dScanRateHz = 20.0;
    uint32_t m_nLinesPerPacket = 2;
    Clock::time_point m_tScanStart;
    uint64_t m_nScanFirstLine = 0; // running number of the scan's first line
    uint64_t m_nTaken = 0;         // lines of this scan taken or skipped
};
