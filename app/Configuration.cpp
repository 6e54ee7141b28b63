#include "app/Configuration.h"

#include "app/ParameterRules.h"
#include "common/ConsoleTexts.h"
#include "common/NativePath.h"
#include "common/TextFormat.h"
#include "transport/MessageLog.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace
{

// Truncates toward zero into 16 bits the way an integer conversion keeps the low bits; values
// outside the 64-bit range (and non-finite ones) cannot be converted and give 0.
uint16_t TruncateToU16(double dValue)
{
    // The limits lie just inside the 64-bit range of about 9.22e18, which keeps the cast below
    // defined. For example 70000.7 becomes 70000 and then 70000 - 65536 = 4464.
    if (!std::isfinite(dValue) || dValue <= -9.2e18 || dValue >= 9.2e18)
        return 0;
    return static_cast<uint16_t>(static_cast<int64_t>(dValue));
}

// The cut leaves at most 255 bytes, so WriteConfigText cannot refuse the text and its result is
// not looked at.
void StoreText(char (&field)[CONFIG_TEXT_SIZE], const std::string& strText)
{
    // The panel keeps its texts within the field; a longer text is cut rather than lost.
    WriteConfigText(field, std::string_view(strText).substr(0, CONFIG_TEXT_SIZE - 1));
}

bool IsFolder(const std::string& strNativePath)
{
    // stat follows symbolic links, so a link to a folder counts as a folder.
    struct stat info;
    return ::stat(strNativePath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool WriteAll(int fd, const uint8_t* pData, std::size_t nSize)
{
    while (nSize > 0)
    {
        // write may take fewer bytes than asked for, so the loop moves on by the amount written
        // and tries the rest. A call interrupted by a signal is repeated from the same position.
        const ssize_t nWritten = ::write(fd, pData, nSize);
        if (nWritten < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        pData += nWritten;
        nSize -= static_cast<std::size_t>(nWritten);
    }
    return true;
}

std::string ErrorText(int nError)
{
    return std::generic_category().message(nError);
}

// An open's error that says no file is there (a missing folder on the way included).
bool IsNoFileError(int nError)
{
    return nError == ENOENT || nError == ENOTDIR;
}

// Why strNativePath is no usable folder: stat's error, or ENOTDIR for something else there.
int FolderErrno(const std::string& strNativePath)
{
    struct stat info;
    if (::stat(strNativePath.c_str(), &info) != 0)
        return errno;
    return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

// "<folder as people read it> (<reason>)".
std::string FolderError(const std::string& strPath, int nError)
{
    return ShownPath(strPath) + " (" + ErrorText(nError) + ")";
}

// Why the file at strNativePath must not be replaced by a saved record: it cannot be read, is
// short, or is foreign. Empty when there is no file, or a configuration.
std::string UnusableFileCause(const std::string& strNativePath)
{
    ConfigRecord record = MakeZeroConfigRecord();
    std::size_t nBytesRead = 0;
    int nReadError = 0;
    switch (ReadConfigFile(strNativePath, record, &nBytesRead, &nReadError))
    {
    case ConfigReadResult::OpenFailed:
        return IsNoFileError(errno) ? std::string() : ErrorText(errno);
    case ConfigReadResult::ShortFile:
        return nReadError != 0 ? ErrorText(nReadError)
                               : FormatText("%zu of %zu bytes", nBytesRead, CONFIG_RECORD_SIZE);
    case ConfigReadResult::Read:
        return ForeignConfigRecordReason(record);
    }
    return std::string();
}

std::string FolderOf(const std::string& strNativePath)
{
    // "dir/file" gives "dir". A bare name lies in the current folder, and for "/file" the part
    // before the slash would be empty, hence the two special results.
    const std::size_t nSlash = strNativePath.rfind('/');
    if (nSlash == std::string::npos)
        return ".";
    if (nSlash == 0)
        return "/";
    return strNativePath.substr(0, nSlash);
}

} // namespace

uint16_t ComputeSegmentCount(float fMaxRange)
{
    // Round trip in water at 1.341006 over the speed of light, in 200 ps segments.
    const double dSegments =
        static_cast<double>(fMaxRange) * 2.0 * 1.341006 / (299792458.0 * 2e-10);
    // A range of 10 m gives 26.82012 / 0.0599585 = 447.3, so 447 segments; the fraction is
    // dropped, not rounded.
    return TruncateToU16(dSegments);
}

double RawIntensityToPercent(uint16_t nRaw)
{
    // The 0.49 makes the later truncation round to nearly the nearest percent: fractions from 0.51
    // go up, 0.50 still goes down. The value returned here still contains that offset.
    return 100.0 * nRaw / INTENSITY_FULL_SCALE + 0.49;
}

int32_t IntensityPercentFromRaw(uint16_t nRaw)
{
    // With a full scale of 27000 counts one percent is 270 counts, so detail is lost: 13000 gives
    // 48.15 + 0.49 = 48.64 and is stored as 48, which loads as 12960.
    return static_cast<int32_t>(RawIntensityToPercent(nRaw));
}

uint16_t IntensityRawFromPercent(int32_t nPercent)
{
    // Here the 0.49 absorbs the floating-point error of the division, so a product that lands just
    // below a whole count is not truncated to the count before it.
    return TruncateToU16(nPercent / 100.0 * INTENSITY_FULL_SCALE + 0.49);
}

ConfigurationSettings MakeDefaultSettings()
{
    ConfigurationSettings settings;
    settings.nSegmentCount = DEFAULT_SEGMENT_COUNT;
    // The order matters: the graph range is taken from the measuring range, and the cross-track
    // windows below are half of the graph range to each side of zero. A maximum range of 100 would
    // give windows from -50 to 50.
    settings.fMinGraphRange = settings.fMinRange;
    settings.fMaxGraphRange = settings.fMaxRange;
    settings.fGraphLeft1 = -settings.fMaxGraphRange / 2.0f;
    settings.fGraphRight1 = settings.fMaxGraphRange / 2.0f;
    settings.fGraphLeft2 = -settings.fMaxGraphRange / 2.0f;
    settings.fGraphRight2 = settings.fMaxGraphRange / 2.0f;
    settings.nProfilePointsPerLos = settings.nPointsPerLos;
    settings.nMinIntensity = 0;
    settings.nMaxIntensity = 27000;
    return settings;
}

ConfigRecord MakeConfigRecord(const ConfigurationSettings& settings)
{
    ConfigRecord record = MakeZeroConfigRecord();
    record.fScanWidth = settings.fScanWidth;
    record.fMinRange = settings.fMinRange;
    record.fMaxRange = settings.fMaxRange;
    record.nLaserPower = settings.nLaserPower;
    record.nLosPerScanLine = settings.nLosPerScanLine;
    record.nPointsPerLos = settings.nPointsPerLos;
    record.nOperationMode = ToNumber(settings.eOperationMode);
    record.nGraphType = ToNumber(settings.eGraphType);
    record.nGraphAlignment = ToNumber(settings.eGraphAlignment);
    record.nGraphColor = ToNumber(settings.eGraphColor);
    record.nProfilePointSize = settings.nProfilePointSize;
    record.fMinGraphRange = settings.fMinGraphRange;
    record.fMaxGraphRange = settings.fMaxGraphRange;
    record.nMinIntensityPercent = IntensityPercentFromRaw(settings.nMinIntensity);
    record.nMaxIntensityPercent = IntensityPercentFromRaw(settings.nMaxIntensity);
    record.fGraphLeft1 = settings.fGraphLeft1;
    record.fGraphRight1 = settings.fGraphRight1;
    record.fGraphLeft2 = settings.fGraphLeft2;
    record.fGraphRight2 = settings.fGraphRight2;
    record.bEnableIntensityFilter = settings.bEnableIntensityFilter;
    record.nIntensityFilter = settings.nIntensityFilter;
    record.nProfilePointsPerLos = settings.nProfilePointsPerLos;
    StoreText(record.strEcIpAddress1, settings.strEcIpAddress1);
    StoreText(record.strEcIpAddress2, settings.strEcIpAddress2);
    StoreText(record.strDataFolder, settings.strDataFolder);
    StoreText(record.strJobFolder, settings.strJobFolder);
    StoreText(record.strFileTag, settings.strFileTag);
    StoreText(record.strReplayFile, settings.strReplayFile);
    record.nFileTime = settings.nFileTime;
    record.bConnectHead1 = settings.bConnectHead1;
    record.bConnectHead2 = settings.bConnectHead2;
    record.bPixelFill = 0;
    record.bGraphXY = settings.bGraphXY ? 1 : 0;
    record.bAutoConnect = settings.bAutoConnect ? 1 : 0;
    record.bAutoArchive = settings.bAutoArchive ? 1 : 0;
    record.bDebugMessages = settings.bDebugMessages ? 1 : 0;
    record.bInternalFlag1 = settings.bInternalFlag1 ? 1 : 0;
    record.bInternalFlag2 = settings.bInternalFlag2 ? 1 : 0;
    record.nReplaySpeed = static_cast<uint8_t>(settings.eReplaySpeed);
    return record;
}

void CorrectConfigRecord(ConfigRecord& record)
{
    record.nOperationMode = std::clamp(record.nOperationMode, ToNumber(OperationMode::Live),
                                       ToNumber(OperationMode::Stopped));
    if (record.nFileTime < 10 || record.nFileTime > 600)
        record.nFileTime = 60;
}

void ApplyConfigRecord(const ConfigRecord& record, ConfigurationSettings& settings)
{
    settings.fScanWidth = record.fScanWidth;
    settings.fMinRange = record.fMinRange;
    settings.fMaxRange = record.fMaxRange;
    settings.nLaserPower = record.nLaserPower;
    settings.nSegmentCount = ComputeSegmentCount(record.fMaxRange);
    settings.nLosPerScanLine = record.nLosPerScanLine;
    settings.nPointsPerLos = record.nPointsPerLos;
    settings.eOperationMode = ToOperationMode(record.nOperationMode);
    // A loaded record is corrected first; a number that names no choice takes the default.
    const ConfigurationSettings defaults = MakeDefaultSettings();
    settings.eGraphType = ToGraphType(record.nGraphType).value_or(defaults.eGraphType);
    settings.eGraphAlignment =
        ToGraphAlignment(record.nGraphAlignment).value_or(defaults.eGraphAlignment);
    settings.eGraphColor = ToGraphColor(record.nGraphColor).value_or(defaults.eGraphColor);
    settings.nProfilePointSize = record.nProfilePointSize;
    settings.fMinGraphRange = record.fMinGraphRange;
    settings.fMaxGraphRange = record.fMaxGraphRange;
    settings.nMinIntensity = IntensityRawFromPercent(record.nMinIntensityPercent);
    settings.nMaxIntensity = IntensityRawFromPercent(record.nMaxIntensityPercent);
    settings.fGraphLeft1 = record.fGraphLeft1;
    settings.fGraphRight1 = record.fGraphRight1;
    settings.fGraphLeft2 = record.fGraphLeft2;
    settings.fGraphRight2 = record.fGraphRight2;
    settings.bEnableIntensityFilter = record.bEnableIntensityFilter;
    settings.nIntensityFilter = record.nIntensityFilter;
    settings.nProfilePointsPerLos = record.nProfilePointsPerLos;
    settings.strEcIpAddress1 = ReadConfigText(record.strEcIpAddress1);
    settings.strEcIpAddress2 = ReadConfigText(record.strEcIpAddress2);
    settings.strDataFolder = ReadConfigText(record.strDataFolder);
    settings.strJobFolder = ReadConfigText(record.strJobFolder);
    settings.strFileTag = ReadConfigText(record.strFileTag);
    settings.strReplayFile = ReadConfigText(record.strReplayFile);
    settings.nFileTime = record.nFileTime;
    settings.bConnectHead1 = record.bConnectHead1;
    settings.bConnectHead2 = record.bConnectHead2;
    settings.bPixelFill = false;
    settings.bGraphXY = record.bGraphXY != 0;
    settings.bAutoConnect = record.bAutoConnect != 0;
    settings.bAutoArchive = record.bAutoArchive != 0;
    settings.bDebugMessages = record.bDebugMessages != 0;
    settings.bInternalFlag1 = true;
    settings.bInternalFlag2 = true;
    // A record that never held a speed has a zero byte here: the default applies.
    settings.eReplaySpeed = IsReplaySpeed(record.nReplaySpeed)
                                ? static_cast<ReplaySpeed>(record.nReplaySpeed)
                                : DEFAULT_REPLAY_SPEED;
}

ConfigReadResult ReadConfigFile(const std::string& strNativePath, ConfigRecord& record,
                                std::size_t* pnBytesRead, int* pnReadError)
{
    std::FILE* pFile = std::fopen(strNativePath.c_str(), "rb");
    if (pFile == nullptr)
        return ConfigReadResult::OpenFailed;
    ConfigRecordBytes bytes;
    errno = 0;
    const std::size_t nRead = std::fread(bytes.data(), 1, bytes.size(), pFile);
    const int nReadError = std::ferror(pFile) != 0 ? errno : 0;
    std::fclose(pFile);
    if (pnBytesRead != nullptr)
        *pnBytesRead = nRead;
    if (pnReadError != nullptr)
        *pnReadError = nReadError;
    if (nRead != bytes.size())
        return ConfigReadResult::ShortFile;
    record = ConfigRecordFromBytes(bytes);
    return ConfigReadResult::Read;
}

std::string KeepFileAside(const std::string& strNativePath, int& nError)
{
    nError = 0;
    for (int nSuffix = 0; nSuffix <= MAX_KEPT_FILE_SUFFIX; ++nSuffix)
    {
        std::string strKept = strNativePath + ".bad";
        if (nSuffix > 0)
            strKept += "." + std::to_string(nSuffix);
        // The name is taken only when it is free, in one step: a file kept earlier, or one
        // another process puts there meanwhile, is never replaced.
        if (::renameat2(AT_FDCWD, strNativePath.c_str(), AT_FDCWD, strKept.c_str(),
                        RENAME_NOREPLACE) == 0)
            return strKept;
        if (errno == EEXIST)
            continue;
        if (errno != EINVAL && errno != ENOSYS)
        {
            nError = errno;
            return std::string();
        }
        // A file system that cannot refuse to replace: look first, then move.
        struct stat info;
        if (::lstat(strKept.c_str(), &info) == 0)
            continue;
        if (::rename(strNativePath.c_str(), strKept.c_str()) == 0)
            return strKept;
        nError = errno;
        return std::string();
    }
    nError = EEXIST;
    return std::string();
}

ConfigWriteResult WriteConfigFile(const std::string& strNativePath, const ConfigRecord& record)
{
    // Keep the old file's permissions; a new file is readable by everyone, writable by its user.
    mode_t nMode = 0644;
    struct stat oldInfo;
    if (::stat(strNativePath.c_str(), &oldInfo) == 0 && S_ISREG(oldInfo.st_mode))
        nMode = oldInfo.st_mode & 07777;

    std::string strTemporary = strNativePath + ".XXXXXX";
    const int fd = ::mkstemp(strTemporary.data());
    if (fd < 0)
        return ConfigWriteResult::OpenFailed;

    const ConfigRecordBytes bytes = ConfigRecordToBytes(record);
    bool bWritten =
        ::fchmod(fd, nMode) == 0 && WriteAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    int nError = bWritten ? 0 : errno;
    if (::close(fd) != 0 && bWritten)
    {
        bWritten = false;
        nError = errno;
    }
    if (bWritten && ::rename(strTemporary.c_str(), strNativePath.c_str()) != 0)
    {
        bWritten = false;
        nError = errno;
    }
    if (!bWritten)
    {
        ::unlink(strTemporary.c_str());
        errno = nError; // why the write failed, not what the clean-up did
        return ConfigWriteResult::WriteFailed;
    }

    // Make the rename itself durable; a failure here loses nothing that was not already lost.
    const int fdFolder = ::open(FolderOf(strNativePath).c_str(), O_RDONLY | O_DIRECTORY);
    if (fdFolder >= 0)
    {
        ::fsync(fdFolder);
        ::close(fdFolder);
    }
    return ConfigWriteResult::Written;
}

// The log pointer is kept as given and must stay valid for as long as this object logs; with a
// null pointer, Log drops its messages.
Configuration::Configuration(MessageLog* pLog, std::string strFilePath)
    : m_pLog(pLog), m_strFilePath(std::move(strFilePath))
{
}

// The function is called when a folder cannot be created for lack of access. It may be left unset,
// in which case that failure shows only in the result.
void Configuration::SetMessageBox(std::function<void(std::string_view)> fnMessageBox)
{
    m_fnMessageBox = std::move(fnMessageBox);
}

void Configuration::Log(std::string_view strMessage, LogLevel level)
{
    if (m_pLog != nullptr)
        m_pLog->LogMessage(strMessage, level);
}

bool Configuration::LoadConfiguration(ConfigurationSettings& settings)
{
    const std::string strNative = NativePath(m_strFilePath);
    const std::string strShown = ShownPath(m_strFilePath);
    ConfigRecord record = MakeZeroConfigRecord();
    std::size_t nBytesRead = 0;
    int nReadError = 0;
    const ConfigReadResult result = ReadConfigFile(strNative, record, &nBytesRead, &nReadError);
    const int nOpenError = errno;
    bool bRead = false;
    if (result == ConfigReadResult::OpenFailed)
    {
        const std::string strWarning =
            FormatText(texts::CONFIG_OPEN_FOR_READING_FAILED_FORMAT, strShown.c_str());
        // No file is a first start; a file that is there but cannot be read is someone's, and
        // must not be replaced by what this run saves.
        if (IsNoFileError(nOpenError))
            Log(strWarning, LogLevel::Warning);
        else
            KeepUnusableFile(strNative, strWarning, ErrorText(nOpenError));
    }
    else
    {
        Log(std::string(texts::READING_CONFIG_LEAD) + strShown, LogLevel::Info);
        if (result == ConfigReadResult::ShortFile)
        {
            KeepUnusableFile(strNative, std::string(texts::CONFIG_READ_FAILED) + " --> " + strShown,
                             nReadError != 0
                                 ? ErrorText(nReadError)
                                 : FormatText("%zu of %zu bytes", nBytesRead, CONFIG_RECORD_SIZE));
        }
        else if (const std::string strForeign = ForeignConfigRecordReason(record);
                 !strForeign.empty())
        {
            KeepUnusableFile(strNative,
                             "ERROR - Configuration file " + strShown + " is not a configuration",
                             strForeign);
        }
        else
        {
            bRead = true;
            if (settings.bDebugMessages) // the flag as it is before this record is applied
                Log(texts::CONFIG_READ, LogLevel::Info);
        }
    }

    if (bRead)
    {
        // A value that no dialog would have stored is corrected as the dialog would.
        CorrectLoadedRecord(record, m_pLog);
        ApplyConfigRecord(record, settings);
    }
    else
    {
        settings = MakeDefaultSettings();
    }
    settings.nWindowLeft = 0;
    settings.nWindowTop = 0;
    settings.nWindowWidth = 0;
    settings.nWindowHeight = 0;

    // A relative folder would be taken from wherever the console was started, and created
    // there: the default folder is used instead, and saved at the close.
    if (!IsAbsoluteDataFolder(settings.strDataFolder))
    {
        const std::string strDefault = MakeDefaultSettings().strDataFolder;
        Log(FormatText("%s --> %s; using %s", DATA_FOLDER_NOT_ABSOLUTE_MESSAGE,
                       settings.strDataFolder.empty() ? "(none)"
                                                      : ShownPath(settings.strDataFolder).c_str(),
                       ShownPath(strDefault).c_str()),
            LogLevel::Error);
        settings.strDataFolder = strDefault;
    }

    bool bFolders = CreateFolderPath(settings.strDataFolder, true);
    if (bFolders)
        bFolders = CreateFolderPath(settings.strDataFolder + "/" + settings.strJobFolder, true);
    if (!bFolders)
        Log(std::string(texts::ARCHIVE_FOLDERS_FAILED) + " --> " + m_strFolderError,
            LogLevel::Error);
    return bRead;
}

void Configuration::KeepUnusableFile(const std::string& strNativePath, const std::string& strError,
                                     const std::string& strCause)
{
    int nError = 0;
    const std::string strKept = KeepFileAside(strNativePath, nError);
    if (!strKept.empty())
        Log(strError + " (" + strCause + "); kept as " + ShownPath(strKept) +
                ", starting from the defaults",
            LogLevel::Error);
    else
        Log(strError + " (" + strCause + "); it could not be kept aside (" + ErrorText(nError) +
                ") and is not replaced, starting from the defaults",
            LogLevel::Error);
}

bool Configuration::SaveConfiguration(ConfigurationSettings& settings, int32_t nLeft, int32_t nTop,
                                      int32_t nWidth, int32_t nHeight)
{
    if (nWidth != 0 && nHeight != 0)
    {
        settings.nWindowLeft = nLeft;
        settings.nWindowTop = nTop;
        settings.nWindowWidth = nWidth;
        settings.nWindowHeight = nHeight;
    }

    ConfigRecord record = MakeConfigRecord(settings);
    CorrectConfigRecord(record);

    const std::string strNative = NativePath(m_strFilePath);
    const std::string strShown = ShownPath(m_strFilePath);
    // A file there that is no configuration is the only copy of whatever it is: loading moves
    // it aside, and when that failed it stays as it is.
    if (const std::string strProblem = UnusableFileCause(strNative); !strProblem.empty())
    {
        Log(std::string(texts::WRITING_CONFIG_LEAD) + strShown, LogLevel::Info);
        Log(std::string(texts::CONFIG_WRITE_FAILED) + " --> " + strShown +
                " holds no configuration (" + strProblem + ") and is not replaced",
            LogLevel::Error);
        return false;
    }

    const ConfigWriteResult result = WriteConfigFile(strNative, record);
    const int nError = errno;
    if (result == ConfigWriteResult::OpenFailed)
    {
        Log(std::string(texts::CONFIG_OPEN_FOR_WRITING_FAILED_LEAD) + strShown, LogLevel::Warning);
        return false;
    }
    Log(std::string(texts::WRITING_CONFIG_LEAD) + strShown, LogLevel::Info);
    if (result != ConfigWriteResult::Written)
    {
        Log(std::string(texts::CONFIG_WRITE_FAILED) + " --> " + strShown + " (" +
                ErrorText(nError) + ")",
            LogLevel::Error);
        return false;
    }
    Log(texts::CONFIG_WROTE, LogLevel::Info);
    return true;
}

bool Configuration::CreateFolderPath(const std::string& strPath, bool bCreate)
{
    m_strFolderError.clear();
    // An empty path names no folder (not the file system's root).
    if (strPath.empty())
    {
        m_strFolderError = "(no folder)";
        return false;
    }
    if (IsFolder(NativePath(strPath)))
        return true;
    if (!bCreate || strPath.find_first_of("\\/") == std::string::npos)
    {
        m_strFolderError = FolderError(strPath, FolderErrno(NativePath(strPath)));
        return false;
    }

    // Walk the components from the first one, creating each folder that is missing. The walk
    // uses the composed text, so a drive "C:" is the first component and always exists.
    std::string strDirectory = strPath;
    std::string strSubDirectory;
    bool bSuccess = true;
    while (bSuccess && !strDirectory.empty())
    {
        const std::size_t nSeparator = strDirectory.find_first_of("\\/");
        strSubDirectory += strDirectory.substr(0, nSeparator);
        const std::string strNative = NativePath(strSubDirectory);
        if (!IsFolder(strNative))
        {
            const int nMkdirError = ::mkdir(strNative.c_str(), 0777) == 0 ? 0 : errno;
            // A folder made by someone else meanwhile is as good as one made here.
            if (nMkdirError != 0 && !(nMkdirError == EEXIST && IsFolder(strNative)))
            {
                // Something that is no folder stands in the way.
                const int nError = nMkdirError == EEXIST ? ENOTDIR : nMkdirError;
                m_strFolderError = FolderError(strSubDirectory, nError);
                // A refusal of the file system, whatever its reason, is access denied.
                if (nError == EACCES || nError == EPERM || nError == EROFS)
                {
                    if (m_fnMessageBox)
                        m_fnMessageBox(std::string(texts::ACCESS_DENIED_FOLDER) + " --> " +
                                       m_strFolderError);
                }
                bSuccess = false;
            }
        }
        if (bSuccess)
        {
            strSubDirectory += "\\";
            strDirectory = nSeparator == std::string::npos ? std::string()
                                                           : strDirectory.substr(nSeparator + 1);
        }
    }
    return bSuccess;
}
