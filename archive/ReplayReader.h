#pragma once
// Plays a ".raa" archive file back into the displays as if its scan lines were arriving from the
// heads. The "Replay Thread" reads one record per pass, rebuilds the scan line in its own
// record and hands it to the fan-out of the record's head, the same one the head's live lines
// go through (clock and display).
// The control panel drives it with the operation mode and the replay file.
//
// The replay file occupies the archive slot of the ArchiveStore. Every open, close, record read
// and reposition of it happens under the archive lock; the lock is released before a scan line
// is handed to a display and before the end of a replay is reported, so the replay thread never
// waits for the user-interface thread while it holds the lock.
//
// A seek is only asked for by the user-interface thread (SeekReplay posts it and returns at
// once) and done by the replay thread before it reads its next line: the file work of a seek
// never holds up the user-interface thread. The replay thread keeps an index of where its
// file's records begin (ArchiveRecordIndex), learnt from every record it reads and, while it
// waits, from a file of its own without the archive lock; a seek reads from the last record the
// index knows before its target instead of from the header. START and Live drop a seek not yet
// done.
//
// The file is read through ArchiveFileReader, the one reader of the format. The replay thread
// is the only thread that touches the rebuilt record and the index: a mode change reads only
// the header, and each line takes its dimensions with its record.
//
// Playback is paced by the recorded time stamps at the speed set with SetReplaySpeed (1x by
// default, Max: as fast as the displays take the lines); a line read but not yet due waits in
// the record until it is due, or until a mode change, a seek, a speed change or a step wakes
// the thread. Every wait ends at once on such a wake-up and on Stop. When playback ends or
// stops, and after a seek or a step, each display that was handed lines is redrawn, so that the
// picture shows every line played. A seek hands the line it lands on to its display.

#include "archive/ArchiveFileReader.h"
#include "archive/ArchiveRecordIndex.h"
#include "archive/ArchiveStore.h"
#include "archive/ReplayPacer.h"
#include "protocol/TimeStamp.h"
#include "services/ReplayControl.h"
#include "transport/WorkerThread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class ConsoleServices;
class ReplayedLineSink;
class MessageLog;
class NRScanLineData;

// How far a step looks ahead in the file for the other head's next line: some packets of the
// largest lines, so that a step in a file of one head reads little.
inline constexpr uint64_t STEP_LOOKAHEAD_BYTES = 8u << 20;

// Pauses of the replay thread, in milliseconds, and its limits; tests pass short ones.
struct ReplayTiming
{
    // Per pass while live or stopped; a mode change ends the pause at once.
    uint32_t nIdleSleepMs = 1000;
    // Per pass while repositioned or while a started or resumed replay has no file to read.
    uint32_t nWaitSleepMs = 10;
    // Wall seconds per recorded second at 1x: 1 in the console; tests make a file of N seconds
    // play in N x fTimeScale seconds.
    double fTimeScale = 1.0;
    // Bytes a step reads ahead at most.
    uint64_t nStepLookaheadBytes = STEP_LOOKAHEAD_BYTES;
    // Whether the thread learns the records ahead for its index while it waits; without, the
    // index grows only with what playback, steps and seeks read.
    bool bIndexAhead = true;
};

class ReplayReader final : public ReplayControl
{
public:
    // A wait for the next line at least this long first redraws the displays, so that the
    // lines before a pause in the recording are on screen during it.
    static constexpr std::chrono::milliseconds REDRAW_BEFORE_WAIT{250};
    // The longest the thread holds the archive lock to learn records ahead for its index, and
    // how many records it passes over between two looks at the clock.
    static constexpr std::chrono::microseconds INDEX_SLICE{500};
    static constexpr uint32_t INDEX_CLOCK_RECORDS = 16;

    // pLineSink1, pLineSink2: the scan-line fan-outs of head 1 and head 2 (null: that head's
    // scan lines are read and dropped).
    ReplayReader(MessageLog& log, ConsoleServices& console, ArchiveStore& store,
                 ReplayedLineSink* pLineSink1, ReplayedLineSink* pLineSink2,
                 ReplayTiming timing = {});
    // Stops and joins the replay thread.
    ~ReplayReader() override;
    ReplayReader(const ReplayReader&) = delete;
    ReplayReader& operator=(const ReplayReader&) = delete;
    ReplayReader(ReplayReader&&) = delete;
    ReplayReader& operator=(ReplayReader&&) = delete;

    // Starts the "Replay Thread" (once); false when it could not be started.
    bool Start();
    // Ends the thread and joins it; the replay file, if any, stays in the slot.
    void Stop();

    // ReplayControl (user-interface thread). Never call these while holding a display lock or
    // the archive lock.
    OperationMode SetReplayMode(OperationMode mode, const std::string& strFile) override;
    // Asks the replay thread to reposition at nPercent of the file last named in a mode change
    // and returns: until it has, the reader counts as positioned in the file (not idle) and the
    // replayed bytes are those up to the target. Seeks asked for before the thread gets to them
    // are done as the last one.
    void SeekReplay(int nPercent) override;
    uint64_t GetReplayPosition() const override { return m_nReplayPosition.load(); }
    bool IsReplayIdle() const override { return m_bReplayIdle.load(); }
    void ResetReplayedBytes() override { m_nReplayPosition.store(0); }

    OperationMode GetReplayMode() const { return m_nReplayMode.load(); }

    // The playback speed (any thread); takes effect from the next line, also while one is
    // awaited.
    void SetReplaySpeed(ReplaySpeed eSpeed);
    ReplaySpeed GetReplaySpeed() const { return m_eSpeed.load(); }

    // While stopped with a file positioned: plays the next scan line of each head, the
    // next line in file order and the other head's next line, also when lines of the first head
    // come before it (a head's lines are stored in packets), then redraws. The lines passed
    // over are played by the next steps or by RESUME, which pass over the line played ahead.
    // A head whose next line lies further ahead than the timing's look-ahead shows none. Done by
    // the replay thread; returns false (and does nothing) in any other mode.
    bool StepReplay();
    // Steps done so far.
    uint64_t GetCompletedSteps() const { return m_nStepsDone.load(); }
    // Seeks asked for and seeks done (or dropped), the line each landed on handed to its display:
    // equal once the last seek asked for is done.
    uint64_t GetSeekRequests() const { return m_nSeekRequests.load(); }
    uint64_t GetCompletedSeeks() const { return m_nSeeksDone.load(); }
    // Number of the current replay: counts every START. The end of a replay is reported to the
    // panel with this number, so that a late report of an earlier replay can be ignored.
    uint64_t GetReplaySerial() const { return m_nReplaySerial.load(); }
    // Dimensions from the header of the file opened last (0 before any).
    uint32_t GetReplayLosPerScanLine();
    uint32_t GetReplayPointsPerLos();
    std::string GetCurrentReplayFile();
    // Whether the replay thread knows where every record of the replay file in the slot begins.
    bool IsFileIndexed() const;

private:
    void ThreadBody();
    void RunPass();
    uint64_t GetChangeCount();
    void Pause(uint32_t nMilliseconds, uint64_t nChanges);
    // Waits until due; false when a change after nChanges ended the wait first.
    bool WaitUntil(ReplayPacer::Clock::time_point due, uint64_t nChanges);
    void NotifyModeChange();
    // Learns records beyond the index's extent for up to INDEX_SLICE; false when there is
    // nothing to learn.
    bool IndexAhead();
    // Replay thread. Whether the index knows every record before nTarget.
    bool IndexCovers(uint64_t nTarget) const;
    // Under the archive lock: the index is made the one of the file opened last into the slot,
    // kept when that is the file it was learnt on.
    void AlignIndex();
    // Without any lock: learns records from the index's extent on towards nUntil, from a file of
    // its own, until end or fnStop (asked every INDEX_CLOCK_RECORDS records); false when the
    // file cannot be read on its own as the same file.
    bool LearnIndex(uint64_t nUntil, std::chrono::steady_clock::time_point end,
                    const std::function<bool()>& fnStop);

    // Replay thread.
    bool ReadNextLine();
    // The next line of head index nIndex (0: head 1), passing over the other head's lines.
    bool ReadNextLineOfHead(int nIndex);
    void ShowPendingLine();
    bool PlayNextLine(uint64_t nChanges);
    void PlayStep();
    // Does the seek asked for, if any, and shows the line it lands on; false when none was.
    bool PerformSeek();
    // A seek taken from the slot and what it found.
    struct SeekInWork
    {
        uint64_t nRequest = 0;
        int nPercent = 0;
        std::string strFile;
        bool bIdleBefore = false;
        uint64_t nGeneration = 0;
        bool bLive = false;
        bool bOpened = false;
        uint64_t nTarget = 0;
        bool bDone = false;
        bool bLanded = false;
        bool bIdleAgain = false;
        uint16_t nHead = 0;
        TimeStamp time;
        uint64_t nSerial = 0;
    };
    // Under the archive lock: positions the file opened for the seek, reads the line it lands on
    // and settles the idle state (FinishSeek).
    void LandSeek(SeekInWork& seek);
    void FinishSeek(SeekInWork& seek, bool bPositioned);
    // Reports the seek's time and shows its line, the archive lock released.
    void ShowSeek(const SeekInWork& seek);
    void RedrawPlayedDisplays();
    // Under the archive lock: forgets a seek asked for and not begun.
    void DropPostedSeek();
    static uint64_t SeekTarget(int nPercent, uint64_t nFileSize);

    // Under the archive lock.
    void CloseSlotFile();
    bool OpenReplayFile(const std::string& strFile);
    // Whether the slot holds the replay file the reader reads.
    bool HasReplayFile() const;
    void CloseReplayFile();
    // Passes over records up to nPercent of the file just opened; true when it passed over one,
    // the last of them beginning at nLanding.
    bool PositionAt(int nPercent, uint64_t& nLanding);
    // Adds the bytes read since the reader's position nFrom to m_nReplayPosition.
    void Count(uint64_t nFrom);
    // Reading through m_reader into m_replayScanLineData: the fixed part of the next record, its
    // LOS, both, or its LOS passed over, or a whole record passed over; with bCount the bytes
    // read add to m_nReplayPosition. The head and the time of each record started are kept as
    // the last record's (TakeRecordStart).
    ArchiveFileReader::ReadResult StartRecord(ArchiveScanLineRecord& record, bool bCount);
    void TakeRecordStart(const ArchiveScanLineRecord& record);
    bool ReadLos(const ArchiveScanLineRecord& record, bool bCount);
    bool ReadRecord(bool bCount);
    bool SkipLos(bool bCount);
    bool PassRecord(bool bCount);
    bool FindNextLineOfHead(int nIndex);
    // The next record to play, passing over those a step has shown already.
    bool ReadLineToPlay();
    void ForgetLinesPlayedAhead();
    static int HeadIndex(uint16_t nHead) { return nHead == 1 ? 0 : 1; }

    MessageLog& m_log;
    ConsoleServices& m_console;
    ArchiveStore& m_store;
    ReplayedLineSink* const m_pLineSink[2];
    const ReplayTiming m_timing;

    WorkerThread m_thread{"Replay Thread", 4};

    std::atomic<OperationMode> m_nReplayMode{OperationMode::Live};
    std::atomic<bool> m_bReplayIdle{true};
    std::atomic<uint64_t> m_nReplayPosition{0};
    std::atomic<uint64_t> m_nReplaySerial{0};

    std::mutex m_textMutex;                     // the file names, read by other threads' getters
    std::string m_strRequestedFile;             // file passed with the last mode change
    std::string m_strCurrentReplayFile;         // file of the last START
    std::string m_strOpenedFile;                // file opened last (START or seek)
    std::atomic<uint64_t> m_nOpenedFileSize{0}; // its size when opened

    // The seek asked for: a small slot the user-interface thread fills and the replay thread
    // empties. m_seekMutex is held only while a few words are copied, alone or inside the
    // archive lock, and no lock is taken while it is held: SeekReplay never waits for file work.
    std::mutex m_seekMutex;
    bool m_bSeekPosted = false; // a seek waits in the slot
    int m_nSeekPercent = 0;
    std::string m_strSeekFile;
    bool m_bIdleBeforeSeek = false; // the reader was idle when the seeks under way were asked for
    std::atomic<uint64_t> m_nSeekRequests{0};
    std::atomic<uint64_t> m_nSeeksDone{0};

    // Under the archive lock.
    ArchiveFileReader m_reader;           // reads the replay file in the slot
    ArchiveFile* m_pReplayFile = nullptr; // that file, while the slot holds it
    // The replay file opened last into the slot, for the index (AlignIndex).
    uint64_t m_nSlotOpens = 0;
    ArchiveFileIdentity m_slotIdentity;
    bool m_bSlotIdentified = false;
    uint64_t m_nSlotFirstRecord = 0;
    std::string m_strSlotFile;
    uint32_t m_nReplayPointsPerLos = 0;   // P from the file header
    uint32_t m_nReplayLosPerScanLine = 0; // L from the file header
    bool m_bReplayFileValid = false;      // the header's L and P fit the record
    bool m_bEndReached = false;           // a record read failed: the file ends here
    uint16_t m_nReplayHead = 0;           // head of the last record read (1 or 2; 0: none yet)
    TimeStamp m_lastTime;                 // time stamp of the last record read, as stored
    // A step showed the line of head index n ending here, ahead of the reading: its records
    // that begin before it were shown (0: none). Void with the position generation it was set in.
    uint64_t m_nPlayedAheadEnd[2] = {0, 0};
    uint64_t m_nPlayedAheadGeneration = 0;

    // Changed with the file or its position (START, Live, seek): a line read before is void.
    std::atomic<uint64_t> m_nPositionGeneration{0};
    std::atomic<ReplaySpeed> m_eSpeed{DEFAULT_REPLAY_SPEED};
    std::atomic<uint64_t> m_nStepRequests{0};
    std::atomic<uint64_t> m_nStepsDone{0};

    // Replay thread only.
    std::unique_ptr<NRScanLineData> m_replayScanLineData;
    // Where the replay file's records begin, as far as known: learnt from every record the
    // thread reads, and while it waits from a file of its own (m_learner); kept while the file
    // opened is the one it was learnt on.
    ArchiveRecordIndex m_index;
    ArchiveFileIdentity m_indexIdentity;
    bool m_bIndexIdentified = false;
    uint64_t m_nIndexedOpen = 0;
    std::string m_strIndexFile;
    std::unique_ptr<ArchiveFile> m_pLearnFile;
    ArchiveFileReader m_learner;
    std::atomic<bool> m_bIndexComplete{false};
    ReplayPacer m_pacer;
    uint64_t m_nPacedGeneration = 0; // position generation of the lines the pacer has seen
    bool m_bWasPlaying = false;
    // A line read into the record and not shown yet (not due when a wake-up came, or the
    // second line of one head in a step).
    bool m_bPending = false;
    uint16_t m_nPendingHead = 0;
    uint64_t m_nPendingGeneration = 0;
    double m_fPendingSeconds = 0.0;
    bool m_bRedrawOwed[2] = {false, false};
    uint64_t m_nStepsTaken = 0;

    // Wakes the thread's pauses on a mode change.
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    uint64_t m_nModeChanges = 0; // under m_wakeMutex
};
