#include "app/Console.h"

#include "archive/ArchiveStore.h"
#include "comm/CommSubsystem.h"
#include "common/ConsoleTexts.h"
#include "common/NativePath.h"
#include "common/TextFormat.h"
#include "services/ConsoleServices.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

namespace
{

// What the heads' refractive index is taken to be while no control channel reports one.
constexpr double DEFAULT_REFRACTIVE_INDEX = 1.34;

} // namespace

Console::Console(ConsoleServices& services) : Console(services, Options()) {}

Console::Console(ConsoleServices& services, Options options)
    : m_services(services), m_options(std::move(options)),
      m_pLog(m_options.strLogPathPrefix.empty()
                 ? std::make_unique<StatusLog>()
                 : std::make_unique<StatusLog>(m_options.strLogPathPrefix))
{
}

Console::~Console()
{
    Stop();
}

void Console::Log(const std::string& strMessage, LogLevel level)
{
    m_pLog->LogMessage(strMessage, level);
}

bool Console::Start(bool bConnectHead1, bool bConnectHead2)
{
    if (m_bStarted || m_bStopped)
        return false;
    m_bStarted = true;

    Log(FormatText(texts::VERSION_FORMAT, VERSION_MAJOR, VERSION_MINOR), LogLevel::Info);
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    Log(FormatText(texts::STARTED_AT_FORMAT, utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                   utc.tm_hour, utc.tm_min, utc.tm_sec),
        LogLevel::Info);
    // The lines above went to the day's file, or tell why they could not.
    if (const int nFileError = m_pLog->GetFileError(); nFileError != 0)
        Log("ERROR - Cannot write the status log " + ShownPath(m_pLog->GetLogFileName()) + ": " +
                std::generic_category().message(nFileError),
            LogLevel::Error);
    else
        Log(std::string(texts::LOGGING_STATUS_LEAD) + ShownPath(m_pLog->GetLogFileName()),
            LogLevel::Info);

    const bool bDebugMessages = m_services.IsDebugMessages();
    // POSIX sockets need no start-up.
    if (bDebugMessages)
        Log(std::string(texts::SOCKETS_STARTED), LogLevel::Info);

    if (bDebugMessages)
        Log(std::string(texts::CREATING_SOCKETS), LogLevel::Info);
    m_pArchiveCloser = std::make_unique<ArchiveCloser>(m_pLog.get());
    // Without its thread, every close is done by the thread that closes the file, as before.
    m_pArchiveCloser->Start();
    m_pArchiveStore = std::make_unique<ArchiveStore>(m_services, m_options.fnOpenFile);
    m_pArchiveStore->SetCloser(m_pArchiveCloser.get());
    m_pArchiveWriter = std::make_unique<ArchiveWriter>(
        *m_pLog, m_services, *m_pArchiveStore, m_calibrations, m_options.fnFreeSpace,
        ArchiveWriter::FLUSH_INTERVAL, ArchiveWriter::MASTER_SILENCE,
        m_options.freeSpaceCheckInterval, m_options.syncInterval);
    m_pArchiveStore->SetScanLineCounts(m_pArchiveWriter.get());
    // The console owns the archive switch: it names the files and switches archiving off after a
    // failure itself; the services are only told.
    m_pArchiveWriter->SetFileNaming([this](const TimeStamp& time)
                                    { return NameArchiveFile(time); });
    m_pArchiveWriter->SetSwitchOff([this] { SwitchOffAfterFailure(); });
    ScanLineIntake* pIntake1 = m_options.bFeedDisplays ? &m_display1 : nullptr;
    ScanLineIntake* pIntake2 = m_options.bFeedDisplays ? &m_display2 : nullptr;
    m_pComm = std::make_unique<CommSubsystem>(
        *m_pLog, m_services, m_calibrations, pIntake1,
        pIntake1 != nullptr ? &m_semDisplay1 : nullptr, pIntake2,
        pIntake2 != nullptr ? &m_semDisplay2 : nullptr, m_options.commTiming);
    m_pComm->SetArchiveSink(m_pArchiveWriter.get());
    m_pComm->SetIntegrityCounters(&m_integrity);
    m_pArchiveWriter->SetIntegrityCounters(&m_integrity);
    // The header's counts are the scan lines each head decoded since the last close.
    m_pArchiveWriter->UseChannelCounts(m_pComm.get());
    m_pReplay = std::make_unique<ReplayReader>(
        *m_pLog, m_services, *m_pArchiveStore, &m_pComm->GetScanLineFanOut(1),
        &m_pComm->GetScanLineFanOut(2), m_options.replayTiming);
    m_pComm->SetReplayControl(m_pReplay.get());
    const bool bReplayStarted = m_pReplay->Start();
    ChooseArchiveMaster(bConnectHead1, bConnectHead2);
    if (bDebugMessages)
        Log(std::string(texts::SOCKETS_CREATED), LogLevel::Info);
    return bReplayStarted;
}

bool Console::CreateFolders(const std::string& strConfigFile)
{
    const std::filesystem::path configFolder =
        std::filesystem::path(NativePath(strConfigFile)).parent_path();
    const std::filesystem::path logFolder =
        std::filesystem::path(NativePath(m_pLog->GetLogPathPrefix())).parent_path();
    // All folders first, then the lines: a line logged before the log's folder exists would
    // reach the window but not the day file.
    std::vector<std::pair<std::string, LogLevel>> lines;
    for (const std::filesystem::path& folder : {configFolder, logFolder})
    {
        std::error_code error;
        if (folder.empty() || std::filesystem::is_directory(folder, error))
            continue;
        if (std::filesystem::create_directories(folder, error))
            lines.emplace_back("Created folder --> " + ShownPath(folder.string()), LogLevel::Info);
        else
            lines.emplace_back("ERROR - Unable to create folder --> " + ShownPath(folder.string()) +
                                   " (" + error.message() + ")",
                               LogLevel::Error);
    }
    for (const auto& [strLine, level] : lines)
        Log(strLine, level);
    return std::none_of(lines.begin(), lines.end(),
                        [](const auto& line) { return line.second == LogLevel::Error; });
}

void Console::Stop()
{
    m_bStopped = true;
    if (m_pReplay)
        m_pReplay->Stop();
    if (m_pComm)
        m_pComm->Shutdown();
    // Every thread has ended: a file a data thread opened after the switch-off is closed here,
    // with its counts.
    if (m_pArchiveStore)
    {
        SemaphoreLock lock(m_pArchiveStore->GetArchiveLock());
        if (m_pArchiveStore->HasArchiveFile())
            m_pArchiveStore->CloseArchive(true);
    }
    // No file is left unsynced or without its counts when the console ends.
    if (m_pArchiveCloser)
        m_pArchiveCloser->Stop();
}

void Console::Connect(bool bConnectHead1, const std::string& strAddress1, bool bConnectHead2,
                      const std::string& strAddress2)
{
    if (!m_pComm)
        return;
    ChooseArchiveMaster(bConnectHead1, bConnectHead2);
    m_pComm->Initialize(bConnectHead1, strAddress1, bConnectHead2, strAddress2);
}

void Console::ChooseArchiveMaster(bool bConnectHead1, bool bConnectHead2)
{
    if (!m_pComm || (!bConnectHead1 && !bConnectHead2))
        return;
    // The writer changes the master under the archive lock itself.
    m_pComm->SetArchiveMaster(bConnectHead1 ? 1 : 2);
}

void Console::SetArchive(bool bEnable, bool bFoldersChosen)
{
    std::lock_guard<std::mutex> lock(m_archiveSwitchMutex);
    // The operator's request: a failure of the archive no longer holds archiving off.
    if (bEnable && m_pArchiveWriter)
        m_pArchiveWriter->ReleaseArchiveHold();
    SwitchArchive(bEnable, bFoldersChosen);
}

void Console::RestoreArchive(bool bFoldersChosen)
{
    std::lock_guard<std::mutex> lock(m_archiveSwitchMutex);
    // The writer holds archiving off from the failure on, before it asks for the switch-off
    // (which waits for this lock): a request that sees no hold is followed by that switch-off.
    if (m_pArchiveWriter && m_pArchiveWriter->IsArchiveHeldOff())
        return;
    SwitchArchive(true, bFoldersChosen);
}

void Console::SwitchArchive(bool bEnable, bool bFoldersChosen)
{
    // While closing, nothing switches archiving on again (a manager finishing a reconnect).
    if (m_bClosing.load())
        bEnable = false;
    bool bResult = bEnable;
    if (bEnable && !bFoldersChosen)
    {
        bResult = false;
        Log(std::string(texts::ARCHIVE_FOLDERS_NOT_CHOSEN), LogLevel::Error);
    }
    if (m_pArchiveStore)
        m_pArchiveStore->SetArchiveEnabled(bResult);
    if (m_pArchiveWriter)
        m_pArchiveWriter->SetArchive(bResult);
}

std::string Console::NameArchiveFile(const TimeStamp& time)
{
    m_services.MakeArchiveFileName(&time);
    std::string strPath = m_services.GetArchiveFilePath();
    std::lock_guard<std::mutex> lock(m_archiveNameMutex);
    m_strArchiveFilePath = strPath;
    return strPath;
}

std::string Console::GetArchiveFilePath() const
{
    std::lock_guard<std::mutex> lock(m_archiveNameMutex);
    return m_strArchiveFilePath;
}

void Console::SwitchOffAfterFailure()
{
    {
        std::lock_guard<std::mutex> lock(m_archiveSwitchMutex);
        SwitchArchive(false, true);
    }
    m_services.ArchiveSwitchedOff();
}

bool Console::IsArchiveEnabled() const
{
    return m_pArchiveStore && m_pArchiveStore->IsArchiveEnabled();
}

OperationMode Console::SetReplayMode(OperationMode mode, const std::string& strReplayFile)
{
    return m_pComm ? m_pComm->SetReplayMode(mode, strReplayFile) : mode;
}

void Console::ResetReplayedBytes()
{
    if (m_pComm)
        m_pComm->ResetReplayedBytes();
}

void Console::SeekReplay(int nPercent)
{
    if (m_pComm)
        m_pComm->SeekReplay(nPercent);
}

void Console::SendGuiConfig(const uint8_t* pConfig1, const uint8_t* pConfig2)
{
    if (m_pComm)
        m_pComm->SendGuiConfig(pConfig1, pConfig2);
}

void Console::BeginClose()
{
    m_bClosing.store(true);
    if (!m_pArchiveStore)
        return;
    // Archiving off first, so that no data thread opens a new file behind the close.
    bool bOpen = false;
    {
        SemaphoreLock lock(m_pArchiveStore->GetArchiveLock());
        bOpen = m_pArchiveStore->HasArchiveFile();
    }
    if (bOpen)
        Log(std::string(texts::CLOSING_ARCHIVE_LEAD) + ShownPath(GetArchiveFilePath()),
            LogLevel::Info);
    // The writer hands the file to the closer with its counts; a file a data thread still opened
    // is closed by Stop once every thread has ended, and Stop waits for both closes.
    SetArchive(false, true);
}

bool Console::CheckFreeSpace(const std::string& strDataFolder)
{
    const std::string strFolder = NativePath(strDataFolder);
    uint64_t nFree = 0;
    const bool bKnown = m_options.fnFreeSpace ? m_options.fnFreeSpace(strFolder, nFree)
                                              : ArchiveWriter::QueryFreeSpace(strFolder, nFree);
    // Unknown free space counts as too little.
    if (bKnown && ArchiveWriter::IsEnoughFreeSpace(nFree))
        return true;
    Log(ArchiveWriter::FreeSpaceMessage(strFolder, bKnown, nFree), LogLevel::Error);
    return false;
}

void Console::CopyHeadStatus()
{
    if (m_pComm)
        m_pComm->GetHeadStatus(m_sensorStatus1, m_sensorStatus2);
}

const NRSensorStatus& Console::GetHeadStatus(int nHead) const
{
    return nHead == 1 ? m_sensorStatus1 : m_sensorStatus2;
}

double Console::GetWaterRefractiveIndex()
{
    SemaphoreLock lock(m_semStatus);
    if (m_sensorStatus1.nControlConnection != 0)
        return m_sensorStatus1.fRefractiveIndex;
    if (m_sensorStatus2.nControlConnection != 0)
        return m_sensorStatus2.fRefractiveIndex;
    return DEFAULT_REFRACTIVE_INDEX;
}
