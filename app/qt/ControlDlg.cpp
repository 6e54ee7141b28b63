/*
 * Builds the operator's control panel from a table of controls, turns clicks into calls on the
 * ConsoleModel and draws what the model reports back. The constructor makes the widgets and
 * registers the panel as the model's listener; InitDialog then loads the pictures and starts the
 * two timers, and lamp changes are ignored until it has run. Window buttons and display changes go
 * through the main window given to SetMainWindow. Reports that may come from worker threads are
 * posted to the UI thread. The "CFG" buttons edit a copy of the settings and hand it to the model
 * only when the dialog is accepted.
 */
#include "app/qt/ControlDlg.h"

#include "app/ArchiveNaming.h"
#include "app/ParameterRules.h"
#include "app/WindowLayout.h"
#include "app/qt/MainWindowServices.h"
#include "app/qt/WindowControls.h"
#include "common/ConsoleTexts.h"
#include "common/NativePath.h"
#include "common/TextFormat.h"
#include "dialogs/ArchiveDlg.h"
#include "dialogs/EcIpAddressDlg.h"
#include "dialogs/GraphSelectionDlg.h"
#include "dialogs/Led.h"
#include "dialogs/PanelPictures.h"
#include "dialogs/PathLabel.h"
#include "dialogs/SensorParametersDlg.h"
#include "dialogs/SystemStartDlg.h"
#include "display/GraphModes.h"
#include "display/GraphSettings.h"
#include "display/qt/DisplayDlg.h"
#include "protocol/TimeStamp.h"
#include "transport/MessageLog.h"

#include <QAbstractButton>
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
constexpr int LED_GREEN_SLOT = 0;
constexpr int LED_RED_SLOT = 1;
constexpr int LED_GRAY_SLOT = 2;
constexpr int LED_BLUE_SLOT = 3;
constexpr int LED_AMBER_SLOT = 4;

// The switch has no default label, so a compiler can warn when a colour is added without a case.
// Red leaves the switch and shares the last return with a value outside the enumeration, so an
// unknown state is shown as red.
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

// Half the denominator is added before the division, which rounds to the nearest whole number: 5 *
// 5 / 4 gives (25 + 2) / 4 = 6, and 7 * 5 / 4 gives (35 + 2) / 4 = 9. This holds for products of
// zero or more, and the product must fit an int.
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
// OnReplaySpeed uses the index in the speed box directly as an index into this table, so
// BuildControls must fill the box from here, in this order and with nothing added in between.
constexpr SpeedChoice SPEED_CHOICES[] = {{ReplaySpeed::X1, "1x"},
                                         {ReplaySpeed::X2, "2x"},
                                         {ReplaySpeed::X5, "5x"},
                                         {ReplaySpeed::X10, "10x"},
                                         {ReplaySpeed::Max, "Max"}};

} // namespace

ControlDlg::ControlDlg(ConsoleModel& model, QWidget* pParent, PanelTiming timing, ToneOutput* pTone)
    : QWidget(pParent), m_timing(timing), m_model(model), m_beeper(pTone, timing.beep)
{
    setObjectName(QString::fromLatin1(PANEL_WINDOW_ID));
    setWindowTitle(QStringLiteral("Control"));
    m_model.SetListener(this);
    // The lambda looks up m_fnMessageBox when a message arrives, so both the default set further
    // down and a later SetMessageBox take effect without registering again. The length is passed
    // along because a string_view need not end in a null character.
    m_model.SetMessageBox(
        [this](std::string_view strText)
        { m_fnMessageBox(QString::fromUtf8(strText.data(), static_cast<int>(strText.size()))); });

    // Dialog units follow the panel font's average character width and height. The rows must
    // fit the 160 pixels the main window gives the panel (112 units) and the groups a main
    // window of 90 % of a common screen width, whatever font the machine offers.
    QFont panelFont = font();
    // A size in pixels rather than points keeps the text independent of the screen's resolution
    // setting, which the fixed strip height relies on.
    panelFont.setPixelSize(10);
    setFont(panelFont);
    const QFontMetrics metrics(panelFont);
    const QString strAlphabet =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // The string has 52 letters, so width / 26 is twice the average width, and (n + 1) / 2 halves
    // it with rounding. A width of 260 gives 10 and then 11 / 2 = 5; a width of 286 gives 11 and
    // then 6.
    m_nBaseUnitX = std::clamp((metrics.horizontalAdvance(strAlphabet) / 26 + 1) / 2, 4, 6);
    // The upper limit keeps the rows inside the strip: at 11 the 112 units become (112 * 11 + 4) /
    // 8 = 154 pixels, while 12 would give 168 and exceed the 160 available.
    m_nBaseUnitY = std::clamp(metrics.height(), 8, 11);

    m_fnChooseReplayFile = [this]
    {
        // Opens where the archive writer puts the files of the current job.
        QFileDialog dialog(this, QString(),
                           QString::fromStdString(m_model.Replay().GetReplayFileFolder()),
                           QStringLiteral("Product Files: (*.raa)"));
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        // A cancelled dialog and an accepted one without a file both give an empty string, which
        // OnReplayFile takes as no choice.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        {
            return QString();
        }
        return dialog.selectedFiles().first();
    };
    m_fnMessageBox = [this](const QString& strText)
    {
        QMessageBox::critical(this,
                              QString::fromUtf8(texts::ERROR_TITLE.data(),
                                                static_cast<qsizetype>(texts::ERROR_TITLE.size())),
                              strText);
    };

    // This needs the base units computed above, and it must come before any resize event is
    // handled, because PlaceRightEdgeControls uses the widgets without checking them for null.
    BuildControls();
    resize(PixelRect(0, 0, TEMPLATE_WIDTH_DLU, TEMPLATE_HEIGHT_DLU).size());

    // Both timers are only prepared here. InitDialog starts them, so no tick touches the slider or
    // the progress bar before their ranges are set.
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
        // The listener is cleared only while it is still this panel, so one that was registered in
        // the meantime keeps its place.
        m_model.SetListener(nullptr);
    }
}

// The same pointer serves two users: the panel calls it for the window buttons and the displays,
// and the model gets it as its actions. The panel does not own it and checks its own copy for null
// before each use.
void ControlDlg::SetMainWindow(MainWindowServices* pMain)
{
    m_pMain = pMain;
    m_model.SetActions(pMain);
}

// An empty function is allowed here: OnReplayFile then behaves as if the operator had chosen
// nothing.
void ControlDlg::SetReplayFileChooser(std::function<QString()> fnChooser)
{
    m_fnChooseReplayFile = std::move(fnChooser);
}

// The function must not be empty. The model's message lambda calls it without a check, and calling
// an empty std::function throws std::bad_function_call.
void ControlDlg::SetMessageBox(std::function<void(const QString&)> fnMessageBox)
{
    m_fnMessageBox = std::move(fnMessageBox);
}

// ---------------------------------------------------------------------------------------------
// Controls

QRect ControlDlg::PixelRect(int nX, int nY, int nWidth, int nHeight) const
{
    // A horizontal unit is a quarter of the base width and a vertical one an eighth of the base
    // height. Position and size are rounded separately, so a right edge may differ by a pixel from
    // the rounded sum: with a base width of 5, a control at 1 that is 1 wide ends at 1 + 1 = 2
    // pixels, while 2 units alone give 3.
    return QRect(MulDiv(nX, m_nBaseUnitX, 4), MulDiv(nY, m_nBaseUnitY, 8),
                 MulDiv(nWidth, m_nBaseUnitX, 4), MulDiv(nHeight, m_nBaseUnitY, 8));
}

QRect ControlDlg::PixelRect(const DluRect& rect) const
{
    return PixelRect(rect.nX, rect.nY, rect.nWidth, rect.nHeight);
}

// The cast is not checked at run time, so T must be the class that CreateControl made for this
// name, or one of its bases.
template <typename T> T* ControlDlg::Widget(PanelControl eName) const
{
    // Null while the controls are being made (an event filter may see events before).
    const std::size_t nIndex = TableOf(eName).Index(eName);
    return nIndex < m_controls.size() ? static_cast<T*>(m_controls[nIndex]) : nullptr;
}

// The picture is fitted to the button's present size less 6 pixels each way, so the button must
// have its geometry first: 30 x 24 asks for a picture of 24 x 18. If nothing is left, an invalid
// QSize is passed instead. The resource number is kept as a property of the button.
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
    // The scroll area is made first, so that it is the first stop of the keyboard focus: a key
    // that reaches it at most scrolls the panel.
    m_pScroll = new QScrollArea(this);
    m_pScroll->setObjectName(QStringLiteral("PanelScroll"));
    m_pScroll->setFrameShape(QFrame::NoFrame);
    m_pScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_pScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pScroll->setFocusPolicy(Qt::StrongFocus);
    // Wheel events arrive at the viewport and not at the scroll area itself, so the filter that
    // turns them into sideways scrolling has to sit there.
    m_pScroll->viewport()->installEventFilter(this);
    // The scroll area takes ownership of the content widget. It is not told to resize it, so
    // PlaceRightEdgeControls has to set the content's size on every change.
    m_pContent = new QWidget;
    m_pScroll->setWidget(m_pContent);

    // Every control in the table's order. The groups keep their places on the panel while the
    // area is not scrolled: the area begins where the left column ends. The left column stays
    // where it is while the groups beside it scroll, so that "Start Scan" and "ESTOP" are in
    // view whichever group the operator scrolled to; the size buttons stand in a column at the
    // right edge (PlaceRightEdgeControls).
    const QPoint groupsOrigin(LeftColumnWidth(), 0);
    const QPoint below(0, REPLAY_CONTROLS_OFFSET_PX);
    const ControlTable<PanelControl>& table = TableOf(PanelControl{});
    // All entries start as null, so Widget answers null for a control whose turn has not come
    // while the loop below runs.
    m_controls.assign(table.controls.size(), nullptr);
    for (const ControlRow<PanelControl>& row : table.controls)
    {
        // Pinned and edge-column controls are children of the panel and keep panel coordinates.
        // The others are children of the scrolled content, so the left column's width is taken off
        // their x: with a column 60 pixels wide, a control at 200 on the panel stands at 140 in
        // the content.
        const bool bOwnColumn = (row.nFlags & (CONTROL_PINNED | CONTROL_EDGE_COLUMN)) != 0;
        QWidget* pControl = CreateControl(row, bOwnColumn ? this : m_pContent);
        m_controls[table.Index(row.eName)] = pControl;
        QRect rect = PixelRect(row.rect);
        if ((row.nFlags & CONTROL_EDGE_COLUMN) != 0)
            rect = QRect(0, 0, SIZE_BUTTON_PX, SIZE_BUTTON_PX);
        else if (!bOwnColumn)
            rect.translate(-groupsOrigin);
        // InitDialog takes exactly this offset off again, so both places must go on using the same
        // flag and the same constant.
        if ((row.nFlags & CONTROL_LOWER_IN_TEMPLATE) != 0)
            rect.translate(below);

        switch (row.eKind)
        {
        case ControlKind::PushButton:
        case ControlKind::CheckBox:
            // Reached with Tab only: a click leaves the keyboard focus where it was, so that a
            // Space typed later does not press the button (or switch archiving, or open a
            // dialog) once more.
            pControl->setFocusPolicy(Qt::TabFocus);
            break;
        case ControlKind::Label:
            static_cast<QLabel*>(pControl)->setTextFormat(Qt::PlainText);
            break;
        default:
            break;
        }
        // A lamp keeps the size of its pictures.
        if (row.eKind == ControlKind::Lamp)
            pControl->move(rect.topLeft());
        else
            pControl->setGeometry(rect);
        // Group frames lie below every control.
        if (row.eKind == ControlKind::GroupBox)
            pControl->lower();
        // This and the next block must follow the switch: a push button was given Qt::TabFocus
        // there, and the later call replaces it.
        if ((row.nFlags & CONTROL_EDGE_COLUMN) != 0)
            pControl->setFocusPolicy(Qt::NoFocus);
        if ((row.nFlags & CONTROL_KEYLESS) != 0)
        {
            // Space, Enter and the arrow keys never press the scan buttons or change the mode:
            // these controls never take the keyboard focus, and those keys are taken from them
            // should one reach them all the same (the mouse works as ever).
            pControl->setFocusPolicy(Qt::NoFocus);
            pControl->installEventFilter(this);
        }
    }
    // Each item carries its ReplaySpeed as data, which ShowReplaySpeed searches for to find the
    // line to select.
    for (const SpeedChoice& choice : SPEED_CHOICES)
    {
        Widget<QComboBox>(PanelControl::ReplaySpeed)
            ->addItem(QString::fromLatin1(choice.pchText), static_cast<int>(choice.eSpeed));
    }
    Widget<QSlider>(PanelControl::ReplaySlider)->installEventFilter(this);
    PlaceRightEdgeControls();

    // What a click does.
    const auto onClick = [this](PanelControl eName, auto fn)
    { connect(Widget<QAbstractButton>(eName), &QAbstractButton::clicked, this, fn); };
    // The clicked signal comes from a press by the operator and not from setChecked, so the Show
    // methods can set boxes and radio buttons from the model without the change being sent back to
    // it.
    onClick(PanelControl::ConnectionCfg, &ControlDlg::OnConnectionCfg);
    onClick(PanelControl::SensorCfg, &ControlDlg::OnSensorCfg);
    onClick(PanelControl::GraphCfg, &ControlDlg::OnGraphCfg);
    onClick(PanelControl::ArchiveCfg, &ControlDlg::OnArchiveCfg);
    // The window context lets Ctrl+S work wherever the focus is in the main window, although the
    // shortcut belongs to the panel.
    auto* pSaveShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    pSaveShortcut->setContext(Qt::WindowShortcut);
    connect(pSaveShortcut, &QShortcut::activated, this, &ControlDlg::OnSavePicture);
    onClick(PanelControl::SavePicture, &ControlDlg::OnSavePicture);
    onClick(PanelControl::StartScan, [this] { m_model.Scan().StartScan(); });
    onClick(PanelControl::EmergencyStop, [this] { m_model.Scan().EmergencyStop(); });
    onClick(PanelControl::Shrink, &ControlDlg::OnShrink);
    onClick(PanelControl::Grow, &ControlDlg::OnGrow);
    onClick(PanelControl::Minimise, &ControlDlg::OnMinimise);
    onClick(PanelControl::Maximise, &ControlDlg::OnMaximise);
    onClick(PanelControl::Restore, &ControlDlg::OnRestore);
    onClick(PanelControl::Close, &ControlDlg::OnClose);
    onClick(PanelControl::Live, [this] { m_model.Replay().Live(); });
    onClick(PanelControl::Replay, [this] { m_model.Replay().Replay(); });
    onClick(PanelControl::Diagnostics, [this] { m_model.OpenDiagnostics(); });
    onClick(PanelControl::ReplayFileButton, &ControlDlg::OnReplayFile);
    onClick(PanelControl::ReplayStart, [this] { m_model.Replay().Start(); });
    onClick(PanelControl::ReplayStop, [this] { m_model.Replay().Stop(); });
    onClick(PanelControl::ReplayResume, [this] { m_model.Replay().Resume(); });
    onClick(PanelControl::ReplayStep, [this] { m_model.Replay().Step(); });
    // The activated signal is sent for a choice by the operator only, so the setCurrentIndex in
    // ShowReplaySpeed does not set the speed again.
    connect(Widget<QComboBox>(PanelControl::ReplaySpeed), &QComboBox::activated, this,
            &ControlDlg::OnReplaySpeed);
    // sliderReleased ends a drag only. Clicks on the groove and keys are recognised in
    // eventFilter, which then calls the same handler.
    connect(Widget<QSlider>(PanelControl::ReplaySlider), &QSlider::sliderReleased, this,
            &ControlDlg::OnSliderReleased);
    onClick(PanelControl::AutoConnect, &ControlDlg::OnAutoConnect);
    onClick(PanelControl::AutoArchive, &ControlDlg::OnAutoArchive);
    onClick(PanelControl::DebugMessages, &ControlDlg::OnDebugMessages);
    onClick(PanelControl::PixelFill, &ControlDlg::OnPixelFill);
    onClick(PanelControl::GraphXY, &ControlDlg::OnGraphXY);
}

// Serves three kinds of watched object: the viewport for the wheel, the keyless controls for keys
// they must not see, and the replay slider for the end of a move. Returning true keeps the event
// from the object. The slider's events are only observed and go on to it.
bool ControlDlg::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pWatched == m_pScroll->viewport() && pEvent->type() == QEvent::Wheel)
    {
        // The panel scrolls only sideways: the wheel turns the sideways bar wherever the
        // pointer is over the panel.
        QCoreApplication::sendEvent(m_pScroll->horizontalScrollBar(), pEvent);
        return true;
    }
    // Key releases are held back as well as presses, because a Qt button clicks when Space is
    // released. The slider is left out, since its arrow keys are a proper way to position the
    // replay.
    if (pWatched != Widget<QSlider>(PanelControl::ReplaySlider) &&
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
    if (pWatched == Widget<QSlider>(PanelControl::ReplaySlider))
    {
        // While a button is down on the slider, playback does not move it (a click on the
        // groove moves it before its release positions the replay).
        if (pEvent->type() == QEvent::MouseButtonPress)
        {
            // isSliderDown stays false for a press on the groove, so this flag covers that case;
            // OnTimer checks both before it moves the slider.
            m_bSliderPressed = true;
        }
        else if (pEvent->type() == QEvent::MouseButtonRelease)
        {
            m_bSliderPressed = false;
        }
    }
    // The filter runs before the slider handles the event, so at the end of a drag isSliderDown is
    // still true and this block is skipped. The slider then sends sliderReleased itself, and the
    // replay is positioned once and not twice.
    if (pWatched == Widget<QSlider>(PanelControl::ReplaySlider) &&
        !Widget<QSlider>(PanelControl::ReplaySlider)->isSliderDown())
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
                // A key held down sends repeated releases marked as auto-repeat. Only the real
                // release counts, so holding an arrow key moves the slider many times but
                // positions the replay once.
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

// Must run once only, after the constructor: step 5 moves controls relative to where they stand,
// so a second run would shift them again. The initialised flag is set near the end because
// SetConnectionLed and ShowModeEntered leave the lamps alone until it is set, and by then their
// pictures are loaded.
void ControlDlg::InitDialog()
{
    // 1. Indicator pictures; the archive indicator starts red.
    Widget<Led>(PanelControl::LiveLamp)->LoadBitmap(LED_GREEN_SLOT, IDB_LAMP_GREEN);
    Widget<Led>(PanelControl::ReplayLamp)->LoadBitmap(LED_BLUE_SLOT, IDB_LAMP_BLUE);
    Led* pArchiveLamp = Widget<Led>(PanelControl::ArchiveLamp);
    std::vector<Led*> lamps = {pArchiveLamp};
    for (const IndicatorLamp& lamp : IndicatorLamps())
    {
        lamps.push_back(Widget<Led>(lamp.eLamp));
    }
    // Every lamp that LampSlot may drive gets these three pictures. Amber is added for the archive
    // lamp alone, and the Live and Replay lamps have a single picture each, loaded above.
    for (Led* pLed : lamps)
    {
        pLed->LoadBitmap(LED_GREEN_SLOT, IDB_LAMP_GREEN);
        pLed->LoadBitmap(LED_RED_SLOT, IDB_LAMP_RED);
        pLed->LoadBitmap(LED_GRAY_SLOT, IDB_LAMP_GRAY);
    }
    pArchiveLamp->LoadBitmap(LED_AMBER_SLOT, IDB_LAMP_YELLOW);
    pArchiveLamp->SetState(LED_RED_SLOT);

    // 2. Replay position and progress.
    QSlider* pSlider = Widget<QSlider>(PanelControl::ReplaySlider);
    pSlider->setRange(0, 100);
    pSlider->setValue(0);
    pSlider->setTickInterval(10);
    pSlider->setTickPosition(QSlider::TicksBelow);
    QProgressBar* pProgress = Widget<QProgressBar>(PanelControl::ReplayProgress);
    pProgress->setRange(0, 100);
    pProgress->setValue(0);

    // 3. Button pictures.
    const std::pair<PanelControl, int> pictures[] = {
        {PanelControl::EmergencyStop, IDB_ESTOP},    {PanelControl::Shrink, IDB_SIZE_DOWN},
        {PanelControl::Grow, IDB_SIZE_UP},           {PanelControl::Minimise, IDB_SIZE_MINIMISE},
        {PanelControl::Maximise, IDB_SIZE_MAXIMISE}, {PanelControl::Restore, IDB_SIZE_RESTORE},
        {PanelControl::Close, IDB_SIZE_CLOSE}};
    for (const auto& [eButton, nPicture] : pictures)
    {
        SetButtonPicture(Widget<QPushButton>(eButton), nPicture);
    }
    // The scan and laser-state buttons are missing from the table above because their pictures
    // change with the scan; ShowScanFace sets both.
    ShowScanFace(ScanFace::Idle);
    for (const auto& [eLabel, nPicture] :
         {std::pair{PanelControl::Logo, IDB_LOGO}, std::pair{PanelControl::GrayBar, IDB_GRAY_BAR},
          std::pair{PanelControl::ColorBar, IDB_COLOR_BAR}})
    {
        QLabel* pLabel = Widget<QLabel>(eLabel);
        pLabel->setPixmap(LoadPicture(nPicture, pLabel->size()));
    }

    // 4. Size buttons.
    for (PanelControl eButton :
         {PanelControl::Shrink, PanelControl::Grow, PanelControl::Minimise, PanelControl::Maximise})
    {
        SetSizeButton(eButton, true);
    }
    // There is no size to go back to until Minimise or Maximise has been pressed, so Restore
    // starts hidden.
    SetSizeButton(PanelControl::Restore, false);

    // 5. The replay controls into the rectangle they share with the archive controls.
    for (const ControlRow<PanelControl>& row : TableOf(PanelControl{}).controls)
    {
        if ((row.nFlags & CONTROL_LOWER_IN_TEMPLATE) != 0)
        {
            QWidget* pControl = Widget(row.eName);
            pControl->move(pControl->pos() - QPoint(0, REPLAY_CONTROLS_OFFSET_PX));
        }
    }

    // 6. Clocks, timers, and the panel is initialised.
    Widget<QLabel>(PanelControl::Head1Clock)->clear();
    Widget<QLabel>(PanelControl::Head2Clock)->clear();
    m_pTimer1->start();
    m_pTimer2->start();
    m_bInitialized.store(true);

    // The keyboard focus starts where no key presses anything or opens a dialog; the window
    // gives it there when it is first activated.
    m_pScroll->setFocus(Qt::OtherFocusReason);
}

int ControlDlg::LeftColumnWidth() const
{
    return PixelRect(LEFT_COLUMN_DLU, 0, 0, 0).x();
}

// What is left of the panel's width after the left column and the button column with a gap on
// either side. For example, 1000 pixels with a left column of 150, buttons of 20 and gaps of 4
// leave 1000 - 8 - 20 - 150 = 822. A panel that is too narrow gives 0, never a negative width.
int ControlDlg::GroupsRoom(int nWidth) const
{
    return std::max(0, nWidth - 2 * SIZE_BUTTON_GAP_PX - SIZE_BUTTON_PX - LeftColumnWidth());
}

// QRect::right() is the last pixel inside the rectangle, so 1 is added to get past it before the
// margin of 4: a group at 700 that is 100 wide has its right at 799 and gives 804.
int ControlDlg::GroupsWidth() const
{
    // The option boxes are the right-most group; a margin as the logo's beyond them.
    return Widget<QGroupBox>(PanelControl::OptionsGroup)->geometry().right() + 1 + 4;
}

// The strip grows by the height of the scroll bar when the groups do not fit, so the bar takes no
// height from the controls. With groups 804 wide, a room of 822 needs no bar and a room of 700
// does. PlaceRightEdgeControls decides by the same comparison, and the two must stay in step.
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
    for (const ControlRow<PanelControl>& row : TableOf(PanelControl{}).controls)
    {
        if ((row.nFlags & CONTROL_EDGE_COLUMN) == 0)
        {
            continue;
        }
        QWidget* pButton = Widget(row.eName);
        pButton->move(nColumnX, y);
        // A hidden button does not advance y, so the next one takes its place and the column has
        // no holes. isHidden is used because isVisible is false for every button while the panel
        // itself is not yet shown.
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
    // The logo stands 4 pixels from the content's right edge and is shown only where it clears the
    // option boxes. With those ending at 799 and a logo 120 wide, a content of 1000 puts it at 876
    // and shows it; a content of 900 puts it at 776, which is less than 803, and hides it.
    const DluRect& logoDlu = RowOf(PanelControl::Logo).rect;
    const QRect logo = PixelRect(0, logoDlu.nY, logoDlu.nWidth, logoDlu.nHeight);
    const int nLogoX = m_pContent->width() - 4 - logo.width();
    Widget<QLabel>(PanelControl::Logo)->move(nLogoX, logo.y());
    Widget<QLabel>(PanelControl::Logo)
        ->setVisible(nLogoX >=
                     Widget<QGroupBox>(PanelControl::OptionsGroup)->geometry().right() + 4);
}

void ControlDlg::resizeEvent(QResizeEvent* pEvent)
{
    QWidget::resizeEvent(pEvent);
    PlaceRightEdgeControls();
}

void ControlDlg::SetText(PanelControl eLabel, const std::string& strText)
{
    Widget<QLabel>(eLabel)->setText(QString::fromStdString(strText));
}

// Hides and disables together. Some controls elsewhere are only shown or hidden with setVisible,
// which leaves their enabled state as it was.
void ControlDlg::SetUsable(PanelControl eControl, bool bUsable)
{
    QWidget* pControl = Widget(eControl);
    pControl->setVisible(bUsable);
    pControl->setEnabled(bUsable);
}

// The column is laid out again after each change because the places of the buttons depend on which
// of them are hidden.
void ControlDlg::SetSizeButton(PanelControl eButton, bool bUsable)
{
    SetUsable(eButton, bUsable);
    PlaceRightEdgeControls();
}

// ---------------------------------------------------------------------------------------------
// Helpers

void ControlDlg::RunOnUiThread(std::function<void()> fn)
{
    // A call on the UI thread runs at once and so overtakes functions still waiting in the queue.
    // A function that must show the latest state should read it when it runs, and it must own what
    // it captures, since the caller may have returned long before. Qt drops what is still queued
    // for a panel that is destroyed.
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

// Calls fn with the display and its head number, for head 1 and then head 2. Without a main window
// nothing happens, and a head whose display does not exist is passed over, so callers need no
// checks of their own.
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

ConsoleModel& ControlDlg::GetModel()
{
    return m_model;
}

const ConsoleModel& ControlDlg::GetModel() const
{
    return m_model;
}

const ConsoleSettings& ControlDlg::Settings() const
{
    return m_model.Settings();
}

bool ControlDlg::IsInitialized() const
{
    return m_bInitialized.load();
}

Beeper& ControlDlg::GetBeeper()
{
    return m_beeper;
}

// ---------------------------------------------------------------------------------------------
// Operations of the main window

void ControlDlg::PlacePanel(int32_t nX, int32_t nY, int32_t nWidth, int32_t nHeight)
{
    setGeometry(nX, nY, nWidth, nHeight);
    show();
    // Paints at once instead of waiting for the event loop, so the panel appears even if the
    // caller keeps the UI thread busy afterwards.
    repaint();
}

// The rectangle around the two scan buttons and the laser-state button between them in the list,
// in screen coordinates so that it can be compared with other windows. Uniting with the empty
// start rectangle gives the first button's own rectangle.
QRect ControlDlg::GetScanButtonsRect() const
{
    QRect rect;
    for (const QWidget* pButton :
         std::initializer_list<const QWidget*>{Widget<QPushButton>(PanelControl::StartScan),
                                               Widget<QPushButton>(PanelControl::LaserState),
                                               Widget<QPushButton>(PanelControl::EmergencyStop)})
    {
        rect |= QRect(pButton->mapToGlobal(QPoint(0, 0)), pButton->size());
    }
    return rect;
}

// A report that comes before InitDialog is dropped and not remembered. The model, not the caller,
// turns bOk into a colour, and the loop runs to its end, so every lamp listed for the indicator is
// set.
void ControlDlg::SetConnectionLed(Indicator eIndicator, bool bOk)
{
    if (!m_bInitialized.load())
    {
        return;
    }
    for (const IndicatorLamp& lamp : IndicatorLamps())
    {
        if (lamp.eIndicator == eIndicator)
        {
            Widget<Led>(lamp.eLamp)->SetState(LampSlot(m_model.GetConnectionLamp(eIndicator, bOk)));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Settings as the model reports them

void ControlDlg::ShowLoadedSettings()
{
    // All values come from this one local copy. Setting the boxes below does not send clicked, so
    // loading a configuration does not switch anything through the option handlers.
    const ConfigurationSettings settings = Settings().GetSettings();

    // The option boxes.
    Widget<QCheckBox>(PanelControl::PixelFill)->setChecked(settings.bPixelFill);
    Widget<QCheckBox>(PanelControl::GraphXY)->setChecked(settings.bGraphXY);
    Widget<QCheckBox>(PanelControl::AutoConnect)->setChecked(settings.bAutoConnect);
    Widget<QCheckBox>(PanelControl::AutoArchive)->setChecked(settings.bAutoArchive);
    Widget<QCheckBox>(PanelControl::DebugMessages)->setChecked(settings.bDebugMessages);

    SetText(PanelControl::ScanWidth, FormatText("%1.1f", settings.fScanWidth));
    SetText(PanelControl::ProcessingRange,
            FormatText(texts::PROCESSING_RANGE_FORMAT, settings.fMinRange, settings.fMaxRange));
    SetText(PanelControl::LaserPower, FormatText("%d", settings.nLaserPower));
    SetText(PanelControl::LosPerScanLine, FormatText("%d", settings.nLosPerScanLine));
    SetText(PanelControl::PointsPerLos, FormatText("%d", settings.nPointsPerLos));
    // These two lamps have one picture each, so their states are fixed here whatever the mode;
    // ShowModeControls decides which of them is seen.
    Widget<Led>(PanelControl::LiveLamp)->SetState(LED_GREEN_SLOT);
    Widget<Led>(PanelControl::ReplayLamp)->SetState(LED_BLUE_SLOT);
    SetText(PanelControl::GraphRange,
            FormatText("%1.1f ... %1.1f", settings.fMinGraphRange, settings.fMaxGraphRange));
    SetText(PanelControl::GraphIntensity,
            FormatText("%1.0f ... %1.0f %%", IntensityPercent(settings.nMinIntensity),
                       IntensityPercent(settings.nMaxIntensity)));
    SetText(PanelControl::Head1Width,
            FormatText("%1.1f ... %1.1f", settings.fGraphLeft1, settings.fGraphRight1));
    SetText(PanelControl::Head2Width,
            FormatText("%1.1f ... %1.1f", settings.fGraphLeft2, settings.fGraphRight2));
    SetText(PanelControl::IntensityFilter, FormatText("%d", settings.nIntensityFilter));
    SetText(PanelControl::ProfilePoints, FormatText("%d", settings.nProfilePointsPerLos));
    ShowArchiveLabels();
    SetText(PanelControl::ReplayFile, ShownPath(settings.strReplayFile));
    ShowReplaySpeed();

    // Radio buttons and the controls of the mode, the profile labels and the legend bar.
    const bool bLive = Settings().IsLive();
    Widget<QRadioButton>(PanelControl::Live)->setChecked(bLive);
    Widget<QRadioButton>(PanelControl::Replay)->setChecked(!bLive);
    ShowModeControls();
    ShowProfileLabels();
    ShowLegendBar(settings.eGraphColor);
    for (PanelControl eOption :
         {PanelControl::OptionsGroup, PanelControl::PixelFill, PanelControl::GraphXY,
          PanelControl::AutoConnect, PanelControl::AutoArchive, PanelControl::DebugMessages})
    {
        SetUsable(eOption, true);
    }
}

void ControlDlg::ShowSensorLabels()
{
    const ConfigurationSettings settings = Settings().GetSettings();
    SetText(PanelControl::ScanWidth, FormatText("%4.1f", settings.fScanWidth));
    SetText(PanelControl::ProcessingRange,
            FormatText(texts::PROCESSING_RANGE_FORMAT, settings.fMinRange, settings.fMaxRange));
    SetText(PanelControl::LaserPower, FormatText("%d", settings.nLaserPower));
    SetText(PanelControl::LosPerScanLine, FormatText("%d", settings.nLosPerScanLine));
    SetText(PanelControl::PointsPerLos, FormatText("%1d", settings.nPointsPerLos));
}

// Ranges and widths get two decimals here and one in ShowLoadedSettings: 12.5 reads "12.50" after
// this call and "12.5" after loading.
void ControlDlg::ShowGraphValueLabels()
{
    const ConfigurationSettings settings = Settings().GetSettings();
    SetText(PanelControl::GraphRange,
            FormatText("%1.2f ... %1.2f", settings.fMinGraphRange, settings.fMaxGraphRange));
    SetText(PanelControl::GraphIntensity,
            FormatText("%1.0f ... %1.0f %%", IntensityPercent(settings.nMinIntensity),
                       IntensityPercent(settings.nMaxIntensity)));
    SetText(PanelControl::Head1Width,
            FormatText("%1.2f ... %1.2f", settings.fGraphLeft1, settings.fGraphRight1));
    SetText(PanelControl::Head2Width,
            FormatText("%1.2f ... %1.2f", settings.fGraphLeft2, settings.fGraphRight2));
}

void ControlDlg::ShowGraphDialogLabels(bool bFilterLabel, bool bProfilePointsLabel)
{
    const ConfigurationSettings settings = Settings().GetSettings();
    if (bFilterLabel)
    {
        SetText(PanelControl::IntensityFilter, FormatText("%d", settings.nIntensityFilter));
    }
    if (bProfilePointsLabel)
    {
        SetText(PanelControl::ProfilePoints, FormatText("%d", settings.nProfilePointsPerLos));
    }
}

void ControlDlg::ShowArchiveLabels()
{
    const ConfigurationSettings settings = Settings().GetSettings();
    SetText(PanelControl::DataFolder, ShownPath(settings.strDataFolder));
    SetText(PanelControl::JobFolder, settings.strJobFolder);
    SetText(PanelControl::FileTag, settings.strFileTag);
    SetText(PanelControl::FileTime, FormatText("%d", settings.nFileTime));
}

void ControlDlg::ShowLegendTexts(const std::string& strMin, const std::string& strMax)
{
    SetText(PanelControl::LegendMin, strMin);
    SetText(PanelControl::LegendMax, strMax);
}

// One of the two bars is visible at a time; any value other than Color shows the gray one.
void ControlDlg::ShowLegendBar(GraphColor eGraphColor)
{
    const bool bColor = eGraphColor == GraphColor::Color;
    Widget(PanelControl::ColorBar)->setVisible(bColor);
    Widget(PanelControl::GrayBar)->setVisible(!bColor);
}

void ControlDlg::ShowProfileLabels()
{
    Widget(PanelControl::IntensityFilter)->setVisible(true);
    Widget(PanelControl::ProfilePoints)->setVisible(true);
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

// The settings are fetched for each head separately, because the two graphs have their own left
// and right limits.
void ControlDlg::ApplyDisplayGraphSettings()
{
    ForEachDisplay([this](DisplayDlg& display, int nHead)
                   { display.SetGraphSettings(Settings().GetDisplayGraphSettings(nHead)); });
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

// Any head number other than 1 goes to the second clock. The text is converted before it is
// posted, so the caller's string may go at once, and the label itself is touched on the UI thread
// only, as Qt requires of widgets.
void ControlDlg::ShowHeadTime(int nHead, const std::string& strTime)
{
    QLabel* pClock =
        Widget<QLabel>(nHead == 1 ? PanelControl::Head1Clock : PanelControl::Head2Clock);
    RunOnUiThread([pClock, strText = QString::fromStdString(strTime)]
                  { pClock->setText(strText); });
}

// Always queued, unlike RunOnUiThread, so FinishReplay never runs inside the call that reports the
// end. The serial number travels with the report because another replay may have begun by the time
// it is handled.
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
    // Lamp and tool tip follow the same colour, asked from the model at this moment. Red and gray
    // both read "Archiving off".
    const LampColour colour = m_model.GetArchiveLamp();
    Led* pLamp = Widget<Led>(PanelControl::ArchiveLamp);
    pLamp->SetState(LampSlot(colour));
    pLamp->setToolTip(colour == LampColour::Green   ? QStringLiteral("Archiving")
                      : colour == LampColour::Amber ? QStringLiteral("Archiving suspended")
                                                    : QStringLiteral("Archiving off"));
}

// The radio button follows the mode even before InitDialog, while the lamps wait for their
// pictures. The lamps that do not belong to the new mode are hidden here; the full set of controls
// is switched by ShowModeControls.
void ControlDlg::ShowModeEntered(OperationMode mode)
{
    const bool bLive = mode == OperationMode::Live;
    Widget<QRadioButton>(bLive ? PanelControl::Live : PanelControl::Replay)->setChecked(true);
    if (!m_bInitialized.load())
    {
        return;
    }
    if (bLive)
    {
        Widget<Led>(PanelControl::LiveLamp)->SetState(LED_GREEN_SLOT);
        Widget(PanelControl::ReplayLamp)->setVisible(false);
        Widget(PanelControl::ArchiveLamp)->setVisible(true);
    }
    else
    {
        Widget<Led>(PanelControl::ReplayLamp)->SetState(LED_BLUE_SLOT);
        Widget(PanelControl::LiveLamp)->setVisible(false);
        Widget(PanelControl::ArchiveLamp)->setVisible(false);
    }
}

// The archive and replay controls share one rectangle once InitDialog has moved them together, so
// each group must be hidden whenever the other is shown. A control added to either group has to be
// switched here too, or it will lie on top of the other mode's controls.
void ControlDlg::ShowModeControls()
{
    const bool bLive = Settings().IsLive();
    if (bLive)
    {
        for (PanelControl eButton : {PanelControl::ReplayStart, PanelControl::ReplayStop,
                                     PanelControl::ReplayResume, PanelControl::ReplayStep})
        {
            SetUsable(eButton, false);
        }
        Widget(PanelControl::ReplayProgress)->setVisible(false);
        Widget(PanelControl::ReplaySlider)->setVisible(false);
    }
    Widget(PanelControl::LiveLamp)->setVisible(bLive);
    Widget(PanelControl::ArchiveLamp)->setVisible(bLive);
    Widget(PanelControl::ReplayLamp)->setVisible(!bLive);

    Widget(PanelControl::ArchiveCaption)->setVisible(bLive);
    Widget(PanelControl::ArchiveGroup)->setVisible(bLive);
    for (PanelControl eCaption : {PanelControl::DataFolderCaption, PanelControl::JobFolderCaption,
                                  PanelControl::FileTagCaption, PanelControl::FileTimeCaption})
    {
        SetUsable(eCaption, bLive);
    }
    for (PanelControl eValue : {PanelControl::DataFolder, PanelControl::JobFolder,
                                PanelControl::FileTag, PanelControl::FileTime})
    {
        Widget(eValue)->setVisible(bLive);
    }

    Widget(PanelControl::ReplayGroup)->setVisible(!bLive);
    SetUsable(PanelControl::ReplayFileButton, !bLive);
    for (PanelControl eControl :
         {PanelControl::ReplayFile, PanelControl::ReplayProgress, PanelControl::ReplaySlider,
          PanelControl::ReplaySpeedCaption, PanelControl::ReplaySpeed})
    {
        Widget(eControl)->setVisible(!bLive);
    }
    Widget(PanelControl::ArchiveCfg)->setVisible(true);

    if (bLive)
    {
        SetGraphTitles();
    }
    else
    {
        // In Replay the Start, Stop, Resume and Step buttons depend on how far the replay has got,
        // so the model decides about them; in Live they were all hidden above.
        ShowReplayButtons();
    }
}

void ControlDlg::ShowReplayButtons()
{
    const ReplayButtons buttons = m_model.Replay().GetReplayButtons();
    if (buttons.bRewindSlider)
    {
        // setValue does not send sliderReleased, so moving the slider back to the start does not
        // reposition the replay.
        Widget<QSlider>(PanelControl::ReplaySlider)->setValue(0);
    }
    SetUsable(PanelControl::ReplayStart, buttons.bStart);
    SetUsable(PanelControl::ReplayStop, buttons.bStop);
    SetUsable(PanelControl::ReplayResume, buttons.bResume);
    SetUsable(PanelControl::ReplayStep, buttons.bStep);
}

// The box is searched by the speed's value and not by position. findData gives -1 for a speed that
// is not listed, and the first line, "1x", is then selected.
void ControlDlg::ShowReplaySpeed()
{
    QComboBox* pSpeed = Widget<QComboBox>(PanelControl::ReplaySpeed);
    const int nIndex = pSpeed->findData(static_cast<int>(m_model.Replay().GetReplaySpeed()));
    pSpeed->setCurrentIndex(std::max(nIndex, 0));
}

// A newly chosen file can only be started, so the buttons are set directly instead of asking the
// model. Checking the radio button here does not send clicked, so the Replay handler is not run.
void ControlDlg::ShowReplayFileChosen(const std::string& strReplayFile)
{
    SetText(PanelControl::ReplayFile, ShownPath(strReplayFile));
    SetUsable(PanelControl::ReplayStart, true);
    for (PanelControl eButton :
         {PanelControl::ReplayStop, PanelControl::ReplayResume, PanelControl::ReplayStep})
    {
        SetUsable(eButton, false);
    }
    Widget<QRadioButton>(PanelControl::Replay)->setChecked(true);
}

void ControlDlg::ShowReplayProgress(int nPercent)
{
    Widget<QProgressBar>(PanelControl::ReplayProgress)->setValue(nPercent);
}

// ---------------------------------------------------------------------------------------------
// Scanning

void ControlDlg::ShowScanFace(ScanFace face)
{
    // Both buttons change together, so the scan picture and the laser picture always belong to the
    // same face. The laser-state button has no click handler and serves as a sign.
    QPushButton* pStartScan = Widget<QPushButton>(PanelControl::StartScan);
    QPushButton* pLaserState = Widget<QPushButton>(PanelControl::LaserState);
    switch (face)
    {
    case ScanFace::Idle:
        SetButtonPicture(pStartScan, IDB_START_SCAN);
        SetButtonPicture(pLaserState, IDB_LASER_OFF);
        break;
    case ScanFace::Blink:
        SetButtonPicture(pStartScan, IDB_RUNNING);
        SetButtonPicture(pLaserState, IDB_LASER_WARNING);
        break;
    case ScanFace::Steady:
        SetButtonPicture(pStartScan, IDB_GREEN_FACE);
        SetButtonPicture(pLaserState, IDB_LASER_SIGN);
        break;
    case ScanFace::StopPending:
        // No face: the words say that the heads have not all been told to stop.
        pStartScan->setIcon(QIcon());
        // Zero stands for no picture, so the property does not go on naming the face shown before.
        pStartScan->setProperty("picture", 0);
        pStartScan->setText(QString::fromLatin1(STOP_PENDING_TEXT));
        SetButtonPicture(pLaserState, IDB_LASER_SIGN);
        // Returns here because the line after the switch would wipe out the words just set.
        return;
    }
    // Removes the words that StopPending may have left, which would otherwise stand beside the new
    // picture.
    pStartScan->setText(QString());
}

void ControlDlg::SoundScanStart()
{
    m_beeper.RequestBeep();
}

void ControlDlg::ShowSystemStartWarning()
{
    // exec() returns only when the dialog is closed, so the caller waits for the operator. The
    // dialog's own event loop keeps timers and queued reports running meanwhile.
    SystemStartDlg warning(this);
    warning.exec();
}

// The numbers are the ones the constructor's lambdas pass: 1 for the replay position, 2 for the
// blinking and the head clocks. The progress bar is updated in both modes, the slider in Replay
// only.
void ControlDlg::OnTimer(int nTimerId)
{
    if (nTimerId == 1)
    {
        const int nPercent = m_model.Replay().GetProgressPercent();
        ShowReplayProgress(nPercent);
        // The slider follows playback while the operator does not hold it.
        if (!Settings().IsLive() && !Widget<QSlider>(PanelControl::ReplaySlider)->isSliderDown() &&
            !m_bSliderPressed)
        {
            Widget<QSlider>(PanelControl::ReplaySlider)->setValue(nPercent);
        }
    }
    else if (nTimerId == 2)
    {
        m_model.Scan().BlinkTick();
        // The steady clock is used because setting the computer's time must not make the head
        // times expire early or late.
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

// From the smallest size the only ways on offer are Restore and the Shrink and Grow steps, so
// Minimise and Maximise both go. The buttons change even when there is no main window to resize.
void ControlDlg::OnMinimise()
{
    if (m_pMain != nullptr)
    {
        m_pMain->MinimiseWindowSize();
    }
    SetSizeButton(PanelControl::Minimise, false);
    SetSizeButton(PanelControl::Restore, true);
    SetSizeButton(PanelControl::Maximise, false);
}

// Unlike after Minimise, the opposite button stays: the operator can go from the largest size
// straight to the smallest without Restore.
void ControlDlg::OnMaximise()
{
    if (m_pMain != nullptr)
    {
        m_pMain->MaximiseWindowSize();
    }
    SetSizeButton(PanelControl::Minimise, true);
    SetSizeButton(PanelControl::Restore, true);
    SetSizeButton(PanelControl::Maximise, false);
}

// Brings back the same set of size buttons that InitDialog starts with.
void ControlDlg::OnRestore()
{
    if (m_pMain != nullptr)
    {
        m_pMain->RestoreWindowSize();
    }
    SetSizeButton(PanelControl::Minimise, true);
    SetSizeButton(PanelControl::Restore, false);
    SetSizeButton(PanelControl::Maximise, true);
}

void ControlDlg::OnClose()
{
    if (m_pMain != nullptr)
    {
        m_pMain->CloseWithConfirmation();
    }
}

// Collects the displays and labels that can be seen, unites their rectangles into the picture's
// area, and paints each at its place within it. It gives up without a picture when no display can
// be seen or the model gives no path.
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
        // The labels are found by object name among the main window's direct children. One that is
        // missing or hidden is left out and does not stop the picture.
        for (const MainControl eLabel : GraphLabels())
        {
            QWidget* pLabel =
                pMain->findChild<QWidget*>(ControlObjectName(eLabel), Qt::FindDirectChildrenOnly);
            if (pLabel != nullptr && pLabel->isVisible() && !pLabel->geometry().isEmpty())
            {
                labels.push_back(pLabel);
                // Geometries are relative to the parent, so this union is right only while labels
                // and displays are children of the same window.
                area |= pLabel->geometry();
            }
        }
    }
    // The time in the picture's path is UTC, down to the millisecond, and does not follow the
    // computer's time zone.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    TimeStamp time;
    time.SetFromCalendar(now.date().year(), now.date().month(), now.date().day(), now.time().hour(),
                         now.time().minute(), now.time().second(), now.time().msec());
    const std::string strPath = m_model.MakePicturePath(time);
    if (strPath.empty())
    {
        return;
    }
    // A new QImage holds undefined pixels, so it is filled first; the gaps between the graphs and
    // labels stay black.
    QImage picture(area.size(), QImage::Format_RGB32);
    picture.fill(Qt::black);
    {
        // The inner block ends the painter before the image is saved. Each widget is shifted by
        // the area's corner: with the area starting at (0, 20), a display at (10, 30) is drawn at
        // (10, 10). Displays come last and so cover a label where the two overlap.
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
    // The folder is made first, and the save is not tried if that fails. mkpath also succeeds when
    // the folder exists already. The model is told the outcome either way.
    const bool bSaved =
        QDir().mkpath(QFileInfo(strFile).absolutePath()) && picture.save(strFile, "PNG");
    m_model.PictureSaved(strPath, bSaved);
}

void ControlDlg::OnAutoConnect()
{
    // When clicked arrives the box has already changed, so isChecked gives the new state. The four
    // option handlers below work the same way.
    m_model.SetAutoConnect(Widget<QCheckBox>(PanelControl::AutoConnect)->isChecked());
}

void ControlDlg::OnAutoArchive()
{
    m_model.SetAutoArchive(Widget<QCheckBox>(PanelControl::AutoArchive)->isChecked());
}

void ControlDlg::OnDebugMessages()
{
    m_model.SetDebugMessages(Widget<QCheckBox>(PanelControl::DebugMessages)->isChecked());
}

void ControlDlg::OnPixelFill()
{
    m_model.SetPixelFill(Widget<QCheckBox>(PanelControl::PixelFill)->isChecked());
}

void ControlDlg::OnGraphXY()
{
    m_model.SetGraphXY(Widget<QCheckBox>(PanelControl::GraphXY)->isChecked());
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
    // Only the last separator is a backslash: "/data/Job1/run.raa" becomes "/data/Job1\run.raa".
    m_model.Replay().ChooseReplayFile(chosen.absolutePath().toStdString() + "\\" +
                                      chosen.fileName().toStdString());
}

// The index comes from the box and is checked against the table, so -1, which Qt uses for no
// selection, changes nothing.
void ControlDlg::OnReplaySpeed(int nIndex)
{
    if (nIndex >= 0 && nIndex < static_cast<int>(std::size(SPEED_CHOICES)))
    {
        m_model.Replay().SetReplaySpeed(SPEED_CHOICES[static_cast<size_t>(nIndex)].eSpeed);
    }
}

// Reached from a finished drag and from the queued call in eventFilter. The value is a percentage,
// because InitDialog gives the slider the range 0 to 100: a slider at 25 asks for a quarter of the
// way.
void ControlDlg::OnSliderReleased()
{
    m_model.Replay().Reposition(Widget<QSlider>(PanelControl::ReplaySlider)->value());
}

// ---------------------------------------------------------------------------------------------
// The "CFG" buttons

void ControlDlg::SetParameterDialogRunner(ParameterDialogRunner fnRunner)
{
    // The four "CFG" handlers call the runner without a check, so an empty function must not be
    // set.
    m_fnRunParameterDialog = std::move(fnRunner);
}

// The dialog edits the settings in place, and true means the operator accepted them. Only the
// sensor dialog uses the water index, and only the sensor and archive dialogs use the log. The
// discarding log lives on this stack frame, so a dialog must not keep the reference after Run
// returns.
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
    // Reached only with a value outside the enumeration, and treated like a cancelled dialog.
    return false;
}

void ControlDlg::OnConnectionCfg()
{
    // The dialog works on this copy, so a cancel leaves the model's settings as they were. The
    // other "CFG" handlers follow the same pattern.
    ConfigurationSettings settings = Settings().GetSettings();
    if (m_fnRunParameterDialog(ParameterDialog::StartupConfiguration, this, settings,
                               DEFAULT_WATER_INDEX, m_model.GetLog()))
    {
        m_model.ApplyStartupConfiguration(settings);
    }
}

void ControlDlg::OnSensorCfg()
{
    ConfigurationSettings settings = Settings().GetSettings();
    // The refractive index is asked for each time the dialog opens, so it is the main window's
    // current value; the default stands in only when there is no main window.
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
    // Of the four "CFG" handlers, this one alone also reports a cancelled dialog to the model.
    ConfigurationSettings settings = Settings().GetSettings();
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
    // ShowModeControls leaves this button visible in both modes, so the archive settings can be
    // changed during Replay as well.
    ConfigurationSettings settings = Settings().GetSettings();
    if (m_fnRunParameterDialog(ParameterDialog::ArchiveParameters, this, settings,
                               DEFAULT_WATER_INDEX, m_model.GetLog()))
    {
        m_model.ApplyArchiveParameters(settings);
    }
}
