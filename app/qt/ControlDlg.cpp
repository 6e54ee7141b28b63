#include "app/qt/ControlDlg.h"

#include "app/ArchiveNaming.h"
#include "app/ParameterRules.h"
#include "app/WindowLayout.h"
#include "app/qt/MainWindowServices.h"
#include "common/NativePath.h"
#include "common/TextFormat.h"
#include "dialogs/ArchiveDlg.h"
#include "dialogs/CLed.h"
#include "dialogs/CPathLabel.h"
#include "dialogs/EcIpAddressDlg.h"
#include "dialogs/GraphSelectionDlg.h"
#include "dialogs/PanelPictures.h"
#include "dialogs/SensorParametersDlg.h"
#include "dialogs/SystemStartDlg.h"
#include "display/GraphModes.h"
#include "display/GraphSettings.h"
#include "display/qt/DisplayDlg.h"
#include "protocol/TimeStamp.h"
#include "transport/MessageLog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMetaObject>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSlider>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

namespace
{

// Where the dialogs' errors go while the panel has no log.
class DiscardingLog final : public MessageLog
{
public:
    void LogMessage(std::string_view, LogLevel) override {}
    void LogHeadMessage(std::string_view, int) override {}
    void LogToFile(std::string_view) override {}
};

// Lamp slots of the indicators.
// The main window's graph titles (1094, 1095) and axis labels (1096 .. 1104 without 1100), by
// their control ids.
constexpr std::array<int, 10> GRAPH_LABEL_IDS = {1094, 1095, 1096, 1097, 1098,
                                                 1099, 1101, 1102, 1103, 1104};

constexpr int LED_GREEN_SLOT = 0;
constexpr int LED_RED_SLOT = 1;
constexpr int LED_GRAY_SLOT = 2;
constexpr int LED_BLUE_SLOT = 3;
constexpr int LED_AMBER_SLOT = 4;

// Where m_pConnectionLeds keeps the lamp of an indicator.
size_t LedIndex(Indicator eIndicator)
{
    return static_cast<size_t>(ToNumber(eIndicator));
}

int LampSlot(LampColour colour)
{
    switch (colour)
    {
    case LampColour::Green:
        return LED_GREEN_SLOT;
    case LampColour::Gray:
        return LED_GRAY_SLOT;
    case LampColour::Amber:
        return LED_AMBER_SLOT;
    case LampColour::Red:
        break;
    }
    return LED_RED_SLOT;
}

// What a person reads of a stored path: native, the home folder as "~".
QString ShownText(const std::string& strPath)
{
    return QString::fromStdString(ShownPath(strPath));
}

QString QFormat(const std::string& str)
{
    return QString::fromStdString(str);
}

int MulDiv(int nNumber, int nNumerator, int nDenominator)
{
    return (nNumber * nNumerator + nDenominator / 2) / nDenominator;
}

// The replay speeds of the speed box, in its order.
struct SpeedChoice
{
    ReplaySpeed eSpeed;
    const char* pchText;
};
constexpr SpeedChoice SPEED_CHOICES[] = {{ReplaySpeed::X1, "1x"},
                                         {ReplaySpeed::X2, "2x"},
                                         {ReplaySpeed::X5, "5x"},
                                         {ReplaySpeed::X10, "10x"},
                                         {ReplaySpeed::Max, "Max"}};

} // namespace

ControlDlg::ControlDlg(ConsoleModel& model, QWidget* pParent, PanelTiming timing, ToneOutput* pTone)
    : QWidget(pParent), m_timing(timing), m_model(model), m_beeper(pTone, timing.beep)
{
    setObjectName(QStringLiteral("131"));
    setWindowTitle(QStringLiteral("Control"));
    m_model.SetListener(this);
    m_model.SetMessageBox(
        [this](std::string_view strText)
        { m_fnMessageBox(QString::fromUtf8(strText.data(), static_cast<int>(strText.size()))); });

    // Dialog units follow the panel font's average character width and height. The rows must
    // fit the 160 pixels the main window gives the panel (112 units) and the groups a main
    // window of 90 % of a common screen width, whatever font the machine offers.
    QFont panelFont = font();
    panelFont.setPixelSize(10);
    setFont(panelFont);
    const QFontMetrics metrics(panelFont);
    const QString strAlphabet =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    m_nBaseUnitX = std::clamp((metrics.horizontalAdvance(strAlphabet) / 26 + 1) / 2, 4, 6);
    m_nBaseUnitY = std::clamp(metrics.height(), 8, 11);

    m_fnChooseReplayFile = [this]
    {
        // Opens where the archive writer puts the files of the current job.
        QFileDialog dialog(this, QString(),
                           QString::fromStdString(m_model.Replay().GetReplayFileFolder()),
                           QStringLiteral("Product Files: (*.raa)"));
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        {
            return QString();
        }
        return dialog.selectedFiles().first();
    };
    m_fnMessageBox = [this](const QString& strText)
    { QMessageBox::critical(this, QStringLiteral("ERROR"), strText); };

    BuildControls();
    resize(DluRect(0, 0, TEMPLATE_WIDTH_DLU, TEMPLATE_HEIGHT_DLU).size());

    m_pTimer1 = new QTimer(this);
    m_pTimer1->setInterval(m_timing.nProgressTimerMs);
    connect(m_pTimer1, &QTimer::timeout, this, [this] { OnTimer(1); });
    m_pTimer2 = new QTimer(this);
    m_pTimer2->setInterval(m_timing.nBlinkTimerMs);
    connect(m_pTimer2, &QTimer::timeout, this, [this] { OnTimer(2); });

    // The beeper lives and sounds as long as the panel.
    m_beeper.Start();
}

ControlDlg::~ControlDlg()
{
    m_pTimer1->stop();
    m_pTimer2->stop();
    m_beeper.Stop();
    // The model outlives its view: it reports to nobody from now on.
    if (m_model.GetListener() == this)
    {
        m_model.SetListener(nullptr);
    }
}

void ControlDlg::SetMainWindow(MainWindowServices* pMain)
{
    m_pMain = pMain;
    m_model.SetActions(pMain);
}

void ControlDlg::SetConfigurationFile(std::string strFilePath)
{
    m_model.SetConfigurationFile(std::move(strFilePath));
}

void ControlDlg::SetReplayFileChooser(std::function<QString()> fnChooser)
{
    m_fnChooseReplayFile = std::move(fnChooser);
}

void ControlDlg::SetMessageBox(std::function<void(const QString&)> fnMessageBox)
{
    m_fnMessageBox = std::move(fnMessageBox);
}

// ---------------------------------------------------------------------------------------------
// Controls

QRect ControlDlg::DluRect(int nX, int nY, int nWidth, int nHeight) const
{
    return QRect(MulDiv(nX, m_nBaseUnitX, 4), MulDiv(nY, m_nBaseUnitY, 8),
                 MulDiv(nWidth, m_nBaseUnitX, 4), MulDiv(nHeight, m_nBaseUnitY, 8));
}

QLabel* ControlDlg::AddLabel(const QString& strText, const QString& strId, const QRect& rect)
{
    auto* pLabel = new QLabel(strText, m_pContent);
    pLabel->setTextFormat(Qt::PlainText);
    if (!strId.isEmpty())
    {
        pLabel->setObjectName(strId);
    }
    pLabel->setGeometry(rect);
    return pLabel;
}

CPathLabel* ControlDlg::AddPathLabel(const QString& strId, const QRect& rect)
{
    auto* pLabel = new CPathLabel(m_pContent);
    pLabel->setObjectName(strId);
    pLabel->setGeometry(rect);
    return pLabel;
}

QPushButton* ControlDlg::AddButton(const QString& strText, const QString& strId, const QRect& rect)
{
    auto* pButton = new QPushButton(strText, m_pContent);
    pButton->setObjectName(strId);
    // No button may take Enter: an accidental key press must never act on a survey.
    pButton->setAutoDefault(false);
    pButton->setDefault(false);
    // Reached with Tab only: a click leaves the keyboard focus where it was, so that a Space
    // typed later does not press the button (or open its dialog) once more.
    pButton->setFocusPolicy(Qt::TabFocus);
    pButton->setGeometry(rect);
    return pButton;
}

CLed* ControlDlg::AddLed(const QString& strId, const QRect& rect)
{
    auto* pLed = new CLed(m_pContent);
    pLed->setObjectName(strId);
    pLed->move(rect.topLeft());
    return pLed;
}

QGroupBox* ControlDlg::AddGroup(const QString& strTitle, const QString& strId, const QRect& rect)
{
    auto* pGroup = new QGroupBox(strTitle, m_pContent);
    if (!strId.isEmpty())
    {
        pGroup->setObjectName(strId);
    }
    pGroup->setGeometry(rect);
    pGroup->lower();
    return pGroup;
}

QCheckBox* ControlDlg::AddCheckBox(const QString& strText, const QString& strId, const QRect& rect)
{
    auto* pBox = new QCheckBox(strText, m_pContent);
    pBox->setObjectName(strId);
    // As the buttons: a stray Space must not switch archiving or connecting after a click.
    pBox->setFocusPolicy(Qt::TabFocus);
    pBox->setGeometry(rect);
    return pBox;
}

void ControlDlg::SetButtonPicture(QPushButton* pButton, int nResourceId)
{
    const QSize size = pButton->size() - QSize(6, 6);
    const QPixmap picture = LoadPicture(nResourceId, size.isEmpty() ? QSize() : size);
    pButton->setIcon(QIcon(picture));
    pButton->setIconSize(picture.size());
    pButton->setProperty("picture", nResourceId);
}

void ControlDlg::BuildControls()
{
    // Positions in dialog units. Rows fit the 160 pixels the main window gives the panel; the
    // replay controls start below them, as in the template.

    // The scroll area is made first, so that it is the first stop of the keyboard focus: a key
    // that reaches it at most scrolls the panel.
    m_pScroll = new QScrollArea(this);
    m_pScroll->setObjectName(QStringLiteral("PanelScroll"));
    m_pScroll->setFrameShape(QFrame::NoFrame);
    m_pScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_pScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pScroll->setFocusPolicy(Qt::StrongFocus);
    m_pScroll->viewport()->installEventFilter(this);
    m_pContent = new QWidget;
    m_pScroll->setWidget(m_pContent);

    // Group frames first, so that every control lies above them.
    AddGroup(QStringLiteral("Operation Mode"), QString(), DluRect(124, 2, 86, 110));
    AddGroup(QStringLiteral("Connection Status"), QString(), DluRect(214, 2, 110, 110));
    AddGroup(QStringLiteral("Sensor Parameters"), QString(), DluRect(328, 2, 160, 110));
    m_pGraphGroup = AddGroup(QStringLiteral("Graph Parameters"), QStringLiteral("1089"),
                             DluRect(492, 2, 186, 110));
    m_pArchiveGroup =
        AddGroup(QStringLiteral("Data Archive"), QStringLiteral("1054"), DluRect(682, 2, 198, 110));
    m_pReplayGroup =
        AddGroup(QStringLiteral("Data Replay"), QStringLiteral("1055"), DluRect(682, 2, 198, 110));
    m_pOptionsGroup = AddGroup(QString(), QStringLiteral("1056"), DluRect(884, 2, 98, 110));

    // Left column: scanning, laser state, clocks and the emergency stop.
    m_pStartScan = AddButton(QString(), QStringLiteral("1080"), DluRect(4, 4, 62, 40));
    m_pStartScan->setToolTip(QStringLiteral("Start Scan"));
    m_pLaserState = AddButton(QString(), QStringLiteral("1085"), DluRect(4, 48, 62, 40));
    m_pLaserState->setToolTip(QStringLiteral("Laser State"));
    QLabel* pClockHead1 = AddLabel(QStringLiteral("H1"), QString(), DluRect(72, 6, 12, 10));
    m_pClock1 = AddLabel(QString(), QStringLiteral("1040"), DluRect(84, 6, 36, 10));
    QLabel* pClockHead2 = AddLabel(QStringLiteral("H2"), QString(), DluRect(72, 17, 12, 10));
    m_pClock2 = AddLabel(QString(), QStringLiteral("1041"), DluRect(84, 17, 36, 10));
    m_pEstop = AddButton(QString(), QStringLiteral("1083"), DluRect(74, 32, 46, 50));
    m_pEstop->setToolTip(QStringLiteral("ESTOP"));
    m_pEstop->setFlat(true);
    m_pSavePicture = AddButton(QStringLiteral("Save Picture"), QStringLiteral("SavePicture"),
                               DluRect(4, 92, 62, 16));
    m_pSavePicture->setToolTip(QStringLiteral("Save both graphs as a picture (Ctrl+S)"));
    // The left column stays where it is while the groups beside it scroll: "Start Scan" and
    // "ESTOP" are in view whichever group the operator scrolled to.
    for (QWidget* pControl :
         std::initializer_list<QWidget*>{m_pStartScan, m_pLaserState, pClockHead1, m_pClock1,
                                         pClockHead2, m_pClock2, m_pEstop, m_pSavePicture})
    {
        pControl->setParent(this);
    }

    // Window-size buttons in a column at the right edge, with their tips in words; the logo
    // keeps to the right edge of the other controls.
    const std::array<std::pair<const char*, const char*>, 6> sizeButtons = {
        {{"1132", "Shrink"},
         {"1126", "Grow"},
         {"1123", "Minimise"},
         {"1122", "Maximise"},
         {"1124", "Restore"},
         {"1125", "Close the console"}}};
    for (size_t i = 0; i < sizeButtons.size(); ++i)
    {
        m_pSizeButtons[i] = AddButton(QString(), QString::fromLatin1(sizeButtons[i].first),
                                      QRect(0, 0, SIZE_BUTTON_PX, SIZE_BUTTON_PX));
        m_pSizeButtons[i]->setParent(this);
        m_pSizeButtons[i]->setToolTip(QString::fromLatin1(sizeButtons[i].second));
        m_pSizeButtons[i]->setFocusPolicy(Qt::NoFocus);
    }
    m_pSizeDown = m_pSizeButtons[0];
    m_pSizeUp = m_pSizeButtons[1];
    m_pSizeMin = m_pSizeButtons[2];
    m_pSizeMax = m_pSizeButtons[3];
    m_pSizeRestore = m_pSizeButtons[4];
    m_pSizeClose = m_pSizeButtons[5];
    m_pLogo = AddLabel(QString(), QStringLiteral("1047"), DluRect(986, 20, 100, 50));

    // Operation Mode.
    m_pLive = new QRadioButton(QStringLiteral("Live"), m_pContent);
    m_pLive->setObjectName(QStringLiteral("1030"));
    m_pLive->setGeometry(DluRect(130, 18, 40, 12));
    m_pReplay = new QRadioButton(QStringLiteral("Replay"), m_pContent);
    m_pReplay->setObjectName(QStringLiteral("1031"));
    m_pReplay->setGeometry(DluRect(130, 38, 40, 12));
    m_pLiveLed = AddLed(QStringLiteral("1051"), DluRect(176, 17, 13, 14));
    m_pReplayLed = AddLed(QStringLiteral("1052"), DluRect(176, 37, 13, 14));
    m_pArchiveLabel =
        AddLabel(QStringLiteral("Archive"), QStringLiteral("1072"), DluRect(132, 59, 40, 10));
    m_pArchiveLed = AddLed(QStringLiteral("1023"), DluRect(176, 57, 13, 14));
    m_pDiagnostics =
        AddButton(QStringLiteral("Diagnostics"), QStringLiteral("1241"), DluRect(130, 86, 74, 16));

    // Connection Status.
    AddLabel(QStringLiteral("H1"), QString(), DluRect(251, 13, 14, 10));
    AddLabel(QStringLiteral("H2"), QString(), DluRect(269, 13, 14, 10));
    const std::array<const char*, 4> rowNames = {"Comm", "PPS", "ZDA", "CTD"};
    // Ids of each row (head 1, head 2) and their indicators.
    const std::array<std::array<int, 2>, 4> rowIds = {
        {{1019, 1013}, {1024, 1026}, {1025, 1027}, {1028, 1029}}};
    const std::array<std::array<Indicator, 2>, 4> rowIndicators = {
        {{Indicator::Head1Comm, Indicator::Head2Comm},
         {Indicator::Head1Pps, Indicator::Head2Pps},
         {Indicator::Head1Zda, Indicator::Head2Zda},
         {Indicator::Head1Ctd, Indicator::Head2Ctd}}};
    for (int nRow = 0; nRow < 4; ++nRow)
    {
        const int y = 24 + 16 * nRow;
        AddLabel(QString::fromLatin1(rowNames[nRow]), QString(), DluRect(220, y + 2, 26, 10));
        for (int nHead = 0; nHead < 2; ++nHead)
        {
            CLed* pLed =
                AddLed(QString::number(rowIds[nRow][nHead]), DluRect(248 + 18 * nHead, y, 13, 14));
            m_pConnectionLeds[LedIndex(rowIndicators[nRow][nHead])] = pLed;
        }
    }
    AddLabel(QStringLiteral("Sensor OK"), QString(), DluRect(286, 20, 36, 10));
    m_pSensorOkLed = AddLed(QStringLiteral("1020"), DluRect(296, 32, 13, 14));
    m_pConnectionLeds[LedIndex(Indicator::SensorOk)] = m_pSensorOkLed;
    m_pConnectionCfg =
        AddButton(QStringLiteral("CFG"), QStringLiteral("1077"), DluRect(290, 88, 28, 16));

    // Sensor Parameters.
    AddLabel(QStringLiteral("Scan Width (deg):"), QString(), DluRect(334, 18, 88, 10));
    m_pScanWidth = AddLabel(QString(), QStringLiteral("1106"), DluRect(424, 18, 60, 10));
    m_pProcessingRange = AddLabel(QString(), QStringLiteral("1139"), DluRect(334, 32, 150, 10));
    AddLabel(QStringLiteral("Laser Power:"), QString(), DluRect(334, 46, 88, 10));
    m_pLaserPower = AddLabel(QString(), QStringLiteral("1107"), DluRect(424, 46, 60, 10));
    AddLabel(QStringLiteral("Points Per Scan Line:"), QString(), DluRect(334, 60, 88, 10));
    m_pLosPerScanLine = AddLabel(QString(), QStringLiteral("1109"), DluRect(424, 60, 60, 10));
    AddLabel(QStringLiteral("Point Count:"), QString(), DluRect(334, 74, 88, 10));
    m_pPointsPerLos = AddLabel(QString(), QStringLiteral("1105"), DluRect(424, 74, 60, 10));
    m_pSensorCfg =
        AddButton(QStringLiteral("CFG"), QStringLiteral("1103"), DluRect(454, 92, 28, 16));

    // Graph Parameters.
    const std::array<const char*, 6> graphCaptions = {
        "MinMaxRange",     "MinMaxIntensity",           "Lidar1ScanWidth",
        "Lidar2ScanWidth", "ProfileMinIntensityFilter", "ProfilePointsPerLos"};
    const std::array<const char*, 6> graphIds = {"1127", "1128", "1130", "1131", "1129", "1138"};
    std::array<QLabel*, 6> pGraphValues{};
    for (int i = 0; i < 6; ++i)
    {
        AddLabel(QString::fromLatin1(graphCaptions[i]), QString(),
                 DluRect(498, 15 + 12 * i, 100, 10));
        pGraphValues[i] = AddLabel(QString(), QString::fromLatin1(graphIds[i]),
                                   DluRect(600, 15 + 12 * i, 74, 10));
    }
    m_pRangeLabel = pGraphValues[0];
    m_pIntensityLabel = pGraphValues[1];
    m_pWidth1Label = pGraphValues[2];
    m_pWidth2Label = pGraphValues[3];
    m_pFilterLabel = pGraphValues[4];
    m_pProfilePointsLabel = pGraphValues[5];
    m_pLegendMin =
        AddLabel(QStringLiteral("min"), QStringLiteral("1087"), DluRect(498, 94, 34, 10));
    m_pLegendMin->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_pGrayBar = AddLabel(QString(), QStringLiteral("148"), DluRect(534, 94, 76, 10));
    m_pColorBar = AddLabel(QString(), QStringLiteral("173"), DluRect(534, 94, 76, 10));
    m_pLegendMax =
        AddLabel(QStringLiteral("max"), QStringLiteral("1088"), DluRect(612, 94, 34, 10));
    m_pGraphCfg =
        AddButton(QStringLiteral("CFG"), QStringLiteral("1006"), DluRect(648, 92, 26, 16));

    // Data Archive.
    const std::array<const char*, 4> archiveCaptions = {
        "Data Folder:", "Job Folder:", "File Tag:", "File Length (s):"};
    for (int i = 0; i < 4; ++i)
    {
        m_pArchiveCaptions[i] =
            AddLabel(QString::fromLatin1(archiveCaptions[i]), QString::number(1146 + i),
                     DluRect(688, 18 + 16 * i, 62, 10));
    }
    m_pDataFolder = AddPathLabel(QStringLiteral("1049"), DluRect(752, 18, 122, 10));
    m_pJobFolder = AddPathLabel(QStringLiteral("1071"), DluRect(752, 34, 122, 10));
    m_pFileTag = AddPathLabel(QStringLiteral("1076"), DluRect(752, 50, 122, 10));
    m_pFileTime = AddLabel(QString(), QStringLiteral("1079"), DluRect(752, 66, 122, 10));
    m_pArchiveCfg =
        AddButton(QStringLiteral("CFG"), QStringLiteral("1145"), DluRect(846, 92, 28, 16));

    // Data Replay, placed below the panel's rows as in the template; InitDialog moves it up.
    const QPoint below(0, REPLAY_CONTROLS_OFFSET_PX);
    m_pReplayFileButton = AddButton(QStringLiteral("Replay File..."), QStringLiteral("1032"),
                                    DluRect(688, 16, 56, 16).translated(below));
    m_pReplayFile =
        AddPathLabel(QStringLiteral("1050"), DluRect(748, 19, 126, 10).translated(below));
    m_pProgress = new QProgressBar(m_pContent);
    m_pProgress->setObjectName(QStringLiteral("1067"));
    m_pProgress->setGeometry(DluRect(688, 38, 186, 10).translated(below));
    m_pProgress->setTextVisible(false);
    m_pSlider = new QSlider(Qt::Horizontal, m_pContent);
    m_pSlider->setObjectName(QStringLiteral("1084"));
    m_pSlider->setGeometry(DluRect(688, 52, 186, 18).translated(below));
    m_pSlider->installEventFilter(this);
    m_pReplayStart = AddButton(QStringLiteral("START"), QStringLiteral("1064"),
                               DluRect(688, 74, 48, 16).translated(below));
    m_pReplayStop = AddButton(QStringLiteral("STOP"), QStringLiteral("1065"),
                              DluRect(740, 74, 48, 16).translated(below));
    m_pReplayResume = AddButton(QStringLiteral("RESUME"), QStringLiteral("1066"),
                                DluRect(792, 74, 48, 16).translated(below));
    // "STEP" is offered only with "RESUME", never with "STOP": it takes the place of "STOP".
    m_pReplayStep = AddButton(QStringLiteral("STEP"), QStringLiteral("1068"),
                              DluRect(740, 74, 48, 16).translated(below));
    m_pReplaySpeedCaption = AddLabel(QStringLiteral("Speed:"), QStringLiteral("1073"),
                                     DluRect(688, 95, 26, 10).translated(below));
    m_pReplaySpeed = new QComboBox(m_pContent);
    m_pReplaySpeed->setObjectName(QStringLiteral("1069"));
    m_pReplaySpeed->setGeometry(DluRect(716, 92, 48, 16).translated(below));
    for (const SpeedChoice& choice : SPEED_CHOICES)
    {
        m_pReplaySpeed->addItem(QString::fromLatin1(choice.pchText),
                                static_cast<int>(choice.eSpeed));
    }

    // Debug options.
    const std::array<std::pair<const char*, const char*>, 5> options = {
        {{"Enable Pixel Fill", "1034"},
         {"Enable XY Graph", "1035"},
         {"Auto Connect", "1036"},
         {"Auto Archive", "1037"},
         {"Enable Debug Msg", "1057"}}};
    std::array<QCheckBox*, 5> pBoxes{};
    for (size_t i = 0; i < options.size(); ++i)
    {
        pBoxes[i] = AddCheckBox(QString::fromLatin1(options[i].first),
                                QString::fromLatin1(options[i].second),
                                DluRect(890, 14 + 18 * static_cast<int>(i), 88, 12));
    }
    m_pPixelFillBox = pBoxes[0];
    m_pGraphXYBox = pBoxes[1];
    m_pAutoConnectBox = pBoxes[2];
    m_pAutoArchiveBox = pBoxes[3];
    m_pDebugBox = pBoxes[4];
    // The groups keep their places on the panel while the area is not scrolled: the area
    // begins where the left column ends.
    const QPoint groupsOrigin(LeftColumnWidth(), 0);
    for (QWidget* pControl : m_pContent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    {
        pControl->move(pControl->pos() - groupsOrigin);
    }
    PlaceRightEdgeControls();

    // The parameter dialogs and the start-up configuration dialog.
    connect(m_pConnectionCfg, &QPushButton::clicked, this, &ControlDlg::OnConnectionCfg);
    connect(m_pSensorCfg, &QPushButton::clicked, this, &ControlDlg::OnSensorCfg);
    connect(m_pGraphCfg, &QPushButton::clicked, this, &ControlDlg::OnGraphCfg);
    connect(m_pArchiveCfg, &QPushButton::clicked, this, &ControlDlg::OnArchiveCfg);

    // Space, Enter and the arrow keys never press the scan buttons or change the mode: these
    // controls never take the keyboard focus, and those keys are taken from them should one
    // reach them all the same (the mouse works as ever).
    for (QWidget* pControl : std::initializer_list<QWidget*>{m_pStartScan, m_pLaserState, m_pEstop,
                                                             m_pLive, m_pReplay, m_pSavePicture})
    {
        pControl->setFocusPolicy(Qt::NoFocus);
        pControl->installEventFilter(this);
    }
    auto* pSaveShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    pSaveShortcut->setContext(Qt::WindowShortcut);
    connect(pSaveShortcut, &QShortcut::activated, this, &ControlDlg::OnSavePicture);
    connect(m_pSavePicture, &QPushButton::clicked, this, &ControlDlg::OnSavePicture);
    connect(m_pStartScan, &QPushButton::clicked, this, &ControlDlg::OnStartScan);
    connect(m_pEstop, &QPushButton::clicked, this, &ControlDlg::OnEmergencyStop);
    connect(m_pSizeDown, &QPushButton::clicked, this, &ControlDlg::OnShrink);
    connect(m_pSizeUp, &QPushButton::clicked, this, &ControlDlg::OnGrow);
    connect(m_pSizeMin, &QPushButton::clicked, this, &ControlDlg::OnMinimise);
    connect(m_pSizeMax, &QPushButton::clicked, this, &ControlDlg::OnMaximise);
    connect(m_pSizeRestore, &QPushButton::clicked, this, &ControlDlg::OnRestore);
    connect(m_pSizeClose, &QPushButton::clicked, this, &ControlDlg::OnClose);
    connect(m_pLive, &QRadioButton::clicked, this, &ControlDlg::OnLive);
    connect(m_pReplay, &QRadioButton::clicked, this, &ControlDlg::OnReplay);
    connect(m_pDiagnostics, &QPushButton::clicked, this, &ControlDlg::OnDiagnostics);
    connect(m_pReplayFileButton, &QPushButton::clicked, this, &ControlDlg::OnReplayFile);
    connect(m_pReplayStart, &QPushButton::clicked, this, &ControlDlg::OnReplayStart);
    connect(m_pReplayStop, &QPushButton::clicked, this, &ControlDlg::OnReplayStop);
    connect(m_pReplayResume, &QPushButton::clicked, this, &ControlDlg::OnReplayResume);
    connect(m_pReplayStep, &QPushButton::clicked, this, &ControlDlg::OnReplayStep);
    connect(m_pReplaySpeed, &QComboBox::activated, this, &ControlDlg::OnReplaySpeed);
    connect(m_pSlider, &QSlider::sliderReleased, this, &ControlDlg::OnSliderReleased);
    connect(m_pAutoConnectBox, &QCheckBox::clicked, this, &ControlDlg::OnAutoConnect);
    connect(m_pAutoArchiveBox, &QCheckBox::clicked, this, &ControlDlg::OnAutoArchive);
    connect(m_pDebugBox, &QCheckBox::clicked, this, &ControlDlg::OnDebugMessages);
    connect(m_pPixelFillBox, &QCheckBox::clicked, this, &ControlDlg::OnPixelFill);
    connect(m_pGraphXYBox, &QCheckBox::clicked, this, &ControlDlg::OnGraphXY);
}

bool ControlDlg::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pWatched == m_pScroll->viewport() && pEvent->type() == QEvent::Wheel)
    {
        // The panel scrolls only sideways: the wheel turns the sideways bar wherever the
        // pointer is over the panel.
        QCoreApplication::sendEvent(m_pScroll->horizontalScrollBar(), pEvent);
        return true;
    }
    if (pWatched != m_pSlider &&
        (pEvent->type() == QEvent::KeyPress || pEvent->type() == QEvent::KeyRelease))
    {
        switch (static_cast<QKeyEvent*>(pEvent)->key())
        {
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Select:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
            return true; // never a press of a scan button or a change of the mode
        default:
            break;
        }
    }
    if (pWatched == m_pSlider)
    {
        // While a button is down on the slider, playback does not move it (a click on the
        // groove moves it before its release positions the replay).
        if (pEvent->type() == QEvent::MouseButtonPress)
        {
            m_bSliderPressed = true;
        }
        else if (pEvent->type() == QEvent::MouseButtonRelease)
        {
            m_bSliderPressed = false;
        }
    }
    if (pWatched == m_pSlider && !m_pSlider->isSliderDown())
    {
        // A click on the groove or a key moves the slider without a drag: its release ends
        // the positioning as well. A drag ends through sliderReleased.
        bool bReleased = false;
        if (pEvent->type() == QEvent::MouseButtonRelease)
        {
            bReleased = true;
        }
        else if (pEvent->type() == QEvent::KeyRelease)
        {
            const auto* pKey = static_cast<QKeyEvent*>(pEvent);
            switch (pKey->key())
            {
            case Qt::Key_Left:
            case Qt::Key_Right:
            case Qt::Key_Up:
            case Qt::Key_Down:
            case Qt::Key_PageUp:
            case Qt::Key_PageDown:
            case Qt::Key_Home:
            case Qt::Key_End:
                bReleased = !pKey->isAutoRepeat();
                break;
            default:
                break;
            }
        }
        if (bReleased)
        {
            // After the slider itself has handled the event and taken its new position.
            QMetaObject::invokeMethod(this, &ControlDlg::OnSliderReleased, Qt::QueuedConnection);
        }
    }
    return QWidget::eventFilter(pWatched, pEvent);
}

void ControlDlg::InitDialog()
{
    // 1. Indicator pictures; the archive indicator starts red.
    m_pLiveLed->LoadBitmap(LED_GREEN_SLOT, IDB_LAMP_GREEN);
    m_pReplayLed->LoadBitmap(LED_BLUE_SLOT, IDB_LAMP_BLUE);
    std::vector<CLed*> lamps = {m_pArchiveLed};
    for (CLed* pLed : m_pConnectionLeds)
    {
        if (pLed != nullptr)
        {
            lamps.push_back(pLed);
        }
    }
    for (CLed* pLed : lamps)
    {
        pLed->LoadBitmap(LED_GREEN_SLOT, IDB_LAMP_GREEN);
        pLed->LoadBitmap(LED_RED_SLOT, IDB_LAMP_RED);
        pLed->LoadBitmap(LED_GRAY_SLOT, IDB_LAMP_GRAY);
    }
    m_pArchiveLed->LoadBitmap(LED_AMBER_SLOT, IDB_LAMP_YELLOW);
    m_pArchiveLed->SetState(LED_RED_SLOT);

    // 2. Replay position and progress.
    m_pSlider->setRange(0, 100);
    m_pSlider->setValue(0);
    m_pSlider->setTickInterval(10);
    m_pSlider->setTickPosition(QSlider::TicksBelow);
    m_pProgress->setRange(0, 100);
    m_pProgress->setValue(0);

    // 3. Button pictures.
    SetButtonPicture(m_pEstop, IDB_ESTOP);
    ShowScanFace(ScanFace::Idle);
    SetButtonPicture(m_pSizeDown, IDB_SIZE_DOWN);
    SetButtonPicture(m_pSizeUp, IDB_SIZE_UP);
    SetButtonPicture(m_pSizeMin, IDB_SIZE_MINIMISE);
    SetButtonPicture(m_pSizeMax, IDB_SIZE_MAXIMISE);
    SetButtonPicture(m_pSizeRestore, IDB_SIZE_RESTORE);
    SetButtonPicture(m_pSizeClose, IDB_SIZE_CLOSE);
    m_pLogo->setPixmap(LoadPicture(IDB_LOGO, m_pLogo->size()));
    m_pGrayBar->setPixmap(LoadPicture(IDB_GRAY_BAR, m_pGrayBar->size()));
    m_pColorBar->setPixmap(LoadPicture(IDB_COLOR_BAR, m_pColorBar->size()));

    // 4. Size buttons.
    SetSizeButton(m_pSizeDown, true);
    SetSizeButton(m_pSizeUp, true);
    SetSizeButton(m_pSizeMin, true);
    SetSizeButton(m_pSizeMax, true);
    SetSizeButton(m_pSizeRestore, false);

    // 5. The replay controls into the rectangle they share with the archive controls.
    for (QWidget* pControl : std::initializer_list<QWidget*>{
             m_pReplayFileButton, m_pReplayFile, m_pProgress, m_pSlider, m_pReplayStart,
             m_pReplayStop, m_pReplayResume, m_pReplayStep, m_pReplaySpeedCaption, m_pReplaySpeed})
    {
        pControl->move(pControl->pos() - QPoint(0, REPLAY_CONTROLS_OFFSET_PX));
    }

    // 6. Clocks, timers, and the panel is initialised.
    m_pClock1->clear();
    m_pClock2->clear();
    m_pTimer1->start();
    m_pTimer2->start();
    m_bInitialized.store(true);

    // The keyboard focus starts where no key presses anything or opens a dialog; the window
    // gives it there when it is first activated.
    m_pScroll->setFocus(Qt::OtherFocusReason);
}

int ControlDlg::LeftColumnWidth() const
{
    return DluRect(LEFT_COLUMN_DLU, 0, 0, 0).x();
}

int ControlDlg::GroupsRoom(int nWidth) const
{
    return std::max(0, nWidth - 2 * SIZE_BUTTON_GAP_PX - SIZE_BUTTON_PX - LeftColumnWidth());
}

int ControlDlg::GroupsWidth() const
{
    // The option boxes are the right-most group; a margin as the logo's beyond them.
    return m_pOptionsGroup->geometry().right() + 1 + 4;
}

int ControlDlg::HeightForWidth(int nWidth) const
{
    if (GroupsRoom(nWidth) >= GroupsWidth())
    {
        return PANEL_STRIP_HEIGHT;
    }
    return PANEL_STRIP_HEIGHT + m_pScroll->horizontalScrollBar()->sizeHint().height();
}

void ControlDlg::PlaceRightEdgeControls()
{
    // The size buttons must stay reachable however narrow the main window is made (after "-"
    // only "R" brings it back): the usable ones stand in a column at the panel's right edge.
    // The groups lie in the room between the left column and that column, which scrolls
    // sideways where it is narrower than the groups, so that every control can be reached at
    // every width and no size button covers any of them.
    const int nColumnX = width() - SIZE_BUTTON_GAP_PX - SIZE_BUTTON_PX;
    int y = SIZE_BUTTON_GAP_PX;
    for (QPushButton* pButton : m_pSizeButtons)
    {
        pButton->move(nColumnX, y);
        if (!pButton->isHidden())
        {
            y += SIZE_BUTTON_PX + SIZE_BUTTON_GAP_PX;
        }
    }
    const int nRoom = GroupsRoom(width());
    const int nGroupsWidth = GroupsWidth();
    const int nBar =
        nRoom < nGroupsWidth ? m_pScroll->horizontalScrollBar()->sizeHint().height() : 0;
    m_pScroll->setGeometry(LeftColumnWidth(), 0, nRoom, height());
    // Exactly as high as the room above the bar: the panel never scrolls up or down.
    m_pContent->resize(std::max(nRoom, nGroupsWidth), std::max(0, height() - nBar));
    const QRect logo = DluRect(0, 20, 100, 50);
    const int nLogoX = m_pContent->width() - 4 - logo.width();
    m_pLogo->move(nLogoX, logo.y());
    m_pLogo->setVisible(nLogoX >= m_pOptionsGroup->geometry().right() + 4);
}

void ControlDlg::resizeEvent(QResizeEvent* pEvent)
{
    QWidget::resizeEvent(pEvent);
    PlaceRightEdgeControls();
}

void ControlDlg::SetSizeButton(QPushButton* pButton, bool bUsable)
{
    pButton->setVisible(bUsable);
    pButton->setEnabled(bUsable);
    PlaceRightEdgeControls();
}

// ---------------------------------------------------------------------------------------------
// Helpers

void ControlDlg::RunOnUiThread(std::function<void()> fn)
{
    if (QThread::currentThread() == thread())
    {
        fn();
    }
    else
    {
        // Posted, never waited for: the caller may hold a display or archive lock.
        QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
    }
}

template <typename Fn> void ControlDlg::ForEachDisplay(Fn fn)
{
    if (m_pMain == nullptr)
    {
        return;
    }
    for (int nHead = 1; nHead <= 2; ++nHead)
    {
        if (DisplayDlg* pDisplay = m_pMain->GetDisplay(nHead))
        {
            fn(*pDisplay, nHead);
        }
    }
}

uint64_t ControlDlg::GetFileSizeBytes(const std::string& strPath)
{
    return ::GetFileSizeBytes(strPath);
}

GraphSettings ControlDlg::GetDisplayGraphSettings(int nHead) const
{
    return Settings().GetDisplayGraphSettings(nHead);
}

// ---------------------------------------------------------------------------------------------
// Operations of the main window

void ControlDlg::PlacePanel(int32_t nX, int32_t nY, int32_t nWidth, int32_t nHeight)
{
    setGeometry(nX, nY, nWidth, nHeight);
    show();
    repaint();
}

QRect ControlDlg::GetScanButtonsRect() const
{
    QRect rect;
    for (const QWidget* pButton :
         std::initializer_list<const QWidget*>{m_pStartScan, m_pLaserState, m_pEstop})
    {
        rect |= QRect(pButton->mapToGlobal(QPoint(0, 0)), pButton->size());
    }
    return rect;
}

void ControlDlg::SetConnectionLed(Indicator eIndicator, bool bOk)
{
    const size_t nIndex = LedIndex(eIndicator);
    if (!m_bInitialized.load() || nIndex >= m_pConnectionLeds.size())
    {
        return;
    }
    if (CLed* pLed = m_pConnectionLeds[nIndex])
    {
        pLed->SetState(LampSlot(m_model.GetConnectionLamp(eIndicator, bOk)));
    }
}

// ---------------------------------------------------------------------------------------------
// Settings as the model reports them

void ControlDlg::ShowLoadedSettings()
{
    const ConfigurationSettings settings = GetSettings();

    // The option boxes.
    m_pPixelFillBox->setChecked(settings.bPixelFill);
    m_pGraphXYBox->setChecked(settings.bGraphXY);
    m_pAutoConnectBox->setChecked(settings.bAutoConnect);
    m_pAutoArchiveBox->setChecked(settings.bAutoArchive);
    m_pDebugBox->setChecked(settings.bDebugMessages);

    m_pScanWidth->setText(QFormat(FormatText("%1.1f", settings.fScanWidth)));
    m_pProcessingRange->setText(QFormat(FormatText("Processing range (m):   %1.1f..%1.1f",
                                                   settings.fMinRange, settings.fMaxRange)));
    m_pLaserPower->setText(QFormat(FormatText("%d", settings.nLaserPower)));
    m_pLosPerScanLine->setText(QFormat(FormatText("%d", settings.nLosPerScanLine)));
    m_pPointsPerLos->setText(QFormat(FormatText("%d", settings.nPointsPerLos)));
    m_pLiveLed->SetState(LED_GREEN_SLOT);
    m_pReplayLed->SetState(LED_BLUE_SLOT);
    m_pRangeLabel->setText(
        QFormat(FormatText("%1.1f ... %1.1f", settings.fMinGraphRange, settings.fMaxGraphRange)));
    m_pIntensityLabel->setText(
        QFormat(FormatText("%1.0f ... %1.0f %%", IntensityPercent(settings.nMinIntensity),
                           IntensityPercent(settings.nMaxIntensity))));
    m_pWidth1Label->setText(
        QFormat(FormatText("%1.1f ... %1.1f", settings.fGraphLeft1, settings.fGraphRight1)));
    m_pWidth2Label->setText(
        QFormat(FormatText("%1.1f ... %1.1f", settings.fGraphLeft2, settings.fGraphRight2)));
    m_pFilterLabel->setText(QFormat(FormatText("%d", settings.nIntensityFilter)));
    m_pProfilePointsLabel->setText(QFormat(FormatText("%d", settings.nProfilePointsPerLos)));
    ShowArchiveLabels();
    m_pReplayFile->setText(ShownText(settings.strReplayFile));
    ShowReplaySpeed();

    // Radio buttons and the controls of the mode, the profile labels and the legend bar.
    const bool bLive = Settings().IsLive();
    m_pLive->setChecked(bLive);
    m_pReplay->setChecked(!bLive);
    ShowModeControls();
    ShowProfileLabels();
    ShowLegendBar(settings.eGraphColor);
    m_pOptionsGroup->setVisible(true);
    m_pOptionsGroup->setEnabled(true);
    for (QCheckBox* pBox :
         {m_pPixelFillBox, m_pGraphXYBox, m_pAutoConnectBox, m_pAutoArchiveBox, m_pDebugBox})
    {
        pBox->setVisible(true);
        pBox->setEnabled(true);
    }
}

void ControlDlg::ShowSensorLabels()
{
    const ConfigurationSettings settings = GetSettings();
    m_pScanWidth->setText(QFormat(FormatText("%4.1f", settings.fScanWidth)));
    m_pProcessingRange->setText(QFormat(FormatText("Processing range (m):   %1.1f..%1.1f",
                                                   settings.fMinRange, settings.fMaxRange)));
    m_pLaserPower->setText(QFormat(FormatText("%d", settings.nLaserPower)));
    m_pLosPerScanLine->setText(QFormat(FormatText("%d", settings.nLosPerScanLine)));
    m_pPointsPerLos->setText(QFormat(FormatText("%1d", settings.nPointsPerLos)));
}

void ControlDlg::ShowGraphValueLabels()
{
    const ConfigurationSettings settings = GetSettings();
    m_pRangeLabel->setText(
        QFormat(FormatText("%1.2f ... %1.2f", settings.fMinGraphRange, settings.fMaxGraphRange)));
    m_pIntensityLabel->setText(
        QFormat(FormatText("%1.0f ... %1.0f %%", IntensityPercent(settings.nMinIntensity),
                           IntensityPercent(settings.nMaxIntensity))));
    m_pWidth1Label->setText(
        QFormat(FormatText("%1.2f ... %1.2f", settings.fGraphLeft1, settings.fGraphRight1)));
    m_pWidth2Label->setText(
        QFormat(FormatText("%1.2f ... %1.2f", settings.fGraphLeft2, settings.fGraphRight2)));
}

void ControlDlg::ShowGraphDialogLabels(bool bFilterLabel, bool bProfilePointsLabel)
{
    const ConfigurationSettings settings = GetSettings();
    if (bFilterLabel)
    {
        m_pFilterLabel->setText(QFormat(FormatText("%d", settings.nIntensityFilter)));
    }
    if (bProfilePointsLabel)
    {
        m_pProfilePointsLabel->setText(QFormat(FormatText("%d", settings.nProfilePointsPerLos)));
    }
}

void ControlDlg::ShowArchiveLabels()
{
    const ConfigurationSettings settings = GetSettings();
    m_pDataFolder->setText(ShownText(settings.strDataFolder));
    m_pJobFolder->setText(QString::fromStdString(settings.strJobFolder));
    m_pFileTag->setText(QString::fromStdString(settings.strFileTag));
    m_pFileTime->setText(QFormat(FormatText("%d", settings.nFileTime)));
}

void ControlDlg::ShowLegendTexts(const std::string& strMin, const std::string& strMax)
{
    m_pLegendMin->setText(QFormat(strMin));
    m_pLegendMax->setText(QFormat(strMax));
}

void ControlDlg::ShowLegendBar(GraphColor eGraphColor)
{
    const bool bColor = eGraphColor == GraphColor::Color;
    m_pColorBar->setVisible(bColor);
    m_pGrayBar->setVisible(!bColor);
}

void ControlDlg::ShowProfileLabels()
{
    m_pFilterLabel->setVisible(true);
    m_pProfilePointsLabel->setVisible(true);
}

// ---------------------------------------------------------------------------------------------
// The displays

void ControlDlg::SetDisplaysDebugMessages(bool bEnable)
{
    ForEachDisplay([bEnable](DisplayDlg& display, int) { display.SetDebugMessages(bEnable); });
}

void ControlDlg::SetDisplaysPixelFill(bool bEnable)
{
    ForEachDisplay([bEnable](DisplayDlg& display, int) { display.SetPixelFill(bEnable); });
}

void ControlDlg::SetDisplaysGraphXY(bool bEnable)
{
    ForEachDisplay([bEnable](DisplayDlg& display, int) { display.SetGraphXY(bEnable); });
}

void ControlDlg::EnableDisplaysTimerRedraw()
{
    ForEachDisplay([](DisplayDlg& display, int) { display.EnableTimerRedraw(); });
}

void ControlDlg::ApplyDisplayGraphSettings()
{
    ForEachDisplay([this](DisplayDlg& display, int nHead)
                   { display.SetGraphSettings(GetDisplayGraphSettings(nHead)); });
}

void ControlDlg::SetGraphTitles()
{
    ForEachDisplay(
        [](DisplayDlg& display, int nHead)
        {
            display.setWindowTitle(nHead == 1 ? QStringLiteral("LIDAR 1 SENSOR")
                                              : QStringLiteral("LIDAR 2 SENSOR"));
        });
}

// ---------------------------------------------------------------------------------------------
// Reports of the worker threads

void ControlDlg::ShowArchiveSwitched()
{
    RunOnUiThread(
        [this]
        {
            // The mode may have changed while the report was on its way. The state is read
            // here, not by the caller: two threads switching at once post in any order, and
            // the lamp must show the switch that came last.
            if (Settings().IsLive())
            {
                SetArchiveLed();
            }
        });
}

void ControlDlg::ShowHeadTime(int nHead, const std::string& strTime)
{
    QLabel* pClock = nHead == 1 ? m_pClock1 : m_pClock2;
    RunOnUiThread([pClock, strText = QFormat(strTime)] { pClock->setText(strText); });
}

void ControlDlg::ReplayFinished(uint64_t nReplaySerial)
{
    QMetaObject::invokeMethod(
        this, [this, nReplaySerial] { m_model.Replay().FinishReplay(nReplaySerial); },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------------
// Operation mode

void ControlDlg::SetArchiveLed()
{
    const LampColour colour = m_model.GetArchiveLamp();
    m_pArchiveLed->SetState(LampSlot(colour));
    m_pArchiveLed->setToolTip(colour == LampColour::Green   ? QStringLiteral("Archiving")
                              : colour == LampColour::Amber ? QStringLiteral("Archiving suspended")
                                                            : QStringLiteral("Archiving off"));
}

void ControlDlg::ShowModeEntered(OperationMode mode)
{
    const bool bLive = mode == OperationMode::Live;
    (bLive ? m_pLive : m_pReplay)->setChecked(true);
    if (!m_bInitialized.load())
    {
        return;
    }
    if (bLive)
    {
        m_pLiveLed->SetState(LED_GREEN_SLOT);
        m_pReplayLed->setVisible(false);
        m_pArchiveLed->setVisible(true);
    }
    else
    {
        m_pReplayLed->SetState(LED_BLUE_SLOT);
        m_pLiveLed->setVisible(false);
        m_pArchiveLed->setVisible(false);
    }
}

void ControlDlg::ShowModeControls()
{
    const bool bLive = Settings().IsLive();
    if (bLive)
    {
        for (QPushButton* pButton : {m_pReplayStart, m_pReplayStop, m_pReplayResume, m_pReplayStep})
        {
            pButton->setVisible(false);
            pButton->setEnabled(false);
        }
        m_pProgress->setVisible(false);
        m_pSlider->setVisible(false);
    }
    m_pLiveLed->setVisible(bLive);
    m_pArchiveLed->setVisible(bLive);
    m_pReplayLed->setVisible(!bLive);

    m_pArchiveLabel->setVisible(bLive);
    m_pArchiveGroup->setVisible(bLive);
    for (QLabel* pCaption : m_pArchiveCaptions)
    {
        pCaption->setVisible(bLive);
        pCaption->setEnabled(bLive);
    }
    for (QWidget* pValue :
         std::initializer_list<QWidget*>{m_pDataFolder, m_pJobFolder, m_pFileTag, m_pFileTime})
    {
        pValue->setVisible(bLive);
    }

    m_pReplayGroup->setVisible(!bLive);
    m_pReplayFileButton->setVisible(!bLive);
    m_pReplayFileButton->setEnabled(!bLive);
    m_pReplayFile->setVisible(!bLive);
    m_pProgress->setVisible(!bLive);
    m_pSlider->setVisible(!bLive);
    m_pReplaySpeedCaption->setVisible(!bLive);
    m_pReplaySpeed->setVisible(!bLive);
    m_pArchiveCfg->setVisible(true);

    if (bLive)
    {
        SetGraphTitles();
    }
    else
    {
        ShowReplayButtons();
    }
}

void ControlDlg::ShowReplayButtons()
{
    const ReplayButtons buttons = m_model.Replay().GetReplayButtons();
    if (buttons.bRewindSlider)
    {
        m_pSlider->setValue(0);
    }
    m_pReplayStart->setVisible(buttons.bStart);
    m_pReplayStart->setEnabled(buttons.bStart);
    m_pReplayStop->setVisible(buttons.bStop);
    m_pReplayStop->setEnabled(buttons.bStop);
    m_pReplayResume->setVisible(buttons.bResume);
    m_pReplayResume->setEnabled(buttons.bResume);
    m_pReplayStep->setVisible(buttons.bStep);
    m_pReplayStep->setEnabled(buttons.bStep);
}

void ControlDlg::ShowReplaySpeed()
{
    const int nIndex =
        m_pReplaySpeed->findData(static_cast<int>(m_model.Replay().GetReplaySpeed()));
    m_pReplaySpeed->setCurrentIndex(std::max(nIndex, 0));
}

void ControlDlg::ShowReplayFileChosen(const std::string& strReplayFile)
{
    m_pReplayFile->setText(ShownText(strReplayFile));
    m_pReplayStart->setVisible(true);
    m_pReplayStart->setEnabled(true);
    for (QPushButton* pButton : {m_pReplayStop, m_pReplayResume, m_pReplayStep})
    {
        pButton->setVisible(false);
        pButton->setEnabled(false);
    }
    m_pReplay->setChecked(true);
}

void ControlDlg::ShowReplayProgress(int nPercent)
{
    m_pProgress->setValue(nPercent);
}

// ---------------------------------------------------------------------------------------------
// Scanning

void ControlDlg::ShowScanFace(ScanFace face)
{
    switch (face)
    {
    case ScanFace::Idle:
        SetButtonPicture(m_pStartScan, IDB_START_SCAN);
        SetButtonPicture(m_pLaserState, IDB_LASER_OFF);
        break;
    case ScanFace::Blink:
        SetButtonPicture(m_pStartScan, IDB_RUNNING);
        SetButtonPicture(m_pLaserState, IDB_LASER_WARNING);
        break;
    case ScanFace::Steady:
        SetButtonPicture(m_pStartScan, IDB_GREEN_FACE);
        SetButtonPicture(m_pLaserState, IDB_LASER_SIGN);
        break;
    case ScanFace::StopPending:
        // No face: the words say that the heads have not all been told to stop.
        m_pStartScan->setIcon(QIcon());
        m_pStartScan->setProperty("picture", 0);
        m_pStartScan->setText(QString::fromLatin1(STOP_PENDING_TEXT));
        SetButtonPicture(m_pLaserState, IDB_LASER_SIGN);
        return;
    }
    m_pStartScan->setText(QString());
}

void ControlDlg::ShowSystemStartWarning()
{
    SystemStartDlg warning(this);
    warning.exec();
}

void ControlDlg::OnTimer(int nTimerId)
{
    if (nTimerId == 1)
    {
        const int nPercent = m_model.Replay().GetProgressPercent();
        ShowReplayProgress(nPercent);
        // The slider follows playback while the operator does not hold it.
        if (!Settings().IsLive() && !m_pSlider->isSliderDown() && !m_bSliderPressed)
        {
            m_pSlider->setValue(nPercent);
        }
    }
    else if (nTimerId == 2)
    {
        m_model.Scan().BlinkTick();
        m_model.ExpireHeadTimes(std::chrono::steady_clock::now());
    }
}

// ---------------------------------------------------------------------------------------------
// Buttons of the main window and the options

void ControlDlg::OnShrink()
{
    if (m_pMain != nullptr)
    {
        m_pMain->ShrinkWindow();
    }
}

void ControlDlg::OnGrow()
{
    if (m_pMain != nullptr)
    {
        m_pMain->GrowWindow();
    }
}

void ControlDlg::OnMinimise()
{
    if (m_pMain != nullptr)
    {
        m_pMain->MinimiseWindowSize();
    }
    SetSizeButton(m_pSizeMin, false);
    SetSizeButton(m_pSizeRestore, true);
    SetSizeButton(m_pSizeMax, false);
}

void ControlDlg::OnMaximise()
{
    if (m_pMain != nullptr)
    {
        m_pMain->MaximiseWindowSize();
    }
    SetSizeButton(m_pSizeMin, true);
    SetSizeButton(m_pSizeRestore, true);
    SetSizeButton(m_pSizeMax, false);
}

void ControlDlg::OnRestore()
{
    if (m_pMain != nullptr)
    {
        m_pMain->RestoreWindowSize();
    }
    SetSizeButton(m_pSizeMin, true);
    SetSizeButton(m_pSizeRestore, false);
    SetSizeButton(m_pSizeMax, true);
}

void ControlDlg::OnClose()
{
    if (m_pMain != nullptr)
    {
        m_pMain->CloseWithConfirmation();
    }
}

void ControlDlg::OnSavePicture()
{
    // Both graph windows as they stand in the main window, in one picture.
    std::vector<DisplayDlg*> displays;
    QRect area;
    ForEachDisplay(
        [&](DisplayDlg& display, int)
        {
            if (!display.isHidden() && !display.geometry().isEmpty())
            {
                displays.push_back(&display);
                area |= display.geometry();
            }
        });
    if (displays.empty())
    {
        return;
    }
    // The graphs' titles and axis labels belong to the picture: a graph without its range and
    // time axes cannot be read. They are the main window's labels around the graphs.
    std::vector<QWidget*> labels;
    if (QWidget* pMain = parentWidget())
    {
        for (const int nId : GRAPH_LABEL_IDS)
        {
            QWidget* pLabel =
                pMain->findChild<QWidget*>(QString::number(nId), Qt::FindDirectChildrenOnly);
            if (pLabel != nullptr && pLabel->isVisible() && !pLabel->geometry().isEmpty())
            {
                labels.push_back(pLabel);
                area |= pLabel->geometry();
            }
        }
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    TimeStamp time;
    time.SetFromCalendar(now.date().year(), now.date().month(), now.date().day(), now.time().hour(),
                         now.time().minute(), now.time().second(), now.time().msec());
    const std::string strPath = m_model.MakePicturePath(time);
    if (strPath.empty())
    {
        return;
    }
    QImage picture(area.size(), QImage::Format_RGB32);
    picture.fill(Qt::black);
    {
        QPainter painter(&picture);
        for (QWidget* pLabel : labels)
        {
            painter.drawPixmap(pLabel->geometry().topLeft() - area.topLeft(), pLabel->grab());
        }
        for (DisplayDlg* pDisplay : displays)
        {
            painter.drawPixmap(pDisplay->geometry().topLeft() - area.topLeft(), pDisplay->grab());
        }
    }
    const QString strFile = QString::fromStdString(NativePath(strPath));
    const bool bSaved =
        QDir().mkpath(QFileInfo(strFile).absolutePath()) && picture.save(strFile, "PNG");
    m_model.PictureSaved(strPath, bSaved);
}

void ControlDlg::OnAutoConnect()
{
    m_model.SetAutoConnect(m_pAutoConnectBox->isChecked());
}

void ControlDlg::OnAutoArchive()
{
    m_model.SetAutoArchive(m_pAutoArchiveBox->isChecked());
}

void ControlDlg::OnDebugMessages()
{
    m_model.SetDebugMessages(m_pDebugBox->isChecked());
}

void ControlDlg::OnPixelFill()
{
    m_model.SetPixelFill(m_pPixelFillBox->isChecked());
}

void ControlDlg::OnGraphXY()
{
    m_model.SetGraphXY(m_pGraphXYBox->isChecked());
}

// ---------------------------------------------------------------------------------------------
// Replay

void ControlDlg::OnReplayFile()
{
    const QString strChosen = m_fnChooseReplayFile ? m_fnChooseReplayFile() : QString();
    if (strChosen.isEmpty())
    {
        return;
    }
    // The file as the configuration holds it: its folder, "\" and its name.
    const QFileInfo chosen(strChosen);
    m_model.Replay().ChooseReplayFile(chosen.absolutePath().toStdString() + "\\" +
                                      chosen.fileName().toStdString());
}

void ControlDlg::OnReplaySpeed(int nIndex)
{
    if (nIndex >= 0 && nIndex < static_cast<int>(std::size(SPEED_CHOICES)))
    {
        m_model.Replay().SetReplaySpeed(SPEED_CHOICES[static_cast<size_t>(nIndex)].eSpeed);
    }
}

void ControlDlg::OnSliderReleased()
{
    m_model.Replay().Reposition(m_pSlider->value());
}

// ---------------------------------------------------------------------------------------------
// The "CFG" buttons

void ControlDlg::SetParameterDialogRunner(ParameterDialogRunner fnRunner)
{
    m_fnRunParameterDialog = std::move(fnRunner);
}

bool ControlDlg::RunParameterDialog(ParameterDialog dialog, QWidget* pParent,
                                    ConfigurationSettings& settings, double dWaterIndex,
                                    MessageLog* pLog)
{
    DiscardingLog discard;
    MessageLog& log = pLog != nullptr ? *pLog : discard;
    switch (dialog)
    {
    case ParameterDialog::StartupConfiguration:
        return EcIpAddressDlg::Run(pParent, settings);
    case ParameterDialog::SensorParameters:
        return SensorParametersDlg::Run(pParent, settings, log, dWaterIndex);
    case ParameterDialog::GraphParameters:
        return GraphSelectionDlg::Run(pParent, settings);
    case ParameterDialog::ArchiveParameters:
        return ArchiveDlg::Run(pParent, settings, log);
    }
    return false;
}

void ControlDlg::OnConnectionCfg()
{
    ConfigurationSettings settings = GetSettings();
    if (m_fnRunParameterDialog(ParameterDialog::StartupConfiguration, this, settings,
                               DEFAULT_WATER_INDEX, m_model.GetLog()))
    {
        m_model.ApplyStartupConfiguration(settings);
    }
}

void ControlDlg::OnSensorCfg()
{
    ConfigurationSettings settings = GetSettings();
    const double dWaterIndex =
        m_pMain != nullptr ? m_pMain->GetWaterRefractiveIndex() : DEFAULT_WATER_INDEX;
    if (m_fnRunParameterDialog(ParameterDialog::SensorParameters, this, settings, dWaterIndex,
                               m_model.GetLog()))
    {
        m_model.ApplySensorParameters(settings);
    }
}

void ControlDlg::OnGraphCfg()
{
    ConfigurationSettings settings = GetSettings();
    if (m_fnRunParameterDialog(ParameterDialog::GraphParameters, this, settings,
                               DEFAULT_WATER_INDEX, m_model.GetLog()))
    {
        m_model.ApplyGraphDialogResult(settings);
    }
    else
    {
        // The graph titles are refreshed however the dialog ended.
        m_model.AfterGraphParametersDialog(false);
    }
}

void ControlDlg::OnArchiveCfg()
{
    ConfigurationSettings settings = GetSettings();
    if (m_fnRunParameterDialog(ParameterDialog::ArchiveParameters, this, settings,
                               DEFAULT_WATER_INDEX, m_model.GetLog()))
    {
        m_model.ApplyArchiveParameters(settings);
    }
}
