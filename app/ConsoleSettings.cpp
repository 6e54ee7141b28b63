/*
 * Keeps the console's settings in one record behind a mutex and mirrors the flags and the
 * operation mode in atomics, so that frequent readers need no lock. Loading fills a copy of the
 * record from the configuration file, swaps it in under the lock and then sets the atomics from
 * it; saving takes a copy, adds the current mode and writes it. The mutex is not recursive, so a
 * method that holds it must not call another method that locks. Archive paths are derived from the
 * folders in the record when a file is named, and are kept until the next naming or load.
 */
#include "app/ConsoleSettings.h"

#include "app/ArchiveNaming.h"
#include "app/Configuration.h"
#include "display/GraphSettings.h"
#include "protocol/TimeStamp.h"

double IntensityPercent(uint16_t nRaw)
{
    return RawIntensityToPercent(nRaw);
}

// The cast cuts off the fraction instead of rounding, so 49.9 percent is shown as 49.
int WholeIntensityPercent(uint16_t nRaw)
{
    return static_cast<int>(IntensityPercent(nRaw));
}

// Works on a copy, so the mutex is free while the file is read and a message box may be open. The
// copy then replaces the whole record, so a setting changed by another thread during the read is
// overwritten.
bool ConsoleSettings::Load(MessageLog* pLog, const std::string& strFilePath,
                           std::function<void(std::string_view)> fnMessageBox)
{
    Configuration configuration(pLog, strFilePath);
    configuration.SetMessageBox(std::move(fnMessageBox));
    ConfigurationSettings settings = GetSettings();
    // Loading decides from the flag as it is now whether it reports the read.
    settings.bDebugMessages = m_bDebugMessages.load();
    const bool bRead = configuration.LoadConfiguration(settings);
    // "Enable Pixel Fill" never survives a start.
    settings.bPixelFill = false;
    {
        // Record and paths change under one lock, so no reader sees new folders with an old path.
        // The paths came from the previous folders; once they are empty, GetArchiveFolderPath
        // composes from the new ones. The values are taken over whatever bRead says.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_settings = settings;
        m_strArchiveFilePath.clear();
        m_strArchiveFolderPath.clear();
    }
    // From here on the atomic holds the mode in force. SetOperationMode leaves the record alone,
    // so its mode goes stale until the next load.
    m_operationMode.store(settings.eOperationMode);
    m_bPixelFill.store(false);
    m_bGraphXY.store(settings.bGraphXY);
    m_bAutoConnect.store(settings.bAutoConnect);
    m_bAutoArchive.store(settings.bAutoArchive);
    m_bDebugMessages.store(settings.bDebugMessages);
    // The size is looked up after the lock is released, so file access holds up no other thread.
    // Without a replay file the size is 0.
    m_nReplayFileSize.store(
        settings.strReplayFile.empty() ? 0 : GetFileSizeBytes(settings.strReplayFile));
    return bRead;
}

bool ConsoleSettings::Save(MessageLog* pLog, const std::string& strFilePath, int32_t nLeft,
                           int32_t nTop, int32_t nWidth, int32_t nHeight)
{
    ConfigurationSettings settings = GetSettings();
    // The copy still carries the mode of the last load; without this line a later change of mode
    // would not reach the file.
    settings.eOperationMode = m_operationMode.load();
    Configuration configuration(pLog, strFilePath);
    const bool bWritten = configuration.SaveConfiguration(settings, nLeft, nTop, nWidth, nHeight);
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only the rectangle is copied back, whether or not the write succeeded. Storing the whole
    // copy would undo settings that other threads changed during the write.
    m_settings.nWindowLeft = settings.nWindowLeft;
    m_settings.nWindowTop = settings.nWindowTop;
    m_settings.nWindowWidth = settings.nWindowWidth;
    m_settings.nWindowHeight = settings.nWindowHeight;
    return bWritten;
}

ConfigurationSettings ConsoleSettings::GetSettings() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_settings;
}

// Fills the whole set under one lock, so the values belong to the same moment. Only the left and
// right limits depend on the head; any nHead other than 1 gets those of head 2.
GraphSettings ConsoleSettings::GetDisplayGraphSettings(int nHead) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    GraphSettings graph;
    graph.eGraphType = m_settings.eGraphType;
    graph.eGraphAlignment = m_settings.eGraphAlignment;
    graph.eGraphColor = m_settings.eGraphColor;
    graph.nProfilePointSize = m_settings.nProfilePointSize;
    graph.fMinGraphRange = m_settings.fMinGraphRange;
    graph.fMaxGraphRange = m_settings.fMaxGraphRange;
    graph.nMinIntensity = m_settings.nMinIntensity;
    graph.nMaxIntensity = m_settings.nMaxIntensity;
    graph.fGraphLeft = nHead == 1 ? m_settings.fGraphLeft1 : m_settings.fGraphLeft2;
    graph.fGraphRight = nHead == 1 ? m_settings.fGraphRight1 : m_settings.fGraphRight2;
    graph.bEnableIntensityFilter = m_settings.bEnableIntensityFilter;
    graph.nIntensityFilter = m_settings.nIntensityFilter;
    graph.nProfilePointsPerLos = m_settings.nProfilePointsPerLos;
    return graph;
}

void ConsoleSettings::MakeArchiveFileName(const TimeStamp* pTime)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Null means that no file is named any more. Only the file path is emptied; the folder of the
    // last named file stays available through GetArchiveFolderPath.
    if (pTime == nullptr)
    {
        m_strArchiveFilePath.clear();
        return;
    }
    const std::string strName = MakeArchiveName(*pTime, m_settings.strFileTag);
    m_strArchiveFolderPath =
        ComposeArchiveFolderPath(m_settings.strDataFolder, m_settings.strJobFolder);
    // The parts are joined as they are, so a separator between them has to come from the composed
    // folder path or the name.
    m_strArchiveFilePath = m_strArchiveFolderPath + strName;
}

std::string ConsoleSettings::GetArchiveFilePath() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Checked on each read, because a folder may have been emptied after the file was named; the
    // stored path is then withheld, not erased.
    if (m_settings.strDataFolder.empty() || m_settings.strJobFolder.empty())
    {
        return std::string();
    }
    return m_strArchiveFilePath;
}

std::string ConsoleSettings::GetArchiveFolderPath() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The folder of the last named file takes precedence over the current settings. After
    // SetArchiveParameters it therefore stays the answer until the next file is named or the
    // configuration is loaded.
    if (!m_strArchiveFolderPath.empty())
    {
        return m_strArchiveFolderPath;
    }
    return ComposeArchiveFolderPath(m_settings.strDataFolder, m_settings.strJobFolder);
}

// Copies all seven values under one lock, so they form one consistent set; separate getter calls
// could straddle a change by SetSensorParameters.
void ConsoleSettings::GetSensorParameters(float& fScanWidth, float& fMinRange, float& fMaxRange,
                                          uint16_t& nLaserPower, uint16_t& nSegmentCount,
                                          uint16_t& nLosPerScanLine, uint8_t& nPointsPerLos) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    fScanWidth = m_settings.fScanWidth;
    fMinRange = m_settings.fMinRange;
    fMaxRange = m_settings.fMaxRange;
    nLaserPower = m_settings.nLaserPower;
    nSegmentCount = m_settings.nSegmentCount;
    nLosPerScanLine = m_settings.nLosPerScanLine;
    nPointsPerLos = m_settings.nPointsPerLos;
}

void ConsoleSettings::SetSensorParameters(float fScanWidth, float fMinRange, float fMaxRange,
                                          uint16_t nLaserPower, uint16_t nSegmentCount,
                                          uint16_t nLosPerScanLine, uint8_t nPointsPerLos)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_settings.fScanWidth = fScanWidth;
    m_settings.fMinRange = fMinRange;
    m_settings.fMaxRange = fMaxRange;
    m_settings.nLaserPower = nLaserPower;
    m_settings.nSegmentCount = nSegmentCount;
    m_settings.nLosPerScanLine = nLosPerScanLine;
    m_settings.nPointsPerLos = nPointsPerLos;
}

void ConsoleSettings::GetGraphSelection(GraphType& eGraphType, GraphColor& eGraphColor,
                                        GraphAlignment& eGraphAlignment) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    eGraphType = m_settings.eGraphType;
    eGraphColor = m_settings.eGraphColor;
    eGraphAlignment = m_settings.eGraphAlignment;
}

// Type, colour and alignment each have their own setter and lock, so GetGraphSelection on another
// thread can see a new type with the old colour between two calls.
void ConsoleSettings::SetGraphType(GraphType eGraphType)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_settings.eGraphType = eGraphType;
}

void ConsoleSettings::SetGraphColor(GraphColor eGraphColor)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_settings.eGraphColor = eGraphColor;
}

void ConsoleSettings::SetGraphAlignment(GraphAlignment eGraphAlignment)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_settings.eGraphAlignment = eGraphAlignment;
}

// Each flag covers a pair of limits, which is stored or kept as a whole. With only bRangeChanged
// set, both range limits are taken from values, while the intensity limits and both widths stay as
// they were. Point size, intensity filter and points per line have no flag and are stored on each
// call.
void ConsoleSettings::StoreGraphParameters(const ConfigurationSettings& values, bool bRangeChanged,
                                           bool bIntensityChanged, bool bWidth1Changed,
                                           bool bWidth2Changed)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_settings.nProfilePointSize = values.nProfilePointSize;
    if (bRangeChanged)
    {
        m_settings.fMinGraphRange = values.fMinGraphRange;
        m_settings.fMaxGraphRange = values.fMaxGraphRange;
    }
    if (bIntensityChanged)
    {
        m_settings.nMinIntensity = values.nMinIntensity;
        m_settings.nMaxIntensity = values.nMaxIntensity;
    }
    if (bWidth1Changed)
    {
        m_settings.fGraphLeft1 = values.fGraphLeft1;
        m_settings.fGraphRight1 = values.fGraphRight1;
    }
    if (bWidth2Changed)
    {
        m_settings.fGraphLeft2 = values.fGraphLeft2;
        m_settings.fGraphRight2 = values.fGraphRight2;
    }
    m_settings.bEnableIntensityFilter = values.bEnableIntensityFilter;
    m_settings.nIntensityFilter = values.nIntensityFilter;
    m_settings.nProfilePointsPerLos = values.nProfilePointsPerLos;
}

void ConsoleSettings::GetArchiveParameters(std::string& strDataFolder, std::string& strJobFolder,
                                           std::string& strFileTag, uint16_t& nFileTime) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    strDataFolder = m_settings.strDataFolder;
    strJobFolder = m_settings.strJobFolder;
    strFileTag = m_settings.strFileTag;
    nFileTime = m_settings.nFileTime;
}

void ConsoleSettings::SetArchiveParameters(const std::string& strDataFolder,
                                           const std::string& strJobFolder,
                                           const std::string& strFileTag, uint16_t nFileTime)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_settings.strDataFolder = strDataFolder;
    m_settings.strJobFolder = strJobFolder;
    m_settings.strFileTag = strFileTag;
    m_settings.nFileTime = nFileTime;
}

// Any n other than 1 gives the second address.
std::string ConsoleSettings::GetEcIpAddress(int n) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return n == 1 ? m_settings.strEcIpAddress1 : m_settings.strEcIpAddress2;
}

void ConsoleSettings::SetEcIpAddresses(const std::string& strAddress1,
                                       const std::string& strAddress2)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_settings.strEcIpAddress1 = strAddress1;
    m_settings.strEcIpAddress2 = strAddress2;
}

// The record holds the flags as numbers, and any value but 0 counts as selected: a 2 reads as
// true. SetConnectFlags writes only 1 or 0.
void ConsoleSettings::GetConnectFlags(bool& bConnectHead1, bool& bConnectHead2) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    bConnectHead1 = m_settings.bConnectHead1 != 0;
    bConnectHead2 = m_settings.bConnectHead2 != 0;
}

void ConsoleSettings::SetConnectFlags(bool bConnectHead1, bool bConnectHead2)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_settings.bConnectHead1 = bConnectHead1 ? 1 : 0;
    m_settings.bConnectHead2 = bConnectHead2 ? 1 : 0;
}

// Gives the rectangle as the last load or save left it; moving the window changes nothing here
// until the next save.
void ConsoleSettings::GetWindowGeometry(int32_t& nLeft, int32_t& nTop, int32_t& nWidth,
                                        int32_t& nHeight) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    nLeft = m_settings.nWindowLeft;
    nTop = m_settings.nWindowTop;
    nWidth = m_settings.nWindowWidth;
    nHeight = m_settings.nWindowHeight;
}

GraphType ConsoleSettings::GetGraphType() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_settings.eGraphType;
}

GraphAlignment ConsoleSettings::GetGraphAlignment() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_settings.eGraphAlignment;
}

GraphColor ConsoleSettings::GetGraphColor() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_settings.eGraphColor;
}

// Returns a copy, since a reference into the record would be read after the lock is gone.
std::string ConsoleSettings::GetDataFolder() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_settings.strDataFolder;
}

std::string ConsoleSettings::GetJobFolder() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_settings.strJobFolder;
}

float ConsoleSettings::GetScanWidth() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_settings.fScanWidth;
}

uint16_t ConsoleSettings::GetFileTime() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_settings.nFileTime;
}

std::string ConsoleSettings::GetReplayFile() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_settings.strReplayFile;
}

// Stores the name only. The size from GetReplayFileSize still belongs to the earlier file until
// SetReplayFileSize is called.
void ConsoleSettings::SetReplayFile(const std::string& strReplayFile)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_settings.strReplayFile = strReplayFile;
}

ReplaySpeed ConsoleSettings::GetReplaySpeed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_settings.eReplaySpeed;
}

void ConsoleSettings::SetReplaySpeed(ReplaySpeed eSpeed)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_settings.eReplaySpeed = eSpeed;
}

uint8_t ConsoleSettings::GetPointsPerLos() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_settings.nPointsPerLos;
}

// Like the other option setters below, writes the flag twice: the atomic serves the lock-free
// getter, the record is what Save writes. Leaving out the second store would lose the choice at
// the next start. The two stores are not one step, so a reader may briefly see them differ.
void ConsoleSettings::SetDebugMessages(bool bEnable)
{
    m_bDebugMessages.store(bEnable);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_settings.bDebugMessages = bEnable;
}

void ConsoleSettings::SetAutoConnect(bool bEnable)
{
    m_bAutoConnect.store(bEnable);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_settings.bAutoConnect = bEnable;
}

void ConsoleSettings::SetAutoArchive(bool bEnable)
{
    m_bAutoArchive.store(bEnable);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_settings.bAutoArchive = bEnable;
}

// The record's value can reach the file through Save, but Load clears both copies, so the choice
// lasts only until the next load.
void ConsoleSettings::SetPixelFill(bool bEnable)
{
    m_bPixelFill.store(bEnable);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_settings.bPixelFill = bEnable;
}

void ConsoleSettings::SetGraphXY(bool bEnable)
{
    m_bGraphXY.store(bEnable);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_settings.bGraphXY = bEnable;
}
