#include "app/ReplaySession.h"

#include "app/ArchiveNaming.h"
#include "app/ConsoleActions.h"
#include "app/ConsoleListener.h"
#include "app/ConsoleModel.h"
#include "app/ConsoleSettings.h"
#include "app/ReplayDrive.h"
#include "common/ConsoleTexts.h"
#include "common/NativePath.h"
#include "transport/LogLevel.h"
#include "transport/MessageLog.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

ReplaySession::ReplaySession(ConsoleModel& model, ConsoleSettings& settings,
                             const ConsoleLinks& links)
    : m_model(model), m_settings(settings), m_links(links)
{
}

void ReplaySession::Log(const std::string& strMessage, LogLevel level) const
{
    if (m_links.pLog != nullptr)
    {
        m_links.pLog->LogMessage(strMessage, level);
    }
}

void ReplaySession::LogIfDebug(const std::string& strMessage) const
{
    if (m_settings.IsDebugMessages())
    {
        Log(strMessage, LogLevel::Info);
    }
}

void ReplaySession::ShowModeControls() const
{
    if (m_links.pListener != nullptr)
    {
        m_links.pListener->ShowModeControls();
    }
}

void ReplaySession::EnterMode(OperationMode mode)
{
    m_settings.SetOperationMode(mode);
    if (m_links.pActions != nullptr)
    {
        // One mode for the whole console: where the replay could not go (a file that does not
        // open), the panel shows the mode the core is in.
        m_settings.SetOperationMode(m_links.pActions->SetOperationMode(mode));
    }
}

void ReplaySession::DriveMode(OperationMode mode)
{
    m_settings.SetOperationMode(mode);
    if (m_links.pReplay != nullptr)
    {
        // Where the reader could not go (a file that does not open), the panel shows the mode
        // the core is in.
        m_settings.SetOperationMode(
            m_links.pReplay->SetReplayMode(mode, m_settings.GetReplayFile()));
    }
}

void ReplaySession::Live()
{
    m_settings.SetOperationMode(OperationMode::Live);
    Log(std::string(texts::LIVE_MODE_ON), LogLevel::Info);
    if (m_links.pListener != nullptr)
    {
        m_links.pListener->ShowModeEntered(OperationMode::Live);
    }
    ShowModeControls();
    ConsoleActions* pActions = m_links.pActions;
    if (pActions != nullptr)
    {
        pActions->SetOperationMode(OperationMode::Live);
    }
    // Once the replay reader has left replay, so that a replayed time is never shown as live.
    m_model.ClearHeadTimes();
    if (pActions == nullptr)
    {
        return;
    }
    if (m_links.pListener != nullptr)
    {
        m_links.pListener->EnableDisplaysTimerRedraw();
    }
    // "Auto Archive" is the archive switch of Live.
    if (m_settings.IsAutoArchive())
    {
        m_model.EnableArchiving(true);
    }
    if (!pActions->IsSystemOK())
    {
        m_model.ConnectIfLive();
    }
    pActions->UpdateGraphTitles();
}

void ReplaySession::Replay()
{
    const OperationMode previous = m_settings.ExchangeOperationMode(OperationMode::Stopped);
    m_model.EnableArchiving(false);
    if (previous != OperationMode::Stopped)
    {
        if (m_links.pActions != nullptr)
        {
            m_links.pActions->SetOperationMode(OperationMode::Stopped);
        }
        Log(std::string(texts::REPLAY_MODE_ON), LogLevel::Info);
        if (m_links.pListener != nullptr)
        {
            m_links.pListener->ShowModeEntered(OperationMode::Stopped);
        }
        if (m_links.pActions != nullptr)
        {
            m_links.pActions->ResetReplayedBytes();
        }
        ShowModeControls();
    }
    if (m_links.pActions != nullptr)
    {
        m_links.pActions->UpdateGraphTitles();
    }
}

void ReplaySession::ChooseReplayFile(const std::string& strReplayFile)
{
    m_settings.SetReplayFile(strReplayFile);
    if (m_links.pListener != nullptr)
    {
        m_links.pListener->ShowReplayFileChosen(strReplayFile);
    }
}

void ReplaySession::Start()
{
    const std::string strReplayFile = m_settings.GetReplayFile();
    if (strReplayFile.empty())
    {
        Log(std::string(texts::SELECT_REPLAY_FILE), LogLevel::Error);
        return;
    }
    EnterMode(OperationMode::Started);
    m_settings.SetReplayFileSize(GetFileSizeBytes(strReplayFile));
    ShowModeControls();
}

void ReplaySession::Stop()
{
    LogIfDebug(std::string(texts::REPLAY_STOPPED));
    EnterMode(OperationMode::Stopped);
    ShowModeControls();
}

void ReplaySession::Resume()
{
    LogIfDebug(std::string(texts::REPLAY_RESUMED));
    EnterMode(OperationMode::Resumed);
    ShowModeControls();
}

void ReplaySession::Reposition(int nPercent)
{
    if (m_settings.IsLive())
    {
        return; // the slider belongs to the replay controls
    }
    LogIfDebug(std::string(texts::REPLAY_STOPPED));
    // The displays redraw on their timer before the reader changes its mode.
    if (m_links.pListener != nullptr)
    {
        m_links.pListener->EnableDisplaysTimerRedraw();
    }
    // The reader's steps go to the core: it leaves the replay for the seek and waits stopped,
    // with archiving off and the replayed bytes counted from the start again.
    DriveMode(OperationMode::Repositioned);
    const OperationMode previous = m_settings.ExchangeOperationMode(OperationMode::Stopped);
    m_model.EnableArchiving(false);
    if (previous != OperationMode::Stopped)
    {
        if (m_links.pReplay != nullptr)
        {
            m_links.pReplay->SetReplayMode(OperationMode::Stopped, m_settings.GetReplayFile());
        }
        Log(std::string(texts::REPLAY_MODE_ON), LogLevel::Info);
        if (m_links.pListener != nullptr)
        {
            m_links.pListener->ShowModeEntered(OperationMode::Stopped);
        }
        if (m_links.pReplay != nullptr)
        {
            m_links.pReplay->ResetReplayedBytes();
        }
        ShowModeControls();
    }
    // The window is asked only for its titles and its size; the graphs and clocks are cleared
    // first: the replay reader shows the line the seek lands on, and a head without a line
    // there shows no time from before the seek.
    if (m_links.pActions != nullptr)
    {
        m_links.pActions->UpdateGraphTitles();
    }
    m_model.ApplyGraphParameters();
    m_model.ClearHeadTimes();
    if (m_links.pReplay != nullptr)
    {
        m_links.pReplay->SeekReplay(nPercent);
    }
    // After the seek: a reader positioned inside the file offers RESUME, also after the end of
    // a replay.
    ShowModeControls();
    if (m_links.pListener != nullptr)
    {
        m_links.pListener->ShowReplayProgress(nPercent);
    }
}

bool ReplaySession::Step()
{
    // bStep is set only when the actions exist and the reader is not idle, so this check also
    // guards the dereference below.
    if (!GetReplayButtons().bStep)
    {
        return false;
    }
    return m_links.pActions->StepReplay();
}

void ReplaySession::FinishReplay(uint64_t nReplaySerial)
{
    if (m_links.pActions == nullptr || m_links.pActions->GetReplaySerial() != nReplaySerial)
    {
        return; // a replay that is no longer the current one
    }
    const OperationMode mode = m_settings.GetOperationMode();
    if (mode == OperationMode::Started || mode == OperationMode::Resumed)
    {
        // Said whether or not debug messages are on: the operator must know the file is done.
        Log("Replay finished --> " + ShownPath(m_settings.GetReplayFile()), LogLevel::Info);
        Stop();
    }
    else if (mode == OperationMode::Stopped)
    {
        ShowModeControls(); // the reader is idle now: START instead of RESUME and STEP
    }
}

void ReplaySession::SetReplaySpeed(ReplaySpeed eSpeed)
{
    m_settings.SetReplaySpeed(eSpeed);
    if (m_links.pActions != nullptr)
    {
        m_links.pActions->SetReplaySpeed(eSpeed);
    }
}

ReplaySpeed ReplaySession::GetReplaySpeed() const
{
    return m_settings.GetReplaySpeed();
}

std::string ReplaySession::GetReplayFileFolder() const
{
    std::error_code error;
    const std::string strDataFolder = m_settings.GetDataFolder();
    if (strDataFolder.empty())
    {
        return std::string();
    }
    if (!m_settings.GetJobFolder().empty())
    {
        const std::string strJobFolder = NativePath(m_settings.GetArchiveFolderPath());
        // The error_code overload returns false on a file system error instead of throwing, so an
        // unreadable job folder falls back to the data folder.
        if (std::filesystem::is_directory(strJobFolder, error))
        {
            return strJobFolder;
        }
    }
    const std::string strNativeDataFolder = NativePath(strDataFolder);
    return std::filesystem::is_directory(strNativeDataFolder, error) ? strNativeDataFolder
                                                                     : std::string();
}

int ReplaySession::GetProgressPercent() const
{
    const uint64_t nFileSize = m_settings.GetReplayFileSize();
    if (nFileSize == 0)
    {
        return 0;
    }
    const uint64_t nReplayed =
        m_links.pActions != nullptr ? m_links.pActions->GetReplayedBytes() : 0;
    // Computed in floating point, because an integer quotient would be 0 until the end. With 2 of
    // 3 bytes read, 66.67 is cut to 66; a count beyond the file size is capped at 100 before the
    // cast.
    const double dPercent = 100.0 * static_cast<double>(nReplayed) / static_cast<double>(nFileSize);
    return static_cast<int>(std::min(dPercent, 100.0));
}

ReplayButtons ReplaySession::GetReplayButtons() const
{
    ReplayButtons buttons;
    switch (m_settings.GetOperationMode())
    {
    case OperationMode::Stopped:
        // Missing actions count as an idle reader, so START is offered and STEP is not.
        if (m_links.pActions == nullptr || m_links.pActions->IsReplayIdle())
        {
            buttons.bStart = true;
        }
        else
        {
            buttons.bResume = true;
            buttons.bStep = true;
        }
        break;
    case OperationMode::Started:
        buttons.bStop = true;
        buttons.bRewindSlider = true;
        break;
    case OperationMode::Resumed:
        buttons.bStop = true;
        break;
    case OperationMode::Repositioned:
        buttons.bResume = true;
        break;
    case OperationMode::Live:
        break;
    }
    return buttons;
}
