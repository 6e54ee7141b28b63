// The control panel through its widgets, with a main window stand-in that records every call.

#include "app/qt/ControlDlg.h"
#include "app/ArchiveNaming.h"
#include "app/ConfigRecord.h"
#include "app/Configuration.h"
#include "common/ConsoleTexts.h"
#include "dialogs/Led.h"
#include "dialogs/PanelPictures.h"
#include "dialogs/PathLabel.h"
#include "display/GraphSettings.h"
#include "protocol/TimeStamp.h"
#include "tests/gui/ControlDlgTestSupport.h"
#include "tests/support/FindControl.h"
#include "tests/support/IndicatorNames.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

using Request = FakeMainWindow::Request;
using support::ControlText;
using support::FindControl;

// The panel's timers are set to an hour, so they do not fire during a test, which calls OnTimer()
// itself instead. The beep times are cut so that a pattern takes about 4 ms of tones and a started
// scan does not slow the test down.
PanelTiming QuietTiming()
{
    PanelTiming timing;
    // Tests drive the timers themselves unless a test is about the timers.
    timing.nProgressTimerMs = 3600 * 1000;
    timing.nBlinkTimerMs = 3600 * 1000;
    timing.beep.nShortToneMs = 1;
    timing.beep.nLongToneMs = 1;
    timing.beep.nPollMs = 2;
    timing.beep.nStopWaitMs = 1;
    return timing;
}

// A time on a fixed day, 7 March 2013, which is why the archive names below begin with 20130307.
TimeStamp Stamp(int nHour, int nMinute, int nSecond, int nMilliseconds = 0)
{
    TimeStamp time;
    time.SetFromCalendar(2013, 3, 7, nHour, nMinute, nSecond, nMilliseconds);
    return time;
}

// Default settings, scan started: emergency stop 0, start 1, laser code 1, 400 segments, 500 LOS,
// 1 point, 39.0 degrees, reserved, 1.5 m, 10.0 m, reserved.
const Request DEFAULT_START_REQUEST = {
    0x00, 0x01, 0x01,              // nEmergencyStop, nScanStart, nLaserPowerCode
    0x90, 0x01, 0x00, 0x00,        // nSegmentCount 400
    0xF4, 0x01, 0x00, 0x00,        // nLosPerScanLine 500
    0x01, 0x00, 0x00, 0x00,        // nPointsPerLos 1
    0x00, 0x00, 0x1C, 0x42,        // fScanWidth 39.0
    0x00, 0x00, 0x00, 0x00,        // reserved
    0x00, 0x00, 0xC0, 0x3F,        // fMinRange 1.5
    0x00, 0x00, 0x20, 0x41,        // fMaxRange 10.0
    0x00, 0x00, 0x00, 0x00, 0x00}; // reserved

// Gives each test an initialised panel whose surroundings are recorders: main window, log and tone
// output. HOME points to a temporary folder, so the configuration file and the default data folder
// stay away from the user's own. The panel is initialised but no configuration is loaded; tests
// that need the defaults call Load().
class ControlDlgTest : public ::testing::Test
{
protected:
    // The model the panel under test shows.
    ConsoleModel& Model() const { return m_pPanel->GetModel(); }

    void SetUp() override
    {
        char pchTemplate[] = "/tmp/nerio_panel_XXXXXX";
        m_home = ::mkdtemp(pchTemplate);
        // The old value is copied into a string before HOME is changed, because setenv() may
        // invalidate the pointer getenv() returned. The flag keeps an unset HOME apart from an
        // empty one.
        const char* pchHome = std::getenv("HOME");
        m_bHadHome = pchHome != nullptr;
        m_strOldHome = m_bHadHome ? pchHome : "";
        ::setenv("HOME", m_home.c_str(), 1);
        m_strConfigFile = (m_home / "Nerio_Gui.cfg").string();
        // HOME must be set before this point: the configuration path and the folders the panel
        // shows with "~" depend on it.
        m_pPanel = MakePanel();
        m_pPanel->InitDialog();
    }

    void TearDown() override
    {
        // The panel goes first, while the recorders and the model it points to still exist and
        // HOME still names the temporary folder. The folder itself is removed last, when nothing
        // uses it any more.
        m_pPanel.reset();
        if (m_bHadHome)
        {
            ::setenv("HOME", m_strOldHome.c_str(), 1);
        }
        else
        {
            ::unsetenv("HOME");
        }
        std::filesystem::remove_all(m_home);
    }

    // Builds a panel wired to the recorders but leaves InitDialog() to the caller, so tests can
    // look at it before initialisation. A second panel shares the main window and the log with the
    // first, but not the model.
    std::unique_ptr<ControlDlg> MakePanel(PanelTiming timing = QuietTiming())
    {
        // Each panel shows a model of its own, kept by the fixture until the end of the test.
        m_models.push_back(std::make_unique<ConsoleModel>());
        // The panel keeps a reference to the model, so the model must outlive it. The counting
        // output takes the place of the sound device.
        auto pPanel = std::make_unique<ControlDlg>(*m_models.back(), nullptr, timing, &m_tone);
        pPanel->SetMainWindow(&m_main);
        // One recorder serves the archive, replay and scan interfaces as well as the panel's
        // window calls, so the order between calls on different interfaces can be checked in a
        // single list.
        pPanel->GetModel().SetArchiveSwitch(&m_main);
        pPanel->GetModel().SetReplayDrive(&m_main);
        pPanel->GetModel().SetScanRequests(&m_main);
        pPanel->GetModel().SetLog(&m_log);
        pPanel->GetModel().SetConfigurationFile(m_strConfigFile);
        // An empty message box, because a real one would be modal and block the test.
        pPanel->SetMessageBox([](const QString&) {});
        return pPanel;
    }

    // Loads the configuration, which gives the defaults while no file has been written. The calls
    // and log entries of loading are then dropped, so that a test sees just what it causes itself.
    void Load()
    {
        Model().LoadConfiguration();
        m_main.Clear();
        m_log.Clear();
    }

    // Looks a control up by its identifier and expected class. A failed lookup is reported with
    // the control's name, but the null pointer is still returned to the caller.
    template <typename T> T* Find(PanelControl eControl) const
    {
        T* pWidget = FindControl<T>(*m_pPanel, eControl);
        EXPECT_NE(pWidget, nullptr) << ControlText(eControl);
        return pWidget;
    }
    QString Text(PanelControl eControl) const { return Find<QLabel>(eControl)->text(); }
    // Uses the explicit hidden flag and not isVisible(), so the answer is right although many
    // tests do not show the panel.
    bool Shown(PanelControl eControl) const { return !Find<QWidget>(eControl)->isHidden(); }
    // A control that is shown but disabled, or enabled but hidden, does not count as usable.
    // isEnabled() is also false when a parent is disabled.
    bool Usable(PanelControl eControl) const
    {
        QWidget* pWidget = Find<QWidget>(eControl);
        return !pWidget->isHidden() && pWidget->isEnabled();
    }
    // The resource number of the picture a button shows, read from its "picture" property. A
    // button without that property gives 0.
    int Picture(PanelControl eControl) const
    {
        return Find<QPushButton>(eControl)->property("picture").toInt();
    }

    // A replay file of nBytes bytes, chosen with "Replay File...".
    std::filesystem::path ChooseReplayFile(int nBytes = 1000)
    {
        const std::filesystem::path file = m_home / "dive.raa";
        {
            // The inner scope closes the stream, so the file has its full size on disk before the
            // panel looks at it.
            std::ofstream out(file, std::ios::binary);
            out << std::string(static_cast<size_t>(nBytes), 'x');
        }
        // The path is captured by value because the chooser stays installed after this method has
        // returned.
        m_pPanel->SetReplayFileChooser([file] { return QString::fromStdString(file.string()); });
        Find<QPushButton>(PanelControl::ReplayFileButton)->click();
        return file;
    }

    // Every control's visibility and enabled state, by object name.
    std::map<QString, std::pair<bool, bool>> ControlStates() const
    {
        std::map<QString, std::pair<bool, bool>> states;
        for (QWidget* pWidget : m_pPanel->findChildren<QWidget*>())
        {
            // Widgets without a name are left out, since they would all share one empty key.
            // Comparing two such maps shows whether a click changed the visibility or the enabled
            // state of any named control.
            if (!pWidget->objectName().isEmpty())
            {
                states[pWidget->objectName()] = {!pWidget->isHidden(), pWidget->isEnabled()};
            }
        }
        return states;
    }

    std::filesystem::path m_home;
    std::string m_strOldHome;
    bool m_bHadHome = false;
    std::string m_strConfigFile;
    CountingToneOutput m_tone;
    FakeMainWindow m_main;
    RecordingLog m_log;
    // The models are held by pointer, so a reference that a panel keeps stays valid when the
    // vector grows for another panel.
    std::vector<std::unique_ptr<ConsoleModel>> m_models;
    // Declared last, so it is destroyed before the recorders and models above even if TearDown()
    // did not run.
    std::unique_ptr<ControlDlg> m_pPanel;
};

} // namespace

// --- Layout ------------------------------------------------------------------------------

TEST_F(ControlDlgTest, EveryControlOfTheTemplateIsFoundByItsNameAsItsKind)
{
    using enum PanelControl;
    // clang-format off
    const PanelControl controls[] = {
        StartScan, LaserState, EmergencyStop, Head1Clock, Head2Clock, Shrink, Grow, Minimise,
        Maximise, Restore, Close, Live, Replay, LiveLamp, ReplayLamp, ArchiveCaption, ArchiveLamp,
        Diagnostics, SensorOkLamp, Head1CommLamp, Head2CommLamp, Head1PpsLamp, Head2PpsLamp,
        Head1ZdaLamp, Head2ZdaLamp, Head1CtdLamp, Head2CtdLamp, ConnectionCfg, ScanWidth,
        ProcessingRange, LaserPower, LosPerScanLine, PointsPerLos, SensorCfg, GraphGroup,
        GraphRange, GraphIntensity, Head1Width, Head2Width, IntensityFilter, ProfilePoints,
        LegendMin, LegendMax, GrayBar, ColorBar, GraphCfg, ArchiveGroup, ReplayGroup,
        DataFolderCaption, JobFolderCaption, FileTagCaption, FileTimeCaption, DataFolder, JobFolder,
        FileTag, FileTime, ArchiveCfg, ReplayFileButton, ReplayFile, ReplayProgress, ReplaySlider,
        ReplayStart, ReplayStop, ReplayResume, OptionsGroup, PixelFill, GraphXY, AutoConnect,
        AutoArchive, DebugMessages, Logo};
    // clang-format on
    for (PanelControl eControl : controls)
    {
        // Looked up as a plain QWidget, so that a control of the wrong class is still found and
        // the message can name the class it has.
        QWidget* pControl = FindControl<QWidget>(*m_pPanel, eControl);
        ASSERT_NE(pControl, nullptr) << ControlText(eControl);
        EXPECT_TRUE(pControl->inherits(WidgetClassOf(RowOf(eControl).eKind)))
            << ControlText(eControl) << " is a " << pControl->metaObject()->className();
    }
    EXPECT_EQ(m_pPanel->windowTitle(), QStringLiteral("Control"));
}

// Enter must never act on a survey: no push button of the panel takes it.
TEST_F(ControlDlgTest, NoButtonIsDefaultOrAutoDefault)
{
    const QList<QPushButton*> buttons = m_pPanel->findChildren<QPushButton*>();
    // Keeps the loop from passing just because no button was found. Qt turns autoDefault on by
    // itself for push buttons inside a QDialog, so a newly added button can easily fail this test.
    ASSERT_FALSE(buttons.isEmpty());
    for (QPushButton* pButton : buttons)
    {
        EXPECT_FALSE(pButton->isDefault()) << pButton->objectName().toStdString();
        EXPECT_FALSE(pButton->autoDefault()) << pButton->objectName().toStdString();
    }
}

TEST_F(ControlDlgTest, ControlsFitTheStripOfOneHundredSixtyRows)
{
    // Every control, on the panel or on the area of its groups (Qt's own parts of the scroll
    // area have names beginning with "qt_"); a scroll bar, where there is one, lies below.
    m_pPanel->PlacePanel(0, 0, 1280, m_pPanel->HeightForWidth(1280));
    for (QWidget* pWidget : m_pPanel->findChildren<QWidget*>())
    {
        const QString strName = pWidget->objectName();
        if (strName.isEmpty() || strName.startsWith(QStringLiteral("qt_")) ||
            qobject_cast<QScrollArea*>(pWidget) != nullptr)
        {
            continue;
        }
        // Maps the control's own last row to the panel. Rows count from 0, so a control 20 pixels
        // high that starts at row 140 ends exactly at 159.
        EXPECT_LE(pWidget->mapTo(m_pPanel.get(), QPoint(0, pWidget->height() - 1)).y(), 159)
            << strName.toStdString();
    }
}

// The replay controls lie below the strip in the template and share the archive rectangle
// once initialised.
TEST_F(ControlDlgTest, InitialisationMovesReplayControlsUpIntoTheArchiveRectangle)
{
    // A new panel, because the fixture's own is initialised already and has its replay controls in
    // their final place.
    auto pFresh = MakePanel();
    const int nBefore = FindControl<QWidget>(*pFresh, PanelControl::ReplayStart)->y();
    pFresh->InitDialog();
    const int nAfter = FindControl<QWidget>(*pFresh, PanelControl::ReplayStart)->y();
    // y grows downwards, so the difference is positive when the controls have moved up.
    EXPECT_EQ(nBefore - nAfter, ControlDlg::REPLAY_CONTROLS_OFFSET_PX);
    const QRect archive = FindControl<QWidget>(*pFresh, PanelControl::ArchiveGroup)->geometry();
    for (PanelControl eControl :
         {PanelControl::ReplayFileButton, PanelControl::ReplayFile, PanelControl::ReplayProgress,
          PanelControl::ReplaySlider, PanelControl::ReplayStart, PanelControl::ReplayStop,
          PanelControl::ReplayResume})
    {
        EXPECT_TRUE(archive.contains(FindControl<QWidget>(*pFresh, eControl)->geometry()))
            << ControlText(eControl);
    }
}

// The main window holds the panel as a child at the rectangle of its layout.
TEST_F(ControlDlgTest, PlacePanelMovesSizesAndShows)
{
    QWidget mainWindow;
    mainWindow.resize(1728, 936);
    // A parent deletes its children, and this parent lives on the stack. The panel must be
    // released again before the test ends, or it would be deleted a second time by the fixture's
    // pointer.
    m_pPanel->setParent(&mainWindow);
    mainWindow.show();
    m_pPanel->PlacePanel(0, 0, 1728, 160);
    EXPECT_EQ(m_pPanel->geometry(), QRect(0, 0, 1728, 160));
    EXPECT_TRUE(m_pPanel->isVisible());
    m_pPanel->setParent(nullptr); // the fixture owns it
}

// After "-" the window is 510 pixels wide: "R" must still be on the panel to bring it back.
TEST_F(ControlDlgTest, SizeButtonsStayReachableInANarrowWindow)
{
    QWidget mainWindow;
    mainWindow.resize(510, 440);
    m_pPanel->setParent(&mainWindow);
    mainWindow.show();
    // The panel is as wide as the shrunken window. Its last column is 509, because QRect::right()
    // is left + width - 1.
    m_pPanel->PlacePanel(0, 0, 510, 160);
    for (PanelControl eControl :
         {PanelControl::Shrink, PanelControl::Grow, PanelControl::Minimise, PanelControl::Maximise,
          PanelControl::Restore, PanelControl::Close})
    {
        const QRect button = Find<QWidget>(eControl)->geometry();
        EXPECT_GE(button.left(), 0) << ControlText(eControl);
        EXPECT_LE(button.right(), 509) << ControlText(eControl);
    }
    EXPECT_FALSE(Shown(PanelControl::Logo)); // no room for the logo beside the groups
    // The same panel is widened again, so the logo's hiding is shown to be reversible and not a
    // one-time step at start.
    m_pPanel->PlacePanel(0, 0, 1728, 160);
    EXPECT_TRUE(Shown(PanelControl::Logo));
    EXPECT_LE(Find<QWidget>(PanelControl::Logo)->geometry().right(), 1727);
    EXPECT_GT(Find<QWidget>(PanelControl::Logo)->geometry().left(),
              Find<QWidget>(PanelControl::OptionsGroup)->geometry().right());
    m_pPanel->setParent(nullptr);
}

// --- Initialisation and indicators -------------------------------------------------------

TEST_F(ControlDlgTest, InitialisationGivesIndicatorsTheirPictures)
{
    // The slot numbers carry meaning, because SetState() selects by slot: live uses slot 0, replay
    // uses slot 3, and the remaining lamps have green in 0 and red in 1.
    EXPECT_EQ(Find<Led>(PanelControl::LiveLamp)->GetSlotResource(0), IDB_LAMP_GREEN);
    EXPECT_EQ(Find<Led>(PanelControl::ReplayLamp)->GetSlotResource(3), IDB_LAMP_BLUE);
    for (PanelControl eControl :
         {PanelControl::ArchiveLamp, PanelControl::SensorOkLamp, PanelControl::Head1CommLamp,
          PanelControl::Head2CommLamp, PanelControl::Head1PpsLamp, PanelControl::Head2PpsLamp,
          PanelControl::Head1ZdaLamp, PanelControl::Head2ZdaLamp, PanelControl::Head1CtdLamp,
          PanelControl::Head2CtdLamp})
    {
        EXPECT_EQ(Find<Led>(eControl)->GetSlotResource(0), IDB_LAMP_GREEN) << ControlText(eControl);
        EXPECT_EQ(Find<Led>(eControl)->GetSlotResource(1), IDB_LAMP_RED) << ControlText(eControl);
    }
    EXPECT_EQ(Find<Led>(PanelControl::ArchiveLamp)->GetState(), 1); // archive starts red
    EXPECT_EQ(Picture(PanelControl::EmergencyStop), IDB_ESTOP);
    EXPECT_EQ(Picture(PanelControl::StartScan), IDB_START_SCAN);
    EXPECT_EQ(Picture(PanelControl::LaserState), IDB_LASER_OFF);
    QSlider* pSlider = Find<QSlider>(PanelControl::ReplaySlider);
    // The slider and the progress bar both work in percent of the replay file.
    EXPECT_EQ(pSlider->minimum(), 0);
    EXPECT_EQ(pSlider->maximum(), 100);
    EXPECT_EQ(pSlider->value(), 0);
    EXPECT_EQ(pSlider->tickInterval(), 10);
    EXPECT_EQ(Find<QProgressBar>(PanelControl::ReplayProgress)->maximum(), 100);
    // The clocks stay empty until a head has delivered its first time stamp, instead of showing a
    // made-up time.
    EXPECT_TRUE(Text(PanelControl::Head1Clock).isEmpty());
    EXPECT_TRUE(Text(PanelControl::Head2Clock).isEmpty());
}

// Links an indicator, as the connection code names it, to the lamp that must show it.
struct LedCase
{
    Indicator eIndicator;
    PanelControl eControl;
};

// The nine indicators of the panel. Both tests below walk this table, so an indicator left out
// here is not tested by them.
const LedCase LED_CASES[] = {{Indicator::Head1Comm, PanelControl::Head1CommLamp},
                             {Indicator::Head2Comm, PanelControl::Head2CommLamp},
                             {Indicator::Head1Pps, PanelControl::Head1PpsLamp},
                             {Indicator::Head1Zda, PanelControl::Head1ZdaLamp},
                             {Indicator::Head2Pps, PanelControl::Head2PpsLamp},
                             {Indicator::Head2Zda, PanelControl::Head2ZdaLamp},
                             {Indicator::SensorOk, PanelControl::SensorOkLamp},
                             {Indicator::Head1Ctd, PanelControl::Head1CtdLamp},
                             {Indicator::Head2Ctd, PanelControl::Head2CtdLamp}};

// Up must select slot 0 and down slot 1, and setting an indicator must also leave its lamp shown.
TEST_F(ControlDlgTest, ConnectionLedIndicatorMapsToItsLamp)
{
    for (const LedCase& c : LED_CASES)
    {
        SCOPED_TRACE(support::ToName(c.eIndicator));
        m_pPanel->SetConnectionLed(c.eIndicator, true);
        EXPECT_EQ(Find<Led>(c.eControl)->GetState(), 0);
        EXPECT_TRUE(Shown(c.eControl));
        m_pPanel->SetConnectionLed(c.eIndicator, false);
        EXPECT_EQ(Find<Led>(c.eControl)->GetState(), 1);
    }
}

TEST_F(ControlDlgTest, ConnectionLedIndicatorChangesNoOtherLamp)
{
    // All lamps start in the up state, so that a single red one stands out.
    for (const LedCase& c : LED_CASES)
        m_pPanel->SetConnectionLed(c.eIndicator, true);
    for (const LedCase& changed : LED_CASES)
    {
        SCOPED_TRACE(support::ToName(changed.eIndicator));
        m_pPanel->SetConnectionLed(changed.eIndicator, false);
        for (const LedCase& c : LED_CASES)
        {
            // The address identifies the row: the lamp of the changed row must be in state 1 and
            // the other eight in state 0. With nine rounds over nine lamps, a swapped pair of
            // indicators is found.
            EXPECT_EQ(Find<Led>(c.eControl)->GetState(), &c == &changed ? 1 : 0)
                << ControlText(c.eControl);
        }
        // Back to up, so that the next round again starts with one lamp to change.
        m_pPanel->SetConnectionLed(changed.eIndicator, true);
    }
}

TEST_F(ControlDlgTest, SensorOkLampTurnsRed)
{
    m_pPanel->SetConnectionLed(Indicator::SensorOk, false);
    EXPECT_EQ(Find<Led>(PanelControl::SensorOkLamp)->GetState(), 1);
    EXPECT_EQ(Find<Led>(PanelControl::SensorOkLamp)->GetSlotResource(1), IDB_LAMP_RED);
}

TEST_F(ControlDlgTest, ConnectionLedBeforeInitialisationDoesNothing)
{
    auto pFresh = MakePanel();
    pFresh->SetConnectionLed(Indicator::SensorOk, false);
    // -1 means that no state was ever selected, so the early call was dropped and not kept for
    // later. After InitDialog() the same call has to be made again to take effect.
    EXPECT_EQ(FindControl<Led>(*pFresh, PanelControl::SensorOkLamp)->GetState(), -1);
    pFresh->InitDialog();
    pFresh->SetConnectionLed(Indicator::SensorOk, false);
    EXPECT_EQ(FindControl<Led>(*pFresh, PanelControl::SensorOkLamp)->GetState(), 1);
}

// --- Clocks ------------------------------------------------------------------------------

TEST_F(ControlDlgTest, ClockShowsTheFirstStampAtOnce)
{
    Model().ShowHeadTime(1, Stamp(14, 5, 9));
    EXPECT_EQ(Text(PanelControl::Head1Clock), QStringLiteral("14:05:09"));
    // Midnight is a valid time and must not be mistaken for a missing one, although its parts are
    // all zero.
    Model().ShowHeadTime(2, Stamp(0, 0, 0));
    EXPECT_EQ(Text(PanelControl::Head2Clock), QStringLiteral("00:00:00"));
}

// Two scan lines stamped within the same second change the clock once.
TEST_F(ControlDlgTest, ClockChangesOncePerSecond)
{
    Model().ShowHeadTime(1, Stamp(14, 5, 9, 100));
    // Overwriting the label makes a rewrite visible. The stamp at 9.900 s must leave the marker
    // alone because it shares the second of 9.100 s; the one at 10.000 s must replace it.
    Find<QLabel>(PanelControl::Head1Clock)->setText(QStringLiteral("marker"));
    Model().ShowHeadTime(1, Stamp(14, 5, 9, 900));
    EXPECT_EQ(Text(PanelControl::Head1Clock), QStringLiteral("marker"));
    Model().ShowHeadTime(1, Stamp(14, 5, 10, 0));
    EXPECT_EQ(Text(PanelControl::Head1Clock), QStringLiteral("14:05:10"));
    EXPECT_TRUE(Text(PanelControl::Head2Clock).isEmpty()); // head 2's clock is its own
}

TEST_F(ControlDlgTest, ClockOfUnknownHeadChangesNothing)
{
    // Heads are numbered from 1, so 0 and 3 are the nearest numbers outside the range on both
    // sides.
    Model().ShowHeadTime(0, Stamp(1, 2, 3));
    Model().ShowHeadTime(3, Stamp(1, 2, 3));
    EXPECT_TRUE(Text(PanelControl::Head1Clock).isEmpty());
    EXPECT_TRUE(Text(PanelControl::Head2Clock).isEmpty());
}

// A data thread's stamp is shown by the user-interface thread, never by the data thread.
TEST_F(ControlDlgTest, ClockFromWorkerThreadIsShownByTheUserInterfaceThread)
{
    std::thread worker([this] { Model().ShowHeadTime(2, Stamp(23, 59, 58)); });
    // The worker has finished here, yet the label is still empty: the change is waiting in the
    // event queue of this thread, which has not run its events. That makes the next check
    // independent of timing.
    worker.join();
    EXPECT_TRUE(Text(PanelControl::Head2Clock).isEmpty());
    EXPECT_TRUE(
        WaitUntil([this] { return Text(PanelControl::Head2Clock) == QStringLiteral("23:59:58"); }));
}

// --- Scanning ----------------------------------------------------------------------------

TEST_F(ControlDlgTest, StartScanTwiceStartsThenStopsWithTheSameValues)
{
    Load();
    Find<QPushButton>(PanelControl::StartScan)->click();
    EXPECT_TRUE(Model().Scan().IsScanning());
    ASSERT_EQ(m_main.Requests().size(), 1u);
    // A request is sent as a pair, one for each head, and the two must be equal.
    EXPECT_EQ(m_main.Requests()[0].first, DEFAULT_START_REQUEST);
    EXPECT_EQ(m_main.Requests()[0].second, DEFAULT_START_REQUEST);
    EXPECT_EQ(Picture(PanelControl::StartScan), IDB_RUNNING);
    EXPECT_EQ(Picture(PanelControl::LaserState), IDB_LASER_WARNING);

    Find<QPushButton>(PanelControl::StartScan)->click();
    EXPECT_FALSE(Model().Scan().IsScanning());
    ASSERT_EQ(m_main.Requests().size(), 2u);
    // A stop is the start request with nothing but the start byte cleared: the heads get the laser
    // code, the segment count and the ranges once more.
    Request stop = DEFAULT_START_REQUEST;
    stop[1] = 0x00;
    EXPECT_EQ(m_main.Requests()[1].first, stop);
    EXPECT_EQ(m_main.Requests()[1].second, stop);
    EXPECT_EQ(Picture(PanelControl::StartScan), IDB_START_SCAN);
    EXPECT_EQ(Picture(PanelControl::LaserState), IDB_LASER_OFF);

    // The stop goes out before archiving is suspended (closing the file may wait for the disk).
    const std::vector<std::string> expected = {"SuspendArchive(0)", "SendGuiConfig",
                                               "SendGuiConfig", "SuspendArchive(1)"};
    // The first pair of calls belongs to the start, which lifts the suspension before it sends.
    // The stop uses the opposite order.
    EXPECT_EQ(m_main.Calls(), expected);
}

TEST_F(ControlDlgTest, StartScanRaisesTheBeepRequest)
{
    Load();
    Find<QPushButton>(PanelControl::StartScan)->click();
    // The pattern sounds on the beeper's own thread, so it has to be awaited. Waiting for a
    // finished pattern ensures that its four tones have been recorded when they are read.
    EXPECT_TRUE(WaitUntil([this] { return m_pPanel->GetBeeper().GetPatternCount() == 1; }));
    const auto tones = m_tone.Tones();
    ASSERT_EQ(tones.size(), 4u);
    EXPECT_EQ(tones[0].first, 2100);
}

TEST_F(ControlDlgTest, StartScanWhileNotReadyShowsWarningAndSendsNothing)
{
    Load();
    m_main.m_bSystemOK = false;
    // Must exist before the click, since the warning is modal and the click does not return until
    // it is dismissed.
    ModalAnswer answer;
    Find<QPushButton>(PanelControl::StartScan)->click();
    EXPECT_TRUE(answer.WasAnswered());
    EXPECT_EQ(answer.Title(), QStringLiteral("WARNING"));
    EXPECT_FALSE(Model().Scan().IsScanning());
    // Nothing at all may reach the main window: a refused start must not even lift the archive
    // suspension.
    EXPECT_TRUE(m_main.Calls().empty());
    EXPECT_EQ(Picture(PanelControl::StartScan), IDB_START_SCAN);
}

// A running scan can always be stopped, even when the system dropped out meanwhile.
TEST_F(ControlDlgTest, StartScanWhileScanningStopsEvenWhenNotReady)
{
    Load();
    Find<QPushButton>(PanelControl::StartScan)->click();
    m_main.m_bSystemOK = false;
    m_main.Clear();
    // Used as a trap this time: it is expected to stay unanswered, since stopping shows no
    // warning. Running the events afterwards gives a dialog that was posted late the chance to
    // appear.
    ModalAnswer answer(nullptr, 300);
    Find<QPushButton>(PanelControl::StartScan)->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(answer.WasAnswered());
    EXPECT_FALSE(Model().Scan().IsScanning());
    ASSERT_EQ(m_main.Requests().size(), 1u);
    EXPECT_EQ(m_main.Requests()[0].first[1], 0x00);
}

// "ESTOP" while idle sends one emergency stop and one stop, both carrying the (zero) values
// of the last start.
TEST_F(ControlDlgTest, EmergencyStopWhileIdleSendsEstopThenStop)
{
    Load();
    Find<QPushButton>(PanelControl::EmergencyStop)->click();
    const auto requests = m_main.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // All bytes are zero, the laser code and the segment count included, because no scan has been
    // started since loading and there are no start values to repeat.
    Request estop{};
    estop[0] = 0x01;
    const Request stop{};
    EXPECT_EQ(requests[0].first, estop);
    EXPECT_EQ(requests[0].second, estop);
    EXPECT_EQ(requests[1].first, stop);
    EXPECT_EQ(requests[1].second, stop);
    EXPECT_FALSE(Model().Scan().IsScanning());
}

TEST_F(ControlDlgTest, EmergencyStopWhileScanningRepeatsTheStartValues)
{
    Load();
    Find<QPushButton>(PanelControl::StartScan)->click();
    m_main.Clear();
    Find<QPushButton>(PanelControl::EmergencyStop)->click();
    const auto requests = m_main.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // The two requests differ in their first two bytes: the emergency stop has both set to 1, the
    // stop that follows has both at 0. The remaining bytes repeat the running scan.
    Request estop = DEFAULT_START_REQUEST;
    estop[0] = 0x01;
    estop[1] = 0x01; // the emergency stop goes out before the scan state is reset
    Request stop = DEFAULT_START_REQUEST;
    stop[1] = 0x00;
    EXPECT_EQ(requests[0].first, estop);
    EXPECT_EQ(requests[1].first, stop);
    EXPECT_FALSE(Model().Scan().IsScanning());
    EXPECT_EQ(Picture(PanelControl::StartScan), IDB_START_SCAN);
    // The next click starts again.
    Find<QPushButton>(PanelControl::StartScan)->click();
    EXPECT_TRUE(Model().Scan().IsScanning());
}

// A laser power setting and the code byte that must stand for it in a scan request.
struct LaserCase
{
    uint16_t nLaserPower;
    uint8_t nCode;
};

TEST_F(ControlDlgTest, LaserPowerCodeOfEverySetting)
{
    Load();
    // The codes follow a table and not a formula: 4 gives 4 but 100 gives 5, and 1000 gives 9 but
    // 3000 gives 11. The setting 300, with code 7, is covered by the next test.
    const LaserCase cases[] = {{0, 0},   {1, 1},   {2, 2},    {4, 4},     {100, 5},
                               {200, 6}, {400, 8}, {1000, 9}, {3000, 11}, {4000, 12}};
    for (const LaserCase& c : cases)
    {
        Model().Settings().SetSensorParameters(39.0f, 1.5f, 10.0f, c.nLaserPower, 400, 500, 1);
        m_main.Clear();
        Find<QPushButton>(PanelControl::StartScan)->click(); // start
        // The second click shows that the stop carries the same code. It also leaves the scan
        // idle, so that the next case starts with a start again.
        Find<QPushButton>(PanelControl::StartScan)->click(); // stop
        const auto requests = m_main.Requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].first[2], c.nCode) << c.nLaserPower;
        EXPECT_EQ(requests[1].first[2], c.nCode) << c.nLaserPower;
    }
}

TEST_F(ControlDlgTest, ScanRequestCarriesTheSensorSettings)
{
    Load();
    Model().Settings().SetSensorParameters(20.5f, 2.0f, 30.0f, 300, 1341, 2500, 5);
    Find<QPushButton>(PanelControl::StartScan)->click();
    // at() throws when nothing was sent, so the test fails cleanly instead of reading an empty
    // list.
    const Request request = m_main.Requests().at(0).first;
    // The numbers are stored with the low byte first: 1341 is 0x053D and becomes 3D 05 00 00, and
    // 2500 is 0x09C4 and becomes C4 09 00 00. The floats have the same byte order, so 20.5, which
    // is 0x41A40000, ends in A4 41.
    const Request expected = {0x00, 0x01, 0x07,       // start, code of 300
                              0x3D, 0x05, 0x00, 0x00, // 1341 segments
                              0xC4, 0x09, 0x00, 0x00, // 2500 LOS
                              0x05, 0x00, 0x00, 0x00, // 5 points
                              0x00, 0x00, 0xA4, 0x41, // 20.5 degrees
                              0x00, 0x00, 0x00, 0x00, //
                              0x00, 0x00, 0x00, 0x40, // 2.0 m
                              0x00, 0x00, 0xF0, 0x41, // 30.0 m
                              0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(request, expected);
}

TEST_F(ControlDlgTest, BlinkTimerAlternatesPicturesWhileScanning)
{
    Load();
    // OnTimer(2) is a tick of the blink timer and OnTimer(1) one of the progress timer.
    m_pPanel->OnTimer(2); // idle: nothing blinks
    EXPECT_EQ(Picture(PanelControl::StartScan), IDB_START_SCAN);
    Find<QPushButton>(PanelControl::StartScan)->click();
    // The phase at the start of a scan is not fixed, so the expected pictures are derived from it.
    // With the phase true, the first tick shows IDB_RUNNING and the second IDB_GREEN_FACE; with
    // false it is the other way round. Two ticks bring the phase back.
    const bool bPhase = Model().Scan().GetBlinkPhase();
    m_pPanel->OnTimer(2);
    EXPECT_EQ(Picture(PanelControl::StartScan), bPhase ? IDB_RUNNING : IDB_GREEN_FACE);
    EXPECT_EQ(Picture(PanelControl::LaserState), bPhase ? IDB_LASER_WARNING : IDB_LASER_SIGN);
    m_pPanel->OnTimer(2);
    EXPECT_EQ(Picture(PanelControl::StartScan), bPhase ? IDB_GREEN_FACE : IDB_RUNNING);
    EXPECT_EQ(Picture(PanelControl::LaserState), bPhase ? IDB_LASER_SIGN : IDB_LASER_WARNING);
    EXPECT_EQ(Model().Scan().GetBlinkPhase(), bPhase);
}

TEST_F(ControlDlgTest, TimersRunOnTheirOwn)
{
    PanelTiming timing = QuietTiming();
    timing.nBlinkTimerMs = 10;
    timing.nProgressTimerMs = 10;
    // Replaces the fixture's panel. Model() now refers to the new panel's model, which has not
    // been initialised or loaded yet, so both steps are repeated here.
    m_pPanel = MakePanel(timing);
    m_pPanel->InitDialog();
    Model().LoadConfiguration();
    m_main.m_bReplayIdle = false;
    // Replay mode comes before the file choice, because the file button is disabled in live mode.
    Model().Replay().Replay();
    ChooseReplayFile(1000);
    // 250 of 1000 bytes must appear as 25 percent without any call of OnTimer() from the test.
    m_main.m_nReplayedBytes = 250;
    Find<QPushButton>(PanelControl::ReplayStart)->click(); // START: the file size is taken
    EXPECT_TRUE(WaitUntil(
        [this] { return Find<QProgressBar>(PanelControl::ReplayProgress)->value() == 25; }));
    Model().Replay().Live();
    Find<QPushButton>(PanelControl::StartScan)->click();
    const bool bPhase = Model().Scan().GetBlinkPhase();
    // The phase changes only when the blink timer fires by itself during a scan, since nothing
    // else here ticks it.
    EXPECT_TRUE(WaitUntil([this, bPhase] { return Model().Scan().GetBlinkPhase() != bPhase; }));
}

// --- Operation mode ----------------------------------------------------------------------

TEST_F(ControlDlgTest, LoadedLiveModeShowsArchiveControls)
{
    Load();
    EXPECT_TRUE(Find<QRadioButton>(PanelControl::Live)->isChecked());
    EXPECT_FALSE(Find<QRadioButton>(PanelControl::Replay)->isChecked());
    for (PanelControl eControl :
         {PanelControl::ArchiveCaption, PanelControl::ArchiveGroup, PanelControl::DataFolderCaption,
          PanelControl::JobFolderCaption, PanelControl::FileTagCaption,
          PanelControl::FileTimeCaption, PanelControl::DataFolder, PanelControl::JobFolder,
          PanelControl::FileTag, PanelControl::FileTime, PanelControl::LiveLamp,
          PanelControl::ArchiveLamp, PanelControl::ArchiveCfg})
    {
        EXPECT_TRUE(Shown(eControl)) << ControlText(eControl);
    }
    // For the captions being visible is not enough: they must be enabled too, because replay mode
    // disables them.
    for (PanelControl eControl : {PanelControl::DataFolderCaption, PanelControl::JobFolderCaption,
                                  PanelControl::FileTagCaption, PanelControl::FileTimeCaption})
    {
        EXPECT_TRUE(Usable(eControl)) << ControlText(eControl);
    }
    for (PanelControl eControl :
         {PanelControl::ReplayGroup, PanelControl::ReplayFileButton, PanelControl::ReplayFile,
          PanelControl::ReplayProgress, PanelControl::ReplaySlider, PanelControl::ReplayStart,
          PanelControl::ReplayStop, PanelControl::ReplayResume, PanelControl::ReplayLamp})
    {
        EXPECT_FALSE(Shown(eControl)) << ControlText(eControl);
    }
    // Disabled as well as hidden, so that even a click() from code cannot choose a file in live
    // mode.
    EXPECT_FALSE(Find<QWidget>(PanelControl::ReplayFileButton)->isEnabled());
}

TEST_F(ControlDlgTest, ReplayShowsReplayControlsAndHidesArchiveControls)
{
    Load();
    Find<QRadioButton>(PanelControl::Replay)->click();
    // Choosing replay enters the stopped state: no file is being read until START is pressed.
    EXPECT_EQ(Model().Settings().GetOperationMode(), OperationMode::Stopped);
    // ArchiveCfg is part of this list and of the live list above, so the button for the archive
    // parameters stays in both modes.
    for (PanelControl eControl :
         {PanelControl::ReplayGroup, PanelControl::ReplayFileButton, PanelControl::ReplayFile,
          PanelControl::ReplayProgress, PanelControl::ReplaySlider, PanelControl::ReplayLamp,
          PanelControl::ArchiveCfg})
    {
        EXPECT_TRUE(Shown(eControl)) << ControlText(eControl);
    }
    EXPECT_TRUE(Usable(PanelControl::ReplayFileButton));
    for (PanelControl eControl :
         {PanelControl::ArchiveCaption, PanelControl::ArchiveGroup, PanelControl::DataFolderCaption,
          PanelControl::JobFolderCaption, PanelControl::FileTagCaption,
          PanelControl::FileTimeCaption, PanelControl::DataFolder, PanelControl::JobFolder,
          PanelControl::FileTag, PanelControl::FileTime, PanelControl::LiveLamp,
          PanelControl::ArchiveLamp})
    {
        EXPECT_FALSE(Shown(eControl)) << ControlText(eControl);
    }
    EXPECT_FALSE(Find<QWidget>(PanelControl::DataFolderCaption)->isEnabled());
    // State 3 is the slot into which initialisation put the blue picture.
    EXPECT_EQ(Find<Led>(PanelControl::ReplayLamp)->GetState(), 3);
    // Stopped and idle: only "START".
    EXPECT_TRUE(Usable(PanelControl::ReplayStart));
    EXPECT_FALSE(Shown(PanelControl::ReplayStop));
    EXPECT_FALSE(Shown(PanelControl::ReplayResume));
}

TEST_F(ControlDlgTest, ReplayFromLiveRunsTheModeChangeSteps)
{
    Load();
    Find<QRadioButton>(PanelControl::Replay)->click();
    // Archiving goes off before the reader changes its mode, and the byte count is reset before
    // the titles are drawn anew. The list is compared as a whole, so an extra call would also
    // fail.
    const std::vector<std::string> expected = {"SetArchive(0)", "SetOperationMode(Stopped)",
                                               "ResetReplayedBytes()", "UpdateGraphTitles()"};
    EXPECT_EQ(m_main.Calls(), expected);
    EXPECT_EQ(m_log.Count(std::string(texts::REPLAY_MODE_ON)), 1);
    EXPECT_EQ(m_log.LevelOf(std::string(texts::REPLAY_MODE_ON)), LogLevel::Info);
}

// In state 1 a click on "Replay" only switches archiving off and refreshes the titles.
TEST_F(ControlDlgTest, ReplayClickInStoppedStateNeitherLogsNorChangesControls)
{
    Load();
    Find<QRadioButton>(PanelControl::Replay)->click();
    m_main.Clear();
    m_log.Clear();
    Find<QWidget>(PanelControl::ReplayStart)
        ->hide(); // any change of the controls would show it again
    // Taken after START was hidden, so the comparison expects it to stay hidden: a click that
    // refreshed the controls would bring it back.
    const auto before = ControlStates();
    Find<QRadioButton>(PanelControl::Replay)->click();
    const std::vector<std::string> expected = {"SetArchive(0)", "UpdateGraphTitles()"};
    EXPECT_EQ(m_main.Calls(), expected);
    EXPECT_TRUE(m_log.Entries().empty());
    EXPECT_EQ(ControlStates(), before);
    EXPECT_EQ(Model().Settings().GetOperationMode(), OperationMode::Stopped);
}

// In states 2 and 3 "Replay" returns to state 1 with every step of a mode change.
TEST_F(ControlDlgTest, ReplayClickInStartedOrResumedStateStopsWithFullSteps)
{
    Load();
    Find<QRadioButton>(PanelControl::Replay)->click();
    // START needs a file: without one the panel stays stopped and the next assertion would fail.
    ChooseReplayFile();
    Find<QPushButton>(PanelControl::ReplayStart)->click(); // START
    ASSERT_EQ(Model().Settings().GetOperationMode(), OperationMode::Started);
    m_main.Clear();
    m_log.Clear();
    Find<QRadioButton>(PanelControl::Replay)->click();
    EXPECT_EQ(Model().Settings().GetOperationMode(), OperationMode::Stopped);
    EXPECT_EQ(m_log.Count(std::string(texts::REPLAY_MODE_ON)), 1);
    EXPECT_EQ(m_main.Count("SetOperationMode(Stopped)"), 1);
    EXPECT_EQ(m_main.Count("ResetReplayedBytes()"), 1);

    // A reader that is not idle still holds a position in the file. This is what makes a stop
    // offer RESUME and not START.
    m_main.m_bReplayIdle = false;
    Model().Replay().Replay(); // state 1 again: shows "RESUME" now that the reader is not idle
    Model().Replay().Stop();
    ASSERT_TRUE(Usable(PanelControl::ReplayResume));
    Find<QPushButton>(PanelControl::ReplayResume)->click(); // RESUME
    ASSERT_EQ(Model().Settings().GetOperationMode(), OperationMode::Resumed);
    m_main.Clear();
    m_log.Clear();
    Find<QRadioButton>(PanelControl::Replay)->click();
    EXPECT_EQ(Model().Settings().GetOperationMode(), OperationMode::Stopped);
    EXPECT_EQ(m_log.Count(std::string(texts::REPLAY_MODE_ON)), 1);
    EXPECT_EQ(m_main.Count("ResetReplayedBytes()"), 1);
}

TEST_F(ControlDlgTest, LiveTwiceLogsAgainAndConnectsAgainWhileNotReady)
{
    Load();
    m_main.m_bSystemOK = false;
    Find<QRadioButton>(PanelControl::Live)->click();
    // The radio is checked already, but clicking it still reports a click, so the steps of going
    // live run a second time.
    Find<QRadioButton>(PanelControl::Live)->click();
    EXPECT_EQ(m_log.Count(std::string(texts::LIVE_MODE_ON)), 2);
    EXPECT_EQ(m_main.Count("GoLive()"), 2);
    const std::vector<std::string> once = {"SetOperationMode(Live)", "SetArchive(1)", "GoLive()",
                                           "UpdateGraphTitles()"};
    // The four calls twice in a row: the second click is not shortened because the mode is live
    // already.
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(m_main.Calls(), twice);
}

TEST_F(ControlDlgTest, LiveWhileReadyDoesNotConnect)
{
    Load();
    // With the system ready there is nothing to connect. The mode change is still logged.
    m_main.m_bSystemOK = true;
    Find<QRadioButton>(PanelControl::Live)->click();
    EXPECT_EQ(m_main.Count("GoLive()"), 0);
    EXPECT_EQ(m_log.Count(std::string(texts::LIVE_MODE_ON)), 1);
}

TEST_F(ControlDlgTest, LiveFromReplayShowsLiveIndicators)
{
    Load();
    Find<QRadioButton>(PanelControl::Replay)->click();
    Find<QRadioButton>(PanelControl::Live)->click();
    EXPECT_EQ(Model().Settings().GetOperationMode(), OperationMode::Live);
    EXPECT_TRUE(Shown(PanelControl::LiveLamp));
    EXPECT_TRUE(Shown(PanelControl::ArchiveLamp));
    EXPECT_FALSE(Shown(PanelControl::ReplayLamp));
    // State 0 is the green slot of the live lamp.
    EXPECT_EQ(Find<Led>(PanelControl::LiveLamp)->GetState(), 0);
}

TEST_F(ControlDlgTest, ConnectIfLiveConnectsOnlyInLiveMode)
{
    Load();
    Model().ConnectIfLive();
    EXPECT_EQ(m_main.Count("GoLive()"), 1);
    Find<QRadioButton>(PanelControl::Replay)->click();
    Model().ConnectIfLive();
    // The count is still 1 from the call in live mode, so the call made in replay did not connect.
    EXPECT_EQ(m_main.Count("GoLive()"), 1);
}

// --- Archive -----------------------------------------------------------------------------

TEST_F(ControlDlgTest, ArchiveIndicatorFollowsTheMainWindowInLiveMode)
{
    Load();
    Model().EnableArchiving(true);
    EXPECT_EQ(Find<Led>(PanelControl::ArchiveLamp)->GetState(), 0);
    // The lamp shows what the main window reports after the request and not what was asked for:
    // switching on a second time ends in red because it was refused.
    m_main.m_bArchiveAllowed = false; // folders missing: the main window refuses
    Model().EnableArchiving(true);
    EXPECT_EQ(Find<Led>(PanelControl::ArchiveLamp)->GetState(), 1);
}

TEST_F(ControlDlgTest, ArchiveIndicatorIsLeftAloneInReplayMode)
{
    Load();
    Model().EnableArchiving(true);
    Find<QRadioButton>(PanelControl::Replay)->click(); // switches archiving off
    // Archiving was switched off by the change to replay, yet the lamp keeps its green slot. It is
    // hidden in that mode, and its state is set again on going live.
    EXPECT_EQ(Find<Led>(PanelControl::ArchiveLamp)->GetState(), 0);
    EXPECT_EQ(m_main.Count("SetArchive(0)"), 1);
}

TEST_F(ControlDlgTest, ArchivingFromWorkerThreadUpdatesIndicatorOnUserInterfaceThread)
{
    Load();
    std::thread worker([this] { Model().EnableArchiving(true); });
    worker.join();
    EXPECT_EQ(m_main.Count("SetArchive(1)"), 1); // the switch itself is not delayed
    // Still the red slot from initialisation, since the change of the lamp waits in this thread's
    // event queue until WaitUntil() runs it.
    EXPECT_EQ(Find<Led>(PanelControl::ArchiveLamp)->GetState(), 1);
    EXPECT_TRUE(
        WaitUntil([this] { return Find<Led>(PanelControl::ArchiveLamp)->GetState() == 0; }));
}

// A main window that, the first time a worker thread reads the archive state, lets another
// caller run in between: two worker threads that switch archiving at the same moment.
class InterleavingMainWindow : public FakeMainWindow
{
public:
    bool IsArchiveEnabled() const override
    {
        // Read before the other caller runs, so the value returned may be out of date by the time
        // it is used. This is exactly the overlap the test needs.
        const bool bEnabled = FakeMainWindow::IsArchiveEnabled();
        // Runs the callback on a worker thread and just once: exchange() returns the earlier
        // value, so the first reader gets in. The read made by the callback's own worker finds the
        // flag set, so there is no endless nesting.
        if (m_fnBetween && QThread::currentThread() != qApp->thread() &&
            !m_bInterleaved.exchange(true))
        {
            m_fnBetween();
        }
        return bEnabled;
    }

    std::function<void()> m_fnBetween;
    // Mutable because it changes inside a const method, and atomic because several threads read
    // and set it.
    mutable std::atomic<bool> m_bInterleaved{false};
};

TEST_F(ControlDlgTest, ArchiveIndicatorShowsTheLastSwitchWhenWorkerThreadsOverlap)
{
    // Declared before the panel, so it outlives it. The test builds its own model and panel
    // because the fixture's are wired to the plain recorder.
    InterleavingMainWindow main;
    ConsoleModel model;
    ControlDlg panel(model, nullptr, QuietTiming(), &m_tone);
    panel.SetMainWindow(&main);
    panel.GetModel().SetArchiveSwitch(&main);
    panel.GetModel().SetReplayDrive(&main);
    panel.GetModel().SetScanRequests(&main);
    panel.GetModel().SetLog(&m_log);
    panel.GetModel().SetConfigurationFile(m_strConfigFile);
    panel.SetMessageBox([](const QString&) {});
    panel.InitDialog();
    panel.GetModel().LoadConfiguration();
    // A connection manager switches archiving on; a lost connection switches it off again,
    // if it can, between the first one's switch and its indicator change.
    const auto switchOff = [&panel]
    {
        std::thread worker([&panel] { panel.GetModel().EnableArchiving(false); });
        // Joined inside the callback, so the switch to off is complete before the first thread
        // gets its value back.
        worker.join();
    };
    main.m_fnBetween = switchOff;
    std::thread switchOn([&panel] { panel.GetModel().EnableArchiving(true); });
    switchOn.join();
    // Does two things: it tells whether the overlap happened, and it blocks a later one. In both
    // branches switching off comes last, so the expected result is the same.
    if (!main.m_bInterleaved.exchange(true))
    {
        switchOff(); // the first one read nothing in between: the other one comes after it
    }
    ASSERT_FALSE(main.IsArchiveEnabled());
    // Delivers the lamp changes queued by both threads. After them the lamp must match the state
    // asserted above, whichever thread queued its change last.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(FindControl<Led>(panel, PanelControl::ArchiveLamp)->GetState(), 1)
        << "the indicator must show that archiving is off";
}

TEST_F(ControlDlgTest, ArchiveFilePathFromStampAndFolders)
{
    Load();
    Model().Settings().SetArchiveParameters("C:/Data", "JobName", "", 60);
    const TimeStamp time = Stamp(14, 5, 9);
    // The name is the date and the time of the stamp, 20130307_140509, with ".raa". The folders
    // are joined with a backslash while the data folder keeps its own slash.
    Model().MakeArchiveFileName(&time);
    EXPECT_EQ(Model().GetArchiveFilePath(), "C:/Data\\JobName\\20130307_140509.raa");
    EXPECT_EQ(Model().GetArchiveFolderPath(), "C:/Data\\JobName\\");

    Model().Settings().SetArchiveParameters("C:/Data", "JobName", "Dive1", 60);
    // A tag is added behind an underscore. Without a tag the underscore is left out too, as the
    // first path shows.
    Model().MakeArchiveFileName(&time);
    EXPECT_EQ(Model().GetArchiveFilePath(), "C:/Data\\JobName\\20130307_140509_Dive1.raa");
}

TEST_F(ControlDlgTest, ArchiveFilePathIsEmptyWhileAFolderIsEmpty)
{
    Load();
    const TimeStamp time = Stamp(14, 5, 9);
    Model().MakeArchiveFileName(&time);
    ASSERT_FALSE(Model().GetArchiveFilePath().empty());
    Model().Settings().SetArchiveParameters("C:/Data", "", "", 60);
    // No new file name was made in between: the path is put together from the current folders when
    // it is asked for, so emptying a folder takes effect at once.
    EXPECT_EQ(Model().GetArchiveFilePath(), "");
    Model().Settings().SetArchiveParameters("", "JobName", "", 60);
    EXPECT_EQ(Model().GetArchiveFilePath(), "");
}

TEST_F(ControlDlgTest, ArchiveFileNameWithoutStampEmptiesThePath)
{
    Load();
    const TimeStamp time = Stamp(14, 5, 9);
    Model().MakeArchiveFileName(&time);
    // A missing stamp discards the name made just before it, so an old file name cannot be used
    // again by mistake.
    Model().MakeArchiveFileName(nullptr);
    EXPECT_EQ(Model().GetArchiveFilePath(), "");
}

TEST_F(ControlDlgTest, ArchiveCallsFromManyThreadsSeeWholeTexts)
{
    Load();
    // Every path the writer can compose from here on is one of the two below.
    Model().Settings().SetArchiveParameters("C:/A", "J", "", 60);
    // Lets the main thread end the writer early once a wrong path was seen.
    std::atomic<bool> bStop{false};
    std::thread writer(
        [this, &bStop]
        {
            const TimeStamp time = Stamp(1, 2, 3);
            for (int i = 0; i < 2000 && !bStop.load(); ++i)
            {
                Model().MakeArchiveFileName(&time);
            }
        });
    for (int i = 0; i < 2000; ++i)
    {
        // The two folders differ in length, so a text caught half written would match neither
        // expected path. Meanwhile the writer keeps making new file names, and the read in the
        // next line competes with it.
        Model().Settings().SetArchiveParameters(i % 2 ? "C:/A" : "C:/Bbbbbbbbbbbbbbbb", "J", "",
                                                60);
        const std::string strPath = Model().GetArchiveFilePath();
        if (!strPath.empty() && strPath != "C:/A\\J\\20130307_010203.raa" &&
            strPath != "C:/Bbbbbbbbbbbbbbbb\\J\\20130307_010203.raa")
        {
            ADD_FAILURE() << strPath;
            // Leaves the loop but not the test: the writer must still be joined, because
            // destroying a running std::thread ends the program.
            break;
        }
    }
    bStop = true;
    writer.join();
}

TEST_F(ControlDlgTest, FileSizeOfMissingFileIsZero)
{
    // A missing file counts as an empty one and is not reported as an error. The progress code has
    // to cope with that 0.
    EXPECT_EQ(GetFileSizeBytes((m_home / "none.raa").string()), 0u);
}

// --- Replay ------------------------------------------------------------------------------

TEST_F(ControlDlgTest, ReplayFileChoiceSelectsTheFileWithoutStarting)
{
    Load();
    Find<QRadioButton>(PanelControl::Replay)->click();
    m_main.Clear();
    const std::filesystem::path file = ChooseReplayFile(500);
    // The stored path has a backslash before the file name, whatever the rest of the path looks
    // like.
    const std::string strExpected = file.parent_path().string() + "\\dive.raa";
    EXPECT_EQ(Model().Settings().GetReplayFile(), strExpected);
    // The label shows the file as a person reads it, the home folder as "~".
    EXPECT_EQ(Find<QLabel>(PanelControl::ReplayFile)->text().toStdString(), "~/dive.raa");
    EXPECT_TRUE(Usable(PanelControl::ReplayStart));
    EXPECT_FALSE(Shown(PanelControl::ReplayStop));
    EXPECT_FALSE(Shown(PanelControl::ReplayResume));
    EXPECT_TRUE(Find<QRadioButton>(PanelControl::Replay)->isChecked());
    EXPECT_EQ(Model().Settings().GetOperationMode(), OperationMode::Stopped);
    EXPECT_EQ(Model().Settings().GetReplayFileSize(), 0u); // taken at START
    // Choosing a file is local to the panel and the settings; the reader hears of it when START is
    // pressed.
    EXPECT_TRUE(m_main.Calls().empty());
}

TEST_F(ControlDlgTest, ReplayFileChoiceCancelledChangesNothing)
{
    Load();
    Find<QRadioButton>(PanelControl::Replay)->click();
    // An empty text is how the chooser reports that it was cancelled.
    m_pPanel->SetReplayFileChooser([] { return QString(); });
    const auto before = ControlStates();
    Find<QPushButton>(PanelControl::ReplayFileButton)->click();
    EXPECT_EQ(ControlStates(), before);
    EXPECT_EQ(Model().Settings().GetReplayFile(), "");
}

TEST_F(ControlDlgTest, StartWithEmptyReplayFileChangesNothing)
{
    Load();
    Find<QRadioButton>(PanelControl::Replay)->click();
    m_main.Clear();
    m_log.Clear();
    // Replay offers START although no file is chosen, so the click itself has to be refused. The
    // only trace it leaves is the error in the log.
    const auto before = ControlStates();
    Find<QPushButton>(PanelControl::ReplayStart)->click();
    EXPECT_EQ(Model().Settings().GetOperationMode(), OperationMode::Stopped);
    EXPECT_EQ(ControlStates(), before);
    EXPECT_TRUE(m_main.Calls().empty());
    EXPECT_EQ(m_log.LevelOf(std::string(texts::SELECT_REPLAY_FILE)), LogLevel::Error);
}

TEST_F(ControlDlgTest, StartReplayTakesFileSizeAndShowsStop)
{
    Load();
    Find<QRadioButton>(PanelControl::Replay)->click();
    ChooseReplayFile(4321);
    // Moved away from 0 so that the return to the beginning at START can be seen.
    Find<QSlider>(PanelControl::ReplaySlider)->setValue(70);
    m_main.Clear();
    Find<QPushButton>(PanelControl::ReplayStart)->click();
    EXPECT_EQ(Model().Settings().GetOperationMode(), OperationMode::Started);
    EXPECT_EQ(m_main.Calls(), std::vector<std::string>{"SetOperationMode(Started)"});
    // The size is taken from the file at this moment and becomes the 100 percent of the progress
    // bar.
    EXPECT_EQ(Model().Settings().GetReplayFileSize(), 4321u);
    EXPECT_TRUE(Usable(PanelControl::ReplayStop));
    EXPECT_FALSE(Shown(PanelControl::ReplayStart));
    EXPECT_FALSE(Shown(PanelControl::ReplayResume));
    EXPECT_EQ(Find<QSlider>(PanelControl::ReplaySlider)->value(), 0);
}

TEST_F(ControlDlgTest, StopAndResumeFollowTheStateTable)
{
    Load();
    // The texts for stopping and resuming are logged just while debug messages are on; the test
    // after this one checks the opposite case.
    Find<QCheckBox>(PanelControl::DebugMessages)->click(); // debug messages on
    Find<QRadioButton>(PanelControl::Replay)->click();
    ChooseReplayFile();
    Find<QPushButton>(PanelControl::ReplayStart)->click();
    // The reader counts as busy from here on, so STOP has to offer RESUME. Further down the flag
    // is turned back and the same button leads to START.
    m_main.m_bReplayIdle = false;
    m_log.Clear();
    Find<QPushButton>(PanelControl::ReplayStop)->click(); // STOP
    EXPECT_EQ(Model().Settings().GetOperationMode(), OperationMode::Stopped);
    EXPECT_EQ(m_log.Count(std::string(texts::REPLAY_STOPPED)), 1);
    EXPECT_TRUE(Usable(PanelControl::ReplayResume));
    EXPECT_FALSE(Shown(PanelControl::ReplayStart));
    EXPECT_FALSE(Shown(PanelControl::ReplayStop));
    Find<QPushButton>(PanelControl::ReplayResume)->click(); // RESUME
    EXPECT_EQ(Model().Settings().GetOperationMode(), OperationMode::Resumed);
    EXPECT_EQ(m_log.Count(std::string(texts::REPLAY_RESUMED)), 1);
    EXPECT_TRUE(Usable(PanelControl::ReplayStop));
    EXPECT_FALSE(Shown(PanelControl::ReplayResume));
    m_main.m_bReplayIdle = true;
    // The second stop differs from the first in the reader's state alone, which shows that the
    // choice between START and RESUME depends on it.
    Find<QPushButton>(PanelControl::ReplayStop)->click();
    EXPECT_TRUE(Usable(PanelControl::ReplayStart)); // the reader finished: "START" again
    EXPECT_FALSE(Shown(PanelControl::ReplayResume));
}

TEST_F(ControlDlgTest, StopWithoutDebugMessagesLogsNothing)
{
    Load();
    Find<QRadioButton>(PanelControl::Replay)->click();
    ChooseReplayFile();
    Find<QPushButton>(PanelControl::ReplayStart)->click();
    m_log.Clear();
    // The mode still changes without debug messages; only the log entry is left out.
    Find<QPushButton>(PanelControl::ReplayStop)->click();
    EXPECT_TRUE(m_log.Entries().empty());
    EXPECT_EQ(Model().Settings().GetOperationMode(), OperationMode::Stopped);
}

TEST_F(ControlDlgTest, SliderReleasedAtHalfSeeksAndEndsStopped)
{
    Load();
    Find<QRadioButton>(PanelControl::Replay)->click();
    ChooseReplayFile();
    Find<QPushButton>(PanelControl::ReplayStart)->click();
    m_main.m_bReplayIdle = false;
    m_main.Clear();
    m_log.Clear();
    QSlider* pSlider = Find<QSlider>(PanelControl::ReplaySlider);
    // Setting the value alone does not seek; the release of the mouse button does, and it uses the
    // position set here.
    pSlider->setValue(50);
    QTest::mouseRelease(pSlider, Qt::LeftButton);
    // The seek is waited for, because it need not have happened when the release returns. It is
    // the last entry of the list below, so the list is complete once it has been seen.
    EXPECT_TRUE(WaitUntil([this] { return m_main.Count("SeekReplay(50)") == 1; }));
    // The reader's steps and the archive switch go to the core; the window is asked for its
    // titles and its size.
    const std::vector<std::string> expected = {
        "ReplayMode(Repositioned)", "SetArchive(0)",       "ReplayMode(Stopped)",
        "ResetReplayedBytes()",     "UpdateGraphTitles()", "LockDisplays()",
        "ApplyWindowSize()",        "UnlockDisplays()",    "SeekReplay(50)"};
    // The reader first hears that it is being repositioned and then that it is stopped, and the
    // seek itself comes after the displays were unlocked.
    EXPECT_EQ(m_main.Calls(), expected);
    EXPECT_EQ(Model().Settings().GetOperationMode(), OperationMode::Stopped);
    EXPECT_EQ(m_log.Count(std::string(texts::REPLAY_MODE_ON)), 1);
    // The bar follows the slider straight away, without waiting for a tick of the progress timer.
    EXPECT_EQ(Find<QProgressBar>(PanelControl::ReplayProgress)->value(), 50);
    EXPECT_TRUE(Usable(PanelControl::ReplayResume));
    EXPECT_FALSE(Shown(PanelControl::ReplayStart));
}

TEST_F(ControlDlgTest, SliderReleasedAfterTheEndOfFileShowsStart)
{
    Load();
    Find<QRadioButton>(PanelControl::Replay)->click();
    ChooseReplayFile();
    Find<QPushButton>(PanelControl::ReplayStart)->click();
    // The file had been read to its end, so there is nothing to resume and START must be offered,
    // although the reader was moved to another position.
    m_main.m_bReplayIdle = true;
    Find<QSlider>(PanelControl::ReplaySlider)->setValue(30);
    m_pPanel->OnSliderReleased();
    EXPECT_EQ(Model().Settings().GetOperationMode(), OperationMode::Stopped);
    EXPECT_TRUE(Usable(PanelControl::ReplayStart));
    EXPECT_FALSE(Shown(PanelControl::ReplayResume));
}

TEST_F(ControlDlgTest, EndOfCurrentReplayRunsStopSteps)
{
    Load();
    Find<QRadioButton>(PanelControl::Replay)->click();
    ChooseReplayFile();
    Find<QPushButton>(PanelControl::ReplayStart)->click();
    // The serial number identifies the current replay; an end is accepted just for the replay that
    // is running now.
    m_main.m_nReplaySerial = 7;
    m_main.Clear();
    std::thread replay([this] { m_pPanel->ReplayFinished(7); });
    replay.join();
    // The replay thread has been joined, yet the mode is still 2, the number of the started state:
    // the change waits for this thread's events.
    EXPECT_EQ(ToNumber(Model().Settings().GetOperationMode()),
              2); // posted, not run on the replay thread
    EXPECT_TRUE(WaitUntil(
        [this] { return Model().Settings().GetOperationMode() == OperationMode::Stopped; }));
    EXPECT_EQ(m_main.Calls(), std::vector<std::string>{"SetOperationMode(Stopped)"});
    EXPECT_TRUE(Usable(PanelControl::ReplayStart));
}

// A late end of an earlier replay, or one that arrives after the operator left the replay,
// must not put the panel back into a replay state.
TEST_F(ControlDlgTest, EndOfOldReplayOrAfterLeavingReplayIsIgnored)
{
    Load();
    Find<QRadioButton>(PanelControl::Replay)->click();
    ChooseReplayFile();
    Find<QPushButton>(PanelControl::ReplayStart)->click();
    m_main.m_nReplaySerial = 8;
    m_main.Clear();
    // Serial 7 is the replay before the current one, 8. Its late end is ignored although the panel
    // is in the started state.
    m_pPanel->ReplayFinished(7);
    QCoreApplication::processEvents();
    EXPECT_EQ(Model().Settings().GetOperationMode(), OperationMode::Started);

    Find<QRadioButton>(PanelControl::Live)->click(); // Live
    m_main.Clear();
    // This time the serial matches, but the panel is live, so the mode is checked in addition to
    // the serial.
    m_pPanel->ReplayFinished(8);
    QCoreApplication::processEvents();
    EXPECT_EQ(Model().Settings().GetOperationMode(), OperationMode::Live);
    EXPECT_TRUE(m_main.Calls().empty());
}

TEST_F(ControlDlgTest, ProgressFollowsReplayedBytes)
{
    Load();
    Find<QRadioButton>(PanelControl::Replay)->click();
    ChooseReplayFile(3000);
    Find<QPushButton>(PanelControl::ReplayStart)->click();
    m_main.m_nReplayedBytes = 1000;
    m_pPanel->OnTimer(1);
    // 1000 of 3000 bytes are 33.3 percent, and the bar takes whole numbers.
    EXPECT_EQ(Find<QProgressBar>(PanelControl::ReplayProgress)->value(), 33);
    m_main.m_nReplayedBytes = 3000;
    m_pPanel->OnTimer(1);
    EXPECT_EQ(Find<QProgressBar>(PanelControl::ReplayProgress)->value(), 100);
}

TEST_F(ControlDlgTest, ProgressStaysZeroWithoutReplayFileSize)
{
    Load();
    // Bytes are reported although no file size is known. With a size of 0 no percentage can be
    // formed, so the bar has to stay at 0 instead of dividing by it.
    m_main.m_nReplayedBytes = 5000;
    m_pPanel->OnTimer(1);
    EXPECT_EQ(Model().Settings().GetReplayFileSize(), 0u);
    EXPECT_EQ(Find<QProgressBar>(PanelControl::ReplayProgress)->value(), 0);
}

// --- Buttons of the main window ----------------------------------------------------------

TEST_F(ControlDlgTest, SizeButtonsStartWithRestoreHidden)
{
    for (PanelControl eControl : {PanelControl::Shrink, PanelControl::Grow, PanelControl::Minimise,
                                  PanelControl::Maximise, PanelControl::Close})
    {
        EXPECT_TRUE(Usable(eControl)) << ControlText(eControl);
    }
    EXPECT_FALSE(Shown(PanelControl::Restore));
    // Disabled besides being hidden, so that a click() from code cannot restore a window whose
    // size was not changed.
    EXPECT_FALSE(Find<QWidget>(PanelControl::Restore)->isEnabled());
}

TEST_F(ControlDlgTest, AfterMinimiseOnlyRestoreIsUsable)
{
    Find<QPushButton>(PanelControl::Minimise)->click();
    EXPECT_EQ(m_main.Calls(), std::vector<std::string>{"MinimiseWindowSize()"});
    EXPECT_FALSE(Usable(PanelControl::Minimise));
    EXPECT_FALSE(Usable(PanelControl::Maximise));
    EXPECT_TRUE(Usable(PanelControl::Restore));
    // Restoring puts the buttons back into their starting state, so the window can be minimised or
    // maximised again.
    Find<QPushButton>(PanelControl::Restore)->click();
    EXPECT_EQ(m_main.Count("RestoreWindowSize()"), 1);
    EXPECT_TRUE(Usable(PanelControl::Minimise));
    EXPECT_TRUE(Usable(PanelControl::Maximise));
    EXPECT_FALSE(Usable(PanelControl::Restore));
}

TEST_F(ControlDlgTest, AfterMaximiseMinimiseAndRestoreAreUsable)
{
    Find<QPushButton>(PanelControl::Maximise)->click();
    EXPECT_EQ(m_main.Calls(), std::vector<std::string>{"MaximiseWindowSize()"});
    // Unlike after minimising, the other size stays within reach: from maximised the window can go
    // straight to minimised.
    EXPECT_TRUE(Usable(PanelControl::Minimise));
    EXPECT_TRUE(Usable(PanelControl::Restore));
    EXPECT_FALSE(Usable(PanelControl::Maximise));
}

TEST_F(ControlDlgTest, ShrinkGrowAndCloseReachTheMainWindow)
{
    Find<QPushButton>(PanelControl::Shrink)->click();
    Find<QPushButton>(PanelControl::Grow)->click();
    Find<QPushButton>(PanelControl::Close)->click();
    const std::vector<std::string> expected = {"ShrinkWindow()", "GrowWindow()",
                                               "CloseWithConfirmation()"};
    EXPECT_EQ(m_main.Calls(), expected);
}

TEST_F(ControlDlgTest, DiagnosticsOpensOneStatusDialog)
{
    Find<QPushButton>(PanelControl::Diagnostics)->click();
    EXPECT_EQ(m_main.Count("OpenEcStatusDialog()"), 1);
    // The recorder opens no real dialog, so the test itself tells the model that one is open.
    // While the flag is set the button does nothing, and clearing it makes the button work again.
    Model().SetStatusDialogOpen(true);
    Find<QPushButton>(PanelControl::Diagnostics)->click();
    EXPECT_EQ(m_main.Count("OpenEcStatusDialog()"), 1);
    Model().SetStatusDialogOpen(false);
    Find<QPushButton>(PanelControl::Diagnostics)->click();
    EXPECT_EQ(m_main.Count("OpenEcStatusDialog()"), 2);
}

TEST_F(ControlDlgTest, ParameterDialogButtonsArePresentAndUsable)
{
    for (PanelControl eControl : {PanelControl::ConnectionCfg, PanelControl::SensorCfg,
                                  PanelControl::GraphCfg, PanelControl::ArchiveCfg})
    {
        EXPECT_TRUE(Shown(eControl)) << ControlText(eControl);
        EXPECT_TRUE(Find<QWidget>(eControl)->isEnabled()) << ControlText(eControl);
    }
}

// --- Option boxes ------------------------------------------------------------------------

TEST_F(ControlDlgTest, AutoConnectBoxConnectsAndReportsWhenChecked)
{
    Load();
    // Brings the box into a known state without running its action: Qt reports a click for click()
    // but not for setChecked(). The click() that follows is then sure to tick it.
    Find<QCheckBox>(PanelControl::AutoConnect)->setChecked(false);
    Find<QCheckBox>(PanelControl::AutoConnect)->click();
    EXPECT_TRUE(Model().Settings().IsAutoConnect());
    EXPECT_EQ(m_log.Count(std::string(texts::AUTO_CONNECT_ENABLED)), 1);
    // Connecting leaves the graphs alone: no graph settings are applied.
    const std::vector<std::string> expected = {"GoLive()"};
    EXPECT_EQ(m_main.Calls(), expected);
    Find<QCheckBox>(PanelControl::AutoConnect)->click();
    EXPECT_FALSE(Model().Settings().IsAutoConnect());
    // Still 1: clearing the box stores the option but does not log the enabled text again.
    EXPECT_EQ(m_log.Count(std::string(texts::AUTO_CONNECT_ENABLED)), 1);
}

TEST_F(ControlDlgTest, AutoArchiveBoxEnablesArchivingAndReportsWhenChecked)
{
    Load();
    Find<QCheckBox>(PanelControl::AutoArchive)->setChecked(false);
    Find<QCheckBox>(PanelControl::AutoArchive)->click();
    EXPECT_TRUE(Model().Settings().IsAutoArchive());
    EXPECT_EQ(m_log.Count(std::string(texts::AUTO_ARCHIVE_ENABLED)), 1);
    // The first call is the switch itself, so nothing else happens before archiving is on.
    EXPECT_EQ(m_main.Calls().front(), "SetArchive(1)");
    EXPECT_EQ(Find<Led>(PanelControl::ArchiveLamp)->GetState(), 0);
}

TEST_F(ControlDlgTest, DebugBoxReachesMainWindowAndEveryThread)
{
    Load();
    ASSERT_FALSE(Model().IsDebugMessages());
    Find<QCheckBox>(PanelControl::DebugMessages)->click();
    EXPECT_TRUE(Model().IsDebugMessages());
    EXPECT_EQ(m_main.Calls(), std::vector<std::string>{"SetDebugMessages(1)"});
    EXPECT_EQ(m_log.Count(std::string(texts::DEBUG_MESSAGES_ENABLED)), 1);
    bool bSeen = false;
    // Reads the flag on another thread, as the data threads do. Joining first makes the plain bool
    // readable here.
    std::thread worker([this, &bSeen] { bSeen = Model().IsDebugMessages(); });
    worker.join();
    EXPECT_TRUE(bSeen);
    Find<QCheckBox>(PanelControl::DebugMessages)->click();
    EXPECT_FALSE(Model().IsDebugMessages());
    EXPECT_EQ(m_log.Count(std::string(texts::DEBUG_MESSAGES_DISABLED)), 1);
}

TEST_F(ControlDlgTest, PixelFillAndGraphXYBoxesReportWhenChecked)
{
    Load();
    Find<QCheckBox>(PanelControl::PixelFill)->click();
    EXPECT_TRUE(Model().Settings().IsPixelFill());
    EXPECT_EQ(m_log.Count(std::string(texts::PIXEL_FILL_ENABLED)), 1);
    // This option is on by default, so it is cleared first and the click ticks it.
    Find<QCheckBox>(PanelControl::GraphXY)->setChecked(false);
    Find<QCheckBox>(PanelControl::GraphXY)->click();
    EXPECT_TRUE(Model().Settings().IsGraphXY());
    EXPECT_EQ(m_log.Count(std::string(texts::GRAPH_XY_ENABLED)), 1);
    // One call for each of the two clicks: both options change how the graphs are drawn.
    EXPECT_EQ(m_main.Count("ApplyWindowSize()"), 2);
}

// --- Configuration -----------------------------------------------------------------------

TEST_F(ControlDlgTest, LoadingWithoutFileRefreshesEveryLabelWithDefaults)
{
    // false means that no file could be read. The defaults are in force all the same, and the
    // warning in the log is the one sign of the missing file.
    EXPECT_FALSE(Model().LoadConfiguration());
    EXPECT_EQ(Text(PanelControl::ScanWidth), QStringLiteral("39.0"));
    EXPECT_EQ(Text(PanelControl::ProcessingRange),
              QStringLiteral("Processing range (m):   1.5..10.0"));
    EXPECT_EQ(Text(PanelControl::LaserPower), QStringLiteral("1"));
    EXPECT_EQ(Text(PanelControl::LosPerScanLine), QStringLiteral("500"));
    EXPECT_EQ(Text(PanelControl::PointsPerLos), QStringLiteral("1"));
    EXPECT_EQ(Text(PanelControl::GraphRange), QStringLiteral("1.5 ... 10.0"));
    EXPECT_EQ(Text(PanelControl::GraphIntensity), QStringLiteral("0 ... 100 %"));
    EXPECT_EQ(Text(PanelControl::Head1Width), QStringLiteral("-5.0 ... 5.0"));
    EXPECT_EQ(Text(PanelControl::Head2Width), QStringLiteral("-5.0 ... 5.0"));
    EXPECT_EQ(Text(PanelControl::IntensityFilter), QStringLiteral("0"));
    EXPECT_EQ(Text(PanelControl::ProfilePoints), QStringLiteral("1"));
    EXPECT_EQ(Text(PanelControl::LegendMin), QStringLiteral("0%")); // profile graphs by default
    EXPECT_EQ(Text(PanelControl::LegendMax), QStringLiteral("100%"));
    EXPECT_EQ(Text(PanelControl::DataFolder), QStringLiteral("~/Data"));
    EXPECT_EQ(Text(PanelControl::JobFolder), QStringLiteral("JobName"));
    EXPECT_EQ(Text(PanelControl::FileTag), QString());
    EXPECT_EQ(Text(PanelControl::FileTime), QStringLiteral("60"));
    EXPECT_EQ(Text(PanelControl::ReplayFile), QString());
    EXPECT_TRUE(Shown(PanelControl::ColorBar)); // colour scale by default
    EXPECT_FALSE(Shown(PanelControl::GrayBar));
    EXPECT_FALSE(Find<QCheckBox>(PanelControl::PixelFill)->isChecked());
    EXPECT_TRUE(Find<QCheckBox>(PanelControl::GraphXY)->isChecked());
    EXPECT_TRUE(Find<QCheckBox>(PanelControl::AutoConnect)->isChecked());
    EXPECT_TRUE(Find<QCheckBox>(PanelControl::AutoArchive)->isChecked());
    EXPECT_FALSE(Find<QCheckBox>(PanelControl::DebugMessages)->isChecked());
    for (PanelControl eControl :
         {PanelControl::OptionsGroup, PanelControl::PixelFill, PanelControl::GraphXY,
          PanelControl::AutoConnect, PanelControl::AutoArchive, PanelControl::DebugMessages})
    {
        EXPECT_TRUE(Usable(eControl)) << ControlText(eControl);
    }
    EXPECT_EQ(m_log.LevelOf("WARNING - Unable to open configuration file ~/Nerio_Gui.cfg"
                            " for reading."),
              LogLevel::Warning);
    // The debug flag and the replay speed are handed to the main window. It is not told to connect
    // or to archive, although both options are on by default.
    EXPECT_EQ(m_main.Calls(),
              (std::vector<std::string>{"SetDebugMessages(0)", "SetReplaySpeed(1)"}));
    // The default data folder and the job folder are created while loading, below the temporary
    // HOME.
    EXPECT_TRUE(std::filesystem::is_directory(m_home / "Data" / "JobName"));
}

TEST_F(ControlDlgTest, LoadedReplayRecordStartsInReplayWithItsFile)
{
    const std::filesystem::path replay = m_home / "old.raa";
    {
        std::ofstream out(replay, std::ios::binary);
        out << std::string(2048, 'o');
    }
    // The file is written before anything is loaded; the fixture's panel has not read a
    // configuration yet at this point.
    ConfigurationSettings settings = MakeDefaultSettings();
    settings.eOperationMode = OperationMode::Stopped;
    settings.strReplayFile = replay.string();
    settings.eGraphType = GraphType::Range;
    settings.eGraphColor = GraphColor::Gray;
    settings.bPixelFill = true;
    settings.bDebugMessages = true;
    ASSERT_EQ(WriteConfigFile(m_strConfigFile, MakeConfigRecord(settings)),
              ConfigWriteResult::Written);

    EXPECT_TRUE(Model().LoadConfiguration());
    EXPECT_EQ(Model().Settings().GetOperationMode(), OperationMode::Stopped);
    EXPECT_TRUE(Find<QRadioButton>(PanelControl::Replay)->isChecked());
    EXPECT_EQ(Text(PanelControl::ReplayFile).toStdString(), "~/old.raa");
    // Here the size is taken while loading, unlike after a choice in the panel, where it is taken
    // at START.
    EXPECT_EQ(Model().Settings().GetReplayFileSize(), 2048u);
    EXPECT_TRUE(Usable(PanelControl::ReplayStart));
    EXPECT_TRUE(Shown(PanelControl::ReplayGroup));
    EXPECT_FALSE(Shown(PanelControl::ArchiveGroup));
    // Range graphs have their legend in metres, taken from the graph range. Loading writes "1.5m"
    // without a space, while choosing the graph type later writes "1.5 m".
    EXPECT_EQ(Text(PanelControl::LegendMin), QStringLiteral("1.5m"));
    EXPECT_EQ(Text(PanelControl::LegendMax), QStringLiteral("10.0m"));
    EXPECT_TRUE(Shown(PanelControl::GrayBar));
    EXPECT_FALSE(Shown(PanelControl::ColorBar));
    EXPECT_FALSE(
        Find<QCheckBox>(PanelControl::PixelFill)->isChecked()); // pixel fill never survives a start
    EXPECT_TRUE(Model().IsDebugMessages());
    EXPECT_EQ(m_main.Count("SetDebugMessages(1)"), 1);
}

TEST_F(ControlDlgTest, SavingInAReplayStateStoresReplayAndTheWindow)
{
    Load();
    Find<QRadioButton>(PanelControl::Replay)->click();
    ChooseReplayFile();
    Find<QPushButton>(PanelControl::ReplayStart)->click();
    ASSERT_EQ(Model().Settings().GetOperationMode(), OperationMode::Started);
    Find<QCheckBox>(PanelControl::PixelFill)->click(); // pixel fill on: never stored
    // The four numbers are left, top, width and height of the main window; they go into the
    // settings and are read back at the end.
    EXPECT_TRUE(Model().SaveConfiguration(10, 20, 1700, 900));
    EXPECT_EQ(Model().Settings().GetOperationMode(),
              OperationMode::Started); // the panel keeps its state

    ConfigRecord record{};
    ASSERT_EQ(ReadConfigFile(m_strConfigFile, record), ConfigReadResult::Read);
    // A replay that is running is stored as a stopped one, because a new session opens with its
    // reader at rest. The settings in memory are not changed by this.
    EXPECT_EQ(record.nOperationMode, ToNumber(OperationMode::Stopped));
    EXPECT_EQ(record.bPixelFill, 0);
    EXPECT_EQ(record.bGraphXY, 1);
    int32_t nLeft = 0, nTop = 0, nWidth = 0, nHeight = 0;
    Model().Settings().GetWindowGeometry(nLeft, nTop, nWidth, nHeight);
    EXPECT_EQ(nLeft, 10);
    EXPECT_EQ(nTop, 20);
    EXPECT_EQ(nWidth, 1700);
    EXPECT_EQ(nHeight, 900);
}

TEST_F(ControlDlgTest, SettingsAccessorsStoreAndReadBack)
{
    Load();
    Model().Settings().SetEcIpAddresses("127.0.0.2", "127.0.0.3");
    EXPECT_EQ(Model().Settings().GetEcIpAddress(1), "127.0.0.2");
    EXPECT_EQ(Model().Settings().GetEcIpAddress(2), "127.0.0.3");
    Model().Settings().SetConnectFlags(false, true);
    // Preset to the opposite of what is expected, so a getter that wrote nothing would fail.
    bool b1 = true, b2 = false;
    Model().Settings().GetConnectFlags(b1, b2);
    EXPECT_FALSE(b1);
    EXPECT_TRUE(b2);
    Model().Settings().SetArchiveParameters("C:/D", "J", "T", 120);
    std::string strData, strJob, strTag;
    uint16_t nFileTime = 0;
    Model().Settings().GetArchiveParameters(strData, strJob, strTag, nFileTime);
    EXPECT_EQ(strData, "C:/D");
    EXPECT_EQ(strJob, "J");
    EXPECT_EQ(strTag, "T");
    EXPECT_EQ(nFileTime, 120);
    EXPECT_EQ(Model().GetFileTime(), 120);
    EXPECT_EQ(Model().Settings().GetDataFolder(), "C:/D");
    EXPECT_EQ(Model().Settings().GetJobFolder(), "J");
    float fWidth = 0, fMin = 0, fMax = 0;
    uint16_t nPower = 0, nSegments = 0, nLos = 0;
    uint8_t nPoints = 0;
    // Seven different values, so that a mix-up between the parameters would show in the reads
    // below.
    Model().Settings().SetSensorParameters(30.0f, 2.0f, 12.0f, 200, 536, 1000, 3);
    Model().Settings().GetSensorParameters(fWidth, fMin, fMax, nPower, nSegments, nLos, nPoints);
    EXPECT_EQ(fWidth, 30.0f);
    EXPECT_EQ(fMin, 2.0f);
    EXPECT_EQ(fMax, 12.0f);
    EXPECT_EQ(nPower, 200);
    EXPECT_EQ(nSegments, 536);
    EXPECT_EQ(nLos, 1000);
    EXPECT_EQ(nPoints, 3);
    EXPECT_EQ(Model().Settings().GetScanWidth(), 30.0f);
}

TEST_F(ControlDlgTest, SensorDialogOkShowsTheNewValues)
{
    Load();
    Model().Settings().SetSensorParameters(5.3f, 2.0f, 12.5f, 400, 536, 1000, 3);
    // The settings hold the new values already, but a dialog that was not confirmed must not
    // refresh the labels, so the old 39.0 stays.
    Model().AfterSensorParametersDialog(false);
    EXPECT_EQ(Text(PanelControl::ScanWidth), QStringLiteral("39.0"));
    Model().AfterSensorParametersDialog(true);
    // The width is padded to four characters, so 5.3 gets a leading blank and lines up with 39.0.
    EXPECT_EQ(Text(PanelControl::ScanWidth), QStringLiteral(" 5.3"));
    EXPECT_EQ(Text(PanelControl::ProcessingRange),
              QStringLiteral("Processing range (m):   2.0..12.5"));
    EXPECT_EQ(Text(PanelControl::LaserPower), QStringLiteral("400"));
    EXPECT_EQ(Text(PanelControl::LosPerScanLine), QStringLiteral("1000"));
    EXPECT_EQ(Text(PanelControl::PointsPerLos), QStringLiteral("3"));
}

TEST_F(ControlDlgTest, ArchiveDialogOkShowsTheNewValues)
{
    Load();
    Model().Settings().SetArchiveParameters("C:/Survey", "North", "Dive2", 300);
    Model().AfterArchiveParametersDialog(true);
    // "C:/" is shown as the home folder "~", in the label alone; the settings keep the path as it
    // was entered.
    EXPECT_EQ(Text(PanelControl::DataFolder), QStringLiteral("~/Survey"));
    EXPECT_EQ(Text(PanelControl::JobFolder), QStringLiteral("North"));
    EXPECT_EQ(Text(PanelControl::FileTag), QStringLiteral("Dive2"));
    EXPECT_EQ(Text(PanelControl::FileTime), QStringLiteral("300"));
}

TEST_F(ControlDlgTest, LongFolderIsShortenedInTheMiddle)
{
    Load();
    const std::string strLong = "C:/" + std::string(300, 'a') + "/end";
    Model().Settings().SetArchiveParameters(strLong, "JobName", "", 60);
    Model().AfterArchiveParametersDialog(true);
    PathLabel* pLabel = Find<PathLabel>(PanelControl::DataFolder);
    // The label holds two texts: text() is the full path, and GetShownText() is the part that fits
    // its width. Code that needs the path has to use the first.
    EXPECT_EQ(pLabel->text().toStdString(), "~/" + std::string(300, 'a') + "/end");
    const QString strShown = pLabel->GetShownText();
    EXPECT_TRUE(strShown.startsWith(QStringLiteral("~/")));
    // The last folder matters most to the operator, so the shortening must leave the end of the
    // path as well as its beginning.
    EXPECT_TRUE(strShown.endsWith(QStringLiteral("/end")));
    EXPECT_LT(strShown.size(), static_cast<int>(strLong.size()));
}

// --- Graph parameters --------------------------------------------------------------------

TEST_F(ControlDlgTest, GraphParametersUnchangedLogNothingButRefreshValueLabels)
{
    Load();
    Find<QLabel>(PanelControl::LegendMin)->setText(QStringLiteral("min-marker"));
    Find<QLabel>(PanelControl::LegendMax)->setText(QStringLiteral("max-marker"));
    // The arguments are the point size, the range limits, the intensity limits, the left and right
    // edge for head 1 and then head 2, the filter switch, the filter value and the points per LOS.
    // The values here are the defaults, so nothing counts as changed.
    Model().SetGraphParameters(3, 1.5f, 10.0f, 0, 27000, -5.0f, 5.0f, -5.0f, 5.0f, 0, 0, 1);
    EXPECT_TRUE(m_log.Entries().empty());
    EXPECT_EQ(Text(PanelControl::LegendMin), QStringLiteral("min-marker"));
    EXPECT_EQ(Text(PanelControl::LegendMax), QStringLiteral("max-marker"));
    // Rewritten even so, now with two decimals where loading wrote "1.5 ... 10.0".
    EXPECT_EQ(Text(PanelControl::GraphRange), QStringLiteral("1.50 ... 10.00"));
    EXPECT_EQ(Text(PanelControl::GraphIntensity), QStringLiteral("0 ... 100 %"));
    EXPECT_EQ(Text(PanelControl::Head1Width), QStringLiteral("-5.00 ... 5.00"));
    EXPECT_EQ(Text(PanelControl::Head2Width), QStringLiteral("-5.00 ... 5.00"));
    EXPECT_TRUE(m_main.Calls().empty()); // the displays are not told
}

TEST_F(ControlDlgTest, RangeChangeWithRangeGraphsShowsWholeMetresAndLogs)
{
    Load();
    // The legend shows metres for range graphs, so this type is chosen first; the log is cleared
    // because this step is not part of the test.
    Model().SetGraphSelection(GraphType::Range, GraphColor::Color, GraphAlignment::Vertical);
    m_log.Clear();
    Model().SetGraphParameters(3, 2.0f, 20.0f, 0, 27000, -5.0f, 5.0f, -5.0f, 5.0f, 0, 0, 1);
    // The legend drops the decimals while the log entry and the value label keep two of them.
    EXPECT_EQ(Text(PanelControl::LegendMin), QStringLiteral("2 m"));
    EXPECT_EQ(Text(PanelControl::LegendMax), QStringLiteral("20 m"));
    EXPECT_EQ(m_log.LevelOf("Range graph range changed --> 2.00m..20.00m"), LogLevel::Info);
    // One entry in all: the intensity limits and widths were passed again with unchanged values
    // and are not reported.
    EXPECT_EQ(m_log.Entries().size(), 1u);
    EXPECT_EQ(Text(PanelControl::GraphRange), QStringLiteral("2.00 ... 20.00"));
}

TEST_F(ControlDlgTest, RangeChangeWithProfileGraphsLogsOnlyWithIntensityGraphsNothing)
{
    Load(); // profile graphs by default
    Find<QLabel>(PanelControl::LegendMin)->setText(QStringLiteral("min-marker"));
    Model().SetGraphParameters(3, 2.0f, 20.0f, 0, 27000, -5.0f, 5.0f, -5.0f, 5.0f, 0, 0, 1);
    EXPECT_EQ(m_log.Count("Profile graph range changed --> 2.00m..20.00m"), 1);
    // With profile graphs the legend shows intensity, so a new range must not write metres into
    // it.
    EXPECT_EQ(Text(PanelControl::LegendMin), QStringLiteral("min-marker"));

    Model().SetGraphSelection(GraphType::Intensity, GraphColor::Color, GraphAlignment::Vertical);
    m_log.Clear();
    // A range different from the last one, so that the empty log is due to the graph type and not
    // to unchanged values.
    Model().SetGraphParameters(3, 3.0f, 30.0f, 0, 27000, -5.0f, 5.0f, -5.0f, 5.0f, 0, 0, 1);
    EXPECT_TRUE(m_log.Entries().empty());
}

TEST_F(ControlDlgTest, IntensityLimitsShowInPercent)
{
    Load();
    // Intensities run from 0 to 27000, so 13500 is 13500 / 27000 = 50 percent.
    Model().SetGraphParameters(3, 1.5f, 10.0f, 13500, 27000, -5.0f, 5.0f, -5.0f, 5.0f, 0, 0, 1);
    EXPECT_EQ(Text(PanelControl::LegendMin), QStringLiteral("50%"));
    EXPECT_EQ(Text(PanelControl::LegendMax), QStringLiteral("100%"));
    EXPECT_EQ(Text(PanelControl::GraphIntensity), QStringLiteral("50 ... 100 %"));
    EXPECT_EQ(m_log.Count("Intensity graph range changed --> 50%..100%"), 1);
    Model().SetGraphParameters(3, 1.5f, 10.0f, 0, 27000, -5.0f, 5.0f, -5.0f, 5.0f, 0, 0, 1);
    EXPECT_EQ(Text(PanelControl::LegendMin), QStringLiteral("0%"));
    EXPECT_EQ(Text(PanelControl::LegendMax), QStringLiteral("100%"));
    EXPECT_EQ(Text(PanelControl::GraphIntensity), QStringLiteral("0 ... 100 %"));
}

TEST_F(ControlDlgTest, WidthChangesReportPerHead)
{
    Load();
    Model().SetGraphSelection(GraphType::Range, GraphColor::Color, GraphAlignment::Vertical);
    m_log.Clear();
    // Both heads change in one call, and each gets its own log entry. They share the two legend
    // labels, though, so the texts there belong to the head handled last.
    Model().SetGraphParameters(3, 1.5f, 10.0f, 0, 27000, -4.0f, 6.0f, -3.5f, 3.25f, 0, 0, 1);
    EXPECT_EQ(m_log.Count("Lidar 1 Range graph width changed --> -4.00m..6.00m"), 1);
    EXPECT_EQ(m_log.Count("Lidar 2 Range graph width changed --> -3.50m..3.25m"), 1);
    // Head 2's labels were written last.
    EXPECT_EQ(Text(PanelControl::LegendMin), QStringLiteral("-3.50 m"));
    EXPECT_EQ(Text(PanelControl::LegendMax), QStringLiteral("3.25 m"));
    EXPECT_EQ(Text(PanelControl::Head1Width), QStringLiteral("-4.00 ... 6.00"));
    EXPECT_EQ(Text(PanelControl::Head2Width), QStringLiteral("-3.50 ... 3.25"));
}

TEST_F(ControlDlgTest, GraphSelectionStoresAppliesAndShowsLegend)
{
    Load();
    Find<QCheckBox>(PanelControl::DebugMessages)
        ->click(); // debug messages: the selection messages appear
    m_main.Clear();
    m_log.Clear();
    Model().SetGraphSelection(GraphType::Range, GraphColor::Gray, GraphAlignment::Horizontal);
    // Preset to values other than the expected ones, so that each of the three must really be
    // written by the getter.
    GraphType eType = GraphType::Profile;
    GraphColor eColor = GraphColor::Color;
    GraphAlignment eAlignment = GraphAlignment::Vertical;
    Model().Settings().GetGraphSelection(eType, eColor, eAlignment);
    EXPECT_EQ(eType, GraphType::Range);
    EXPECT_EQ(eColor, GraphColor::Gray);
    EXPECT_EQ(eAlignment, GraphAlignment::Horizontal);
    EXPECT_EQ(Text(PanelControl::LegendMin), QStringLiteral("1.5 m"));
    EXPECT_EQ(Text(PanelControl::LegendMax), QStringLiteral("10.0 m"));
    EXPECT_TRUE(Shown(PanelControl::GrayBar));
    EXPECT_FALSE(Shown(PanelControl::ColorBar));
    // The displays are locked while they take the new settings and are unlocked at the end; the
    // window's size is applied in between.
    const std::vector<std::string> expected = {"LockDisplays()", "ApplyWindowSize()",
                                               "UnlockDisplays()"};
    EXPECT_EQ(m_main.Calls(), expected);
    EXPECT_EQ(m_log.Count(std::string(texts::RANGE_GRAPHS_SELECTED)), 1);
    EXPECT_EQ(m_log.Count(std::string(texts::GRAY_SCALE_SELECTED)), 1);
    EXPECT_EQ(m_log.Count(std::string(texts::HORIZONTAL_GRAPHS_SELECTED)), 1);

    Model().SetGraphSelection(GraphType::Profile, GraphColor::Color, GraphAlignment::Vertical);
    EXPECT_TRUE(Shown(PanelControl::ColorBar));
    EXPECT_FALSE(Shown(PanelControl::GrayBar));
    // Back to percent, because profile graphs use the intensity scale for their colours.
    EXPECT_EQ(Text(PanelControl::LegendMin), QStringLiteral("0%"));
    EXPECT_EQ(m_log.Count(std::string(texts::PROFILE_DISPLAYS_SELECTED)), 1);
    EXPECT_EQ(m_log.Count(std::string(texts::COLOR_SCALE_SELECTED)), 1);
    EXPECT_EQ(m_log.Count(std::string(texts::VERTICAL_GRAPHS_SELECTED)), 1);
    EXPECT_EQ(Model().Settings().GetGraphType(), GraphType::Profile);
    EXPECT_EQ(Model().Settings().GetGraphColor(), GraphColor::Color);
    EXPECT_EQ(Model().Settings().GetGraphAlignment(), GraphAlignment::Vertical);
}

TEST_F(ControlDlgTest, GraphSelectionWithoutDebugMessagesLogsNothing)
{
    Load();
    Model().SetGraphSelection(GraphType::Intensity, GraphColor::Gray, GraphAlignment::Horizontal);
    EXPECT_TRUE(m_log.Entries().empty());
}

TEST_F(ControlDlgTest, GraphDialogEndRefreshesProfileLabelsAndTitles)
{
    Load();
    // The filter is switched on with the value 250, and 4 points per LOS are set. These two labels
    // are not checked until the dialog has ended.
    Model().SetGraphParameters(3, 1.5f, 10.0f, 0, 27000, -5.0f, 5.0f, -5.0f, 5.0f, 1, 250, 4);
    Model().AfterGraphParametersDialog(true);
    EXPECT_EQ(Text(PanelControl::IntensityFilter), QStringLiteral("250"));
    EXPECT_EQ(Text(PanelControl::ProfilePoints), QStringLiteral("4"));
    EXPECT_EQ(m_main.Count("UpdateGraphTitles()"), 1);
    Model().AfterGraphParametersDialog(false);
    // The titles are refreshed after a cancelled dialog too, so the count goes up both times.
    EXPECT_EQ(m_main.Count("UpdateGraphTitles()"), 2);
}

TEST_F(ControlDlgTest, DisplayGraphSettingsCarryEachHeadsWidth)
{
    Load();
    Model().SetGraphParameters(4, 2.0f, 20.0f, 100, 20000, -4.0f, 6.0f, -3.0f, 3.0f, 1, 7, 2);
    const GraphSettings head1 = Model().Settings().GetDisplayGraphSettings(1);
    // The two sets differ in their left and right edge. The remaining checks look at head 1 alone.
    const GraphSettings head2 = Model().Settings().GetDisplayGraphSettings(2);
    EXPECT_EQ(head1.eGraphType, GraphType::Profile);
    EXPECT_EQ(head1.eGraphAlignment, GraphAlignment::Vertical);
    EXPECT_EQ(head1.eGraphColor, GraphColor::Color);
    EXPECT_EQ(head1.nProfilePointSize, 4);
    EXPECT_EQ(head1.fMinGraphRange, 2.0f);
    EXPECT_EQ(head1.fMaxGraphRange, 20.0f);
    EXPECT_EQ(head1.nMinIntensity, 100);
    EXPECT_EQ(head1.nMaxIntensity, 20000);
    EXPECT_EQ(head1.fGraphLeft, -4.0f);
    EXPECT_EQ(head1.fGraphRight, 6.0f);
    EXPECT_EQ(head2.fGraphLeft, -3.0f);
    EXPECT_EQ(head2.fGraphRight, 3.0f);
    EXPECT_EQ(head1.bEnableIntensityFilter, 1);
    EXPECT_EQ(head1.nIntensityFilter, 7);
    EXPECT_EQ(head1.nProfilePointsPerLos, 2);
}

// --- The panel and the displays ----------------------------------------------------------

namespace
{

// Adds two real displays to the fixture, for tests that have to see what arrives in them and not
// just which calls were made.
class ControlDlgDisplayTest : public ControlDlgTest
{
protected:
    void SetUp() override
    {
        ControlDlgTest::SetUp();
        m_pDisplay1 = std::make_unique<DisplayDlg>(1, nullptr, nullptr);
        m_pDisplay2 = std::make_unique<DisplayDlg>(2, nullptr, nullptr);
        m_main.m_pDisplay1 = m_pDisplay1.get();
        m_main.m_pDisplay2 = m_pDisplay2.get();
        // Loading comes after the displays are known to the main window, so they receive the
        // settings and flags of the configuration like in the running program.
        Load();
    }
    void TearDown() override
    {
        // The panel goes first because it reaches the displays through the main window. The
        // pointers are then cleared before the displays are deleted, so the recorder is not left
        // with dangling ones. The base class resets the panel again, which does nothing on an
        // empty pointer.
        m_pPanel.reset();
        m_main.m_pDisplay1 = nullptr;
        m_main.m_pDisplay2 = nullptr;
        m_pDisplay1.reset();
        m_pDisplay2.reset();
        ControlDlgTest::TearDown();
    }

    std::unique_ptr<DisplayDlg> m_pDisplay1;
    std::unique_ptr<DisplayDlg> m_pDisplay2;
};

} // namespace

TEST_F(ControlDlgDisplayTest, ApplyingGraphParametersGivesEachDisplayItsHeadsWidth)
{
    Model().SetGraphParameters(4, 2.0f, 20.0f, 2700, 24300, -4.0f, 6.0f, -3.0f, 3.0f, 1, 9, 1);
    // The displays learn of new values through this call: SetGraphParameters() alone stores them
    // and refreshes labels without telling the displays.
    Model().SetGraphSelection(GraphType::Range, GraphColor::Gray, GraphAlignment::Horizontal);
    const GraphSettings settings1 = m_pDisplay1->GetGraphSettings();
    const GraphSettings settings2 = m_pDisplay2->GetGraphSettings();
    EXPECT_EQ(settings1.eGraphType, GraphType::Range);
    EXPECT_EQ(settings1.eGraphColor, GraphColor::Gray);
    EXPECT_EQ(settings1.eGraphAlignment, GraphAlignment::Horizontal);
    EXPECT_EQ(settings1.nProfilePointSize, 4);
    EXPECT_EQ(settings1.fMinGraphRange, 2.0f);
    EXPECT_EQ(settings1.fMaxGraphRange, 20.0f);
    EXPECT_EQ(settings1.nMinIntensity, 2700);
    EXPECT_EQ(settings1.nMaxIntensity, 24300);
    EXPECT_EQ(settings1.fGraphLeft, -4.0f);
    EXPECT_EQ(settings1.fGraphRight, 6.0f);
    EXPECT_EQ(settings1.bEnableIntensityFilter, 1);
    EXPECT_EQ(settings1.nIntensityFilter, 9);
    // Head 2 gets its own edges, -3 to 3, while the intensity limit below is common to both heads.
    EXPECT_EQ(settings2.fGraphLeft, -3.0f);
    EXPECT_EQ(settings2.fGraphRight, 3.0f);
    EXPECT_EQ(settings2.nMaxIntensity, 24300);
}

// Choosing the colour scale in the dialog reaches the displays at once.
TEST_F(ControlDlgDisplayTest, ColourScaleReachesBothDisplaysWhenConfirmed)
{
    Model().SetGraphSelection(GraphType::Intensity, GraphColor::Gray, GraphAlignment::Vertical);
    // Makes sure that the gray scale really arrived, or the later check for colour would prove
    // nothing.
    ASSERT_EQ(m_pDisplay1->GetGraphSettings().eGraphColor, GraphColor::Gray);
    Model().SetGraphParameters(3, 1.5f, 10.0f, 0, 27000, -5.0f, 5.0f, -5.0f, 5.0f, 0, 0, 1);
    Model().SetGraphSelection(GraphType::Intensity, GraphColor::Color, GraphAlignment::Vertical);
    EXPECT_EQ(m_pDisplay1->GetGraphSettings().eGraphColor, GraphColor::Color);
    EXPECT_EQ(m_pDisplay2->GetGraphSettings().eGraphColor, GraphColor::Color);
    EXPECT_TRUE(Shown(PanelControl::ColorBar));
    EXPECT_FALSE(Shown(PanelControl::GrayBar));
}

TEST_F(ControlDlgDisplayTest, OptionBoxesReachBothDisplays)
{
    Find<QCheckBox>(PanelControl::PixelFill)->click();
    Find<QCheckBox>(PanelControl::GraphXY)->click(); // checked by default: now cleared
    Find<QCheckBox>(PanelControl::DebugMessages)->click();
    for (DisplayDlg* pDisplay : {m_pDisplay1.get(), m_pDisplay2.get()})
    {
        // Held while its core is read, because the core can also be used outside this thread.
        DisplayHold hold(*pDisplay);
        EXPECT_TRUE(pDisplay->GetCore().IsPixelFill());
        EXPECT_FALSE(pDisplay->GetCore().IsGraphXY());
        EXPECT_TRUE(pDisplay->GetCore().IsDebugMessages());
    }
    // Clearing the XY box is reported as well, unlike clearing "Auto Connect", which leaves no
    // second enabled text.
    EXPECT_EQ(m_log.Count("Graph XY disabled"), 1);
}

TEST_F(ControlDlgDisplayTest, LiveResumesTimerRedrawAndTitlesTheDisplays)
{
    // Stops the redraw first, so that the flag checked below must have been set by going live and
    // not by the initial state.
    m_pDisplay1->StopGraph();
    m_pDisplay2->StopGraph();
    // A foreign title, to prove that the click writes it anew. Display 2 is checked against its
    // own number.
    m_pDisplay1->setWindowTitle(QStringLiteral("old"));
    Find<QRadioButton>(PanelControl::Live)->click();
    for (DisplayDlg* pDisplay : {m_pDisplay1.get(), m_pDisplay2.get()})
    {
        DisplayHold hold(*pDisplay);
        EXPECT_TRUE(pDisplay->GetCore().IsTimerRedraw());
    }
    EXPECT_EQ(m_pDisplay1->windowTitle(), QStringLiteral("LIDAR 1 SENSOR"));
    EXPECT_EQ(m_pDisplay2->windowTitle(), QStringLiteral("LIDAR 2 SENSOR"));
}

TEST_F(ControlDlgDisplayTest, LoadingHandsTheDebugFlagToTheDisplays)
{
    // Debug messages are off by default, so a flag that reaches the display can only come from
    // this file.
    ConfigurationSettings settings = MakeDefaultSettings();
    settings.bDebugMessages = true;
    ASSERT_EQ(WriteConfigFile(m_strConfigFile, MakeConfigRecord(settings)),
              ConfigWriteResult::Written);
    Model().LoadConfiguration();
    m_pDisplay2->LockDisplay();
    EXPECT_TRUE(m_pDisplay2->GetCore().IsDebugMessages());
}

// Only "Enable Pixel Fill", "Enable XY Graph" and a mode change clear the graphs; "Auto
// Connect", "Auto Archive" and "Enable Debug Msg" leave what they show.
TEST_F(ControlDlgDisplayTest, OnlyTheDrawingBoxesClearTheGraphs)
{
    struct Case
    {
        PanelControl eControl;
        // Whether a click on the box must lock the displays and start them on fresh pictures.
        bool bClears;
    } cases[] = {{PanelControl::AutoConnect, false},
                 {PanelControl::AutoArchive, false},
                 {PanelControl::DebugMessages, false},
                 {PanelControl::PixelFill, true},
                 {PanelControl::GraphXY, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(ControlText(c.eControl));
        // The serial is taken anew for each box, because the boxes before it may have raised it. A
        // higher number after the click means that the display was given a new picture.
        const uint64_t nSerial1 = m_pDisplay1->GetFrameExchange().GetSerial();
        const uint64_t nSerial2 = m_pDisplay2->GetFrameExchange().GetSerial();
        m_main.Clear();
        // Each box is clicked once and so changes from whatever state it had; the outcome must not
        // depend on ticking or clearing.
        Find<QCheckBox>(c.eControl)->click();
        EXPECT_EQ(m_main.Count("LockDisplays()"), c.bClears ? 1 : 0);
        EXPECT_EQ(m_pDisplay1->GetFrameExchange().GetSerial() > nSerial1, c.bClears);
        EXPECT_EQ(m_pDisplay2->GetFrameExchange().GetSerial() > nSerial2, c.bClears);
    }
}

// --- Archive switch, lamps, keys, a pending stop, size buttons --------------------------------

TEST_F(ControlDlgTest, AutoArchiveBoxSwitchesArchivingAndTheLamp)
{
    Load();
    Led* pLamp = Find<Led>(PanelControl::ArchiveLamp);
    QCheckBox* pBox = Find<QCheckBox>(PanelControl::AutoArchive);
    ASSERT_TRUE(pBox->isChecked());
    pBox->click(); // unticked
    EXPECT_EQ(m_main.Calls(), (std::vector<std::string>{"SetArchive(0)"}));
    EXPECT_EQ(m_log.Count("Auto-archive disabled"), 1);
    // Goes through the current slot to the resource number, so the test checks the colour the
    // operator sees and not the slot that holds it.
    EXPECT_EQ(pLamp->GetSlotResource(pLamp->GetState()), IDB_LAMP_RED);
    m_main.Clear();
    pBox->click(); // ticked
    EXPECT_EQ(m_main.Calls(), (std::vector<std::string>{"SetArchive(1)"}));
    EXPECT_EQ(pLamp->GetSlotResource(pLamp->GetState()), IDB_LAMP_GREEN);
    // A stopped scan suspends archiving: amber.
    Find<QPushButton>(PanelControl::StartScan)->click();
    // The first click starts the scan and the second stops it, which suspends archiving without
    // switching it off. The tooltip puts this third state into words.
    Find<QPushButton>(PanelControl::StartScan)->click();
    EXPECT_EQ(pLamp->GetSlotResource(pLamp->GetState()), IDB_LAMP_YELLOW);
    EXPECT_EQ(pLamp->toolTip(), QStringLiteral("Archiving suspended"));
}

TEST_F(ControlDlgTest, LiveWithAutoArchiveUntickedLeavesArchivingOff)
{
    Load();
    Find<QRadioButton>(PanelControl::Replay)->click();
    // The box is changed in replay mode, where it just stores the option. Going live afterwards
    // has to respect it.
    Find<QCheckBox>(PanelControl::AutoArchive)->click(); // unticked in replay: nothing switches yet
    m_main.Clear();
    Find<QRadioButton>(PanelControl::Live)->click();
    EXPECT_EQ(m_main.Count("SetArchive(1)"), 0);
    EXPECT_FALSE(m_main.IsArchiveEnabled());
    Led* pLamp = Find<Led>(PanelControl::ArchiveLamp);
    EXPECT_EQ(pLamp->GetSlotResource(pLamp->GetState()), IDB_LAMP_RED);
}

TEST_F(ControlDlgTest, LampsOfAHeadNotSelectedAreGray)
{
    Load();
    // Head 1 is selected and head 2 is not, so head 2's links are expected to be down.
    Model().Settings().SetConnectFlags(true, false);
    for (Indicator eIndicator : {Indicator::Head1Comm, Indicator::Head2Comm, Indicator::Head1Pps,
                                 Indicator::Head2Pps, Indicator::Head2Zda, Indicator::Head2Ctd})
    {
        // The same "down" goes to lamps of both heads. Gray against red below shows that the
        // selection decides how it is displayed.
        m_pPanel->SetConnectionLed(eIndicator, false);
    }
    for (PanelControl eControl : {PanelControl::Head2CommLamp, PanelControl::Head2PpsLamp,
                                  PanelControl::Head2ZdaLamp, PanelControl::Head2CtdLamp}) // head 2
    {
        Led* pLed = Find<Led>(eControl);
        EXPECT_EQ(pLed->GetSlotResource(pLed->GetState()), IDB_LAMP_GRAY) << ControlText(eControl);
    }
    for (PanelControl eControl :
         {PanelControl::Head1CommLamp, PanelControl::Head1PpsLamp}) // head 1, selected and down
    {
        Led* pLed = Find<Led>(eControl);
        EXPECT_EQ(pLed->GetSlotResource(pLed->GetState()), IDB_LAMP_RED) << ControlText(eControl);
    }
}

// Space, Enter and the arrow keys never press "Start Scan", "ESTOP" or the mode radios; they
// never take the focus, and a key sent to them straight is dropped. The mouse still works.
TEST_F(ControlDlgTest, KeysNeverPressTheScanButtonsOrTheModeRadios)
{
    Load();
    // The panel is shown so that key presses are delivered as in real use.
    m_pPanel->show();
    for (PanelControl eControl : {PanelControl::StartScan, PanelControl::EmergencyStop,
                                  PanelControl::Live, PanelControl::Replay})
    {
        SCOPED_TRACE(ControlText(eControl));
        QWidget* pControl = Find<QWidget>(eControl);
        EXPECT_EQ(pControl->focusPolicy(), Qt::NoFocus);
        for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Left,
                            Qt::Key_Right, Qt::Key_Up, Qt::Key_Down})
        {
            // The key goes straight to the control, past the focus, so this covers more than the
            // focus policy checked above.
            QTest::keyClick(pControl, key);
        }
        EXPECT_TRUE(m_main.Calls().empty());
        EXPECT_FALSE(Model().Scan().IsScanning());
        // The checks come after all seven keys for a control, so a key that switched something and
        // one that switched it back would still leave calls behind.
        EXPECT_EQ(Model().Settings().GetOperationMode(), OperationMode::Live);
    }
    QTest::mouseClick(Find<QPushButton>(PanelControl::StartScan), Qt::LeftButton);
    EXPECT_TRUE(Model().Scan().IsScanning());
}

TEST_F(ControlDlgTest, StopPendingIsShownUntilTheStopReachedEveryHead)
{
    Load();
    QPushButton* pStart = Find<QPushButton>(PanelControl::StartScan);
    pStart->click();
    m_main.m_bStopPending.store(true); // a head's link is down
    pStart->click();
    EXPECT_FALSE(Model().Scan().IsScanning());
    EXPECT_EQ(pStart->text(), QString::fromLatin1(ControlDlg::STOP_PENDING_TEXT));
    // A blink tick while the stop is pending must leave the text alone. After the flag has been
    // cleared, the next tick removes the text and brings back the start picture.
    m_pPanel->OnTimer(2);
    EXPECT_EQ(pStart->text(), QString::fromLatin1(ControlDlg::STOP_PENDING_TEXT));
    m_main.m_bStopPending.store(false);
    m_pPanel->OnTimer(2);
    EXPECT_TRUE(pStart->text().isEmpty());
    EXPECT_EQ(Picture(PanelControl::StartScan), IDB_START_SCAN);
}

// The size buttons say what they do, are big enough to hit, and stand beside every other
// control at every width from the minimum up; the groups are never cut off but scroll where the
// panel is narrower than they are, each with its whole title, and only then is the panel higher
// than its strip.
TEST_F(ControlDlgTest, SizeButtonsAndTitlesAtEveryWidth)
{
    Load();
    // The expected tooltips; the same map serves below as the list of size buttons.
    const std::map<PanelControl, QString> tips = {
        {PanelControl::Shrink, "Shrink"},     {PanelControl::Grow, "Grow"},
        {PanelControl::Minimise, "Minimise"}, {PanelControl::Maximise, "Maximise"},
        {PanelControl::Restore, "Restore"},   {PanelControl::Close, "Close the console"}};
    for (const auto& [eButton, strTip] : tips)
    {
        QPushButton* pButton = Find<QPushButton>(eButton);
        EXPECT_EQ(pButton->toolTip(), strTip);
        EXPECT_GE(pButton->width(), 20);
        EXPECT_GE(pButton->height(), 20);
    }
    auto* pScroll = m_pPanel->findChild<QScrollArea*>();
    ASSERT_NE(pScroll, nullptr);
    // From the width of the shrunken window, 510 pixels, up to a full screen of 1920.
    for (int nWidth : {510, 640, 800, 1024, 1280, 1600, 1920})
    {
        SCOPED_TRACE(nWidth);
        // The height is asked for first, because it depends on the width: a panel that has to
        // scroll needs room for the scroll bar.
        const int nHeight = m_pPanel->HeightForWidth(nWidth);
        m_pPanel->PlacePanel(0, 0, nWidth, nHeight);
        std::vector<QRect> buttons;
        for (const auto& entry : tips)
        {
            QPushButton* pButton = Find<QPushButton>(entry.first);
            // "Restore" is hidden as long as the window has its normal size, and its place does
            // not count then.
            if (!pButton->isHidden())
            {
                EXPECT_LE(pButton->geometry().right(), nWidth - 1);
                EXPECT_LE(pButton->geometry().bottom(), 159);
                for (const QRect& other : buttons)
                {
                    // Each button is compared with those placed before it, so every pair is
                    // checked once.
                    EXPECT_FALSE(other.intersects(pButton->geometry()));
                }
                buttons.push_back(pButton->geometry());
            }
        }
        // The groups' area, with its scroll bar, lies beside the size buttons.
        for (const QRect& button : buttons)
        {
            EXPECT_FALSE(pScroll->geometry().intersects(button));
        }
        EXPECT_LE(pScroll->geometry().right(), nWidth - 1);
        // A maximum above 0 means that the groups are wider than the area that shows them.
        const bool bScrolls = pScroll->horizontalScrollBar()->maximum() > 0;
        // Ties the two together in both directions: a scrolling panel is higher than 160 and one
        // that fits is exactly as high as its strip.
        EXPECT_EQ(nHeight > 160, bScrolls);
        EXPECT_GE(nHeight, 160);
        for (QGroupBox* pGroup : m_pPanel->findChildren<QGroupBox*>())
        {
            const QString strTitle = pGroup->title();
            // A shortened title would end in an ellipsis, written either as one character or as
            // three dots.
            EXPECT_FALSE(strTitle.endsWith(QString::fromUtf8("\u2026")) ||
                         strTitle.endsWith(QStringLiteral("...")))
                << strTitle.toStdString();
            // Measured in the group's own font, so the title fits even where that font is wider
            // than usual.
            EXPECT_LE(QFontMetrics(pGroup->font()).horizontalAdvance(strTitle), pGroup->width());
            EXPECT_TRUE(pGroup->toolTip().isEmpty()) << strTitle.toStdString();
        }
    }
    // In both cases the panel is 20 pixels narrower than its window. The groups fit at 1708 pixels
    // but have to scroll at 1260.
    EXPECT_EQ(m_pPanel->HeightForWidth(1708), 160); // the panel of a 1728-pixel window
    EXPECT_GT(m_pPanel->HeightForWidth(1260), 160); // of a 1280-pixel one
}
