/*
 * Turns the operator's start, stop and emergency stop into configuration requests for the two
 * heads and keeps the scan button's face in step. One press handler both starts and stops,
 * depending on m_bScanning. A start fills both head configurations from the settings, raises
 * nScanStart and sends them; the stops here lower the flag and send the configurations again
 * without refilling them. While no scan runs, the timer tick follows the heads' stop confirmation.
 */
#include "app/ScanControl.h"

#include "app/ConsoleActions.h"
#include "app/ConsoleSettings.h"
#include "app/ScanRequests.h"
#include "common/TextFormat.h"
#include "transport/LogLevel.h"
#include "transport/MessageLog.h"

#include <cstring>

ScanControl::ScanControl(const ConsoleSettings& settings, const ConsoleLinks& links)
    : m_settings(settings), m_links(links)
{
}

void ScanControl::ShowFace(ScanFace face)
{
    if (m_links.pListener != nullptr)
    {
        m_links.pListener->ShowScanFace(face);
    }
}

// Remembers which stopped face is shown in m_bStopPendingShown, so that BlinkTick redraws only
// when the pending state differs from it.
void ScanControl::ShowStoppedFace()
{
    m_bStopPendingShown = m_links.pActions != nullptr && m_links.pActions->IsStopPending();
    ShowFace(m_bStopPendingShown ? ScanFace::StopPending : ScanFace::Idle);
}

void ScanControl::ReportArchiveSuspension()
{
    // The archive lamp shows a suspended archive apart from one that is on.
    if (m_settings.IsLive() && m_links.pListener != nullptr)
    {
        m_links.pListener->ShowArchiveSwitched();
    }
}

void ScanControl::FillGuiConfigs()
{
    // One copy of the settings serves both heads, so they are given the same values.
    const ConfigurationSettings settings = m_settings.GetSettings();
    for (NRGuiConfig* pConfig : {&m_guiConfig1, &m_guiConfig2})
    {
        pConfig->nLaserPowerCode = GetLaserPowerCode(settings.nLaserPower);
        pConfig->nSegmentCount = settings.nSegmentCount;
        pConfig->nLosPerScanLine = settings.nLosPerScanLine;
        pConfig->nPointsPerLos = settings.nPointsPerLos;
        pConfig->fScanWidth = settings.fScanWidth;
        pConfig->fMinRange = settings.fMinRange;
        pConfig->fMaxRange = settings.fMaxRange;
    }
}

void ScanControl::SendGuiConfigs()
{
    if (m_links.pScan == nullptr)
    {
        return;
    }
    // The byte arrays are locals, so the pointers passed on are valid only until SendGuiConfig
    // returns.
    const std::array<uint8_t, NR_GUI_CONFIG_SIZE> config1 = GetGuiConfigBytes(1);
    const std::array<uint8_t, NR_GUI_CONFIG_SIZE> config2 = GetGuiConfigBytes(2);
    m_links.pScan->SendGuiConfig(config1.data(), config2.data());
}

void ScanControl::StartScan()
{
    ConsoleActions* pActions = m_links.pActions;
    if (!m_bScanning && !m_settings.IsLive())
    {
        // Nothing is shown or archived in replay: the lasers must not start.
        if (m_links.pLog != nullptr)
        {
            m_links.pLog->LogMessage(REPLAY_START_MESSAGE, LogLevel::Warning);
        }
        return;
    }
    if (!m_bScanning && pActions != nullptr && pActions->IsStopPending())
    {
        // The face reads STOP PENDING: this press is about the stop, not a start.
        RepeatPendingStop();
        return;
    }
    if (!m_bScanning && (pActions == nullptr || !pActions->IsSystemOK()))
    {
        if (m_links.pListener != nullptr)
        {
            m_links.pListener->ShowSystemStartWarning();
        }
        return;
    }
    // Each refusal above also requires that no scan is running, so a press during a scan always
    // gets here and stops it, even if the system is no longer OK or the mode has left Live. Past
    // this branch pActions is known not to be null.
    if (m_bScanning)
    {
        ResetScanState();
        return;
    }
    // Archiving resumes before the heads start, so that their first lines are archived.
    pActions->SuspendArchive(false);
    if (m_links.pListener != nullptr)
    {
        m_links.pListener->SoundScanStart();
    }
    FillGuiConfigs();
    m_guiConfig1.nScanStart = 1;
    m_guiConfig2.nScanStart = 1;
    ShowFace(ScanFace::Blink);
    SendGuiConfigs();
    m_bScanning = true;
    ReportArchiveSuspension();
}

// Uses pActions without a null check: StartScan calls this only after IsStopPending has answered
// through it.
void ScanControl::RepeatPendingStop()
{
    ConsoleActions* pActions = m_links.pActions;
    for (int nHead = 1; nHead <= 2; ++nHead)
    {
        if (pActions->IsHeadStopPending(nHead) && m_links.pLog != nullptr)
        {
            m_links.pLog->LogMessage(
                FormatText("STOP PENDING - Head %d has not yet confirmed the stop; sending it "
                           "again to every connected head.",
                           nHead),
                LogLevel::Warning);
        }
    }
    m_guiConfig1.nScanStart = 0;
    m_guiConfig2.nScanStart = 0;
    SendGuiConfigs();
    ShowStoppedFace();
}

void ScanControl::EmergencyStop()
{
    // The flag travels in a single request, with nScanStart left as it was. It is cleared before
    // ResetScanState sends the second request, which therefore carries 0 in both fields.
    m_guiConfig1.nEmergencyStop = 1;
    m_guiConfig2.nEmergencyStop = 1;
    SendGuiConfigs();
    m_guiConfig1.nEmergencyStop = 0;
    m_guiConfig2.nEmergencyStop = 0;
    ResetScanState();
}

// Does not look at m_bScanning first, so the stop request goes out even when no scan was running.
void ScanControl::ResetScanState()
{
    m_bScanning = false;
    m_guiConfig1.nScanStart = 0;
    m_guiConfig2.nScanStart = 0;
    SendGuiConfigs();
    // Every stop (STOP, ESTOP, the scan reset) suspends archiving until the next start, and only
    // once the requests are on their way: closing the file may wait for the disk.
    if (m_links.pActions != nullptr)
    {
        m_links.pActions->SuspendArchive(true);
    }
    ShowStoppedFace();
    ReportArchiveSuspension();
}

void ScanControl::BlinkTick()
{
    if (m_bScanning)
    {
        ShowFace(m_bBlinkPhase ? ScanFace::Blink : ScanFace::Steady);
        m_bBlinkPhase = !m_bBlinkPhase;
    }
    // Example: STOP PENDING is shown (true) and the last head confirms, so IsStopPending turns
    // false; the two differ and the next tick shows Idle.
    if (!m_bScanning && m_links.pActions != nullptr &&
        m_links.pActions->IsStopPending() != m_bStopPendingShown)
    {
        ShowStoppedFace();
    }
}

std::array<uint8_t, NR_GUI_CONFIG_SIZE> ScanControl::GetGuiConfigBytes(int nHead) const
{
    std::array<uint8_t, NR_GUI_CONFIG_SIZE> bytes{};
    // Any nHead other than 1 gives the second head's bytes. The copy reads NR_GUI_CONFIG_SIZE
    // bytes, so NRGuiConfig must be at least that long and stay trivially copyable.
    std::memcpy(bytes.data(), nHead == 1 ? &m_guiConfig1 : &m_guiConfig2, bytes.size());
    return bytes;
}
