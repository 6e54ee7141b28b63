#include "archive/ReplayReader.h"
#include "common/NativePath.h"

#include "archive/ArchiveBytes.h"
#include "archive/ArchiveFileHeader.h"
#include "archive/ArchiveScanLineRecord.h"
#include "comm/ConsoleServices.h"
#include "comm/DataComm.h"
#include "protocol/NRScanLineData.h"
#include "transport/MessageLog.h"

#include <chrono>
#include <cstdio>

namespace
{

constexpr int LEVEL_INFO = 3;
constexpr int LEVEL_ERROR = 5;

// Room for one LOS block of any file: P is a byte, so at most 20 + 6 x 255 bytes.
constexpr size_t MAX_LOS_BLOCK_SIZE = ArchiveScanLineRecord::LosBlockSize(255);

// Where replay messages are formatted before they are logged.
constexpr size_t REPLAY_MESSAGE_SIZE = 500;

void LogWithFile(MessageLog& log, const char* pchFormat, const std::string& strFile, int nLevel)
{
    char pchReplayMessage[REPLAY_MESSAGE_SIZE];
    std::snprintf(pchReplayMessage, sizeof(pchReplayMessage), pchFormat,
                  ShownPath(strFile).c_str());
    log.LogMessage(pchReplayMessage, nLevel);
}

} // namespace

ReplayReader::ReplayReader(MessageLog& log, ConsoleServices& console, ArchiveStore& store,
                           DataComm* pChannel1, DataComm* pChannel2, ReplayTiming timing)
    : m_log(log), m_console(console), m_store(store), m_pChannel{pChannel1, pChannel2},
      m_timing(timing), replayScanLineData(std::make_unique<NRScanLineData>())
{
    replayScanLineData->InitScanLineData();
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

void ReplayReader::Pause(uint32_t nMilliseconds)
{
    std::unique_lock<std::mutex> guard(m_wakeMutex);
    const uint64_t nChanges = m_nModeChanges;
    m_wake.wait_for(guard, std::chrono::milliseconds(nMilliseconds),
                    [&] { return m_nModeChanges != nChanges || m_thread.IsStopRequested(); });
}

uint32_t ReplayReader::GetReplayLosPerScanLine()
{
    SemaphoreLock lock(m_store.GetArchiveLock());
    return nReplayLosPerScanLine;
}

uint32_t ReplayReader::GetReplayPointsPerLos()
{
    SemaphoreLock lock(m_store.GetArchiveLock());
    return nReplayPointsPerLos;
}

std::string ReplayReader::GetCurrentReplayFile()
{
    std::lock_guard<std::mutex> guard(m_textMutex);
    return strCurrentReplayFile;
}

void ReplayReader::SetReplayMode(int nMode, const std::string& strFile)
{
    {
        std::lock_guard<std::mutex> guard(m_textMutex);
        strRequestedFile = strFile;
    }

    if (nMode == static_cast<int>(MODE_STARTED))
    {
        // The mode changes under the lock, so that the thread reads no further record of the
        // previous file once this replay has been asked for.
        m_store.LockArchive();
        nReplayMode.store(MODE_STARTED);
        const bool bReplayBefore = !GetCurrentReplayFile().empty();
        if (m_store.HasReplayFile())
        {
            if (bReplayBefore && m_console.IsDebugMessages())
            {
                LogWithFile(m_log, "Closing file --> %s", GetCurrentReplayFile(), LEVEL_INFO);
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
            strCurrentReplayFile = strFile;
        }
        if (m_console.IsDebugMessages())
        {
            LogWithFile(m_log, "Opening replay file --> %s", strFile, LEVEL_INFO);
        }
        m_nReplaySerial.fetch_add(1);
        if (OpenReplayFile(strFile))
        {
            if (m_bReplayFileValid)
            {
                LogWithFile(m_log, "Replaying file --> %s", strFile, LEVEL_INFO);
            }
            else
            {
                LogWithFile(m_log, "ERROR - Invalid replay file! --> %s", strFile, LEVEL_ERROR);
            }
        }
        else
        {
            LogWithFile(m_log, "ERROR - Unable to open replay file! --> %s", strFile, LEVEL_ERROR);
            nReplayMode.store(MODE_LIVE);
        }
        m_store.UnlockArchive();
    }
    else if (nMode == static_cast<int>(MODE_LIVE))
    {
        // Going live ends a replay: its file leaves the slot, so that archiving can open one.
        m_store.LockArchive();
        nReplayMode.store(MODE_LIVE);
        if (m_store.HasReplayFile())
        {
            m_store.CloseArchive(false);
        }
        m_store.UnlockArchive();
    }
    else
    {
        nReplayMode.store(static_cast<uint32_t>(nMode));
    }

    const bool bReplay = nReplayMode.load() != MODE_LIVE;
    for (DataComm* pChannel : m_pChannel)
    {
        if (pChannel)
        {
            pChannel->SetReplay(bReplay);
        }
    }
    NotifyModeChange();
}

bool ReplayReader::OpenReplayFile(const std::string& strFile)
{
    nReplayPosition.store(0);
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
        strFile = strRequestedFile;
    }

    m_store.LockArchive();
    nReplayPosition.store(0);
    CloseSlotFile();
    if (!OpenReplayFile(strFile))
    {
        m_store.UnlockArchive();
        return;
    }
    ArchiveFile& file = *m_store.GetArchiveFile();
    const uint64_t nTarget = static_cast<uint64_t>(static_cast<double>(nPercent) / 100.0 *
                                                   static_cast<double>(file.GetSize()));
    // Records before the target are passed over without being shown; their LOS blocks are
    // skipped rather than read, which ends on the same record, time and position.
    bool bLastRead = true;
    while (nReplayPosition.load() < nTarget && bLastRead)
    {
        bLastRead = SkipRecord(file);
    }
    m_bEndReached = !bLastRead;
    const uint16_t nHead = nReplayHead;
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
    nReplayPosition.fetch_add(nRead);
    return nRead;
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
    nReplayLosPerScanLine = header.nPulsesPerCrossTrack;
    nReplayPointsPerLos = header.nPulsesPerLOS;
    // A file whose scan lines the record cannot take is treated like one without any: its
    // records are read, but store no LOS.
    m_bReplayFileValid = nReplayLosPerScanLine != 0 && nReplayPointsPerLos != 0 &&
                         nReplayLosPerScanLine <= MAX_LOS_PER_SCAN_LINE &&
                         nReplayPointsPerLos <= MAX_POINTS_PER_LOS;
    ++m_nConfigGeneration;
}

void ReplayReader::ApplyRecordConfig()
{
    if (m_nAppliedGeneration == m_nConfigGeneration)
    {
        return;
    }
    m_nAppliedGeneration = m_nConfigGeneration;
    const uint16_t nLos = m_bReplayFileValid ? static_cast<uint16_t>(nReplayLosPerScanLine) : 0;
    const uint8_t nPoints = m_bReplayFileValid ? static_cast<uint8_t>(nReplayPointsPerLos) : 0;
    // -999 in all four geometry values: only the dimensions change.
    replayScanLineData->SetScanLineConfig(nLos, nPoints, -999.0f, -999.0f, -999.0f, -999.0);
}

bool ReplayReader::ReadRecordStart(ArchiveFile& file, uint32_t& nLosCount)
{
    uint8_t id[2];
    if (ReadField(file, id, sizeof(id)) < sizeof(id))
    {
        return false;
    }
    nReplayHead =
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
    if (!ReadRecordStart(file, nLosCount))
    {
        return false;
    }
    NRScanLineData& record = *replayScanLineData;
    record.SetScanLineTimeStamp(m_lastTime);
    if (m_bReplayFileValid)
    {
        // A line with fewer LOS than the header (the other head's, in the master's file) is
        // rebuilt with its own count, so that no LOS of an earlier line shows through.
        const uint32_t nLos = nLosCount < nReplayLosPerScanLine ? nLosCount : nReplayLosPerScanLine;
        if (record.nLosPerScanLine != nLos)
        {
            record.SetScanLineConfig(static_cast<uint16_t>(nLos),
                                     static_cast<uint8_t>(nReplayPointsPerLos), -999.0f, -999.0f,
                                     -999.0f, -999.0);
        }
    }

    const uint32_t nPoints = nReplayPointsPerLos;
    const size_t nBlockSize = ArchiveScanLineRecord::LosBlockSize(nPoints);
    uint8_t block[MAX_LOS_BLOCK_SIZE];
    bool bStored = false;
    for (uint32_t nLos = 0; nLos < nLosCount; ++nLos)
    {
        if (ReadField(file, block, nBlockSize) < nBlockSize)
        {
            return false; // the file ends inside this record: it is dropped
        }
        if (!m_bReplayFileValid)
        {
            continue;
        }
        const ArchiveLosBlock los = ArchiveLosBlock::Decode(block, nPoints);
        // The elevation offset goes in directly and the coordinates are rebuilt once after the
        // last LOS: the same result as storing both offsets LOS by LOS, each of which rebuilds
        // the coordinates of the whole scan line.
        if (record.PutLosRecord(nLos, los.fCrossTrackAz, los.fForwardTrackEl, los.fRange,
                                los.nIntensity, los.fTimeOffset, &los.fCrossTrackAzOffset))
        {
            record.fForwardTrackElOffset[nLos] = los.fForwardTrackElOffset;
            bStored = true;
        }
    }
    if (bStored)
    {
        record.ComputeXYZ();
    }
    return true;
}

bool ReplayReader::SkipRecord(ArchiveFile& file)
{
    uint32_t nLosCount = 0;
    if (!ReadRecordStart(file, nLosCount))
    {
        return false;
    }
    const uint64_t nBytes =
        static_cast<uint64_t>(nLosCount) * ArchiveScanLineRecord::LosBlockSize(nReplayPointsPerLos);
    const uint64_t nSkipped = file.Skip(nBytes);
    nReplayPosition.fetch_add(nSkipped);
    return nSkipped == nBytes;
}

void ReplayReader::ThreadBody()
{
    while (!m_thread.IsStopRequested())
    {
        RunPass();
    }
}

void ReplayReader::RunPass()
{
    const uint32_t nMode = nReplayMode.load();
    bool bShown = false;
    if (nMode == MODE_STARTED || nMode == MODE_RESUMED)
    {
        bool bReady = false;
        uint16_t nHead = 0;
        m_store.LockArchive();
        ArchiveFile* pFile = m_store.HasReplayFile() ? m_store.GetArchiveFile() : nullptr;
        if (pFile && !pFile->IsAtEnd())
        {
            bReplayIdle.store(false);
            ApplyRecordConfig();
            bReady = ReadRecord(*pFile);
            // The end of the file, a record cut short by it, or a read error: the replay ends.
            m_bEndReached = !bReady;
            nHead = nReplayHead;
        }
        m_store.UnlockArchive();

        if (bReady)
        {
            // The channel reports the time to the panel and hands the record to the display
            // under the head's display lock.
            DataComm* pChannel = m_pChannel[nHead == 1 ? 0 : 1];
            if (pChannel)
            {
                pChannel->ShowReplayedScanLine(*replayScanLineData);
            }
            bShown = true;
        }
    }

    // End of the file: closed once, in whatever mode it was reached.
    bool bFinished = false;
    uint64_t nSerial = 0;
    m_store.LockArchive();
    ArchiveFile* pFile = m_store.HasReplayFile() ? m_store.GetArchiveFile() : nullptr;
    if (pFile && (pFile->IsAtEnd() || m_bEndReached))
    {
        m_store.CloseArchive(false);
        if (m_console.IsDebugMessages())
        {
            m_log.LogMessage("Finished replaying file.", LEVEL_INFO);
        }
        bReplayIdle.store(true);
        bFinished = true;
        nSerial = m_nReplaySerial.load();
    }
    m_store.UnlockArchive();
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
        Pause(m_timing.nIdleSleepMs);
    }
    else if (nMode == MODE_LIVE)
    {
        bReplayIdle.store(true);
        Pause(m_timing.nIdleSleepMs);
    }
    else
    {
        Pause(m_timing.nWaitSleepMs);
    }
}
