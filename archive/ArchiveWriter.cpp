#include "archive/ArchiveWriter.h"

#include "archive/ArchiveFileHeader.h"
#include "archive/ArchiveScanLineRecord.h"
#include "common/ConsoleTexts.h"
#include "common/NativePath.h"
#include "common/TextFormat.h"
#include "protocol/NRScanLineData.h"
#include "services/CalibrationStore.h"
#include "services/ConsoleServices.h"
#include "services/DecodedLineCounts.h"
#include "transport/MessageLog.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <sys/statvfs.h>
#include <system_error>

namespace
{

// "<path>_<n>.raa" for "<path>.raa"; "<path>_<n>" for any other name.
std::string DistinctName(const std::string& strPath, uint64_t nSuffix)
{
    static const std::string strExtension = ".raa";
    char pchSuffix[24];
    std::snprintf(pchSuffix, sizeof(pchSuffix), "_%llu", static_cast<unsigned long long>(nSuffix));
    if (strPath.size() > strExtension.size() &&
        strPath.compare(strPath.size() - strExtension.size(), strExtension.size(), strExtension) ==
            0)
    {
        return strPath.substr(0, strPath.size() - strExtension.size()) + pchSuffix + strExtension;
    }
    return strPath + pchSuffix;
}

} // namespace

bool ArchiveWriter::QueryFreeSpace(const std::string& strNativePath, uint64_t& nBytes)
{
    struct statvfs info;
    if (strNativePath.empty() || ::statvfs(strNativePath.c_str(), &info) != 0)
    {
        nBytes = 0;
        return false;
    }
    nBytes = static_cast<uint64_t>(info.f_bavail) * static_cast<uint64_t>(info.f_frsize);
    return true;
}

bool ArchiveWriter::IsEnoughFreeSpace(uint64_t nFreeBytes)
{
    return static_cast<double>(nFreeBytes) / 1e9 > MIN_FREE_BYTES / 1e9;
}

std::string ArchiveWriter::FreeSpaceMessage(const std::string& strNativeFolder, bool bKnown,
                                            uint64_t nFreeBytes)
{
    if (strNativeFolder.empty())
        return "ERROR - Unable to use the data folder to archive data! --> (no data folder chosen)";
    const std::string strShown = ShownPath(strNativeFolder);
    if (bKnown)
    {
        // Hundredths of 10^9 bytes, cut rather than rounded: 19999999999 bytes is not "20.00".
        const unsigned long long nHundredths = nFreeBytes / 10000000ull;
        return FormatText("%s --> %s (%llu.%02llu GB free, more than %.0f GB needed)",
                          texts::NOT_ENOUGH_DISK_SPACE, strShown.c_str(), nHundredths / 100,
                          nHundredths % 100, MIN_FREE_BYTES / 1e9);
    }
    // The free space is not known: most often because the folder is not there or cannot be
    // reached, which is what the operator has to put right.
    struct statvfs info;
    if (::statvfs(strNativeFolder.c_str(), &info) != 0)
    {
        const int nError = errno;
        return FormatText("ERROR - Unable to use the data folder to archive data! --> %s (%s)",
                          strShown.c_str(), std::generic_category().message(nError).c_str());
    }
    return std::string(texts::NOT_ENOUGH_DISK_SPACE) + " --> " + strShown + " (free space unknown)";
}

ArchiveWriter::ArchiveWriter(MessageLog& log, ConsoleServices& console, ArchiveStore& store,
                             CalibrationStore& calibrations, FreeSpaceQuery freeSpace,
                             std::chrono::milliseconds flushInterval,
                             std::chrono::milliseconds masterSilence,
                             std::chrono::milliseconds freeSpaceInterval,
                             std::chrono::milliseconds syncInterval,
                             std::chrono::milliseconds holdBeforeMaster)
    : m_log(log), m_console(console), m_store(store), m_calibrations(calibrations),
      m_freeSpace(freeSpace ? std::move(freeSpace) : FreeSpaceQuery(QueryFreeSpace)),
      m_flushInterval(flushInterval), m_masterSilence(masterSilence),
      m_freeSpaceInterval(freeSpaceInterval), m_syncInterval(syncInterval),
      m_holdBeforeMaster(holdBeforeMaster), m_masterWatchStart(std::chrono::steady_clock::now())
{
    m_record.resize(ArchiveScanLineRecord::RecordSize(MAX_LOS_PER_SCAN_LINE, MAX_POINTS_PER_LOS));
    m_store.SetScanLineCounts(this);
}

ArchiveWriter::~ArchiveWriter()
{
    m_store.SetScanLineCounts(nullptr);
}

void ArchiveWriter::ArchiveScanLine(int nHead, const NRScanLineData& scanLine)
{
    HeadState& head = m_heads[Index(nHead)];
    // Every line the data channel decodes while archiving is on counts, archived or not.
    head.nScanLinesSinceClose.fetch_add(1);

    bool bFailed = false;
    {
        SemaphoreLock lock(m_store.GetArchiveLock());
        bFailed = ArchiveScanLineLocked(head, nHead, scanLine);
    }
    if (bFailed)
    {
        RequestSwitchOff();
    }
}

bool ArchiveWriter::ArchiveScanLineLocked(HeadState& head, int nHead,
                                          const NRScanLineData& scanLine)
{
    TimeStamp time;
    scanLine.GetScanLineTimeStamp(time);

    if (!head.bArchiveEnabled.load() || head.bArchiveSuspended.load() || head.bLinkLost.load() ||
        m_store.HasReplayFile() || !scanLine.IsWithinCapacity())
    {
        // Switched off while the line was on its way (the data channel looks at the switch
        // before the lock is taken), suspended (scanning stopped, or the head's connection is
        // being made again after a loss), or the slot holds a replay file (the last live
        // packet before a replay), or a line the record cannot describe (never decoded by the
        // data channel).
        Count(nHead, ReasonNotArchived(head, scanLine));
        return false;
    }
    if (!CheckTimeStamp(head, nHead, time))
    {
        // Shown by the data channel, but neither archived nor used to name or rotate a file.
        Count(nHead, IntegrityCount::DropInvalidTime);
        return false;
    }
    m_bLineWritten = false;
    WatchMaster(nHead);

    uint32_t nLos = 0;
    uint32_t nPoints = 0;
    scanLine.GetScanLineDims(nLos, nPoints);
    const bool bMaster = head.bArchiveMaster.load();
    bool bWriteFailed = false;

    const ArchiveStore::Rotation eRotation = m_store.HasArchiveFile()
                                                 ? m_store.GetArchiveFileRotation(time)
                                                 : ArchiveStore::Rotation::None;
    const bool bSetBack = eRotation == ArchiveStore::Rotation::LineBeforeStart;
    if (bMaster && m_store.HasArchiveFile() &&
        (eRotation != ArchiveStore::Rotation::None || nLos != m_nFileLos ||
         nPoints != m_nFilePoints))
    {
        // Rotation by time, a time before the file's start (the head's clock was set back, so
        // that rotation by time would wait for the old time again), both no faster than the
        // console's clock allows, or a new scan configuration that the open file's header
        // cannot describe: the next file starts with this line.
        if (bSetBack)
        {
            m_log.LogMessage(FormatText("WARNING - Head %d scan line time lies before the start "
                                        "of the archive file, a new file is started.",
                                        nHead),
                             LogLevel::Warning);
        }
        if (m_console.IsDebugMessages())
        {
            m_log.LogMessage(FormatText(texts::COMPLETED_WRITING_FORMAT,
                                        ShownPath(m_store.GetArchiveFileName()).c_str()),
                             LogLevel::Info);
        }
        // The records held back reach the file before its counts go in: a medium that refuses
        // them stops archiving as a failed write does, and no next file is opened.
        bWriteFailed = !m_store.GetArchiveFile()->Flush();
        if (!bWriteFailed)
        {
            CloseWithCounts();
        }
    }

    bool bOpenFailed = false;
    bool bSpaceLow = false;
    bool bHeld = false; // counted when it is written or dropped
    IntegrityCount eDrop = IntegrityCount::DropWriteFailure;
    if (bWriteFailed)
    {
        // Reported below, with the file closed.
    }
    else if (m_store.HasArchiveFile() && CloseOnLowFreeSpace())
    {
        bSpaceLow = true;
        eDrop = IntegrityCount::DropLowSpace;
    }
    else if (m_store.HasArchiveFile())
    {
        // A reader takes the points per LOS from the header and reads as many LOS as each
        // record says, up to the header's count: only such lines can be read back.
        if (nPoints == m_nFilePoints && nLos <= m_nFileLos)
        {
            head.bMisfitReported = false;
            bWriteFailed = !WriteRecord(nHead, scanLine, time);
        }
        else
        {
            ReportMisfit(head, nHead, nLos, nPoints);
            eDrop = IntegrityCount::DropMisfit;
        }
    }
    else if (bMaster)
    {
        bWriteFailed = !OpenNewFile(head, nHead, scanLine, time, bOpenFailed);
        if (bOpenFailed)
            eDrop = IntegrityCount::DropOpenFailure;
    }
    else
    {
        // No file is open and this head does not open files: the line waits a little for the
        // master's first line, as at every scan's start the other head's lines may come first.
        // Without any master no file will open: not archived.
        bHeld = IsArchiveMaster(nHead == 1 ? 2 : 1);
        if (bHeld)
            HoldLine(nHead, scanLine, time);
        else
            eDrop = IntegrityCount::DropNoFile;
    }
    if (!bHeld)
        Count(nHead, m_bLineWritten ? IntegrityCount::LinesArchived : eDrop);
    if (bOpenFailed)
        DropHeldLines(true);

    if (bWriteFailed)
    {
        ReportWriteFailure();
    }
    const bool bFailed = bWriteFailed || bOpenFailed || bSpaceLow;
    if (bFailed)
    {
        // Held off until the operator switches archiving on again: a reconnect does not.
        m_bHeldOff.store(true);
    }
    return bFailed;
}

bool ArchiveWriter::OpenNewFile(HeadState& head, int nHead, const NRScanLineData& scanLine,
                                const TimeStamp& time, bool& bOpenFailed)
{
    m_store.SetArchiveStartTime(time);
    if (m_fnNaming)
    {
        head.strArchiveFile = m_fnNaming(time);
    }
    else
    {
        m_console.MakeArchiveFileName(&time);
        head.strArchiveFile = m_console.GetArchiveFilePath();
    }

    int nResult = ERROR_NOT_ENOUGH_SPACE;
    std::string strSpaceError;
    if (head.strArchiveFile.empty())
    {
        // No folders chosen: there is no volume to ask about, and no file to open.
        nResult = ENOENT;
    }
    else if (HasEnoughFreeSpace(strSpaceError))
    {
        nResult = OpenWithDistinctName(head);
    }

    if (nResult != 0)
    {
        // Both heads, so that the other cannot become the master and open a file before the
        // switch-off.
        m_heads[0].bArchiveEnabled.store(false);
        m_heads[1].bArchiveEnabled.store(false);
        switch (nResult)
        {
        case EACCES:
            m_log.LogMessage(FormatText(texts::ARCHIVE_PERMISSION_DENIED_FORMAT,
                                        ShownPath(head.strArchiveFile).c_str()),
                             LogLevel::Error);
            break;
        case EINVAL:
            m_log.LogMessage(FormatText(texts::ARCHIVE_INVALID_ARGUMENT_FORMAT,
                                        ShownPath(head.strArchiveFile).c_str()),
                             LogLevel::Error);
            break;
        case ERROR_NOT_ENOUGH_SPACE:
            m_log.LogMessage(strSpaceError, LogLevel::Error);
            break;
        default:
            if (head.strArchiveFile.empty())
                m_log.LogMessage(FormatText(texts::ARCHIVE_OPEN_FAILED_FORMAT,
                                            "(no data and job folder chosen)"),
                                 LogLevel::Error);
            else
                m_log.LogMessage(
                    FormatText(texts::ARCHIVE_OPEN_FAILED_FORMAT,
                               FormatText("%s (%s)", ShownPath(head.strArchiveFile).c_str(),
                                          std::generic_category().message(nResult).c_str())
                                   .c_str()),
                    LogLevel::Error);
            break;
        }
        bOpenFailed = true;
        return true;
    }

    head.bArchiveEnabled.store(true);
    m_heads[0].nFileRecords = 0;
    m_heads[1].nFileRecords = 0;
    m_log.LogMessage(FormatText(texts::ARCHIVING_TO_FORMAT, ShownPath(head.strArchiveFile).c_str()),
                     LogLevel::Info);
    m_lastFlush = std::chrono::steady_clock::now();
    m_lastSync = m_lastFlush;
    m_lastSpaceCheck = m_lastFlush;
    head.bMisfitReported = false;
    // A new file is whole in the file at once: a reader finds its header and first record. The
    // master's head opens it: its own held lines (from before it became the master) go first,
    // then the line that names the file, then the other head's held lines, each head's in the
    // order they came.
    return WriteHeader(scanLine) && WriteHeldLines(nHead) && WriteRecord(nHead, scanLine, time) &&
           WriteHeldLines(nHead == 1 ? 2 : 1) && m_store.GetArchiveFile()->Flush();
}

int ArchiveWriter::OpenWithDistinctName(HeadState& head)
{
    const std::string strWanted = head.strArchiveFile;
    int nResult = m_store.OpenArchiveFile(strWanted, ArchiveStore::MODE_ARCHIVE);
    // A taken name (two files started within one second, a clock set back) is never
    // overwritten: the new file gets the next free "_<n>" name. No count of taken names stops
    // archiving (only the end of a 64-bit counter would); the search goes on from the suffix
    // the same name got last, so that many files of one name do not cost a try each.
    uint64_t nSuffix =
        strWanted == m_strLastWantedName && m_nLastNameSuffix >= 2 ? m_nLastNameSuffix + 1 : 2;
    for (; nResult == EEXIST && !strWanted.empty() && nSuffix != 0; ++nSuffix)
    {
        const std::string strCandidate = DistinctName(strWanted, nSuffix);
        nResult = m_store.OpenArchiveFile(strCandidate, ArchiveStore::MODE_ARCHIVE);
        if (nResult == 0)
        {
            head.strArchiveFile = strCandidate;
            m_strLastWantedName = strWanted;
            m_nLastNameSuffix = nSuffix;
            m_log.LogMessage(
                FormatText("WARNING - Archive file already exists, not overwritten --> %s",
                           ShownPath(strWanted).c_str()),
                LogLevel::Warning);
        }
    }
    return nResult;
}

bool ArchiveWriter::WriteHeader(const NRScanLineData& scanLine)
{
    uint32_t nLos = 0;
    uint32_t nPoints = 0;
    scanLine.GetScanLineDims(nLos, nPoints);

    ArchiveFileHeader header;
    const float fScanWidth = m_console.GetScanWidth();
    header.fAzStart = -fScanWidth;
    header.fAzEnd = fScanWidth;
    header.nPulsesPerCrossTrack = static_cast<uint16_t>(nLos);
    header.nPulsesPerLOS = static_cast<uint8_t>(nPoints);
    // The calibration lock is taken inside the archive lock, never the other way round.
    m_calibrations.GetCalibrations(header.structNRCalibration1.data(),
                                   header.structNRCalibration2.data());
    m_nFileLos = nLos;
    m_nFilePoints = nPoints;

    uint8_t bytes[ArchiveFileHeader::SIZE];
    header.Encode(bytes);
    return m_store.GetArchiveFile()->Write(bytes, sizeof(bytes));
}

void ArchiveWriter::EncodeRecord(int nHead, const NRScanLineData& scanLine, const TimeStamp& time,
                                 uint8_t* pBytes) const
{
    uint32_t nLos = 0;
    uint32_t nPoints = 0;
    scanLine.GetScanLineDims(nLos, nPoints);

    ArchiveScanLineRecord record;
    record.nRecordID = ArchiveScanLineRecord::RecordIdForHead(nHead);
    // The full year, whichever form the head sent.
    record.nYear = static_cast<uint16_t>(time.GetFullYear());
    record.nMonth = static_cast<uint8_t>(time.nMonth + 1);
    record.nDay = time.nDay;
    record.nDayOfYear = time.nDayOfYear;
    record.nHour = time.nHour;
    record.nMinute = time.nMinute;
    record.nSecond = time.nSecond;
    record.nNanoSec = time.nNanoSec;
    scanLine.GetAncillaryData(record.gain, record.fDigTemp_C, record.CTD_temperature_C,
                              record.CTD_salinity_psu, record.CTD_pressure_dbar,
                              record.startProcessing_m, record.endProcessing_m);
    record.fIndex = static_cast<float>(scanLine.GetRefractiveIndex());
    record.nPulseCountThisScanLine = nLos;
    record.Encode(pBytes);
    ArchiveLosBlocks::Encode(scanLine, pBytes + ArchiveScanLineRecord::FIXED_SIZE);
}

void ArchiveWriter::HoldLine(int nHead, const NRScanLineData& scanLine, const TimeStamp& time)
{
    DropHeldLines(false);
    if (m_held.size() >= HELD_LINES_LIMIT)
    {
        Count(m_held.front().nHead, IntegrityCount::DropNoFile);
        m_held.pop_front();
    }
    HeldLine held;
    held.nHead = nHead;
    scanLine.GetScanLineDims(held.nLos, held.nPoints);
    held.arrived = std::chrono::steady_clock::now();
    held.bytes.resize(ArchiveScanLineRecord::RecordSize(held.nLos, held.nPoints));
    EncodeRecord(nHead, scanLine, time, held.bytes.data());
    m_held.push_back(std::move(held));
}

void ArchiveWriter::DropHeldLines(bool bAll)
{
    const auto oldest = std::chrono::steady_clock::now() - m_holdBeforeMaster;
    while (!m_held.empty() && (bAll || m_held.front().arrived < oldest))
    {
        Count(m_held.front().nHead, IntegrityCount::DropNoFile);
        m_held.pop_front();
    }
}

bool ArchiveWriter::WriteHeldLines(int nHead)
{
    DropHeldLines(false);
    ArchiveFile* pFile = m_store.GetArchiveFile();
    std::deque<HeldLine> others;
    for (; !m_held.empty(); m_held.pop_front())
    {
        if (m_held.front().nHead != nHead)
        {
            others.push_back(std::move(m_held.front()));
            continue;
        }
        const HeldLine& held = m_held.front();
        // Only lines the file's header describes can be read back.
        if (held.nPoints != m_nFilePoints || held.nLos > m_nFileLos)
        {
            Count(held.nHead, IntegrityCount::DropMisfit);
        }
        else
        {
            if (!pFile->Write(held.bytes.data(), held.bytes.size()))
            {
                for (HeldLine& other : others)
                    m_held.push_back(std::move(other));
                DropHeldLines(true);
                return false;
            }
            ++m_heads[Index(held.nHead)].nFileRecords;
            Count(held.nHead, IntegrityCount::LinesArchived);
        }
    }
    m_held = std::move(others);
    return true;
}

bool ArchiveWriter::WriteRecord(int nHead, const NRScanLineData& scanLine, const TimeStamp& time)
{
    uint32_t nLos = 0;
    uint32_t nPoints = 0;
    scanLine.GetScanLineDims(nLos, nPoints);

    // A file with a write buffer takes the record where it is encoded; any other file (or a
    // record too large for that buffer) through Write.
    const size_t nRecordSize = ArchiveScanLineRecord::RecordSize(nLos, nPoints);
    ArchiveFile* pFile = m_store.GetArchiveFile();
    bool bFailed = false;
    uint8_t* pSpace = pFile->BeginWrite(nRecordSize, bFailed);
    if (bFailed)
    {
        return false;
    }
    uint8_t* pBytes = pSpace ? pSpace : m_record.data();
    EncodeRecord(nHead, scanLine, time, pBytes);
    if (pSpace)
    {
        pFile->CommitWrite(nRecordSize);
    }
    else if (!pFile->Write(pBytes, nRecordSize))
    {
        return false;
    }
    const uint64_t nRecordEnd = pFile->GetPosition();
    ++m_heads[Index(nHead)].nFileRecords;
    m_bLineWritten = true;
    // What was written reaches the operating system within a second, so a crash loses at most
    // the last second of lines.
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastFlush >= m_flushInterval)
    {
        m_lastFlush = now;
        if (!pFile->Flush())
        {
            if (pFile->GetSize() < nRecordEnd)
            {
                // The file kept the whole records before this one only.
                --m_heads[Index(nHead)].nFileRecords;
                m_bLineWritten = false;
            }
            return false;
        }
    }
    // And reaches the disk within the sync interval, so that a power cut loses no more; the
    // store has the closer do it where it can, so that the lock is not held while the disk
    // takes its time.
    if (now - m_lastSync >= m_syncInterval)
    {
        m_lastSync = now;
        return m_store.SyncArchiveFile();
    }
    return true;
}

void ArchiveWriter::ReportWriteFailure()
{
    ArchiveFile* pFile = m_store.GetArchiveFile();
    const int nError = pFile ? pFile->GetLastError() : 0;
    m_log.LogMessage(
        FormatText("ERROR - Unable to write archive file, archiving stopped! --> %s (error %d)",
                   ShownPath(m_store.GetArchiveFileName()).c_str(), nError),
        LogLevel::Error);
    // The counts go in over bytes that already exist, which a full medium still allows; a file
    // without a whole header is closed as it is.
    const bool bHeaderWritten = pFile && pFile->GetSize() >= ArchiveFileHeader::SIZE;
    m_store.CloseArchive(bHeaderWritten);
    m_nFileLos = 0;
    m_nFilePoints = 0;
    // Both heads, under the lock: no line of either opens a file before the switch-off.
    m_heads[0].bArchiveEnabled.store(false);
    m_heads[1].bArchiveEnabled.store(false);
}

void ArchiveWriter::ReportMisfit(HeadState& head, int nHead, uint32_t nLos, uint32_t nPoints)
{
    const uint32_t misfit[4] = {nLos, nPoints, m_nFileLos, m_nFilePoints};
    if (head.bMisfitReported && std::equal(misfit, misfit + 4, head.nMisfit))
    {
        return;
    }
    head.bMisfitReported = true;
    std::copy(misfit, misfit + 4, head.nMisfit);
    m_log.LogFromHead(FormatText("ERROR - Head %d scan lines of %u LOS x %u points do not fit the "
                                 "archive file of %u LOS x %u points, not archived!",
                                 nHead, nLos, nPoints, m_nFileLos, m_nFilePoints),
                      LogLevel::Error, nHead, HeadLogKind::ScanLineShape);
}

bool ArchiveWriter::CheckTimeStamp(HeadState& head, int nHead, const TimeStamp& time)
{
    if (IsValidTimeStamp(time))
    {
        if (head.bInvalidTimeReported)
        {
            head.bInvalidTimeReported = false;
            m_log.LogFromHead(
                FormatText("Head %d scan line time stamps are valid again, archiving resumed.",
                           nHead),
                LogLevel::Warning, nHead, HeadLogKind::ScanLineTime);
        }
        return true;
    }
    if (!head.bInvalidTimeReported)
    {
        head.bInvalidTimeReported = true;
        m_log.LogFromHead(
            FormatText("ERROR - Head %d scan line time stamp is not a valid date and time "
                       "(year %d, month %d, day %d, %d:%d:%d), not archived!",
                       nHead, time.GetFullYear(), time.GetMonth(), time.GetDay(), time.GetHour(),
                       time.GetMinute(), time.GetSecond()),
            LogLevel::Error, nHead, HeadLogKind::ScanLineTime);
    }
    return false;
}

void ArchiveWriter::WatchMaster(int nHead)
{
    const auto now = std::chrono::steady_clock::now();
    HeadState& head = m_heads[Index(nHead)];
    head.bDelivered = true;
    head.lastDelivery = now;
    if (head.bArchiveMaster.load())
    {
        return;
    }
    const int nOther = nHead == 1 ? 2 : 1;
    HeadState& master = m_heads[Index(nOther)];
    if (!master.bArchiveMaster.load())
    {
        return; // no master chosen: nothing is archived, as asked
    }
    const auto since = master.bDelivered ? master.lastDelivery : m_masterWatchStart;
    if (now - since <= m_masterSilence)
    {
        return;
    }
    // Logged first: whoever sees the new master finds the line that tells why.
    const auto nSilentMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - since).count();
    m_log.LogMessage(FormatText("WARNING - No scan lines from Head %d for %.1f s, Head %d is now "
                                "the archive master.",
                                nOther, static_cast<double>(nSilentMs) / 1000.0, nHead),
                     LogLevel::Warning);
    master.bArchiveMaster.store(false);
    head.bArchiveMaster.store(true);
}

void ArchiveWriter::RestartMasterWatch()
{
    m_masterWatchStart = std::chrono::steady_clock::now();
    m_heads[0].bDelivered = false;
    m_heads[1].bDelivered = false;
}

void ArchiveWriter::Count(int nHead, IntegrityCount eCount)
{
    if (IntegrityCounters* pCounters = m_pIntegrity.load())
        pCounters->Add(nHead, eCount);
}

IntegrityCount ArchiveWriter::ReasonNotArchived(const HeadState& head,
                                                const NRScanLineData& scanLine) const
{
    if (!head.bArchiveEnabled.load())
        return IntegrityCount::DropArchiveOff;
    if (head.bArchiveSuspended.load())
        return IntegrityCount::DropSuspended;
    if (head.bLinkLost.load())
        return IntegrityCount::DropLinkLost;
    if (m_store.HasReplayFile())
        return IntegrityCount::DropReplayFile;
    if (!scanLine.IsWithinCapacity())
        return IntegrityCount::DropOverCapacity;
    return IntegrityCount::DropArchiveOff;
}

bool ArchiveWriter::CloseWithCounts()
{
    // The records held back reach the file before its counts go in; a medium that refuses them
    // stops archiving as a failed write does.
    if (!m_store.GetArchiveFile()->Flush())
    {
        ReportWriteFailure();
        m_bHeldOff.store(true);
        return false;
    }
    m_store.CloseArchive(true);
    m_nFileLos = 0;
    m_nFilePoints = 0;
    return true;
}

bool ArchiveWriter::HasEnoughFreeSpace(std::string& strError)
{
    uint64_t nFreeBytes = 0;
    const std::string strFolder = NativePath(m_console.GetDataFolder());
    const bool bKnown = m_freeSpace(strFolder, nFreeBytes);
    if (bKnown && IsEnoughFreeSpace(nFreeBytes))
        return true;
    strError = FreeSpaceMessage(strFolder, bKnown, nFreeBytes);
    return false;
}

bool ArchiveWriter::CloseOnLowFreeSpace()
{
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastSpaceCheck < m_freeSpaceInterval)
    {
        return false;
    }
    m_lastSpaceCheck = now;
    std::string strSpaceError;
    if (HasEnoughFreeSpace(strSpaceError))
    {
        return false;
    }
    // Once: archiving is off for both heads from here on, so no line comes back here.
    m_log.LogMessage(strSpaceError, LogLevel::Error);
    CloseWithCounts();
    m_heads[0].bArchiveEnabled.store(false);
    m_heads[1].bArchiveEnabled.store(false);
    return true;
}

void ArchiveWriter::PassMaster(int nFrom, int nTo, const char* pchReason)
{
    // Logged first, as in WatchMaster.
    m_log.LogMessage(FormatText("WARNING - Head %d %s, Head %d is now the archive master.", nFrom,
                                pchReason, nTo),
                     LogLevel::Warning);
    m_heads[Index(nFrom)].bArchiveMaster.store(false);
    m_heads[Index(nTo)].bArchiveMaster.store(true);
}

void ArchiveWriter::SuspendHeadArchive(int nHead, bool bOtherHeadUp)
{
    const int nOther = nHead == 1 ? 2 : 1;
    HeadState& head = m_heads[Index(nHead)];
    HeadState& other = m_heads[Index(nOther)];
    SemaphoreLock lock(m_store.GetArchiveLock());
    // Under the lock, so that no line of the head is written after this returns.
    const bool bWasLost = head.bLinkLost.exchange(true);
    if (!bWasLost && bOtherHeadUp && head.bArchiveEnabled.load())
    {
        // Without the other head, archiving is switched off as a whole and says so itself.
        head.bLinkLossLogged = true;
        if (m_store.HasArchiveFile())
        {
            m_log.LogMessage(FormatText("WARNING - Head %d connection lost, its archiving "
                                        "suspended; the file stays open for Head %d.",
                                        nHead, nOther),
                             LogLevel::Warning);
        }
        else
        {
            m_log.LogMessage(
                FormatText("WARNING - Head %d connection lost, its archiving suspended.", nHead),
                LogLevel::Warning);
        }
    }
    if (bOtherHeadUp && head.bArchiveMaster.load() && !other.bLinkLost.load())
    {
        // The other head rotates the file and opens the next one from now on.
        PassMaster(nHead, nOther, "connection lost");
    }
}

void ArchiveWriter::ResumeHeadArchive(int nHead)
{
    const int nOther = nHead == 1 ? 2 : 1;
    HeadState& head = m_heads[Index(nHead)];
    HeadState& other = m_heads[Index(nOther)];
    SemaphoreLock lock(m_store.GetArchiveLock());
    if (head.bLinkLost.exchange(false) && head.bLinkLossLogged)
    {
        m_log.LogMessage(FormatText("Head %d archiving resumed.", nHead), LogLevel::Warning);
    }
    head.bLinkLossLogged = false;
    if (other.bArchiveMaster.load() && other.bLinkLost.load())
    {
        // The master is still away: this head opens the files until it is back.
        PassMaster(nOther, nHead, "connection lost");
    }
}

bool ArchiveWriter::IsHeadArchiveSuspended(int nHead) const
{
    return m_heads[Index(nHead)].bLinkLost.load();
}

bool ArchiveWriter::IsArchiveEnabled(int nHead) const
{
    return m_heads[Index(nHead)].bArchiveEnabled.load();
}

void ArchiveWriter::SetArchive(bool bEnable)
{
    SemaphoreLock lock(m_store.GetArchiveLock());
    m_heads[0].bArchiveEnabled.store(bEnable);
    m_heads[1].bArchiveEnabled.store(bEnable);
    if (bEnable)
    {
        RestartMasterWatch();
    }
    else
    {
        DropHeldLines(true); // lines of a scan before the switch-off never reach a later file
    }
    if (!bEnable && m_store.HasArchiveFile())
    {
        if (m_console.IsDebugMessages())
        {
            m_log.LogMessage(texts::ARCHIVE_DISABLED, LogLevel::Info);
        }
        CloseWithCounts();
    }
}

void ArchiveWriter::SuspendArchive(bool bSuspend)
{
    bool bFailed = false;
    {
        SemaphoreLock lock(m_store.GetArchiveLock());
        // Under the lock, so that a line arriving right after the close cannot open a new file
        // before the suspension is seen.
        m_heads[0].bArchiveSuspended.store(bSuspend);
        m_heads[1].bArchiveSuspended.store(bSuspend);
        if (!bSuspend)
        {
            RestartMasterWatch();
        }
        else
        {
            DropHeldLines(true); // lines of a stopped scan never reach the next scan's file
        }
        bFailed = m_store.HasArchiveFile() && !CloseWithCounts();
    }
    if (bFailed)
    {
        RequestSwitchOff();
    }
}

void ArchiveWriter::RequestSwitchOff()
{
    // The switch-off path takes the archive lock itself.
    if (m_fnSwitchOff)
    {
        m_fnSwitchOff();
    }
    else
    {
        m_console.EnableArchiving(false);
    }
}

void ArchiveWriter::SetArchiveMaster(int nHead)
{
    SemaphoreLock lock(m_store.GetArchiveLock());
    m_heads[0].bArchiveMaster.store(nHead == 1);
    m_heads[1].bArchiveMaster.store(nHead == 2);
    RestartMasterWatch();
}

void ArchiveWriter::TakeScanLineCounts(uint16_t& nCount1, uint16_t& nCount2)
{
    // The header tells a reader how many records of each head follow: the lines of the other
    // head dropped before the master's first, the line that starts the next file and lines not
    // archived are not among them.
    nCount1 = m_heads[0].nFileRecords;
    nCount2 = m_heads[1].nFileRecords;
    m_heads[0].nFileRecords = 0;
    m_heads[1].nFileRecords = 0;
    m_heads[0].nScanLinesSinceClose.store(0);
    m_heads[1].nScanLinesSinceClose.store(0);
    if (DecodedLineCounts* pComm = m_pChannelCounts.load())
    {
        pComm->TakeScanLineCount(1);
        pComm->TakeScanLineCount(2);
    }
}

bool ArchiveWriter::IsArchiveMaster(int nHead) const
{
    return m_heads[Index(nHead)].bArchiveMaster.load();
}

bool ArchiveWriter::IsArchiveSuspended(int nHead) const
{
    return m_heads[Index(nHead)].bArchiveSuspended.load();
}

uint16_t ArchiveWriter::GetScanLineCount(int nHead) const
{
    return m_heads[Index(nHead)].nScanLinesSinceClose.load();
}

std::string ArchiveWriter::GetArchiveFile(int nHead)
{
    SemaphoreLock lock(m_store.GetArchiveLock());
    return m_heads[Index(nHead)].strArchiveFile;
}
