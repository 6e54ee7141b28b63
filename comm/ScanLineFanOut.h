#pragma once
// Where every decoded scan line of one head goes, whichever source it comes from: the head's
// clock on the control panel, its display (under the head's display lock), the archive writer
// and the integrity counters. The head's live data channel hands it the lines it decodes; the
// replay reader hands it the lines it plays back, through ReplayedLineSink, so that both sources
// feed the same intake in the same way and neither calls the other.
//
// A live line goes to the clock, is counted as decoded, goes to the display (counted as shown
// when there is one), is counted towards the lines since the last file close and, after the
// display lock is released, goes to the archive writer while the head's archiving is on
// (otherwise it is counted as dropped with archiving off). A replayed line goes to the clock and
// the display only: it is neither archived nor counted again. While a replay runs the live
// source is told to hold its lines back (IsReplayMode), so the display shows replayed lines
// only.
//
// Threads: HandLiveLine and the packet calls run on the head's data thread, the replay calls
// on the replay thread, the setters on any thread; the display is only reached under its lock.

#include "services/IntegrityCounters.h"
#include "services/ReplayedLineSink.h"

#include <atomic>
#include <cstdint>

class ArchiveSink;
class ConsoleServices;
class NRScanLineData;
class ScanLineIntake;
class Semaphore;

class ScanLineFanOut final : public ReplayedLineSink
{
public:
    // nHead: 1 or 2. pDisplay and pDisplayLock: the head's display and its lock (either may be
    // null: no hand-off, no lock).
    ScanLineFanOut(ConsoleServices& services, int nHead, ScanLineIntake* pDisplay,
                   Semaphore* pDisplayLock);
    ScanLineFanOut(const ScanLineFanOut&) = delete;
    ScanLineFanOut& operator=(const ScanLineFanOut&) = delete;

    // The archive writer the live lines go to while it reports archiving enabled for this
    // head; null: no archiving.
    void SetArchiveSink(ArchiveSink* pSink) { m_pArchiveSink.store(pSink); }
    // Where the head's packets and lines are counted (null: not counted).
    void SetIntegrityCounters(IntegrityCounters* pCounters) { m_pCounters.store(pCounters); }
    void Count(IntegrityCount eCount, uint64_t nAmount = 1);

    // The live source starts the lines of a packet of nScanLineCount lines; a replayed line is
    // shown with the last such count as its index.
    void BeginLivePacket(uint16_t nScanLineCount) { m_nLastScanLineCount.store(nScanLineCount); }
    // One decoded live line: nIndex within its packet, bLast for the packet's last line.
    void HandLiveLine(uint16_t nIndex, const NRScanLineData& scanLine, bool bLast);

    // Replay on: the live source holds its lines back.
    void SetReplay(bool bReplay) override { m_bReplayMode.store(bReplay); }
    bool IsReplayMode() const { return m_bReplayMode.load(); }
    // One replayed line: the clock and the display, last = true, indexed with the last live
    // packet's scan-line count.
    void ShowReplayedScanLine(NRScanLineData& scanLine) override;
    // A redraw of the display (no record) under the display lock.
    void RedrawDisplay() override;

    int GetHead() const { return m_nHead; }
    // The scan-line count of the last live packet.
    uint16_t GetLastScanLineCount() const { return m_nLastScanLineCount.load(); }
    // Live lines handed on since the count was last reset (16 bits, wrapping).
    uint16_t GetScanLineCount() const { return m_nScanLinesSinceClose.load(); }
    // The count, set to 0 in the same step (no line handed on in between is lost).
    uint16_t TakeScanLineCount() { return m_nScanLinesSinceClose.exchange(0); }

private:
    void HandToDisplay(uint16_t nIndex, const NRScanLineData* pScanLine, bool bLast);

    ConsoleServices& m_services;
    const int m_nHead;
    ScanLineIntake* const m_pDisplay;
    Semaphore* const m_pDisplayLock;

    std::atomic<bool> m_bReplayMode{false};
    std::atomic<ArchiveSink*> m_pArchiveSink{nullptr};
    std::atomic<IntegrityCounters*> m_pCounters{nullptr};
    std::atomic<uint16_t> m_nLastScanLineCount{0};
    std::atomic<uint16_t> m_nScanLinesSinceClose{0};
};
