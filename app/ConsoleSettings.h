#pragma once
// ConsoleSettings: every operator setting of the console and the run state read by worker
// threads: the settings of the configuration file, the archive folder and file paths derived
// from them, the operation mode, the option boxes and the size of the replay file.
//
// Texts and the settings record are behind one mutex, which is never held while anything else
// is called; getters return copies. Flags read on every scan line are atomics.

#include "app/ConfigurationSettings.h"
#include "services/OperationMode.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

class MessageLog;
struct GraphSettings;
struct TimeStamp;

// Intensity in percent of full scale as the panel shows it.
double IntensityPercent(uint16_t nRaw);
// The same where a whole number is shown.
int WholeIntensityPercent(uint16_t nRaw);

class ConsoleSettings
{
public:
    ConsoleSettings() = default;
    ConsoleSettings(const ConsoleSettings&) = delete;
    ConsoleSettings& operator=(const ConsoleSettings&) = delete;

    // --- The configuration file ---
    // Reads the file (composed or native path) into the settings, or the defaults, and checks
    // the archive folders (fnMessageBox shows an access-denied text). "Enable Pixel Fill" is
    // cleared, the archive paths emptied and the flags and the mode taken from what was read.
    // True when a complete record was read.
    bool Load(MessageLog* pLog, const std::string& strFilePath,
              std::function<void(std::string_view)> fnMessageBox);
    // Writes the settings with the current mode; keeps the window rectangle as saving leaves it.
    bool Save(MessageLog* pLog, const std::string& strFilePath, int32_t nLeft, int32_t nTop,
              int32_t nWidth, int32_t nHeight);

    // Every setting at once, as the configuration file holds them (a copy).
    ConfigurationSettings GetSettings() const;
    // The graph settings of one head's display (head 1 or 2: its cross-track limits).
    GraphSettings GetDisplayGraphSettings(int nHead) const;

    // --- Archive file naming (any thread) ---
    void MakeArchiveFileName(const TimeStamp* pTime);
    std::string GetArchiveFilePath() const;
    std::string GetArchiveFolderPath() const;

    // --- Settings (any thread) ---
    void GetSensorParameters(float& fScanWidth, float& fMinRange, float& fMaxRange,
                             uint16_t& nLaserPower, uint16_t& nSegmentCount,
                             uint16_t& nLosPerScanLine, uint8_t& nPointsPerLos) const;
    void SetSensorParameters(float fScanWidth, float fMinRange, float fMaxRange,
                             uint16_t nLaserPower, uint16_t nSegmentCount, uint16_t nLosPerScanLine,
                             uint8_t nPointsPerLos);
    void GetGraphSelection(GraphType& eGraphType, GraphColor& eGraphColor,
                           GraphAlignment& eGraphAlignment) const;
    void SetGraphType(GraphType eGraphType);
    void SetGraphColor(GraphColor eGraphColor);
    void SetGraphAlignment(GraphAlignment eGraphAlignment);
    // Stores the graph values, except the pairs whose flag says they did not change.
    void StoreGraphParameters(const ConfigurationSettings& values, bool bRangeChanged,
                              bool bIntensityChanged, bool bWidth1Changed, bool bWidth2Changed);
    void GetArchiveParameters(std::string& strDataFolder, std::string& strJobFolder,
                              std::string& strFileTag, uint16_t& nFileTime) const;
    void SetArchiveParameters(const std::string& strDataFolder, const std::string& strJobFolder,
                              const std::string& strFileTag, uint16_t nFileTime);
    std::string GetEcIpAddress(int n) const;
    void SetEcIpAddresses(const std::string& strAddress1, const std::string& strAddress2);
    void GetConnectFlags(bool& bConnectHead1, bool& bConnectHead2) const;
    void SetConnectFlags(bool bConnectHead1, bool bConnectHead2);
    void GetWindowGeometry(int32_t& nLeft, int32_t& nTop, int32_t& nWidth, int32_t& nHeight) const;
    GraphType GetGraphType() const;
    GraphAlignment GetGraphAlignment() const;
    GraphColor GetGraphColor() const;
    std::string GetDataFolder() const;
    std::string GetJobFolder() const;
    float GetScanWidth() const;
    uint16_t GetFileTime() const;
    std::string GetReplayFile() const;
    void SetReplayFile(const std::string& strReplayFile);
    ReplaySpeed GetReplaySpeed() const;
    void SetReplaySpeed(ReplaySpeed eSpeed);
    uint8_t GetPointsPerLos() const;

    // --- Run state (any thread) ---
    OperationMode GetOperationMode() const { return m_operationMode.load(); }
    void SetOperationMode(OperationMode mode) { m_operationMode.store(mode); }
    OperationMode ExchangeOperationMode(OperationMode mode)
    {
        return m_operationMode.exchange(mode);
    }
    bool IsLive() const { return GetOperationMode() == OperationMode::Live; }
    uint64_t GetReplayFileSize() const { return m_nReplayFileSize.load(); }
    void SetReplayFileSize(uint64_t nBytes) { m_nReplayFileSize.store(nBytes); }

    // --- Option boxes (any thread) ---
    bool IsDebugMessages() const { return m_bDebugMessages.load(); }
    bool IsAutoConnect() const { return m_bAutoConnect.load(); }
    bool IsAutoArchive() const { return m_bAutoArchive.load(); }
    bool IsPixelFill() const { return m_bPixelFill.load(); }
    bool IsGraphXY() const { return m_bGraphXY.load(); }
    void SetDebugMessages(bool bEnable);
    void SetAutoConnect(bool bEnable);
    void SetAutoArchive(bool bEnable);
    void SetPixelFill(bool bEnable);
    void SetGraphXY(bool bEnable);

private:
    mutable std::mutex m_mutex;
    ConfigurationSettings m_settings;
    std::string m_strArchiveFolderPath;
    std::string m_strArchiveFilePath;

    std::atomic<OperationMode> m_operationMode{OperationMode::Live};
    std::atomic<bool> m_bDebugMessages{false};
    std::atomic<bool> m_bAutoConnect{true};
    std::atomic<bool> m_bAutoArchive{true};
    std::atomic<bool> m_bPixelFill{false};
    std::atomic<bool> m_bGraphXY{true};
    std::atomic<uint64_t> m_nReplayFileSize{0};
};
