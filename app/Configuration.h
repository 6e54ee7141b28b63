#pragma once
// Loading and saving of the operator settings in the configuration file, and the check of the
// archive folders that loading performs. Runs on the user-interface thread only.

#include "app/ConfigRecord.h"
#include "app/ConfigurationSettings.h"
#include "common/Constants.h"
#include "transport/LogLevel.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class MessageLog;

// 200 ps segments covering the round trip to fMaxRange in water (index 1.341006), truncated
// toward zero and kept to 16 bits; a non-finite range gives 0. 10.0 m gives 447.
uint16_t ComputeSegmentCount(float fMaxRange);

// Raw intensity counts to percent of full scale as the operator sees it: 100 x raw / 27000 + 0.49
// (formatted with no decimals, or truncated to whole percent).
double RawIntensityToPercent(uint16_t nRaw);

// Raw intensity counts to whole percent of full scale: trunc(100 x raw / 27000 + 0.49).
int32_t IntensityPercentFromRaw(uint16_t nRaw);

// Whole percent to raw counts: trunc(percent / 100 x 27000 + 0.49), kept to 16 bits.
uint16_t IntensityRawFromPercent(int32_t nPercent);

// The settings with the defaults, derived in their order: graph range from the processing
// range, the cross-track limits from the graph range, profile points from the points per LOS.
ConfigurationSettings MakeDefaultSettings();

// The record built from the settings as saving writes it, before its two corrections: intensity
// limits in percent, texts zero-terminated (a text longer than 255 characters is cut to 255),
// "Enable Pixel Fill" 0, boxes 1 or 0, the reserved bytes from the internal flags.
ConfigRecord MakeConfigRecord(const ConfigurationSettings& settings);

// Saving's corrections of the record only: an operation mode below 0 becomes 0 and above 1
// becomes 1 (every replay state is stored as Replay); a file time below 10 or above 600 s
// becomes 60.
void CorrectConfigRecord(ConfigRecord& record);

// Takes a record read from the file into the settings as loading does: values as stored,
// intensities from percent, texts up to their first zero, "Enable Pixel Fill" cleared, the
// internal flags set, nSegmentCount computed from fMaxRange.
void ApplyConfigRecord(const ConfigRecord& record, ConfigurationSettings& settings);

enum class ConfigWriteResult
{
    Written,
    OpenFailed, // the temporary file could not be created (folder missing, no permission)
    WriteFailed // writing, flushing or replacing the old file failed; the old file is unchanged
};

// Writes the record to a temporary file in the same folder and renames it over the file, so
// that a failed write never leaves a short file behind. strNativePath is a file system path.
// After a failure errno tells why.
ConfigWriteResult WriteConfigFile(const std::string& strNativePath, const ConfigRecord& record);

enum class ConfigReadResult
{
    Read,
    OpenFailed,
    ShortFile // fewer than 1628 bytes
};

// Reads the first 1628 bytes of the file into record; later bytes are never read. On failure
// the record is left as it was; after OpenFailed errno tells why. pnBytesRead, when given,
// receives the number of bytes that arrived (at most 1628), and pnReadError the error of a read
// that failed (0 when the file simply ended).
ConfigReadResult ReadConfigFile(const std::string& strNativePath, ConfigRecord& record,
                                std::size_t* pnBytesRead = nullptr, int* pnReadError = nullptr);

// Where a file that is not a configuration is kept: "<file>.bad", or "<file>.bad.1",
// "<file>.bad.2" ... up to this suffix when those names are taken, so that no file kept before
// is ever replaced.
inline constexpr int MAX_KEPT_FILE_SUFFIX = 999;

// Moves the file at strNativePath to the first free name of those above (never over an existing
// file). Returns the new native path, or empty with nError set when the file could not be moved.
std::string KeepFileAside(const std::string& strNativePath, int& nError);

// Prefix of the error for a data folder that is not absolute ("Survey/A" would lie wherever the
// console was started), where it is loaded and where it is chosen.
inline constexpr const char* DATA_FOLDER_NOT_ABSOLUTE_MESSAGE =
    "ERROR - The data folder must be an absolute folder";

class Configuration
{
public:
    // strFilePath: the configuration file in its composed form ("C:\..." or a native path); it
    // is logged as given and turned into a native path for the file system. pLog may be null.
    explicit Configuration(MessageLog* pLog, std::string strFilePath = CFG_FILE_PATH);
    Configuration(const Configuration&) = delete;
    Configuration& operator=(const Configuration&) = delete;

    // Shows a message box with the text (access denied while creating a folder). Without one
    // the text is only ignored; the folder check still reports its failure in the log.
    void SetMessageBox(std::function<void(std::string_view)> fnMessageBox);

    // Reads the file into settings (every value no dialog would store corrected and logged, see
    // CorrectLoadedRecord), or sets the defaults, then checks (and creates) the data and job
    // folders. True when a complete record was read and is a configuration; false means a first
    // start (the defaults). A file that is there but is no configuration (it cannot be opened,
    // is short, or is foreign: ForeignConfigRecordReason) is kept aside with KeepFileAside, with
    // one error line naming it, before saving could replace it. A data folder that is not
    // absolute is refused with an error and the default one is used. The window rectangle is
    // reset to 0.
    bool LoadConfiguration(ConfigurationSettings& settings);

    // Keeps the window rectangle when width and height are both non-zero, then writes the
    // record built from settings. True when the whole record was written. A file at the path
    // that is no configuration (loading could not keep it aside) is never replaced.
    bool SaveConfiguration(ConfigurationSettings& settings, int32_t nLeft, int32_t nTop,
                           int32_t nWidth, int32_t nHeight);

    // True when strPath (composed or native) names an existing folder or, with bCreate, once
    // its missing components have been created. A path without any "\" or "/" is never created.
    // The process's working directory is never changed. A refusal of the file system shows
    // "ERROR - Access denied, cannot create directory! --> <folder> (<reason>)".
    bool CreateFolderPath(const std::string& strPath, bool bCreate);

    // The folder that made the last CreateFolderPath fail and why, as people read it
    // ("~/Data/Job (Permission denied)"); empty after a success.
    const std::string& GetFolderError() const { return m_strFolderError; }

private:
    void Log(std::string_view strMessage, LogLevel level);
    // Moves the unusable file aside and says so in one error line: strError is the line up to
    // the cause, strCause why the file is unusable.
    void KeepUnusableFile(const std::string& strNativePath, const std::string& strError,
                          const std::string& strCause);

    MessageLog* m_pLog;
    std::string m_strFilePath;
    std::function<void(std::string_view)> m_fnMessageBox;
    std::string m_strFolderError;
};
