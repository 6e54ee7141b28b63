#include "app/ScanControl.h"

#include "app/ConsoleActions.h"
#include "app/ConsoleSettings.h"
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

void ScanControl::FillScanRequests()
{
    const ConfigurationSettings settings = m_settings.GetSettings();
    for (NRGuiConfig* pRequest : {&m_scanRequest1, &m_scanRequest2})
    {
        pRequest->nLaserPowerCode = GetLaserPowerCode(settings.nLaserPower);
        pRequest->nSegmentCount = settings.nSegmentCount;
        pRequest->nLosPerScanLine = settings.nLosPerScanLine;
        pRequest->nPointsPerLos = settings.nPointsPerLos;
        pRequest->fScanWidth = settings.fScanWidth;
        pRequest->fMinRange = settings.fMinRange;
        pRequest->fMaxRange = settings.fMaxRange;
    }
}

void ScanControl::SendScanRequests()
{
    if (m_links.pActions == nullptr)
    {
        return;
    }
    const std::array<uint8_t, NR_GUI_CONFIG_SIZE> request1 = GetScanRequestBytes(1);
    const std::array<uint8_t, NR_GUI_CONFIG_SIZE> request2 = GetScanRequestBytes(2);
    m_links.pActions->SendGuiConfig(request1.data(), request2.data());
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
    FillScanRequests();
    m_scanRequest1.nScanStart = 1;
    m_scanRequest2.nScanStart = 1;
    ShowFace(ScanFace::Blink);
    SendScanRequests();
    m_bScanning = true;
    ReportArchiveSuspension();
}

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
    m_scanRequest1.nScanStart = 0;
    m_scanRequest2.nScanStart = 0;
    SendScanRequests();
    ShowStoppedFace();
}

void ScanControl::EmergencyStop()
{
    m_scanRequest1.nEmergencyStop = 1;
    m_scanRequest2.nEmergencyStop = 1;
    SendScanRequests();
    m_scanRequest1.nEmergencyStop = 0;
    m_scanRequest2.nEmergencyStop = 0;
    ResetScanState();
}

void ScanControl::ResetScanState()
{
    m_bScanning = false;
    m_scanRequest1.nScanStart = 0;
    m_scanRequest2.nScanStart = 0;
    SendScanRequests();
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
    if (!m_bScanning && m_links.pActions != nullptr &&
        m_links.pActions->IsStopPending() != m_bStopPendingShown)
    {
        ShowStoppedFace();
    }
}

std::array<uint8_t, NR_GUI_CONFIG_SIZE> ScanControl::GetScanRequestBytes(int nHead) const
{
    std::array<uint8_t, NR_GUI_CONFIG_SIZE> bytes{};
    std::memcpy(bytes.data(), nHead == 1 ? &m_scanRequest1 : &m_scanRequest2, bytes.size());
    return bytes;
}
