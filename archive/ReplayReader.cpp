#include "archive/ReplayReader.h"
#include "common/ConsoleTexts.h"
#include "common/NativePath.h"

#include "archive/ArchiveScanLineRecord.h"
#include "protocol/NRScanLineData.h"
#include "services/ConsoleServices.h"
#include "services/ReplayedLineSink.h"
#include "transport/LogLevel.h"
#include "transport/MessageLog.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace
{

// Where replay messages are formatted before they are logged.
constexpr size_t REPLAY_MESSAGE_SIZE = 500;

void LogWithFile(MessageLog& log, const char* pchFormat, const std::string& strFile,
                 LogLevel eLevel)
{
    char pchReplayMessage[REPLAY_MESSAGE_SIZE];
    std::snprintf(pchReplayMessage, sizeof(pchReplayMessage), pchFormat,
                  ShownPath(strFile).c_str());
    log.LogMessage(pchReplayMessage, eLevel);
}

} // namespace

ReplayReader::ReplayReader(MessageLog& log, ConsoleServices& console, ArchiveStore& store,
                           ReplayedLineSink* pLineSink1, ReplayedLineSink* pLineSink2,
                           ReplayTiming timing)
    : m_log(log), m_console(console), m_store(store), m_pLineSink{pLineSink1, pLineSink2},
      m_timing(timing), m_replayScanLineData(std::make_unique<NRScanLineData>()),
      m_pacer(timing.fTimeScale)
{
    m_replayScanLineData->InitScanLineData();
    m_reader.SetIndex(&m_index);
    m_learner.SetIndex(&m_index);
}

ReplayReader::~ReplayReader()
{
    Stop();
}

bool ReplayReader::Start()
{
    return m_thread.Start([this] { ThreadBody(); });
}

void ReplayReader::Stop()
{
    m_thread.RequestStop();
    NotifyModeChange();
    m_thread.Terminate();
}

void ReplayReader::NotifyModeChange()
{
    {
        std::lock_guard<std::mutex> guard(m_wakeMutex);
        ++m_nModeChanges;
    }
    m_wake.notify_all();
}

uint64_t ReplayReader::GetChangeCount()
{
    std::lock_guard<std::mutex> guard(m_wakeMutex);
    return m_nModeChanges;
}

void ReplayReader::Pause(uint32_t nMilliseconds, uint64_t nChanges)
{
    WaitUntil(ReplayPacer::Clock::now() + std::chrono::milliseconds(nMilliseconds), nChanges);
}

bool ReplayReader::WaitUntil(ReplayPacer::Clock::time_point due, uint64_t nChanges)
{
    const auto changed = [&] { return m_nModeChanges != nChanges || m_thread.IsStopRequested(); };
    // A wait is time to learn the file ahead for the index, a slice at a time, until it is due
    // or something changes.
    while (m_timing.bIndexAhead && ReplayPacer::Clock::now() < due)
    {
        {
            std::lock_guard<std::mutex> guard(m_wakeMutex);
            if (changed())
            {
                return false;
            }
        }
        if (!IndexAhead())
        {
            break;
        }
    }
    std::unique_lock<std::mutex> guard(m_wakeMutex);
    return !m_wake.wait_until(guard, due, changed);
}

bool ReplayReader::IndexAhead()
{
    bool bReplayFile = false;
    if (m_nReplayMode.load() !=
        OperationMode::Live) // in Live the archive lock is the data threads'
    {
        SemaphoreLock lock(m_store.GetArchiveLock());
        bReplayFile = HasReplayFile();
        if (bReplayFile)
        {
            AlignIndex();
        }
    }
    if (!bReplayFile || m_index.IsComplete())
    {
        // Nothing to learn: the file of its own is closed, and the index told complete.
        m_bIndexComplete.store(bReplayFile);
        m_learner.Detach();
        m_pLearnFile.reset();
        return false;
    }
    return LearnIndex(UINT64_MAX, std::chrono::steady_clock::now() + INDEX_SLICE,
                      [] { return false; });
}

bool ReplayReader::IndexCovers(uint64_t nTarget) const
{
    return m_index.IsComplete() || m_index.GetExtent() >= nTarget;
}

void ReplayReader::AlignIndex()
{
    if (m_nIndexedOpen == m_nSlotOpens)
    {
        return;
    }
    m_nIndexedOpen = m_nSlotOpens;
    // The index learnt on a file before stays while the file opened is the same one.
    if (!m_bSlotIdentified || !m_bIndexIdentified || !(m_slotIdentity == m_indexIdentity))
    {
        m_index.Reset(m_nSlotFirstRecord);
        m_indexIdentity = m_slotIdentity;
        m_bIndexIdentified = m_bSlotIdentified;
        m_bIndexComplete.store(false);
        m_learner.Detach();
        m_pLearnFile.reset();
    }
    m_strIndexFile = m_strSlotFile;
}

bool ReplayReader::LearnIndex(uint64_t nUntil, std::chrono::steady_clock::time_point end,
                              const std::function<bool()>& fnStop)
{
    // A file of its own, the same file as the one the index is of, read without the archive
    // lock: nobody waits for what is learnt here.
    if (!m_bIndexIdentified)
    {
        return false;
    }
    if (!m_pLearnFile)
    {
        int nError = 0;
        std::unique_ptr<ArchiveFile> pFile = m_store.OpenForReading(m_strIndexFile, nError);
        ArchiveFileIdentity identity;
        if (!pFile || !pFile->GetIdentity(identity) || !(identity == m_indexIdentity) ||
            m_learner.Attach(*pFile) != ArchiveFileReader::OpenResult::Opened)
        {
            m_learner.Detach();
            return false; // gone or changed since: the seek reads the slot's file itself
        }
        m_pLearnFile = std::move(pFile);
    }
    if (m_learner.SeekToRecord(m_index.GetExtent()))
    {
        ArchiveScanLineRecord record;
        for (uint32_t n = 1; !IndexCovers(nUntil); ++n)
        {
            if (m_learner.SkipRecord(record) != ArchiveFileReader::ReadResult::Record ||
                (n % INDEX_CLOCK_RECORDS == 0 &&
                 (std::chrono::steady_clock::now() >= end || fnStop())))
            {
                break;
            }
        }
    }
    if (m_index.IsComplete())
    {
        m_bIndexComplete.store(true);
        m_learner.Detach();
        m_pLearnFile.reset();
    }
    return true;
}

bool ReplayReader::IsFileIndexed() const
{
    return m_bIndexComplete.load();
}

void ReplayReader::SetReplaySpeed(ReplaySpeed eSpeed)
{
    m_eSpeed.store(eSpeed);
    NotifyModeChange();
}

bool ReplayReader::StepReplay()
{
    if (m_nReplayMode.load() != OperationMode::Stopped)
    {
        return false;
    }
    m_nStepRequests.fetch_add(1);
    NotifyModeChange();
    return true;
}

uint32_t ReplayReader::GetReplayLosPerScanLine()
{
    SemaphoreLock lock(m_store.GetArchiveLock());
    return m_nReplayLosPerScanLine;
}

uint32_t ReplayReader::GetReplayPointsPerLos()
{
    SemaphoreLock lock(m_store.GetArchiveLock());
    return m_nReplayPointsPerLos;
}

std::string ReplayReader::GetCurrentReplayFile()
{
    std::lock_guard<std::mutex> guard(m_textMutex);
    return m_strCurrentReplayFile;
}

OperationMode ReplayReader::SetReplayMode(OperationMode mode, const std::string& strFile)
{
    {
        std::lock_guard<std::mutex> guard(m_textMutex);
        m_strRequestedFile = strFile;
    }

    if (mode == OperationMode::Started)
    {
        // The mode changes under the lock, so that the thread reads no further record of the
        // previous file once this replay has been asked for.
        SemaphoreLock lock(m_store.GetArchiveLock());
        m_nReplayMode.store(OperationMode::Started);
        // A seek asked for before is overtaken: the replay starts from the first record.
        DropPostedSeek();
        const bool bReplayBefore = !GetCurrentReplayFile().empty();
        if (m_store.HasReplayFile())
        {
            if (bReplayBefore && m_console.IsDebugMessages())
            {
                LogWithFile(m_log, texts::CLOSING_REPLAY_FORMAT, GetCurrentReplayFile(),
                            LogLevel::Info);
            }
            CloseReplayFile();
        }
        else if (m_store.HasArchiveFile())
        {
            // An archive file still being written when the first replay starts: it is finished
            // with its counts rather than replaced.
            m_store.CloseArchive(true);
        }
        {
            std::lock_guard<std::mutex> guard(m_textMutex);
            m_strCurrentReplayFile = strFile;
        }
        if (m_console.IsDebugMessages())
        {
            LogWithFile(m_log, texts::OPENING_REPLAY_FORMAT, strFile, LogLevel::Info);
        }
        m_nReplaySerial.fetch_add(1);
        m_nPositionGeneration.fetch_add(1);
        m_nReplayPosition.store(0);
        if (OpenReplayFile(strFile))
        {
            m_nReplayPosition.store(m_reader.GetPosition()); // the header's bytes
            if (m_bReplayFileValid)
            {
                LogWithFile(m_log, texts::REPLAYING_FORMAT, strFile, LogLevel::Info);
            }
            else
            {
                LogWithFile(m_log, texts::INVALID_REPLAY_FILE_FORMAT, strFile, LogLevel::Error);
            }
        }
        else
        {
            LogWithFile(m_log, texts::REPLAY_OPEN_FAILED_FORMAT, strFile, LogLevel::Error);
            m_nReplayMode.store(OperationMode::Live);
        }
    }
    else if (mode == OperationMode::Live)
    {
        // Going live ends a replay: its file leaves the slot, so that archiving can open one.
        SemaphoreLock lock(m_store.GetArchiveLock());
        m_nReplayMode.store(OperationMode::Live);
        m_nPositionGeneration.fetch_add(1);
        DropPostedSeek();
        if (m_store.HasReplayFile())
        {
            CloseReplayFile();
        }
    }
    else
    {
        m_nReplayMode.store(mode);
    }

    const bool bReplay = m_nReplayMode.load() != OperationMode::Live;
    for (ReplayedLineSink* pSink : m_pLineSink)
    {
        if (pSink)
        {
            pSink->SetReplay(bReplay);
        }
    }
    NotifyModeChange();
    return m_nReplayMode.load();
}

bool ReplayReader::OpenReplayFile(const std::string& strFile)
{
    m_bEndReached = false;
    if (m_store.OpenArchiveFile(strFile, ArchiveStore::MODE_REPLAY) != 0)
    {
        return false;
    }
    m_pReplayFile = m_store.GetArchiveFile();
    m_nOpenedFileSize.store(m_pReplayFile->GetSize());
    {
        std::lock_guard<std::mutex> guard(m_textMutex);
        m_strOpenedFile = strFile;
    }
    // Only the dimensions of the header are used; a header cut short gives those it holds.
    m_reader.Attach(*m_pReplayFile);
    // What the replay thread's index is to be of (AlignIndex).
    ++m_nSlotOpens;
    m_bSlotIdentified = m_pReplayFile->GetIdentity(m_slotIdentity);
    m_nSlotFirstRecord = m_reader.GetPosition();
    m_strSlotFile = strFile;
    m_nReplayLosPerScanLine = m_reader.GetHeader().nPulsesPerCrossTrack;
    m_nReplayPointsPerLos = m_reader.GetHeader().nPulsesPerLOS;
    // A file whose scan lines the record cannot take is treated like one without any: its
    // records are read, but store no LOS.
    m_bReplayFileValid = m_reader.HasValidDimensions();
    return true;
}

bool ReplayReader::HasReplayFile() const
{
    return m_pReplayFile != nullptr && m_store.HasReplayFile() &&
           m_store.GetArchiveFile() == m_pReplayFile;
}

void ReplayReader::CloseReplayFile()
{
    m_reader.Detach();
    m_pReplayFile = nullptr;
    m_store.CloseArchive(false);
}

void ReplayReader::Count(uint64_t nFrom)
{
    const uint64_t nPosition = m_reader.GetPosition();
    if (nPosition > nFrom)
    {
        m_nReplayPosition.fetch_add(nPosition - nFrom);
    }
}

void ReplayReader::SeekReplay(int nPercent)
{
    nPercent = std::clamp(nPercent, 0, 100);
    std::string strFile;
    bool bOpenedBefore = false;
    {
        std::lock_guard<std::mutex> guard(m_textMutex);
        strFile = m_strRequestedFile;
        bOpenedBefore = strFile == m_strOpenedFile;
    }
    {
        std::lock_guard<std::mutex> guard(m_seekMutex);
        if (m_nSeeksDone.load() == m_nSeekRequests.load())
        {
            m_bIdleBeforeSeek = m_bReplayIdle.load();
        }
        m_bSeekPosted = true;
        m_nSeekPercent = nPercent;
        m_strSeekFile = strFile;
        m_nSeekRequests.fetch_add(1);
        // What the panel shows until the seek is done: a reader positioned in the file, which
        // RESUME plays on from, and the bytes up to the seek's target, rounded up so that the
        // progress they give is the percentage asked for.
        m_bReplayIdle.store(false);
        const uint64_t nSize = m_nOpenedFileSize.load();
        m_nReplayPosition.store(bOpenedBefore ? (static_cast<uint64_t>(nPercent) * nSize + 99) / 100
                                              : 0);
    }
    NotifyModeChange();
}

uint64_t ReplayReader::SeekTarget(int nPercent, uint64_t nFileSize)
{
    return static_cast<uint64_t>(static_cast<double>(nPercent) / 100.0 *
                                 static_cast<double>(nFileSize));
}

void ReplayReader::DropPostedSeek()
{
    std::lock_guard<std::mutex> guard(m_seekMutex);
    m_bSeekPosted = false;
    m_nSeeksDone.store(m_nSeekRequests.load());
}

bool ReplayReader::PerformSeek()
{
    SeekInWork seek;
    {
        SemaphoreLock lock(m_store.GetArchiveLock());
        {
            std::lock_guard<std::mutex> guard(m_seekMutex);
            if (!m_bSeekPosted)
            {
                return false;
            }
            m_bSeekPosted = false;
            seek.nRequest = m_nSeekRequests.load();
            seek.nPercent = m_nSeekPercent;
            seek.strFile = m_strSeekFile;
            seek.bIdleBefore = m_bIdleBeforeSeek;
        }
        seek.nGeneration = m_nPositionGeneration.fetch_add(1) + 1;
        m_bPending = false;
        // Live keeps the slot for archiving: a seek asked for there is not done.
        seek.bLive = m_nReplayMode.load() == OperationMode::Live;
        if (!seek.bLive)
        {
            CloseSlotFile();
            seek.bOpened = OpenReplayFile(seek.strFile);
        }
        if (!seek.bOpened)
        {
            m_nReplayPosition.store(0);
            FinishSeek(seek, false);
        }
        else
        {
            AlignIndex();
            seek.nTarget = SeekTarget(seek.nPercent, m_reader.GetFileSize());
        }
    }

    // The records up to the target that the index does not know yet are learnt from a file of
    // the thread's own, without the archive lock; a newer seek, START, Live or Stop ends this
    // seek there.
    bool bAbandoned = false;
    if (seek.bOpened && !IndexCovers(seek.nTarget))
    {
        LearnIndex(seek.nTarget, std::chrono::steady_clock::time_point::max(),
                   [&]
                   {
                       std::lock_guard<std::mutex> guard(m_seekMutex);
                       return m_bSeekPosted || m_thread.IsStopRequested() ||
                              seek.nGeneration != m_nPositionGeneration.load();
                   });
        std::lock_guard<std::mutex> guard(m_seekMutex);
        bAbandoned = m_bSeekPosted || m_thread.IsStopRequested();
    }
    if (seek.bOpened && !bAbandoned)
    {
        SemaphoreLock lock(m_store.GetArchiveLock());
        // START or Live since: the slot is theirs now. Otherwise the rest (all of it, where the
        // file could not be learnt on its own) under the lock.
        bAbandoned = !HasReplayFile() || seek.nGeneration != m_nPositionGeneration.load();
        if (!bAbandoned)
        {
            AlignIndex();
            LandSeek(seek);
        }
    }

    if (!bAbandoned)
    {
        ShowSeek(seek);
    }
    std::lock_guard<std::mutex> guard(m_seekMutex);
    if (m_nSeeksDone.load() < seek.nRequest)
    {
        m_nSeeksDone.store(seek.nRequest);
    }
    return true;
}

void ReplayReader::LandSeek(SeekInWork& seek)
{
    uint64_t nLanding = 0;
    seek.bLanded = PositionAt(seek.nPercent, nLanding);
    const bool bPositioned = !m_bEndReached && !m_reader.IsAtEnd();
    seek.nHead = m_nReplayHead;
    seek.time = m_lastTime;
    if (seek.bLanded)
    {
        // The line the seek lands on, read again without counting it: the position, the time
        // and the record the seek ended on stay what they were.
        const uint64_t nResume = m_reader.GetPosition();
        seek.bLanded = m_reader.SeekToRecord(nLanding) && ReadRecord(false);
        m_reader.SeekToRecord(nResume);
        m_nPendingHead = m_nReplayHead;
    }
    FinishSeek(seek, bPositioned);
}

void ReplayReader::FinishSeek(SeekInWork& seek, bool bPositioned)
{
    seek.bDone = true;
    seek.nSerial = m_nReplaySerial.load();
    std::lock_guard<std::mutex> guard(m_seekMutex);
    if (seek.nRequest == m_nSeekRequests.load())
    {
        // Positioned inside the file, also after the end of a replay: RESUME plays on from
        // here. Otherwise idle as before: at the end of the file, the end of the replay follows;
        // a replay that had ended, and whose file is gone, has ended again.
        m_bReplayIdle.store(bPositioned ? false : seek.bIdleBefore);
        seek.bIdleAgain = !seek.bOpened && seek.bIdleBefore && !seek.bLive;
    }
}

void ReplayReader::ShowSeek(const SeekInWork& seek)
{
    if (seek.nHead != 0)
    {
        m_console.ShowHeadTime(seek.nHead, seek.time);
    }
    if (seek.bIdleAgain)
    {
        // The panel offers START again, as it did before the seek.
        m_console.ReplayFinished(seek.nSerial);
    }
    m_pacer.Restart();
    if (seek.bLanded && seek.nGeneration == m_nPositionGeneration.load())
    {
        ShowPendingLine();
    }
    RedrawPlayedDisplays();
}

bool ReplayReader::PositionAt(int nPercent, uint64_t& nLanding)
{
    const uint64_t nTarget = SeekTarget(nPercent, m_reader.GetFileSize());
    // Records before the target are passed over without being shown, as reading the file from
    // its header would pass over them: from the last record start the index knows before the
    // target, whose records up to there reading from the header passes through unchanged. Their
    // LOS blocks are skipped rather than read, which ends on the same record, time and position.
    // The file was opened at its start: its position is the bytes read since.
    bool bLanded = false;
    bool bLastRead = m_reader.SeekToRecord(m_index.StartBefore(nTarget));
    while (m_reader.GetPosition() < nTarget && bLastRead)
    {
        const uint64_t nRecordStart = m_reader.GetPosition();
        bLastRead = PassRecord(false);
        if (bLastRead)
        {
            // The line the seek lands on, so far.
            bLanded = true;
            nLanding = nRecordStart;
        }
    }
    m_bEndReached = !bLastRead;
    m_nReplayPosition.store(m_reader.GetPosition());
    return bLanded;
}

void ReplayReader::CloseSlotFile()
{
    if (m_store.HasReplayFile())
    {
        CloseReplayFile();
    }
    else if (m_store.HasArchiveFile())
    {
        m_store.CloseArchive(true);
    }
}

ArchiveFileReader::ReadResult ReplayReader::StartRecord(ArchiveScanLineRecord& record, bool bCount)
{
    const uint64_t nFrom = m_reader.GetPosition();
    const ArchiveFileReader::ReadResult eResult = m_reader.ReadRecordStart(record);
    TakeRecordStart(record);
    if (bCount)
    {
        Count(nFrom);
    }
    return eResult;
}

void ReplayReader::TakeRecordStart(const ArchiveScanLineRecord& record)
{
    // The head as soon as its id has been read, the time stamp as soon as all of it has: a
    // record cut short after them still names the head and the time a seek reports.
    const size_t nRead = m_reader.GetFixedPartBytesRead();
    if (nRead >= ArchiveScanLineRecord::OFFSET_RECORD_ID + 2)
    {
        m_nReplayHead =
            static_cast<uint16_t>(ArchiveScanLineRecord::HeadForRecordId(record.nRecordID));
    }
    if (nRead >= ArchiveScanLineRecord::TIME_OFFSET + ArchiveScanLineRecord::TIME_SIZE)
    {
        // Stored as read: full year and month 1..12.
        m_lastTime = ArchiveFileReader::StoredTime(record);
    }
}

bool ReplayReader::ReadLos(const ArchiveScanLineRecord& record, bool bCount)
{
    const uint64_t nFrom = m_reader.GetPosition();
    const bool bRead = m_reader.ReadScanLine(record, *m_replayScanLineData) ==
                       ArchiveFileReader::ReadResult::Record;
    if (bCount)
    {
        Count(nFrom);
    }
    return bRead; // a record cut short by the end of the file is dropped
}

bool ReplayReader::ReadRecord(bool bCount)
{
    ArchiveScanLineRecord record;
    return StartRecord(record, bCount) == ArchiveFileReader::ReadResult::Record &&
           ReadLos(record, bCount);
}

bool ReplayReader::SkipLos(bool bCount)
{
    const uint64_t nFrom = m_reader.GetPosition();
    const bool bSkipped = m_reader.SkipLosBlocks() == ArchiveFileReader::ReadResult::Record;
    if (bCount)
    {
        Count(nFrom);
    }
    return bSkipped;
}

bool ReplayReader::PassRecord(bool bCount)
{
    ArchiveScanLineRecord record;
    const uint64_t nFrom = m_reader.GetPosition();
    const bool bPassed = m_reader.SkipRecord(record) == ArchiveFileReader::ReadResult::Record;
    TakeRecordStart(record);
    if (bCount)
    {
        Count(nFrom);
    }
    return bPassed;
}

void ReplayReader::ForgetLinesPlayedAhead()
{
    const uint64_t nGeneration = m_nPositionGeneration.load();
    if (m_nPlayedAheadGeneration != nGeneration)
    {
        m_nPlayedAheadGeneration = nGeneration;
        m_nPlayedAheadEnd[0] = 0;
        m_nPlayedAheadEnd[1] = 0;
    }
}

bool ReplayReader::ReadLineToPlay()
{
    ForgetLinesPlayedAhead();
    while (!m_reader.IsAtEnd())
    {
        const uint64_t nStart = m_reader.GetPosition();
        ArchiveScanLineRecord record;
        if (StartRecord(record, true) != ArchiveFileReader::ReadResult::Record)
        {
            return false;
        }
        if (nStart >= m_nPlayedAheadEnd[HeadIndex(m_nReplayHead)])
        {
            return ReadLos(record, true);
        }
        // Shown already by a step.
        if (!SkipLos(true))
        {
            return false;
        }
    }
    return false;
}

void ReplayReader::ThreadBody()
{
    while (!m_thread.IsStopRequested())
    {
        RunPass();
    }
}

bool ReplayReader::ReadNextLine()
{
    bool bReady = false;
    {
        SemaphoreLock lock(m_store.GetArchiveLock());
        if (HasReplayFile() && !m_reader.IsAtEnd())
        {
            m_bReplayIdle.store(false);
            AlignIndex();
            bReady = ReadLineToPlay();
            // The end of the file, a record cut short by it, or a read error: the replay ends.
            m_bEndReached = !bReady;
            m_nPendingHead = m_nReplayHead;
            m_nPendingGeneration = m_nPositionGeneration.load();
            m_fPendingSeconds = ReplayPacer::RecordedSeconds(m_lastTime);
        }
    }
    m_bPending = bReady;
    return bReady;
}

void ReplayReader::ShowPendingLine()
{
    m_bPending = false;
    // The fan-out reports the time to the panel and hands the record to the display under the
    // head's display lock.
    const int nIndex = HeadIndex(m_nPendingHead);
    if (ReplayedLineSink* pSink = m_pLineSink[nIndex])
    {
        pSink->ShowReplayedScanLine(*m_replayScanLineData);
        m_bRedrawOwed[nIndex] = true;
    }
}

bool ReplayReader::PlayNextLine(uint64_t nChanges)
{
    if (!m_bPending && !ReadNextLine())
    {
        return false;
    }
    if (m_nPendingGeneration != m_nPacedGeneration)
    {
        // Another file or another place in it: its own time line.
        m_nPacedGeneration = m_nPendingGeneration;
        m_pacer.Restart();
    }
    const auto now = ReplayPacer::Clock::now();
    const auto due = m_pacer.GetDueTime(m_nPendingHead, m_fPendingSeconds, m_eSpeed.load(), now);
    if (due > now)
    {
        if (due - now >= REDRAW_BEFORE_WAIT)
        {
            RedrawPlayedDisplays();
        }
        if (!WaitUntil(due, nChanges))
        {
            return false; // the line stays in the record for the next pass
        }
    }
    m_pacer.LineShown(m_nPendingHead, m_fPendingSeconds, due);
    ShowPendingLine();
    return true;
}

void ReplayReader::PlayStep()
{
    if (m_bPending || ReadNextLine())
    {
        const int nOther = 1 - HeadIndex(m_nPendingHead);
        ShowPendingLine();
        if (ReadNextLineOfHead(nOther))
        {
            ShowPendingLine();
        }
    }
    RedrawPlayedDisplays();
}

bool ReplayReader::ReadNextLineOfHead(int nIndex)
{
    bool bFound = false;
    {
        SemaphoreLock lock(m_store.GetArchiveLock());
        if (HasReplayFile() && !m_bEndReached)
        {
            AlignIndex();
            bFound = FindNextLineOfHead(nIndex);
        }
    }
    m_bPending = bFound;
    return bFound;
}

bool ReplayReader::FindNextLineOfHead(int nIndex)
{
    ForgetLinesPlayedAhead();
    // The lines passed over on the way stay to be played: reading goes on from the first of
    // them, and passes over the line shown here when it reaches it. Bytes count as read only
    // up to there.
    bool bFound = false;
    const uint64_t nFrom = m_reader.GetPosition();
    uint64_t nResume = UINT64_MAX;
    while (!m_reader.IsAtEnd() && m_reader.GetPosition() - nFrom < m_timing.nStepLookaheadBytes)
    {
        const uint64_t nStart = m_reader.GetPosition();
        ArchiveScanLineRecord record;
        if (StartRecord(record, false) != ArchiveFileReader::ReadResult::Record)
        {
            nResume = std::min(nResume, nStart); // the reading ends there
            break;
        }
        const int nHead = HeadIndex(m_nReplayHead);
        const bool bPlayed = nStart < m_nPlayedAheadEnd[nHead];
        if (nHead == nIndex && !bPlayed)
        {
            bFound = ReadLos(record, false);
            if (bFound)
            {
                m_nPlayedAheadEnd[nHead] = m_reader.GetPosition();
            }
            else
            {
                nResume = std::min(nResume, nStart); // cut short: the reading ends there
            }
            break;
        }
        if (!bPlayed)
        {
            nResume = std::min(nResume, nStart);
        }
        if (!SkipLos(false))
        {
            nResume = std::min(nResume, nStart);
            break;
        }
    }
    if (nResume == UINT64_MAX)
    {
        nResume = m_reader.GetPosition(); // nothing left behind
    }
    if (m_reader.SeekToRecord(nResume))
    {
        m_nReplayPosition.fetch_add(nResume - nFrom);
    }
    else
    {
        m_bEndReached = true; // the lines passed over cannot be read again: a read error
        bFound = false;
    }
    if (bFound)
    {
        m_nPendingHead = m_nReplayHead;
        m_nPendingGeneration = m_nPositionGeneration.load();
        m_fPendingSeconds = ReplayPacer::RecordedSeconds(m_lastTime);
    }
    return bFound;
}

void ReplayReader::RedrawPlayedDisplays()
{
    for (int nIndex = 0; nIndex < 2; ++nIndex)
    {
        if (m_bRedrawOwed[nIndex] && m_pLineSink[nIndex])
        {
            m_pLineSink[nIndex]->RedrawDisplay();
        }
        m_bRedrawOwed[nIndex] = false;
    }
}

void ReplayReader::RunPass()
{
    // Taken first, so that a change made during this pass ends its waits.
    const uint64_t nChanges = GetChangeCount();
    const OperationMode nMode = m_nReplayMode.load();
    if (m_bPending && m_nPendingGeneration != m_nPositionGeneration.load())
    {
        m_bPending = false; // read from a file or position since left
    }
    // A seek asked for is done before the next line is read.
    if (PerformSeek())
    {
        return;
    }

    const bool bPlaying = nMode == OperationMode::Started || nMode == OperationMode::Resumed;
    if (bPlaying && !m_bWasPlaying)
    {
        m_pacer.Restart(); // START and RESUME show their first line at once
    }
    m_bWasPlaying = bPlaying;

    bool bShown = false;
    const uint64_t nStepRequests = m_nStepRequests.load();
    if (bPlaying)
    {
        bShown = PlayNextLine(nChanges);
    }
    else if (nMode == OperationMode::Stopped && m_nStepsTaken != nStepRequests)
    {
        ++m_nStepsTaken;
        PlayStep();
        m_pacer.Restart();
        m_nStepsDone.store(m_nStepsTaken);
        bShown = true;
    }
    if (nMode != OperationMode::Stopped)
    {
        // A step asked for in another mode is not kept for later.
        m_nStepsTaken = nStepRequests;
        m_nStepsDone.store(m_nStepsTaken);
    }

    // End of the file: closed once, in whatever mode it was reached, once its last line is
    // shown.
    bool bFinished = false;
    uint64_t nSerial = 0;
    {
        SemaphoreLock lock(m_store.GetArchiveLock());
        if (HasReplayFile() && !m_bPending && (m_reader.IsAtEnd() || m_bEndReached))
        {
            {
                // Not while a seek is asked for: it opens the file again and positions it, and
                // the panel offers RESUME meanwhile.
                std::lock_guard<std::mutex> guard(m_seekMutex);
                if (!m_bSeekPosted)
                {
                    m_bReplayIdle.store(true);
                    bFinished = true;
                }
            }
            if (bFinished)
            {
                CloseReplayFile();
                if (m_console.IsDebugMessages())
                {
                    m_log.LogMessage(texts::REPLAY_FINISHED, LogLevel::Info);
                }
                nSerial = m_nReplaySerial.load();
            }
        }
    }

    if (nMode == OperationMode::Live)
    {
        // Live lines own the displays again.
        m_bRedrawOwed[0] = false;
        m_bRedrawOwed[1] = false;
    }
    else if (bFinished || !bPlaying)
    {
        // The end and a STOP show every line played.
        RedrawPlayedDisplays();
    }
    if (bFinished)
    {
        // Queued to the panel, which runs its STOP steps only while this replay is current.
        m_console.ReplayFinished(nSerial);
    }

    if (bShown || bFinished)
    {
        return;
    }
    if (nMode == OperationMode::Stopped)
    {
        Pause(m_timing.nIdleSleepMs, nChanges);
    }
    else if (nMode == OperationMode::Live)
    {
        m_bReplayIdle.store(true);
        Pause(m_timing.nIdleSleepMs, nChanges);
    }
    else
    {
        Pause(m_timing.nWaitSleepMs, nChanges);
    }
}
