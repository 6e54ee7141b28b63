#pragma once
// The main window: the root of ownership of the console. It holds the control panel, both graph
// displays, the status window, the sensor-fault window and the assembled core (Console: the
// communication subsystem, the display cores, the archive writer, the replay reader, the status
// log and the locks they share); it runs the start-up sequence, the one-second status update,
// the layout and the close.

#include "app/StatusText.h"
#include "app/WindowGeometry.h"
#include "app/WindowLayout.h"
#include "app/qt/MainWindowServices.h"
#include "app/qt/WindowControls.h"
#include "archive/ReplayReader.h"
#include "comm/CommTiming.h"
#include "display/AxisLabelSink.h"
#include "transport/LogLevel.h"

#include <QRect>
#include <QWidget>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ArchiveStore;
class CommSubsystem;
class Console;
class ConsoleModel;
class ConsoleSettings;
class ControlDlg;
class DisplayDlg;
class EcStatusDlg;
class QLabel;
class QTimer;
class SensorFault;
class StatusDlg;
class StatusLog;

class CCorvaneDlg : public QWidget, public MainWindowServices, public AxisLabelSink
{
    Q_OBJECT

public:
    struct Options
    {
        // Configuration file; empty: the native form of the configuration path constant.
        std::string strConfigFile;
        // A file to replay (composed path, as "Replay File..." gives it): the console starts in
        // Replay with it chosen, so it connects nowhere. Empty: the mode of the configuration.
        std::string strReplayFile;
        // Poll intervals and time-outs of the channels.
        CommTiming commTiming;
        // Pauses and time scale of the replay reader (tests play files faster than recorded).
        ReplayTiming replayTiming;
        // Period of the status update, ms.
        int nTimerMs = 1000;
        // Free bytes for the calling user on the volume of a native path; false when unknown.
        std::function<bool(const std::string& strNativePath, uint64_t& nBytes)> fnFreeSpace;
        // Answers the close confirmation instead of showing it (tests): true = close.
        std::function<bool()> fnConfirmClose;
        // Called on closing just before the configuration is saved (tests).
        std::function<void()> fnBeforeSave;
        // Sees every connect request before the heads do; false holds it back (tests: nothing
        // but loopback addresses, whatever the start-up does).
        std::function<bool(bool bConnectHead1, const std::string& strAddress1, bool bConnectHead2,
                           const std::string& strAddress2)>
            fnAllowConnect;
    };

    CCorvaneDlg();
    explicit CCorvaneDlg(Options options);
    ~CCorvaneDlg() override;
    CCorvaneDlg(const CCorvaneDlg&) = delete;
    CCorvaneDlg& operator=(const CCorvaneDlg&) = delete;

    // The start-up sequence; the window is shown by it. Without a configuration (no file, or
    // one that could not be loaded) it is a first start: the window shows the defaults and the
    // start-up dialog ("Startup Configuration") asks for the heads and their addresses before
    // anything connects. Its OK connects as a saved configuration would; its Cancel leaves both
    // heads disabled, to be chosen with the panel's "CFG". A close without confirmation that
    // comes during the start-up (a signal while a message box or the dialog waits) ends the
    // dialog and closes once the start-up has unwound, without connecting; IsClosed() tells.
    void InitDialog();
    bool IsInitialized() const { return m_bInitialized; }

    // The one close: with confirmation (close box, Escape, the panel's "X") it asks first and
    // logs "Exiting the Nerio GUI.."; without (end of session, SIGTERM, SIGINT) it does neither
    // and ends any modal dialog first, so that none holds the close back.
    // Then archiving is switched off (the open file closed with its counts), every worker thread
    // is stopped and joined, the configuration is saved with the window's rectangle and the
    // windows are closed. A close before the operator could set anything (during the start-up,
    // or while a first start's dialog is unanswered) leaves the configuration file as it was.
    void Close(bool bConfirm);
    void CloseWithConfirmation() override { Close(true); }
    bool IsClosed() const { return m_bClosed; }

    // MainWindowServices
    void GoLive() override;
    OperationMode SetOperationMode(OperationMode mode) override;
    bool IsSystemOK() const override { return m_bSystemOK.load(); }
    void SuspendArchive(bool bSuspend) override;
    bool IsArchiveSuspended() const override;
    // The core's archive switch, as the lamp shows it.
    bool IsArchiveEnabled() const;
    bool IsStopPending() override;
    bool IsHeadStopPending(int nHead) override;
    void ResetReplayedBytes() override;
    bool IsReplayIdle() const override;
    uint64_t GetReplayedBytes() const override;
    uint64_t GetReplaySerial() const override;
    void SetReplaySpeed(ReplaySpeed eSpeed) override;
    bool StepReplay() override;
    double GetWaterRefractiveIndex() override;
    DisplayDlg* GetDisplay(int nHead) override;
    void OpenEcStatusDialog() override;
    void SetDebugMessages(bool bEnable) override;
    void UpdateGraphTitles() override;
    void ApplyWindowSize() override;
    void ShrinkWindow() override;
    void GrowWindow() override;
    void MinimiseWindowSize() override;
    void MaximiseWindowSize() override;
    void RestoreWindowSize() override;

    // AxisLabelSink: called by a display when its graph settings change.
    void SetAxisLabels(int nHead, float fLeft, float fRight, float fUpper, float fLower) override;

    // The one-second update: status copies, indicators, system state, status lines, faults.
    void OnTimer();

    // Computes and applies every rectangle; bResetDisplays is passed to the displays.
    void Layout(bool bResetDisplays);

    // Access for tests and the application object (the core's parts are null before InitDialog).
    ControlDlg* GetControl() { return m_pControl; }
    ConsoleModel* GetModel() { return m_pModel.get(); }
    StatusLog* GetLog();
    CommSubsystem* GetComm();
    ArchiveStore* GetArchiveStore();
    ReplayReader* GetReplayReader();
    SensorFault* GetSensorFault() { return m_pSensorFault.get(); }

protected:
    void closeEvent(QCloseEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    void moveEvent(QMoveEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    // ConsoleActions: held through DisplaysLockScope.
    void LockDisplays() override;
    void UnlockDisplays() override;

private:
    // True when the configuration file was loaded.
    bool CreateChildWindows();
    // The first start's dialog, then the connect it allows.
    void RunFirstStartDialog();
    void EndModalDialogs();
    void ApplyGraphSettingsToDisplays(bool bClearGraphs);
    void PositionChanged();
    void MoveWindowTo(const WindowRect& rect);
    // The settings the model keeps (once the child windows are made).
    const ConsoleSettings& Settings() const;
    // The label of a name; null before the child windows are made.
    QLabel* Label(MainControl eLabel) const;
    void UpdateStatusLines(const StatusUpdateResult& result);
    void ShowTitles();
    void GetConnectFlags(bool& bConnect1, bool& bConnect2) const;
    void CheckFreeSpaceAndAutoArchive();
    void StopWorkers();
    void DestroyChildWindows();
    WorkArea GetWorkArea() const;
    // Where the EC status window opens: where the operator left it in this session, otherwise
    // beside the panel, clear of "Start Scan" and "ESTOP".
    QRect EcStatusPlace() const;
    void Log(const std::string& strMessage, LogLevel level = LogLevel::Info);

    Options m_options;

    // The console's state as the operator drives it; the panel shows it and the core's threads
    // call it, so it is made first and goes last.
    std::unique_ptr<ConsoleModel> m_pModel;
    // The core: built with the child windows, started by InitDialog, stopped by the close (or
    // the destructor) before any window that shows it goes.
    std::unique_ptr<Console> m_pConsole;

    // Child windows (owned by this widget).
    ControlDlg* m_pControl = nullptr;
    DisplayDlg* m_pDisplay1 = nullptr;
    DisplayDlg* m_pDisplay2 = nullptr;
    StatusDlg* m_pStatusDlg = nullptr;
    // The status lines, titles and axis labels, by their names' numbers (null for the windows).
    std::vector<QLabel*> m_labels;
    EcStatusDlg* m_pEcStatus = nullptr;
    // Where the operator last left the EC status window in this session (empty: not yet).
    QRect m_ecStatusPlace;
    std::unique_ptr<SensorFault> m_pSensorFault;

    QTimer* m_pTimer = nullptr;
    WindowGeometry m_geometry;
    WindowLayoutRects m_rects;
    LayoutMetrics m_metrics;
    std::string m_strGraphTitle1;
    std::string m_strGraphTitle2;

    bool m_bInitialized = false;
    // Inside InitDialog: a close without confirmation is only noted (m_bCloseRequested).
    bool m_bStarting = false;
    bool m_bCloseRequested = false;
    // The start-up has come far enough for the settings to be the operator's (the window shown
    // and, on a first start, the dialog answered): the close saves them.
    bool m_bSaveOnClose = false;
    bool m_bClosed = false;
    bool m_bInLayout = false;
    std::atomic<bool> m_bSystemOK{false};
    std::atomic<bool> m_bDebugMessages{false};
    std::atomic<OperationMode> m_nOperationMode{OperationMode::Live};
};
