#include "app/qt/CCorvaneDlg.h"

#include "app/StatusLog.h"
#include "app/qt/ControlDlg.h"
#include "app/qt/EcStatusDlg.h"
#include "app/qt/SensorFault.h"
#include "app/qt/StatusDlg.h"
#include "archive/ArchiveStore.h"
#include "archive/ArchiveWriter.h"
#include "archive/ReplayReader.h"
#include "comm/CommSubsystem.h"
#include "common/Constants.h"
#include "common/NativePath.h"
#include "common/TextFormat.h"
#include "dialogs/AreYouSureDlg.h"
#include "display/qt/DisplayDlg.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace
{

constexpr int ID_STATUS_LINE_1 = 1116;
constexpr int ID_STATUS_LINE_2 = 1117;
constexpr int ID_STATUS_LINE_3 = 1118;
constexpr int ID_TITLE_1 = 1094;
constexpr int ID_TITLE_2 = 1095;
// Axis label controls, in the order of m_axisLabels.
constexpr std::array<int, 8> AXIS_LABEL_IDS = {1096, 1097, 1098, 1099, 1101, 1102, 1103, 1104};

// The window title: company, program and version, separated by blanks.
QString WindowTitle()
{
    const std::string strVersion =
        FormatText("version %d.%02d", CCorvaneDlg::VERSION_MAJOR, CCorvaneDlg::VERSION_MINOR);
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
    setObjectName("102");
    if (m_options.strConfigFile.empty())
        m_options.strConfigFile = NativePath(CFG_FILE_PATH);
    sensorStatus1 = structSensorStatus{};
    sensorStatus2 = structSensorStatus{};
}

CCorvaneDlg::~CCorvaneDlg()
{
    // Threads first: they write into the displays, the log and the archive slot.
    StopWorkers();
}

void CCorvaneDlg::Log(const std::string& strMessage, int nLevel)
{
    if (pLog != nullptr)
        pLog->LogMessage(strMessage, nLevel);
}

QLabel* CCorvaneDlg::GetTextControl(int nId)
{
    switch (nId)
    {
    case ID_STATUS_LINE_1:
        return m_statusLines[0];
    case ID_STATUS_LINE_2:
        return m_statusLines[1];
    case ID_STATUS_LINE_3:
        return m_statusLines[2];
    case ID_TITLE_1:
        return m_titles[0];
    case ID_TITLE_2:
        return m_titles[1];
    default:
        for (size_t i = 0; i < AXIS_LABEL_IDS.size(); ++i)
            if (AXIS_LABEL_IDS[i] == nId)
                return m_axisLabels[i];
        return nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// Start-up

void CCorvaneDlg::InitDialog()
{
    setWindowTitle(WindowTitle());

    // Text boxes of the titles and labels, measured from the window's font.
    const QFontMetrics metrics(font());
    m_metrics.nTitleH = metrics.height() + 2;
    m_metrics.nTitleW = metrics.horizontalAdvance(QString(40, 'x'));
    m_metrics.nLabelW = metrics.horizontalAdvance("-000.0 m") + 8;

    CreateChildWindows();

    Log(FormatText("Ostavik Nerio GUI, version %d.%02d", VERSION_MAJOR, VERSION_MINOR), 3);
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    Log(FormatText("Nerio GUI started at %d_%02d_%02d_%02d:%02d:%02d", utc.tm_year + 1900,
                   utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec),
        3);
    Log("Logging status to " + (pLog != nullptr ? pLog->GetLogFileName() : std::string()), 3);

    // POSIX sockets need no start-up.
    if (bDebugMessages.load())
        Log("Started Windows sockets.", 3);

    if (bDebugMessages.load())
        Log("Creating and initializing data and status sockets.", 3);
    m_pArchiveStore = std::make_unique<ArchiveStore>(m_pControl->GetModel());
    m_pArchiveWriter = std::make_unique<ArchiveWriter>(*pLog, m_pControl->GetModel(), *m_pArchiveStore,
                                                       m_calibrations, m_options.fnFreeSpace);
    m_pArchiveStore->SetScanLineCounts(m_pArchiveWriter.get());
    pComm = std::make_unique<CommSubsystem>(
        *pLog, m_pControl->GetModel(), m_calibrations, &m_pDisplay1->GetCore(), &semDisplay1,
        &m_pDisplay2->GetCore(), &semDisplay2, m_options.commTiming);
    pComm->SetArchiveSink(m_pArchiveWriter.get());
    // The header's counts are the scan lines each head decoded since the last close.
    m_pArchiveWriter->UseChannelCounts(pComm.get());
    m_pReplay = std::make_unique<ReplayReader>(*pLog, m_pControl->GetModel(), *m_pArchiveStore,
                                               &pComm->GetDataComm(1), &pComm->GetDataComm(2));
    pComm->SetReplayControl(m_pReplay.get());
    m_pReplay->Start();
    ChooseArchiveMaster();
    if (bDebugMessages.load())
        Log("Data and status sockets created and initialized.", 3);

    m_pTimer = new QTimer(this);
    connect(m_pTimer, &QTimer::timeout, this, &CCorvaneDlg::OnTimer);
    m_pTimer->start(m_options.nTimerMs);

    if (m_pControl->IsAutoConnect())
        m_pControl->ConnectIfLive();

    CheckFreeSpaceAndAutoArchive();

    SetOperationMode(m_pControl->GetOperationMode());

    pSensorFault = std::make_unique<SensorFault>();

    m_bInitialized = true;
    show();
}

void CCorvaneDlg::CreateChildWindows()
{
    m_pControl = new ControlDlg(this);
    m_pControl->setObjectName("131");
    m_pControl->setWindowTitle("Control");
    m_pControl->SetMainWindow(this);

    m_pDisplay1 = new DisplayDlg(1, &semDisplay1, this, this);
    m_pDisplay2 = new DisplayDlg(2, &semDisplay2, this, this);
    m_pDisplay1->setObjectName("130_1");
    m_pDisplay2->setObjectName("130_2");

    m_pStatusDlg = new StatusDlg(this);
    m_pStatusDlg->setObjectName("132");
    m_pStatusDlg->setWindowTitle("STATUS");
    pLog = &m_pStatusDlg->GetLog();

    for (int i = 0; i < 3; ++i)
    {
        m_statusLines[i] = new QLabel(this);
        m_statusLines[i]->setObjectName(QString::number(ID_STATUS_LINE_1 + i));
    }
    for (int i = 0; i < 2; ++i)
    {
        m_titles[i] = new QLabel(this);
        m_titles[i]->setObjectName(QString::number(ID_TITLE_1 + i));
    }
    for (size_t i = 0; i < AXIS_LABEL_IDS.size(); ++i)
    {
        m_axisLabels[i] = new QLabel(this);
        m_axisLabels[i]->setObjectName(QString::number(AXIS_LABEL_IDS[i]));
    }
    // Right-end labels are right-aligned at their rectangle.
    GetTextControl(1102)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    GetTextControl(1104)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    m_pControl->SetLog(pLog);
    m_pControl->SetConfigurationFile(m_options.strConfigFile);
    m_pControl->InitDialog();
    m_pControl->LoadConfiguration();
    bDebugMessages.store(m_pControl->IsDebugMessages());
    nOperationMode.store(m_pControl->GetOperationMode());

    for (DisplayDlg* pDisplay : {m_pDisplay1, m_pDisplay2})
    {
        pDisplay->SetPixelFill(m_pControl->IsPixelFill());
        pDisplay->SetGraphXY(m_pControl->IsGraphXY());
        pDisplay->SetDebugMessages(bDebugMessages.load());
    }
    ApplyGraphSettingsToDisplays(false);
    ApplyWindowSize();
    UpdateGraphTitles();
    Layout(true);
}

void CCorvaneDlg::ApplyGraphSettingsToDisplays(bool bClearGraphs)
{
    // Storing the settings keeps what the graphs show; setting them also clears the graphs, as
    // a change of the operation mode must.
    if (bClearGraphs)
    {
        m_pDisplay1->SetGraphSettings(m_pControl->GetDisplayGraphSettings(1));
        m_pDisplay2->SetGraphSettings(m_pControl->GetDisplayGraphSettings(2));
    }
    else
    {
        m_pDisplay1->ApplyGraphSettings(m_pControl->GetDisplayGraphSettings(1));
        m_pDisplay2->ApplyGraphSettings(m_pControl->GetDisplayGraphSettings(2));
    }
}

void CCorvaneDlg::ChooseArchiveMaster()
{
    bool bConnect1 = false;
    bool bConnect2 = false;
    m_pControl->GetConnectFlags(bConnect1, bConnect2);
    if (!bConnect1 && !bConnect2)
        return;
    // The writer changes the master under the archive lock itself.
    pComm->SetArchiveMaster(bConnect1 ? 1 : 2);
}

void CCorvaneDlg::CheckFreeSpaceAndAutoArchive()
{
    const std::string strFolder = NativePath(m_pControl->GetDataFolder());
    uint64_t nFree = 0;
    const bool bKnown = m_options.fnFreeSpace ? m_options.fnFreeSpace(strFolder, nFree)
                                              : ArchiveWriter::QueryFreeSpace(strFolder, nFree);
    // Unknown free space counts as too little.
    if (bKnown && static_cast<double>(nFree) / 1e9 > 20.0)
    {
        if (m_pControl->IsAutoArchive() && m_pControl->GetOperationMode() == 0)
            m_pControl->EnableArchiving(true);
    }
    else
    {
        Log("ERROR - Not enough disk space to archive data!", 5);
    }
}

// ---------------------------------------------------------------------------------------------
// Services

void CCorvaneDlg::SetArchive(bool bEnable)
{
    // The user-interface thread and the connection managers switch archiving; one switch at a
    // time, so that the main window's state and the writer's never disagree.
    std::lock_guard<std::mutex> lock(m_archiveSwitchMutex);
    // While closing, nothing switches archiving on again (a manager finishing a reconnect).
    if (m_bClosing.load())
        bEnable = false;
    bool bResult = bEnable;
    if (bEnable && (m_pControl->GetDataFolder().empty() || m_pControl->GetJobFolder().empty()))
    {
        bResult = false;
        Log("ERROR - Need to select data archive and job folders to enable archiving!", 5);
    }
    if (m_pArchiveStore)
        m_pArchiveStore->SetArchiveEnabled(bResult);
    if (pComm)
        pComm->SetArchive(bResult);
}

bool CCorvaneDlg::IsArchiveEnabled() const
{
    return m_pArchiveStore && m_pArchiveStore->IsArchiveEnabled();
}

void CCorvaneDlg::SuspendArchive(bool bSuspend)
{
    if (pComm)
        pComm->SuspendArchive(bSuspend);
}

void CCorvaneDlg::GoLive()
{
    nOperationMode.store(0);
    if (pComm)
    {
        pComm->SetReplayMode(0, m_pControl->GetReplayFile());
        bool bConnect1 = false;
        bool bConnect2 = false;
        m_pControl->GetConnectFlags(bConnect1, bConnect2);
        // The master is chosen again from the flags as they are now.
        ChooseArchiveMaster();
        pComm->Initialize(bConnect1, m_pControl->GetEcIpAddress(1), bConnect2,
                          m_pControl->GetEcIpAddress(2));
    }
    m_pDisplay1->EnableTimerRedraw();
    m_pDisplay2->EnableTimerRedraw();
    ApplyGraphSettingsToDisplays(true);
}

void CCorvaneDlg::SetOperationMode(int nMode)
{
    nOperationMode.store(nMode);
    if (pComm)
        pComm->SetReplayMode(nMode, m_pControl->GetReplayFile());
    m_pDisplay1->EnableTimerRedraw();
    m_pDisplay2->EnableTimerRedraw();
    // Stopping, resuming and repositioning a replay keep the waterfall.
    if (nMode != 1 && nMode != 3 && nMode != 4)
        ApplyGraphSettingsToDisplays(true);
    UpdateGraphTitles();
}

void CCorvaneDlg::SendGuiConfig(const uint8_t* pConfig1, const uint8_t* pConfig2)
{
    if (pComm)
        pComm->SendGuiConfig(pConfig1, pConfig2);
}

void CCorvaneDlg::ResetReplayedBytes()
{
    if (pComm)
        pComm->ResetReplayedBytes();
}

bool CCorvaneDlg::IsReplayIdle() const
{
    return pComm ? pComm->IsReplayIdle() : true;
}

void CCorvaneDlg::SeekReplay(int nPercent)
{
    if (pComm)
        pComm->SeekReplay(nPercent);
}

uint64_t CCorvaneDlg::GetReplayedBytes() const
{
    return pComm ? pComm->GetReplayPosition() : 0;
}

uint64_t CCorvaneDlg::GetReplaySerial() const
{
    return m_pReplay ? m_pReplay->GetReplaySerial() : 0;
}

double CCorvaneDlg::GetWaterRefractiveIndex()
{
    SemaphoreLock lock(semStatus);
    if (sensorStatus1.nControlConnection != 0)
        return sensorStatus1.fRefractiveIndex;
    if (sensorStatus2.nControlConnection != 0)
        return sensorStatus2.fRefractiveIndex;
    return 1.34;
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
            [this](structSensorStatus& status1, structSensorStatus& status2)
            {
                if (pComm)
                {
                    pComm->GetHeadStatus(status1, status2);
                }
                else
                {
                    status1 = structSensorStatus{};
                    status2 = structSensorStatus{};
                }
            });
        m_pEcStatus->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_pEcStatus, &EcStatusDlg::closed, this,
                [this]
                {
                    m_pControl->SetStatusDialogOpen(false);
                    m_pEcStatus = nullptr;
                });
    }
    m_pEcStatus->setGeometry(0, 0, EcStatusDlg::WINDOW_WIDTH, EcStatusDlg::WINDOW_HEIGHT);
    m_pEcStatus->show();
    m_pControl->SetStatusDialogOpen(true);
}

void CCorvaneDlg::SetDebugMessages(bool bEnable)
{
    bDebugMessages.store(bEnable);
}

void CCorvaneDlg::UpdateGraphTitles()
{
    const GraphTitleTexts titles =
        MakeGraphTitles(m_geometry.GetGraphType(), nOperationMode.load());
    strGraphTitle1 = titles.strGraphTitle1;
    strGraphTitle2 = titles.strGraphTitle2;
    if (m_titles[0] != nullptr)
    {
        m_titles[0]->setText(QString::fromStdString(strGraphTitle1));
        m_titles[1]->setText(QString::fromStdString(strGraphTitle2));
    }
}

void CCorvaneDlg::SetAxisLabels(int nHead, float fLeft, float fRight, float fUpper, float fLower)
{
    const AxisLabelTexts texts = MakeAxisLabels(nHead, fLeft, fRight, fUpper, fLower);
    auto write = [this](int nId, const std::string& strText)
    {
        if (QLabel* pLabel = GetTextControl(nId))
            pLabel->setText(QString::fromStdString(strText));
    };
    if (texts.nLeftId == 0)
        return;
    write(texts.nLeftId, texts.strLeft);
    write(texts.nRightId, texts.strRight);
    if (texts.bRangeLabels)
    {
        write(texts.nUpperId, texts.strUpper);
        write(texts.nLowerId, texts.strLower);
    }
}

// ---------------------------------------------------------------------------------------------
// The one-second update

void CCorvaneDlg::OnTimer()
{
    if (!pComm || m_bClosed)
        return;

    StatusUpdateResult result;
    {
        SemaphoreLock lock(semStatus);
        pComm->GetHeadStatus(sensorStatus1, sensorStatus2);
        StatusUpdateInput input;
        input.sensorStatus1 = sensorStatus1;
        input.sensorStatus2 = sensorStatus2;
        m_pControl->GetConnectFlags(input.bSelected1, input.bSelected2);
        input.bConnected1 = pComm->IsCtrlOK(1) && pComm->IsDataOK(1);
        input.bConnected2 = pComm->IsCtrlOK(2) && pComm->IsDataOK(2);
        input.bPreviousSystemOK = m_bSystemOK.load();
        result = EvaluateStatusUpdate(input);
        if (result.bScanResetRequest)
            m_pControl->RequestScanReset();
        m_bSystemOK.store(result.bSystemOK);
        for (const IndicatorState& indicator : result.indicators)
            m_pControl->SetConnectionLed(indicator.nIndex, indicator.bOk);
        UpdateStatusLines(result);
    }

    if (!pSensorFault)
        return;
    switch (result.faultAction)
    {
    case FaultDialogAction::HideIfShown:
        pSensorFault->HideIfShown();
        break;
    case FaultDialogAction::ShowFaults:
        pSensorFault->ShowFaults(result.strFaultList1, result.strFaultList2);
        break;
    case FaultDialogAction::None:
        break;
    }
}

void CCorvaneDlg::UpdateStatusLines(const StatusUpdateResult& result)
{
    m_statusLines[0]->setText(QString::fromStdString(result.strStatusLine1));
    m_statusLines[1]->setText(QString::fromStdString(result.strStatusLine2));
    m_statusLines[2]->setText(QString::fromStdString(result.strStatusLine3));
    for (QLabel* pLine : m_statusLines)
        pLine->show();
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
        m_pControl->GetWindowGeometry(panelRect.nX, panelRect.nY, panelRect.nWidth,
                                      panelRect.nHeight);
    else
        panelRect = m_geometry.GetCurrentRect();
    const WindowRect rect = m_geometry.ApplyWindowSize(
        panelRect, GetWorkArea(), m_pControl->GetGraphType(), m_pControl->GetGraphAlignment());
    MoveWindowTo(rect);
    Layout(false);
}

void CCorvaneDlg::ShrinkWindow()
{
    MoveWindowTo(
        m_geometry.ShrinkWindow(m_pControl->GetGraphType(), m_pControl->GetGraphAlignment()));
}

void CCorvaneDlg::GrowWindow()
{
    MoveWindowTo(
        m_geometry.GrowWindow(m_pControl->GetGraphType(), m_pControl->GetGraphAlignment()));
}

void CCorvaneDlg::MinimiseWindowSize()
{
    MoveWindowTo(
        m_geometry.MinimiseWindowSize(m_pControl->GetGraphType(), m_pControl->GetGraphAlignment()));
}

void CCorvaneDlg::MaximiseWindowSize()
{
    MoveWindowTo(m_geometry.MaximiseWindowSize(GetWorkArea(), m_pControl->GetGraphType(),
                                               m_pControl->GetGraphAlignment()));
}

void CCorvaneDlg::RestoreWindowSize()
{
    if (const auto rect = m_geometry.RestoreWindowSize(m_pControl->GetGraphType(),
                                                       m_pControl->GetGraphAlignment()))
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
    m_rects = ComputeWindowLayout(width(), height(), m_geometry.GetGraphType(),
                                  m_geometry.GetGraphAlignment(), m_metrics);
    m_pControl->PlacePanel(m_rects.panel.nLeft, m_rects.panel.nTop, m_rects.panel.Width(),
                           m_rects.panel.Height());
    m_pDisplay1->PositionGraph(m_rects.display1.nLeft, m_rects.display1.nTop,
                               m_rects.display1.Width(), m_rects.display1.Height(), bResetDisplays);
    m_pDisplay2->PositionGraph(m_rects.display2.nLeft, m_rects.display2.nTop,
                               m_rects.display2.Width(), m_rects.display2.Height(), bResetDisplays);
    m_pStatusDlg->SetPosition(m_rects.statusWindow.nLeft, m_rects.statusWindow.nTop,
                              m_rects.statusWindow.Width(), m_rects.statusWindow.Height());
    m_statusLines[0]->setGeometry(ToQRect(m_rects.statusLine1));
    m_statusLines[1]->setGeometry(ToQRect(m_rects.statusLine2));
    m_statusLines[2]->setGeometry(ToQRect(m_rects.statusLine3));
    m_titles[0]->setGeometry(ToQRect(m_rects.title1));
    m_titles[1]->setGeometry(ToQRect(m_rects.title2));
    GetTextControl(1101)->setGeometry(ToQRect(m_rects.leftLabel1));
    GetTextControl(1102)->setGeometry(ToQRect(m_rects.rightLabel1));
    GetTextControl(1103)->setGeometry(ToQRect(m_rects.leftLabel2));
    GetTextControl(1104)->setGeometry(ToQRect(m_rects.rightLabel2));
    GetTextControl(1098)->setGeometry(ToQRect(m_rects.upperLabel1));
    GetTextControl(1096)->setGeometry(ToQRect(m_rects.lowerLabel1));
    GetTextControl(1099)->setGeometry(ToQRect(m_rects.upperLabel2));
    GetTextControl(1097)->setGeometry(ToQRect(m_rects.lowerLabel2));
    for (QLabel* pTitle : m_titles)
        pTitle->show();
    for (int nId : {1101, 1102, 1103, 1104})
        GetTextControl(nId)->show();
    for (int nId : {1098, 1096, 1099, 1097})
        GetTextControl(nId)->setVisible(m_rects.bShowRangeLabels);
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

void CCorvaneDlg::CloseWithConfirmation()
{
    if (m_bClosed)
        return;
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

    m_bClosing.store(true);
    Log("Exiting the Nerio GUI..", 3);
    const QRect frame = frameGeometry();
    m_pControl->SaveConfiguration(frame.x(), frame.y(), frame.width(), frame.height());
    CloseArchiveFileForExit();
    StopWorkers();
    DestroyChildWindows();
    m_bClosed = true;
    close();
}

void CCorvaneDlg::CloseWithoutConfirmation()
{
    if (m_bClosed)
        return;
    m_bClosing.store(true);
    CloseArchiveFileForExit();
    const QRect frame = frameGeometry();
    m_pControl->SaveConfiguration(frame.x(), frame.y(), frame.width(), frame.height());
    StopWorkers();
    DestroyChildWindows();
    m_bClosed = true;
    close();
}

void CCorvaneDlg::CloseArchiveFileForExit()
{
    if (!m_pArchiveStore)
        return;
    // Archiving off first, so that no data thread opens a new file behind the close.
    m_pArchiveStore->LockArchive();
    const bool bOpen = m_pArchiveStore->HasArchiveFile();
    m_pArchiveStore->UnlockArchive();
    if (bOpen)
        Log("Closing data archive file --> " + m_pControl->GetArchiveFilePath(), 3);
    // The writer closes the file with its counts; a file a data thread still opened is closed
    // by StopWorkers once every thread has ended.
    SetArchive(false);
}

void CCorvaneDlg::StopWorkers()
{
    if (m_pTimer != nullptr)
        m_pTimer->stop();
    if (m_pReplay)
        m_pReplay->Stop();
    if (pComm)
        pComm->Shutdown();
    if (m_pControl != nullptr)
        m_pControl->GetBeeper().Stop();
    // Every thread has ended: a file a data thread opened after the switch-off is closed here,
    // with its counts.
    if (m_pArchiveStore)
    {
        m_pArchiveStore->LockArchive();
        if (m_pArchiveStore->HasArchiveFile())
            m_pArchiveStore->CloseArchive(true);
        m_pArchiveStore->UnlockArchive();
    }
}

void CCorvaneDlg::DestroyChildWindows()
{
    if (m_pEcStatus != nullptr)
        m_pEcStatus->close();
    if (pSensorFault)
        pSensorFault->HideIfShown();
    for (QWidget* pWindow :
         std::initializer_list<QWidget*>{m_pControl, m_pDisplay1, m_pDisplay2, m_pStatusDlg})
        if (pWindow != nullptr)
            pWindow->hide();
}
