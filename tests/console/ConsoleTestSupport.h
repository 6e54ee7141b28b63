/*
 * Turns calls made through the console's interfaces into a list of short texts that a test can
 * read back and count. CallRecord holds that list behind a mutex, and both recording classes
 * inherit it, so each object keeps its own list in call order. RecordingActions also answers
 * queries from public flags and counters that a test sets beforehand, which is how a test steers
 * the code that calls it. Commands append a text; state queries such as IsStopPending add nothing,
 * so polling does not disturb the counts. Arguments that the texts leave out are kept in separate
 * members.
 */
#pragma once
// Stand-ins for the console model's tests: main-window actions and a view that record every
// call as a short text ("SetOperationMode(Started)", "LegendBar(Gray)"), and a log that keeps every
// message.

#include "app/ArchiveSwitch.h"
#include "app/ConsoleActions.h"
#include "app/ConsoleListener.h"
#include "app/ReplayDrive.h"
#include "app/ScanRequests.h"
#include "tests/support/GraphNames.h"
#include "tests/support/ModeNames.h"
#include "tests/support/RecordingLog.h"
#include "transport/MessageLog.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// The list of texts shared by both recording classes. Access goes through the mutex, so calls may
// be recorded on one thread while a test reads on another.
class CallRecord
{
public:
    void Record(std::string strCall)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(std::move(strCall));
    }
    // Returns a copy, made while the lock is still held, so the caller can walk through it while
    // further calls are being recorded.
    std::vector<std::string> Calls() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    // Counts exact matches of the whole text, arguments included: after SetArchive(true) twice and
    // SetArchive(false) once, "SetArchive(1)" gives 2 and "SetArchive" gives 0. It takes no lock
    // itself, because Calls() locks the same non-recursive mutex.
    int Count(const std::string& strCall) const
    {
        int n = 0;
        for (const std::string& str : Calls())
        {
            n += str == strCall ? 1 : 0;
        }
        return n;
    }
    // Empties only the texts. Flags, stored requests, the last replay file and the last face in
    // the derived classes keep their values.
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.clear();
    }

private:
    // Mutable because the const method Calls() has to lock it.
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

inline std::string Flag(bool b)
{
    return b ? "1" : "0";
}

// Stands for the main window and for the console's archive switch, replay drive and scan requests:
// all record into one list, so that a test sees what reaches the window and what reaches the core.
class RecordingActions : public ConsoleActions,
                         public ArchiveSwitch,
                         public ReplayDrive,
                         public ScanRequests,
                         public CallRecord
{
public:
    using Request = std::array<uint8_t, 36>;

    void GoLive() override { Record("GoLive()"); }
    OperationMode SetOperationMode(OperationMode mode) override
    {
        // The text names the requested mode, even when the returned mode is Stopped.
        Record("SetOperationMode(" + support::ToName(mode) + ")");
        // A replay whose file does not open stays stopped, as the main window reports it.
        return mode != OperationMode::Live && m_bReplayFileFails.load() ? OperationMode::Stopped
                                                                        : mode;
    }
    // Acts on both SetOperationMode and SetReplayMode: while it is set, any mode except Live comes
    // back as Stopped, and Live still comes back as Live.
    std::atomic<bool> m_bReplayFileFails{false};
    bool IsSystemOK() const override { return m_bSystemOK.load(); }
    // Stands for the main window's hold after a failure of the archive: RestoreArchive then
    // leaves archiving off.
    std::atomic<bool> m_bArchiveHeldOff{false};
    // What the model last said about the data and job folders.
    std::atomic<bool> m_bFoldersChosen{false};
    void SetArchive(bool bEnable, bool bFoldersChosen) override
    {
        // Only bEnable appears in the text; a test reads bFoldersChosen from m_bFoldersChosen.
        Record("SetArchive(" + Flag(bEnable) + ")");
        m_bFoldersChosen.store(bFoldersChosen);
        m_bArchiveEnabled.store(bEnable);
    }
    void RestoreArchive(bool bFoldersChosen) override
    {
        Record("RestoreArchive()");
        m_bFoldersChosen.store(bFoldersChosen);
        // The hold counts only here: with m_bArchiveHeldOff set, RestoreArchive() leaves archiving
        // off, whereas SetArchive(true) still turns it on.
        m_bArchiveEnabled.store(!m_bArchiveHeldOff.load());
    }
    bool IsArchiveEnabled() const override { return m_bArchiveEnabled.load(); }
    // Suspending leaves m_bArchiveEnabled alone, so an archive can be enabled and suspended at
    // once.
    void SuspendArchive(bool bSuspend) override
    {
        Record("SuspendArchive(" + Flag(bSuspend) + ")");
        m_bArchiveSuspended.store(bSuspend);
    }
    bool IsArchiveSuspended() const override { return m_bArchiveSuspended.load(); }
    bool IsStopPending() override { return m_bStopPending.load(); }
    // The head the pending stop waits for (with bStopPending).
    bool IsHeadStopPending(int nHead) override
    {
        // With a stop pending and the default head 1, head 1 gives true and head 2 false; with no
        // stop pending, every head gives false.
        return m_bStopPending.load() && nHead == m_nStopPendingHead.load();
    }
    std::atomic<int> m_nStopPendingHead{1};
    // Both pointers must lead to at least 36 readable bytes. The bytes are copied into m_requests,
    // so the caller's buffers may change or go away afterwards.
    void SendGuiConfig(const uint8_t* pConfig1, const uint8_t* pConfig2) override
    {
        Record("SendGuiConfig");
        Request request1{};
        Request request2{};
        std::copy(pConfig1, pConfig1 + 36, request1.begin());
        std::copy(pConfig2, pConfig2 + 36, request2.begin());
        m_requests.push_back({request1, request2});
    }
    // The window's and the replay drive's: the same count of replayed bytes.
    void ResetReplayedBytes() override { Record("ResetReplayedBytes()"); }
    OperationMode SetReplayMode(OperationMode mode, const std::string& strReplayFile) override
    {
        // The text differs from that of SetOperationMode, so a test can tell the replay drive's
        // call from the window's in the shared list.
        Record("ReplayMode(" + support::ToName(mode) + ")");
        m_strReplayModeFile = strReplayFile;
        return mode != OperationMode::Live && m_bReplayFileFails.load() ? OperationMode::Stopped
                                                                        : mode;
    }
    std::string m_strReplayModeFile; // the file of the last SetReplayMode
    bool IsReplayIdle() const override { return m_bReplayIdle.load(); }
    void SeekReplay(int nPercent) override
    {
        // Recorded before the callback runs, so whatever m_onSeek records comes after the seek.
        // The list's lock is already released by then, so the callback may record too.
        Record("SeekReplay(" + std::to_string(nPercent) + ")");
        // Calling an empty std::function would throw, so a test that needs no reaction can leave
        // m_onSeek unset.
        if (m_onSeek)
        {
            m_onSeek(nPercent);
        }
    }
    // Returns what the test stored; ResetReplayedBytes() records its call but does not set this
    // counter to zero.
    uint64_t GetReplayedBytes() const override { return m_nReplayedBytes.load(); }
    uint64_t GetReplaySerial() const override { return m_nReplaySerial.load(); }
    void SetReplaySpeed(ReplaySpeed eSpeed) override
    {
        // The speed appears as the enumerator's integer value, not its name.
        Record("SetReplaySpeed(" + std::to_string(static_cast<int>(eSpeed)) + ")");
    }
    bool StepReplay() override
    {
        // Recorded whether or not the step is accepted; m_bStepAccepted decides only the result.
        Record("StepReplay()");
        return m_bStepAccepted.load();
    }
    double GetWaterRefractiveIndex() override { return 1.34; }
    void LockDisplays() override { Record("LockDisplays()"); }
    void UnlockDisplays() override { Record("UnlockDisplays()"); }
    void OpenEcStatusDialog() override { Record("OpenEcStatusDialog()"); }
    void SetDebugMessages(bool bEnable) override
    {
        Record("SetDebugMessages(" + Flag(bEnable) + ")");
    }
    void UpdateGraphTitles() override { Record("UpdateGraphTitles()"); }
    void ApplyWindowSize() override { Record("ApplyWindowSize()"); }
    void ShrinkWindow() override { Record("ShrinkWindow()"); }
    void GrowWindow() override { Record("GrowWindow()"); }
    void MinimiseWindowSize() override { Record("MinimiseWindowSize()"); }
    void MaximiseWindowSize() override { Record("MaximiseWindowSize()"); }
    void RestoreWindowSize() override { Record("RestoreWindowSize()"); }
    void CloseWithConfirmation() override { Record("CloseWithConfirmation()"); }

    // These members are atomic so that a test can change them while another thread queries them.
    // By default the system is OK, the replay is idle and steps are accepted, with archiving off
    // and no stop pending.
    std::atomic<bool> m_bArchiveSuspended{false};
    std::atomic<bool> m_bStopPending{false};
    std::atomic<bool> m_bSystemOK{true};
    std::atomic<bool> m_bArchiveEnabled{false};
    std::atomic<bool> m_bReplayIdle{true};
    std::atomic<uint64_t> m_nReplayedBytes{0};
    std::atomic<uint64_t> m_nReplaySerial{0};
    std::atomic<bool> m_bStepAccepted{true};
    std::function<void(int)> m_onSeek; // what the replay reader does on a seek
    // One pair per SendGuiConfig call, in call order, with pConfig1's bytes first.
    std::vector<std::pair<Request, Request>> m_requests;
};

// Keeps a list separate from that of RecordingActions, so the order between a window action and a
// view update cannot be read from the two lists.
class RecordingListener : public ConsoleListener, public CallRecord
{
public:
    void ShowScanFace(ScanFace face) override
    {
        m_lastFace = face;
        // Steady is the fallback: a face other than Idle, Blink or StopPending is recorded as
        // "Face(Steady)".
        Record(face == ScanFace::Idle          ? "Face(Idle)"
               : face == ScanFace::Blink       ? "Face(Blink)"
               : face == ScanFace::StopPending ? "Face(StopPending)"
                                               : "Face(Steady)");
    }
    void ShowSystemStartWarning() override { Record("SystemStartWarning()"); }
    // Some texts differ from the method's name, as here, and a test has to look for the recorded
    // text.
    void SoundScanStart() override { Record("Beep()"); }
    void ShowModeEntered(OperationMode mode) override
    {
        Record("ModeEntered(" + support::ToName(mode) + ")");
    }
    void ShowModeControls() override { Record("ModeControls()"); }
    void ShowReplayFileChosen(const std::string& strFile) override
    {
        Record("ReplayFileChosen(" + strFile + ")");
    }
    void ShowReplayProgress(int nPercent) override
    {
        Record("Progress(" + std::to_string(nPercent) + ")");
    }
    void ShowLoadedSettings() override { Record("LoadedSettings()"); }
    void ShowSensorLabels() override { Record("SensorLabels()"); }
    void ShowGraphValueLabels() override { Record("GraphValueLabels()"); }
    void ShowGraphDialogLabels(bool bFilter, bool bPoints) override
    {
        // Filter first, then points: true and false give "GraphDialogLabels(1,0)".
        Record("GraphDialogLabels(" + Flag(bFilter) + "," + Flag(bPoints) + ")");
    }
    void ShowArchiveLabels() override { Record("ArchiveLabels()"); }
    void ShowLegendTexts(const std::string& strMin, const std::string& strMax) override
    {
        Record("Legend(" + strMin + "," + strMax + ")");
    }
    void ShowLegendBar(GraphColor eGraphColor) override
    {
        Record("LegendBar(" + support::ToName(eGraphColor) + ")");
    }
    void ShowProfileLabels() override { Record("ProfileLabels()"); }
    void SetDisplaysDebugMessages(bool b) override { Record("DisplaysDebug(" + Flag(b) + ")"); }
    void SetDisplaysPixelFill(bool b) override { Record("DisplaysPixelFill(" + Flag(b) + ")"); }
    void SetDisplaysGraphXY(bool b) override { Record("DisplaysGraphXY(" + Flag(b) + ")"); }
    void EnableDisplaysTimerRedraw() override { Record("DisplaysTimerRedraw()"); }
    void ApplyDisplayGraphSettings() override { Record("DisplayGraphSettings()"); }
    void ShowHeadTime(int nHead, const std::string& strTime) override
    {
        // The head number is part of the name: head 2 with the time "10:15" gives "Clock2(10:15)".
        Record("Clock" + std::to_string(nHead) + "(" + strTime + ")");
    }
    void ShowArchiveSwitched() override { Record("ArchiveSwitched()"); }
    void ReplayFinished(uint64_t nSerial) override
    {
        Record("ReplayFinished(" + std::to_string(nSerial) + ")");
    }

    // The latest face, for tests that need the current state rather than the history; Idle until
    // the first ShowScanFace.
    ScanFace m_lastFace = ScanFace::Idle;
};
