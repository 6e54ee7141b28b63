#include "archive/ArchiveStore.h"

#include "archive/ArchiveBytes.h"
#include "archive/ArchiveFileHeader.h"
#include "archive/PosixArchiveFile.h"
#include "comm/ConsoleServices.h"
#include "common/NativePath.h"

#include <cerrno>

ArchiveStore::ArchiveStore(ConsoleServices& console, ArchiveFileOpener opener, Clock clock)
    : m_console(console),
      m_opener(opener ? std::move(opener) : ArchiveFileOpener(PosixArchiveFile::Open)),
      m_clock(clock ? std::move(clock) : Clock(std::chrono::steady_clock::now))
{
}

int ArchiveStore::OpenArchiveFile(const std::string& strName, const std::string& strMode)
{
    strArchiveFileName = strName;
    if (pArchiveFile)
    {
        // Never replace an open file: its owner closes it first.
        return EBUSY;
    }
    SlotContent content = SlotContent::Empty;
    if (strMode == MODE_ARCHIVE)
    {
        content = SlotContent::ArchiveFile;
    }
    else if (strMode == MODE_REPLAY)
    {
        content = SlotContent::ReplayFile;
    }
    else
    {
        return EINVAL;
    }
    int nError = 0;
    std::unique_ptr<ArchiveFile> pFile =
        m_opener(strName.empty() ? std::string() : NativePath(strName), strMode, nError);
    if (!pFile)
    {
        return nError != 0 ? nError : EIO;
    }
    pArchiveFile = std::move(pFile);
    m_slotContent = content;
    if (content == SlotContent::ArchiveFile)
    {
        m_archiveOpened = m_clock();
    }
    return 0;
}

bool ArchiveStore::IsFileDue(const TimeStamp& start, const TimeStamp& now, uint16_t nFileTime_s)
{
    const int64_t nElapsed_s = CalendarSeconds(now) - CalendarSeconds(start);
    return nFileTime_s != 0 && nElapsed_s >= nFileTime_s;
}

ArchiveStore::Rotation ArchiveStore::FileRotation(const TimeStamp& start, const TimeStamp& now,
                                                  uint16_t nFileTime_s,
                                                  std::chrono::steady_clock::duration openFor)
{
    if (nFileTime_s == 0)
    {
        return Rotation::None;
    }
    const std::chrono::seconds fileLength(nFileTime_s);
    if (CompareTimeStamps(now, start) < 0)
    {
        return openFor >= fileLength ? Rotation::LineBeforeStart : Rotation::None;
    }
    if (IsFileDue(start, now, nFileTime_s) && openFor * FILE_LENGTH_HOLD_DIVISOR >= fileLength)
    {
        return Rotation::FileLengthPassed;
    }
    return Rotation::None;
}

ArchiveStore::Rotation ArchiveStore::GetArchiveFileRotation(const TimeStamp& timeStamp) const
{
    return FileRotation(archiveStartTime, timeStamp, m_console.GetFileTime(),
                        m_clock() - m_archiveOpened);
}

bool ArchiveStore::CloseArchive(bool bWriteCounts)
{
    if (!pArchiveFile)
    {
        return true;
    }
    bool bOk = true;
    if (bWriteCounts && m_slotContent == SlotContent::ArchiveFile)
    {
        uint16_t nCount1 = 0;
        uint16_t nCount2 = 0;
        if (m_pCounts)
        {
            m_pCounts->TakeScanLineCounts(nCount1, nCount2);
        }
        uint8_t counts[4];
        ArchiveBytes::PutU16(counts, nCount1);
        ArchiveBytes::PutU16(counts + 2, nCount2);
        bOk = pArchiveFile->Seek(ArchiveFileHeader::OFFSET_SCAN_LINE_COUNT1) &&
              pArchiveFile->Write(counts, sizeof(counts));
    }
    // An archive file is on the disk when it is closed, its counts too.
    if (m_slotContent == SlotContent::ArchiveFile && !pArchiveFile->Sync())
    {
        bOk = false;
    }
    if (!pArchiveFile->Close())
    {
        bOk = false;
    }
    pArchiveFile.reset();
    m_slotContent = SlotContent::Empty;
    return bOk;
}
