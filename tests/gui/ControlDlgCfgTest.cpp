// The four "CFG" buttons of the control panel: each opens its dialog over the current settings,
// "OK" stores the dialog's corrected values and refreshes the panel, Escape and the close box
// store nothing; and, against simulated heads, the sensor values reach the heads with the next
// scan start.

#include "app/ConfigRecord.h"
#include "app/Configuration.h"
#include "app/ConsoleModel.h"
#include "app/ParameterRules.h"
#include "app/qt/CCorvaneDlg.h"
#include "app/qt/ControlDlg.h"
#include "comm/CommSubsystem.h"
#include "common/ConsoleTexts.h"
#include "common/Constants.h"
#include "common/NativePath.h"
#include "dialogs/ArchiveDlg.h"
#include "dialogs/DialogControls.h"
#include "dialogs/ParameterDlg.h"
#include "display/GraphSettings.h"
#include "display/qt/DisplayDlg.h"
#include "protocol/NRGuiConfig.h"
#include "tests/gui/ControlDlgTestSupport.h"
#include "tests/support/FindControl.h"
#include "tools/headsim/HeadSimulator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

using support::ControlText;
using support::FindControl;

// The simulated heads of the session tests; each test its own address (the head ports are
// fixed and ctest runs tests in parallel).
constexpr const char* SENSOR_SIM_ADDRESS = "127.0.48.1";
constexpr const char* POWER_SIM_ADDRESS = "127.0.48.2";
// Longest wait for a connection or a configuration at the heads.
constexpr int SESSION_TIMEOUT_MS = 15000;

// Timing that keeps the panel still during a test: both panel timers get a period of 3600 * 1000
// ms, one hour, so neither fires on its own, while the tones shrink to a millisecond so that no
// test waits for a beep.
PanelTiming QuietTiming()
{
    PanelTiming timing;
    timing.nProgressTimerMs = 3600 * 1000;
    timing.nBlinkTimerMs = 3600 * 1000;
    timing.beep.nShortToneMs = 1;
    timing.beep.nLongToneMs = 1;
    timing.beep.nPollMs = 2;
    timing.beep.nStopWaitMs = 1;
    return timing;
}

// A main window whose heads report a water index chosen by the test.
class WaterMainWindow : public FakeMainWindow
{
public:
    // Stands in for the index the heads would report and counts the question, so a test can check
    // both the value passed on and who asked for it.
    double GetWaterRefractiveIndex() override
    {
        ++m_nIndexAsked;
        return m_dWaterIndex;
    }
    double m_dWaterIndex = DEFAULT_WATER_INDEX;
    // Counts up from construction and is not reset by any test here, so a call made during SetUp
    // would count as well.
    int m_nIndexAsked = 0;
};

// Finds a control in a dialog or fails the test with the control's name. EXPECT is used because
// ASSERT needs a function returning void; the caller therefore still gets the null pointer.
template <typename T, typename Name> T* FindIn(const QWidget& parent, Name eControl)
{
    T* pWidget = FindControl<T>(parent, eControl);
    EXPECT_NE(pWidget, nullptr) << ControlText(eControl);
    return pWidget;
}

// Replaces the whole text of an entry, as if typed. The value is not checked here, which lets the
// tests enter values that the dialog must correct on OK.
template <typename Name> void SetEdit(QDialog& dlg, Name eControl, const char* pchText)
{
    if (auto* pEdit = FindIn<QLineEdit>(dlg, eControl))
        pEdit->setText(QString::fromLatin1(pchText));
}

// Writes into the edit field of a list instead of selecting an item, so a value that the list does
// not offer, such as 9 points or power 5, can be entered. In Qt this works only on an editable
// combo box.
template <typename Name> void SetList(QDialog& dlg, Name eControl, const char* pchText)
{
    if (auto* pList = FindIn<QComboBox>(dlg, eControl))
        pList->setEditText(QString::fromLatin1(pchText));
}

// Confirms the dialog through its real OK button. The cast is needed because ModalAnswer hands
// over a plain QDialog and the OK button is reached through ParameterDlg.
void PressOk(QDialog& dlg)
{
    auto* pDialog = qobject_cast<ParameterDlg*>(&dlg);
    ASSERT_NE(pDialog, nullptr) << dlg.windowTitle().toStdString();
    QTest::mouseClick(pDialog->GetOkButton(), Qt::LeftButton);
}

// The sensor dialog filled with the edge cases: minimum 12 above maximum 8, 3000 LOS, 9 points.
void FillSensorDialog(QDialog& dlg, const char* pchWidth, const char* pchPower)
{
    SetEdit(dlg, SensorControl::ScanWidth, pchWidth);
    // Minimum and maximum are deliberately the wrong way round: OK keeps the minimum 12 and raises
    // the maximum from 8 to 13, so the tests expect 12.0..13.0.
    SetEdit(dlg, SensorControl::MinRange, "12");
    SetEdit(dlg, SensorControl::MaxRange, "8");
    SetList(dlg, SensorControl::LaserPower, pchPower);
    // Above the limit: the tests expect 2500 to be stored and sent.
    SetEdit(dlg, SensorControl::LosPerScanLine, "3000");
    // Also above the limit: 9 comes back as 5 unless a test overwrites this entry before pressing
    // OK.
    SetList(dlg, SensorControl::PointsPerLos, "9");
}

// Reads a recorded request back as the structure the heads receive. The bytes are copied, not
// cast, so neither alignment nor aliasing matters; the request must hold at least
// sizeof(NRGuiConfig) bytes.
NRGuiConfig ToConfig(const FakeMainWindow::Request& request)
{
    NRGuiConfig config;
    std::memcpy(&config, request.data(), sizeof(config));
    return config;
}

// Every persisted setting as the configuration file would hold it.
ConfigRecordBytes SettingsBytes(const ConfigurationSettings& settings)
{
    // Comparing the record bytes covers every stored field at once, so a test need not name the
    // fields that must stay unchanged.
    return ConfigRecordToBytes(MakeConfigRecord(settings));
}

// Runs the real panel and its model against a recording main window, log and tone output. Each
// test clicks a CFG button, answers the dialog from inside its modal loop, then compares the
// settings, the labels and the recorded calls. HOME points to a temporary directory meanwhile.
class ControlDlgCfgTest : public ::testing::Test
{
protected:
    // The model the panel under test shows.
    ConsoleModel& Model() const { return m_pPanel->GetModel(); }

    void SetUp() override
    {
        // mkdtemp replaces the six X characters in place, so the template must be a writable array
        // and not a string literal.
        char pchTemplate[] = "/tmp/nerio_cfg_XXXXXX";
        m_home = ::mkdtemp(pchTemplate);
        // HOME is copied before setenv replaces it, since the pointer from getenv may not survive
        // that. The flag tells an unset HOME from an empty one, so that TearDown can restore
        // either.
        const char* pchHome = std::getenv("HOME");
        m_bHadHome = pchHome != nullptr;
        m_strOldHome = m_bHadHome ? pchHome : "";
        ::setenv("HOME", m_home.c_str(), 1);
        // Model() goes through the panel, so it can be used only from here on. The panel shows
        // m_model, which this fixture owns.
        m_pPanel = std::make_unique<ControlDlg>(m_model, nullptr, QuietTiming(), &m_tone);
        m_pPanel->SetMainWindow(&m_main);
        // The one fake main window plays all three roles, so the calls from archive, replay and
        // scan end up in a single record.
        Model().SetArchiveSwitch(&m_main);
        Model().SetReplayDrive(&m_main);
        Model().SetScanRequests(&m_main);
        Model().SetLog(&m_log);
        // Must be set before LoadConfiguration below. The directory is new and holds no such file,
        // so every test starts from the same settings, among them laser power 1.
        Model().SetConfigurationFile((m_home / "Nerio_Gui.cfg").string());
        // Swallows message boxes; a real one would wait for a click that never comes.
        m_pPanel->SetMessageBox([](const QString&) {});
        m_pPanel->InitDialog();
        Model().LoadConfiguration();
        // Drops what the setup itself caused, because the tests compare the complete list of calls
        // and not just its end.
        m_main.Clear();
        m_log.Clear();
    }

    // Takes the objects down in the reverse of their dependence: first the raw display pointers,
    // then the panel, then the displays, and the directory last.
    void TearDown() override
    {
        // The fake window does not own the displays; its pointers are cleared so that nothing
        // reaches a display through it while the objects below are destroyed.
        m_main.m_pDisplay1 = nullptr;
        m_main.m_pDisplay2 = nullptr;
        m_pPanel.reset();
        m_pDisplay1.reset();
        m_pDisplay2.reset();
        if (m_bHadHome)
            ::setenv("HOME", m_strOldHome.c_str(), 1);
        else
            ::unsetenv("HOME");
        fs::remove_all(m_home);
    }

    // Only the graph tests that look at display settings call this; in the others the main window
    // has no displays and the panel must cope with null pointers. It has to run before the click
    // that applies the settings.
    void AddDisplays()
    {
        m_pDisplay1 = std::make_unique<DisplayDlg>(1, nullptr, nullptr);
        m_pDisplay2 = std::make_unique<DisplayDlg>(2, nullptr, nullptr);
        m_main.m_pDisplay1 = m_pDisplay1.get();
        m_main.m_pDisplay2 = m_pDisplay2.get();
    }

    // Like FindIn, but for the panel's own controls: a missing one fails the test by name and
    // comes back as null.
    template <typename T> T* Find(PanelControl eControl) const
    {
        T* pWidget = FindControl<T>(*m_pPanel, eControl);
        EXPECT_NE(pWidget, nullptr) << ControlText(eControl);
        return pWidget;
    }
    std::string Text(PanelControl eControl) const
    {
        return Find<QLabel>(eControl)->text().toStdString();
    }
    // Uses isHidden and not isVisible: a child counts as visible only while its window is on
    // screen, and the fixture never shows the panel. isHidden reports the control's own state
    // either way.
    bool Shown(PanelControl eControl) const { return !Find<QWidget>(eControl)->isHidden(); }

    // Clicks a "CFG" button while fnAnswer answers the modal dialog it opens; the dialog's title.
    QString ClickAndAnswer(PanelControl eButton, std::function<void(QDialog&)> fnAnswer)
    {
        // The answer must be in place before the click, because click() returns only once the
        // modal dialog has ended. fnAnswer has to close the dialog, by OK, Escape or close box.
        ModalAnswer answer(std::move(fnAnswer));
        Find<QPushButton>(eButton)->click();
        // Without this check a button that opens nothing would pass every test that expects no
        // change.
        EXPECT_TRUE(answer.WasAnswered()) << ControlText(eButton);
        return answer.Title();
    }

    // The text of every label of the panel, by object name.
    std::map<QString, QString> LabelTexts() const
    {
        // Labels without an object name are left out, as they would all share the empty key and
        // overwrite each other.
        std::map<QString, QString> texts;
        for (const QLabel* pLabel : m_pPanel->findChildren<QLabel*>())
            if (!pLabel->objectName().isEmpty())
                texts[pLabel->objectName()] = pLabel->text();
        return texts;
    }

    // Temporary directory of this test: serves as HOME, holds the configuration file and is
    // deleted by TearDown.
    fs::path m_home;
    std::string m_strOldHome;
    bool m_bHadHome = false;
    CountingToneOutput m_tone;
    WaterMainWindow m_main;
    RecordingLog m_log;
    // The fixture owns the displays; m_main holds only the bare pointers set in AddDisplays.
    std::unique_ptr<DisplayDlg> m_pDisplay1;
    std::unique_ptr<DisplayDlg> m_pDisplay2;
    ConsoleModel m_model; // outlives the panel, which is its view
    // Declared after everything it uses, so it is destroyed first even without the reset in
    // TearDown.
    std::unique_ptr<ControlDlg> m_pPanel;
};

} // namespace

// --- Which dialog each button runs, and with what ------------------------------------------

TEST_F(ControlDlgCfgTest, EachButtonRunsItsDialogOverTheCurrentSettings)
{
    // Differs from DEFAULT_WATER_INDEX, so the check below can tell an index that was asked for
    // from the default.
    m_main.m_dWaterIndex = 1.05;
    // The third value, 30 m, is the maximum range; it serves as the marker that the dialogs get
    // the current settings.
    Model().Settings().SetSensorParameters(20.0f, 2.0f, 30.0f, 100, 1341, 800, 2);
    // What the runner was given for one click. The range is copied out because the runner changes
    // the settings right afterwards.
    struct Run
    {
        ParameterDialog dialog;
        QWidget* pParent;
        float fMaxRange;
        double m_dWaterIndex;
        MessageLog* pLog;
    };
    std::vector<Run> runs;
    // With the runner replaced no real dialog opens, so the click returns at once and no
    // ModalAnswer is needed.
    m_pPanel->SetParameterDialogRunner(
        [&runs](ParameterDialog dialog, QWidget* pParent, ConfigurationSettings& settings,
                double dWaterIndex, MessageLog* pLog)
        {
            // Recorded before the next line overwrites the range; otherwise each run would show 44
            // instead of the 30 passed in.
            runs.push_back({dialog, pParent, settings.fMaxRange, dWaterIndex, pLog});
            settings.fMaxRange = 44.0f; // a cancelled dialog's changes are not taken
            return false;
        });
    const std::pair<PanelControl, ParameterDialog> buttons[] = {
        {PanelControl::ConnectionCfg, ParameterDialog::StartupConfiguration},
        {PanelControl::SensorCfg, ParameterDialog::SensorParameters},
        {PanelControl::GraphCfg, ParameterDialog::GraphParameters},
        {PanelControl::ArchiveCfg, ParameterDialog::ArchiveParameters}};
    for (const auto& [eButton, dialog] : buttons)
    {
        SCOPED_TRACE(ControlText(eButton));
        // Cleared for each button, so that exactly one run per click can be required.
        runs.clear();
        Find<QPushButton>(eButton)->click();
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].dialog, dialog);
        EXPECT_EQ(runs[0].pParent, m_pPanel.get());
        // Checked for every button: had the 44 of an earlier cancelled dialog been stored, the
        // following button would show it here.
        EXPECT_FLOAT_EQ(runs[0].fMaxRange, 30.0f);
        EXPECT_EQ(runs[0].pLog, &m_log);
        // Only the sensor dialog asks the main window for the heads' water index.
        EXPECT_DOUBLE_EQ(runs[0].m_dWaterIndex,
                         dialog == ParameterDialog::SensorParameters ? 1.05 : DEFAULT_WATER_INDEX);
    }
    // One question for four clicks, namely that of the sensor button.
    EXPECT_EQ(m_main.m_nIndexAsked, 1);
    EXPECT_FLOAT_EQ(Model().Settings().GetSettings().fMaxRange, 30.0f);
}

// --- The real dialogs: Escape and the close box store nothing ------------------------------

TEST_F(ControlDlgCfgTest, RealDialogsOpenAndEscapeOrCloseBoxStoreNothing)
{
    // The window title proves that the button opened its own dialog and not one of the other
    // three.
    const std::pair<PanelControl, const char*> buttons[] = {
        {PanelControl::ConnectionCfg, "Startup Configuration"},
        {PanelControl::SensorCfg, "Sensor Parameters"},
        {PanelControl::GraphCfg, "Graph Parameters"},
        {PanelControl::ArchiveCfg, "Archive Parameters"}};
    // Both ways of leaving are tried on all four dialogs, eight runs in all. The fixture is
    // shared, so a value stored by mistake in one run would show against the snapshot of that run.
    for (const bool bEscape : {true, false})
    {
        for (const auto& [eButton, pchTitle] : buttons)
        {
            SCOPED_TRACE(ControlText(eButton) + (bEscape ? " Escape" : " close box"));
            // Settings and labels are taken before the click, since the test requires no change
            // rather than particular values.
            const ConfigRecordBytes before = SettingsBytes(Model().Settings().GetSettings());
            const std::map<QString, QString> labels = LabelTexts();
            m_main.Clear();
            // findChildren searches recursively, so the edit fields inside editable lists are
            // changed along with the plain entries.
            const QString strTitle =
                ClickAndAnswer(eButton,
                               [bEscape](QDialog& dlg)
                               {
                                   // Every entry changed, every box flipped, then left without
                                   // "OK".
                                   for (QLineEdit* pEdit : dlg.findChildren<QLineEdit*>())
                                       pEdit->setText(QStringLiteral("7"));
                                   for (QCheckBox* pBox : dlg.findChildren<QCheckBox*>())
                                       pBox->setChecked(!pBox->isChecked());
                                   if (bEscape)
                                       QTest::keyClick(&dlg, Qt::Key_Escape);
                                   else
                                       dlg.close();
                               });
            // Compared as std::string so that gtest prints a readable text on failure.
            EXPECT_EQ(strTitle.toStdString(), pchTitle);
            EXPECT_EQ(SettingsBytes(Model().Settings().GetSettings()), before);
            EXPECT_EQ(LabelTexts(), labels);
            // The graph titles are refreshed however the graph dialog ends; nothing else is
            // asked of the main window.
            const std::vector<std::string> expected =
                eButton == PanelControl::GraphCfg ? std::vector<std::string>{"UpdateGraphTitles()"}
                                                  : std::vector<std::string>{};
            EXPECT_EQ(m_main.Calls(), expected);
        }
    }
}

// --- Sensor Parameters -----------------------------------------------------------------------

// The swath limit follows the main window's water index: 30 degrees are kept in air and become
// 27.0 in water. Nothing is sent on OK; the next Start Scan carries the new values.
TEST_F(ControlDlgCfgTest, SensorOkStoresTheCorrectedValuesAndTheNextStartSendsThem)
{
    // The same entry of 30 degrees in both rounds; only the index differs, so any difference in
    // the result comes from it.
    const std::pair<double, const char*> cases[] = {{1.0, "30.0"}, {1.34, "27.0"}};
    for (const auto& [dIndex, pchWidth] : cases)
    {
        SCOPED_TRACE(dIndex);
        // Set before the click, because the panel asks for the index when it opens the dialog.
        m_main.m_dWaterIndex = dIndex;
        // Removes the start and stop requests of the previous round; the count of one below
        // depends on it.
        m_main.Clear();
        ClickAndAnswer(PanelControl::SensorCfg,
                       [](QDialog& dlg)
                       {
                           FillSensorDialog(dlg, "30", "4 (eye safe)");
                           PressOk(dlg);
                       });
        EXPECT_EQ(Text(PanelControl::ScanWidth), pchWidth);
        // The entered 12 and 8 come back as 12.0..13.0: the minimum wins and the maximum follows
        // one metre above it.
        EXPECT_EQ(Text(PanelControl::ProcessingRange), "Processing range (m):   12.0..13.0");
        // The list entry carries a remark, "4 (eye safe)", and only the number is stored.
        EXPECT_EQ(Text(PanelControl::LaserPower), "4");
        EXPECT_EQ(Text(PanelControl::LosPerScanLine), "2500");
        EXPECT_EQ(Text(PanelControl::PointsPerLos), "5");
        const ConfigurationSettings settings = Model().Settings().GetSettings();
        // Not typed in by the test but set by OK; it is the same 581 for both scan widths.
        EXPECT_EQ(settings.nSegmentCount, 581);
        // OK alone must not reach the heads, so the values wait in the settings until the click
        // below.
        EXPECT_TRUE(m_main.Requests().empty());

        // One start makes one request, recorded as a pair of configurations. Both halves are
        // checked, so both must carry the corrected values.
        Find<QPushButton>(PanelControl::StartScan)->click();
        ASSERT_EQ(m_main.Requests().size(), 1u);
        for (const FakeMainWindow::Request& request :
             {m_main.Requests()[0].first, m_main.Requests()[0].second})
        {
            // The braces below make plain copies of the fields, because the gtest macros take
            // their arguments by reference.
            const NRGuiConfig sent = ToConfig(request);
            EXPECT_EQ(sent.nScanStart, 1);
            EXPECT_EQ(sent.nLaserPowerCode, 4);
            EXPECT_EQ(uint32_t{sent.nSegmentCount}, 581u);
            EXPECT_EQ(uint32_t{sent.nLosPerScanLine}, 2500u);
            EXPECT_EQ(uint32_t{sent.nPointsPerLos}, 5u);
            // 1.1 merely separates the two cases: index 1.34 expects 27 degrees, index 1.0 expects
            // the full 30.
            EXPECT_FLOAT_EQ(float{sent.fScanWidth}, dIndex > 1.1 ? 27.0f : 30.0f);
            EXPECT_FLOAT_EQ(float{sent.fMinRange}, 12.0f);
            EXPECT_FLOAT_EQ(float{sent.fMaxRange}, 13.0f);
        }
        // The button toggles. Without this second click the next round's Start Scan would stop the
        // running scan instead of starting one.
        Find<QPushButton>(PanelControl::StartScan)->click(); // stop again
        ASSERT_FALSE(Model().Scan().IsScanning());
    }
}

// The dialog reports to the panel's log: a power outside the twelve settings keeps the old one.
TEST_F(ControlDlgCfgTest, SensorOkWithAnInvalidLaserPowerKeepsItAndLogsTheError)
{
    ClickAndAnswer(PanelControl::SensorCfg,
                   [](QDialog& dlg)
                   {
                       // 5 is the code sent for power 100, not a power setting itself, so it is
                       // refused although it looks like a small, valid number.
                       FillSensorDialog(dlg, "20", "5");
                       PressOk(dlg);
                   });
    EXPECT_EQ(m_log.LevelOf(texts::INVALID_LASER_POWER), LogLevel::Error);
    EXPECT_EQ(Text(PanelControl::LaserPower), "1");
    EXPECT_EQ(Model().Settings().GetSettings().nLaserPower, 1);
    // Only the power is refused; the other entries of the same OK are still corrected and stored.
    EXPECT_EQ(Text(PanelControl::ProcessingRange), "Processing range (m):   12.0..13.0");
}

// --- Graph Parameters ------------------------------------------------------------------------

TEST_F(ControlDlgCfgTest, GraphOkStoresAppliesToTheDisplaysAndRefreshesLabelsAndLegend)
{
    // Needed before the click, so that there are displays for the new settings to be applied to.
    AddDisplays();
    ClickAndAnswer(
        PanelControl::GraphCfg,
        [](QDialog& dlg)
        {
            // Radio buttons exclude each other, so checking one is enough to replace the current
            // choice.
            FindIn<QRadioButton>(dlg, GraphControl::TypeRange)->setChecked(true); // range
            FindIn<QRadioButton>(dlg, GraphControl::ColorGray)->setChecked(true); // gray
            FindIn<QRadioButton>(dlg, GraphControl::AlignHorizontal)
                ->setChecked(true); // horizontal
            SetEdit(dlg, GraphControl::MinRange, "2");
            SetEdit(dlg, GraphControl::MaxRange, "20");
            // Head 1 gets a value beyond its limit and head 2 only valid ones, so the test shows
            // that the correction touches one window and leaves the other alone.
            SetEdit(dlg, GraphControl::Head1Left, "-60"); // head 1 window: -50 at most
            SetEdit(dlg, GraphControl::Head1Right, "8");
            SetEdit(dlg, GraphControl::Head2Left, "-3");
            SetEdit(dlg, GraphControl::Head2Right, "4");
            PressOk(dlg);
        });
    // Parameters stored before the selection: the profile type still held when the range
    // changed, and the legend shows the new range once range graphs are selected.
    EXPECT_EQ(m_log.Count("Profile graph range changed --> 2.00m..20.00m"), 1);
    EXPECT_EQ(Text(PanelControl::GraphRange), "2.00 ... 20.00");
    EXPECT_EQ(Text(PanelControl::Head1Width), "-50.00 ... 8.00");
    EXPECT_EQ(Text(PanelControl::Head2Width), "-3.00 ... 4.00");
    // For range graphs the legend takes its ends from the graph range, 2 and 20, with one decimal
    // and the unit; the label above shows the same values with two.
    EXPECT_EQ(Text(PanelControl::LegendMin), "2.0 m");
    EXPECT_EQ(Text(PanelControl::LegendMax), "20.0 m");
    // Gray and colour bar are alternatives; the selected graph colour decides which one is shown.
    EXPECT_TRUE(Shown(PanelControl::GrayBar));
    EXPECT_FALSE(Shown(PanelControl::ColorBar));
    EXPECT_TRUE(Shown(PanelControl::IntensityFilter));
    EXPECT_TRUE(Shown(PanelControl::ProfilePoints));
    const std::vector<std::string> calls = {"LockDisplays()", "ApplyWindowSize()",
                                            "UnlockDisplays()", "UpdateGraphTitles()"};
    // The order matters as well as the content: the window size is applied while the displays are
    // locked, and the titles are refreshed only after they are unlocked.
    EXPECT_EQ(m_main.Calls(), calls);

    const GraphSettings display1 = m_pDisplay1->GetGraphSettings();
    const GraphSettings display2 = m_pDisplay2->GetGraphSettings();
    // Type, colour, alignment and range are common to both displays; only the left and right
    // limits checked after the loop belong to a single head.
    for (const GraphSettings& display : {display1, display2})
    {
        EXPECT_EQ(display.eGraphType, GraphType::Range);
        EXPECT_EQ(display.eGraphColor, GraphColor::Gray);
        EXPECT_EQ(display.eGraphAlignment, GraphAlignment::Horizontal);
        EXPECT_FLOAT_EQ(display.fMinGraphRange, 2.0f);
        EXPECT_FLOAT_EQ(display.fMaxGraphRange, 20.0f);
    }
    EXPECT_FLOAT_EQ(display1.fGraphLeft, -50.0f);
    EXPECT_FLOAT_EQ(display1.fGraphRight, 8.0f);
    EXPECT_FLOAT_EQ(display2.fGraphLeft, -3.0f);
    EXPECT_FLOAT_EQ(display2.fGraphRight, 4.0f);
}

// Profile graphs: the profile points are capped by the heads' points per LOS and shown; with
// intensity graphs and the filter on, the filter value is shown.
TEST_F(ControlDlgCfgTest, GraphOkShowsTheFilterAndProfilePointsOfTheGraphType)
{
    AddDisplays();
    // The last value, 3, is the heads' points per LOS and becomes the cap for the profile points
    // entered below.
    Model().Settings().SetSensorParameters(39.0f, 1.5f, 10.0f, 1, 447, 500, 3);
    ClickAndAnswer(
        PanelControl::GraphCfg,
        [](QDialog& dlg)
        {
            FindIn<QRadioButton>(dlg, GraphControl::TypeProfile)->setChecked(true); // profile
            FindIn<QRadioButton>(dlg, GraphControl::ColorColor)->setChecked(true);  // colour
            // Above the cap of 3: the panel label and the display must both show 3, not 5.
            SetList(dlg, GraphControl::ProfilePoints, "5");
            PressOk(dlg);
        });
    EXPECT_EQ(Text(PanelControl::ProfilePoints), "3");
    EXPECT_EQ(m_pDisplay1->GetGraphSettings().nProfilePointsPerLos, 3);
    EXPECT_TRUE(Shown(PanelControl::ColorBar));
    EXPECT_FALSE(Shown(PanelControl::GrayBar));

    // The second dialog opens over what the first one stored; only the entries for intensity
    // graphs are changed.
    ClickAndAnswer(
        PanelControl::GraphCfg,
        [](QDialog& dlg)
        {
            FindIn<QRadioButton>(dlg, GraphControl::TypeIntensity)->setChecked(true); // intensity
            FindIn<QCheckBox>(dlg, GraphControl::IntensityFilter)->setChecked(true);
            SetEdit(dlg, GraphControl::IntensityFilterValue, "500");
            SetEdit(dlg, GraphControl::MinIntensity, "10");
            SetEdit(dlg, GraphControl::MaxIntensity, "90");
            PressOk(dlg);
        });
    EXPECT_EQ(Text(PanelControl::IntensityFilter), "500");
    EXPECT_EQ(Text(PanelControl::GraphIntensity), "10 ... 90 %");
    // With intensity graphs the legend switches from metres to the intensity limits in per cent,
    // here 10 and 90.
    EXPECT_EQ(Text(PanelControl::LegendMin), "10%");
    EXPECT_EQ(Text(PanelControl::LegendMax), "90%");
    EXPECT_EQ(m_pDisplay2->GetGraphSettings().eGraphType, GraphType::Intensity);
    EXPECT_EQ(m_pDisplay2->GetGraphSettings().nIntensityFilter, 500);
}

// --- Data Archive ----------------------------------------------------------------------------

TEST_F(ControlDlgCfgTest, ArchiveOkStoresTheFoldersTagAndLengthAndRefreshesTheLabels)
{
    const fs::path data = m_home / "Survey";
    // Both folders really exist, with the job folder inside the data folder, as the chooser below
    // returns them.
    fs::create_directories(data / "Harbour");
    ClickAndAnswer(PanelControl::ArchiveCfg,
                   [&data](QDialog& dlg)
                   {
                       auto* pArchive = qobject_cast<ArchiveDlg*>(&dlg);
                       ASSERT_NE(pArchive, nullptr);
                       // Replaces the folder picker, which would otherwise open a second dialog
                       // that nobody answers.
                       pArchive->SetFolderChooser(
                           [&data](const QString& strTitle, const QString&)
                           {
                               // One chooser serves both buttons and tells them apart by the
                               // title: a title containing "Job" gets the subfolder, any other the
                               // data folder.
                               return QString::fromStdString(
                                   strTitle.contains(QStringLiteral("Job"))
                                       ? (data / "Harbour").string()
                                       : data.string());
                           });
                       // The data folder has to come first, since the dialog refuses to choose a
                       // job folder without one.
                       QTest::mouseClick(FindIn<QPushButton>(dlg, ArchiveControl::DataFolderButton),
                                         Qt::LeftButton);
                       QTest::mouseClick(FindIn<QPushButton>(dlg, ArchiveControl::JobFolderButton),
                                         Qt::LeftButton);
                       // A slash cannot be part of a file name; the tag is stored as "a_b".
                       SetEdit(dlg, ArchiveControl::FileTag, "a/b");
                       // Below the minimum: 5 is raised to 10.
                       SetEdit(dlg, ArchiveControl::FileTime, "5");
                       PressOk(dlg);
                   });
    const ConfigurationSettings settings = Model().Settings().GetSettings();
    // The stored path is converted back before the comparison, so the test does not depend on the
    // form in which the settings keep it.
    EXPECT_EQ(NativePath(settings.strDataFolder), data.string());
    // The chooser returned a full path, but only the part below the data folder is stored.
    EXPECT_EQ(settings.strJobFolder, "Harbour");
    EXPECT_EQ(settings.strFileTag, "a_b");
    EXPECT_EQ(settings.nFileTime, 10);
    EXPECT_EQ(Text(PanelControl::DataFolder), ShownPath(data.string()));
    EXPECT_EQ(Text(PanelControl::JobFolder), "Harbour");
    EXPECT_EQ(Text(PanelControl::FileTag), "a_b");
    EXPECT_EQ(Text(PanelControl::FileTime), "10");
    // Archive settings concern neither displays nor scan, so nothing may be asked of the main
    // window.
    EXPECT_TRUE(m_main.Calls().empty());
}

// The dialog reports to the panel's log: no job folder can be chosen before a data folder.
TEST_F(ControlDlgCfgTest, ArchiveJobFolderWithoutDataFolderLogsToThePanelLog)
{
    // Empties the data folder explicitly, so the test does not rely on the default settings.
    Model().Settings().SetArchiveParameters("", "", "", 60);
    bool bPickerOpened = false;
    ClickAndAnswer(PanelControl::ArchiveCfg,
                   [&bPickerOpened](QDialog& dlg)
                   {
                       // The chooser only notes that it was called. It must stay unused, because
                       // the check for a data folder comes before the picker.
                       qobject_cast<ArchiveDlg*>(&dlg)->SetFolderChooser(
                           [&bPickerOpened](const QString&, const QString&)
                           {
                               bPickerOpened = true;
                               return QString();
                           });
                       QTest::mouseClick(FindIn<QPushButton>(dlg, ArchiveControl::JobFolderButton),
                                         Qt::LeftButton);
                       // Ends the modal dialog without storing; the click on the panel button
                       // would otherwise not return.
                       QTest::keyClick(&dlg, Qt::Key_Escape);
                   });
    EXPECT_FALSE(bPickerOpened);
    EXPECT_EQ(m_log.LevelOf(std::string(texts::DATA_FOLDER_BEFORE_JOB_FOLDER)), LogLevel::Error);
}

// --- Connection Status -----------------------------------------------------------------------

TEST_F(ControlDlgCfgTest, ConnectionOkStoresAddressesAndFlagsAndAppliesTheSelection)
{
    ClickAndAnswer(PanelControl::ConnectionCfg,
                   [](QDialog& dlg)
                   {
                       FindIn<QCheckBox>(dlg, StartupControl::ConnectHead1)->setChecked(true);
                       FindIn<QCheckBox>(dlg, StartupControl::ConnectHead2)->setChecked(false);
                       // One address is given and the other left empty, which OK replaces by
                       // LOCAL_HEAD_ADDRESS.
                       SetEdit(dlg, StartupControl::Address1, "10.20.30.40");
                       SetEdit(dlg, StartupControl::Address2, "");
                       PressOk(dlg);
                   });
    EXPECT_EQ(Model().Settings().GetEcIpAddress(1), "10.20.30.40");
    EXPECT_EQ(Model().Settings().GetEcIpAddress(2), LOCAL_HEAD_ADDRESS);
    // Both start at the opposite of the expected result, so a getter that leaves them untouched
    // fails the checks.
    bool bConnect1 = false;
    bool bConnect2 = true;
    Model().Settings().GetConnectFlags(bConnect1, bConnect2);
    EXPECT_TRUE(bConnect1);
    EXPECT_FALSE(bConnect2);
    // In Live the selection takes effect at OK (a deselected head is stopped and disconnected);
    // the addresses at each head's next connect.
    EXPECT_EQ(m_main.Calls(), std::vector<std::string>{"GoLive()"});
}

// --- Against simulated heads -----------------------------------------------------------------

namespace
{

// Runs the whole console against simulated heads over real connections, with a configuration file
// on disk. A test calls StartSimulator, sets the addresses, then WriteConfiguration and
// StartConsole, in this order, because the console reads the file and connects while it starts.
class CfgSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* pchHome = std::getenv("HOME");
        m_bHadHome = pchHome != nullptr;
        m_strSavedHome = m_bHadHome ? pchHome : "";
        // Process number and test name together keep tests that run in parallel out of each
        // other's directories.
        m_home = fs::temp_directory_path() /
                 ("nerio-cfgsession-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A directory left by an earlier run with the same process number would bring in old log
        // lines, so it is removed first.
        fs::remove_all(m_home);
        // The folders are made here because writing a file does not create its directory.
        fs::create_directories(m_home / "OV" / "CFG");
        fs::create_directories(m_home / "OV" / "LOG");
        setenv("HOME", m_home.c_str(), 1);
        m_settings = MakeDefaultSettings();
        // Both heads are selected and connected automatically, so StartConsole only has to wait
        // and need not press anything.
        m_settings.bConnectHead1 = 1;
        m_settings.bConnectHead2 = 1;
        m_settings.bAutoConnect = true;
        m_settings.bAutoArchive = false;
        m_settings.strDataFolder.clear();
        m_settings.strJobFolder.clear();
    }

    // Also runs when a test stopped early, hence the checks for null. The console is closed before
    // the simulator stops, so it does not see its heads vanish while still running.
    void TearDown() override
    {
        if (m_pDlg)
        {
            m_pDlg->Close(false);
            m_pDlg.reset();
        }
        if (m_pSimulator)
            m_pSimulator->Stop();
        if (m_bHadHome)
            setenv("HOME", m_strSavedHome.c_str(), 1);
        else
            unsetenv("HOME");
        // Last, after the console is gone and no longer writes to its log files.
        fs::remove_all(m_home);
    }

    // Both heads on the address; they scan only when told to.
    void StartSimulator(const char* pchAddress)
    {
        // Both heads run in one simulator on one address, which is why the tests enter the same
        // address for head 1 and head 2.
        HeadSimOptions options;
        options.strAddress = pchAddress;
        options.bHeadEnabled = {true, true};
        options.dScanRateHz = 40.0;
        options.nHeartbeatMs = 0;
        m_pSimulator = std::make_unique<HeadSimulator>(options);
        std::string strError;
        ASSERT_TRUE(m_pSimulator->Start(strError)) << strError;
    }

    // The configuration file as the record bytes, so that a value no dialog stores gets in.
    void WriteConfiguration(uint16_t nLaserPower)
    {
        // The power is replaced in the finished record and not in the settings, so nothing on the
        // way to the file can correct it.
        ConfigRecord record = MakeConfigRecord(m_settings);
        record.nLaserPower = nLaserPower;
        const ConfigRecordBytes bytes = ConfigRecordToBytes(record);
        // The stream closes at the end of the function, so the file is complete before
        // StartConsole reads it.
        std::ofstream file(NativePath(CFG_FILE_PATH), std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }

    // The console, connected to both heads and ready.
    void StartConsole()
    {
        CCorvaneDlg::Options options;
        options.nTimerMs = 100;
        // Reports a fixed 100 GB of free space, so the result does not depend on the disk of the
        // machine running the test.
        options.fnFreeSpace = [](const std::string&, uint64_t& nBytes)
        {
            nBytes = 100'000'000'000ull;
            return true;
        };
        // Answers the question on closing, which would otherwise block the test.
        options.fnConfirmClose = [] { return true; };
        m_pDlg = std::make_unique<CCorvaneDlg>(options);
        m_pDlg->InitDialog();
        CommSubsystem* pComm = m_pDlg->GetComm();
        ASSERT_NE(pComm, nullptr);
        // First both control connections, then the state of the whole system; only after both
        // waits may a test press Start Scan.
        ASSERT_TRUE(WaitUntil([pComm] { return pComm->IsCtrlOK(1) && pComm->IsCtrlOK(2); },
                              SESSION_TIMEOUT_MS));
        ASSERT_TRUE(WaitUntil([this] { return m_pDlg->IsSystemOK(); }, SESSION_TIMEOUT_MS));
    }

    // The first configuration each head received after the first nSkip of all.
    std::map<int, NRGuiConfig> FirstConfigsAfter(size_t nSkip) const
    {
        // emplace leaves an existing key alone, so the earliest entry of each head stays. If heads
        // 1, 2, 1, 2, 1 have received configurations and nSkip is 2, the third and fourth entries
        // are returned. With nothing new the map is empty.
        std::map<int, NRGuiConfig> first;
        const std::vector<HeadSimReceivedConfig> configs = m_pSimulator->GetReceivedConfigs();
        for (size_t i = nSkip; i < configs.size(); ++i)
            first.emplace(configs[i].nHead, configs[i].config);
        return first;
    }

    // Start Scan, and the configuration each head received first after it.
    std::map<int, NRGuiConfig> StartScan()
    {
        // Counted before the click: taken later, the count could already include the start
        // request, which would then be skipped.
        const size_t nBefore = m_pSimulator->GetReceivedConfigs().size();
        QTest::mouseClick(FindControl<QPushButton>(*m_pDlg->GetControl(), PanelControl::StartScan),
                          Qt::LeftButton);
        EXPECT_TRUE(m_pDlg->GetModel()->Scan().IsScanning());
        // Two entries mean that both heads have received something. After a timeout the map may be
        // incomplete, so the tests check count() before they use at().
        EXPECT_TRUE(
            WaitUntil([&] { return FirstConfigsAfter(nBefore).size() == 2; }, SESSION_TIMEOUT_MS));
        return FirstConfigsAfter(nBefore);
    }

    // Collects the lines of all log files without knowing their names. The order of the files is
    // unspecified, so the result is fit for searching, not for comparing sequences.
    std::vector<std::string> LogFileLines() const
    {
        std::vector<std::string> lines;
        for (const auto& entry : fs::directory_iterator(m_home / "OV" / "LOG"))
        {
            std::ifstream file(entry.path());
            for (std::string strLine; std::getline(file, strLine);)
                lines.push_back(strLine);
        }
        return lines;
    }

    fs::path m_home;
    std::string m_strSavedHome;
    bool m_bHadHome = false;
    ConfigurationSettings m_settings;
    // Declared before the console, so that the console is destroyed first here too.
    std::unique_ptr<HeadSimulator> m_pSimulator;
    std::unique_ptr<CCorvaneDlg> m_pDlg;
};

} // namespace

// The sensor dialog's corrected values, confirmed while connected, reach both heads with the
// next Start Scan, and nothing reaches them before.
TEST_F(CfgSessionTest, SensorDialogValuesReachBothHeadsWithTheNextStartScan)
{
    StartSimulator(SENSOR_SIM_ADDRESS);
    m_settings.strEcIpAddress1 = SENSOR_SIM_ADDRESS;
    m_settings.strEcIpAddress2 = SENSOR_SIM_ADDRESS;
    WriteConfiguration(1);
    StartConsole();
    ControlDlg* pControl = m_pDlg->GetControl();
    {
        // The block ends the life of the answer before the scan starts, so it cannot meet any
        // later dialog.
        ModalAnswer answer(
            [](QDialog& dlg)
            {
                FillSensorDialog(dlg, "20", "100");
                // Overwrites the 9 just entered. 3 is within the limit and must arrive unchanged,
                // while the other entries arrive corrected.
                SetList(dlg, SensorControl::PointsPerLos, "3");
                PressOk(dlg);
            });
        QTest::mouseClick(FindControl<QPushButton>(*pControl, PanelControl::SensorCfg),
                          Qt::LeftButton);
        ASSERT_TRUE(answer.WasAnswered());
    }
    EXPECT_EQ(FindControl<QLabel>(*pControl, PanelControl::ProcessingRange)->text().toStdString(),
              "Processing range (m):   12.0..13.0");

    // Whatever reached a head first after the OK is the start request.
    const std::map<int, NRGuiConfig> sent = StartScan();
    for (int nHead : {1, 2})
    {
        SCOPED_TRACE(nHead);
        // Fatal, because at() below would throw if the head had received nothing.
        ASSERT_EQ(sent.count(nHead), 1u);
        const NRGuiConfig& config = sent.at(nHead);
        EXPECT_EQ(config.nEmergencyStop, 0);
        EXPECT_EQ(config.nScanStart, 1);
        EXPECT_EQ(config.nLaserPowerCode, 5); // power 100
        EXPECT_EQ(uint32_t{config.nSegmentCount}, 581u);
        EXPECT_EQ(uint32_t{config.nLosPerScanLine}, 2500u);
        EXPECT_EQ(uint32_t{config.nPointsPerLos}, 3u);
        EXPECT_FLOAT_EQ(float{config.fScanWidth}, 20.0f);
        EXPECT_FLOAT_EQ(float{config.fMinRange}, 12.0f);
        EXPECT_FLOAT_EQ(float{config.fMaxRange}, 13.0f);
        // The bytes are viewed directly, as these nine offsets are checked by position and not
        // through named fields.
        const uint8_t* pchBytes = reinterpret_cast<const uint8_t*>(&config);
        for (size_t nOffset : {19u, 20u, 21u, 22u, 31u, 32u, 33u, 34u, 35u})
            EXPECT_EQ(pchBytes[nOffset], 0) << "offset " << nOffset;
        // Receiving a configuration and starting to scan are separate steps in the head, so the
        // test waits before it asks for the scan's configuration.
        EXPECT_TRUE(WaitUntil([this, nHead] { return m_pSimulator->IsScanning(nHead); },
                              SESSION_TIMEOUT_MS));
        EXPECT_EQ(m_pSimulator->GetScanConfig(nHead).nLosPerScanLine, 2500u);
    }
}

// Power 5 in the file would send the code of 100: loading makes it 1, the eye-safe setting,
// with the Error line, and the heads receive code 1.
TEST_F(CfgSessionTest, LaserPowerFiveInTheFileReachesTheHeadsAsTheEyeSafeCode)
{
    StartSimulator(POWER_SIM_ADDRESS);
    m_settings.strEcIpAddress1 = POWER_SIM_ADDRESS;
    m_settings.strEcIpAddress2 = POWER_SIM_ADDRESS;
    // Goes past the dialog, which would refuse a power of 5, and so tests the check made on
    // loading.
    WriteConfiguration(5);
    StartConsole();
    EXPECT_EQ(
        FindControl<QLabel>(*m_pDlg->GetControl(), PanelControl::LaserPower)->text().toStdString(),
        "1");
    // The line is written while the configuration loads, so it can be read here, before any scan.
    const std::vector<std::string> lines = LogFileLines();
    EXPECT_TRUE(
        std::any_of(lines.begin(), lines.end(),
                    [](const std::string& strLine)
                    { return strLine.find(texts::INVALID_LASER_POWER) != std::string::npos; }));
    const std::map<int, NRGuiConfig> sent = StartScan();
    for (int nHead : {1, 2})
    {
        SCOPED_TRACE(nHead);
        ASSERT_EQ(sent.count(nHead), 1u);
        EXPECT_EQ(sent.at(nHead).nScanStart, 1);
        // Code 1 belongs to the corrected power 1; a 5 here would mean that the value from the
        // file had gone through unchanged.
        EXPECT_EQ(sent.at(nHead).nLaserPowerCode, 1);
    }
}
