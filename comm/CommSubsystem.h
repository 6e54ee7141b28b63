#pragma once
// The one object through which the user-interface side reaches the sensor heads. Per head it
// owns a data channel and a control channel and runs a connection manager thread ("Comms Thread
// 1", "Comms Thread 2") that brings both channels up, watches them every pass and reconnects
// after a loss. It forwards scan configurations, hands out the heads' latest status, and passes
// archive and replay requests on to the archive writer and the replay reader (either may be
// absent).

#include "comm/CommControl.h"
#include "comm/CommTiming.h"
#include "comm/DataComm.h"
#include "services/DecodedLineCounts.h"
#include "services/IntegrityCounters.h"
#include "services/OperationMode.h"
#include "transport/WorkerThread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class ArchiveSink;
class CalibrationStore;
class ConsoleServices;
class MessageLog;
class ReplayControl;
class ScanLineIntake;
class Semaphore;

class CommSubsystem final : public DecodedLineCounts
{
public:
    // log is the console's status log (StatusLog). The displays and their locks (the main
    // window's display locks of head 1 and head 2) go to the data channels; any may be null.
    // No socket is opened and no thread started here.
    CommSubsystem(MessageLog& log, ConsoleServices& services, CalibrationStore& calibrations,
                  ScanLineIntake* pDisplay1, Semaphore* pDisplayLock1, ScanLineIntake* pDisplay2,
                  Semaphore* pDisplayLock2, CommTiming timing = {});
    // Shutdown.
    ~CommSubsystem() override;
    CommSubsystem(const CommSubsystem&) = delete;
    CommSubsystem& operator=(const CommSubsystem&) = delete;
    CommSubsystem(CommSubsystem&&) = delete;
    CommSubsystem& operator=(CommSubsystem&&) = delete;

    // Connects the enabled heads in live operation: opens both channels of each enabled head
    // with its address and starts its connection manager. Called again (returning to live mode
    // while the system is not OK, or "Auto Connect"), it leaves every running thread and
    // client as it is: a head whose manager already runs only takes a changed address, at its
    // next connect; a head enabled for the first time is opened and started. A head no longer
    // enabled is stopped (a STOP first, when its control link is up) and disconnected by its
    // manager, and nothing is sent to it until it is enabled again. False when a channel is
    // missing or the subsystem was shut down.
    bool Initialize(bool bHead1Enabled, const std::string& strAddress1, bool bHead2Enabled,
                    const std::string& strAddress2);

    // Stops and joins every thread of the subsystem (managers, channels), shutting sockets down
    // so that blocked receives return. Safe to call more than once; Initialize does nothing
    // afterwards.
    void Shutdown();

    // The latest status of each head (180 bytes each); all zero for a head whose control
    // channel is not up.
    void GetHeadStatus(NRSensorStatus& status1, NRSensorStatus& status2);

    // Hands each configuration (36 bytes; null: none) to its enabled head's control channel
    // when that head's control channel is up; nothing goes to a disabled head. A stop or
    // emergency stop for an enabled head whose control channel is down is handed over as well:
    // it waits there and goes out first after the reconnect. A start is the scan in force for
    // its head until a stop, an emergency stop or a replay: a head that was down, or lost and
    // reconnected meanwhile, gets it again as soon as it is connected, so that one head's loss
    // never ends the other head's scan or its own.
    void SendGuiConfig(const NRGuiConfig* pConfig1, const NRGuiConfig* pConfig2);
    void SendGuiConfig(const uint8_t* pConfig1, const uint8_t* pConfig2);
    // A stop or emergency stop for the enabled head nHead has not yet been acknowledged by it
    // (waiting for the reconnect, or sent and not yet answered).
    bool IsStopPending(int nHead);

    // Archive writer requests (nothing happens without a writer).
    void SetArchive(bool bEnable);
    void SuspendArchive(bool bSuspend);
    // 1 or 2; any other value changes nothing.
    void SetArchiveMaster(int nHead);
    // Scan lines decoded by a head's data channel since its count was last reset.
    uint16_t GetScanLineCount(int nHead) const;
    // The count of a head, set to 0 in the same step (for closing a file with its counts).
    uint16_t TakeScanLineCount(int nHead) override;

    // Replay requests: the operation mode and the replay file. The data channels stop decoding
    // live packets in every mode but Live; the replay reader, when set, gets the request as
    // well. A replay that cannot start (its file does not open) leaves the whole console in the
    // stopped replay. Any replay mode ends the scan in force. Returns the mode now in force.
    OperationMode SetReplayMode(OperationMode mode, const std::string& strFile);
    OperationMode GetReplayMode() const { return m_nReplayMode.load(); }
    void SeekReplay(int nPercent);
    uint64_t GetReplayPosition() const;
    bool IsReplayIdle() const;
    void ResetReplayedBytes();

    void SetArchiveSink(ArchiveSink* pSink);
    // Where the data channels count their lines and the managers the losses and reconnects
    // (null: not counted).
    void SetIntegrityCounters(IntegrityCounters* pCounters);
    void SetReplayControl(ReplayControl* pReplay) { m_pReplay.store(pReplay); }

    // nHead 1 gives head 1's channel, any other value head 2's.
    DataComm& GetDataComm(int nHead);
    // Where a head's scan lines go, from its data channel or from a replay.
    ScanLineFanOut& GetScanLineFanOut(int nHead);
    CommControl& GetCommControl(int nHead);

    // The state the manager of a head saw at its last check.
    bool IsDataOK(int nHead) const;
    bool IsCtrlOK(int nHead) const;
    bool IsHeadEnabled(int nHead) const;
    bool IsManagerRunning(int nHead) const;

private:
    // The channels, manager thread and flags of one head.
    struct HeadLink
    {
        HeadLink(int nHeadIn, const char* pchManagerName)
            : nHead(nHeadIn), manager(pchManagerName, 4)
        {
        }
        const int nHead;
        std::unique_ptr<DataComm> pData;
        std::unique_ptr<CommControl> pControl;
        WorkerThread manager;
        std::atomic<bool> bInitRequest{false};
        std::atomic<bool> bLost{false};
        std::atomic<bool> bDataOK{false};
        std::atomic<bool> bCtrlOK{false};
        std::atomic<bool> bHeadEnabled{false};
        // The head's archiving was suspended at its loss and is to be resumed at its reconnect.
        std::atomic<bool> bArchiveSuspended{false};
        // The manager took the link of the disabled head down; an Initialize that enables it
        // again asks for a connect.
        std::atomic<bool> bRetired{false};
        bool bEverEstablished = false; // manager thread only
        // The address of the last connect attempted or established (manager thread only): the
        // loss of a link names the address it had, not one a later Initialize gave since.
        std::string strLinkAddress;
        // The loss was handled and nothing was attempted since (manager thread only): a head that
        // stays down in a replay mode is reported lost once, not on every pass.
        bool bLossHandled = false;

        // The operator's scan as this head is to have it. Taken before the control channel's
        // lock, so that a reconnect's repeated start and an operator's stop are handed to the
        // channel in the order they were decided.
        std::mutex configMutex;
        NRGuiConfig lastConfig{};    // the last configuration handed over, for a deselect's STOP
        NRGuiConfig configInForce{}; // the start in force while bScanInForce
        bool bScanInForce = false;
    };

    HeadLink& Link(int nHead) { return nHead == 1 ? m_head1 : m_head2; }
    const HeadLink& Link(int nHead) const { return nHead == 1 ? m_head1 : m_head2; }
    void InitializeHead(HeadLink& head, const std::string& strAddress);
    void ManagerBody(HeadLink& head);
    bool ConnectStep(HeadLink& head);
    bool WaitUntilConnected(HeadLink& head, bool bControl);
    // The loss of a head: its archiving is suspended while the other head is up, otherwise
    // archiving is switched off (the open file closed with its counts).
    void HandleLoss(HeadLink& head);
    bool IsOtherHeadUp(const HeadLink& head) const;
    void StopArchivingOnLoss(HeadLink& head);
    // Brings a reconnected head to the operator's scan: the start in force again, unless a stop
    // waits to go out first.
    void RestoreScan(HeadLink& head);
    // The disabled head's link: a STOP first while its control link is up, then both channels
    // disconnected (manager thread).
    void RetireHead(HeadLink& head);
    void EndScanInForce();
    // Whether archiving of the head is known to be on (bOn) or off.
    bool IsArchiveState(int nHead, bool bOn) const;

    MessageLog& m_log;
    ConsoleServices& m_services;
    const CommTiming m_timing;
    HeadLink m_head1{1, "Comms Thread 1"};
    HeadLink m_head2{2, "Comms Thread 2"};
    std::atomic<bool> m_bRunning{false};
    std::atomic<bool> m_bShutdown{false};
    std::atomic<OperationMode> m_nReplayMode{OperationMode::Live};
    std::atomic<ArchiveSink*> m_pArchiveSink{nullptr};
    std::atomic<ReplayControl*> m_pReplay{nullptr};
    std::atomic<IntegrityCounters*> m_pCounters{nullptr};
};
