#pragma once
// Plays a ".raa" archive file back into the displays as if its scan lines were arriving from the
// heads. The "Replay Thread" reads one record per pass, rebuilds the scan line in its own
// record and hands it to the display of the record's head through that head's data channel.
// The control panel drives it with the operation mode and the replay file.
//
// The replay file occupies the archive slot of the ArchiveStore. Every open, close, record read
// and reposition of it happens under the archive lock; the lock is released before a scan line
// is handed to a display and before the end of a replay is reported, so the replay thread never
// waits for the user-interface thread while it holds the lock.
//
// The replay thread is the only thread that touches the rebuilt record: a mode change or a
// seek only records the file's dimensions, which the thread applies before its next read.
//
// Playback is paced by the recorded time stamps at the speed set with SetReplaySpeed (1x by
// default, Max: as fast as the displays take the lines); a line read but not yet due waits in
// the record until it is due, or until a mode change, a seek, a speed change or a step wakes
// the thread. Every wait ends at once on such a wake-up and on Stop. When playback ends or
// stops, and after a seek or a step, each display that was handed lines is redrawn, so that the
// picture shows every line played. A seek hands the line it lands on to its display.

#include "archive/ArchiveStore.h"
#include "archive/ReplayPacer.h"
#include "comm/ReplayControl.h"
#include "protocol/TimeStamp.h"
#include "transport/WorkerThread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class ConsoleServices;
class DataComm;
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
};

class ReplayReader final : public ReplayControl
{
public:
    static constexpr OperationMode MODE_LIVE = OperationMode::Live;
    static constexpr OperationMode MODE_STOPPED = OperationMode::Stopped;
    static constexpr OperationMode MODE_STARTED = OperationMode::Started;
    static constexpr OperationMode MODE_RESUMED = OperationMode::Resumed;
    static constexpr OperationMode MODE_REPOSITIONED = OperationMode::Repositioned;
    // A wait for the next line at least this long first redraws the displays, so that the
    // lines before a pause in the recording are on screen during it.
    static constexpr std::chrono::milliseconds REDRAW_BEFORE_WAIT{250};

    // pChannel1, pChannel2: the data channels of head 1 and head 2 (null: that head's scan
    // lines are read and dropped).
    ReplayReader(MessageLog& log, ConsoleServices& console, ArchiveStore& store,
                 DataComm* pChannel1, DataComm* pChannel2, ReplayTiming timing = {});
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
    // Number of the current replay: counts every START. The end of a replay is reported to the
    // panel with this number, so that a late report of an earlier replay can be ignored.
    uint64_t GetReplaySerial() const { return m_nReplaySerial.load(); }
    // Dimensions from the header of the file opened last (0 before any).
    uint32_t GetReplayLosPerScanLine();
    uint32_t GetReplayPointsPerLos();
    std::string GetCurrentReplayFile();

private:
    void ThreadBody();
    void RunPass();
    uint64_t GetChangeCount();
    void Pause(uint32_t nMilliseconds, uint64_t nChanges);
    // Waits until due; false when a change after nChanges ended the wait first.
    bool WaitUntil(ReplayPacer::Clock::time_point due, uint64_t nChanges);
    void NotifyModeChange();

    // Replay thread.
    bool ReadNextLine();
    // The next line of head index nIndex (0: head 1), passing over the other head's lines.
    bool ReadNextLineOfHead(int nIndex);
    void ShowPendingLine();
    bool PlayNextLine(uint64_t nChanges);
    void PlayStep();
    bool ShowSeekLanding();
    void RedrawPlayedDisplays();

    // Under the archive lock.
    void CloseSlotFile();
    bool OpenReplayFile(const std::string& strFile);
    void ReadHeader(ArchiveFile& file);
    size_t ReadField(ArchiveFile& file, void* pData, size_t nSize);
    // ReadField in the file's own buffer where it has one, otherwise into pScratch (room for
    // nSize bytes): the address of the bytes read, nRead of them.
    const uint8_t* ReadFieldInPlace(ArchiveFile& file, uint8_t* pScratch, size_t nSize,
                                    size_t& nRead);
    bool ReadRecordStart(ArchiveFile& file, uint32_t& nLosCount);
    bool ReadRecord(ArchiveFile& file);
    bool ReadRecordLos(ArchiveFile& file, uint32_t nLosCount);
    bool SkipRecord(ArchiveFile& file);
    bool SkipRecordLos(ArchiveFile& file, uint32_t nLosCount);
    // The next record to play, passing over those a step has shown already.
    bool ReadLineToPlay(ArchiveFile& file);
    void ForgetLinesPlayedAhead();
    static int HeadIndex(uint16_t nHead) { return nHead == 1 ? 0 : 1; }
    void ApplyRecordConfig();

    MessageLog& m_log;
    ConsoleServices& m_console;
    ArchiveStore& m_store;
    DataComm* const m_pChannel[2];
    const ReplayTiming m_timing;

    WorkerThread m_thread{"Replay Thread", 4};

    std::atomic<OperationMode> m_nReplayMode{MODE_LIVE};
    std::atomic<bool> m_bReplayIdle{true};
    std::atomic<uint64_t> m_nReplayPosition{0};
    std::atomic<uint64_t> m_nReplaySerial{0};

    std::mutex m_textMutex;             // the two file names, read by other threads' getters
    std::string m_strRequestedFile;     // file passed with the last mode change
    std::string m_strCurrentReplayFile; // file of the last START

    // Under the archive lock.
    uint32_t m_nReplayPointsPerLos = 0;   // P from the file header
    uint32_t m_nReplayLosPerScanLine = 0; // L from the file header
    bool m_bReplayFileValid = false;      // the header's L and P fit the record
    bool m_bEndReached = false;           // a record read failed: the file ends here
    uint64_t m_nConfigGeneration = 0;     // counts header reads
    uint16_t m_nReplayHead = 0;           // head of the last record read (1 or 2; 0: none yet)
    TimeStamp m_lastTime;                 // time stamp of the last record read, as stored
    bool m_bCountBytes = true;            // reads add to nReplayPosition (not a seek's re-read)
    bool m_bLandingPending = false;       // a seek landed on a line the thread is to show
    uint64_t m_nLandingOffset = 0;        // where that line's record begins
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
    uint64_t m_nAppliedGeneration = 0;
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
