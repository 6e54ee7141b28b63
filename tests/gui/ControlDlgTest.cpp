// The control panel through its widgets, with a main window stand-in that records every call.

#include "app/qt/ControlDlg.h"
#include "app/ConfigRecord.h"
#include "app/Configuration.h"
#include "dialogs/CLed.h"
#include "dialogs/CPathLabel.h"
#include "dialogs/PanelPictures.h"
#include "display/GraphSettings.h"
#include "protocol/TimeStamp.h"
#include "tests/gui/ControlDlgTestSupport.h"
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

class ControlDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pchTemplate[] = "/tmp/nerio_panel_XXXXXX";
        m_home = ::mkdtemp(pchTemplate);
        const char* pchHome = std::getenv("HOME");
        m_bHadHome = pchHome != nullptr;
        m_strOldHome = m_bHadHome ? pchHome : "";
        ::setenv("HOME", m_home.c_str(), 1);
        m_strConfigFile = (m_home / "Nerio_Gui.cfg").string();
        m_pPanel = MakePanel();
        m_pPanel->InitDialog();
    }

    void TearDown() override
    {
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

    std::unique_ptr<ControlDlg> MakePanel(PanelTiming timing = QuietTiming())
    {
        // Each panel shows a model of its own, kept by the fixture until the end of the test.
        m_models.push_back(std::make_unique<ConsoleModel>());
        auto pPanel = std::make_unique<ControlDlg>(*m_models.back(), nullptr, timing, &m_tone);
        pPanel->SetMainWindow(&m_main);
        pPanel->SetLog(&m_log);
        pPanel->SetConfigurationFile(m_strConfigFile);
        pPanel->SetMessageBox([](const QString&) {});
        return pPanel;
    }

    void Load()
    {
        m_pPanel->LoadConfiguration();
        m_main.Clear();
        m_log.Clear();
    }

    template <typename T> T* Find(const char* pchId) const
    {
        T* pWidget = m_pPanel->findChild<T*>(QString::fromLatin1(pchId));
        EXPECT_NE(pWidget, nullptr) << "control " << pchId;
        return pWidget;
    }
    QString Text(const char* pchId) const { return Find<QLabel>(pchId)->text(); }
    bool Shown(const char* pchId) const { return !Find<QWidget>(pchId)->isHidden(); }
    bool Usable(const char* pchId) const
    {
        QWidget* pWidget = Find<QWidget>(pchId);
        return !pWidget->isHidden() && pWidget->isEnabled();
    }
    int Picture(const char* pchId) const
    {
        return Find<QPushButton>(pchId)->property("picture").toInt();
    }

    // A replay file of nBytes bytes, chosen with "Replay File...".
    std::filesystem::path ChooseReplayFile(int nBytes = 1000)
    {
        const std::filesystem::path file = m_home / "dive.raa";
        {
            std::ofstream out(file, std::ios::binary);
            out << std::string(static_cast<size_t>(nBytes), 'x');
        }
        m_pPanel->SetReplayFileChooser([file] { return QString::fromStdString(file.string()); });
        Find<QPushButton>("1032")->click();
        return file;
    }

    // Every control's visibility and enabled state, by object name.
    std::map<QString, std::pair<bool, bool>> ControlStates() const
    {
        std::map<QString, std::pair<bool, bool>> states;
        for (QWidget* pWidget : m_pPanel->findChildren<QWidget*>())
        {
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
    std::vector<std::unique_ptr<ConsoleModel>> m_models;
    std::unique_ptr<ControlDlg> m_pPanel;
};

} // namespace

// --- Layout ------------------------------------------------------------------------------

TEST_F(ControlDlgTest, EveryControlOfTheTemplateIsFoundByItsId)
{
    for (const char* pchId :
         {"1080", "1085", "1083", "1040", "1041", "1132", "1126", "1123", "1122", "1124", "1125",
          "1030", "1031", "1051", "1052", "1072", "1023", "1241", "1020", "1019", "1013", "1024",
          "1026", "1025", "1027", "1028", "1029", "1077", "1106", "1139", "1107", "1109", "1105",
          "1103", "1089", "1127", "1128", "1130", "1131", "1129", "1138", "1087", "1088", "148",
          "173",  "1006", "1054", "1055", "1146", "1147", "1148", "1149", "1049", "1071", "1076",
          "1079", "1145", "1032", "1050", "1067", "1084", "1064", "1065", "1066", "1056", "1034",
          "1035", "1036", "1037", "1057", "1047"})
    {
        EXPECT_NE(m_pPanel->findChild<QWidget*>(QString::fromLatin1(pchId)), nullptr) << pchId;
    }
    EXPECT_EQ(m_pPanel->windowTitle(), QStringLiteral("Control"));
}

// Enter must never act on a survey: no push button of the panel takes it.
TEST_F(ControlDlgTest, NoButtonIsDefaultOrAutoDefault)
{
    const QList<QPushButton*> buttons = m_pPanel->findChildren<QPushButton*>();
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
        EXPECT_LE(pWidget->mapTo(m_pPanel.get(), QPoint(0, pWidget->height() - 1)).y(), 159)
            << strName.toStdString();
    }
}

// The replay controls lie below the strip in the template and share the archive rectangle
// once initialised.
TEST_F(ControlDlgTest, InitialisationMovesReplayControlsUpIntoTheArchiveRectangle)
{
    auto pFresh = MakePanel();
    const int nBefore = pFresh->findChild<QWidget*>(QStringLiteral("1064"))->y();
    pFresh->InitDialog();
    const int nAfter = pFresh->findChild<QWidget*>(QStringLiteral("1064"))->y();
    EXPECT_EQ(nBefore - nAfter, ControlDlg::REPLAY_CONTROLS_OFFSET_PX);
    const QRect archive = pFresh->findChild<QWidget*>(QStringLiteral("1054"))->geometry();
    for (const char* pchId : {"1032", "1050", "1067", "1084", "1064", "1065", "1066"})
    {
        EXPECT_TRUE(
            archive.contains(pFresh->findChild<QWidget*>(QString::fromLatin1(pchId))->geometry()))
            << pchId;
    }
}

// The main window holds the panel as a child at the rectangle of its layout.
TEST_F(ControlDlgTest, PlacePanelMovesSizesAndShows)
{
    QWidget mainWindow;
    mainWindow.resize(1728, 936);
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
    m_pPanel->PlacePanel(0, 0, 510, 160);
    for (const char* pchId : {"1132", "1126", "1123", "1122", "1124", "1125"})
    {
        const QRect button = Find<QWidget>(pchId)->geometry();
        EXPECT_GE(button.left(), 0) << pchId;
        EXPECT_LE(button.right(), 509) << pchId;
    }
    EXPECT_FALSE(Shown("1047")); // no room for the logo beside the groups
    m_pPanel->PlacePanel(0, 0, 1728, 160);
    EXPECT_TRUE(Shown("1047"));
    EXPECT_LE(Find<QWidget>("1047")->geometry().right(), 1727);
    EXPECT_GT(Find<QWidget>("1047")->geometry().left(), Find<QWidget>("1056")->geometry().right());
    m_pPanel->setParent(nullptr);
}

// --- Initialisation and indicators -------------------------------------------------------

TEST_F(ControlDlgTest, InitialisationGivesIndicatorsTheirPictures)
{
    EXPECT_EQ(Find<CLed>("1051")->GetSlotResource(0), IDB_LAMP_GREEN);
    EXPECT_EQ(Find<CLed>("1052")->GetSlotResource(3), IDB_LAMP_BLUE);
    for (const char* pchId :
         {"1023", "1020", "1019", "1013", "1024", "1026", "1025", "1027", "1028", "1029"})
    {
        EXPECT_EQ(Find<CLed>(pchId)->GetSlotResource(0), IDB_LAMP_GREEN) << pchId;
        EXPECT_EQ(Find<CLed>(pchId)->GetSlotResource(1), IDB_LAMP_RED) << pchId;
    }
    EXPECT_EQ(Find<CLed>("1023")->GetState(), 1); // archive starts red
    EXPECT_EQ(Picture("1083"), IDB_ESTOP);
    EXPECT_EQ(Picture("1080"), IDB_START_SCAN);
    EXPECT_EQ(Picture("1085"), IDB_LASER_OFF);
    QSlider* pSlider = Find<QSlider>("1084");
    EXPECT_EQ(pSlider->minimum(), 0);
    EXPECT_EQ(pSlider->maximum(), 100);
    EXPECT_EQ(pSlider->value(), 0);
    EXPECT_EQ(pSlider->tickInterval(), 10);
    EXPECT_EQ(Find<QProgressBar>("1067")->maximum(), 100);
    EXPECT_TRUE(Text("1040").isEmpty());
    EXPECT_TRUE(Text("1041").isEmpty());
}

struct LedCase
{
    Indicator eIndicator;
    const char* pchId;
};

const LedCase LED_CASES[] = {
    {Indicator::Head1Comm, "1019"}, {Indicator::Head2Comm, "1013"}, {Indicator::Head1Pps, "1024"},
    {Indicator::Head1Zda, "1025"},  {Indicator::Head2Pps, "1026"},  {Indicator::Head2Zda, "1027"},
    {Indicator::SensorOk, "1020"},  {Indicator::Head1Ctd, "1028"},  {Indicator::Head2Ctd, "1029"}};

TEST_F(ControlDlgTest, ConnectionLedIndicatorMapsToItsLamp)
{
    for (const LedCase& c : LED_CASES)
    {
        SCOPED_TRACE(support::ToName(c.eIndicator));
        m_pPanel->SetConnectionLed(c.eIndicator, true);
        EXPECT_EQ(Find<CLed>(c.pchId)->GetState(), 0);
        EXPECT_TRUE(Shown(c.pchId));
        m_pPanel->SetConnectionLed(c.eIndicator, false);
        EXPECT_EQ(Find<CLed>(c.pchId)->GetState(), 1);
    }
}

TEST_F(ControlDlgTest, ConnectionLedIndicatorChangesNoOtherLamp)
{
    for (const LedCase& c : LED_CASES)
        m_pPanel->SetConnectionLed(c.eIndicator, true);
    for (const LedCase& changed : LED_CASES)
    {
        SCOPED_TRACE(support::ToName(changed.eIndicator));
        m_pPanel->SetConnectionLed(changed.eIndicator, false);
        for (const LedCase& c : LED_CASES)
        {
            EXPECT_EQ(Find<CLed>(c.pchId)->GetState(), &c == &changed ? 1 : 0) << c.pchId;
        }
        m_pPanel->SetConnectionLed(changed.eIndicator, true);
    }
}

TEST_F(ControlDlgTest, SensorOkLampTurnsRed)
{
    m_pPanel->SetConnectionLed(Indicator::SensorOk, false);
    EXPECT_EQ(Find<CLed>("1020")->GetState(), 1);
    EXPECT_EQ(Find<CLed>("1020")->GetSlotResource(1), IDB_LAMP_RED);
}

TEST_F(ControlDlgTest, ConnectionLedBeforeInitialisationDoesNothing)
{
    auto pFresh = MakePanel();
    pFresh->SetConnectionLed(Indicator::SensorOk, false);
    EXPECT_EQ(pFresh->findChild<CLed*>(QStringLiteral("1020"))->GetState(), -1);
    pFresh->InitDialog();
    pFresh->SetConnectionLed(Indicator::SensorOk, false);
    EXPECT_EQ(pFresh->findChild<CLed*>(QStringLiteral("1020"))->GetState(), 1);
}

// --- Clocks ------------------------------------------------------------------------------

TEST_F(ControlDlgTest, ClockShowsTheFirstStampAtOnce)
{
    m_pPanel->ShowHeadTime(1, Stamp(14, 5, 9));
    EXPECT_EQ(Text("1040"), QStringLiteral("14:05:09"));
    m_pPanel->ShowHeadTime(2, Stamp(0, 0, 0));
    EXPECT_EQ(Text("1041"), QStringLiteral("00:00:00"));
}

// Two scan lines stamped within the same second change the clock once.
TEST_F(ControlDlgTest, ClockChangesOncePerSecond)
{
    m_pPanel->ShowHeadTime(1, Stamp(14, 5, 9, 100));
    Find<QLabel>("1040")->setText(QStringLiteral("marker"));
    m_pPanel->ShowHeadTime(1, Stamp(14, 5, 9, 900));
    EXPECT_EQ(Text("1040"), QStringLiteral("marker"));
    m_pPanel->ShowHeadTime(1, Stamp(14, 5, 10, 0));
    EXPECT_EQ(Text("1040"), QStringLiteral("14:05:10"));
    EXPECT_TRUE(Text("1041").isEmpty()); // head 2's clock is its own
}

TEST_F(ControlDlgTest, ClockOfUnknownHeadChangesNothing)
{
    m_pPanel->ShowHeadTime(0, Stamp(1, 2, 3));
    m_pPanel->ShowHeadTime(3, Stamp(1, 2, 3));
    EXPECT_TRUE(Text("1040").isEmpty());
    EXPECT_TRUE(Text("1041").isEmpty());
}

// A data thread's stamp is shown by the user-interface thread, never by the data thread.
TEST_F(ControlDlgTest, ClockFromWorkerThreadIsShownByTheUserInterfaceThread)
{
    std::thread worker([this] { m_pPanel->ShowHeadTime(2, Stamp(23, 59, 58)); });
    worker.join();
    EXPECT_TRUE(Text("1041").isEmpty());
    EXPECT_TRUE(WaitUntil([this] { return Text("1041") == QStringLiteral("23:59:58"); }));
}

// --- Scanning ----------------------------------------------------------------------------

TEST_F(ControlDlgTest, StartScanTwiceStartsThenStopsWithTheSameValues)
{
    Load();
    Find<QPushButton>("1080")->click();
    EXPECT_TRUE(m_pPanel->IsScanning());
    ASSERT_EQ(m_main.Requests().size(), 1u);
    EXPECT_EQ(m_main.Requests()[0].first, DEFAULT_START_REQUEST);
    EXPECT_EQ(m_main.Requests()[0].second, DEFAULT_START_REQUEST);
    EXPECT_EQ(Picture("1080"), IDB_RUNNING);
    EXPECT_EQ(Picture("1085"), IDB_LASER_WARNING);

    Find<QPushButton>("1080")->click();
    EXPECT_FALSE(m_pPanel->IsScanning());
    ASSERT_EQ(m_main.Requests().size(), 2u);
    Request stop = DEFAULT_START_REQUEST;
    stop[1] = 0x00;
    EXPECT_EQ(m_main.Requests()[1].first, stop);
    EXPECT_EQ(m_main.Requests()[1].second, stop);
    EXPECT_EQ(Picture("1080"), IDB_START_SCAN);
    EXPECT_EQ(Picture("1085"), IDB_LASER_OFF);

    // The stop goes out before archiving is suspended (closing the file may wait for the disk).
    const std::vector<std::string> expected = {"SuspendArchive(0)", "SendGuiConfig",
                                               "SendGuiConfig", "SuspendArchive(1)"};
    EXPECT_EQ(m_main.Calls(), expected);
}

TEST_F(ControlDlgTest, StartScanRaisesTheBeepRequest)
{
    Load();
    Find<QPushButton>("1080")->click();
    EXPECT_TRUE(WaitUntil([this] { return m_pPanel->GetBeeper().GetPatternCount() == 1; }));
    const auto tones = m_tone.Tones();
    ASSERT_EQ(tones.size(), 4u);
    EXPECT_EQ(tones[0].first, 2100);
}

TEST_F(ControlDlgTest, StartScanWhileNotReadyShowsWarningAndSendsNothing)
{
    Load();
    m_main.bSystemOK = false;
    ModalAnswer answer;
    Find<QPushButton>("1080")->click();
    EXPECT_TRUE(answer.WasAnswered());
    EXPECT_EQ(answer.Title(), QStringLiteral("WARNING"));
    EXPECT_FALSE(m_pPanel->IsScanning());
    EXPECT_TRUE(m_main.Calls().empty());
    EXPECT_EQ(Picture("1080"), IDB_START_SCAN);
}

// A running scan can always be stopped, even when the system dropped out meanwhile.
TEST_F(ControlDlgTest, StartScanWhileScanningStopsEvenWhenNotReady)
{
    Load();
    Find<QPushButton>("1080")->click();
    m_main.bSystemOK = false;
    m_main.Clear();
    ModalAnswer answer(nullptr, 300);
    Find<QPushButton>("1080")->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(answer.WasAnswered());
    EXPECT_FALSE(m_pPanel->IsScanning());
    ASSERT_EQ(m_main.Requests().size(), 1u);
    EXPECT_EQ(m_main.Requests()[0].first[1], 0x00);
}

// "ESTOP" while idle sends one emergency stop and one stop, both carrying the (zero) values
// of the last start.
TEST_F(ControlDlgTest, EmergencyStopWhileIdleSendsEstopThenStop)
{
    Load();
    Find<QPushButton>("1083")->click();
    const auto requests = m_main.Requests();
    ASSERT_EQ(requests.size(), 2u);
    Request estop{};
    estop[0] = 0x01;
    const Request stop{};
    EXPECT_EQ(requests[0].first, estop);
    EXPECT_EQ(requests[0].second, estop);
    EXPECT_EQ(requests[1].first, stop);
    EXPECT_EQ(requests[1].second, stop);
    EXPECT_FALSE(m_pPanel->IsScanning());
}

TEST_F(ControlDlgTest, EmergencyStopWhileScanningRepeatsTheStartValues)
{
    Load();
    Find<QPushButton>("1080")->click();
    m_main.Clear();
    Find<QPushButton>("1083")->click();
    const auto requests = m_main.Requests();
    ASSERT_EQ(requests.size(), 2u);
    Request estop = DEFAULT_START_REQUEST;
    estop[0] = 0x01;
    estop[1] = 0x01; // the emergency stop goes out before the scan state is reset
    Request stop = DEFAULT_START_REQUEST;
    stop[1] = 0x00;
    EXPECT_EQ(requests[0].first, estop);
    EXPECT_EQ(requests[1].first, stop);
    EXPECT_FALSE(m_pPanel->IsScanning());
    EXPECT_EQ(Picture("1080"), IDB_START_SCAN);
    // The next click starts again.
    Find<QPushButton>("1080")->click();
    EXPECT_TRUE(m_pPanel->IsScanning());
}

struct LaserCase
{
    uint16_t nLaserPower;
    uint8_t nCode;
};

TEST_F(ControlDlgTest, LaserPowerCodeOfEverySetting)
{
    Load();
    const LaserCase cases[] = {{0, 0},   {1, 1},   {2, 2},    {4, 4},     {100, 5},
                               {200, 6}, {400, 8}, {1000, 9}, {3000, 11}, {4000, 12}};
    for (const LaserCase& c : cases)
    {
        m_pPanel->SetSensorParameters(39.0f, 1.5f, 10.0f, c.nLaserPower, 400, 500, 1);
        m_main.Clear();
        Find<QPushButton>("1080")->click(); // start
        Find<QPushButton>("1080")->click(); // stop
        const auto requests = m_main.Requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].first[2], c.nCode) << c.nLaserPower;
        EXPECT_EQ(requests[1].first[2], c.nCode) << c.nLaserPower;
    }
}

TEST_F(ControlDlgTest, ScanRequestCarriesTheSensorSettings)
{
    Load();
    m_pPanel->SetSensorParameters(20.5f, 2.0f, 30.0f, 300, 1341, 2500, 5);
    Find<QPushButton>("1080")->click();
    const Request request = m_main.Requests().at(0).first;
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
    m_pPanel->OnTimer(2); // idle: nothing blinks
    EXPECT_EQ(Picture("1080"), IDB_START_SCAN);
    Find<QPushButton>("1080")->click();
    const bool bPhase = m_pPanel->GetBlinkPhase();
    m_pPanel->OnTimer(2);
    EXPECT_EQ(Picture("1080"), bPhase ? IDB_RUNNING : IDB_GREEN_FACE);
    EXPECT_EQ(Picture("1085"), bPhase ? IDB_LASER_WARNING : IDB_LASER_SIGN);
    m_pPanel->OnTimer(2);
    EXPECT_EQ(Picture("1080"), bPhase ? IDB_GREEN_FACE : IDB_RUNNING);
    EXPECT_EQ(Picture("1085"), bPhase ? IDB_LASER_SIGN : IDB_LASER_WARNING);
    EXPECT_EQ(m_pPanel->GetBlinkPhase(), bPhase);
}

TEST_F(ControlDlgTest, TimersRunOnTheirOwn)
{
    PanelTiming timing = QuietTiming();
    timing.nBlinkTimerMs = 10;
    timing.nProgressTimerMs = 10;
    m_pPanel = MakePanel(timing);
    m_pPanel->InitDialog();
    m_pPanel->LoadConfiguration();
    m_main.bReplayIdle = false;
    m_pPanel->OnReplay();
    ChooseReplayFile(1000);
    m_main.nReplayedBytes = 250;
    Find<QPushButton>("1064")->click(); // START: the file size is taken
    EXPECT_TRUE(WaitUntil([this] { return Find<QProgressBar>("1067")->value() == 25; }));
    m_pPanel->OnLive();
    Find<QPushButton>("1080")->click();
    const bool bPhase = m_pPanel->GetBlinkPhase();
    EXPECT_TRUE(WaitUntil([this, bPhase] { return m_pPanel->GetBlinkPhase() != bPhase; }));
}

// --- Operation mode ----------------------------------------------------------------------

TEST_F(ControlDlgTest, LoadedLiveModeShowsArchiveControls)
{
    Load();
    EXPECT_TRUE(Find<QRadioButton>("1030")->isChecked());
    EXPECT_FALSE(Find<QRadioButton>("1031")->isChecked());
    for (const char* pchId : {"1072", "1054", "1146", "1147", "1148", "1149", "1049", "1071",
                              "1076", "1079", "1051", "1023", "1145"})
    {
        EXPECT_TRUE(Shown(pchId)) << pchId;
    }
    for (const char* pchId : {"1146", "1147", "1148", "1149"})
    {
        EXPECT_TRUE(Usable(pchId)) << pchId;
    }
    for (const char* pchId :
         {"1055", "1032", "1050", "1067", "1084", "1064", "1065", "1066", "1052"})
    {
        EXPECT_FALSE(Shown(pchId)) << pchId;
    }
    EXPECT_FALSE(Find<QWidget>("1032")->isEnabled());
}

TEST_F(ControlDlgTest, ReplayShowsReplayControlsAndHidesArchiveControls)
{
    Load();
    Find<QRadioButton>("1031")->click();
    EXPECT_EQ(m_pPanel->GetOperationMode(), OperationMode::Stopped);
    for (const char* pchId : {"1055", "1032", "1050", "1067", "1084", "1052", "1145"})
    {
        EXPECT_TRUE(Shown(pchId)) << pchId;
    }
    EXPECT_TRUE(Usable("1032"));
    for (const char* pchId : {"1072", "1054", "1146", "1147", "1148", "1149", "1049", "1071",
                              "1076", "1079", "1051", "1023"})
    {
        EXPECT_FALSE(Shown(pchId)) << pchId;
    }
    EXPECT_FALSE(Find<QWidget>("1146")->isEnabled());
    EXPECT_EQ(Find<CLed>("1052")->GetState(), 3);
    // Stopped and idle: only "START".
    EXPECT_TRUE(Usable("1064"));
    EXPECT_FALSE(Shown("1065"));
    EXPECT_FALSE(Shown("1066"));
}

TEST_F(ControlDlgTest, ReplayFromLiveRunsTheModeChangeSteps)
{
    Load();
    Find<QRadioButton>("1031")->click();
    const std::vector<std::string> expected = {"SetArchive(0)", "SetOperationMode(Stopped)",
                                               "ResetReplayedBytes()", "UpdateGraphTitles()"};
    EXPECT_EQ(m_main.Calls(), expected);
    EXPECT_EQ(m_log.Count("Replay mode ON."), 1);
    EXPECT_EQ(m_log.LevelOf("Replay mode ON."), LogLevel::Info);
}

// In state 1 a click on "Replay" only switches archiving off and refreshes the titles.
TEST_F(ControlDlgTest, ReplayClickInStoppedStateNeitherLogsNorChangesControls)
{
    Load();
    Find<QRadioButton>("1031")->click();
    m_main.Clear();
    m_log.Clear();
    Find<QWidget>("1064")->hide(); // any change of the controls would show it again
    const auto before = ControlStates();
    Find<QRadioButton>("1031")->click();
    const std::vector<std::string> expected = {"SetArchive(0)", "UpdateGraphTitles()"};
    EXPECT_EQ(m_main.Calls(), expected);
    EXPECT_TRUE(m_log.Entries().empty());
    EXPECT_EQ(ControlStates(), before);
    EXPECT_EQ(m_pPanel->GetOperationMode(), OperationMode::Stopped);
}

// In states 2 and 3 "Replay" returns to state 1 with every step of a mode change.
TEST_F(ControlDlgTest, ReplayClickInStartedOrResumedStateStopsWithFullSteps)
{
    Load();
    Find<QRadioButton>("1031")->click();
    ChooseReplayFile();
    Find<QPushButton>("1064")->click(); // START
    ASSERT_EQ(m_pPanel->GetOperationMode(), OperationMode::Started);
    m_main.Clear();
    m_log.Clear();
    Find<QRadioButton>("1031")->click();
    EXPECT_EQ(m_pPanel->GetOperationMode(), OperationMode::Stopped);
    EXPECT_EQ(m_log.Count("Replay mode ON."), 1);
    EXPECT_EQ(m_main.Count("SetOperationMode(Stopped)"), 1);
    EXPECT_EQ(m_main.Count("ResetReplayedBytes()"), 1);

    m_main.bReplayIdle = false;
    m_pPanel->OnReplay(); // state 1 again: shows "RESUME" now that the reader is not idle
    m_pPanel->OnReplayStop();
    ASSERT_TRUE(Usable("1066"));
    Find<QPushButton>("1066")->click(); // RESUME
    ASSERT_EQ(m_pPanel->GetOperationMode(), OperationMode::Resumed);
    m_main.Clear();
    m_log.Clear();
    Find<QRadioButton>("1031")->click();
    EXPECT_EQ(m_pPanel->GetOperationMode(), OperationMode::Stopped);
    EXPECT_EQ(m_log.Count("Replay mode ON."), 1);
    EXPECT_EQ(m_main.Count("ResetReplayedBytes()"), 1);
}

TEST_F(ControlDlgTest, LiveTwiceLogsAgainAndConnectsAgainWhileNotReady)
{
    Load();
    m_main.bSystemOK = false;
    Find<QRadioButton>("1030")->click();
    Find<QRadioButton>("1030")->click();
    EXPECT_EQ(m_log.Count("Live mode ON."), 2);
    EXPECT_EQ(m_main.Count("GoLive()"), 2);
    const std::vector<std::string> once = {"SetOperationMode(Live)", "SetArchive(1)", "GoLive()",
                                           "UpdateGraphTitles()"};
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(m_main.Calls(), twice);
}

TEST_F(ControlDlgTest, LiveWhileReadyDoesNotConnect)
{
    Load();
    m_main.bSystemOK = true;
    Find<QRadioButton>("1030")->click();
    EXPECT_EQ(m_main.Count("GoLive()"), 0);
    EXPECT_EQ(m_log.Count("Live mode ON."), 1);
}

TEST_F(ControlDlgTest, LiveFromReplayShowsLiveIndicators)
{
    Load();
    Find<QRadioButton>("1031")->click();
    Find<QRadioButton>("1030")->click();
    EXPECT_EQ(m_pPanel->GetOperationMode(), OperationMode::Live);
    EXPECT_TRUE(Shown("1051"));
    EXPECT_TRUE(Shown("1023"));
    EXPECT_FALSE(Shown("1052"));
    EXPECT_EQ(Find<CLed>("1051")->GetState(), 0);
}

TEST_F(ControlDlgTest, ConnectIfLiveConnectsOnlyInLiveMode)
{
    Load();
    m_pPanel->ConnectIfLive();
    EXPECT_EQ(m_main.Count("GoLive()"), 1);
    Find<QRadioButton>("1031")->click();
    m_pPanel->ConnectIfLive();
    EXPECT_EQ(m_main.Count("GoLive()"), 1);
}

// --- Archive -----------------------------------------------------------------------------

TEST_F(ControlDlgTest, ArchiveIndicatorFollowsTheMainWindowInLiveMode)
{
    Load();
    m_pPanel->EnableArchiving(true);
    EXPECT_EQ(Find<CLed>("1023")->GetState(), 0);
    m_main.bArchiveAllowed = false; // folders missing: the main window refuses
    m_pPanel->EnableArchiving(true);
    EXPECT_EQ(Find<CLed>("1023")->GetState(), 1);
}

TEST_F(ControlDlgTest, ArchiveIndicatorIsLeftAloneInReplayMode)
{
    Load();
    m_pPanel->EnableArchiving(true);
    Find<QRadioButton>("1031")->click(); // switches archiving off
    EXPECT_EQ(Find<CLed>("1023")->GetState(), 0);
    EXPECT_EQ(m_main.Count("SetArchive(0)"), 1);
}

TEST_F(ControlDlgTest, ArchivingFromWorkerThreadUpdatesIndicatorOnUserInterfaceThread)
{
    Load();
    std::thread worker([this] { m_pPanel->EnableArchiving(true); });
    worker.join();
    EXPECT_EQ(m_main.Count("SetArchive(1)"), 1); // the switch itself is not delayed
    EXPECT_EQ(Find<CLed>("1023")->GetState(), 1);
    EXPECT_TRUE(WaitUntil([this] { return Find<CLed>("1023")->GetState() == 0; }));
}

// A main window that, the first time a worker thread reads the archive state, lets another
// caller run in between: two worker threads that switch archiving at the same moment.
class InterleavingMainWindow : public FakeMainWindow
{
public:
    bool IsArchiveEnabled() const override
    {
        const bool bEnabled = FakeMainWindow::IsArchiveEnabled();
        if (fnBetween && QThread::currentThread() != qApp->thread() && !bInterleaved.exchange(true))
        {
            fnBetween();
        }
        return bEnabled;
    }

    std::function<void()> fnBetween;
    mutable std::atomic<bool> bInterleaved{false};
};

TEST_F(ControlDlgTest, ArchiveIndicatorShowsTheLastSwitchWhenWorkerThreadsOverlap)
{
    InterleavingMainWindow main;
    ConsoleModel model;
    ControlDlg panel(model, nullptr, QuietTiming(), &m_tone);
    panel.SetMainWindow(&main);
    panel.SetLog(&m_log);
    panel.SetConfigurationFile(m_strConfigFile);
    panel.SetMessageBox([](const QString&) {});
    panel.InitDialog();
    panel.LoadConfiguration();
    // A connection manager switches archiving on; a lost connection switches it off again,
    // if it can, between the first one's switch and its indicator change.
    const auto switchOff = [&panel]
    {
        std::thread worker([&panel] { panel.EnableArchiving(false); });
        worker.join();
    };
    main.fnBetween = switchOff;
    std::thread switchOn([&panel] { panel.EnableArchiving(true); });
    switchOn.join();
    if (!main.bInterleaved.exchange(true))
    {
        switchOff(); // the first one read nothing in between: the other one comes after it
    }
    ASSERT_FALSE(main.IsArchiveEnabled());
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(panel.findChild<CLed*>(QStringLiteral("1023"))->GetState(), 1)
        << "the indicator must show that archiving is off";
}

TEST_F(ControlDlgTest, ArchiveFilePathFromStampAndFolders)
{
    Load();
    m_pPanel->SetArchiveParameters("C:/Data", "JobName", "", 60);
    const TimeStamp time = Stamp(14, 5, 9);
    m_pPanel->MakeArchiveFileName(&time);
    EXPECT_EQ(m_pPanel->GetArchiveFilePath(), "C:/Data\\JobName\\20130307_140509.raa");
    EXPECT_EQ(m_pPanel->GetArchiveFolderPath(), "C:/Data\\JobName\\");

    m_pPanel->SetArchiveParameters("C:/Data", "JobName", "Dive1", 60);
    m_pPanel->MakeArchiveFileName(&time);
    EXPECT_EQ(m_pPanel->GetArchiveFilePath(), "C:/Data\\JobName\\20130307_140509_Dive1.raa");
}

TEST_F(ControlDlgTest, ArchiveFilePathIsEmptyWhileAFolderIsEmpty)
{
    Load();
    const TimeStamp time = Stamp(14, 5, 9);
    m_pPanel->MakeArchiveFileName(&time);
    ASSERT_FALSE(m_pPanel->GetArchiveFilePath().empty());
    m_pPanel->SetArchiveParameters("C:/Data", "", "", 60);
    EXPECT_EQ(m_pPanel->GetArchiveFilePath(), "");
    m_pPanel->SetArchiveParameters("", "JobName", "", 60);
    EXPECT_EQ(m_pPanel->GetArchiveFilePath(), "");
}

TEST_F(ControlDlgTest, ArchiveFileNameWithoutStampEmptiesThePath)
{
    Load();
    const TimeStamp time = Stamp(14, 5, 9);
    m_pPanel->MakeArchiveFileName(&time);
    m_pPanel->MakeArchiveFileName(nullptr);
    EXPECT_EQ(m_pPanel->GetArchiveFilePath(), "");
}

TEST_F(ControlDlgTest, ArchiveCallsFromManyThreadsSeeWholeTexts)
{
    Load();
    // Every path the writer can compose from here on is one of the two below.
    m_pPanel->SetArchiveParameters("C:/A", "J", "", 60);
    std::atomic<bool> bStop{false};
    std::thread writer(
        [this, &bStop]
        {
            const TimeStamp time = Stamp(1, 2, 3);
            for (int i = 0; i < 2000 && !bStop.load(); ++i)
            {
                m_pPanel->MakeArchiveFileName(&time);
            }
        });
    for (int i = 0; i < 2000; ++i)
    {
        m_pPanel->SetArchiveParameters(i % 2 ? "C:/A" : "C:/Bbbbbbbbbbbbbbbb", "J", "", 60);
        const std::string strPath = m_pPanel->GetArchiveFilePath();
        if (!strPath.empty() && strPath != "C:/A\\J\\20130307_010203.raa" &&
            strPath != "C:/Bbbbbbbbbbbbbbbb\\J\\20130307_010203.raa")
        {
            ADD_FAILURE() << strPath;
            break;
        }
    }
    bStop = true;
    writer.join();
}

TEST_F(ControlDlgTest, FileSizeOfMissingFileIsZero)
{
    EXPECT_EQ(ControlDlg::GetFileSizeBytes((m_home / "none.raa").string()), 0u);
}

// --- Replay ------------------------------------------------------------------------------

TEST_F(ControlDlgTest, ReplayFileChoiceSelectsTheFileWithoutStarting)
{
    Load();
    Find<QRadioButton>("1031")->click();
    m_main.Clear();
    const std::filesystem::path file = ChooseReplayFile(500);
    const std::string strExpected = file.parent_path().string() + "\\dive.raa";
    EXPECT_EQ(m_pPanel->GetReplayFile(), strExpected);
    // The label shows the file as a person reads it, the home folder as "~".
    EXPECT_EQ(Find<QLabel>("1050")->text().toStdString(), "~/dive.raa");
    EXPECT_TRUE(Usable("1064"));
    EXPECT_FALSE(Shown("1065"));
    EXPECT_FALSE(Shown("1066"));
    EXPECT_TRUE(Find<QRadioButton>("1031")->isChecked());
    EXPECT_EQ(m_pPanel->GetOperationMode(), OperationMode::Stopped);
    EXPECT_EQ(m_pPanel->GetReplayFileSize(), 0u); // taken at START
    EXPECT_TRUE(m_main.Calls().empty());
}

TEST_F(ControlDlgTest, ReplayFileChoiceCancelledChangesNothing)
{
    Load();
    Find<QRadioButton>("1031")->click();
    m_pPanel->SetReplayFileChooser([] { return QString(); });
    const auto before = ControlStates();
    Find<QPushButton>("1032")->click();
    EXPECT_EQ(ControlStates(), before);
    EXPECT_EQ(m_pPanel->GetReplayFile(), "");
}

TEST_F(ControlDlgTest, StartWithEmptyReplayFileChangesNothing)
{
    Load();
    Find<QRadioButton>("1031")->click();
    m_main.Clear();
    m_log.Clear();
    const auto before = ControlStates();
    Find<QPushButton>("1064")->click();
    EXPECT_EQ(m_pPanel->GetOperationMode(), OperationMode::Stopped);
    EXPECT_EQ(ControlStates(), before);
    EXPECT_TRUE(m_main.Calls().empty());
    EXPECT_EQ(m_log.LevelOf("ERROR - Select a file to replay!"), LogLevel::Error);
}

TEST_F(ControlDlgTest, StartReplayTakesFileSizeAndShowsStop)
{
    Load();
    Find<QRadioButton>("1031")->click();
    ChooseReplayFile(4321);
    Find<QSlider>("1084")->setValue(70);
    m_main.Clear();
    Find<QPushButton>("1064")->click();
    EXPECT_EQ(m_pPanel->GetOperationMode(), OperationMode::Started);
    EXPECT_EQ(m_main.Calls(), std::vector<std::string>{"SetOperationMode(Started)"});
    EXPECT_EQ(m_pPanel->GetReplayFileSize(), 4321u);
    EXPECT_TRUE(Usable("1065"));
    EXPECT_FALSE(Shown("1064"));
    EXPECT_FALSE(Shown("1066"));
    EXPECT_EQ(Find<QSlider>("1084")->value(), 0);
}

TEST_F(ControlDlgTest, StopAndResumeFollowTheStateTable)
{
    Load();
    Find<QCheckBox>("1057")->click(); // debug messages on
    Find<QRadioButton>("1031")->click();
    ChooseReplayFile();
    Find<QPushButton>("1064")->click();
    m_main.bReplayIdle = false;
    m_log.Clear();
    Find<QPushButton>("1065")->click(); // STOP
    EXPECT_EQ(m_pPanel->GetOperationMode(), OperationMode::Stopped);
    EXPECT_EQ(m_log.Count("Replay stopped."), 1);
    EXPECT_TRUE(Usable("1066"));
    EXPECT_FALSE(Shown("1064"));
    EXPECT_FALSE(Shown("1065"));
    Find<QPushButton>("1066")->click(); // RESUME
    EXPECT_EQ(m_pPanel->GetOperationMode(), OperationMode::Resumed);
    EXPECT_EQ(m_log.Count("Replay resumed."), 1);
    EXPECT_TRUE(Usable("1065"));
    EXPECT_FALSE(Shown("1066"));
    m_main.bReplayIdle = true;
    Find<QPushButton>("1065")->click();
    EXPECT_TRUE(Usable("1064")); // the reader finished: "START" again
    EXPECT_FALSE(Shown("1066"));
}

TEST_F(ControlDlgTest, StopWithoutDebugMessagesLogsNothing)
{
    Load();
    Find<QRadioButton>("1031")->click();
    ChooseReplayFile();
    Find<QPushButton>("1064")->click();
    m_log.Clear();
    Find<QPushButton>("1065")->click();
    EXPECT_TRUE(m_log.Entries().empty());
    EXPECT_EQ(m_pPanel->GetOperationMode(), OperationMode::Stopped);
}

TEST_F(ControlDlgTest, SliderReleasedAtHalfSeeksAndEndsStopped)
{
    Load();
    Find<QRadioButton>("1031")->click();
    ChooseReplayFile();
    Find<QPushButton>("1064")->click();
    m_main.bReplayIdle = false;
    m_main.Clear();
    m_log.Clear();
    QSlider* pSlider = Find<QSlider>("1084");
    pSlider->setValue(50);
    QTest::mouseRelease(pSlider, Qt::LeftButton);
    EXPECT_TRUE(WaitUntil([this] { return m_main.Count("SeekReplay(50)") == 1; }));
    const std::vector<std::string> expected = {"SetOperationMode(Repositioned)",
                                               "SetArchive(0)",
                                               "SetOperationMode(Stopped)",
                                               "ResetReplayedBytes()",
                                               "UpdateGraphTitles()",
                                               "LockDisplays()",
                                               "ApplyWindowSize()",
                                               "UnlockDisplays()",
                                               "SeekReplay(50)"};
    EXPECT_EQ(m_main.Calls(), expected);
    EXPECT_EQ(m_pPanel->GetOperationMode(), OperationMode::Stopped);
    EXPECT_EQ(m_log.Count("Replay mode ON."), 1);
    EXPECT_EQ(Find<QProgressBar>("1067")->value(), 50);
    EXPECT_TRUE(Usable("1066"));
    EXPECT_FALSE(Shown("1064"));
}

TEST_F(ControlDlgTest, SliderReleasedAfterTheEndOfFileShowsStart)
{
    Load();
    Find<QRadioButton>("1031")->click();
    ChooseReplayFile();
    Find<QPushButton>("1064")->click();
    m_main.bReplayIdle = true;
    Find<QSlider>("1084")->setValue(30);
    m_pPanel->OnSliderReleased();
    EXPECT_EQ(m_pPanel->GetOperationMode(), OperationMode::Stopped);
    EXPECT_TRUE(Usable("1064"));
    EXPECT_FALSE(Shown("1066"));
}

TEST_F(ControlDlgTest, EndOfCurrentReplayRunsStopSteps)
{
    Load();
    Find<QRadioButton>("1031")->click();
    ChooseReplayFile();
    Find<QPushButton>("1064")->click();
    m_main.nReplaySerial = 7;
    m_main.Clear();
    std::thread replay([this] { m_pPanel->ReplayFinished(7); });
    replay.join();
    EXPECT_EQ(m_pPanel->GetOperationMode(),
              OperationMode::Started); // posted, not run on the replay thread
    EXPECT_TRUE(
        WaitUntil([this] { return m_pPanel->GetOperationMode() == OperationMode::Stopped; }));
    EXPECT_EQ(m_main.Calls(), std::vector<std::string>{"SetOperationMode(Stopped)"});
    EXPECT_TRUE(Usable("1064"));
}

// A late end of an earlier replay, or one that arrives after the operator left the replay,
// must not put the panel back into a replay state.
TEST_F(ControlDlgTest, EndOfOldReplayOrAfterLeavingReplayIsIgnored)
{
    Load();
    Find<QRadioButton>("1031")->click();
    ChooseReplayFile();
    Find<QPushButton>("1064")->click();
    m_main.nReplaySerial = 8;
    m_main.Clear();
    m_pPanel->ReplayFinished(7);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_pPanel->GetOperationMode(), OperationMode::Started);

    Find<QRadioButton>("1030")->click(); // Live
    m_main.Clear();
    m_pPanel->ReplayFinished(8);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_pPanel->GetOperationMode(), OperationMode::Live);
    EXPECT_TRUE(m_main.Calls().empty());
}

TEST_F(ControlDlgTest, ProgressFollowsReplayedBytes)
{
    Load();
    Find<QRadioButton>("1031")->click();
    ChooseReplayFile(3000);
    Find<QPushButton>("1064")->click();
    m_main.nReplayedBytes = 1000;
    m_pPanel->OnTimer(1);
    EXPECT_EQ(Find<QProgressBar>("1067")->value(), 33);
    m_main.nReplayedBytes = 3000;
    m_pPanel->OnTimer(1);
    EXPECT_EQ(Find<QProgressBar>("1067")->value(), 100);
}

TEST_F(ControlDlgTest, ProgressStaysZeroWithoutReplayFileSize)
{
    Load();
    m_main.nReplayedBytes = 5000;
    m_pPanel->OnTimer(1);
    EXPECT_EQ(m_pPanel->GetReplayFileSize(), 0u);
    EXPECT_EQ(Find<QProgressBar>("1067")->value(), 0);
}

// --- Buttons of the main window ----------------------------------------------------------

TEST_F(ControlDlgTest, SizeButtonsStartWithRestoreHidden)
{
    for (const char* pchId : {"1132", "1126", "1123", "1122", "1125"})
    {
        EXPECT_TRUE(Usable(pchId)) << pchId;
    }
    EXPECT_FALSE(Shown("1124"));
    EXPECT_FALSE(Find<QWidget>("1124")->isEnabled());
}

TEST_F(ControlDlgTest, AfterMinimiseOnlyRestoreIsUsable)
{
    Find<QPushButton>("1123")->click();
    EXPECT_EQ(m_main.Calls(), std::vector<std::string>{"MinimiseWindowSize()"});
    EXPECT_FALSE(Usable("1123"));
    EXPECT_FALSE(Usable("1122"));
    EXPECT_TRUE(Usable("1124"));
    Find<QPushButton>("1124")->click();
    EXPECT_EQ(m_main.Count("RestoreWindowSize()"), 1);
    EXPECT_TRUE(Usable("1123"));
    EXPECT_TRUE(Usable("1122"));
    EXPECT_FALSE(Usable("1124"));
}

TEST_F(ControlDlgTest, AfterMaximiseMinimiseAndRestoreAreUsable)
{
    Find<QPushButton>("1122")->click();
    EXPECT_EQ(m_main.Calls(), std::vector<std::string>{"MaximiseWindowSize()"});
    EXPECT_TRUE(Usable("1123"));
    EXPECT_TRUE(Usable("1124"));
    EXPECT_FALSE(Usable("1122"));
}

TEST_F(ControlDlgTest, ShrinkGrowAndCloseReachTheMainWindow)
{
    Find<QPushButton>("1132")->click();
    Find<QPushButton>("1126")->click();
    Find<QPushButton>("1125")->click();
    const std::vector<std::string> expected = {"ShrinkWindow()", "GrowWindow()",
                                               "CloseWithConfirmation()"};
    EXPECT_EQ(m_main.Calls(), expected);
}

TEST_F(ControlDlgTest, DiagnosticsOpensOneStatusDialog)
{
    Find<QPushButton>("1241")->click();
    EXPECT_EQ(m_main.Count("OpenEcStatusDialog()"), 1);
    m_pPanel->SetStatusDialogOpen(true);
    Find<QPushButton>("1241")->click();
    EXPECT_EQ(m_main.Count("OpenEcStatusDialog()"), 1);
    m_pPanel->SetStatusDialogOpen(false);
    Find<QPushButton>("1241")->click();
    EXPECT_EQ(m_main.Count("OpenEcStatusDialog()"), 2);
}

TEST_F(ControlDlgTest, ParameterDialogButtonsArePresentAndUsable)
{
    for (const char* pchId : {"1077", "1103", "1006", "1145"})
    {
        EXPECT_TRUE(Shown(pchId)) << pchId;
        EXPECT_TRUE(Find<QWidget>(pchId)->isEnabled()) << pchId;
    }
}

// --- Option boxes ------------------------------------------------------------------------

TEST_F(ControlDlgTest, AutoConnectBoxConnectsAndReportsWhenChecked)
{
    Load();
    Find<QCheckBox>("1036")->setChecked(false);
    Find<QCheckBox>("1036")->click();
    EXPECT_TRUE(m_pPanel->IsAutoConnect());
    EXPECT_EQ(m_log.Count("Auto-connect enabled"), 1);
    // Connecting leaves the graphs alone: no graph settings are applied.
    const std::vector<std::string> expected = {"GoLive()"};
    EXPECT_EQ(m_main.Calls(), expected);
    Find<QCheckBox>("1036")->click();
    EXPECT_FALSE(m_pPanel->IsAutoConnect());
    EXPECT_EQ(m_log.Count("Auto-connect enabled"), 1);
}

TEST_F(ControlDlgTest, AutoArchiveBoxEnablesArchivingAndReportsWhenChecked)
{
    Load();
    Find<QCheckBox>("1037")->setChecked(false);
    Find<QCheckBox>("1037")->click();
    EXPECT_TRUE(m_pPanel->IsAutoArchive());
    EXPECT_EQ(m_log.Count("Auto-archive enabled"), 1);
    EXPECT_EQ(m_main.Calls().front(), "SetArchive(1)");
    EXPECT_EQ(Find<CLed>("1023")->GetState(), 0);
}

TEST_F(ControlDlgTest, DebugBoxReachesMainWindowAndEveryThread)
{
    Load();
    ASSERT_FALSE(m_pPanel->IsDebugMessages());
    Find<QCheckBox>("1057")->click();
    EXPECT_TRUE(m_pPanel->IsDebugMessages());
    EXPECT_EQ(m_main.Calls(), std::vector<std::string>{"SetDebugMessages(1)"});
    EXPECT_EQ(m_log.Count("Debug messages enabled"), 1);
    bool bSeen = false;
    std::thread worker([this, &bSeen] { bSeen = m_pPanel->IsDebugMessages(); });
    worker.join();
    EXPECT_TRUE(bSeen);
    Find<QCheckBox>("1057")->click();
    EXPECT_FALSE(m_pPanel->IsDebugMessages());
    EXPECT_EQ(m_log.Count("Debug messages disabled"), 1);
}

TEST_F(ControlDlgTest, PixelFillAndGraphXYBoxesReportWhenChecked)
{
    Load();
    Find<QCheckBox>("1034")->click();
    EXPECT_TRUE(m_pPanel->IsPixelFill());
    EXPECT_EQ(m_log.Count("Pixel fill enabled"), 1);
    Find<QCheckBox>("1035")->setChecked(false);
    Find<QCheckBox>("1035")->click();
    EXPECT_TRUE(m_pPanel->IsGraphXY());
    EXPECT_EQ(m_log.Count("Graph XY enabled"), 1);
    EXPECT_EQ(m_main.Count("ApplyWindowSize()"), 2);
}

// --- Configuration -----------------------------------------------------------------------

TEST_F(ControlDlgTest, LoadingWithoutFileRefreshesEveryLabelWithDefaults)
{
    EXPECT_FALSE(m_pPanel->LoadConfiguration());
    EXPECT_EQ(Text("1106"), QStringLiteral("39.0"));
    EXPECT_EQ(Text("1139"), QStringLiteral("Processing range (m):   1.5..10.0"));
    EXPECT_EQ(Text("1107"), QStringLiteral("1"));
    EXPECT_EQ(Text("1109"), QStringLiteral("500"));
    EXPECT_EQ(Text("1105"), QStringLiteral("1"));
    EXPECT_EQ(Text("1127"), QStringLiteral("1.5 ... 10.0"));
    EXPECT_EQ(Text("1128"), QStringLiteral("0 ... 100 %"));
    EXPECT_EQ(Text("1130"), QStringLiteral("-5.0 ... 5.0"));
    EXPECT_EQ(Text("1131"), QStringLiteral("-5.0 ... 5.0"));
    EXPECT_EQ(Text("1129"), QStringLiteral("0"));
    EXPECT_EQ(Text("1138"), QStringLiteral("1"));
    EXPECT_EQ(Text("1087"), QStringLiteral("0%")); // profile graphs by default
    EXPECT_EQ(Text("1088"), QStringLiteral("100%"));
    EXPECT_EQ(Text("1049"), QStringLiteral("~/Data"));
    EXPECT_EQ(Text("1071"), QStringLiteral("JobName"));
    EXPECT_EQ(Text("1076"), QString());
    EXPECT_EQ(Text("1079"), QStringLiteral("60"));
    EXPECT_EQ(Text("1050"), QString());
    EXPECT_TRUE(Shown("173")); // colour scale by default
    EXPECT_FALSE(Shown("148"));
    EXPECT_FALSE(Find<QCheckBox>("1034")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>("1035")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>("1036")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>("1037")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>("1057")->isChecked());
    for (const char* pchId : {"1056", "1034", "1035", "1036", "1037", "1057"})
    {
        EXPECT_TRUE(Usable(pchId)) << pchId;
    }
    EXPECT_EQ(m_log.LevelOf("WARNING - Unable to open configuration file ~/Nerio_Gui.cfg"
                            " for reading."),
              LogLevel::Warning);
    EXPECT_EQ(m_main.Calls(),
              (std::vector<std::string>{"SetDebugMessages(0)", "SetReplaySpeed(1)"}));
    EXPECT_TRUE(std::filesystem::is_directory(m_home / "Data" / "JobName"));
}

TEST_F(ControlDlgTest, LoadedReplayRecordStartsInReplayWithItsFile)
{
    const std::filesystem::path replay = m_home / "old.raa";
    {
        std::ofstream out(replay, std::ios::binary);
        out << std::string(2048, 'o');
    }
    ConfigurationSettings settings = MakeDefaultSettings();
    settings.eOperationMode = OperationMode::Stopped;
    settings.strReplayFile = replay.string();
    settings.eGraphType = GraphType::Range;
    settings.eGraphColor = GraphColor::Gray;
    settings.bPixelFill = true;
    settings.bDebugMessages = true;
    ASSERT_EQ(WriteConfigFile(m_strConfigFile, MakeConfigRecord(settings)),
              ConfigWriteResult::Written);

    EXPECT_TRUE(m_pPanel->LoadConfiguration());
    EXPECT_EQ(m_pPanel->GetOperationMode(), OperationMode::Stopped);
    EXPECT_TRUE(Find<QRadioButton>("1031")->isChecked());
    EXPECT_EQ(Text("1050").toStdString(), "~/old.raa");
    EXPECT_EQ(m_pPanel->GetReplayFileSize(), 2048u);
    EXPECT_TRUE(Usable("1064"));
    EXPECT_TRUE(Shown("1055"));
    EXPECT_FALSE(Shown("1054"));
    EXPECT_EQ(Text("1087"), QStringLiteral("1.5m"));
    EXPECT_EQ(Text("1088"), QStringLiteral("10.0m"));
    EXPECT_TRUE(Shown("148"));
    EXPECT_FALSE(Shown("173"));
    EXPECT_FALSE(Find<QCheckBox>("1034")->isChecked()); // pixel fill never survives a start
    EXPECT_TRUE(m_pPanel->IsDebugMessages());
    EXPECT_EQ(m_main.Count("SetDebugMessages(1)"), 1);
}

TEST_F(ControlDlgTest, SavingInAReplayStateStoresReplayAndTheWindow)
{
    Load();
    Find<QRadioButton>("1031")->click();
    ChooseReplayFile();
    Find<QPushButton>("1064")->click();
    ASSERT_EQ(m_pPanel->GetOperationMode(), OperationMode::Started);
    Find<QCheckBox>("1034")->click(); // pixel fill on: never stored
    EXPECT_TRUE(m_pPanel->SaveConfiguration(10, 20, 1700, 900));
    EXPECT_EQ(m_pPanel->GetOperationMode(), OperationMode::Started); // the panel keeps its state

    ConfigRecord record{};
    ASSERT_EQ(ReadConfigFile(m_strConfigFile, record), ConfigReadResult::Read);
    EXPECT_EQ(record.nOperationMode, ToNumber(OperationMode::Stopped));
    EXPECT_EQ(record.bPixelFill, 0);
    EXPECT_EQ(record.bGraphXY, 1);
    int32_t nLeft = 0, nTop = 0, nWidth = 0, nHeight = 0;
    m_pPanel->GetWindowGeometry(nLeft, nTop, nWidth, nHeight);
    EXPECT_EQ(nLeft, 10);
    EXPECT_EQ(nTop, 20);
    EXPECT_EQ(nWidth, 1700);
    EXPECT_EQ(nHeight, 900);
}

TEST_F(ControlDlgTest, SettingsAccessorsStoreAndReadBack)
{
    Load();
    m_pPanel->SetEcIpAddresses("127.0.0.2", "127.0.0.3");
    EXPECT_EQ(m_pPanel->GetEcIpAddress(1), "127.0.0.2");
    EXPECT_EQ(m_pPanel->GetEcIpAddress(2), "127.0.0.3");
    m_pPanel->SetConnectFlags(false, true);
    bool b1 = true, b2 = false;
    m_pPanel->GetConnectFlags(b1, b2);
    EXPECT_FALSE(b1);
    EXPECT_TRUE(b2);
    m_pPanel->SetArchiveParameters("C:/D", "J", "T", 120);
    std::string strData, strJob, strTag;
    uint16_t nFileTime = 0;
    m_pPanel->GetArchiveParameters(strData, strJob, strTag, nFileTime);
    EXPECT_EQ(strData, "C:/D");
    EXPECT_EQ(strJob, "J");
    EXPECT_EQ(strTag, "T");
    EXPECT_EQ(nFileTime, 120);
    EXPECT_EQ(m_pPanel->GetFileTime(), 120);
    EXPECT_EQ(m_pPanel->GetDataFolder(), "C:/D");
    EXPECT_EQ(m_pPanel->GetJobFolder(), "J");
    float fWidth = 0, fMin = 0, fMax = 0;
    uint16_t nPower = 0, nSegments = 0, nLos = 0;
    uint8_t nPoints = 0;
    m_pPanel->SetSensorParameters(30.0f, 2.0f, 12.0f, 200, 536, 1000, 3);
    m_pPanel->GetSensorParameters(fWidth, fMin, fMax, nPower, nSegments, nLos, nPoints);
    EXPECT_EQ(fWidth, 30.0f);
    EXPECT_EQ(fMin, 2.0f);
    EXPECT_EQ(fMax, 12.0f);
    EXPECT_EQ(nPower, 200);
    EXPECT_EQ(nSegments, 536);
    EXPECT_EQ(nLos, 1000);
    EXPECT_EQ(nPoints, 3);
    EXPECT_EQ(m_pPanel->GetScanWidth(), 30.0f);
}

TEST_F(ControlDlgTest, SensorDialogOkShowsTheNewValues)
{
    Load();
    m_pPanel->SetSensorParameters(5.3f, 2.0f, 12.5f, 400, 536, 1000, 3);
    m_pPanel->AfterSensorParametersDialog(false);
    EXPECT_EQ(Text("1106"), QStringLiteral("39.0"));
    m_pPanel->AfterSensorParametersDialog(true);
    EXPECT_EQ(Text("1106"), QStringLiteral(" 5.3"));
    EXPECT_EQ(Text("1139"), QStringLiteral("Processing range (m):   2.0..12.5"));
    EXPECT_EQ(Text("1107"), QStringLiteral("400"));
    EXPECT_EQ(Text("1109"), QStringLiteral("1000"));
    EXPECT_EQ(Text("1105"), QStringLiteral("3"));
}

TEST_F(ControlDlgTest, ArchiveDialogOkShowsTheNewValues)
{
    Load();
    m_pPanel->SetArchiveParameters("C:/Survey", "North", "Dive2", 300);
    m_pPanel->AfterArchiveParametersDialog(true);
    EXPECT_EQ(Text("1049"), QStringLiteral("~/Survey"));
    EXPECT_EQ(Text("1071"), QStringLiteral("North"));
    EXPECT_EQ(Text("1076"), QStringLiteral("Dive2"));
    EXPECT_EQ(Text("1079"), QStringLiteral("300"));
}

TEST_F(ControlDlgTest, LongFolderIsShortenedInTheMiddle)
{
    Load();
    const std::string strLong = "C:/" + std::string(300, 'a') + "/end";
    m_pPanel->SetArchiveParameters(strLong, "JobName", "", 60);
    m_pPanel->AfterArchiveParametersDialog(true);
    CPathLabel* pLabel = Find<CPathLabel>("1049");
    EXPECT_EQ(pLabel->text().toStdString(), "~/" + std::string(300, 'a') + "/end");
    const QString strShown = pLabel->GetShownText();
    EXPECT_TRUE(strShown.startsWith(QStringLiteral("~/")));
    EXPECT_TRUE(strShown.endsWith(QStringLiteral("/end")));
    EXPECT_LT(strShown.size(), static_cast<int>(strLong.size()));
}

// --- Graph parameters --------------------------------------------------------------------

TEST_F(ControlDlgTest, GraphParametersUnchangedLogNothingButRefreshValueLabels)
{
    Load();
    Find<QLabel>("1087")->setText(QStringLiteral("min-marker"));
    Find<QLabel>("1088")->setText(QStringLiteral("max-marker"));
    m_pPanel->SetGraphParameters(3, 1.5f, 10.0f, 0, 27000, -5.0f, 5.0f, -5.0f, 5.0f, 0, 0, 1);
    EXPECT_TRUE(m_log.Entries().empty());
    EXPECT_EQ(Text("1087"), QStringLiteral("min-marker"));
    EXPECT_EQ(Text("1088"), QStringLiteral("max-marker"));
    EXPECT_EQ(Text("1127"), QStringLiteral("1.50 ... 10.00"));
    EXPECT_EQ(Text("1128"), QStringLiteral("0 ... 100 %"));
    EXPECT_EQ(Text("1130"), QStringLiteral("-5.00 ... 5.00"));
    EXPECT_EQ(Text("1131"), QStringLiteral("-5.00 ... 5.00"));
    EXPECT_TRUE(m_main.Calls().empty()); // the displays are not told
}

TEST_F(ControlDlgTest, RangeChangeWithRangeGraphsShowsWholeMetresAndLogs)
{
    Load();
    m_pPanel->SetGraphSelection(GraphType::Range, GraphColor::Color, GraphAlignment::Vertical);
    m_log.Clear();
    m_pPanel->SetGraphParameters(3, 2.0f, 20.0f, 0, 27000, -5.0f, 5.0f, -5.0f, 5.0f, 0, 0, 1);
    EXPECT_EQ(Text("1087"), QStringLiteral("2 m"));
    EXPECT_EQ(Text("1088"), QStringLiteral("20 m"));
    EXPECT_EQ(m_log.LevelOf("Range graph range changed --> 2.00m..20.00m"), LogLevel::Info);
    EXPECT_EQ(m_log.Entries().size(), 1u);
    EXPECT_EQ(Text("1127"), QStringLiteral("2.00 ... 20.00"));
}

TEST_F(ControlDlgTest, RangeChangeWithProfileGraphsLogsOnlyWithIntensityGraphsNothing)
{
    Load(); // profile graphs by default
    Find<QLabel>("1087")->setText(QStringLiteral("min-marker"));
    m_pPanel->SetGraphParameters(3, 2.0f, 20.0f, 0, 27000, -5.0f, 5.0f, -5.0f, 5.0f, 0, 0, 1);
    EXPECT_EQ(m_log.Count("Profile graph range changed --> 2.00m..20.00m"), 1);
    EXPECT_EQ(Text("1087"), QStringLiteral("min-marker"));

    m_pPanel->SetGraphSelection(GraphType::Intensity, GraphColor::Color, GraphAlignment::Vertical);
    m_log.Clear();
    m_pPanel->SetGraphParameters(3, 3.0f, 30.0f, 0, 27000, -5.0f, 5.0f, -5.0f, 5.0f, 0, 0, 1);
    EXPECT_TRUE(m_log.Entries().empty());
}

TEST_F(ControlDlgTest, IntensityLimitsShowInPercent)
{
    Load();
    m_pPanel->SetGraphParameters(3, 1.5f, 10.0f, 13500, 27000, -5.0f, 5.0f, -5.0f, 5.0f, 0, 0, 1);
    EXPECT_EQ(Text("1087"), QStringLiteral("50%"));
    EXPECT_EQ(Text("1088"), QStringLiteral("100%"));
    EXPECT_EQ(Text("1128"), QStringLiteral("50 ... 100 %"));
    EXPECT_EQ(m_log.Count("Intensity graph range changed --> 50%..100%"), 1);
    m_pPanel->SetGraphParameters(3, 1.5f, 10.0f, 0, 27000, -5.0f, 5.0f, -5.0f, 5.0f, 0, 0, 1);
    EXPECT_EQ(Text("1087"), QStringLiteral("0%"));
    EXPECT_EQ(Text("1088"), QStringLiteral("100%"));
    EXPECT_EQ(Text("1128"), QStringLiteral("0 ... 100 %"));
}

TEST_F(ControlDlgTest, WidthChangesReportPerHead)
{
    Load();
    m_pPanel->SetGraphSelection(GraphType::Range, GraphColor::Color, GraphAlignment::Vertical);
    m_log.Clear();
    m_pPanel->SetGraphParameters(3, 1.5f, 10.0f, 0, 27000, -4.0f, 6.0f, -3.5f, 3.25f, 0, 0, 1);
    EXPECT_EQ(m_log.Count("Lidar 1 Range graph width changed --> -4.00m..6.00m"), 1);
    EXPECT_EQ(m_log.Count("Lidar 2 Range graph width changed --> -3.50m..3.25m"), 1);
    // Head 2's labels were written last.
    EXPECT_EQ(Text("1087"), QStringLiteral("-3.50 m"));
    EXPECT_EQ(Text("1088"), QStringLiteral("3.25 m"));
    EXPECT_EQ(Text("1130"), QStringLiteral("-4.00 ... 6.00"));
    EXPECT_EQ(Text("1131"), QStringLiteral("-3.50 ... 3.25"));
}

TEST_F(ControlDlgTest, GraphSelectionStoresAppliesAndShowsLegend)
{
    Load();
    Find<QCheckBox>("1057")->click(); // debug messages: the selection messages appear
    m_main.Clear();
    m_log.Clear();
    m_pPanel->SetGraphSelection(GraphType::Range, GraphColor::Gray, GraphAlignment::Horizontal);
    GraphType eType = GraphType::Profile;
    GraphColor eColor = GraphColor::Color;
    GraphAlignment eAlignment = GraphAlignment::Vertical;
    m_pPanel->GetGraphSelection(eType, eColor, eAlignment);
    EXPECT_EQ(eType, GraphType::Range);
    EXPECT_EQ(eColor, GraphColor::Gray);
    EXPECT_EQ(eAlignment, GraphAlignment::Horizontal);
    EXPECT_EQ(Text("1087"), QStringLiteral("1.5 m"));
    EXPECT_EQ(Text("1088"), QStringLiteral("10.0 m"));
    EXPECT_TRUE(Shown("148"));
    EXPECT_FALSE(Shown("173"));
    const std::vector<std::string> expected = {"LockDisplays()", "ApplyWindowSize()",
                                               "UnlockDisplays()"};
    EXPECT_EQ(m_main.Calls(), expected);
    EXPECT_EQ(m_log.Count("Range graphs selected."), 1);
    EXPECT_EQ(m_log.Count("Gray scale for displays selected."), 1);
    EXPECT_EQ(m_log.Count("Horizontally oriented graphs selected."), 1);

    m_pPanel->SetGraphSelection(GraphType::Profile, GraphColor::Color, GraphAlignment::Vertical);
    EXPECT_TRUE(Shown("173"));
    EXPECT_FALSE(Shown("148"));
    EXPECT_EQ(Text("1087"), QStringLiteral("0%"));
    EXPECT_EQ(m_log.Count("Profile displays selected."), 1);
    EXPECT_EQ(m_log.Count("Color scale for displays selected."), 1);
    EXPECT_EQ(m_log.Count("Vertically oriented graphs selected."), 1);
    EXPECT_EQ(m_pPanel->GetGraphType(), GraphType::Profile);
    EXPECT_EQ(m_pPanel->GetGraphColor(), GraphColor::Color);
    EXPECT_EQ(m_pPanel->GetGraphAlignment(), GraphAlignment::Vertical);
}

TEST_F(ControlDlgTest, GraphSelectionWithoutDebugMessagesLogsNothing)
{
    Load();
    m_pPanel->SetGraphSelection(GraphType::Intensity, GraphColor::Gray, GraphAlignment::Horizontal);
    EXPECT_TRUE(m_log.Entries().empty());
}

TEST_F(ControlDlgTest, GraphDialogEndRefreshesProfileLabelsAndTitles)
{
    Load();
    m_pPanel->SetGraphParameters(3, 1.5f, 10.0f, 0, 27000, -5.0f, 5.0f, -5.0f, 5.0f, 1, 250, 4);
    m_pPanel->AfterGraphParametersDialog(true);
    EXPECT_EQ(Text("1129"), QStringLiteral("250"));
    EXPECT_EQ(Text("1138"), QStringLiteral("4"));
    EXPECT_EQ(m_main.Count("UpdateGraphTitles()"), 1);
    m_pPanel->AfterGraphParametersDialog(false);
    EXPECT_EQ(m_main.Count("UpdateGraphTitles()"), 2);
}

TEST_F(ControlDlgTest, DisplayGraphSettingsCarryEachHeadsWidth)
{
    Load();
    m_pPanel->SetGraphParameters(4, 2.0f, 20.0f, 100, 20000, -4.0f, 6.0f, -3.0f, 3.0f, 1, 7, 2);
    const GraphSettings head1 = m_pPanel->GetDisplayGraphSettings(1);
    const GraphSettings head2 = m_pPanel->GetDisplayGraphSettings(2);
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

class ControlDlgDisplayTest : public ControlDlgTest
{
protected:
    void SetUp() override
    {
        ControlDlgTest::SetUp();
        m_pDisplay1 = std::make_unique<DisplayDlg>(1, nullptr, nullptr);
        m_pDisplay2 = std::make_unique<DisplayDlg>(2, nullptr, nullptr);
        m_main.pDisplay1 = m_pDisplay1.get();
        m_main.pDisplay2 = m_pDisplay2.get();
        Load();
    }
    void TearDown() override
    {
        m_pPanel.reset();
        m_main.pDisplay1 = nullptr;
        m_main.pDisplay2 = nullptr;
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
    m_pPanel->SetGraphParameters(4, 2.0f, 20.0f, 2700, 24300, -4.0f, 6.0f, -3.0f, 3.0f, 1, 9, 1);
    m_pPanel->SetGraphSelection(GraphType::Range, GraphColor::Gray, GraphAlignment::Horizontal);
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
    EXPECT_EQ(settings2.fGraphLeft, -3.0f);
    EXPECT_EQ(settings2.fGraphRight, 3.0f);
    EXPECT_EQ(settings2.nMaxIntensity, 24300);
}

// Choosing the colour scale in the dialog reaches the displays at once.
TEST_F(ControlDlgDisplayTest, ColourScaleReachesBothDisplaysWhenConfirmed)
{
    m_pPanel->SetGraphSelection(GraphType::Intensity, GraphColor::Gray, GraphAlignment::Vertical);
    ASSERT_EQ(m_pDisplay1->GetGraphSettings().eGraphColor, GraphColor::Gray);
    m_pPanel->SetGraphParameters(3, 1.5f, 10.0f, 0, 27000, -5.0f, 5.0f, -5.0f, 5.0f, 0, 0, 1);
    m_pPanel->SetGraphSelection(GraphType::Intensity, GraphColor::Color, GraphAlignment::Vertical);
    EXPECT_EQ(m_pDisplay1->GetGraphSettings().eGraphColor, GraphColor::Color);
    EXPECT_EQ(m_pDisplay2->GetGraphSettings().eGraphColor, GraphColor::Color);
    EXPECT_TRUE(Shown("173"));
    EXPECT_FALSE(Shown("148"));
}

TEST_F(ControlDlgDisplayTest, OptionBoxesReachBothDisplays)
{
    Find<QCheckBox>("1034")->click();
    Find<QCheckBox>("1035")->click(); // checked by default: now cleared
    Find<QCheckBox>("1057")->click();
    for (DisplayDlg* pDisplay : {m_pDisplay1.get(), m_pDisplay2.get()})
    {
        DisplayHold hold(*pDisplay);
        EXPECT_TRUE(pDisplay->GetCore().IsPixelFill());
        EXPECT_FALSE(pDisplay->GetCore().IsGraphXY());
        EXPECT_TRUE(pDisplay->GetCore().IsDebugMessages());
    }
    EXPECT_EQ(m_log.Count("Graph XY disabled"), 1);
}

TEST_F(ControlDlgDisplayTest, LiveResumesTimerRedrawAndTitlesTheDisplays)
{
    m_pDisplay1->StopGraph();
    m_pDisplay2->StopGraph();
    m_pDisplay1->setWindowTitle(QStringLiteral("old"));
    Find<QRadioButton>("1030")->click();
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
    ConfigurationSettings settings = MakeDefaultSettings();
    settings.bDebugMessages = true;
    ASSERT_EQ(WriteConfigFile(m_strConfigFile, MakeConfigRecord(settings)),
              ConfigWriteResult::Written);
    m_pPanel->LoadConfiguration();
    DisplayHold hold(*m_pDisplay2);
    EXPECT_TRUE(m_pDisplay2->GetCore().IsDebugMessages());
}

// Only "Enable Pixel Fill", "Enable XY Graph" and a mode change clear the graphs; "Auto
// Connect", "Auto Archive" and "Enable Debug Msg" leave what they show.
TEST_F(ControlDlgDisplayTest, OnlyTheDrawingBoxesClearTheGraphs)
{
    struct Case
    {
        const char* pchId;
        bool bClears;
    } cases[] = {{"1036", false}, {"1037", false}, {"1057", false}, {"1034", true}, {"1035", true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pchId);
        const uint64_t nSerial1 = m_pDisplay1->GetFrameExchange().GetSerial();
        const uint64_t nSerial2 = m_pDisplay2->GetFrameExchange().GetSerial();
        m_main.Clear();
        Find<QCheckBox>(c.pchId)->click();
        EXPECT_EQ(m_main.Count("LockDisplays()"), c.bClears ? 1 : 0);
        EXPECT_EQ(m_pDisplay1->GetFrameExchange().GetSerial() > nSerial1, c.bClears);
        EXPECT_EQ(m_pDisplay2->GetFrameExchange().GetSerial() > nSerial2, c.bClears);
    }
}

// --- Archive switch, lamps, keys, a pending stop, size buttons --------------------------------

TEST_F(ControlDlgTest, AutoArchiveBoxSwitchesArchivingAndTheLamp)
{
    Load();
    CLed* pLamp = Find<CLed>("1023");
    QCheckBox* pBox = Find<QCheckBox>("1037");
    ASSERT_TRUE(pBox->isChecked());
    pBox->click(); // unticked
    EXPECT_EQ(m_main.Calls(), (std::vector<std::string>{"SetArchive(0)"}));
    EXPECT_EQ(m_log.Count("Auto-archive disabled"), 1);
    EXPECT_EQ(pLamp->GetSlotResource(pLamp->GetState()), IDB_LAMP_RED);
    m_main.Clear();
    pBox->click(); // ticked
    EXPECT_EQ(m_main.Calls(), (std::vector<std::string>{"SetArchive(1)"}));
    EXPECT_EQ(pLamp->GetSlotResource(pLamp->GetState()), IDB_LAMP_GREEN);
    // A stopped scan suspends archiving: amber.
    Find<QPushButton>("1080")->click();
    Find<QPushButton>("1080")->click();
    EXPECT_EQ(pLamp->GetSlotResource(pLamp->GetState()), IDB_LAMP_YELLOW);
    EXPECT_EQ(pLamp->toolTip(), QStringLiteral("Archiving suspended"));
}

TEST_F(ControlDlgTest, LiveWithAutoArchiveUntickedLeavesArchivingOff)
{
    Load();
    Find<QRadioButton>("1031")->click();
    Find<QCheckBox>("1037")->click(); // unticked in replay: nothing switches yet
    m_main.Clear();
    Find<QRadioButton>("1030")->click();
    EXPECT_EQ(m_main.Count("SetArchive(1)"), 0);
    EXPECT_FALSE(m_main.IsArchiveEnabled());
    CLed* pLamp = Find<CLed>("1023");
    EXPECT_EQ(pLamp->GetSlotResource(pLamp->GetState()), IDB_LAMP_RED);
}

TEST_F(ControlDlgTest, LampsOfAHeadNotSelectedAreGray)
{
    Load();
    m_pPanel->SetConnectFlags(true, false);
    for (Indicator eIndicator : {Indicator::Head1Comm, Indicator::Head2Comm, Indicator::Head1Pps,
                                 Indicator::Head2Pps, Indicator::Head2Zda, Indicator::Head2Ctd})
    {
        m_pPanel->SetConnectionLed(eIndicator, false);
    }
    for (const char* pchId : {"1013", "1026", "1027", "1029"}) // head 2
    {
        CLed* pLed = Find<CLed>(pchId);
        EXPECT_EQ(pLed->GetSlotResource(pLed->GetState()), IDB_LAMP_GRAY) << pchId;
    }
    for (const char* pchId : {"1019", "1024"}) // head 1, selected and down
    {
        CLed* pLed = Find<CLed>(pchId);
        EXPECT_EQ(pLed->GetSlotResource(pLed->GetState()), IDB_LAMP_RED) << pchId;
    }
}

// Space, Enter and the arrow keys never press "Start Scan", "ESTOP" or the mode radios; they
// never take the focus, and a key sent to them straight is dropped. The mouse still works.
TEST_F(ControlDlgTest, KeysNeverPressTheScanButtonsOrTheModeRadios)
{
    Load();
    m_pPanel->show();
    for (const char* pchId : {"1080", "1083", "1030", "1031"})
    {
        SCOPED_TRACE(pchId);
        QWidget* pControl = Find<QWidget>(pchId);
        EXPECT_EQ(pControl->focusPolicy(), Qt::NoFocus);
        for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Left,
                            Qt::Key_Right, Qt::Key_Up, Qt::Key_Down})
        {
            QTest::keyClick(pControl, key);
        }
        EXPECT_TRUE(m_main.Calls().empty());
        EXPECT_FALSE(m_pPanel->IsScanning());
        EXPECT_EQ(m_pPanel->GetOperationMode(), OperationMode::Live);
    }
    QTest::mouseClick(Find<QPushButton>("1080"), Qt::LeftButton);
    EXPECT_TRUE(m_pPanel->IsScanning());
}

TEST_F(ControlDlgTest, StopPendingIsShownUntilTheStopReachedEveryHead)
{
    Load();
    QPushButton* pStart = Find<QPushButton>("1080");
    pStart->click();
    m_main.bStopPending.store(true); // a head's link is down
    pStart->click();
    EXPECT_FALSE(m_pPanel->IsScanning());
    EXPECT_EQ(pStart->text(), QString::fromLatin1(ControlDlg::STOP_PENDING_TEXT));
    m_pPanel->OnTimer(2);
    EXPECT_EQ(pStart->text(), QString::fromLatin1(ControlDlg::STOP_PENDING_TEXT));
    m_main.bStopPending.store(false);
    m_pPanel->OnTimer(2);
    EXPECT_TRUE(pStart->text().isEmpty());
    EXPECT_EQ(Picture("1080"), IDB_START_SCAN);
}

// The size buttons say what they do, are big enough to hit, and stand beside every other
// control at every width from the minimum up; the groups are never cut off but scroll where the
// panel is narrower than they are, each with its whole title, and only then is the panel higher
// than its strip.
TEST_F(ControlDlgTest, SizeButtonsAndTitlesAtEveryWidth)
{
    Load();
    const std::map<std::string, QString> tips = {
        {"1132", "Shrink"},   {"1126", "Grow"},    {"1123", "Minimise"},
        {"1122", "Maximise"}, {"1124", "Restore"}, {"1125", "Close the console"}};
    for (const auto& [strId, strTip] : tips)
    {
        QPushButton* pButton = Find<QPushButton>(strId.c_str());
        EXPECT_EQ(pButton->toolTip(), strTip);
        EXPECT_GE(pButton->width(), 20);
        EXPECT_GE(pButton->height(), 20);
    }
    auto* pScroll = m_pPanel->findChild<QScrollArea*>();
    ASSERT_NE(pScroll, nullptr);
    for (int nWidth : {510, 640, 800, 1024, 1280, 1600, 1920})
    {
        SCOPED_TRACE(nWidth);
        const int nHeight = m_pPanel->HeightForWidth(nWidth);
        m_pPanel->PlacePanel(0, 0, nWidth, nHeight);
        std::vector<QRect> buttons;
        for (const auto& entry : tips)
        {
            QPushButton* pButton = Find<QPushButton>(entry.first.c_str());
            if (!pButton->isHidden())
            {
                EXPECT_LE(pButton->geometry().right(), nWidth - 1);
                EXPECT_LE(pButton->geometry().bottom(), 159);
                for (const QRect& other : buttons)
                {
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
        const bool bScrolls = pScroll->horizontalScrollBar()->maximum() > 0;
        EXPECT_EQ(nHeight > 160, bScrolls);
        EXPECT_GE(nHeight, 160);
        for (QGroupBox* pGroup : m_pPanel->findChildren<QGroupBox*>())
        {
            const QString strTitle = pGroup->title();
            EXPECT_FALSE(strTitle.endsWith(QString::fromUtf8("\u2026")) ||
                         strTitle.endsWith(QStringLiteral("...")))
                << strTitle.toStdString();
            EXPECT_LE(QFontMetrics(pGroup->font()).horizontalAdvance(strTitle), pGroup->width());
            EXPECT_TRUE(pGroup->toolTip().isEmpty()) << strTitle.toStdString();
        }
    }
    EXPECT_EQ(m_pPanel->HeightForWidth(1708), 160); // the panel of a 1728-pixel window
    EXPECT_GT(m_pPanel->HeightForWidth(1260), 160); // of a 1280-pixel one
}
