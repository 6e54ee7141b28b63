#include "archive/ReplayReader.h"
#include "common/NativePath.h"

#include "archive/ArchiveBytes.h"
#include "archive/ArchiveFileHeader.h"
#include "archive/ArchiveScanLineRecord.h"
#include "comm/ConsoleServices.h"
#include "comm/DataComm.h"
#include "processing/BeamGeometry.h"
#include "protocol/NRLaserPktParmInfo.h"
#include "protocol/NRScanLineData.h"
#include "transport/MessageLog.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace
{

// Room for one LOS block of any file: P is a byte, so at most 20 + 6 x 255 bytes.
constexpr size_t MAX_LOS_BLOCK_SIZE = ArchiveScanLineRecord::LosBlockSize(255);
// The LOS blocks of a record are read in runs of at most this many bytes (whole blocks).
constexpr size_t BLOCK_RUN_SIZE = 10 * MAX_LOS_BLOCK_SIZE;
// and of at most this many LOS, so that a run's values and coordinates stay in the first-level
// cache from the decoding to the coordinates.
constexpr uint32_t RUN_LOS = 128;

// Where replay messages are formatted before they are logged.
constexpr size_t REPLAY_MESSAGE_SIZE = 500;

void LogWithFile(MessageLog& log, const char* pchFormat, const std::string& strFile, LogLevel level)
{
    char pchReplayMessage[REPLAY_MESSAGE_SIZE];
    std::snprintf(pchReplayMessage, sizeof(pchReplayMessage), pchFormat,
                  ShownPath(strFile).c_str());
    log.LogMessage(pchReplayMessage, level);
}

} // namespace

ReplayReader::ReplayReader(MessageLog& log, ConsoleServices& console, ArchiveStore& store,
                           DataComm* pChannel1, DataComm* pChannel2, ReplayTiming timing)
    : m_log(log), m_console(console), m_store(store), m_pChannel{pChannel1, pChannel2},
      m_timing(timing), m_replayScanLineData(std::make_unique<NRScanLineData>()),
      m_pacer(timing.fTimeScale)
{
    m_replayScanLineData->InitScanLineData();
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
    std::unique_lock<std::mutex> guard(m_wakeMutex);
    return !m_wake.wait_until(
        guard, due, [&] { return m_nModeChanges != nChanges || m_thread.IsStopRequested(); });
}

void ReplayReader::SetReplaySpeed(ReplaySpeed eSpeed)
{
    m_eSpeed.store(eSpeed);
    NotifyModeChange();
}

bool ReplayReader::StepReplay()
{
    if (m_nReplayMode.load() != MODE_STOPPED)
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

    if (mode == MODE_STARTED)
    {
        // The mode changes under the lock, so that the thread reads no further record of the
        // previous file once this replay has been asked for.
        m_store.LockArchive();
        m_nReplayMode.store(MODE_STARTED);
        const bool bReplayBefore = !GetCurrentReplayFile().empty();
        if (m_store.HasReplayFile())
        {
            if (bReplayBefore && m_console.IsDebugMessages())
            {
                LogWithFile(m_log, "Closing file --> %s", GetCurrentReplayFile(), LogLevel::Info);
            }
            m_store.CloseArchive(false);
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
            LogWithFile(m_log, "Opening replay file --> %s", strFile, LogLevel::Info);
        }
        m_nReplaySerial.fetch_add(1);
        m_nPositionGeneration.fetch_add(1);
        if (OpenReplayFile(strFile))
        {
            if (m_bReplayFileValid)
            {
                LogWithFile(m_log, "Replaying file --> %s", strFile, LogLevel::Info);
            }
            else
            {
                LogWithFile(m_log, "ERROR - Invalid replay file! --> %s", strFile, LogLevel::Error);
            }
        }
        else
        {
            LogWithFile(m_log, "ERROR - Unable to open replay file! --> %s", strFile,
                        LogLevel::Error);
            m_nReplayMode.store(MODE_LIVE);
        }
        m_store.UnlockArchive();
    }
    else if (mode == MODE_LIVE)
    {
        // Going live ends a replay: its file leaves the slot, so that archiving can open one.
        m_store.LockArchive();
        m_nReplayMode.store(MODE_LIVE);
        m_nPositionGeneration.fetch_add(1);
        m_bLandingPending = false;
        if (m_store.HasReplayFile())
        {
            m_store.CloseArchive(false);
        }
        m_store.UnlockArchive();
    }
    else
    {
        m_nReplayMode.store(mode);
    }

    const bool bReplay = m_nReplayMode.load() != MODE_LIVE;
    for (DataComm* pChannel : m_pChannel)
    {
        if (pChannel)
        {
            pChannel->SetReplay(bReplay);
        }
    }
    NotifyModeChange();
    return m_nReplayMode.load();
}

bool ReplayReader::OpenReplayFile(const std::string& strFile)
{
    m_nReplayPosition.store(0);
    m_bEndReached = false;
    if (m_store.OpenArchiveFile(strFile, ArchiveStore::MODE_REPLAY) != 0)
    {
        return false;
    }
    ReadHeader(*m_store.GetArchiveFile());
    return true;
}

void ReplayReader::SeekReplay(int nPercent)
{
    if (nPercent < 0)
    {
        nPercent = 0;
    }
    if (nPercent > 100)
    {
        nPercent = 100;
    }
    std::string strFile;
    {
        std::lock_guard<std::mutex> guard(m_textMutex);
        strFile = m_strRequestedFile;
    }

    m_store.LockArchive();
    m_nReplayPosition.store(0);
    m_nPositionGeneration.fetch_add(1);
    m_bLandingPending = false;
    CloseSlotFile();
    if (!OpenReplayFile(strFile))
    {
        m_store.UnlockArchive();
        NotifyModeChange();
        return;
    }
    ArchiveFile& file = *m_store.GetArchiveFile();
    const uint64_t nTarget = static_cast<uint64_t>(static_cast<double>(nPercent) / 100.0 *
                                                   static_cast<double>(file.GetSize()));
    // Records before the target are passed over without being shown; their LOS blocks are
    // skipped rather than read, which ends on the same record, time and position.
    bool bLastRead = true;
    while (m_nReplayPosition.load() < nTarget && bLastRead)
    {
        const uint64_t nRecordStart = file.GetPosition();
        bLastRead = SkipRecord(file);
        if (bLastRead)
        {
            // The line the seek lands on: the replay thread shows it.
            m_bLandingPending = true;
            m_nLandingOffset = nRecordStart;
        }
    }
    m_bEndReached = !bLastRead;
    if (!m_bEndReached && !file.IsAtEnd())
    {
        // Positioned inside the file, also after the end of a replay: RESUME plays on from here.
        m_bReplayIdle.store(false);
    }
    const uint16_t nHead = m_nReplayHead;
    const TimeStamp time = m_lastTime;
    m_store.UnlockArchive();

    if (nHead != 0)
    {
        m_console.ShowHeadTime(nHead, time);
    }
    NotifyModeChange();
}

void ReplayReader::CloseSlotFile()
{
    if (m_store.HasReplayFile())
    {
        m_store.CloseArchive(false);
    }
    else if (m_store.HasArchiveFile())
    {
        m_store.CloseArchive(true);
    }
}

size_t ReplayReader::ReadField(ArchiveFile& file, void* pData, size_t nSize)
{
    const size_t nRead = file.Read(pData, nSize);
    if (m_bCountBytes)
    {
        m_nReplayPosition.fetch_add(nRead);
    }
    return nRead;
}

const uint8_t* ReplayReader::ReadFieldInPlace(ArchiveFile& file, uint8_t* pScratch, size_t nSize,
                                              size_t& nRead)
{
    const uint8_t* pBytes = file.ReadInPlace(nSize, nRead);
    if (pBytes == nullptr)
    {
        nRead = file.Read(pScratch, nSize);
        pBytes = pScratch;
    }
    if (m_bCountBytes)
    {
        m_nReplayPosition.fetch_add(nRead);
    }
    return pBytes;
}

void ReplayReader::ReadHeader(ArchiveFile& file)
{
    // Field by field, in file order; only the dimensions are used.
    uint8_t bytes[ArchiveFileHeader::SIZE] = {};
    const size_t nFieldEnds[] = {ArchiveFileHeader::OFFSET_MAGIC,
                                 ArchiveFileHeader::OFFSET_VERSION,
                                 ArchiveFileHeader::OFFSET_SUB_VERSION,
                                 ArchiveFileHeader::OFFSET_AZ_START,
                                 ArchiveFileHeader::OFFSET_AZ_END,
                                 ArchiveFileHeader::OFFSET_PULSES_PER_CROSS_TRACK,
                                 ArchiveFileHeader::OFFSET_PULSES_PER_LOS,
                                 ArchiveFileHeader::OFFSET_SCAN_LINE_COUNT1,
                                 ArchiveFileHeader::OFFSET_SCAN_LINE_COUNT2,
                                 ArchiveFileHeader::OFFSET_CALIBRATION1,
                                 ArchiveFileHeader::OFFSET_CALIBRATION2,
                                 ArchiveFileHeader::SIZE};
    size_t nOffset = 0;
    for (size_t nEnd : nFieldEnds)
    {
        const size_t nRead = ReadField(file, bytes + nOffset, nEnd - nOffset);
        if (nRead < nEnd - nOffset)
        {
            break; // the rest stays zero
        }
        nOffset = nEnd;
    }
    const ArchiveFileHeader header = ArchiveFileHeader::Decode(bytes);
    m_nReplayLosPerScanLine = header.nPulsesPerCrossTrack;
    m_nReplayPointsPerLos = header.nPulsesPerLOS;
    // A file whose scan lines the record cannot take is treated like one without any: its
    // records are read, but store no LOS.
    m_bReplayFileValid = m_nReplayLosPerScanLine != 0 && m_nReplayPointsPerLos != 0 &&
                         m_nReplayLosPerScanLine <= MAX_LOS_PER_SCAN_LINE &&
                         m_nReplayPointsPerLos <= MAX_POINTS_PER_LOS;
    ++m_nConfigGeneration;
}

void ReplayReader::ApplyRecordConfig()
{
    if (m_nAppliedGeneration == m_nConfigGeneration)
    {
        return;
    }
    m_nAppliedGeneration = m_nConfigGeneration;
    const uint16_t nLos = m_bReplayFileValid ? static_cast<uint16_t>(m_nReplayLosPerScanLine) : 0;
    const uint8_t nPoints = m_bReplayFileValid ? static_cast<uint8_t>(m_nReplayPointsPerLos) : 0;
    // No geometry in all four values: only the dimensions change.
    m_replayScanLineData->SetScanLineConfig(nLos, nPoints, NO_GEOMETRY_VALUE_F, NO_GEOMETRY_VALUE_F,
                                            NO_GEOMETRY_VALUE_F, NO_GEOMETRY_VALUE_D);
}

bool ReplayReader::ReadRecordStart(ArchiveFile& file, uint32_t& nLosCount)
{
    uint8_t id[2];
    if (ReadField(file, id, sizeof(id)) < sizeof(id))
    {
        return false;
    }
    m_nReplayHead =
        static_cast<uint16_t>(ArchiveScanLineRecord::HeadForRecordId(ArchiveBytes::GetU16(id)));

    // The time fields, stored as read: full year and month 1..12.
    uint8_t time[ArchiveScanLineRecord::TIME_SIZE];
    if (ReadField(file, time, sizeof(time)) < sizeof(time))
    {
        return false;
    }
    m_lastTime = TimeStamp::FromBytes(time);

    uint8_t ancillary[ArchiveScanLineRecord::ANCILLARY_SIZE];
    if (ReadField(file, ancillary, sizeof(ancillary)) < sizeof(ancillary))
    {
        return false;
    }
    uint8_t count[4];
    if (ReadField(file, count, sizeof(count)) < sizeof(count))
    {
        return false;
    }
    nLosCount = ArchiveBytes::GetU32(count);
    return true;
}

bool ReplayReader::ReadRecord(ArchiveFile& file)
{
    uint32_t nLosCount = 0;
    return ReadRecordStart(file, nLosCount) && ReadRecordLos(file, nLosCount);
}

bool ReplayReader::ReadRecordLos(ArchiveFile& file, uint32_t nLosCount)
{
    NRScanLineData& record = *m_replayScanLineData;
    record.SetScanLineTimeStamp(m_lastTime);
    if (m_bReplayFileValid)
    {
        // A line with fewer LOS than the header (the other head's, in the master's file) is
        // rebuilt with its own count, so that no LOS of an earlier line shows through.
        const uint32_t nLos =
            nLosCount < m_nReplayLosPerScanLine ? nLosCount : m_nReplayLosPerScanLine;
        if (record.nLosPerScanLine != nLos)
        {
            record.SetScanLineConfig(
                static_cast<uint16_t>(nLos), static_cast<uint8_t>(m_nReplayPointsPerLos),
                NO_GEOMETRY_VALUE_F, NO_GEOMETRY_VALUE_F, NO_GEOMETRY_VALUE_F, NO_GEOMETRY_VALUE_D);
        }
    }

    const uint32_t nPoints = m_nReplayPointsPerLos;
    const size_t nBlockSize = ArchiveScanLineRecord::LosBlockSize(nPoints);
    // The LOS blocks are read in runs of whole blocks and decoded run by run; the coordinates
    // of each run are rebuilt while its values are still in the cache. LOS by LOS they are
    // those of one ComputeXYZ after the last LOS.
    uint8_t blocks[BLOCK_RUN_SIZE];
    const uint32_t nRunLos = std::min(RUN_LOS, static_cast<uint32_t>(BLOCK_RUN_SIZE / nBlockSize));
    for (uint32_t nLos = 0; nLos < nLosCount;)
    {
        const uint32_t nRun = std::min(nRunLos, nLosCount - nLos);
        size_t nRead = 0;
        const uint8_t* pBlocks = ReadFieldInPlace(file, blocks, nRun * nBlockSize, nRead);
        const uint32_t nWhole = static_cast<uint32_t>(nRead / nBlockSize);
        if (m_bReplayFileValid && ArchiveLosBlocks::Decode(pBlocks, nLos, nWhole, nPoints, record))
        {
            ComputeXYZOfLos(record, nLos, nWhole);
        }
        if (nWhole < nRun)
        {
            return false; // the file ends inside this record: it is dropped
        }
        nLos += nRun;
    }
    return true;
}

bool ReplayReader::SkipRecord(ArchiveFile& file)
{
    uint32_t nLosCount = 0;
    return ReadRecordStart(file, nLosCount) && SkipRecordLos(file, nLosCount);
}

bool ReplayReader::SkipRecordLos(ArchiveFile& file, uint32_t nLosCount)
{
    const uint64_t nBytes = static_cast<uint64_t>(nLosCount) *
                            ArchiveScanLineRecord::LosBlockSize(m_nReplayPointsPerLos);
    const uint64_t nSkipped = file.Skip(nBytes);
    if (m_bCountBytes)
    {
        m_nReplayPosition.fetch_add(nSkipped);
    }
    return nSkipped == nBytes;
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

bool ReplayReader::ReadLineToPlay(ArchiveFile& file)
{
    ForgetLinesPlayedAhead();
    while (!file.IsAtEnd())
    {
        const uint64_t nStart = file.GetPosition();
        uint32_t nLosCount = 0;
        if (!ReadRecordStart(file, nLosCount))
        {
            return false;
        }
        if (nStart >= m_nPlayedAheadEnd[HeadIndex(m_nReplayHead)])
        {
            return ReadRecordLos(file, nLosCount);
        }
        // Shown already by a step.
        if (!SkipRecordLos(file, nLosCount))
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
    m_store.LockArchive();
    ArchiveFile* pFile = m_store.HasReplayFile() ? m_store.GetArchiveFile() : nullptr;
    if (pFile && !pFile->IsAtEnd())
    {
        m_bReplayIdle.store(false);
        ApplyRecordConfig();
        bReady = ReadLineToPlay(*pFile);
        // The end of the file, a record cut short by it, or a read error: the replay ends.
        m_bEndReached = !bReady;
        m_nPendingHead = m_nReplayHead;
        m_nPendingGeneration = m_nPositionGeneration.load();
        m_fPendingSeconds = ReplayPacer::RecordedSeconds(m_lastTime);
    }
    m_store.UnlockArchive();
    m_bPending = bReady;
    return bReady;
}

void ReplayReader::ShowPendingLine()
{
    m_bPending = false;
    // The channel reports the time to the panel and hands the record to the display under the
    // head's display lock.
    const int nIndex = HeadIndex(m_nPendingHead);
    if (DataComm* pChannel = m_pChannel[nIndex])
    {
        pChannel->ShowReplayedScanLine(*m_replayScanLineData);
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
    m_store.LockArchive();
    ArchiveFile* pFile = m_store.HasReplayFile() ? m_store.GetArchiveFile() : nullptr;
    if (pFile && !m_bEndReached)
    {
        ApplyRecordConfig();
        ForgetLinesPlayedAhead();
        // The lines passed over on the way stay to be played: reading goes on from the first
        // of them, and passes over the line shown here when it reaches it. Bytes count as read
        // only up to there.
        const uint64_t nFrom = pFile->GetPosition();
        uint64_t nResume = UINT64_MAX;
        m_bCountBytes = false;
        while (!pFile->IsAtEnd() && pFile->GetPosition() - nFrom < m_timing.nStepLookaheadBytes)
        {
            const uint64_t nStart = pFile->GetPosition();
            uint32_t nLosCount = 0;
            if (!ReadRecordStart(*pFile, nLosCount))
            {
                nResume = std::min(nResume, nStart); // the reading ends there
                break;
            }
            const int nHead = HeadIndex(m_nReplayHead);
            const bool bPlayed = nStart < m_nPlayedAheadEnd[nHead];
            if (nHead == nIndex && !bPlayed)
            {
                bFound = ReadRecordLos(*pFile, nLosCount);
                if (bFound)
                {
                    m_nPlayedAheadEnd[nHead] = pFile->GetPosition();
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
            if (!SkipRecordLos(*pFile, nLosCount))
            {
                nResume = std::min(nResume, nStart);
                break;
            }
        }
        m_bCountBytes = true;
        if (nResume == UINT64_MAX)
        {
            nResume = pFile->GetPosition(); // nothing left behind
        }
        if (pFile->Seek(nResume))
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
    }
    m_store.UnlockArchive();
    m_bPending = bFound;
    return bFound;
}

bool ReplayReader::ShowSeekLanding()
{
    bool bLanding = false;
    bool bReady = false;
    m_store.LockArchive();
    ArchiveFile* pFile = m_store.HasReplayFile() ? m_store.GetArchiveFile() : nullptr;
    if (m_bLandingPending && pFile)
    {
        // Read the landing record again without counting it: the position, the time and the
        // record the seek ended on stay what they were.
        bLanding = true;
        const uint64_t nResume = pFile->GetPosition();
        ApplyRecordConfig();
        m_bCountBytes = false;
        bReady = pFile->Seek(m_nLandingOffset) && ReadRecord(*pFile);
        m_bCountBytes = true;
        pFile->Seek(nResume);
        m_nPendingHead = m_nReplayHead;
    }
    m_bLandingPending = false;
    m_store.UnlockArchive();
    if (!bLanding)
    {
        return false;
    }
    m_bPending = false;
    m_pacer.Restart();
    if (bReady)
    {
        ShowPendingLine();
    }
    RedrawPlayedDisplays();
    return true;
}

void ReplayReader::RedrawPlayedDisplays()
{
    for (int nIndex = 0; nIndex < 2; ++nIndex)
    {
        if (m_bRedrawOwed[nIndex] && m_pChannel[nIndex])
        {
            m_pChannel[nIndex]->RedrawDisplay();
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
    if (ShowSeekLanding())
    {
        return;
    }

    const bool bPlaying = nMode == MODE_STARTED || nMode == MODE_RESUMED;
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
    else if (nMode == MODE_STOPPED && m_nStepsTaken != nStepRequests)
    {
        ++m_nStepsTaken;
        PlayStep();
        m_pacer.Restart();
        m_nStepsDone.store(m_nStepsTaken);
        bShown = true;
    }
    if (nMode != MODE_STOPPED)
    {
        // A step asked for in another mode is not kept for later.
        m_nStepsTaken = nStepRequests;
        m_nStepsDone.store(m_nStepsTaken);
    }

    // End of the file: closed once, in whatever mode it was reached, once its last line is
    // shown.
    bool bFinished = false;
    uint64_t nSerial = 0;
    m_store.LockArchive();
    ArchiveFile* pFile = m_store.HasReplayFile() ? m_store.GetArchiveFile() : nullptr;
    if (pFile && !m_bPending && (pFile->IsAtEnd() || m_bEndReached))
    {
        m_store.CloseArchive(false);
        if (m_console.IsDebugMessages())
        {
            m_log.LogMessage("Finished replaying file.", LogLevel::Info);
        }
        m_bReplayIdle.store(true);
        bFinished = true;
        nSerial = m_nReplaySerial.load();
    }
    m_store.UnlockArchive();

    if (nMode == MODE_LIVE)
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
    if (nMode == MODE_STOPPED)
    {
        Pause(m_timing.nIdleSleepMs, nChanges);
    }
    else if (nMode == MODE_LIVE)
    {
        m_bReplayIdle.store(true);
        Pause(m_timing.nIdleSleepMs, nChanges);
    }
    else
    {
        Pause(m_timing.nWaitSleepMs, nChanges);
    }
}
