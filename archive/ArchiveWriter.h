#pragma once
// Appends every scan line the data channels decode to the open ".raa" archive file, one file at
// a time for both heads. The archive master head opens the files and rotates them by the scan
// lines' time, no faster than the console's own clock allows (ArchiveStore::FileRotation); the
// other head's lines go into the master's file, and while no file is open they are held for the
// file the master's first line opens. All file work happens under the archive lock of the slot,
// except what may wait for the medium: the rest of a close and the periodic sync, which the
// slot hands to its closer (archive/ArchiveCloser.h) when it has one.
//
// The per-head archive state lives here: whether each head's lines are passed on
// (bArchiveEnabled), which head is the master, whether archiving is suspended, the file each
// head opened, and the number of lines each head decoded since the last close with counts.
//
// A file's header counts are the records of each head in that file. A scan line whose time
// stamp is not a real date and time is not archived (one error line per change). When the
// master delivers no archivable line for longer than the master silence while the other head
// does, the master passes to the delivering head, so that a head whose laser is off or whose
// link is down does not stop the archive of the other.
//
// A head whose connection is lost is suspended on its own (SuspendHeadArchive): the open file
// stays open for the other head, which becomes the master at once if the lost head was the
// master; the lost head's lines are archived again from its reconnect on (ResumeHeadArchive).
//
// A failure of the archive (a write that fails, a file that cannot be opened, too little free
// space) switches archiving off and holds it off: only the operator switches it on again
// (ReleaseArchiveHold), a reconnect does not. While a file is open, the free space is checked
// every free-space interval, and the file is synced to the disk every sync interval and when it
// is closed.

#include "archive/ArchiveStore.h"
#include "services/ArchiveSink.h"
#include "services/IntegrityCounters.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

class CalibrationStore;
class DecodedLineCounts;
class ConsoleServices;
class MessageLog;
class NRScanLineData;

class ArchiveWriter final : public ArchiveSink, public ScanLineCounts
{
public:
    // Free bytes for this user on the volume holding strNativePath; false when the platform
    // cannot tell (which counts as too little space).
    using FreeSpaceQuery = std::function<bool(const std::string& strNativePath, uint64_t& nBytes)>;

    // More than this many free bytes are needed to open a new file (and for the console to
    // switch archiving on at start-up); with fewer, or when unknown, this is logged at level Error.
    static constexpr double MIN_FREE_BYTES = 20.0e9;
    // Open result when the free space is too small.
    static constexpr int ERROR_NOT_ENOUGH_SPACE = 1313;
    // Longest time a written record may stay in the process before it is handed to the
    // operating system, by default: a killed process loses at most the lines of this time.
    static constexpr std::chrono::milliseconds FLUSH_INTERVAL{1000};
    // Longest time the master may deliver no archivable line while the other head delivers,
    // before the master passes to the other head.
    static constexpr std::chrono::milliseconds MASTER_SILENCE{3000};
    // Longest time between two checks of the free space while a file is open.
    static constexpr std::chrono::milliseconds FREE_SPACE_CHECK_INTERVAL{5000};
    // Longest time written records may stay in the operating system's cache, not on the disk.
    static constexpr std::chrono::milliseconds SYNC_INTERVAL{10000};
    // At a scan's start the other head's lines may come before the master's first line, which
    // opens the file: they are held this long (and at most HELD_LINES_LIMIT of them) and written
    // into that file right after the master's line, in the order they came.
    static constexpr std::chrono::milliseconds HOLD_BEFORE_MASTER{1000};
    static constexpr size_t HELD_LINES_LIMIT = 256;

    // statvfs: f_bavail x f_frsize.
    static bool QueryFreeSpace(const std::string& strNativePath, uint64_t& nBytes);
    // Whether nFreeBytes is more than MIN_FREE_BYTES, compared in units of 10^9 bytes.
    static bool IsEnoughFreeSpace(uint64_t nFreeBytes);
    // The error line when a query of strNativeFolder's free space (bKnown, nFreeBytes) allows no
    // new file: texts::NOT_ENOUGH_DISK_SPACE with the folder and the free and needed space, or,
    // when the folder itself cannot be used (missing, not searchable), what is wrong with it.
    static std::string FreeSpaceMessage(const std::string& strNativeFolder, bool bKnown,
                                        uint64_t nFreeBytes);

    // Registers itself as the store's source of scan-line counts. freeSpace null: statvfs.
    // flushInterval: longest time a written record may stay unflushed. masterSilence,
    // freeSpaceInterval, syncInterval: see MASTER_SILENCE, FREE_SPACE_CHECK_INTERVAL and
    // SYNC_INTERVAL.
    ArchiveWriter(MessageLog& log, ConsoleServices& console, ArchiveStore& store,
                  CalibrationStore& calibrations, FreeSpaceQuery freeSpace = nullptr,
                  std::chrono::milliseconds flushInterval = FLUSH_INTERVAL,
                  std::chrono::milliseconds masterSilence = MASTER_SILENCE,
                  std::chrono::milliseconds freeSpaceInterval = FREE_SPACE_CHECK_INTERVAL,
                  std::chrono::milliseconds syncInterval = SYNC_INTERVAL,
                  std::chrono::milliseconds holdBeforeMaster = HOLD_BEFORE_MASTER);
    ~ArchiveWriter() override;
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    // ArchiveSink
    void ArchiveScanLine(int nHead, const NRScanLineData& scanLine) override;
    bool IsArchiveEnabled(int nHead) const override;
    void SetArchive(bool bEnable) override;
    void SuspendArchive(bool bSuspend) override;
    void SetArchiveMaster(int nHead) override; // 1 or 2; 0: no master
    void SuspendHeadArchive(int nHead, bool bOtherHeadUp) override;
    void ResumeHeadArchive(int nHead) override;

    // The path of a new file started at the given time, empty while no data or job folder is
    // chosen. The console that owns the archive switch names the files; without a naming
    // function the console services name them.
    using FileNaming = std::function<std::string(const TimeStamp&)>;
    // Called, without the archive lock, after a failure of the archive so that the owner of the
    // archive switch switches archiving off; without one the console services are asked. Both
    // are set before the first line arrives.
    using SwitchOff = std::function<void()>;
    void SetFileNaming(FileNaming fnNaming) { m_fnNaming = std::move(fnNaming); }
    void SetSwitchOff(SwitchOff fnSwitchOff) { m_fnSwitchOff = std::move(fnSwitchOff); }

    // Whether a failure of the archive holds archiving off until the operator switches it on.
    bool IsArchiveHeldOff() const { return m_bHeldOff.load(); }
    // The operator switches archiving on: a failure no longer holds it off.
    void ReleaseArchiveHold() { m_bHeldOff.store(false); }

    // ScanLineCounts (called by the store under the archive lock): the records of each head in
    // the file being closed. The counters of the lines each head decoded (this writer's and,
    // with UseChannelCounts, the data channels') are reset in the same step.
    void TakeScanLineCounts(uint16_t& nCount1, uint16_t& nCount2) override;
    void UseChannelCounts(DecodedLineCounts* pCounts) { m_pChannelCounts.store(pCounts); }
    // Where every line handed to the writer is counted as archived or dropped with its reason
    // (null: not counted).
    void SetIntegrityCounters(IntegrityCounters* pCounters) { m_pIntegrity.store(pCounters); }

    // One head's flags and counters.
    bool IsArchiveMaster(int nHead) const;
    bool IsArchiveSuspended(int nHead) const;
    // Whether the head's archiving is suspended because its connection was lost.
    bool IsHeadArchiveSuspended(int nHead) const;
    uint16_t GetScanLineCount(int nHead) const;
    // The path of the file the head opened last (strArchiveFile); takes the archive lock.
    std::string GetArchiveFile(int nHead);

private:
    struct HeadState
    {
        std::atomic<bool> bArchiveEnabled{false};
        std::atomic<bool> bArchiveMaster{false};
        std::atomic<bool> bArchiveSuspended{false};
        // The head's connection is lost (archive lock for changes); bLinkLossLogged: the
        // suspension was reported, so that the resumption is reported too.
        std::atomic<bool> bLinkLost{false};
        bool bLinkLossLogged = false;
        std::atomic<uint16_t> nScanLinesSinceClose{0};
        std::string strArchiveFile; // under the archive lock
        // The last misfit reported (line L, P, file L, P), so that a change is reported once.
        bool bMisfitReported = false;
        uint32_t nMisfit[4] = {};
        // Under the archive lock: an invalid time stamp has been reported and none valid since.
        bool bInvalidTimeReported = false;
        // Under the archive lock: when the head last delivered a line that could be archived.
        bool bDelivered = false;
        std::chrono::steady_clock::time_point lastDelivery;
        uint16_t nFileRecords = 0; // records of this head in the open file (archive lock)
    };

    static int Index(int nHead) { return nHead == 1 ? 0 : 1; }

    // ArchiveScanLine's work under the archive lock; true when archiving failed and is to be
    // switched off, which the caller does once it has released the lock.
    bool ArchiveScanLineLocked(HeadState& head, int nHead, const NRScanLineData& scanLine);

    // Under the archive lock. Each returns false after a write failure has been reported and
    // the file closed; the caller then releases the lock and switches archiving off.
    bool OpenNewFile(HeadState& head, int nHead, const NRScanLineData& scanLine,
                     const TimeStamp& time, bool& bOpenFailed);
    int OpenWithDistinctName(HeadState& head);
    bool WriteHeader(const NRScanLineData& scanLine);
    bool WriteRecord(int nHead, const NRScanLineData& scanLine, const TimeStamp& time);
    // The record of a line, encoded into pBytes (RecordSize bytes of its dimensions).
    void EncodeRecord(int nHead, const NRScanLineData& scanLine, const TimeStamp& time,
                      uint8_t* pBytes) const;
    // A line of the head that is not the master, while no file is open: held for the file the
    // master's first line opens.
    void HoldLine(int nHead, const NRScanLineData& scanLine, const TimeStamp& time);
    // Drops held lines older than the hold time (all with bAll), counting them as not archived.
    void DropHeldLines(bool bAll);
    // Writes the held lines of the head into the file just opened, in the order they came.
    bool WriteHeldLines(int nHead);
    void ReportWriteFailure();
    void ReportMisfit(HeadState& head, int nHead, uint32_t nLos, uint32_t nPoints);
    // Closes the file with its counts once what was written has reached it; false (reported,
    // archiving off and held off, the file closed) when it could not.
    bool CloseWithCounts();
    // Closes the file and holds archiving off when the free space fell below the minimum
    // (checked every free-space interval); true when it did.
    bool CloseOnLowFreeSpace();
    // strError: the line to log when there is not enough.
    bool HasEnoughFreeSpace(std::string& strError);
    void PassMaster(int nFrom, int nTo, const char* pchReason);
    bool CheckTimeStamp(HeadState& head, int nHead, const TimeStamp& time);
    void WatchMaster(int nHead);
    void RestartMasterWatch();
    void Count(int nHead, IntegrityCount eCount);
    // Why a line handed to the writer was not archived, when it was not (archive lock).
    IntegrityCount ReasonNotArchived(const HeadState& head, const NRScanLineData& scanLine) const;

    // The failure's switch-off, without the archive lock.
    void RequestSwitchOff();

    MessageLog& m_log;
    ConsoleServices& m_console;
    FileNaming m_fnNaming;
    SwitchOff m_fnSwitchOff;
    ArchiveStore& m_store;
    CalibrationStore& m_calibrations;
    FreeSpaceQuery m_freeSpace;
    const std::chrono::milliseconds m_flushInterval;
    const std::chrono::milliseconds m_masterSilence;
    const std::chrono::milliseconds m_freeSpaceInterval;
    const std::chrono::milliseconds m_syncInterval;

    std::array<HeadState, 2> m_heads;
    // Dimensions of the open file's header (under the archive lock).
    uint32_t m_nFileLos = 0;
    uint32_t m_nFilePoints = 0;
    std::vector<uint8_t> m_record; // one record, reused (under the archive lock)
    // A line held for the master's first file (archive lock).
    struct HeldLine
    {
        int nHead = 0;
        uint32_t nLos = 0;
        uint32_t nPoints = 0;
        std::chrono::steady_clock::time_point arrived;
        std::vector<uint8_t> bytes; // the encoded record
    };
    std::deque<HeldLine> m_held;
    const std::chrono::milliseconds m_holdBeforeMaster;
    std::chrono::steady_clock::time_point m_lastFlush;
    std::chrono::steady_clock::time_point m_lastSync;       // archive lock
    std::chrono::steady_clock::time_point m_lastSpaceCheck; // archive lock
    std::atomic<bool> m_bHeldOff{false};
    // Since when the master's silence is measured while it has delivered nothing (archive lock).
    std::chrono::steady_clock::time_point m_masterWatchStart;
    std::atomic<DecodedLineCounts*> m_pChannelCounts{nullptr};
    std::atomic<IntegrityCounters*> m_pIntegrity{nullptr};
    // Under the archive lock: the line being archived has been written.
    bool m_bLineWritten = false;
    // Under the archive lock: the last taken name that got a "_<n>" name, and its n.
    std::string m_strLastWantedName;
    uint64_t m_nLastNameSuffix = 0;
};
