#include "app/qt/CCorvaneDlg.h"

#include "app/Console.h"
#include "app/ConsoleModel.h"
#include "app/StatusLog.h"
#include "app/qt/ControlDlg.h"
#include "app/qt/EcStatusDlg.h"
#include "app/qt/SensorFault.h"
#include "app/qt/StatusDlg.h"
#include "archive/ArchiveStore.h"
#include "archive/ReplayReader.h"
#include "comm/CommSubsystem.h"
#include "common/ConsoleTexts.h"
#include "common/Constants.h"
#include "common/NativePath.h"
#include "common/TextFormat.h"
#include "dialogs/AreYouSureDlg.h"
#include "dialogs/EcIpAddressDlg.h"
#include "display/qt/DisplayDlg.h"
#include "transport/LogLevel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace
{

// The window title: company, program and version, separated by blanks.
QString WindowTitle()
{
    const std::string strVersion =
        FormatText("version %d.%02d", Console::VERSION_MAJOR, Console::VERSION_MINOR);
    return QString("Ostavik") + QString(54, ' ') + "Nerio GUI" + QString(35, ' ') +
           QString::fromStdString(strVersion);
}

QRect ToQRect(const LayoutRect& rect)
{
    return QRect(rect.nLeft, rect.nTop, rect.Width(), rect.Height());
}

} // namespace

CCorvaneDlg::CCorvaneDlg() : CCorvaneDlg(Options()) {}

CCorvaneDlg::CCorvaneDlg(Options options) : QWidget(nullptr), m_options(std::move(options))
{
    setObjectName(QString::fromLatin1(TableOf(MainControl{}).pchWindowId));
    if (m_options.strConfigFile.empty())
        m_options.strConfigFile = NativePath(CFG_FILE_PATH);
}

CCorvaneDlg::~CCorvaneDlg()
{
    // Threads first: they write into the displays, the log and the archive slot.
    StopWorkers();
    // The windows that show the core's displays and log go before the core.
    delete m_pEcStatus;
    m_pEcStatus = nullptr;
    for (QWidget* pWindow :
         std::initializer_list<QWidget*>{m_pControl, m_pDisplay1, m_pDisplay2, m_pStatusDlg})
        delete pWindow;
    m_pControl = nullptr;
    m_pDisplay1 = nullptr;
    m_pDisplay2 = nullptr;
    m_pStatusDlg = nullptr;
    if (m_pModel)
    {
        m_pModel->SetArchiveSwitch(nullptr);
        m_pModel->SetReplayDrive(nullptr);
        m_pModel->SetScanRequests(nullptr);
    }
    m_pConsole.reset();
}

void CCorvaneDlg::Log(const std::string& strMessage, LogLevel level)
{
    if (m_pConsole)
        m_pConsole->Log(strMessage, level);
}

StatusLog* CCorvaneDlg::GetLog()
{
    return m_pConsole ? &m_pConsole->GetLog() : nullptr;
}

CommSubsystem* CCorvaneDlg::GetComm()
{
    return m_pConsole ? m_pConsole->GetComm() : nullptr;
}

ArchiveStore* CCorvaneDlg::GetArchiveStore()
{
    return m_pConsole ? m_pConsole->GetArchiveStore() : nullptr;
}

ReplayReader* CCorvaneDlg::GetReplayReader()
{
    return m_pConsole ? m_pConsole->GetReplayReader() : nullptr;
}

const ConsoleSettings& CCorvaneDlg::Settings() const
{
    return m_pModel->Settings();
}

QLabel* CCorvaneDlg::Label(MainControl eLabel) const
{
    const std::size_t nIndex = TableOf(eLabel).Index(eLabel);
    return nIndex < m_labels.size() ? m_labels[nIndex] : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Start-up

void CCorvaneDlg::InitDialog()
{
    m_bStarting = true;
    setWindowTitle(WindowTitle());

    // Text boxes of the titles and labels, measured from the window's font.
    const QFontMetrics metrics(font());
    m_metrics.nTitleH = metrics.height() + 2;
    // Wide enough for the longest title, so that none is cut at a usual size.
    m_metrics.nTitleW = std::max(
        metrics.horizontalAdvance(QString(40, 'x')),
        metrics.horizontalAdvance(QStringLiteral("Head #2 - Intensity Graph   DATA REPLAY MODE")) +
            8);
    m_metrics.nLabelW = metrics.horizontalAdvance("-000.0 m") + 8;

    // Looked at before loading, which moves a file that is no configuration aside.
    std::error_code error;
    const bool bFileThere = std::filesystem::exists(NativePath(m_options.strConfigFile), error);
    // A message box of the loading may have taken a close request: nothing more starts then.
    // A file that is missing or no configuration (unreadable, short, foreign) is a first start.
    const bool bFirstStart = !CreateChildWindows();
    if (m_bCloseRequested)
    {
        m_bStarting = false;
        Close(false);
        return;
    }

    // Version, start time and log file, then the core, its first archive master and the
    // replay thread.
    bool bConnect1 = false;
    bool bConnect2 = false;
    GetConnectFlags(bConnect1, bConnect2);
    m_pConsole->Start(bConnect1, bConnect2);
    // The replay reader exists from here on: the speed loaded with the settings.
    SetReplaySpeed(m_pControl->GetModel().Replay().GetReplaySpeed());
    // A file to replay from the command line: "Replay" and the file chosen, as the panel does,
    // before anything would connect in Live.
    if (!m_options.strReplayFile.empty())
    {
        m_pModel->Replay().Replay();
        m_pModel->Replay().ChooseReplayFile(m_options.strReplayFile);
    }

    m_pTimer = new QTimer(this);
    connect(m_pTimer, &QTimer::timeout, this, &CCorvaneDlg::OnTimer);
    m_pTimer->start(m_options.nTimerMs);

    if (bFirstStart)
    {
        // The defaults' addresses are nobody's choice: nothing connects before the dialog.
        const std::string strFile = ShownPath(m_options.strConfigFile);
        Log((bFileThere ? "Configuration file " + strFile + " could not be read"
                        : "No configuration file " + strFile) +
                ": starting from the defaults, connecting after the start-up dialog",
            LogLevel::Warning);
    }
    else if (Settings().IsAutoConnect())
    {
        m_pModel->ConnectIfLive();
    }

    CheckFreeSpaceAndAutoArchive();

    SetOperationMode(Settings().GetOperationMode());

    m_pSensorFault = std::make_unique<SensorFault>();

    m_bInitialized = true;
    m_bSaveOnClose = !bFirstStart;
    show();

    if (bFirstStart)
        RunFirstStartDialog();
    m_bStarting = false;
    if (m_bCloseRequested)
        Close(false);
}

void CCorvaneDlg::RunFirstStartDialog()
{
    ConfigurationSettings settings = Settings().GetSettings();
    const bool bOk = EcIpAddressDlg::Run(this, settings);
    // Ended by a close: nothing was chosen, so nothing connects and nothing is saved.
    if (m_bCloseRequested)
        return;
    m_bSaveOnClose = true;
    if (!bOk)
    {
        // A head left enabled at an address nobody chose would connect at the next "Live".
        m_pModel->Settings().SetConnectFlags(false, false);
        Log("Start-up configuration cancelled: no head is connected; choose the heads and their "
            "addresses with CFG in Connection Status",
            LogLevel::Warning);
        return;
    }
    // In Live the chosen heads are connected at its OK, as at any OK of this dialog.
    m_pModel->ApplyStartupConfiguration(settings);
}

bool CCorvaneDlg::CreateChildWindows()
{
    m_pModel = std::make_unique<ConsoleModel>();
    m_pControl = new ControlDlg(*m_pModel, this);
    m_pControl->SetMainWindow(this);

    // The core answers to the panel; its display cores, locks and log are shown by the windows
    // below.
    Console::Options consoleOptions;
    consoleOptions.commTiming = m_options.commTiming;
    consoleOptions.replayTiming = m_options.replayTiming;
    consoleOptions.fnFreeSpace = m_options.fnFreeSpace;
    m_pConsole = std::make_unique<Console>(*m_pModel, consoleOptions);
    // The model switches the core's archive itself; this window only shows the lamp.
    m_pModel->SetArchiveSwitch(m_pConsole.get());
    m_pModel->SetReplayDrive(m_pConsole.get());
    m_pModel->SetScanRequests(m_pConsole.get());
    // Before anything is logged or loaded: a fresh home folder gets its folders here.
    m_pConsole->CreateFolders(m_options.strConfigFile);

    m_pDisplay1 =
        new DisplayDlg(m_pConsole->GetDisplayCore(1), &m_pConsole->GetDisplayLock(1), this, this);
    m_pDisplay2 =
        new DisplayDlg(m_pConsole->GetDisplayCore(2), &m_pConsole->GetDisplayLock(2), this, this);
    m_pDisplay1->setObjectName(ControlObjectName(MainControl::Display1));
    m_pDisplay2->setObjectName(ControlObjectName(MainControl::Display2));

    m_pStatusDlg = new StatusDlg(m_pConsole->GetLog(), this);
    m_pStatusDlg->setWindowTitle("STATUS");
    StatusLog* pLog = &m_pConsole->GetLog();

    // The status lines, the graph titles and the axis labels; right-end labels are right-aligned
    // at their rectangle.
    const ControlTable<MainControl>& table = TableOf(MainControl{});
    m_labels.assign(table.controls.size(), nullptr);
    for (const ControlRow<MainControl>& row : table.controls)
    {
        if (row.eKind == ControlKind::Label)
            m_labels[table.Index(row.eName)] = static_cast<QLabel*>(CreateControl(row, this));
    }

    m_pModel->SetLog(pLog);
    m_pModel->SetConfigurationFile(m_options.strConfigFile);
    m_pControl->InitDialog();
    const bool bLoaded = m_pModel->LoadConfiguration();
    m_bDebugMessages.store(m_pModel->IsDebugMessages());
    m_nOperationMode.store(Settings().GetOperationMode());

    for (DisplayDlg* pDisplay : {m_pDisplay1, m_pDisplay2})
    {
        pDisplay->SetPixelFill(Settings().IsPixelFill());
        pDisplay->SetGraphXY(Settings().IsGraphXY());
        pDisplay->SetDebugMessages(m_bDebugMessages.load());
    }
    ApplyGraphSettingsToDisplays(false);
    ApplyWindowSize();
    UpdateGraphTitles();
    Layout(true);
    return bLoaded;
}

void CCorvaneDlg::ApplyGraphSettingsToDisplays(bool bClearGraphs)
{
    // Storing the settings keeps what the graphs show; setting them also clears the graphs, as
    // a change of the operation mode must.
    if (bClearGraphs)
    {
        m_pDisplay1->SetGraphSettings(Settings().GetDisplayGraphSettings(1));
        m_pDisplay2->SetGraphSettings(Settings().GetDisplayGraphSettings(2));
    }
    else
    {
        m_pDisplay1->ApplyGraphSettings(Settings().GetDisplayGraphSettings(1));
        m_pDisplay2->ApplyGraphSettings(Settings().GetDisplayGraphSettings(2));
    }
}

void CCorvaneDlg::GetConnectFlags(bool& bConnect1, bool& bConnect2) const
{
    bConnect1 = false;
    bConnect2 = false;
    Settings().GetConnectFlags(bConnect1, bConnect2);
}

void CCorvaneDlg::CheckFreeSpaceAndAutoArchive()
{
    // Too little or unknown free space is logged by the check.
    if (m_pConsole->CheckFreeSpace(Settings().GetDataFolder()))
    {
        if (Settings().IsAutoArchive() && Settings().IsLive())
            m_pModel->EnableArchiving(true);
    }
}

// ---------------------------------------------------------------------------------------------
// Services

bool CCorvaneDlg::IsArchiveEnabled() const
{
    return m_pConsole && m_pConsole->IsArchiveEnabled();
}

void CCorvaneDlg::SuspendArchive(bool bSuspend)
{
    if (CommSubsystem* pComm = GetComm())
        pComm->SuspendArchive(bSuspend);
}

bool CCorvaneDlg::IsArchiveSuspended() const
{
    const ArchiveWriter* pWriter = m_pConsole ? m_pConsole->GetArchiveWriter() : nullptr;
    return pWriter != nullptr && pWriter->IsArchiveSuspended(1);
}

bool CCorvaneDlg::IsStopPending()
{
    CommSubsystem* pComm = GetComm();
    return pComm != nullptr && (pComm->IsStopPending(1) || pComm->IsStopPending(2));
}

bool CCorvaneDlg::IsHeadStopPending(int nHead)
{
    CommSubsystem* pComm = GetComm();
    return pComm != nullptr && pComm->IsStopPending(nHead);
}

void CCorvaneDlg::GoLive()
{
    m_nOperationMode.store(OperationMode::Live);
    if (CommSubsystem* pComm = GetComm())
    {
        pComm->SetReplayMode(OperationMode::Live, Settings().GetReplayFile());
        // Going live starts a new session of the integrity counters.
        m_pConsole->ResetIntegrityCounters();
        bool bConnect1 = false;
        bool bConnect2 = false;
        GetConnectFlags(bConnect1, bConnect2);
        const std::string strAddress1 = Settings().GetEcIpAddress(1);
        const std::string strAddress2 = Settings().GetEcIpAddress(2);
        // The master is chosen again from the flags as they are now.
        if (!m_options.fnAllowConnect ||
            m_options.fnAllowConnect(bConnect1, strAddress1, bConnect2, strAddress2))
            m_pConsole->Connect(bConnect1, strAddress1, bConnect2, strAddress2);
    }
    // Connecting keeps what the graphs show; a change of the mode clears them
    // (SetOperationMode).
    m_pDisplay1->EnableTimerRedraw();
    m_pDisplay2->EnableTimerRedraw();
}

OperationMode CCorvaneDlg::SetOperationMode(OperationMode mode)
{
    m_nOperationMode.store(mode);
    // The displays first: once the replay reader has the mode it may hand them lines at once
    // (a START reads the file's first lines before this call could return), and a reset after
    // that would wipe them.
    m_pDisplay1->EnableTimerRedraw();
    m_pDisplay2->EnableTimerRedraw();
    // Stopping, resuming and repositioning a replay keep the waterfall.
    if (mode != OperationMode::Stopped && mode != OperationMode::Resumed &&
        mode != OperationMode::Repositioned)
        ApplyGraphSettingsToDisplays(true);
    if (CommSubsystem* pComm = GetComm())
    {
        mode = pComm->SetReplayMode(mode, Settings().GetReplayFile());
        m_nOperationMode.store(mode);
    }
    UpdateGraphTitles();
    return mode;
}

void CCorvaneDlg::ResetReplayedBytes()
{
    if (CommSubsystem* pComm = GetComm())
        pComm->ResetReplayedBytes();
}

bool CCorvaneDlg::IsReplayIdle() const
{
    const CommSubsystem* pComm = m_pConsole ? m_pConsole->GetComm() : nullptr;
    return pComm ? pComm->IsReplayIdle() : true;
}

uint64_t CCorvaneDlg::GetReplayedBytes() const
{
    const CommSubsystem* pComm = m_pConsole ? m_pConsole->GetComm() : nullptr;
    return pComm ? pComm->GetReplayPosition() : 0;
}

uint64_t CCorvaneDlg::GetReplaySerial() const
{
    const ReplayReader* pReplay = m_pConsole ? m_pConsole->GetReplayReader() : nullptr;
    return pReplay ? pReplay->GetReplaySerial() : 0;
}

void CCorvaneDlg::SetReplaySpeed(ReplaySpeed eSpeed)
{
    if (ReplayReader* pReplay = GetReplayReader())
        pReplay->SetReplaySpeed(eSpeed);
}

bool CCorvaneDlg::StepReplay()
{
    ReplayReader* pReplay = GetReplayReader();
    return pReplay != nullptr && pReplay->StepReplay();
}

double CCorvaneDlg::GetWaterRefractiveIndex()
{
    return m_pConsole->GetWaterRefractiveIndex();
}

void CCorvaneDlg::LockDisplays()
{
    m_pDisplay1->LockDisplay();
    m_pDisplay2->LockDisplay();
}

void CCorvaneDlg::UnlockDisplays()
{
    m_pDisplay1->UnlockDisplay();
    m_pDisplay2->UnlockDisplay();
}

DisplayDlg* CCorvaneDlg::GetDisplay(int nHead)
{
    return nHead == 1 ? m_pDisplay1 : (nHead == 2 ? m_pDisplay2 : nullptr);
}

void CCorvaneDlg::OpenEcStatusDialog()
{
    if (m_pEcStatus == nullptr)
    {
        // A window of its own (not a child of the main window), refreshed every second.
        m_pEcStatus = new EcStatusDlg(
            [this](NRSensorStatus& status1, NRSensorStatus& status2)
            {
                if (CommSubsystem* pComm = GetComm())
                {
                    pComm->GetHeadStatus(status1, status2);
                }
                else
                {
                    status1 = NRSensorStatus{};
                    status2 = NRSensorStatus{};
                }
            });
        m_pEcStatus->SetCounterSource(
            [this](int nHead) {
                return m_pConsole ? m_pConsole->GetIntegrityCounters(nHead)
                                  : HeadIntegrityCounters{};
            });
        m_pEcStatus->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_pEcStatus, &EcStatusDlg::closed, this,
                [this]
                {
                    // The place the operator gave it holds for the rest of the session.
                    m_ecStatusPlace = m_pEcStatus->geometry();
                    m_pModel->SetStatusDialogOpen(false);
                    m_pEcStatus = nullptr;
                });
    }
    m_pEcStatus->setGeometry(EcStatusPlace());
    m_pEcStatus->show();
    m_pModel->SetStatusDialogOpen(true);
}

QRect CCorvaneDlg::EcStatusPlace() const
{
    if (m_ecStatusPlace.isValid())
        return m_ecStatusPlace;
    // Beside the main window where the screen has room, otherwise below the panel, inside the
    // work area.
    const WorkArea area = GetWorkArea();
    const QRect panel(m_pControl->mapToGlobal(QPoint(0, 0)), m_pControl->size());
    return EcStatusDlg::PlaceBeside(*this, panel, m_pControl->GetScanButtonsRect(),
                                    QRect(area.nLeft, area.nTop, area.nWidth, area.nHeight));
}

void CCorvaneDlg::SetDebugMessages(bool bEnable)
{
    m_bDebugMessages.store(bEnable);
}

void CCorvaneDlg::UpdateGraphTitles()
{
    const GraphTitleTexts titles =
        MakeGraphTitles(m_geometry.GetGraphType(), m_nOperationMode.load());
    m_strGraphTitle1 = titles.strGraphTitle1;
    m_strGraphTitle2 = titles.strGraphTitle2;
    if (Label(MainControl::GraphTitle1) != nullptr)
        ShowTitles();
}

void CCorvaneDlg::ShowTitles()
{
    // Each title keeps to its own box, short of the other title on its row and of the window's
    // edge; what does not fit ends in "..." and the whole title is the tip.
    const std::array<std::string, 2> texts = {m_strGraphTitle1, m_strGraphTitle2};
    for (size_t i = 0; i < texts.size(); ++i)
    {
        QLabel* pTitle = Label(i == 0 ? MainControl::GraphTitle1 : MainControl::GraphTitle2);
        const QRect own = ToQRect(i == 0 ? m_rects.title1 : m_rects.title2);
        const QRect other = ToQRect(i == 0 ? m_rects.title2 : m_rects.title1);
        int nRight = std::min(own.right(), width() - 4);
        if (other.left() > own.left() && other.top() < own.bottom() && other.bottom() > own.top())
            nRight = std::min(nRight, other.left() - 6);
        pTitle->setGeometry(own.left(), own.top(), std::max(0, nRight - own.left() + 1),
                            own.height());
        const QString strFull = QString::fromStdString(texts[i]);
        const QString strShown =
            pTitle->fontMetrics().elidedText(strFull, Qt::ElideRight, pTitle->width());
        pTitle->setText(strShown);
        pTitle->setToolTip(strShown == strFull ? QString() : strFull);
    }
}

void CCorvaneDlg::SetAxisLabels(int nHead, float fLeft, float fRight, float fUpper, float fLower)
{
    const AxisLabelTexts texts = MakeAxisLabels(fLeft, fRight, fUpper, fLower);
    // The texts of a head other than 1 or 2 go nowhere.
    const AxisLabelControls* pLabels = AxisLabelsOf(nHead);
    if (pLabels == nullptr)
        return;
    auto write = [this](MainControl eLabel, const std::string& strText)
    {
        if (QLabel* pLabel = Label(eLabel))
            pLabel->setText(QString::fromStdString(strText));
    };
    write(pLabels->eLeft, texts.strLeft);
    write(pLabels->eRight, texts.strRight);
    if (texts.bRangeLabels)
    {
        write(pLabels->eUpper, texts.strUpper);
        write(pLabels->eLower, texts.strLower);
    }
}

// ---------------------------------------------------------------------------------------------
// The one-second update

void CCorvaneDlg::OnTimer()
{
    CommSubsystem* pComm = GetComm();
    if (pComm == nullptr || m_bClosed)
        return;

    StatusUpdateResult result;
    {
        SemaphoreLock lock(m_pConsole->GetStatusLock());
        m_pConsole->CopyHeadStatus();
        StatusUpdateInput input;
        input.sensorStatus1 = m_pConsole->GetHeadStatus(1);
        input.sensorStatus2 = m_pConsole->GetHeadStatus(2);
        Settings().GetConnectFlags(input.bSelected1, input.bSelected2);
        input.bConnected1 = pComm->IsCtrlOK(1) && pComm->IsDataOK(1);
        input.bConnected2 = pComm->IsCtrlOK(2) && pComm->IsDataOK(2);
        result = EvaluateStatusUpdate(input);
        m_bSystemOK.store(result.bSystemOK);
        for (const IndicatorState& indicator : result.indicators)
            m_pControl->SetConnectionLed(indicator.eIndicator, indicator.bOk);
        UpdateStatusLines(result);
    }

    if (!m_pSensorFault)
        return;
    switch (result.faultAction)
    {
    case FaultDialogAction::HideIfShown:
        m_pSensorFault->HideIfShown();
        break;
    case FaultDialogAction::ShowFaults:
        m_pSensorFault->ShowFaults(result.strFaultList1, result.strFaultList2);
        break;
    case FaultDialogAction::None:
        break;
    }
}

void CCorvaneDlg::UpdateStatusLines(const StatusUpdateResult& result)
{
    const std::pair<MainControl, const std::string&> lines[] = {
        {MainControl::SystemStatusLine, result.strStatusLine1},
        {MainControl::Head1StatusLine, result.strStatusLine2},
        {MainControl::Head2StatusLine, result.strStatusLine3}};
    for (const auto& [eLine, strText] : lines)
        Label(eLine)->setText(QString::fromStdString(strText));
    for (const auto& line : lines)
        Label(line.first)->show();
}

// ---------------------------------------------------------------------------------------------
// Size and layout

WorkArea CCorvaneDlg::GetWorkArea() const
{
    const QScreen* pScreen = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    WorkArea area;
    if (pScreen != nullptr)
    {
        const QRect rect = pScreen->availableGeometry();
        area = {rect.x(), rect.y(), rect.width(), rect.height()};
    }
    else
    {
        area = {0, 0, 1920, 1040};
    }
    return area;
}

void CCorvaneDlg::MoveWindowTo(const WindowRect& rect)
{
    // The rectangles are the window's frame: size the client area so that the frame fits, and
    // move the frame's corner (a window's position includes its frame).
    const QRect frame = frameGeometry();
    const int nExtraW = frame.width() - width();
    const int nExtraH = frame.height() - height();
    resize(std::max(1, rect.nWidth - nExtraW), std::max(1, rect.nHeight - nExtraH));
    move(rect.nX, rect.nY);
}

void CCorvaneDlg::ApplyWindowSize()
{
    WindowRect panelRect;
    if (!m_bInitialized)
        Settings().GetWindowGeometry(panelRect.nX, panelRect.nY, panelRect.nWidth,
                                     panelRect.nHeight);
    else
        panelRect = m_geometry.GetCurrentRect();
    const WindowRect rect = m_geometry.ApplyWindowSize(
        panelRect, GetWorkArea(), Settings().GetGraphType(), Settings().GetGraphAlignment());
    MoveWindowTo(rect);
    Layout(false);
}

void CCorvaneDlg::ShrinkWindow()
{
    MoveWindowTo(
        m_geometry.ShrinkWindow(Settings().GetGraphType(), Settings().GetGraphAlignment()));
}

void CCorvaneDlg::GrowWindow()
{
    MoveWindowTo(m_geometry.GrowWindow(Settings().GetGraphType(), Settings().GetGraphAlignment()));
}

void CCorvaneDlg::MinimiseWindowSize()
{
    MoveWindowTo(
        m_geometry.MinimiseWindowSize(Settings().GetGraphType(), Settings().GetGraphAlignment()));
}

void CCorvaneDlg::MaximiseWindowSize()
{
    MoveWindowTo(m_geometry.MaximiseWindowSize(GetWorkArea(), Settings().GetGraphType(),
                                               Settings().GetGraphAlignment()));
}

void CCorvaneDlg::RestoreWindowSize()
{
    if (const auto rect =
            m_geometry.RestoreWindowSize(Settings().GetGraphType(), Settings().GetGraphAlignment()))
        MoveWindowTo(*rect);
}

void CCorvaneDlg::moveEvent(QMoveEvent* pEvent)
{
    QWidget::moveEvent(pEvent);
    PositionChanged();
}

void CCorvaneDlg::resizeEvent(QResizeEvent* pEvent)
{
    QWidget::resizeEvent(pEvent);
    PositionChanged();
}

void CCorvaneDlg::PositionChanged()
{
    if (m_pControl == nullptr || m_bClosed)
        return;
    const QRect frame = frameGeometry();
    WindowRect rect{frame.x(), frame.y(), frame.width(), frame.height()};
    const WindowRect corrected = WindowGeometry::EnforceMinimumSize(rect);
    m_geometry.SetCurrentRect(corrected);
    if (!(corrected == rect))
    {
        resize(corrected.nWidth - (frame.width() - width()),
               corrected.nHeight - (frame.height() - height()));
        return; // the resize comes back here
    }
    if (m_bInitialized)
    {
        Layout(false);
        ApplyGraphSettingsToDisplays(false);
    }
}

void CCorvaneDlg::Layout(bool bResetDisplays)
{
    if (m_pControl == nullptr || m_bInLayout)
        return;
    m_bInLayout = true;
    // The panel is higher by its scroll bar where its controls are wider than the window.
    LayoutMetrics metrics = m_metrics;
    metrics.nPanelH = m_pControl->HeightForWidth(LayoutPanelWidth(width()));
    m_rects = ComputeWindowLayout(width(), height(), m_geometry.GetGraphType(),
                                  m_geometry.GetGraphAlignment(), metrics);
    m_pControl->PlacePanel(m_rects.panel.nLeft, m_rects.panel.nTop, m_rects.panel.Width(),
                           m_rects.panel.Height());
    m_pDisplay1->PositionGraph(m_rects.display1.nLeft, m_rects.display1.nTop,
                               m_rects.display1.Width(), m_rects.display1.Height(), bResetDisplays);
    m_pDisplay2->PositionGraph(m_rects.display2.nLeft, m_rects.display2.nTop,
                               m_rects.display2.Width(), m_rects.display2.Height(), bResetDisplays);
    m_pStatusDlg->SetPosition(m_rects.statusWindow.nLeft, m_rects.statusWindow.nTop,
                              m_rects.statusWindow.Width(), m_rects.statusWindow.Height());
    const std::pair<MainControl, const LayoutRect&> places[] = {
        {MainControl::SystemStatusLine, m_rects.statusLine1},
        {MainControl::Head1StatusLine, m_rects.statusLine2},
        {MainControl::Head2StatusLine, m_rects.statusLine3},
        {MainControl::GraphTitle1, m_rects.title1},
        {MainControl::GraphTitle2, m_rects.title2},
        {MainControl::Head1CrossTrackLeft, m_rects.leftLabel1},
        {MainControl::Head1CrossTrackRight, m_rects.rightLabel1},
        {MainControl::Head2CrossTrackLeft, m_rects.leftLabel2},
        {MainControl::Head2CrossTrackRight, m_rects.rightLabel2},
        {MainControl::Head1RangeUpper, m_rects.upperLabel1},
        {MainControl::Head1RangeLower, m_rects.lowerLabel1},
        {MainControl::Head2RangeUpper, m_rects.upperLabel2},
        {MainControl::Head2RangeLower, m_rects.lowerLabel2}};
    for (const auto& [eLabel, rect] : places)
        Label(eLabel)->setGeometry(ToQRect(rect));
    ShowTitles();
    for (MainControl eLabel : {MainControl::GraphTitle1, MainControl::GraphTitle2,
                               MainControl::Head1CrossTrackLeft, MainControl::Head1CrossTrackRight,
                               MainControl::Head2CrossTrackLeft, MainControl::Head2CrossTrackRight})
        Label(eLabel)->show();
    for (MainControl eLabel : {MainControl::Head1RangeUpper, MainControl::Head1RangeLower,
                               MainControl::Head2RangeUpper, MainControl::Head2RangeLower})
        Label(eLabel)->setVisible(m_rects.bShowRangeLabels);
    m_bInLayout = false;
}

// ---------------------------------------------------------------------------------------------
// Closing

void CCorvaneDlg::closeEvent(QCloseEvent* pEvent)
{
    if (m_bClosed)
    {
        pEvent->accept();
        return;
    }
    // The close box asks first; the close itself runs through the same path as the panel's "X".
    pEvent->ignore();
    CloseWithConfirmation();
}

void CCorvaneDlg::keyPressEvent(QKeyEvent* pEvent)
{
    switch (pEvent->key())
    {
    case Qt::Key_Escape:
        CloseWithConfirmation();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // An accidental Enter must never end a survey.
        pEvent->accept();
        return;
    default:
        QWidget::keyPressEvent(pEvent);
    }
}

void CCorvaneDlg::Close(bool bConfirm)
{
    if (m_bClosed)
        return;
    if (!bConfirm)
        EndModalDialogs();
    if (m_bStarting)
    {
        // The start-up is somewhere inside a modal dialog's loop: it closes once that returns.
        if (!bConfirm)
            m_bCloseRequested = true;
        return;
    }
    if (bConfirm)
    {
        bool bClose = false;
        if (m_options.fnConfirmClose)
        {
            bClose = m_options.fnConfirmClose();
        }
        else
        {
            AreYouSureDlg dialog(this);
            bClose = dialog.exec() == QDialog::Accepted;
        }
        // A signal may have closed the window while the confirmation was open.
        if (!bClose || m_bClosed)
            return;
        Log(std::string(texts::EXITING), LogLevel::Info);
    }

    // Archiving off with the counts, so that no data thread opens a new file behind the close;
    // then every thread stopped and joined; only then the configuration and the windows.
    if (m_pConsole)
        m_pConsole->BeginClose();
    StopWorkers();
    if (m_bSaveOnClose)
    {
        if (m_options.fnBeforeSave)
            m_options.fnBeforeSave();
        const QRect frame = frameGeometry();
        m_pModel->SaveConfiguration(frame.x(), frame.y(), frame.width(), frame.height());
    }
    else
    {
        Log("Closed before the start-up was complete: the configuration is not saved.",
            LogLevel::Info);
    }
    DestroyChildWindows();
    m_bClosed = true;
    close();
}

void CCorvaneDlg::EndModalDialogs()
{
    // Innermost first (a question over a dialog); each one ended leaves the modal stack. The
    // bound keeps a dialog that refuses to go from holding the close in a loop.
    for (int nDialogs = 0; nDialogs < 16; ++nDialogs)
    {
        QWidget* pModal = QApplication::activeModalWidget();
        if (pModal == nullptr)
            return;
        if (auto* pDialog = qobject_cast<QDialog*>(pModal))
            pDialog->done(QDialog::Rejected);
        else
            pModal->close();
    }
}

void CCorvaneDlg::StopWorkers()
{
    if (m_pTimer != nullptr)
        m_pTimer->stop();
    // The replay thread, the connection managers and the channels; a file a data thread opened
    // after the switch-off is closed with its counts.
    if (m_pConsole)
        m_pConsole->Stop();
    if (m_pControl != nullptr)
        m_pControl->GetBeeper().Stop();
}

void CCorvaneDlg::DestroyChildWindows()
{
    if (m_pEcStatus != nullptr)
        m_pEcStatus->close();
    if (m_pSensorFault)
        m_pSensorFault->HideIfShown();
    for (QWidget* pWindow :
         std::initializer_list<QWidget*>{m_pControl, m_pDisplay1, m_pDisplay2, m_pStatusDlg})
        if (pWindow != nullptr)
            pWindow->hide();
}
