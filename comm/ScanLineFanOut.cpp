/*
 * Passes one head's scan lines to its clock and display, and live ones also to the archive writer
 * and counters. Live lines, replayed lines and redraws share one private display step. Sink and
 * counter pointers are atomic, so they can be swapped while lines flow; the display and its lock
 * are fixed at construction.
 */
#include "comm/ScanLineFanOut.h"

#include "display/ScanLineIntake.h"
#include "protocol/NRScanLineData.h"
#include "protocol/TimeStamp.h"
#include "services/ArchiveSink.h"
#include "services/ConsoleServices.h"
#include "transport/Semaphore.h"

ScanLineFanOut::ScanLineFanOut(ConsoleServices& services, int nHead, ScanLineIntake* pDisplay,
                               Semaphore* pDisplayLock)
    : m_services(services), m_nHead(nHead), m_pDisplay(pDisplay), m_pDisplayLock(pDisplayLock)
{
}

void ScanLineFanOut::Count(IntegrityCount eCount, uint64_t nAmount)
{
    // Loaded once, so a setter storing null after the test cannot make this call dereference null.
    if (IntegrityCounters* pCounters = m_pCounters.load())
        pCounters->Add(m_nHead, eCount, nAmount);
}

void ScanLineFanOut::HandLiveLine(uint16_t nIndex, const NRScanLineData& scanLine, bool bLast)
{
    TimeStamp timeStamp;
    scanLine.GetScanLineTimeStamp(timeStamp);
    m_services.ShowHeadTime(m_nHead, timeStamp);

    Count(IntegrityCount::LinesDecoded);
    HandToDisplay(nIndex, &scanLine, bLast);
    // The pointer is const, so this test agrees with the one inside HandToDisplay.
    if (m_pDisplay != nullptr)
        Count(IntegrityCount::LinesShown);
    // Counts without a display too; 65535 is followed by 0.
    m_nScanLinesSinceClose.fetch_add(1);

    // After the display lock is released: the writer takes the archive lock itself (and counts
    // the line as archived or dropped).
    ArchiveSink* pSink = m_pArchiveSink.load();
    if (pSink != nullptr && pSink->IsArchiveEnabled(m_nHead))
        pSink->ArchiveScanLine(m_nHead, scanLine);
    else
        Count(IntegrityCount::DropArchiveOff);
}

void ScanLineFanOut::ShowReplayedScanLine(NRScanLineData& scanLine)
{
    TimeStamp timeStamp;
    scanLine.GetScanLineTimeStamp(timeStamp);
    m_services.ShowHeadTime(m_nHead, timeStamp);
    // After BeginLivePacket(10) the index is 10; before any live packet it is 0.
    HandToDisplay(m_nLastScanLineCount.load(), &scanLine, true);
}

void ScanLineFanOut::RedrawDisplay()
{
    HandToDisplay(m_nLastScanLineCount.load(), nullptr, true);
}

void ScanLineFanOut::HandToDisplay(uint16_t nIndex, const NRScanLineData* pScanLine, bool bLast)
{
    if (m_pDisplay == nullptr)
        return;
    if (m_pDisplayLock != nullptr)
    {
        // The data and replay threads can both arrive here.
        SemaphoreLock lock(*m_pDisplayLock);
        m_pDisplay->DisplayScanLine(nIndex, pScanLine, bLast);
    }
    else
    {
        m_pDisplay->DisplayScanLine(nIndex, pScanLine, bLast);
    }
}
