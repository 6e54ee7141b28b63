#pragma once
// The core of the console, assembled without a window: the status log, both display cores with
// their display locks, the status lock and the heads' status copies, the calibration store, the
// archive store and writer, the archive closer, the communication subsystem and the replay
// reader. It builds them in the order the console has always used, starts the closer and the
// replay thread on Start, and on Stop stops and joins every thread it started and closes a file
// still open with its counts.
//
// Closing an archive file (its counts, the sync to the medium, the close) is done by the closer's
// thread, so that a stop, a loss or a rotation never waits for a slow disk; Stop returns only once
// every close handed over has been done.
//
// The console owns the archive switch: the writer asks it for each file's name and reports a
// failure of the archive to it, and it switches archiving off itself before the services are
// told. The model reaches it through narrow core interfaces (the archive switch, the replay drive
// for a seek, the scan requests). The other calls the threads make (settings, screen updates)
// go to the ConsoleServices given at construction; the displays' frame presenters are set on the
// display cores by whoever shows them.
//
// Closing: BeginClose switches archiving off for good (the open file handed to the closer with its
// counts), then Stop joins every thread and finishes every close; the configuration is saved only
// after both.

#include "app/ArchiveSwitch.h"
#include "app/ReplayDrive.h"
#include "app/ScanRequests.h"
#include "app/StatusLog.h"
#include "archive/ArchiveCloser.h"
#include "archive/ArchiveWriter.h"
#include "archive/ReplayReader.h"
#include "comm/CommTiming.h"
#include "display/DisplayCore.h"
#include "protocol/NRSensorStatus.h"
#include "services/CalibrationStore.h"
#include "services/IntegrityCounters.h"
#include "transport/Semaphore.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class ArchiveStore;
class CommSubsystem;
class ConsoleServices;

class Console final : public ArchiveSwitch, public ReplayDrive, public ScanRequests
{
public:
    // The console's version, set once by the build (the project version).
    static constexpr int VERSION_MAJOR = NERIO_VERSION_MAJOR;
    static constexpr int VERSION_MINOR = NERIO_VERSION_MINOR;

    struct Options
    {
        // Poll intervals and time-outs of the channels, pacing of the replay.
        CommTiming commTiming;
        ReplayTiming replayTiming;
        // Free bytes for the calling user on the volume of a native path; null: statvfs.
        ArchiveWriter::FreeSpaceQuery fnFreeSpace;
        // How archive and replay files are opened; null: POSIX files.
        ArchiveFileOpener fnOpenFile;
        // How often the free space is checked and the file synced while a file is written.
        std::chrono::milliseconds freeSpaceCheckInterval = ArchiveWriter::FREE_SPACE_CHECK_INTERVAL;
        std::chrono::milliseconds syncInterval = ArchiveWriter::SYNC_INTERVAL;
        // Day files of the status log; empty: the log path constant under $HOME.
        std::string strLogPathPrefix;
        // False: the data channels hand their scan lines to no display (benchmarks of the
        // channels alone).
        bool bFeedDisplays = true;
    };

    // Builds the status log, the display cores and the locks; nothing is started. services is
    // used from Start on and must outlive Stop.
    explicit Console(ConsoleServices& services);
    Console(ConsoleServices& services, Options options);
    // Stop.
    ~Console() override;
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;
    Console(Console&&) = delete;
    Console& operator=(Console&&) = delete;

    // Logs the version, the start time and the log file, builds the archive store and writer,
    // the communication subsystem and the replay reader, wires them together, makes the first
    // selected head the archive master and starts the replay thread. No head is connected here
    // (Connect). False when already started or the replay thread could not be started.
    bool Start(bool bConnectHead1, bool bConnectHead2);
    // Creates the folder of the configuration file (composed or native path) and the folder of
    // the day logs when they are missing, as an installation would have, and logs each folder
    // it created. The status log itself never creates folders. False when a folder is missing
    // and could not be created (logged).
    bool CreateFolders(const std::string& strConfigFile);
    // Stops and joins the replay thread and every thread of the communication subsystem, then
    // closes a file a data thread opened behind the switch-off, with its counts, and waits until
    // the closer has finished every close (each file synced and closed with its counts). Safe to
    // call more than once and before Start; nothing starts again afterwards.
    void Stop();
    bool IsStarted() const { return m_bStarted; }

    // Live operation with the heads as selected: the archive master is chosen again from the
    // flags and the selected heads are connected (a head already running keeps its thread).
    void Connect(bool bConnectHead1, const std::string& strAddress1, bool bConnectHead2,
                 const std::string& strAddress2);
    // Head 1 is the archive master when selected, else head 2 when selected, else no change.
    void ChooseArchiveMaster(bool bConnectHead1, bool bConnectHead2);

    // Switches archiving of both heads as the operator asks (the "Auto Archive" box, Live): on
    // also ends a hold of the archive writer after a failure. bFoldersChosen false (no data or
    // job folder): archiving stays off, with its message. After BeginClose archiving stays off
    // whatever is asked.
    void SetArchive(bool bEnable, bool bFoldersChosen) override;
    // Switches archiving on again after a head's connection was established: like SetArchive
    // (true), but archiving stays off while the writer holds it off after a failure (a write
    // failure, a file that could not be opened, too little space).
    void RestoreArchive(bool bFoldersChosen) override;
    bool IsArchiveEnabled() const override;
    // The path of the archive file named last (empty before the first file, or when no data or
    // job folder was chosen then).
    std::string GetArchiveFilePath() const;
    // ReplayDrive: passed on to the replay reader through the communication subsystem; nothing
    // happens before Start.
    OperationMode SetReplayMode(OperationMode mode, const std::string& strReplayFile) override;
    void ResetReplayedBytes() override;
    void SeekReplay(int nPercent) override;

    // ScanRequests: to the heads' control channels; nothing before Start.
    void SendGuiConfig(const uint8_t* pConfig1, const uint8_t* pConfig2) override;

    // The first step of closing: from now on archiving stays off; logs "Closing data archive file
    // --> <path>" when a file is open and switches archiving off, which closes the file with its
    // counts.
    void BeginClose();
    bool IsClosing() const { return m_bClosing.load(); }

    // The free space on the volume of the data folder (composed form) is checked against the
    // archive writer's minimum; false, with the writer's message logged, when it is not enough
    // or unknown.
    bool CheckFreeSpace(const std::string& strDataFolder);

    // The heads' status copied from the communication subsystem; call with the status lock held.
    void CopyHeadStatus();
    // The copy of a head (1 or 2, any other value head 2's); read with the status lock held.
    const NRSensorStatus& GetHeadStatus(int nHead) const;
    // The refractive index the head with a control connection reports (head 1 first), 1.34
    // without one; takes the status lock.
    double GetWaterRefractiveIndex();

    // The integrity counters of head nHead (1 or 2) since the last reset; any thread.
    HeadIntegrityCounters GetIntegrityCounters(int nHead) const
    {
        return m_integrity.Snapshot(nHead);
    }
    // A new session (going live): every counter of both heads to 0.
    void ResetIntegrityCounters() { m_integrity.Reset(); }

    void Log(const std::string& strMessage, LogLevel level = LogLevel::Info);

    StatusLog& GetLog() { return *m_pLog; }
    CalibrationStore& GetCalibrations() { return m_calibrations; }
    // nHead 1 gives head 1's, any other value head 2's.
    DisplayCore& GetDisplayCore(int nHead) { return nHead == 1 ? m_display1 : m_display2; }
    Semaphore& GetDisplayLock(int nHead) { return nHead == 1 ? m_semDisplay1 : m_semDisplay2; }
    Semaphore& GetStatusLock() { return m_semStatus; }
    // Null before Start.
    CommSubsystem* GetComm() { return m_pComm.get(); }
    const CommSubsystem* GetComm() const { return m_pComm.get(); }
    ArchiveStore* GetArchiveStore() { return m_pArchiveStore.get(); }
    ArchiveWriter* GetArchiveWriter() { return m_pArchiveWriter.get(); }
    const ArchiveWriter* GetArchiveWriter() const { return m_pArchiveWriter.get(); }
    ReplayReader* GetReplayReader() { return m_pReplay.get(); }
    const ReplayReader* GetReplayReader() const { return m_pReplay.get(); }

private:
    ConsoleServices& m_services;
    const Options m_options;

    // Shared records and locks (the communication threads use them until Stop).
    std::unique_ptr<StatusLog> m_pLog;
    CalibrationStore m_calibrations;
    Semaphore m_semDisplay1;
    Semaphore m_semDisplay2;
    Semaphore m_semStatus;
    NRSensorStatus m_sensorStatus1{};
    NRSensorStatus m_sensorStatus2{};
    DisplayCore m_display1{1};
    DisplayCore m_display2{2};
    // Counted by the data channels, the managers and the archive writer.
    IntegrityCounters m_integrity;

    // Created by Start, in this order; the threads are stopped by Stop. The closer outlives the
    // store that hands it files.
    std::unique_ptr<ArchiveCloser> m_pArchiveCloser;
    std::unique_ptr<ArchiveStore> m_pArchiveStore;
    std::unique_ptr<ArchiveWriter> m_pArchiveWriter;
    std::unique_ptr<CommSubsystem> m_pComm;
    std::unique_ptr<ReplayReader> m_pReplay;

    // Under m_archiveSwitchMutex.
    void SwitchArchive(bool bEnable, bool bFoldersChosen);
    // The writer's naming of a new file (a data thread, archive lock held).
    std::string NameArchiveFile(const TimeStamp& time);
    // The writer's report of a failure of the archive (a data thread or a manager, without the
    // archive lock): archiving off here, then the services are told.
    void SwitchOffAfterFailure();

    bool m_bStarted = false;
    bool m_bStopped = false;
    std::atomic<bool> m_bClosing{false};
    // The user-interface thread and the connection managers switch archiving: one switch at a
    // time, so that the console's state and the writer's never disagree.
    std::mutex m_archiveSwitchMutex;
    mutable std::mutex m_archiveNameMutex;
    std::string m_strArchiveFilePath; // under m_archiveNameMutex
};
