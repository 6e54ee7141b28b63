// The parameter dialogs and the start-up configuration dialog, driven as the operator would.
#include "common/ConsoleTexts.h"
#include "dialogs/ArchiveDlg.h"
#include "dialogs/EcIpAddressDlg.h"
#include "dialogs/GraphSelectionDlg.h"
#include "dialogs/SensorParametersDlg.h"

#include "common/NativePath.h"
#include "dialogs/DialogControls.h"
#include "tests/support/FindControl.h"
#include "tests/support/RecordingLog.h"
#include "transport/MessageLog.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include <string>
#include <utility>
#include <vector>

namespace
{

using Log = support::RecordingLog;
using support::ControlText;

// Looks up a control by its enumerator and records a failure with the control's name when it is
// absent. EXPECT is used because a gtest ASSERT can only stand in a function returning void, so a
// null pointer is still returned and the callers, which use the result at once, go on to
// dereference it.
template <typename T, typename Name> T* Find(QWidget& dlg, Name eControl)
{
    T* pWidget = support::FindControl<T>(dlg, eControl);
    EXPECT_NE(pWidget, nullptr) << ControlText(eControl);
    return pWidget;
}

// Replaces the whole text of an edit box, as a finished entry would stand before OK.
// QLineEdit::setText emits textChanged but not textEdited, so a dialog reacting only to textEdited
// would not notice it.
template <typename Name> void SetEdit(QWidget& dlg, Name eControl, const char* pchText)
{
    Find<QLineEdit>(dlg, eControl)->setText(QString::fromLatin1(pchText));
}

// Types into the combo box's own edit line instead of picking an item, which lets the tests enter
// values that are not in the list, such as a laser power of "abc". setEditText has an effect only
// on an editable combo box.
template <typename Name> void SetList(QWidget& dlg, Name eControl, const char* pchText)
{
    Find<QComboBox>(dlg, eControl)->setEditText(QString::fromLatin1(pchText));
}

// Clicks the button the dialog itself names as its OK button, which need not be the standard one:
// the sensor dialog test expects StandardOk to be hidden. QTest delivers the click synchronously,
// so the outcome can be checked on the next line.
void PressOk(ParameterDlg& dlg)
{
    QTest::mouseClick(dlg.GetOkButton(), Qt::LeftButton);
}

// One row of the OK test: the refractive index and the texts typed into the controls come first,
// then the values the dialog must have stored after OK.
struct SensorCase
{
    double dIndex;
    const char* pchWidth;
    const char* pchMin;
    const char* pchMax;
    const char* pchPower;
    const char* pchLos;
    const char* pchPoints;
    float fWidth;
    float fMax;
    uint16_t nSegments;
    uint16_t nPower;
    uint16_t nLos;
    uint8_t nPoints;
    // True when the typed laser power must be refused, which means an error in the log and the
    // previous power kept.
    bool bPowerError;
};

// Checks number formats as well as values: the range and width boxes carry one decimal. Reading
// item 11 together with a count of 12 pins 4000 as the last laser power in the list. The log
// pointer is null here, as nothing is confirmed.
TEST(SensorParametersDlg, OpensWithTheSettingsInTheirFormats)
{
    ConfigurationSettings settings;
    settings.nLaserPower = 3;
    SensorParametersDlg dlg(settings, nullptr);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Sensor Parameters"));
    EXPECT_EQ(Find<QLineEdit>(dlg, SensorControl::ScanWidth)->text(), QStringLiteral("39.0"));
    EXPECT_EQ(Find<QLineEdit>(dlg, SensorControl::MinRange)->text(), QStringLiteral("1.5"));
    EXPECT_EQ(Find<QLineEdit>(dlg, SensorControl::MaxRange)->text(), QStringLiteral("10.0"));
    EXPECT_EQ(Find<QComboBox>(dlg, SensorControl::LaserPower)->currentText(),
              QStringLiteral("3 (eye safe)"));
    EXPECT_EQ(Find<QComboBox>(dlg, SensorControl::LaserPower)->count(), 12);
    EXPECT_EQ(Find<QComboBox>(dlg, SensorControl::LaserPower)->itemText(11),
              QStringLiteral("4000"));
    EXPECT_EQ(Find<QLineEdit>(dlg, SensorControl::LosPerScanLine)->text(), QStringLiteral("500"));
    EXPECT_EQ(Find<QComboBox>(dlg, SensorControl::PointsPerLos)->currentText(),
              QStringLiteral("1"));
    EXPECT_EQ(Find<QComboBox>(dlg, SensorControl::PointsPerLos)->count(), 5);
    // isVisibleTo asks whether the button would show if the dialog were shown. isVisible would be
    // false for every child of a dialog not yet opened and would prove nothing.
    EXPECT_FALSE(Find<QPushButton>(dlg, ParameterDialogControl::StandardOk)->isVisibleTo(&dlg));
    EXPECT_FALSE(Find<QPushButton>(dlg, ParameterDialogControl::StandardCancel)->isVisibleTo(&dlg));
    // Qt makes push buttons in a dialog auto-default unless told otherwise, and Enter in an edit
    // box then presses one of them. Every button has to have both properties off for Enter to stay
    // without effect.
    for (const QPushButton* pButton : dlg.findChildren<QPushButton*>())
        EXPECT_FALSE(pButton->isDefault() || pButton->autoDefault())
            << pButton->objectName().toStdString();
}

TEST(SensorParametersDlg, OkStoresTheCorrectedEntries)
{
    // Rows one and two differ only in the index: 30 is cut to 27 at 1.34 but stays at 1.0, while
    // 20 passes unchanged at 1.34, so the width has a limit and is not scaled. In row three the
    // maximum 8 lies below the minimum 12 and becomes 12 + 1 = 13. Segments follow the corrected
    // maximum: 10 gives 447, 13 gives 581, and 80, cut to 50, gives 2236. Lines of sight are held
    // to 100..2500 and points to 1..5.
    const SensorCase cases[] = {
        {1.34, "30", "1.5", "10", "1 (eye safe)", "500", "1", 27.0f, 10.0f, 447, 1, 500, 1, false},
        {1.0, "30", "1.5", "10", "1 (eye safe)", "500", "1", 30.0f, 10.0f, 447, 1, 500, 1, false},
        {1.34, "20", "12", "8", "4 (eye safe)", "3000", "9", 20.0f, 13.0f, 581, 4, 2500, 5, false},
        {1.34, "20", "1.5", "80", "2000", "500", "0", 20.0f, 50.0f, 2236, 2000, 500, 1, false},
        {1.34, "20", "1.5", "10", "5", "500", "1", 20.0f, 10.0f, 447, 300, 500, 1, true},
        {1.34, "20", "1.5", "10", "abc", "-4", "1", 20.0f, 10.0f, 447, 300, 100, 1, true},
    };
    for (const SensorCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.pchWidth) + " " + c.pchMin + ".." + c.pchMax + " " + c.pchPower);
        ConfigurationSettings settings;
        // The power a refused entry must fall back to. No row types 300, so finding it afterwards
        // shows that the old value was kept.
        settings.nLaserPower = 300;
        Log log;
        SensorParametersDlg dlg(settings, &log);
        // Must come before OK, since the width limit applied there depends on the index.
        dlg.SetWaterRefractiveIndex(c.dIndex);
        SetEdit(dlg, SensorControl::ScanWidth, c.pchWidth);
        SetEdit(dlg, SensorControl::MinRange, c.pchMin);
        SetEdit(dlg, SensorControl::MaxRange, c.pchMax);
        SetList(dlg, SensorControl::LaserPower, c.pchPower);
        SetEdit(dlg, SensorControl::LosPerScanLine, c.pchLos);
        SetList(dlg, SensorControl::PointsPerLos, c.pchPoints);
        // open() returns at once, unlike exec(), so the test can go on driving the shown dialog.
        dlg.open();
        PressOk(dlg);
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_FALSE(dlg.isVisible());
        const ConfigurationSettings& out = dlg.GetSettings();
        // Exact comparison of floats is sound here, as the expected widths and ranges are whole
        // numbers that a float holds exactly.
        EXPECT_EQ(out.fScanWidth, c.fWidth);
        EXPECT_EQ(out.fMaxRange, c.fMax);
        EXPECT_EQ(out.nSegmentCount, c.nSegments);
        EXPECT_EQ(out.nLaserPower, c.nPower);
        EXPECT_EQ(out.nLosPerScanLine, c.nLos);
        EXPECT_EQ(out.nPointsPerLos, c.nPoints);
        // Looks only at the first message, and the empty check must come first because front() on
        // an empty vector is undefined. For rows without a power error the result must be false,
        // though other messages would not fail the test.
        const bool bError =
            !log.Messages().empty() &&
            log.Messages().front() ==
                std::pair<std::string, LogLevel>(texts::INVALID_LASER_POWER, LogLevel::Error);
        EXPECT_EQ(bError, c.bPowerError);
    }
}

// Intensities are stored on a scale where 27000 is 100 percent, while the boxes show percent: the
// stored 13500 opens as "50", and an entry of 20 is stored as 5400.
TEST(GraphSelectionDlg, OpensWithTheSettingsAndOkStoresTheCorrections)
{
    ConfigurationSettings settings;
    settings.nPointsPerLos = 3;
    settings.nMinIntensity = 13500;
    GraphSelectionDlg dlg(settings);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Graph Parameters"));
    EXPECT_TRUE(Find<QRadioButton>(dlg, GraphControl::TypeProfile)->isChecked());
    EXPECT_TRUE(Find<QRadioButton>(dlg, GraphControl::ColorColor)->isChecked());
    EXPECT_TRUE(Find<QRadioButton>(dlg, GraphControl::AlignVertical)->isChecked());
    EXPECT_EQ(Find<QLineEdit>(dlg, GraphControl::MinRange)->text(), QStringLiteral("1.50"));
    EXPECT_EQ(Find<QLineEdit>(dlg, GraphControl::MinIntensity)->text(), QStringLiteral("50"));
    EXPECT_EQ(Find<QLineEdit>(dlg, GraphControl::MaxIntensity)->text(), QStringLiteral("100"));
    EXPECT_EQ(Find<QLineEdit>(dlg, GraphControl::Head1Left)->text(), QStringLiteral("-5.00"));
    EXPECT_EQ(Find<QComboBox>(dlg, GraphControl::ProfilePoints)->currentText(),
              QStringLiteral("1"));

    QTest::mouseClick(Find<QRadioButton>(dlg, GraphControl::TypeRange), Qt::LeftButton);
    QTest::mouseClick(Find<QRadioButton>(dlg, GraphControl::ColorGray), Qt::LeftButton);
    QTest::mouseClick(Find<QRadioButton>(dlg, GraphControl::AlignHorizontal), Qt::LeftButton);
    // From here most entries break a limit so that OK has to correct them: point size 0 becomes 1,
    // the range -3..60 becomes 0..50, 150 percent becomes 100, and the second head's -80..80
    // becomes -50..50. Equal edges for the first head, 10 and 10, are parted by moving the left
    // one down to 9.
    SetEdit(dlg, GraphControl::PointSize, "0");
    SetEdit(dlg, GraphControl::MinRange, "-3");
    SetEdit(dlg, GraphControl::MaxRange, "60");
    SetEdit(dlg, GraphControl::MinIntensity, "20");
    SetEdit(dlg, GraphControl::MaxIntensity, "150");
    SetEdit(dlg, GraphControl::Head1Left, "10");
    SetEdit(dlg, GraphControl::Head1Right, "10");
    SetEdit(dlg, GraphControl::Head2Left, "-80");
    SetEdit(dlg, GraphControl::Head2Right, "80");
    Find<QCheckBox>(dlg, GraphControl::IntensityFilter)->setChecked(true);
    // One above the highest value the filter accepts, so 26999 is expected.
    SetEdit(dlg, GraphControl::IntensityFilterValue, "27000");
    // Five is a valid choice in itself but exceeds the 3 points per LOS set at the top of the
    // test, so the stored value is cut to 3.
    SetList(dlg, GraphControl::ProfilePoints, "5");
    // Clicking the radios only records the choice.
    EXPECT_EQ(dlg.GetSettings().eGraphType, GraphType::Profile);
    dlg.open();
    PressOk(dlg);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    const ConfigurationSettings& out = dlg.GetSettings();
    EXPECT_EQ(out.eGraphType, GraphType::Range);
    EXPECT_EQ(out.eGraphColor, GraphColor::Gray);
    EXPECT_EQ(out.eGraphAlignment, GraphAlignment::Horizontal);
    EXPECT_EQ(out.nProfilePointSize, 1);
    EXPECT_EQ(out.fMinGraphRange, 0.0f);
    EXPECT_EQ(out.fMaxGraphRange, 50.0f);
    EXPECT_EQ(out.nMinIntensity, 5400);
    EXPECT_EQ(out.nMaxIntensity, 27000);
    EXPECT_EQ(out.fGraphLeft1, 9.0f);
    EXPECT_EQ(out.fGraphRight1, 10.0f);
    EXPECT_EQ(out.fGraphLeft2, -50.0f);
    EXPECT_EQ(out.fGraphRight2, 50.0f);
    EXPECT_EQ(out.bEnableIntensityFilter, 1);
    EXPECT_EQ(out.nIntensityFilter, 26999);
    EXPECT_EQ(out.nProfilePointsPerLos, 3); // the heads run with 3 points per LOS
}

// The minimum must end at least 10 percent below the maximum, and it is the minimum that gives
// way. With 50 and 50 it drops to 40 percent, 10800, under a maximum of 13500. With 5 and 5 it
// would fall to -5 and is held at 0, under a maximum of 1350.
TEST(GraphSelectionDlg, IntensitySpansAreCorrected)
{
    const std::array<const char*, 2> entries[] = {{"50", "50"}, {"5", "5"}};
    const std::pair<uint16_t, uint16_t> expected[] = {{10800, 13500}, {0, 1350}};
    for (std::size_t i = 0; i < std::size(entries); ++i)
    {
        // The braces keep this from being read as the declaration of a function. The temporary
        // settings are gone after this statement, so the checks below rely on the dialog keeping
        // its own copy.
        GraphSelectionDlg dlg{ConfigurationSettings()};
        SetEdit(dlg, GraphControl::MinIntensity, entries[i][0]);
        SetEdit(dlg, GraphControl::MaxIntensity, entries[i][1]);
        dlg.open();
        PressOk(dlg);
        EXPECT_EQ(dlg.GetSettings().nMinIntensity, expected[i].first) << entries[i][0];
        EXPECT_EQ(dlg.GetSettings().nMaxIntensity, expected[i].second) << entries[i][0];
    }
}

// Gives each test a fresh temporary folder tree, settings that point into it, a log and a scripted
// folder picker, so that no real picker has to open. The fixture outlives the dialogs created in
// the test bodies, which hold a pointer to the log and a picker bound to the fixture.
class ArchiveDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp makes gtest skip the test body, so no test runs without its
        // folders.
        ASSERT_TRUE(m_dir.isValid());
        // mkpath creates the whole chain, giving the three depths the job folder tests need: the
        // data folder, its direct child Pier7 and a folder one level deeper.
        QDir(m_dir.path()).mkpath(QStringLiteral("data/Pier7/deeper"));
        m_strData = QDir(m_dir.path()).filePath(QStringLiteral("data"));
        m_settings.strDataFolder = m_strData.toStdString();
        m_settings.strJobFolder = "JobName";
    }

    // A folder picker that answers with m_strAnswer and records what it was asked.
    ArchiveDlg::FolderChooser Chooser()
    {
        // Captures the fixture and not the answer, so m_strAnswer is read at the moment of the
        // click. A test can change the answer between clicks without installing the picker again.
        return [this](const QString& strTitle, const QString& strRoot)
        {
            m_asked.emplace_back(strTitle, strRoot);
            return m_strAnswer;
        };
    }

    QTemporaryDir m_dir;
    QString m_strData;
    ConfigurationSettings m_settings;
    QString m_strAnswer;
    // Title and starting folder of each request, in order. Its size shows whether a click opened
    // the picker at all.
    std::vector<std::pair<QString, QString>> m_asked;
    // Shared by all dialogs of one test, so messages add up over loops and the tests count them in
    // total.
    Log m_log;
};

// Entries outside 10..600 move to the nearer limit: 5 becomes 10 and 601 becomes 600, while 120
// passes.
TEST_F(ArchiveDlgTest, FileTimeIsKeptWithinItsLimits)
{
    const std::pair<const char*, uint16_t> cases[] = {{"5", 10}, {"601", 600}, {"120", 120}};
    for (const auto& [pchTime, nExpected] : cases)
    {
        ArchiveDlg dlg(m_settings, &m_log);
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Archive Parameters"));
        // Each round builds a new dialog from the unchanged fixture settings, so 60 shows again
        // whatever the round before stored.
        EXPECT_EQ(Find<QLineEdit>(dlg, ArchiveControl::FileTime)->text(), QStringLiteral("60"));
        SetEdit(dlg, ArchiveControl::FileTime, pchTime);
        // The slash is a path separator and must not survive in the stored tag, so it is expected
        // back as an underscore.
        SetEdit(dlg, ArchiveControl::FileTag, "run/1");
        dlg.open();
        PressOk(dlg);
        EXPECT_EQ(dlg.GetSettings().nFileTime, nExpected) << pchTime;
        EXPECT_EQ(dlg.GetSettings().strFileTag, "run_1");
    }
}

// A job folder is chosen inside the data folder, so without one the picker has no place to start.
// The click must end in exactly one error and no request to the picker.
TEST_F(ArchiveDlgTest, JobFolderWithoutDataFolderLogsAndOpensNothing)
{
    m_settings.strDataFolder.clear();
    ArchiveDlg dlg(m_settings, &m_log);
    dlg.SetFolderChooser(Chooser());
    QTest::mouseClick(Find<QPushButton>(dlg, ArchiveControl::JobFolderButton), Qt::LeftButton);
    EXPECT_TRUE(m_asked.empty());
    ASSERT_EQ(m_log.Messages().size(), 1u);
    EXPECT_EQ(m_log.Messages()[0],
              std::make_pair(std::string(texts::DATA_FOLDER_BEFORE_JOB_FOLDER), LogLevel::Error));
}

// Follows one session: choose the data folder, choose a job in it, then two answers that must be
// refused, then OK. The clicks work on the dialog before it is opened.
TEST_F(ArchiveDlgTest, FoldersAreChosenAndTheJobKeptByItsName)
{
    ArchiveDlg dlg(m_settings, &m_log);
    dlg.SetFolderChooser(Chooser());
    m_strAnswer = m_strData;
    QTest::mouseClick(Find<QPushButton>(dlg, ArchiveControl::DataFolderButton), Qt::LeftButton);
    ASSERT_EQ(m_asked.size(), 1u);
    EXPECT_EQ(m_asked[0].first, QStringLiteral("Select Folder for Data Archival"));
    // The data folder picker gets no starting folder, even though the settings already name one.
    EXPECT_TRUE(m_asked[0].second.isEmpty());

    m_strAnswer = QDir(m_strData).filePath(QStringLiteral("Pier7"));
    QTest::mouseClick(Find<QPushButton>(dlg, ArchiveControl::JobFolderButton), Qt::LeftButton);
    ASSERT_EQ(m_asked.size(), 2u);
    EXPECT_EQ(m_asked[1].first, QStringLiteral("Select Job for Data Archival"));
    // The job picker starts in the folder just chosen, in canonical form. Comparing with the plain
    // path would fail wherever the temporary folder is reached through a symbolic link.
    EXPECT_EQ(m_asked[1].second, QDir(m_strData).canonicalPath());
    // Only the folder's name is shown, and the same name is what OK stores below, not the full
    // path.
    EXPECT_EQ(Find<QLabel>(dlg, ArchiveControl::JobFolder)->text(), QStringLiteral("Pier7"));

    // Deeper than a direct child, or the data folder itself: refused, the name stays.
    for (const QString& strAnswer :
         {QDir(m_strData).filePath(QStringLiteral("Pier7/deeper")), m_strData})
    {
        m_strAnswer = strAnswer;
        QTest::mouseClick(Find<QPushButton>(dlg, ArchiveControl::JobFolderButton), Qt::LeftButton);
        EXPECT_EQ(Find<QLabel>(dlg, ArchiveControl::JobFolder)->text(), QStringLiteral("Pier7"));
    }
    // One message for each of the two refused answers; the two accepted choices logged nothing.
    EXPECT_EQ(m_log.Messages().size(), 2u);
    dlg.open();
    PressOk(dlg);
    EXPECT_EQ(dlg.GetSettings().strDataFolder, QDir(m_strData).canonicalPath().toStdString());
    EXPECT_EQ(dlg.GetSettings().strJobFolder, "Pier7");
}

// A data folder that is not absolute would lie wherever the console was started: the choice is
// refused with an error, and the folder shown and kept is the one before.
TEST_F(ArchiveDlgTest, DataFolderThatIsNotAbsoluteIsRefused)
{
    ArchiveDlg dlg(m_settings, &m_log);
    dlg.SetFolderChooser(Chooser());
    // Taken from the label before any click, so the test need not know how the dialog formats the
    // path it shows.
    const QString strShownBefore = Find<QLabel>(dlg, ArchiveControl::DataFolder)->text();
    for (const char* pchAnswer : {"Survey/A", "Survey", "./data"})
    {
        SCOPED_TRACE(pchAnswer);
        m_strAnswer = QString::fromLatin1(pchAnswer);
        QTest::mouseClick(Find<QPushButton>(dlg, ArchiveControl::DataFolderButton), Qt::LeftButton);
        EXPECT_EQ(Find<QLabel>(dlg, ArchiveControl::DataFolder)->text(), strShownBefore);
        ASSERT_FALSE(m_log.Messages().empty());
        // The log grows with each round, so the newest message is checked. It must quote the
        // refused answer and also name the folder that stays in force.
        EXPECT_EQ(m_log.Messages().back(),
                  std::make_pair("ERROR - The data folder must be an absolute folder --> " +
                                     std::string(pchAnswer) + "; the data folder stays " +
                                     ShownPath(m_settings.strDataFolder),
                                 LogLevel::Error));
    }
    // Exactly one error for each of the three refused answers.
    EXPECT_EQ(m_log.Messages().size(), 3u);
    // The job folder is still chosen inside the folder before.
    m_strAnswer = QDir(m_strData).filePath(QStringLiteral("Pier7"));
    QTest::mouseClick(Find<QPushButton>(dlg, ArchiveControl::JobFolderButton), Qt::LeftButton);
    dlg.open();
    PressOk(dlg);
    // Stored exactly as it was in the settings. An accepted choice would have been stored in
    // canonical form, as the test before shows.
    EXPECT_EQ(dlg.GetSettings().strDataFolder, m_settings.strDataFolder);
    EXPECT_EQ(dlg.GetSettings().strJobFolder, "Pier7");
    // Still three, so choosing a job inside the kept folder was accepted without an error.
    EXPECT_EQ(m_log.Messages().size(), 3u);
}

TEST(EcIpAddressDlg, OkStoresTheAddressesAndFlags)
{
    ConfigurationSettings settings;
    settings.strEcIpAddress1 = "127.0.9.1";
    settings.strEcIpAddress2 = "127.0.9.2";
    settings.bConnectHead2 = 0;
    EcIpAddressDlg dlg(settings);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Startup Configuration"));
    EXPECT_EQ(Find<QLineEdit>(dlg, StartupControl::Address1)->text(), QStringLiteral("127.0.9.1"));
    EXPECT_TRUE(Find<QCheckBox>(dlg, StartupControl::ConnectHead1)->isChecked());
    EXPECT_FALSE(Find<QCheckBox>(dlg, StartupControl::ConnectHead2)->isChecked());
    SetEdit(dlg, StartupControl::Address1, "");
    SetEdit(dlg, StartupControl::Address2, "10.1.2.3");
    Find<QCheckBox>(dlg, StartupControl::ConnectHead2)->setChecked(true);
    dlg.open();
    PressOk(dlg);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.GetSettings().strEcIpAddress1, "127.0.0.1");
    EXPECT_EQ(dlg.GetSettings().strEcIpAddress2, "10.1.2.3");
    EXPECT_EQ(dlg.GetSettings().bConnectHead1, 1);
    EXPECT_EQ(dlg.GetSettings().bConnectHead2, 1);
}

// What the console cannot connect to is refused on OK for either head, ticked or not: the
// dialog stays open with the entries as typed, says which head and what form is expected, and
// stores nothing. A host name is refused with its own reason.
TEST(EcIpAddressDlg, OkRefusesAnAddressTheConsoleCannotConnectTo)
{
    struct Case
    {
        const char* pchEntry;
        const char* pchReason;
    };
    // Each entry breaks the dotted form in its own way: letters, a part above 255, a trailing
    // character, three parts in place of four, a leading zero, a space inside. The last has the
    // shape of a host name and must get the other reason.
    const Case cases[] = {
        {"abc def", "is not an address"},    {"999.1.1.1", "is not an address"},
        {"127.0.0.1x", "is not an address"}, {"1.2.3", "is not an address"},
        {"127.0.0.01", "is not an address"}, {"127. 0.0.1", "is not an address"},
        {"head-1.local", "is a host name"},
    };
    for (const int nHead : {1, 2})
    {
        for (const bool bTicked : {true, false})
        {
            for (const Case& testCase : cases)
            {
                SCOPED_TRACE(std::string(testCase.pchEntry) + ", head " + std::to_string(nHead) +
                             (bTicked ? ", ticked" : ", not ticked"));
                ConfigurationSettings settings;
                settings.strEcIpAddress1 = "127.0.9.1";
                settings.strEcIpAddress2 = "127.0.9.2";
                EcIpAddressDlg dlg(settings);
                std::vector<QString> notices;
                int nAsked = 0;
                // Notice and question are replaced by recorders, so the test can read the text and
                // no answer from an operator is needed.
                dlg.SetNotice([&](const QString& strText) { notices.push_back(strText); });
                dlg.SetQuestion(
                    [&](const QString&)
                    {
                        ++nAsked;
                        // Answers yes, so if the question were ever asked it would not be what
                        // holds the dialog open.
                        return true;
                    });
                const StartupControl eField =
                    nHead == 1 ? StartupControl::Address1 : StartupControl::Address2;
                const StartupControl eOther =
                    nHead == 1 ? StartupControl::Address2 : StartupControl::Address1;
                SetEdit(dlg, eField, testCase.pchEntry);
                // A valid address that differs from both stored ones. If OK stored the good field
                // while refusing the other, the checks below would see 127.0.0.3.
                SetEdit(dlg, eOther, "127.0.0.3");
                Find<QCheckBox>(dlg, nHead == 1 ? StartupControl::ConnectHead1
                                                : StartupControl::ConnectHead2)
                    ->setChecked(bTicked);
                dlg.open();
                PressOk(dlg);

                EXPECT_TRUE(dlg.isVisible());
                EXPECT_NE(dlg.result(), QDialog::Accepted);
                // Both flags start at 1 and at most one box is unticked here, so the question
                // about leaving both heads disabled has no cause to appear.
                EXPECT_EQ(nAsked, 0);
                // ASSERT, since the next line reads the first element.
                ASSERT_EQ(notices.size(), 1u);
                const std::string strNotice = notices[0].toStdString();
                const std::string strHead = std::to_string(nHead);
                EXPECT_NE(strNotice.find("Head " + strHead + " (EC IP Address " + strHead + ")"),
                          std::string::npos)
                    << strNotice;
                EXPECT_NE(strNotice.find(std::string("\"") + testCase.pchEntry + "\" " +
                                         testCase.pchReason),
                          std::string::npos)
                    << strNotice;
                EXPECT_NE(strNotice.find(EcIpAddressDlg::ADDRESS_FORM), std::string::npos)
                    << strNotice;
                // Nothing stored, the entries kept as typed.
                EXPECT_EQ(dlg.GetSettings().strEcIpAddress1, "127.0.9.1");
                EXPECT_EQ(dlg.GetSettings().strEcIpAddress2, "127.0.9.2");
                // In the unticked rounds the box shows off while the stored flag must still be 1,
                // which separates what is shown from what is stored.
                EXPECT_EQ(dlg.GetSettings().bConnectHead1, settings.bConnectHead1);
                EXPECT_EQ(dlg.GetSettings().bConnectHead2, settings.bConnectHead2);
                EXPECT_EQ(Find<QLineEdit>(dlg, eField)->text().toStdString(), testCase.pchEntry);
                EXPECT_EQ(Find<QLineEdit>(dlg, eOther)->text(), QStringLiteral("127.0.0.3"));
                EXPECT_EQ(Find<QCheckBox>(dlg, nHead == 1 ? StartupControl::ConnectHead1
                                                          : StartupControl::ConnectHead2)
                              ->isChecked(),
                          bTicked);
                // The refusal left the dialog open, so it is closed here before the next round
                // builds another.
                dlg.reject();
            }
        }
    }
}

// Addresses the console connects to are stored: loopback and private addresses, white space
// around them dropped, an empty field as the local machine.
TEST(EcIpAddressDlg, OkStoresAddressesTheConsoleCanConnectTo)
{
    const std::pair<const char*, const char*> cases[] = {{"127.0.0.1", "127.0.0.1"},
                                                         {" 127.0.4.20 ", "127.0.4.20"},
                                                         {"", "127.0.0.1"},
                                                         {"   ", "127.0.0.1"},
                                                         {"192.168.168.131", "192.168.168.131"},
                                                         {"255.255.255.255", "255.255.255.255"}};
    for (const auto& [pchEntry, pchStored] : cases)
    {
        SCOPED_TRACE(pchEntry);
        ConfigurationSettings settings;
        settings.strEcIpAddress1 = "127.0.9.1";
        settings.strEcIpAddress2 = "127.0.9.2";
        EcIpAddressDlg dlg(settings);
        int nNotices = 0;
        dlg.SetNotice([&](const QString&) { ++nNotices; });
        // The same entry goes into both fields, so one round covers both heads.
        SetEdit(dlg, StartupControl::Address1, pchEntry);
        SetEdit(dlg, StartupControl::Address2, pchEntry);
        dlg.open();
        PressOk(dlg);
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(nNotices, 0);
        EXPECT_EQ(dlg.GetSettings().strEcIpAddress1, pchStored);
        EXPECT_EQ(dlg.GetSettings().strEcIpAddress2, pchStored);
    }
}

// Yes stores both flags as 0 and closes the dialog; No stores nothing and leaves it open, so both
// flags stay at their initial 1.
TEST(EcIpAddressDlg, BothHeadsUntickedAsksFirst)
{
    for (const bool bYes : {true, false})
    {
        ConfigurationSettings settings;
        settings.strEcIpAddress1 = "127.0.9.1";
        EcIpAddressDlg dlg(settings);
        int nAsked = 0;
        dlg.SetQuestion(
            [&](const QString& strText)
            {
                ++nAsked;
                EXPECT_EQ(strText,
                          QString::fromStdString(std::string(texts::LEAVE_BOTH_HEADS_DISABLED)));
                return bYes;
            });
        Find<QCheckBox>(dlg, StartupControl::ConnectHead1)->setChecked(false);
        Find<QCheckBox>(dlg, StartupControl::ConnectHead2)->setChecked(false);
        SetEdit(dlg, StartupControl::Address2, "");
        dlg.open();
        PressOk(dlg);
        // Asked once in either case, so a No does not lead to a repeated question.
        EXPECT_EQ(nAsked, 1);
        EXPECT_EQ(dlg.isVisible(), !bYes);
        EXPECT_EQ(dlg.GetSettings().bConnectHead1, bYes ? 0 : 1);
        EXPECT_EQ(dlg.GetSettings().bConnectHead2, bYes ? 0 : 1);
        EXPECT_EQ(dlg.GetSettings().strEcIpAddress2, bYes ? "127.0.0.1" : "192.168.168.131");
        if (!bYes)
        {
            // Still open with its contents.
            EXPECT_FALSE(Find<QCheckBox>(dlg, StartupControl::ConnectHead1)->isChecked());
            dlg.reject();
        }
    }
}

// Enter in an edit box neither stores nor closes; Escape closes without storing.
TEST(ParameterDialogs, EnterDoesNothingAndEscapeKeepsTheValues)
{
    ConfigurationSettings settings;
    settings.strEcIpAddress1 = "127.0.9.1";
    settings.nPointsPerLos = 5;
    SensorParametersDlg sensor(settings, nullptr);
    GraphSelectionDlg graph(settings);
    ArchiveDlg archive(settings, nullptr);
    EcIpAddressDlg address(settings);
    const std::pair<ParameterDlg*, QLineEdit*> cases[] = {
        {&sensor, Find<QLineEdit>(sensor, SensorControl::MaxRange)},
        {&graph, Find<QLineEdit>(graph, GraphControl::MaxRange)},
        {&archive, Find<QLineEdit>(archive, ArchiveControl::FileTime)},
        {&address, Find<QLineEdit>(address, StartupControl::Address1)}};
    // Reads from each dialog the setting that its edited box feeds, turned into text so that one
    // comparison covers all four. It runs again at each call, which also catches a change in a
    // dialog other than the one being driven.
    auto Stored = [&]
    {
        return std::vector<std::string>{std::to_string(sensor.GetSettings().fMaxRange),
                                        std::to_string(graph.GetSettings().fMaxGraphRange),
                                        std::to_string(archive.GetSettings().nFileTime),
                                        address.GetSettings().strEcIpAddress1};
    };
    const std::vector<std::string> before = Stored();
    for (const auto& [pDlg, pEdit] : cases)
    {
        SCOPED_TRACE(pDlg->windowTitle().toStdString());
        pDlg->open();
        // Focus and key events need a window that is really on screen, so the test waits for it
        // and does not go on without it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pDlg));
        // For the three number boxes 33 lies within the limits, so if it were stored it would not
        // be corrected back to the old value.
        pEdit->setText(QStringLiteral("33"));
        pEdit->setFocus();
        // Qt reports the main Enter key as Key_Return and the one on the keypad as Key_Enter, so
        // both are pressed.
        QTest::keyClick(pEdit, Qt::Key_Return);
        QTest::keyClick(pEdit, Qt::Key_Enter);
        EXPECT_TRUE(pDlg->isVisible());
        EXPECT_EQ(Stored(), before);
        // The key goes to the edit box, which leaves Escape unhandled, and so it reaches the
        // dialog, where QDialog turns it into a rejection.
        QTest::keyClick(pEdit, Qt::Key_Escape);
        EXPECT_FALSE(pDlg->isVisible());
        EXPECT_EQ(pDlg->result(), QDialog::Rejected);
        EXPECT_EQ(Stored(), before);
    }
}

// Every caption of every dialog fits its control at the dialog's size, so nothing is clipped.
// With NERIO_DIALOG_SHOT_DIR set, each dialog is also saved there as dlg_<id>.png.
TEST(ParameterDialogs, EveryCaptionFitsItsControl)
{
    ConfigurationSettings settings;
    settings.strEcIpAddress1 = "127.0.9.1";
    settings.strEcIpAddress2 = "127.0.9.2";
    settings.strDataFolder = "/home/operator/Data/Survey2026";
    settings.strJobFolder = "Pier7";
    settings.strFileTag = "north";
    // Widgets cannot be copied, so the four dialog types are held through pointers to their common
    // base.
    std::vector<std::unique_ptr<ParameterDlg>> dialogs;
    dialogs.push_back(std::make_unique<SensorParametersDlg>(settings, nullptr));
    dialogs.push_back(std::make_unique<GraphSelectionDlg>(settings));
    dialogs.push_back(std::make_unique<ArchiveDlg>(settings, nullptr));
    dialogs.push_back(std::make_unique<EcIpAddressDlg>(settings));
    // Null when the variable is not set; the checks then run without writing files.
    const char* pchShotDir = std::getenv("NERIO_DIALOG_SHOT_DIR");
    for (const auto& pDlg : dialogs)
    {
        SCOPED_TRACE(pDlg->windowTitle().toStdString());
        pDlg->show();
        // Sizes are read only once the window is on screen, when the layout has been applied.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pDlg.get()));
        for (const QLabel* pLabel : pDlg->findChildren<QLabel*>())
        {
            // The data folder label is left out because it holds a path, whose length has no upper
            // bound the dialog could be sized for.
            if (pLabel->isVisible() && !pLabel->text().isEmpty() &&
                pLabel->objectName() != ControlObjectName(ArchiveControl::DataFolder))
            {
                EXPECT_GE(pLabel->width(), pLabel->sizeHint().width())
                    << pLabel->text().toStdString();
            }
        }
        // QAbstractButton also covers check boxes and radio buttons, whose captions can be clipped
        // just the same.
        for (const QAbstractButton* pButton : pDlg->findChildren<QAbstractButton*>())
        {
            if (pButton->isVisible())
            {
                EXPECT_GE(pButton->width(), pButton->sizeHint().width())
                    << pButton->text().toStdString();
            }
        }
        for (const QWidget* pWidget : pDlg->findChildren<QWidget*>())
        {
            // geometry() is given in the parent's coordinates, so it can be compared with the
            // dialog's rectangle only for direct children.
            if (pWidget->isVisible() && pWidget->parentWidget() == pDlg.get())
            {
                EXPECT_TRUE(pDlg->rect().contains(pWidget->geometry()))
                    << pWidget->objectName().toStdString();
            }
        }
        // Rendered in every run, so a dialog that cannot be drawn fails even when no pictures are
        // wanted.
        const QPixmap shot = pDlg->grab();
        EXPECT_FALSE(shot.isNull());
        if (pchShotDir != nullptr)
            shot.save(QDir(QString::fromLocal8Bit(pchShotDir))
                          .filePath(QStringLiteral("dlg_") + pDlg->objectName() +
                                    QStringLiteral(".png")));
        pDlg->hide();
    }
}

} // namespace
