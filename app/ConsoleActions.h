#pragma once
// What the console model asks of the main window: the mode and connection, the archive switch,
// the scan requests, the replay reader, the display locks and the window operations. The main
// window implements it (through MainWindowServices); tests record the calls.

#include "archive/ReplayPacer.h"
#include "services/OperationMode.h"

#include <cstdint>

class ConsoleActions
{
public:
    virtual ~ConsoleActions() = default;

    // Operation mode and connection.
    virtual void GoLive() = 0;
    // Returns the mode in force afterwards: a replay whose file does not open leaves the console
    // in the stopped replay.
    virtual OperationMode SetOperationMode(OperationMode mode) = 0;
    virtual bool IsSystemOK() const = 0;

    // Archive suspension (scan start / stop); the switch itself is the console's (ArchiveSwitch).
    virtual void SuspendArchive(bool bSuspend) = 0;
    // The writer's archiving of the heads is suspended (the scan was stopped).
    virtual bool IsArchiveSuspended() const = 0;

    // The scan requests themselves go to the console core (ScanRequests).
    // A stop or emergency stop has not yet gone out to (and been answered by) every selected
    // head, for example while a head's control link is down.
    virtual bool IsStopPending() = 0;
    // The same for one head (1 or 2).
    virtual bool IsHeadStopPending(int nHead) = 0;

    // Replay services.
    virtual void ResetReplayedBytes() = 0;
    virtual bool IsReplayIdle() const = 0;
    virtual uint64_t GetReplayedBytes() const = 0;
    // Number of the current replay (the replay reader's count of STARTs): the end of a file is
    // reported with it, so that a late report of an earlier replay is ignored.
    virtual uint64_t GetReplaySerial() const = 0;
    // The replay reader's playback speed; takes effect from the next line.
    virtual void SetReplaySpeed(ReplaySpeed eSpeed) = 0;
    // While a replay is stopped, plays the next scan line of each head; false when the replay
    // reader cannot step now.
    virtual bool StepReplay() = 0;

    virtual double GetWaterRefractiveIndex() = 0;

    virtual void OpenEcStatusDialog() = 0;
    virtual void SetDebugMessages(bool bEnable) = 0;
    virtual void UpdateGraphTitles() = 0;

    // Window size operations.
    virtual void ApplyWindowSize() = 0;
    virtual void ShrinkWindow() = 0;
    virtual void GrowWindow() = 0;
    virtual void MinimiseWindowSize() = 0;
    virtual void MaximiseWindowSize() = 0;
    virtual void RestoreWindowSize() = 0;

    // The close operation with its confirmation ("X" of the panel).
    virtual void CloseWithConfirmation() = 0;

protected:
    // Both display locks, display 1 first; taken and given back only by DisplaysLockScope.
    friend class DisplaysLockScope;
    virtual void LockDisplays() = 0;
    virtual void UnlockDisplays() = 0;
};

// Holds both display locks for one scope.
class DisplaysLockScope
{
public:
    explicit DisplaysLockScope(ConsoleActions& actions) : m_actions(actions)
    {
        m_actions.LockDisplays();
    }
    ~DisplaysLockScope() { m_actions.UnlockDisplays(); }
    DisplaysLockScope(const DisplaysLockScope&) = delete;
    DisplaysLockScope& operator=(const DisplaysLockScope&) = delete;

private:
    ConsoleActions& m_actions;
};
