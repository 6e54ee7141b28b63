#pragma once
// The main window's archive services without the window: the one archive file slot, the
// archive lock, the archiving switch, the start of the current file (its first line's time stamp
// and when the console opened it) and the rotation by time.
//
// The slot holds either an archive file being written or a replay file being read, and knows
// which: archive operations act only on an archive file, replay operations only on a replay
// file, so that archiving never writes into a replay file and switching archiving off never
// closes a replay that is being watched.
//
// Every slot operation is made with the archive lock held (a SemaphoreLock over
// GetArchiveLock()); the calibration lock may be taken inside it, never the reverse.

#include "archive/ArchiveFile.h"
#include "protocol/TimeStamp.h"
#include "transport/Semaphore.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class ArchiveCloser;
class ConsoleServices;

// Whoever counts the records of each head in the open archive file (the archive writer): the
// slot takes and resets both counts when it closes a file with counts.
class ScanLineCounts
{
public:
    virtual ~ScanLineCounts() = default;
    // Returns both counts and sets them to 0.
    virtual void TakeScanLineCounts(uint16_t& nCount1, uint16_t& nCount2) = 0;
};

class ArchiveStore
{
public:
    enum class SlotContent
    {
        Empty,
        ArchiveFile,
        ReplayFile
    };

    static constexpr const char* MODE_ARCHIVE = "wb+"; // a new archive file
    static constexpr const char* MODE_REPLAY = "rb";   // an existing file to replay

    // The console's own clock (monotonic), read when an archive file is opened and when its
    // rotation is decided.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Why an open archive file is to be rotated by the time of a line.
    enum class Rotation
    {
        None,
        FileLengthPassed, // the line's stamp is a file length or more after the file's start
        LineBeforeStart   // the line's stamp lies before the file's start
    };

    // The heads' clocks rotate files no faster than the console's clock allows, so that a head
    // whose clock races, runs back or jumps to and fro cannot make a file per line:
    // - a file whose file length has passed by its lines' stamps is rotated once it has also
    //   been open for at least 1 / FILE_LENGTH_HOLD_DIVISOR of that length by the console's
    //   clock. A head whose clock runs normally is past that long before its file length has
    //   passed, so a late or bunched delivery does not delay its rotation, while a clock that
    //   races ahead makes two files per file length instead of one per line;
    // - a line older than the file's start (the head's clock set or running back) rotates the
    //   file once the file has been open for a whole file length by the console's clock; until
    //   then the file keeps taking the lines. A genuine step back thus still starts a new file,
    //   within one file length, and a clock that keeps stepping back rotates at most once per
    //   file length.
    // No clock, however it behaves, makes more than two files per file length.
    static constexpr int FILE_LENGTH_HOLD_DIVISOR = 2;

    // The panel gives the file length for the rotation. opener: how files are opened (null:
    // POSIX files). clock: the console's clock (null: std::chrono::steady_clock).
    explicit ArchiveStore(ConsoleServices& console, ArchiveFileOpener opener = nullptr,
                          Clock clock = nullptr);
    ArchiveStore(const ArchiveStore&) = delete;
    ArchiveStore& operator=(const ArchiveStore&) = delete;

    // The archive lock, waited for without time limit. Held for a scope through
    // SemaphoreLock(GetArchiveLock()), which gives it back on every path out of the scope.
    Semaphore& GetArchiveLock() { return m_semArchive; }

    // The main window's archiving switch (bArchiveEnabled).
    bool IsArchiveEnabled() const { return m_bArchiveEnabled.load(); }
    void SetArchiveEnabled(bool bEnable) { m_bArchiveEnabled.store(bEnable); }

    // Where scan-line counts come from for a close with counts (not owned; may be null: the
    // counts written are then 0).
    void SetScanLineCounts(ScanLineCounts* pCounts) { m_pCounts = pCounts; }
    // Where the rest of closing an archive file (its counts, the sync, the close) and the
    // periodic syncs are done (not owned; set before any thread uses the slot; null: on the
    // calling thread, under the archive lock). The closer is stopped before the store is
    // destroyed, so that no sync of the open file is left to it.
    void SetCloser(ArchiveCloser* pCloser) { m_pCloser = pCloser; }

    // The open file or null, and what it is. Under the archive lock.
    ArchiveFile* GetArchiveFile() const { return m_pArchiveFile.get(); }
    bool HasArchiveFile() const { return m_slotContent == SlotContent::ArchiveFile; }
    bool HasReplayFile() const { return m_slotContent == SlotContent::ReplayFile; }

    // Stores the name (composed form) and opens it (its native form) into the slot with the
    // mode "wb+" (a new archive file; never truncates an existing file: EEXIST) or "rb" (a
    // replay file). Returns 0 on success, otherwise the error number (EBUSY while the slot
    // holds a file; EINVAL for another mode). An archive file opened notes the console's clock
    // for its rotation. Under the archive lock.
    int OpenArchiveFile(const std::string& strName, const std::string& strMode);
    // Opens strName (composed form) for reading with the slot's opener, but outside the slot: a
    // file of the caller's own, for a reader that must not hold the archive lock while it reads
    // (the replay learning where a file's records begin). Any thread, no lock; null on failure,
    // nError telling why.
    std::unique_ptr<ArchiveFile> OpenForReading(const std::string& strName, int& nError) const;
    // Path of the file opened last (strArchiveFileName), composed form.
    const std::string& GetArchiveFileName() const { return m_strArchiveFileName; }

    // The time stamp of the scan line that opened the current archive file.
    void SetArchiveStartTime(const TimeStamp& timeStamp) { m_archiveStartTime = timeStamp; }

    // Whether, and why, the open archive file is to be rotated by a line stamped timeStamp:
    // the rule of FileRotation with the archive start time, the panel's file length and the
    // time the file has been open by the console's clock.
    Rotation GetArchiveFileRotation(const TimeStamp& timeStamp) const;
    // The rule (see FILE_LENGTH_HOLD_DIVISOR), for valid stamps of the head's form. A file
    // length of 0 never rotates, neither by a stamp after the start nor by one before it.
    static Rotation FileRotation(const TimeStamp& start, const TimeStamp& now, uint16_t nFileTime_s,
                                 std::chrono::steady_clock::duration openFor);
    // Whether the file length has passed from start to now by the stamps alone: whole seconds
    // between the two dates and times, across days, months and years; a time before the start
    // is never due, and a file length of 0 never.
    static bool IsFileDue(const TimeStamp& start, const TimeStamp& now, uint16_t nFileTime_s);

    // Closes the file in the slot; the slot is empty afterwards. With bWriteCounts and an
    // archive file, first takes both heads' scan-line counts (resetting them) and writes them at
    // offset 19, head 1 first; an archive file is synced to the disk before it is closed. A
    // replay file is never written. Under the archive lock.
    //
    // An archive file's records are handed to the operating system here; with a closer, the
    // counts, the sync and the close are then done by the closer after this returns (a new file
    // may open meanwhile: the closing one keeps its name on the disk). Returns false when the
    // records, the counts or the close failed; with a closer, only the records are known here
    // (the closer reports the rest).
    bool CloseArchive(bool bWriteCounts);

    // Puts what was written to the open archive file on the medium (the writer's periodic sync):
    // with a closer and a file that allows it, the records are handed to the operating system
    // here and the closer syncs them, so that no one waits for the medium under the archive
    // lock; a sync that fails there fails a later write of the file. False when the file
    // reported an error. Under the archive lock.
    bool SyncArchiveFile();

private:
    ConsoleServices& m_console;
    ArchiveFileOpener m_opener;
    Clock m_clock;
    ScanLineCounts* m_pCounts = nullptr;
    ArchiveCloser* m_pCloser = nullptr;

    Semaphore m_semArchive;
    std::atomic<bool> m_bArchiveEnabled{false};
    std::unique_ptr<ArchiveFile> m_pArchiveFile;
    SlotContent m_slotContent = SlotContent::Empty;
    std::string m_strArchiveFileName;
    TimeStamp m_archiveStartTime;
    // When the archive file in the slot was opened, by the console's clock.
    std::chrono::steady_clock::time_point m_archiveOpened;
};
