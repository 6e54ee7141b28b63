#pragma once
// ControlDlg: the control panel, the strip of operator controls across the top of the main
// window. It owns every operator setting (loaded from and saved to the configuration file), the
// operation mode (Live or a replay state), the scanning state with the two per-head scan
// requests, the connection indicators and the head clocks, and the archive and replay controls.
//
// The panel reaches the main window only through MainWindowServices. It implements
// ConsoleServices for the communication, archive and replay threads: those calls read the
// settings under the panel's text lock (getters return copies) and post every change of a
// widget to the user-interface thread without waiting for it.
//
// Life: construct, SetMainWindow and SetLog, InitDialog, LoadConfiguration; the main window
// places it with PlacePanel and runs SaveConfiguration when it closes.

#include "app/ConfigurationSettings.h"
#include "comm/ConsoleServices.h"
#include "dialogs/Beeper.h"
#include "protocol/GuiConfig.h"

#include <QString>
#include <QWidget>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class CLed;
class CPathLabel;
class MainWindowServices;
class MessageLog;
class QCheckBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QResizeEvent;
class QPushButton;
class QRadioButton;
class QSlider;
class QTimer;
class ToneOutput;
struct GraphSettings;

// Periods of the panel's timers and the beeper's pattern, in milliseconds; tests pass short ones.
struct PanelTiming
{
    int nProgressTimerMs = 1000; // timer 1: replay progress
    int nBlinkTimerMs = 500;     // timer 2: scanning pictures, scan-reset request
    BeepTiming beep;
};

class ControlDlg : public QWidget, public ConsoleServices
{
    Q_OBJECT

public:
    // Template size in dialog units; PlacePanel gives the real rectangle.
    static constexpr int TEMPLATE_WIDTH_DLU = 1090;
    static constexpr int TEMPLATE_HEIGHT_DLU = 161;
    // The replay controls sit this many pixels lower in the template and are moved up into the
    // rectangle they share with the archive controls.
    static constexpr int REPLAY_CONTROLS_OFFSET_PX = 102;

    // pTone: where the beeper's tones go (not owned); nullptr: the machine's sound device.
    explicit ControlDlg(QWidget* pParent = nullptr, PanelTiming timing = PanelTiming(),
                        ToneOutput* pTone = nullptr);
    ~ControlDlg() override;
    ControlDlg(const ControlDlg&) = delete;
    ControlDlg& operator=(const ControlDlg&) = delete;

    // Wiring, before InitDialog. Neither is owned.
    void SetMainWindow(MainWindowServices* pMain) { m_pMain = pMain; }
    void SetLog(MessageLog* pLog) { m_pLog = pLog; }
    // The configuration file, composed or native (default: the program's configuration path).
    void SetConfigurationFile(std::string strFilePath);
    // What the "Replay File..." button asks with; returns the chosen file (native path) or an
    // empty text when cancelled. Default: the file-open dialog.
    void SetReplayFileChooser(std::function<QString()> fnChooser);
    // Shows a message box text (access denied while creating an archive folder on loading).
    void SetMessageBox(std::function<void(const QString&)> fnMessageBox);

    // Initialisation of the panel window: pictures, slider and progress bar, size buttons,
    // replay controls moved up, clocks cleared, both timers started, then the initialised flag.
    void InitDialog();
    bool IsInitialized() const { return m_bInitialized.load(); }

    // --- Operations of the main window ---
    void PlacePanel(int32_t nX, int32_t nY, int32_t nWidth, int32_t nHeight);
    bool LoadConfiguration();
    bool SaveConfiguration(int32_t nLeft, int32_t nTop, int32_t nWidth, int32_t nHeight);
    // Index 1/2 head 1/2 "Comm", 4/5 head 1 "PPS"/"ZDA", 6/7 head 2 "PPS"/"ZDA", 8 "Sensor
    // OK", 9/10 head 1/2 "CTD": green when ok, red otherwise. Other indices, and any call before
    // InitDialog, change nothing.
    void SetConnectionLed(int nIndex, bool bOk);
    // The scan state returns to idle at the next tick of timer 2.
    void RequestScanReset() { m_bScanResetRequest.store(true); }
    // Connects (GoLive of the main window) when the mode is Live.
    void ConnectIfLive();
    void GetWindowGeometry(int32_t& nLeft, int32_t& nTop, int32_t& nWidth, int32_t& nHeight) const;
    void SetStatusDialogOpen(bool bOpen) { m_bStatusDialogOpen.store(bOpen); }
    bool IsStatusDialogOpen() const { return m_bStatusDialogOpen.load(); }

    // --- ConsoleServices (any thread) ---
    bool IsDebugMessages() const override { return m_bDebugMessages.load(); }
    // Calls the main window's SetArchive on the calling thread; the archive indicator (Live
    // mode only) is updated on the user-interface thread.
    void EnableArchiving(bool bEnable) override;
    void ShowHeadTime(int nHead, const TimeStamp& time) override;
    void MakeArchiveFileName(const TimeStamp* pTime) override;
    std::string GetArchiveFilePath() const override;
    uint16_t GetFileTime() const override;
    std::string GetArchiveFolderPath() const override;
    // Runs the "STOP" steps on the user-interface thread, only if the replay that ended is
    // still the current one and the mode is still started (2) or resumed (3).
    void ReplayFinished(uint64_t nReplaySerial) override;

    // --- Settings (any thread; plain stores and reads) ---
    void GetSensorParameters(float& fScanWidth, float& fMinRange, float& fMaxRange,
                             uint16_t& nLaserPower, uint16_t& nSegmentCount,
                             uint16_t& nLosPerScanLine, uint8_t& nPointsPerLos) const;
    void SetSensorParameters(float fScanWidth, float fMinRange, float fMaxRange,
                             uint16_t nLaserPower, uint16_t nSegmentCount, uint16_t nLosPerScanLine,
                             uint8_t nPointsPerLos);
    void GetGraphSelection(int32_t& nGraphType, int32_t& nGraphColor,
                           int32_t& nGraphAlignment) const;
    void GetGraphParameters(uint8_t& nProfilePointSize, float& fMinGraphRange,
                            float& fMaxGraphRange, uint16_t& nMinIntensity, uint16_t& nMaxIntensity,
                            float& fGraphLeft1, float& fGraphRight1, float& fGraphLeft2,
                            float& fGraphRight2, uint8_t& bEnableIntensityFilter,
                            uint16_t& nIntensityFilter, uint8_t& nProfilePointsPerLos) const;
    void GetArchiveParameters(std::string& strDataFolder, std::string& strJobFolder,
                              std::string& strFileTag, uint16_t& nFileTime) const;
    void SetArchiveParameters(const std::string& strDataFolder, const std::string& strJobFolder,
                              const std::string& strFileTag, uint16_t nFileTime);
    std::string GetEcIpAddress(int n) const;
    void SetEcIpAddresses(const std::string& strAddress1, const std::string& strAddress2);
    void GetConnectFlags(bool& bConnectHead1, bool& bConnectHead2) const;
    void SetConnectFlags(bool bConnectHead1, bool bConnectHead2);
    int32_t GetOperationMode() const { return m_nOperationMode.load(); }
    int32_t GetGraphType() const;
    int32_t GetGraphAlignment() const;
    int32_t GetGraphColor() const;
    std::string GetDataFolder() const override;
    float GetScanWidth() const override;
    std::string GetJobFolder() const;
    std::string GetReplayFile() const;
    uint8_t GetPointsPerLos() const;
    bool IsAutoConnect() const { return m_bAutoConnect.load(); }
    bool IsAutoArchive() const { return m_bAutoArchive.load(); }
    bool IsPixelFill() const { return m_bPixelFill.load(); }
    bool IsGraphXY() const { return m_bGraphXY.load(); }
    // The size of a regular file in bytes, 0 when it cannot be had.
    static uint64_t GetFileSizeBytes(const std::string& strPath);
    // Every setting at once, as the configuration file holds them (a copy).
    ConfigurationSettings GetSettings() const;
    // The graph settings of one head's display (head 1 or 2: its cross-track limits).
    GraphSettings GetDisplayGraphSettings(int nHead) const;

    // --- Graph settings of the user-interface thread ---
    // Stores type, colour and alignment, refreshes labels and legend and applies the graph
    // parameters to the displays once.
    void SetGraphSelection(int32_t nGraphType, int32_t nGraphColor, int32_t nGraphAlignment);
    // Stores the twelve values (intensities in raw counts), reports the changes and refreshes
    // the labels; the displays are not told.
    void SetGraphParameters(uint8_t nProfilePointSize, float fMinGraphRange, float fMaxGraphRange,
                            uint16_t nMinIntensity, uint16_t nMaxIntensity, float fGraphLeft1,
                            float fGraphRight1, float fGraphLeft2, float fGraphRight2,
                            uint8_t bEnableIntensityFilter, uint16_t nIntensityFilter,
                            uint8_t nProfilePointsPerLos);
    // Hands every graph setting to both displays under both display locks and lets the main
    // window lay them out.
    void ApplyGraphParameters();

    // What follows the parameter dialogs when they end with OK (the label refreshes of the
    // sensor and archive groups; the graph group's labels and, in every case, the titles).
    void AfterSensorParametersDialog(bool bOk);
    void AfterGraphParametersDialog(bool bOk);
    void AfterArchiveParametersDialog(bool bOk);

    // --- Run state, for the main window and tests ---
    bool IsScanning() const { return m_bScanning; }
    bool GetBlinkPhase() const { return m_bBlinkPhase; }
    bool IsScanResetRequested() const { return m_bScanResetRequest.load(); }
    uint64_t GetReplayFileSize() const { return m_nReplayFileSize.load(); }
    // The 36 bytes of the scan request of head 1 or 2 as they were last sent.
    std::array<uint8_t, NR_GUI_CONFIG_SIZE> GetScanRequestBytes(int nHead) const;
    Beeper& GetBeeper() { return m_beeper; }

    // --- Handlers: what a click on the control does (user-interface thread) ---
    void OnLive();
    void OnReplay();
    void OnStartScan();
    void OnEmergencyStop();
    void OnDiagnostics();
    void OnShrink();
    void OnGrow();
    void OnMinimise();
    void OnMaximise();
    void OnRestore();
    void OnClose();
    void OnReplayFile();
    void OnReplayStart();
    void OnReplayStop();
    void OnReplayResume();
    void OnSliderReleased();
    void OnAutoConnect();
    void OnAutoArchive();
    void OnDebugMessages();
    void OnPixelFill();
    void OnGraphXY();
    void OnTimer(int nTimerId);

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    enum class Face
    {
        Idle,
        Blink,
        Steady
    };

    void BuildControls();
    void PlaceRightEdgeControls();
    QRect DluRect(int nX, int nY, int nWidth, int nHeight) const;
    QLabel* AddLabel(const QString& strText, const QString& strId, const QRect& rect);
    CPathLabel* AddPathLabel(const QString& strId, const QRect& rect);
    QPushButton* AddButton(const QString& strText, const QString& strId, const QRect& rect);
    CLed* AddLed(const QString& strId, const QRect& rect);
    QGroupBox* AddGroup(const QString& strTitle, const QString& strId, const QRect& rect);
    QCheckBox* AddCheckBox(const QString& strText, const QString& strId, const QRect& rect);
    void SetButtonPicture(QPushButton* pButton, int nResourceId);

    void Log(const std::string& strMessage, int nLevel = 3);
    void RunOnUiThread(std::function<void()> fn);
    void TakeControlValues();
    void ShowModeControls();
    void ShowReplayButtons();
    void ShowScanPictures(Face face);
    void ResetScanState();
    void SendScanRequests();
    void FillScanRequests();
    void SetArchiveLed();
    void ShowLegend(int32_t nGraphColor);
    void ShowProfileLabels();
    void RefreshAfterLoading(const ConfigurationSettings& settings);
    void SetGraphTitles();
    void StopSteps();
    void SetSizeButton(QPushButton* pButton, bool bUsable);
    template <typename Fn> void ForEachDisplay(Fn fn);

    MainWindowServices* m_pMain = nullptr;
    MessageLog* m_pLog = nullptr;
    PanelTiming m_timing;
    std::string m_strConfigFile;
    std::function<QString()> m_fnChooseReplayFile;
    std::function<void(const QString&)> m_fnMessageBox;

    // Settings and the texts derived from them, read by worker threads: behind m_mutex, which
    // is never held while anything else is called.
    mutable std::mutex m_mutex;
    ConfigurationSettings m_settings;
    std::string m_strArchiveFolderPath;
    std::string m_strArchiveFilePath;

    // Flags read from any thread.
    std::atomic<int32_t> m_nOperationMode{0};
    std::atomic<bool> m_bInitialized{false};
    std::atomic<bool> m_bDebugMessages{false};
    std::atomic<bool> m_bAutoConnect{true};
    std::atomic<bool> m_bAutoArchive{true};
    std::atomic<bool> m_bPixelFill{false};
    std::atomic<bool> m_bGraphXY{true};
    std::atomic<bool> m_bScanResetRequest{false};
    std::atomic<bool> m_bStatusDialogOpen{false};
    std::atomic<uint64_t> m_nReplayFileSize{0};
    // Last second shown on each clock; -1 is no second, so the first stamp always shows.
    std::array<std::atomic<int>, 2> m_nLastSecond{};

    // User-interface thread only.
    bool m_bScanning = false;
    bool m_bBlinkPhase = false;
    NRGuiConfig m_scanRequest1{};
    NRGuiConfig m_scanRequest2{};
    Beeper m_beeper;

    // Controls (owned by the widget tree).
    QPushButton* m_pStartScan = nullptr;          // 1080
    QPushButton* m_pLaserState = nullptr;         // 1085
    QPushButton* m_pEstop = nullptr;              // 1083
    QLabel* m_pClock1 = nullptr;                  // 1040
    QLabel* m_pClock2 = nullptr;                  // 1041
    QPushButton* m_pSizeDown = nullptr;           // 1132 "D"
    QPushButton* m_pSizeUp = nullptr;             // 1126 "I"
    QPushButton* m_pSizeMin = nullptr;            // 1123 "-"
    QPushButton* m_pSizeMax = nullptr;            // 1122 "+"
    QPushButton* m_pSizeRestore = nullptr;        // 1124 "R"
    QPushButton* m_pSizeClose = nullptr;          // 1125 "X"
    std::array<QPushButton*, 6> m_pSizeButtons{}; // in the order above
    QRadioButton* m_pLive = nullptr;              // 1030
    QRadioButton* m_pReplay = nullptr;            // 1031
    CLed* m_pLiveLed = nullptr;                   // 1051
    CLed* m_pReplayLed = nullptr;                 // 1052
    QLabel* m_pArchiveLabel = nullptr;            // 1072
    CLed* m_pArchiveLed = nullptr;                // 1023
    QPushButton* m_pDiagnostics = nullptr;        // 1241
    CLed* m_pSensorOkLed = nullptr;               // 1020
    std::array<CLed*, 11> m_pConnectionLeds{};    // by SetConnectionLed index
    QPushButton* m_pConnectionCfg = nullptr;      // 1077
    QLabel* m_pScanWidth = nullptr;               // 1106
    QLabel* m_pProcessingRange = nullptr;         // 1139
    QLabel* m_pLaserPower = nullptr;              // 1107
    QLabel* m_pLosPerScanLine = nullptr;          // 1109
    QLabel* m_pPointsPerLos = nullptr;            // 1105
    QPushButton* m_pSensorCfg = nullptr;          // 1103
    QGroupBox* m_pGraphGroup = nullptr;           // 1089
    QLabel* m_pRangeLabel = nullptr;              // 1127
    QLabel* m_pIntensityLabel = nullptr;          // 1128
    QLabel* m_pWidth1Label = nullptr;             // 1130
    QLabel* m_pWidth2Label = nullptr;             // 1131
    QLabel* m_pFilterLabel = nullptr;             // 1129
    QLabel* m_pProfilePointsLabel = nullptr;      // 1138
    QLabel* m_pLegendMin = nullptr;               // 1087
    QLabel* m_pLegendMax = nullptr;               // 1088
    QLabel* m_pGrayBar = nullptr;                 // 148
    QLabel* m_pColorBar = nullptr;                // 173
    QPushButton* m_pGraphCfg = nullptr;           // 1006
    QGroupBox* m_pArchiveGroup = nullptr;         // 1054
    std::array<QLabel*, 4> m_pArchiveCaptions{};  // 1146 .. 1149
    CPathLabel* m_pDataFolder = nullptr;          // 1049
    CPathLabel* m_pJobFolder = nullptr;           // 1071
    CPathLabel* m_pFileTag = nullptr;             // 1076
    QLabel* m_pFileTime = nullptr;                // 1079
    QPushButton* m_pArchiveCfg = nullptr;         // 1145
    QGroupBox* m_pReplayGroup = nullptr;          // 1055
    QPushButton* m_pReplayFileButton = nullptr;   // 1032
    CPathLabel* m_pReplayFile = nullptr;          // 1050
    QProgressBar* m_pProgress = nullptr;          // 1067
    QSlider* m_pSlider = nullptr;                 // 1084
    QPushButton* m_pReplayStart = nullptr;        // 1064
    QPushButton* m_pReplayStop = nullptr;         // 1065
    QPushButton* m_pReplayResume = nullptr;       // 1066
    QGroupBox* m_pOptionsGroup = nullptr;         // 1056
    QCheckBox* m_pPixelFillBox = nullptr;         // 1034
    QCheckBox* m_pGraphXYBox = nullptr;           // 1035
    QCheckBox* m_pAutoConnectBox = nullptr;       // 1036
    QCheckBox* m_pAutoArchiveBox = nullptr;       // 1037
    QCheckBox* m_pDebugBox = nullptr;             // 1057
    QLabel* m_pLogo = nullptr;                    // 1047

    QTimer* m_pTimer1 = nullptr;
    QTimer* m_pTimer2 = nullptr;
    int m_nBaseUnitX = 6;  // average character width, pixels
    int m_nBaseUnitY = 13; // character height, pixels
};
