/*
 * Fills and empties the single file slot that archiving and replay share. The content kind kept
 * beside the file decides whether closing it writes counts and syncs. Nothing here takes the
 * archive lock, so callers must hold it, and rotation means closing the slot before opening the
 * next file.
 */
#include "archive/ArchiveStore.h"

#include "archive/ArchiveBytes.h"
#include "archive/ArchiveFileHeader.h"
#include "archive/PosixArchiveFile.h"
#include "comm/ConsoleServices.h"
#include "common/NativePath.h"

#include <cerrno>

ArchiveStore::ArchiveStore(ConsoleServices& console, ArchiveFileOpener opener)
    : m_console(console),
      m_opener(opener ? std::move(opener) : ArchiveFileOpener(PosixArchiveFile::Open))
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
        // An opener that fails without setting an error must not look like success, which is 0.
        return nError != 0 ? nError : EIO;
    }
    pArchiveFile = std::move(pFile);
    m_slotContent = content;
    return 0;
}

bool ArchiveStore::IsFileDue(const TimeStamp& start, const TimeStamp& now, uint16_t nFileTime_s)
{
    const uint32_t nStart = start.nSecond + 60u * start.nMinute + 3600u * start.nHour;
    uint32_t nNow = now.nSecond + 60u * now.nMinute + 3600u * now.nHour;
    if (now.nDay != start.nDay)
    {
        // From 23:59:50 to 00:00:20 the next day gives 86420 - 86390 = 30 s.
        nNow += 86400u;
    }
    // The subtraction below is unsigned, so an earlier time would wrap to a huge age and force a
    // rotation.
    if (nNow < nStart || nFileTime_s == 0)
    {
        return false;
    }
    return nNow - nStart >= nFileTime_s;
}

bool ArchiveStore::IsArchiveFileDue(const TimeStamp& timeStamp) const
{
    return IsFileDue(archiveStartTime, timeStamp, m_console.GetFileTime());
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
            // Taking resets the counts, even if the write below then fails.
            m_pCounts->TakeScanLineCounts(nCount1, nCount2);
        }
        uint8_t counts[4];
        ArchiveBytes::PutU16(counts, nCount1);
        ArchiveBytes::PutU16(counts + 2, nCount2);
        // A failed seek skips the write, so the counts cannot overwrite bytes elsewhere in the
        // file.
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
    // Emptied even after a failure, otherwise the next open would return EBUSY.
    pArchiveFile.reset();
    m_slotContent = SlotContent::Empty;
    return bOk;
}
