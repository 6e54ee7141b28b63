#include "archive/ArchiveStore.h"

#include "archive/ArchiveCloser.h"
#include "archive/PosixArchiveFile.h"
#include "common/NativePath.h"
#include "services/ConsoleServices.h"

#include <cerrno>

ArchiveStore::ArchiveStore(ConsoleServices& console, ArchiveFileOpener opener, Clock clock)
    : m_console(console),
      m_opener(opener ? std::move(opener) : ArchiveFileOpener(PosixArchiveFile::Open)),
      m_clock(clock ? std::move(clock) : Clock(std::chrono::steady_clock::now))
{
}

std::unique_ptr<ArchiveFile> ArchiveStore::OpenForReading(const std::string& strName,
                                                          int& nError) const
{
    nError = 0;
    return m_opener(strName.empty() ? std::string() : NativePath(strName), MODE_REPLAY, nError);
}

int ArchiveStore::OpenArchiveFile(const std::string& strName, const std::string& strMode)
{
    m_strArchiveFileName = strName;
    if (m_pArchiveFile)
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
    m_pArchiveFile = std::move(pFile);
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
    return FileRotation(m_archiveStartTime, timeStamp, m_console.GetFileTime(),
                        m_clock() - m_archiveOpened);
}

bool ArchiveStore::CloseArchive(bool bWriteCounts)
{
    if (!m_pArchiveFile)
    {
        return true;
    }
    if (m_slotContent != SlotContent::ArchiveFile)
    {
        // A replay file was only read: nothing to write or sync, and its close is quick.
        const bool bClosed = m_pArchiveFile->Close();
        m_pArchiveFile.reset();
        m_slotContent = SlotContent::Empty;
        return bClosed;
    }
    ArchiveCloser::CloseJob job;
    job.strName = m_strArchiveFileName;
    if (bWriteCounts && m_pCounts)
    {
        // Taken under the lock, in the same step as the file leaves the slot: the counts are
        // those of the records in this file, none of the next.
        m_pCounts->TakeScanLineCounts(job.nCount1, job.nCount2);
    }
    // Every record is with the operating system before the file leaves the slot, so that a
    // reader that opens it at once (a replay) finds them all.
    const bool bFlushed = m_pArchiveFile->Flush();
    job.bWriteCounts = bWriteCounts && bFlushed;
    job.pFile = std::move(m_pArchiveFile);
    m_slotContent = SlotContent::Empty;
    if (m_pCloser != nullptr)
    {
        m_pCloser->Close(std::move(job));
        return bFlushed;
    }
    return ArchiveCloser::FinishClose(job) && bFlushed;
}

bool ArchiveStore::SyncArchiveFile()
{
    if (!HasArchiveFile())
    {
        return true;
    }
    if (m_pCloser != nullptr && m_pArchiveFile->SupportsConcurrentSync())
    {
        if (!m_pArchiveFile->Flush())
        {
            return false;
        }
        if (m_pCloser->Sync(*m_pArchiveFile))
        {
            return true;
        }
    }
    return m_pArchiveFile->Sync();
}
