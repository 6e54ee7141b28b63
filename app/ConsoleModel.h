#pragma once
// ConsoleModel: the console as the operator drives it, without a window. It holds the settings
// (ConsoleSettings), the scanning state (ScanControl) and the operation mode with the replay
// state machine (ReplaySession); it runs the configuration file's loading and saving, the
// option boxes and the graph settings, and answers the calls of the communication, archive and
// replay threads (ConsoleServices). What it asks of the main window goes through
// ConsoleActions; what changes on screen is reported to a ConsoleListener (the control panel).
//
// Life: construct, SetActions, SetListener and SetLog, LoadConfiguration; SaveConfiguration
// when the console closes. The worker threads must be stopped before it is destroyed.

#include "app/ConsoleLinks.h"
#include "app/ConsoleSettings.h"
#include "app/ReplaySession.h"
#include "app/ScanControl.h"
#include "app/StatusText.h"
#include "services/ConsoleServices.h"

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

// The colours of the panel's lamps.
enum class LampColour
{
    Green,
    Red,
    Gray, // a head not selected for connection
    Amber // archiving on but suspended (the scan was stopped)
};

class ConsoleModel final : public ConsoleServices
{
public:
    // The file name extension of a saved picture of the graphs.
    static constexpr const char* PICTURE_EXTENSION = ".png";

    ConsoleModel();
    ConsoleModel(const ConsoleModel&) = delete;
    ConsoleModel& operator=(const ConsoleModel&) = delete;

    // Wiring, before the first call; none is owned.
    void SetActions(ConsoleActions* pActions) { m_links.pActions = pActions; }
    void SetListener(ConsoleListener* pListener) { m_links.pListener = pListener; }
    void SetArchiveSwitch(ArchiveSwitch* pArchive) { m_links.pArchive = pArchive; }
    void SetReplayDrive(ReplayDrive* pReplay) { m_links.pReplay = pReplay; }
    void SetScanRequests(ScanRequests* pScan) { m_links.pScan = pScan; }
    ConsoleListener* GetListener() const { return m_links.pListener; }
    void SetLog(MessageLog* pLog) { m_links.pLog = pLog; }
    MessageLog* GetLog() const { return m_links.pLog; }
    // The configuration file, composed or native (default: the program's configuration path).
    void SetConfigurationFile(std::string strFilePath) { m_strConfigFile = std::move(strFilePath); }
    // Shows a message box text (access denied while creating an archive folder on loading).
    void SetMessageBox(std::function<void(std::string_view)> fnMessageBox);

    ConsoleSettings& Settings() { return m_settings; }
    const ConsoleSettings& Settings() const { return m_settings; }
    ScanControl& Scan() { return m_scan; }
    const ScanControl& Scan() const { return m_scan; }
    ReplaySession& Replay() { return m_replay; }
    const ReplaySession& Replay() const { return m_replay; }

    // --- The configuration file ---
    // Loads the settings, shows them, and hands the debug-messages flag to the main window and
    // the displays. True when a complete record was read.
    bool LoadConfiguration();
    bool SaveConfiguration(int32_t nLeft, int32_t nTop, int32_t nWidth, int32_t nHeight);

    // --- Connection and options (user-interface thread) ---
    // Connects (GoLive of the main window) when the mode is Live.
    void ConnectIfLive();
    void SetAutoConnect(bool bEnable);
    void SetAutoArchive(bool bEnable);
    void SetDebugMessages(bool bEnable);
    void SetPixelFill(bool bEnable);
    void SetGraphXY(bool bEnable);
    // "Diagnostics": opens the status dialog unless it is open.
    void OpenDiagnostics();
    void SetStatusDialogOpen(bool bOpen) { m_bStatusDialogOpen.store(bOpen); }
    bool IsStatusDialogOpen() const { return m_bStatusDialogOpen.load(); }
    // The archive indicator: whether the main window's archive switch is on.
    bool IsArchiveLampOn() const;
    // The archive indicator's colour: red when archiving is off, amber while it is on but
    // suspended, green when it is on and writing.
    LampColour GetArchiveLamp() const;
    // The colour of a connection lamp for the state bOk: gray for a head not selected for
    // connection ("Sensor OK" when neither is), otherwise green or red.
    LampColour GetConnectionLamp(Indicator eIndicator, bool bOk) const;

    // --- "Save Picture" (user-interface thread) ---
    // The composed path of a new picture of the graphs: the job folder and a name from the
    // time, as archive files are named ("YYYYMMDD_HHMMSS.png", "_2" and so on after a picture
    // of the same second). Empty, with the error logged, while no data or job folder is
    // chosen.
    std::string MakePicturePath(const TimeStamp& time) const;
    // Logs the outcome of writing the picture at strPath (its shown form).
    void PictureSaved(const std::string& strPath, bool bSaved) const;

    // --- Graph settings (user-interface thread) ---
    // Stores type, colour and alignment, reports them and applies the graph parameters once.
    void SetGraphSelection(GraphType eGraphType, GraphColor eGraphColor,
                           GraphAlignment eGraphAlignment);
    // Stores the twelve values (intensities in raw counts), reports the changes and refreshes
    // the value labels; the displays are not told.
    void SetGraphParameters(uint8_t nProfilePointSize, float fMinGraphRange, float fMaxGraphRange,
                            uint16_t nMinIntensity, uint16_t nMaxIntensity, float fGraphLeft1,
                            float fGraphRight1, float fGraphLeft2, float fGraphRight2,
                            uint8_t bEnableIntensityFilter, uint16_t nIntensityFilter,
                            uint8_t nProfilePointsPerLos);
    // Hands every graph setting to both displays under both display locks and lets the main
    // window lay them out.
    void ApplyGraphParameters();
    void AfterSensorParametersDialog(bool bOk);
    void AfterGraphParametersDialog(bool bOk);
    void AfterArchiveParametersDialog(bool bOk);

    // --- What "OK" of a parameter dialog leaves (user-interface thread) ---
    // Each takes its group from the dialog's corrected settings, stores it and shows it as the
    // end of the dialog does. Nothing goes to the heads: the sensor values go out with the next
    // scan start, the addresses and connect flags are used at the next connect.
    void ApplyStartupConfiguration(const ConfigurationSettings& settings);
    void ApplySensorParameters(const ConfigurationSettings& settings);
    // The graph parameters first, then the selection (which applies them to the displays once),
    // then the labels of the graph type and the graph titles.
    void ApplyGraphDialogResult(const ConfigurationSettings& settings);
    void ApplyArchiveParameters(const ConfigurationSettings& settings);

    // --- ConsoleServices (any thread) ---
    bool IsDebugMessages() const override { return m_settings.IsDebugMessages(); }
    // Switches the console's archive on the calling thread; in Live mode the listener is then
    // told that the archive indicator may have changed.
    void EnableArchiving(bool bEnable) override;
    // The connection manager's switch-on after a reconnect: the console's RestoreArchive, which
    // leaves archiving off while a failure of the archive holds it off.
    void RestoreArchiving() override;
    // The console switched archiving off after a failure of the archive: in Live the listener
    // shows the lamp and the box.
    void ArchiveSwitchedOff() override;
    // Reports the clock text of the head when its second changed.
    void ShowHeadTime(int nHead, const TimeStamp& time) override;
    // Clears both clocks; the next stamp of each head is shown whatever its second.
    void ClearHeadTimes();
    // In Live, clears the clock of a head whose last stamp came more than HEAD_TIME_STALE before
    // now (a lost or silent head), so that a frozen time never passes for a current one.
    void ExpireHeadTimes(std::chrono::steady_clock::time_point now);
    static constexpr std::chrono::milliseconds HEAD_TIME_STALE{3000};
    void MakeArchiveFileName(const TimeStamp* pTime) override;
    std::string GetArchiveFilePath() const override;
    uint16_t GetFileTime() const override;
    std::string GetArchiveFolderPath() const override;
    std::string GetDataFolder() const override;
    float GetScanWidth() const override;
    // Handed to the listener, which calls FinishReplay on the user-interface thread.
    void ReplayFinished(uint64_t nReplaySerial) override;

private:
    // Both a data and a job folder are set: archive files can be named.
    bool AreArchiveFoldersChosen() const;
    void Log(const std::string& strMessage) const;
    void ShowLegendTexts(const std::string& strMin, const std::string& strMax);

    ConsoleLinks m_links;
    std::string m_strConfigFile;
    std::function<void(std::string_view)> m_fnMessageBox;
    ConsoleSettings m_settings;
    ScanControl m_scan;
    ReplaySession m_replay;
    std::atomic<bool> m_bStatusDialogOpen{false};
    // Last second shown on each clock; -1 is no second, so the first stamp always shows.
    std::array<std::atomic<int>, 2> m_nLastSecond{};
    // When each head's last stamp arrived (steady clock, nanoseconds since its epoch).
    std::array<std::atomic<int64_t>, 2> m_nLastStampAt{};
};
