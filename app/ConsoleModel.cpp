/*
 * Turns the operator's choices and the worker threads' reports into stored settings, calls to the
 * main window and the console, and updates of the view. A change usually takes the same path: it
 * is written to m_settings first, then passed to whichever links are present, then logged, so
 * whoever is called already reads the new value. Every link may be null, and the step that needs
 * it is then left out while the setting is still stored. New graph settings reach the displays
 * only through ApplyGraphParameters, under both display locks. The head clocks and archive notices
 * near the end are called by worker threads, so they rely on atomics and on the view posting its
 * own work.
 */
#include "app/ConsoleModel.h"

#include "app/ArchiveNaming.h"
#include "app/ArchiveSwitch.h"
#include "app/ConsoleActions.h"
#include "app/ConsoleListener.h"
#include "common/ConsoleTexts.h"
#include "common/Constants.h"
#include "common/NativePath.h"
#include "common/TextFormat.h"
#include "display/GraphModes.h"
#include "protocol/TimeStamp.h"
#include "transport/LogLevel.h"
#include "transport/MessageLog.h"

#include <filesystem>
#include <system_error>

ConsoleModel::ConsoleModel()
    : m_strConfigFile(CFG_FILE_PATH), m_scan(m_settings, m_links),
      m_replay(*this, m_settings, m_links)
{
    // -1 stands for "no clock shown". It differs from the second of any real time, so the first
    // stamp of each head always gets through to the view.
    for (auto& nSecond : m_nLastSecond)
    {
        nSecond.store(-1);
    }
}

// LoadConfiguration hands this function to the settings, so it has to be set before the load to be
// used there.
void ConsoleModel::SetMessageBox(std::function<void(std::string_view)> fnMessageBox)
{
    m_fnMessageBox = std::move(fnMessageBox);
}

// Writes at Info level only; errors in this class therefore go to m_links.pLog directly.
void ConsoleModel::Log(const std::string& strMessage) const
{
    if (m_links.pLog != nullptr)
    {
        m_links.pLog->LogMessage(strMessage, LogLevel::Info);
    }
}

void ConsoleModel::ShowLegendTexts(const std::string& strMin, const std::string& strMax)
{
    if (m_links.pListener != nullptr)
    {
        m_links.pListener->ShowLegendTexts(strMin, strMax);
    }
}

// ---------------------------------------------------------------------------------------------
// The configuration file

bool ConsoleModel::LoadConfiguration()
{
    // The result is only kept for the caller. Everything below runs whether or not the file could
    // be read, so that the view, the displays and the replay reader match the settings now in
    // force.
    const bool bRead = m_settings.Load(m_links.pLog, m_strConfigFile, m_fnMessageBox);
    const ConfigurationSettings settings = m_settings.GetSettings();
    if (m_links.pListener != nullptr)
    {
        m_links.pListener->ShowLoadedSettings();
    }
    if (ShowsIntensity(settings.eGraphType))
    {
        // The percent sign is passed as a character argument, so a value of 40 gives "40%". A
        // graph type that neither shows intensity nor is Range leaves the legend as it was.
        ShowLegendTexts(FormatText("%1.0f%c", IntensityPercent(settings.nMinIntensity), '%'),
                        FormatText("%1.0f%c", IntensityPercent(settings.nMaxIntensity), '%'));
    }
    else if (settings.eGraphType == GraphType::Range)
    {
        ShowLegendTexts(FormatText("%1.1fm", settings.fMinGraphRange),
                        FormatText("%1.1fm", settings.fMaxGraphRange));
    }

    // The debug-messages flag to the main window and both displays.
    const bool bDebug = m_settings.IsDebugMessages();
    if (m_links.pActions != nullptr)
    {
        m_links.pActions->SetDebugMessages(bDebug);
    }
    if (m_links.pListener != nullptr)
    {
        m_links.pListener->SetDisplaysDebugMessages(bDebug);
    }
    // The replay speed as saved, to the replay reader.
    if (m_links.pActions != nullptr)
    {
        // The reader keeps its own speed, so a loaded value has no effect on it until it is handed
        // over here.
        m_links.pActions->SetReplaySpeed(m_settings.GetReplaySpeed());
    }
    return bRead;
}

bool ConsoleModel::SaveConfiguration(int32_t nLeft, int32_t nTop, int32_t nWidth, int32_t nHeight)
{
    return m_settings.Save(m_links.pLog, m_strConfigFile, nLeft, nTop, nWidth, nHeight);
}

// ---------------------------------------------------------------------------------------------
// Connection and options

void ConsoleModel::ConnectIfLive()
{
    if (m_settings.IsLive() && m_links.pActions != nullptr)
    {
        m_links.pActions->GoLive();
    }
}

void ConsoleModel::SetAutoConnect(bool bEnable)
{
    m_settings.SetAutoConnect(bEnable);
    // Connecting leaves the graphs as they are.
    ConnectIfLive();
    Log(bEnable ? std::string(texts::AUTO_CONNECT_ENABLED) : "Auto-connect disabled");
}

void ConsoleModel::SetAutoArchive(bool bEnable)
{
    // Stored before the switch is moved, because RestoreArchiving reads this setting on a
    // reconnect: a check made from here on already sees the operator's new choice.
    m_settings.SetAutoArchive(bEnable);
    // The box is the archive switch in Live; in replay archiving is off anyway and the box
    // takes effect with the next "Live".
    if (m_settings.IsLive())
    {
        EnableArchiving(bEnable);
    }
    Log(bEnable ? std::string(texts::AUTO_ARCHIVE_ENABLED) : "Auto-archive disabled");
}

void ConsoleModel::SetDebugMessages(bool bEnable)
{
    m_settings.SetDebugMessages(bEnable);
    if (m_links.pActions != nullptr)
    {
        m_links.pActions->SetDebugMessages(bEnable);
    }
    if (m_links.pListener != nullptr)
    {
        m_links.pListener->SetDisplaysDebugMessages(bEnable);
    }
    Log(std::string(bEnable ? texts::DEBUG_MESSAGES_ENABLED : texts::DEBUG_MESSAGES_DISABLED));
}

void ConsoleModel::SetPixelFill(bool bEnable)
{
    m_settings.SetPixelFill(bEnable);
    if (m_links.pListener != nullptr)
    {
        // The displays get the flag first; ApplyGraphParameters then hands over the graph settings
        // and the window size under the display locks. Without actions only this first step
        // happens.
        m_links.pListener->SetDisplaysPixelFill(bEnable);
    }
    ApplyGraphParameters();
    Log(bEnable ? std::string(texts::PIXEL_FILL_ENABLED) : "Pixel fill disabled");
}

void ConsoleModel::SetGraphXY(bool bEnable)
{
    m_settings.SetGraphXY(bEnable);
    if (m_links.pListener != nullptr)
    {
        m_links.pListener->SetDisplaysGraphXY(bEnable);
    }
    ApplyGraphParameters();
    Log(bEnable ? std::string(texts::GRAPH_XY_ENABLED) : "Graph XY disabled");
}

void ConsoleModel::OpenDiagnostics()
{
    // The flag is only read here, not set. While it is set, a further request does nothing, so
    // there is no second dialog.
    if (!m_bStatusDialogOpen.load() && m_links.pActions != nullptr)
    {
        m_links.pActions->OpenEcStatusDialog();
    }
}

bool ConsoleModel::IsArchiveLampOn() const
{
    // Asks the console's switch and not the "Auto Archive" setting, so the lamp also goes off when
    // the console has stopped archiving after a failure while the box is still checked.
    return m_links.pArchive != nullptr && m_links.pArchive->IsArchiveEnabled();
}

// Off takes precedence over suspended: red when archiving is off, amber when it is on but the scan
// stop suspends it, green otherwise. Without actions a suspension cannot be known, and an enabled
// archive shows green.
LampColour ConsoleModel::GetArchiveLamp() const
{
    if (!IsArchiveLampOn())
    {
        return LampColour::Red;
    }
    return m_links.pActions != nullptr && m_links.pActions->IsArchiveSuspended()
               ? LampColour::Amber
               : LampColour::Green;
}

// Whether the head is selected is decided before bOk is looked at. With head 2 deselected,
// Head2Pps is gray even if bOk is true; with it selected, bOk chooses between green and red.
LampColour ConsoleModel::GetConnectionLamp(Indicator eIndicator, bool bOk) const
{
    bool bConnectHead1 = false;
    bool bConnectHead2 = false;
    m_settings.GetConnectFlags(bConnectHead1, bConnectHead2);
    // An indicator without a case below counts as selected, so its lamp follows bOk alone.
    bool bSelected = true;
    switch (eIndicator)
    {
    case Indicator::Head1Comm:
    case Indicator::Head1Pps:
    case Indicator::Head1Zda:
    case Indicator::Head1Ctd:
        bSelected = bConnectHead1;
        break;
    case Indicator::Head2Comm:
    case Indicator::Head2Pps:
    case Indicator::Head2Zda:
    case Indicator::Head2Ctd:
        bSelected = bConnectHead2;
        break;
    case Indicator::SensorOk:
        // One selected head is enough for the sensor lamp to be in use; it is gray only when
        // neither is selected.
        bSelected = bConnectHead1 || bConnectHead2;
        break;
    }
    if (!bSelected)
    {
        return LampColour::Gray;
    }
    return bOk ? LampColour::Green : LampColour::Red;
}

// ---------------------------------------------------------------------------------------------
// Save Picture

std::string ConsoleModel::MakePicturePath(const TimeStamp& time) const
{
    const std::string strDataFolder = m_settings.GetDataFolder();
    const std::string strJobFolder = m_settings.GetJobFolder();
    if (strDataFolder.empty() || strJobFolder.empty())
    {
        if (m_links.pLog != nullptr)
        {
            m_links.pLog->LogMessage(
                "ERROR - Need to select data archive and job folders to save a picture!",
                LogLevel::Error);
        }
        return std::string();
    }
    std::string strStem = MakeArchiveName(time, std::string_view());
    // Cuts the archive name's extension at the last dot, so that a picture carries the same
    // time-based name as an archive file. A name without a dot is kept whole, since rfind then
    // gives npos.
    strStem = strStem.substr(0, strStem.rfind('.'));
    const std::string strFolder = ComposeArchiveFolderPath(strDataFolder, strJobFolder);
    // A picture already taken in the same second is never overwritten: "_2", "_3" ...
    std::string strPath = strFolder + strStem + PICTURE_EXTENSION;
    // The error_code overload makes a failed check count as "does not exist" and end the loop
    // instead of throwing.
    std::error_code error;
    for (int nAttempt = 2; std::filesystem::exists(NativePath(strPath), error) && nAttempt < 100;
         ++nAttempt)
    {
        // Built from the stem each time, so suffixes do not pile up: with the plain name and "_2"
        // taken, the first pass gives "_2", the second "_3", and the third check ends the loop.
        strPath = strFolder + strStem + "_" + std::to_string(nAttempt) + PICTURE_EXTENSION;
    }
    return strPath;
}

void ConsoleModel::PictureSaved(const std::string& strPath, bool bSaved) const
{
    if (m_links.pLog == nullptr)
    {
        return;
    }
    if (bSaved)
    {
        m_links.pLog->LogMessage("Saved picture of the graphs --> " + ShownPath(strPath),
                                 LogLevel::Info);
    }
    else
    {
        m_links.pLog->LogMessage("ERROR - Unable to save picture of the graphs! --> " +
                                     ShownPath(strPath),
                                 LogLevel::Error);
    }
}

// ---------------------------------------------------------------------------------------------
// Graph settings

void ConsoleModel::SetGraphSelection(GraphType eGraphType, GraphColor eGraphColor,
                                     GraphAlignment eGraphAlignment)
{
    // Taken before anything is stored. The ranges in it stay valid below because this method
    // changes only type, colour and alignment; the colour in it is the old one.
    const ConfigurationSettings before = m_settings.GetSettings();
    const bool bDebug = m_settings.IsDebugMessages();
    ConsoleListener* pListener = m_links.pListener;
    m_settings.SetGraphType(eGraphType);
    if (eGraphType == GraphType::Range)
    {
        if (bDebug)
        {
            Log(std::string(texts::RANGE_GRAPHS_SELECTED));
        }
        ShowLegendTexts(FormatText("%1.1f m", before.fMinGraphRange),
                        FormatText("%1.1f m", before.fMaxGraphRange));
    }
    else if (ShowsIntensity(eGraphType))
    {
        if (bDebug)
        {
            Log(std::string(eGraphType == GraphType::Intensity ? texts::INTENSITY_DISPLAYS_SELECTED
                                                               : texts::PROFILE_DISPLAYS_SELECTED));
        }
        ShowLegendTexts(FormatText("%1.0f%c", IntensityPercent(before.nMinIntensity), '%'),
                        FormatText("%1.0f%c", IntensityPercent(before.nMaxIntensity), '%'));
    }
    if (pListener != nullptr)
    {
        pListener->ShowProfileLabels();
        // Shows the bar of the previous colour for the new graph type; the new colour follows once
        // it has been stored.
        pListener->ShowLegendBar(before.eGraphColor);
    }

    m_settings.SetGraphColor(eGraphColor);
    if (bDebug)
    {
        Log(std::string(eGraphColor == GraphColor::Gray ? texts::GRAY_SCALE_SELECTED
                                                        : texts::COLOR_SCALE_SELECTED));
    }
    if (pListener != nullptr)
    {
        pListener->ShowLegendBar(eGraphColor);
    }

    m_settings.SetGraphAlignment(eGraphAlignment);
    if (bDebug && eGraphAlignment == GraphAlignment::Horizontal)
    {
        Log(std::string(texts::HORIZONTAL_GRAPHS_SELECTED));
    }
    else if (bDebug && eGraphAlignment == GraphAlignment::Vertical)
    {
        Log(std::string(texts::VERTICAL_GRAPHS_SELECTED));
    }

    // Done once, after type, colour and alignment are all stored, so the displays never get a
    // mixture of the old and new selection.
    ApplyGraphParameters();
}

// Stores the values and reports the changed ones to the legend and log, but does not hand them to
// the displays. A caller must follow with ApplyGraphParameters, as ApplyGraphDialogResult does by
// way of SetGraphSelection.
void ConsoleModel::SetGraphParameters(uint8_t nProfilePointSize, float fMinGraphRange,
                                      float fMaxGraphRange, uint16_t nMinIntensity,
                                      uint16_t nMaxIntensity, float fGraphLeft1, float fGraphRight1,
                                      float fGraphLeft2, float fGraphRight2,
                                      uint8_t bEnableIntensityFilter, uint16_t nIntensityFilter,
                                      uint8_t nProfilePointsPerLos)
{
    // The comparison needs the old values, so they are copied before StoreGraphParameters replaces
    // them. The graph type is also the one in force before a dialog's new type is stored.
    const ConfigurationSettings before = m_settings.GetSettings();
    const bool bRangeGraphs = before.eGraphType == GraphType::Range;
    const bool bProfileGraphs = before.eGraphType == GraphType::Profile;
    // Compared exactly, without a tolerance: the smallest difference in either limit counts as a
    // change of the pair.
    const bool bRangeChanged =
        fMinGraphRange != before.fMinGraphRange || fMaxGraphRange != before.fMaxGraphRange;
    const bool bIntensityChanged =
        nMinIntensity != before.nMinIntensity || nMaxIntensity != before.nMaxIntensity;
    const bool bWidth1Changed =
        fGraphLeft1 != before.fGraphLeft1 || fGraphRight1 != before.fGraphRight1;
    const bool bWidth2Changed =
        fGraphLeft2 != before.fGraphLeft2 || fGraphRight2 != before.fGraphRight2;

    // Only this method's parameters are filled in. Graph type, colour, alignment and the other
    // fields hold defaults here, not the current settings.
    ConfigurationSettings values;
    values.nProfilePointSize = nProfilePointSize;
    values.fMinGraphRange = fMinGraphRange;
    values.fMaxGraphRange = fMaxGraphRange;
    values.nMinIntensity = nMinIntensity;
    values.nMaxIntensity = nMaxIntensity;
    values.fGraphLeft1 = fGraphLeft1;
    values.fGraphRight1 = fGraphRight1;
    values.fGraphLeft2 = fGraphLeft2;
    values.fGraphRight2 = fGraphRight2;
    values.bEnableIntensityFilter = bEnableIntensityFilter;
    values.nIntensityFilter = nIntensityFilter;
    values.nProfilePointsPerLos = nProfilePointsPerLos;
    m_settings.StoreGraphParameters(values, bRangeChanged, bIntensityChanged, bWidth1Changed,
                                    bWidth2Changed);

    if (bRangeChanged)
    {
        if (bRangeGraphs)
        {
            // The cast drops the decimals for the legend: 7.9 shows as "7 m", while the log line
            // below receives 7.9 itself. After the graph dialog, SetGraphSelection writes the
            // legend again with one decimal.
            ShowLegendTexts(FormatText("%d m", static_cast<int>(fMinGraphRange)),
                            FormatText("%d m", static_cast<int>(fMaxGraphRange)));
            Log(FormatText(texts::RANGE_GRAPH_RANGE_FORMAT, fMinGraphRange, fMaxGraphRange));
        }
        else if (bProfileGraphs)
        {
            Log(FormatText(texts::PROFILE_GRAPH_RANGE_FORMAT, fMinGraphRange, fMaxGraphRange));
        }
    }
    if (bIntensityChanged)
    {
        const int nMinPercent = WholeIntensityPercent(nMinIntensity);
        const int nMaxPercent = WholeIntensityPercent(nMaxIntensity);
        ShowLegendTexts(FormatText("%d%c", nMinPercent, '%'), FormatText("%d%c", nMaxPercent, '%'));
        Log(FormatText(texts::INTENSITY_GRAPH_RANGE_FORMAT, nMinPercent, '%', nMaxPercent, '%'));
    }
    // Reports a width change in the terms of the graph type: range graphs update legend and log,
    // profile graphs only the log, and other types neither. If both heads changed, head 2 is
    // reported last and its limits are the ones left in the legend.
    const auto reportWidth = [&](int nHead, float fLeft, float fRight)
    {
        if (bRangeGraphs)
        {
            ShowLegendTexts(FormatText("%.2f m", fLeft), FormatText("%.2f m", fRight));
            Log(FormatText(texts::RANGE_GRAPH_WIDTH_FORMAT, nHead, fLeft, fRight));
        }
        else if (bProfileGraphs)
        {
            Log(FormatText(texts::PROFILE_GRAPH_WIDTH_FORMAT, nHead, fLeft, fRight));
        }
    };
    if (bWidth1Changed)
    {
        reportWidth(1, fGraphLeft1, fGraphRight1);
    }
    if (bWidth2Changed)
    {
        reportWidth(2, fGraphLeft2, fGraphRight2);
    }

    if (m_links.pListener != nullptr)
    {
        // Called even when no value changed, since profile point size and filter have no change
        // flag of their own.
        m_links.pListener->ShowGraphValueLabels();
    }
}

void ConsoleModel::ApplyGraphParameters()
{
    ConsoleActions* pActions = m_links.pActions;
    if (pActions == nullptr)
    {
        return;
    }
    // Held until the method returns, so it covers both the settings and the window size: a thread
    // that takes a display lock sees either both old or both new. The locks come from the actions,
    // which is why nothing is applied without them.
    DisplaysLockScope displays(*pActions);
    if (m_links.pListener != nullptr)
    {
        m_links.pListener->ApplyDisplayGraphSettings();
    }
    pActions->ApplyWindowSize();
}

void ConsoleModel::AfterSensorParametersDialog(bool bOk)
{
    if (bOk && m_links.pListener != nullptr)
    {
        m_links.pListener->ShowSensorLabels();
    }
}

void ConsoleModel::AfterGraphParametersDialog(bool bOk)
{
    if (bOk && m_links.pListener != nullptr)
    {
        const ConfigurationSettings settings = m_settings.GetSettings();
        // The filter label needs both an intensity-showing graph and an enabled filter; an enabled
        // filter on a range graph asks for no label.
        m_links.pListener->ShowGraphDialogLabels(ShowsIntensity(settings.eGraphType) &&
                                                     settings.bEnableIntensityFilter != 0,
                                                 settings.eGraphType == GraphType::Profile);
        m_links.pListener->ShowProfileLabels();
    }
    if (m_links.pActions != nullptr)
    {
        // Outside the bOk test, so the titles are refreshed after a cancelled dialog too.
        m_links.pActions->UpdateGraphTitles();
    }
}

void ConsoleModel::AfterArchiveParametersDialog(bool bOk)
{
    if (bOk && m_links.pListener != nullptr)
    {
        m_links.pListener->ShowArchiveLabels();
    }
}

void ConsoleModel::ApplyStartupConfiguration(const ConfigurationSettings& settings)
{
    // Selection and addresses are both stored before ConnectIfLive, so that a connection made
    // there uses the new ones. The other fields of settings are ignored.
    m_settings.SetConnectFlags(settings.bConnectHead1 != 0, settings.bConnectHead2 != 0);
    m_settings.SetEcIpAddresses(settings.strEcIpAddress1, settings.strEcIpAddress2);
    // In Live the selection takes effect at OK: a head deselected is stopped and disconnected,
    // one selected is connected.
    ConnectIfLive();
}

void ConsoleModel::ApplySensorParameters(const ConfigurationSettings& settings)
{
    m_settings.SetSensorParameters(settings.fScanWidth, settings.fMinRange, settings.fMaxRange,
                                   settings.nLaserPower, settings.nSegmentCount,
                                   settings.nLosPerScanLine, settings.nPointsPerLos);
    AfterSensorParametersDialog(true);
}

void ConsoleModel::ApplyGraphDialogResult(const ConfigurationSettings& settings)
{
    // Parameters first, selection second. SetGraphSelection reads the settings afresh, so its
    // legend shows the limits just stored, and it ends by applying everything to the displays. In
    // the reverse order the displays would be given the old limits.
    SetGraphParameters(settings.nProfilePointSize, settings.fMinGraphRange, settings.fMaxGraphRange,
                       settings.nMinIntensity, settings.nMaxIntensity, settings.fGraphLeft1,
                       settings.fGraphRight1, settings.fGraphLeft2, settings.fGraphRight2,
                       settings.bEnableIntensityFilter, settings.nIntensityFilter,
                       settings.nProfilePointsPerLos);
    SetGraphSelection(settings.eGraphType, settings.eGraphColor, settings.eGraphAlignment);
    AfterGraphParametersDialog(true);
}

void ConsoleModel::ApplyArchiveParameters(const ConfigurationSettings& settings)
{
    m_settings.SetArchiveParameters(settings.strDataFolder, settings.strJobFolder,
                                    settings.strFileTag, settings.nFileTime);
    AfterArchiveParametersDialog(true);
}

// ---------------------------------------------------------------------------------------------
// Calls of the worker threads

bool ConsoleModel::AreArchiveFoldersChosen() const
{
    return !m_settings.GetDataFolder().empty() && !m_settings.GetJobFolder().empty();
}

void ConsoleModel::EnableArchiving(bool bEnable)
{
    if (m_links.pArchive == nullptr)
    {
        return;
    }
    // The folder check goes along with every request; if either folder is missing, the console
    // keeps archiving off even when bEnable is true.
    m_links.pArchive->SetArchive(bEnable, AreArchiveFoldersChosen());
    if (m_settings.IsLive() && m_links.pListener != nullptr)
    {
        // Told only after the switch has moved, because the view reads IsArchiveLampOn rather than
        // getting the new state with the call.
        m_links.pListener->ShowArchiveSwitched();
    }
}

void ConsoleModel::RestoreArchiving()
{
    // A reconnect restores archiving only where the operator's switch, "Auto Archive" in Live,
    // is on: a link glitch must not undo the operator's switch-off.
    if (m_links.pArchive == nullptr || !m_settings.IsLive() || !m_settings.IsAutoArchive())
    {
        return;
    }
    // RestoreArchive and not SetArchive: after a write failure or too little space the writer
    // holds archiving off, and a reconnect must not end that hold.
    m_links.pArchive->RestoreArchive(AreArchiveFoldersChosen());
    // Asked again because the operator may have left Live while the switch was being moved; the
    // archive notice is meant for Live only.
    if (m_settings.IsLive() && m_links.pListener != nullptr)
    {
        m_links.pListener->ShowArchiveSwitched();
    }
}

// Only reports to the view and leaves the switch alone; outside Live no notice is sent.
void ConsoleModel::ArchiveSwitchedOff()
{
    if (m_settings.IsLive() && m_links.pListener != nullptr)
    {
        m_links.pListener->ShowArchiveSwitched();
    }
}

void ConsoleModel::ShowHeadTime(int nHead, const TimeStamp& time)
{
    if (nHead != 1 && nHead != 2)
    {
        return;
    }
    // Stored for every stamp, before the early return below, so that a head whose second has not
    // changed still counts as alive. It also comes before the second, so ExpireHeadTimes never
    // finds a newly shown clock with its old stamp time.
    m_nLastStampAt[static_cast<size_t>(nHead - 1)].store(
        std::chrono::steady_clock::now().time_since_epoch().count());
    const int nSecond = time.GetSecond();
    // The exchange reads and replaces in one step, so of many scan lines within one second just
    // the first gets through. For 12:30:05 the first line sends "12:30:05" and the following ones
    // return here.
    if (m_nLastSecond[static_cast<size_t>(nHead - 1)].exchange(nSecond) == nSecond)
    {
        return;
    }
    if (m_links.pListener != nullptr)
    {
        m_links.pListener->ShowHeadTime(
            nHead, FormatText("%02d:%02d:%02d", time.GetHour(), time.GetMinute(), nSecond));
    }
}

void ConsoleModel::ClearHeadTimes()
{
    for (int nHead = 1; nHead <= 2; ++nHead)
    {
        // Reset before the text is cleared, so the next stamp is shown even if it falls in the
        // same second as the last one.
        m_nLastSecond[static_cast<size_t>(nHead - 1)].store(-1);
        if (m_links.pListener != nullptr)
        {
            m_links.pListener->ShowHeadTime(nHead, std::string());
        }
    }
}

void ConsoleModel::ExpireHeadTimes(std::chrono::steady_clock::time_point now)
{
    if (!m_settings.IsLive())
    {
        return; // a replay's clocks show where it stands, moving or not
    }
    for (size_t i = 0; i < m_nLastSecond.size(); ++i)
    {
        const std::chrono::steady_clock::time_point lastStamp{
            std::chrono::steady_clock::duration(m_nLastStampAt[i].load())};
        // A head at -1 has no clock to clear, so an expired clock is cleared once and not on each
        // call. An age of exactly HEAD_TIME_STALE is still kept.
        if (m_nLastSecond[i].load() < 0 || now - lastStamp <= HEAD_TIME_STALE)
        {
            continue;
        }
        m_nLastSecond[i].store(-1);
        if (m_links.pListener != nullptr)
        {
            // The index counts from 0 and the heads from 1.
            m_links.pListener->ShowHeadTime(static_cast<int>(i) + 1, std::string());
        }
    }
}

void ConsoleModel::MakeArchiveFileName(const TimeStamp* pTime)
{
    // The pointer is passed on as it is, null included; the settings do the naming and hold the
    // resulting path.
    m_settings.MakeArchiveFileName(pTime);
}

std::string ConsoleModel::GetArchiveFilePath() const
{
    return m_settings.GetArchiveFilePath();
}

uint16_t ConsoleModel::GetFileTime() const
{
    return m_settings.GetFileTime();
}

std::string ConsoleModel::GetArchiveFolderPath() const
{
    return m_settings.GetArchiveFolderPath();
}

std::string ConsoleModel::GetDataFolder() const
{
    return m_settings.GetDataFolder();
}

float ConsoleModel::GetScanWidth() const
{
    return m_settings.GetScanWidth();
}

void ConsoleModel::ReplayFinished(uint64_t nReplaySerial)
{
    if (m_links.pListener != nullptr)
    {
        // Only the serial is passed on here, on the worker's thread. The view finishes the replay
        // later on its own thread, where the serial tells a late report apart: one from replay 3
        // is ignored once replay 4 runs.
        m_links.pListener->ReplayFinished(nReplaySerial);
    }
}
