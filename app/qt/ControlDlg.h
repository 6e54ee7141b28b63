#pragma once
// ControlDlg: the control panel, the strip of operator controls across the top of the main
// window, and the view of the console model (app/ConsoleModel.h). The model belongs to the main
// window and outlives the panel; the panel builds the controls, forwards every click to the model
// and shows what the model reports (ConsoleListener). Reports that come from worker threads are
// posted to the user-interface thread without waiting for them. The model, not the panel, answers
// the communication, archive and replay threads (GetModel() is their ConsoleServices).
//
// The panel reaches the main window only through MainWindowServices, which it hands to the
// model as its ConsoleActions.
//
// Life: the model wired (its log and configuration file), construct, SetMainWindow, InitDialog,
// the model's LoadConfiguration; the main window places the panel with PlacePanel and saves the
// configuration through the model when it closes.

#include "app/ConsoleListener.h"
#include "app/ConsoleModel.h"
#include "app/qt/PanelControls.h"
#include "dialogs/Beeper.h"

#include <QString>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class MainWindowServices;
class MessageLog;
class QResizeEvent;
class QPushButton;
class QScrollArea;
class QTimer;
class ToneOutput;

// Periods of the panel's timers and the beeper's pattern, in milliseconds; tests pass short ones.
struct PanelTiming
{
    int nProgressTimerMs = 1000; // timer 1: replay progress
    int nBlinkTimerMs = 500;     // timer 2: scanning pictures, scan-reset request
    BeepTiming beep;
};

// The dialogs behind the four "CFG" buttons.
enum class ParameterDialog
{
    StartupConfiguration, // "Connection Status"
    SensorParameters,     // "Sensor Parameters"
    GraphParameters,      // "Graph Parameters"
    ArchiveParameters     // "Data Archive"
};

// Runs one of them modally over settings, the panel as its parent; true when the operator
// confirmed with "OK" and settings holds the dialog's corrected values, false (settings as given)
// otherwise. dWaterIndex is the index the sensor dialog limits the swath by; pLog receives the
// dialogs' errors and may be null.
using ParameterDialogRunner =
    std::function<bool(ParameterDialog dialog, QWidget* pParent, ConfigurationSettings& settings,
                       double dWaterIndex, MessageLog* pLog)>;

class ControlDlg : public QWidget, public ConsoleListener
{
    Q_OBJECT

public:
    // Template size in dialog units; PlacePanel gives the real rectangle.
    static constexpr int TEMPLATE_WIDTH_DLU = 1090;
    static constexpr int TEMPLATE_HEIGHT_DLU = 161;
    // The replay controls sit this many pixels lower in the template and are moved up into the
    // rectangle they share with the archive controls.
    static constexpr int REPLAY_CONTROLS_OFFSET_PX = 102;
    // The window-size buttons: a column at the panel's right edge, beside every other control.
    static constexpr int SIZE_BUTTON_PX = 22;
    static constexpr int SIZE_BUTTON_GAP_PX = 2;
    // Where the left column ("Start Scan", "Laser State", the clocks, "ESTOP") ends and the
    // groups begin, in dialog units; the column stays in place while the groups scroll.
    static constexpr int LEFT_COLUMN_DLU = 122;
    // What "Start Scan" reads while a stop has not yet gone out to every head.
    static constexpr const char* STOP_PENDING_TEXT = "STOP\nPENDING";

    // model: the console model this panel shows (not owned; it must outlive the panel, which
    // is its listener until it goes). pTone: where the beeper's tones go (not owned); nullptr:
    // the machine's sound device.
    explicit ControlDlg(ConsoleModel& model, QWidget* pParent = nullptr,
                        PanelTiming timing = PanelTiming(), ToneOutput* pTone = nullptr);
    ~ControlDlg() override;
    ControlDlg(const ControlDlg&) = delete;
    ControlDlg& operator=(const ControlDlg&) = delete;

    // Wiring, before InitDialog. Not owned.
    void SetMainWindow(MainWindowServices* pMain);
    // What the "Replay File..." button asks with; returns the chosen file (native path) or an
    // empty text when cancelled. Default: the file-open dialog.
    void SetReplayFileChooser(std::function<QString()> fnChooser);
    // Shows a message box text (access denied while creating an archive folder on loading).
    void SetMessageBox(std::function<void(const QString&)> fnMessageBox);
    // What the "CFG" buttons run their dialogs with (tests answer without a modal loop).
    // Default: RunParameterDialog, the real dialogs.
    void SetParameterDialogRunner(ParameterDialogRunner fnRunner);
    static bool RunParameterDialog(ParameterDialog dialog, QWidget* pParent,
                                   ConfigurationSettings& settings, double dWaterIndex,
                                   MessageLog* pLog);

    // The console model this panel shows: its settings, scan and replay state, and what the
    // worker threads ask (ConsoleServices).
    ConsoleModel& GetModel();
    const ConsoleModel& GetModel() const;

    // Initialisation of the panel window: pictures, slider and progress bar, size buttons,
    // replay controls moved up, clocks cleared, both timers started, then the initialised flag.
    void InitDialog();
    bool IsInitialized() const;

    // --- Operations of the main window ---
    void PlacePanel(int32_t nX, int32_t nY, int32_t nWidth, int32_t nHeight);
    // The height the panel needs at a width: the strip of its controls, and below it a scroll
    // bar where the controls are wider than the room beside the size buttons.
    int HeightForWidth(int nWidth) const;
    // The lamp's colour for the state bOk (ConsoleModel::GetConnectionLamp). A call before
    // InitDialog changes nothing.
    void SetConnectionLed(Indicator eIndicator, bool bOk);
    // The rectangle of "Start Scan", "Laser State" and "ESTOP" on the screen, which no other
    // window may cover.
    QRect GetScanButtonsRect() const;
    Beeper& GetBeeper();

    // --- Handlers: what a click on the control does (user-interface thread) ---
    void OnShrink();
    void OnGrow();
    void OnMinimise();
    void OnMaximise();
    void OnRestore();
    void OnClose();
    void OnReplayFile();
    // A choice of the speed box (its index).
    void OnReplaySpeed(int nIndex);
    void OnSliderReleased();
    void OnAutoConnect();
    void OnAutoArchive();
    void OnDebugMessages();
    void OnPixelFill();
    void OnGraphXY();
    // "Save Picture" (Ctrl+S): both graph windows as one PNG in the job folder.
    void OnSavePicture();
    void OnTimer(int nTimerId);
    // The "CFG" buttons: each runs its dialog over the current settings and, on "OK", hands the
    // corrected settings to the model.
    void OnConnectionCfg();
    void OnSensorCfg();
    void OnGraphCfg();
    void OnArchiveCfg();

    // --- ConsoleListener: what the model reports ---
    void ShowScanFace(ScanFace face) override;
    void ShowSystemStartWarning() override;
    void SoundScanStart() override;
    void ShowModeEntered(OperationMode mode) override;
    void ShowModeControls() override;
    void ShowReplayFileChosen(const std::string& strReplayFile) override;
    void ShowReplayProgress(int nPercent) override;
    void ShowLoadedSettings() override;
    void ShowSensorLabels() override;
    void ShowGraphValueLabels() override;
    void ShowGraphDialogLabels(bool bFilterLabel, bool bProfilePointsLabel) override;
    void ShowArchiveLabels() override;
    void ShowLegendTexts(const std::string& strMin, const std::string& strMax) override;
    void ShowLegendBar(GraphColor eGraphColor) override;
    void ShowProfileLabels() override;
    void SetDisplaysDebugMessages(bool bEnable) override;
    void SetDisplaysPixelFill(bool bEnable) override;
    void SetDisplaysGraphXY(bool bEnable) override;
    void EnableDisplaysTimerRedraw() override;
    void ApplyDisplayGraphSettings() override;
    void ShowHeadTime(int nHead, const std::string& strTime) override;
    void ShowArchiveSwitched() override;
    // Also what the main window and tests call: the STOP steps run on the user-interface thread,
    // only if the replay that ended is still the current one and the mode still started or
    // resumed.
    void ReplayFinished(uint64_t nReplaySerial) override;

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    void BuildControls();
    void PlaceRightEdgeControls();
    int LeftColumnWidth() const;
    // Width of the room between the left column and the size buttons' column in a panel
    // nWidth pixels wide.
    int GroupsRoom(int nWidth) const;
    // Width every group needs, up to the option boxes.
    int GroupsWidth() const;
    // Dialog units in pixels of the panel's font.
    QRect PixelRect(int nX, int nY, int nWidth, int nHeight) const;
    QRect PixelRect(const DluRect& rect) const;
    // The control of a name, as the widget of its kind.
    template <typename T = QWidget> T* Widget(PanelControl eName) const;
    void SetText(PanelControl eLabel, const std::string& strText);
    // Shown and enabled, or neither.
    void SetUsable(PanelControl eControl, bool bUsable);
    void SetButtonPicture(QPushButton* pButton, int nResourceId);

    const ConsoleSettings& Settings() const;
    void RunOnUiThread(std::function<void()> fn);
    void ShowReplayButtons();
    void ShowReplaySpeed();
    void SetArchiveLed();
    void SetGraphTitles();
    void SetSizeButton(PanelControl eButton, bool bUsable);
    template <typename Fn> void ForEachDisplay(Fn fn);

    MainWindowServices* m_pMain = nullptr;
    PanelTiming m_timing;
    std::function<QString()> m_fnChooseReplayFile;
    std::function<void(const QString&)> m_fnMessageBox;
    ParameterDialogRunner m_fnRunParameterDialog = &ControlDlg::RunParameterDialog;

    ConsoleModel& m_model;
    std::atomic<bool> m_bInitialized{false};
    Beeper m_beeper;

    // Every control of the table, by its name's number (owned by the widget tree).
    std::vector<QWidget*> m_controls;
    bool m_bSliderPressed = false; // a mouse button is down on the slider
    // Every group and its controls. It is at least as wide as the groups need and scrolls
    // sideways in the room beside the left column where the panel is narrower; the scroll area
    // also holds the keyboard focus where a key presses nothing.
    QWidget* m_pContent = nullptr;
    QScrollArea* m_pScroll = nullptr;

    QTimer* m_pTimer1 = nullptr;
    QTimer* m_pTimer2 = nullptr;
    int m_nBaseUnitX = 6;  // average character width, pixels
    int m_nBaseUnitY = 13; // character height, pixels
};
