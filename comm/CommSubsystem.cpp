#include "comm/CommSubsystem.h"

#include "common/ConsoleTexts.h"
#include "protocol/HeadPorts.h"
#include "services/ArchiveSink.h"
#include "services/ConsoleServices.h"
#include "services/ReplayControl.h"
#include "transport/MessageLog.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

namespace
{

// A connection line names the head's address the way other lines name a path: "... --> where".
std::string ConnectionLine(const std::string& strText, const std::string& strAddress)
{
    return strText + " --> " + (strAddress.empty() ? std::string("(no address)") : strAddress);
}

} // namespace

CommSubsystem::CommSubsystem(MessageLog& log, ConsoleServices& services,
                             CalibrationStore& calibrations, ScanLineIntake* pDisplay1,
                             Semaphore* pDisplayLock1, ScanLineIntake* pDisplay2,
                             Semaphore* pDisplayLock2, CommTiming timing)
    : m_log(log), m_services(services), m_timing(std::move(timing))
{
    m_head1.pData.reset(new (std::nothrow) DataComm(log, services, DATA_PORT_HEAD_1, pDisplay1,
                                                    pDisplayLock1, m_timing));
    m_head2.pData.reset(new (std::nothrow) DataComm(log, services, DATA_PORT_HEAD_2, pDisplay2,
                                                    pDisplayLock2, m_timing));
    m_head1.pControl.reset(new (std::nothrow) CommControl(log, calibrations, CONTROL_PORT_HEAD_1,
                                                          TEXT_PORT_HEAD_1, 1, m_timing));
    m_head2.pControl.reset(new (std::nothrow) CommControl(log, calibrations, CONTROL_PORT_HEAD_2,
                                                          TEXT_PORT_HEAD_2, 2, m_timing));
}

CommSubsystem::~CommSubsystem()
{
    Shutdown();
}

bool CommSubsystem::Initialize(bool bHead1Enabled, const std::string& strAddress1,
                               bool bHead2Enabled, const std::string& strAddress2)
{
    if (!m_head1.pData || !m_head2.pData || !m_head1.pControl || !m_head2.pControl)
    {
        m_log.LogMessage(texts::COMM_SUBSYSTEM_INITIALIZING, LogLevel::Info);
        return false;
    }
    if (m_bShutdown.load())
        return false;
    if (m_services.IsDebugMessages())
        m_log.LogMessage(texts::SOCKETS_CONNECTED, LogLevel::Info);

    m_head1.bHeadEnabled.store(bHead1Enabled);
    m_bRunning.store(true);
    if (bHead1Enabled)
        InitializeHead(m_head1, strAddress1);
    m_head2.bHeadEnabled.store(bHead2Enabled);
    if (bHead2Enabled)
        InitializeHead(m_head2, strAddress2);
    return true;
}

void CommSubsystem::InitializeHead(HeadLink& head, const std::string& strAddress)
{
    // The results of Open are not checked: a channel whose thread did not start never connects,
    // and the manager keeps reporting the head as not up.
    head.pControl->Open(strAddress);
    head.pData->Open(strAddress);
    if (head.manager.IsStarted())
    {
        // Running: keeps its state, the channels take a new address at their next connect. A
        // head whose link was taken down while it was disabled is connected again.
        if (head.bRetired.exchange(false))
            head.bInitRequest.store(true);
        return;
    }
    head.bInitRequest.store(true);
    head.manager.Start([this, &head] { ManagerBody(head); });
}

void CommSubsystem::Shutdown()
{
    m_bShutdown.store(true);
    m_bRunning.store(false);
    // Managers first asked, so that none starts a new request; the channels then end their
    // threads (which also ends any wait of a manager on them); then the managers are joined.
    m_head1.manager.RequestStop();
    m_head2.manager.RequestStop();
    for (HeadLink* pHead : {&m_head1, &m_head2})
    {
        if (pHead->pControl)
            pHead->pControl->Stop();
        if (pHead->pData)
            pHead->pData->Stop();
    }
    m_head1.manager.Terminate();
    m_head2.manager.Terminate();
    for (HeadLink* pHead : {&m_head1, &m_head2})
    {
        pHead->bDataOK.store(false);
        pHead->bCtrlOK.store(false);
    }
}

void CommSubsystem::ManagerBody(HeadLink& head)
{
    char pchMessage[64];
    while (!head.manager.IsStopRequested() && m_bRunning.load())
    {
        if (!head.bHeadEnabled.load())
        {
            RetireHead(head);
            head.manager.SleepUnlessStopped(m_timing.nManagerPassMs);
            continue;
        }
        if (head.bLost.load())
        {
            if (!head.bLossHandled)
                HandleLoss(head);
            head.bLossHandled = true;
            head.bLost.store(false);
            head.bInitRequest.store(true);
        }
        // In a replay mode the request stays and nothing is attempted.
        if (head.bInitRequest.load() && m_nReplayMode.load() == OperationMode::Live)
        {
            head.bLossHandled = false;
            if (m_services.IsDebugMessages())
            {
                std::snprintf(pchMessage, sizeof(pchMessage),
                              texts::INITIALIZING_COMMUNICATION_FORMAT, head.nHead);
                m_log.LogMessage(pchMessage, LogLevel::Info);
            }
            ConnectStep(head);
        }
        if (head.manager.IsStopRequested())
            break;

        head.bDataOK.store(head.pData->IsConnected());
        head.bCtrlOK.store(head.pControl->IsConnected());
        // A stop that waits for its head (behind a send the head does not take) is brought to
        // it by the reconnect after the loss: the loss is looked for more often meanwhile.
        const uint32_t nPassMs =
            head.pControl->IsStopPending()
                ? std::min(m_timing.nStopPendingPassMs, m_timing.nManagerPassMs)
                : m_timing.nManagerPassMs;
        if (head.bDataOK.load() && head.bCtrlOK.load())
        {
            head.manager.SleepUnlessStopped(nPassMs);
            continue;
        }
        // With the other head still up, the file stays open for it: the lost head's lines are
        // archived until its channels are disconnected, then its archiving is suspended
        // (HandleLoss). With no head left, archiving is switched off at once.
        if (m_nReplayMode.load() == OperationMode::Live && !IsOtherHeadUp(head))
            m_services.EnableArchiving(false);
        head.bLost.store(true);
        head.manager.SleepUnlessStopped(nPassMs);
    }
}

bool CommSubsystem::WaitUntilConnected(HeadLink& head, bool bControl)
{
    for (;;)
    {
        const bool bPending =
            bControl ? head.pControl->IsConnectPending() : head.pData->IsConnectPending();
        const bool bConnected = bControl ? head.pControl->IsConnected() : head.pData->IsConnected();
        if (bConnected)
            return true;
        // It connected and failed again before this look (a head that drops a connection at
        // once): nobody would ever connect it again, so the manager treats it as a loss.
        if (!bPending)
            return false;
        if (!head.manager.SleepUnlessStopped(m_timing.nManagerPassMs))
            return false;
    }
}

bool CommSubsystem::ConnectStep(HeadLink& head)
{
    head.bInitRequest.store(false);
    head.strLinkAddress = head.pControl->GetIpAddress();
    m_log.LogMessage(ConnectionLine(std::string(head.nHead == 1 ? texts::ATTEMPTING_HEAD_1
                                                                : texts::ATTEMPTING_HEAD_2),
                                    head.strLinkAddress),
                     LogLevel::Warning);

    head.pControl->RequestConnect(false);
    if (!WaitUntilConnected(head, true))
        return false;
    // Every line of the new data connection is archived again.
    ArchiveSink* pSink = m_pArchiveSink.load();
    if (pSink != nullptr && head.bArchiveSuspended.exchange(false))
        pSink->ResumeHeadArchive(head.nHead);
    head.pData->RequestConnect(false);
    if (!WaitUntilConnected(head, false))
        return false;

    // A second Initialize may have redirected the connect under way.
    head.strLinkAddress = head.pControl->GetIpAddress();
    m_log.LogMessage(ConnectionLine(std::string(head.nHead == 1 ? texts::ESTABLISHED_HEAD_1
                                                                : texts::ESTABLISHED_HEAD_2),
                                    head.strLinkAddress),
                     LogLevel::Warning);
    if (IntegrityCounters* pCounters = m_pCounters.load(); pCounters && head.bEverEstablished)
        pCounters->Add(head.nHead, IntegrityCount::Reconnects);
    head.bEverEstablished = true;
    RestoreScan(head);
    // Not after a failure of the archive: only the operator switches archiving on then.
    if (!IsArchiveState(head.nHead, true))
        m_services.RestoreArchiving();
    return true;
}

void CommSubsystem::RestoreScan(HeadLink& head)
{
    std::lock_guard<std::mutex> lock(head.configMutex);
    if (!head.bScanInForce || m_nReplayMode.load() != OperationMode::Live ||
        head.pControl->IsStopPending())
        return;
    char pchMessage[80];
    std::snprintf(pchMessage, sizeof(pchMessage), "Resuming the scan of Head %d.", head.nHead);
    m_log.LogMessage(pchMessage, LogLevel::Info);
    head.pControl->SetGuiCfg(head.configInForce);
}

void CommSubsystem::RetireHead(HeadLink& head)
{
    if (head.bRetired.load())
        return;
    head.bInitRequest.store(false);
    head.bLost.store(false);
    const bool bControlUp = head.pControl->IsConnected();
    const bool bUp = bControlUp || head.pData->IsConnected();
    char pchMessage[80];
    if (bControlUp)
    {
        // A head that is no longer selected must not go on scanning unseen.
        NRGuiConfig stop;
        {
            std::lock_guard<std::mutex> lock(head.configMutex);
            stop = head.lastConfig;
            head.bScanInForce = false;
        }
        stop.nScanStart = 0;
        stop.nEmergencyStop = 0;
        std::snprintf(pchMessage, sizeof(pchMessage), "Stopping Head %d: not selected.",
                      head.nHead);
        m_log.LogMessage(pchMessage, LogLevel::Info);
        head.pControl->SetGuiCfg(stop);
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::milliseconds(m_timing.nDeselectStopWaitMs);
        while (head.pControl->IsStopPending() && head.pControl->IsConnected() &&
               std::chrono::steady_clock::now() < deadline &&
               head.manager.SleepUnlessStopped(m_timing.nControlPassMs))
        {
        }
    }
    head.pControl->RequestDisconnect(true);
    head.pData->RequestDisconnect(true);
    head.bCtrlOK.store(false);
    head.bDataOK.store(false);
    if (bUp)
    {
        m_log.LogMessage(
            ConnectionLine("Disconnected Head " + std::to_string(head.nHead) + ": not selected.",
                           head.strLinkAddress),
            LogLevel::Warning);
    }
    head.bRetired.store(true);
}

void CommSubsystem::EndScanInForce()
{
    for (HeadLink* pHead : {&m_head1, &m_head2})
    {
        std::lock_guard<std::mutex> lock(pHead->configMutex);
        pHead->bScanInForce = false;
    }
}

void CommSubsystem::HandleLoss(HeadLink& head)
{
    m_log.LogMessage(
        ConnectionLine(std::string(head.nHead == 1 ? texts::LOST_HEAD_1 : texts::LOST_HEAD_2),
                       head.strLinkAddress),
        LogLevel::Error);
    if (IntegrityCounters* pCounters = m_pCounters.load())
        pCounters->Add(head.nHead, IntegrityCount::Losses);
    const bool bOtherHeadUp = IsOtherHeadUp(head);
    if (!bOtherHeadUp)
        StopArchivingOnLoss(head);
    head.pControl->RequestDisconnect(true);
    head.pData->RequestDisconnect(true);
    // Both heads alike: a head being reconnected shows no status and takes no configuration.
    head.bCtrlOK.store(false);
    head.bDataOK.store(false);
    // Every line the head decoded before the disconnect is archived; none after it.
    if (ArchiveSink* pSink = m_pArchiveSink.load())
    {
        head.bArchiveSuspended.store(true);
        pSink->SuspendHeadArchive(head.nHead, bOtherHeadUp);
    }
}

bool CommSubsystem::IsOtherHeadUp(const HeadLink& head) const
{
    // Read after this head's own flags were cleared: of two heads lost together, at least one
    // sees the other down, so that the last one switches archiving off.
    const HeadLink& other = Link(head.nHead == 1 ? 2 : 1);
    return other.bHeadEnabled.load() && other.bDataOK.load() && other.bCtrlOK.load();
}

void CommSubsystem::StopArchivingOnLoss(HeadLink& head)
{
    if (!IsArchiveState(head.nHead, false))
        m_services.EnableArchiving(false);
}

bool CommSubsystem::IsArchiveState(int nHead, bool bOn) const
{
    // The writer's per-head flag follows the main window's archive switch. Without a writer the
    // state is unknown: the switch is passed on as if it were not yet in the state asked.
    ArchiveSink* pSink = m_pArchiveSink.load();
    return pSink != nullptr && pSink->IsArchiveEnabled(nHead) == bOn;
}

void CommSubsystem::GetHeadStatus(NRSensorStatus& status1, NRSensorStatus& status2)
{
    for (HeadLink* pHead : {&m_head1, &m_head2})
    {
        NRSensorStatus& status = pHead->nHead == 1 ? status1 : status2;
        if (pHead->bCtrlOK.load())
            pHead->pControl->GetStatus(status);
        else
            status = NRSensorStatus{};
    }
}

void CommSubsystem::SendGuiConfig(const NRGuiConfig* pConfig1, const NRGuiConfig* pConfig2)
{
    for (HeadLink* pHead : {&m_head1, &m_head2})
    {
        const NRGuiConfig* pConfig = pHead->nHead == 1 ? pConfig1 : pConfig2;
        if (pConfig == nullptr || !pHead->pControl || !pHead->bHeadEnabled.load())
            continue;
        const bool bStop = CommControl::IsStopConfiguration(*pConfig);
        std::lock_guard<std::mutex> lock(pHead->configMutex);
        pHead->lastConfig = *pConfig;
        pHead->bScanInForce = !bStop;
        if (!bStop)
            pHead->configInForce = *pConfig;
        const bool bKeepForReconnect = bStop && pHead->pControl->IsRunning();
        if (pHead->bCtrlOK.load() || bKeepForReconnect)
            pHead->pControl->SetGuiCfg(*pConfig);
        // A stop that a head does not take (its link lost, or stuck behind a send) is brought
        // to it by the reconnect: the manager looks at the link now, not at the end of its pass.
        if (bStop)
            pHead->manager.Wake();
    }
}

bool CommSubsystem::IsStopPending(int nHead)
{
    HeadLink& head = Link(nHead);
    return head.bHeadEnabled.load() && head.pControl && head.pControl->IsStopPending();
}

void CommSubsystem::SendGuiConfig(const uint8_t* pConfig1, const uint8_t* pConfig2)
{
    NRGuiConfig config1;
    NRGuiConfig config2;
    if (pConfig1 != nullptr)
        std::memcpy(&config1, pConfig1, sizeof(config1));
    if (pConfig2 != nullptr)
        std::memcpy(&config2, pConfig2, sizeof(config2));
    SendGuiConfig(pConfig1 != nullptr ? &config1 : nullptr,
                  pConfig2 != nullptr ? &config2 : nullptr);
}

void CommSubsystem::SetArchive(bool bEnable)
{
    if (ArchiveSink* pSink = m_pArchiveSink.load())
        pSink->SetArchive(bEnable);
}

void CommSubsystem::SuspendArchive(bool bSuspend)
{
    if (ArchiveSink* pSink = m_pArchiveSink.load())
        pSink->SuspendArchive(bSuspend);
}

void CommSubsystem::SetIntegrityCounters(IntegrityCounters* pCounters)
{
    m_pCounters.store(pCounters);
    for (HeadLink* pHead : {&m_head1, &m_head2})
        if (pHead->pData)
            pHead->pData->SetIntegrityCounters(pCounters);
}

void CommSubsystem::SetArchiveMaster(int nHead)
{
    if (nHead != 1 && nHead != 2)
        return;
    if (ArchiveSink* pSink = m_pArchiveSink.load())
        pSink->SetArchiveMaster(nHead);
}

uint16_t CommSubsystem::GetScanLineCount(int nHead) const
{
    return Link(nHead).pData->GetScanLineCount();
}

uint16_t CommSubsystem::TakeScanLineCount(int nHead)
{
    return Link(nHead).pData->TakeScanLineCount();
}

OperationMode CommSubsystem::SetReplayMode(OperationMode mode, const std::string& strFile)
{
    const bool bReplay = mode != OperationMode::Live;
    if (bReplay)
        EndScanInForce();
    m_nReplayMode.store(mode);
    // The channels first, so that the reader, which sets them as well, has the last word.
    m_head1.pData->GetScanLineFanOut().SetReplay(bReplay);
    m_head2.pData->GetScanLineFanOut().SetReplay(bReplay);
    ReplayControl* pReplay = m_pReplay.load();
    if (pReplay == nullptr)
        return mode;
    OperationMode inForce = pReplay->SetReplayMode(mode, strFile);
    if (bReplay && inForce == OperationMode::Live)
    {
        // The file did not open and the reader went back to live: the console stays in the
        // replay it was asked for, stopped, rather than decoding live lines under replay titles
        // with its heads left unconnected.
        inForce = pReplay->SetReplayMode(OperationMode::Stopped, strFile);
    }
    m_nReplayMode.store(inForce);
    return inForce;
}

void CommSubsystem::SeekReplay(int nPercent)
{
    if (ReplayControl* pReplay = m_pReplay.load())
        pReplay->SeekReplay(nPercent);
}

uint64_t CommSubsystem::GetReplayPosition() const
{
    ReplayControl* pReplay = m_pReplay.load();
    return pReplay != nullptr ? pReplay->GetReplayPosition() : 0;
}

bool CommSubsystem::IsReplayIdle() const
{
    ReplayControl* pReplay = m_pReplay.load();
    return pReplay == nullptr || pReplay->IsReplayIdle();
}

void CommSubsystem::ResetReplayedBytes()
{
    if (ReplayControl* pReplay = m_pReplay.load())
        pReplay->ResetReplayedBytes();
}

void CommSubsystem::SetArchiveSink(ArchiveSink* pSink)
{
    m_pArchiveSink.store(pSink);
    m_head1.pData->SetArchiveSink(pSink);
    m_head2.pData->SetArchiveSink(pSink);
}

DataComm& CommSubsystem::GetDataComm(int nHead)
{
    return *Link(nHead).pData;
}

ScanLineFanOut& CommSubsystem::GetScanLineFanOut(int nHead)
{
    return Link(nHead).pData->GetScanLineFanOut();
}

CommControl& CommSubsystem::GetCommControl(int nHead)
{
    return *Link(nHead).pControl;
}

bool CommSubsystem::IsDataOK(int nHead) const
{
    return Link(nHead).bDataOK.load();
}

bool CommSubsystem::IsCtrlOK(int nHead) const
{
    return Link(nHead).bCtrlOK.load();
}

bool CommSubsystem::IsHeadEnabled(int nHead) const
{
    return Link(nHead).bHeadEnabled.load();
}

bool CommSubsystem::IsManagerRunning(int nHead) const
{
    return Link(nHead).manager.IsRunning();
}
