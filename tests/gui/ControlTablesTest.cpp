// Every window's control table: no id names two controls of one window, no name two rows, and in
// a window as it is built each control of the table is the one widget that carries its id.

#include "app/Configuration.h"
#include "app/ConsoleModel.h"
#include "app/qt/CColorListBox.h"
#include "app/qt/CCorvaneDlg.h"
#include "app/qt/ControlDlg.h"
#include "app/qt/EcStatusDlg.h"
#include "app/qt/PanelControls.h"
#include "app/qt/SensorFault.h"
#include "app/qt/StatusDlg.h"
#include "app/qt/WindowControls.h"
#include "common/Constants.h"
#include "common/NativePath.h"
#include "dialogs/ArchiveDlg.h"
#include "dialogs/AreYouSureDlg.h"
#include "dialogs/CFolderDialog.h"
#include "dialogs/ControlTable.h"
#include "dialogs/DialogControls.h"
#include "dialogs/EcIpAddressDlg.h"
#include "dialogs/GraphSelectionDlg.h"
#include "dialogs/SensorParametersDlg.h"
#include "dialogs/SystemStartDlg.h"
#include "tests/gui/ControlDlgTestSupport.h"
#include "tests/gui/TestHome.h"
#include "tests/support/FindControl.h"

#include <QDialog>

#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace
{

using support::ControlText;

// The names that two rows of a table carry ("name 7") and the ids that two rows of a window's
// tables carry ("id <id>"); rows without an id are captions nobody looks up.
template <typename... Names>
std::vector<std::string> Duplicates(std::span<const ControlRow<Names>>... tables)
{
    std::vector<std::string> duplicates;
    std::map<std::string, int> ids;
    const auto count = [&](auto table)
    {
        std::set<std::size_t> names;
        for (const auto& row : table)
        {
            if (*row.pchId != '\0')
                ++ids[row.pchId];
            const auto nName = static_cast<std::size_t>(row.eName);
            if (!names.insert(nName).second)
                duplicates.push_back("name " + std::to_string(nName));
        }
    };
    (count(tables), ...);
    for (const auto& [strId, nCount] : ids)
    {
        if (nCount > 1)
            duplicates.push_back("id " + strId);
    }
    return duplicates;
}

// Each row with an id is exactly one widget of the window (among its own children only where
// the window holds other windows), and of its kind; the window carries its own id.
template <typename Name>
void ExpectEachIdOnce(const ControlTable<Name>& table, const QWidget& window,
                      Qt::FindChildOptions options = Qt::FindChildrenRecursively)
{
    // Without a window id: the buttons every parameter dialog holds, or a dialog without one.
    if (*table.pchWindowId != '\0')
    {
        EXPECT_EQ(window.objectName().toStdString(), table.pchWindowId);
    }
    for (const ControlRow<Name>& row : table.controls)
    {
        if (*row.pchId == '\0')
            continue;
        const QList<QWidget*> widgets =
            window.findChildren<QWidget*>(QString::fromLatin1(row.pchId), options);
        ASSERT_EQ(widgets.size(), 1) << "control " << row.pchId;
        EXPECT_TRUE(widgets.front()->inherits(WidgetClassOf(row.eKind)))
            << "control " << row.pchId << " is a " << widgets.front()->metaObject()->className();
    }
}

enum class Sample
{
    A,
    B,
    C
};

} // namespace

// The check itself: a table that gives an id to two controls, or a name to two rows, is seen.
TEST(ControlTables, ATwiceUsedIdOrNameIsSeen)
{
    const ControlRow<Sample> good[] = {{Sample::A, "10", ControlKind::Label, {}},
                                       {Sample::B, "", ControlKind::Label, {}},
                                       {Sample::C, "", ControlKind::Label, {}}};
    EXPECT_TRUE(Duplicates<Sample>(good).empty());
    const ControlRow<Sample> sameId[] = {{Sample::A, "10", ControlKind::Label, {}},
                                         {Sample::B, "11", ControlKind::Label, {}},
                                         {Sample::C, "10", ControlKind::Label, {}}};
    EXPECT_EQ(Duplicates<Sample>(sameId), std::vector<std::string>{"id 10"});
    const ControlRow<Sample> sameName[] = {{Sample::A, "10", ControlKind::Label, {}},
                                           {Sample::B, "11", ControlKind::Label, {}},
                                           {Sample::B, "12", ControlKind::Label, {}}};
    EXPECT_EQ(Duplicates<Sample>(sameName), std::vector<std::string>{"name 1"});
    // Two tables of one window count together.
    const ControlRow<Sample> other[] = {{Sample::A, "11", ControlKind::Label, {}}};
    EXPECT_TRUE((Duplicates<Sample, Sample>(good, other).empty()));
    EXPECT_EQ((Duplicates<Sample, Sample>(sameId, other)),
              (std::vector<std::string>{"id 10", "id 11"}));
}

TEST(ControlTables, NoIdOrNameTwiceInOneWindow)
{
    EXPECT_EQ(Duplicates<PanelControl>(TableOf(PanelControl{}).controls),
              std::vector<std::string>{});
    EXPECT_EQ(Duplicates<MainControl>(TableOf(MainControl{}).controls), std::vector<std::string>{});
    EXPECT_EQ(Duplicates<StatusWindowControl>(TableOf(StatusWindowControl{}).controls),
              std::vector<std::string>{});
    EXPECT_EQ(Duplicates<SensorFaultControl>(TableOf(SensorFaultControl{}).controls),
              std::vector<std::string>{});
    EXPECT_EQ((Duplicates<EcStatusValue, EcStatusValue>(EcStatusColumn(1).controls,
                                                        EcStatusColumn(2).controls)),
              std::vector<std::string>{});
    // The parameter dialogs and the start-up configuration dialog hold the shared buttons too.
    const auto shared = TableOf(ParameterDialogControl{}).controls;
    EXPECT_EQ((Duplicates<SensorControl, ParameterDialogControl>(TableOf(SensorControl{}).controls,
                                                                 shared)),
              std::vector<std::string>{});
    EXPECT_EQ((Duplicates<GraphControl, ParameterDialogControl>(TableOf(GraphControl{}).controls,
                                                                shared)),
              std::vector<std::string>{});
    EXPECT_EQ((Duplicates<ArchiveControl, ParameterDialogControl>(
                  TableOf(ArchiveControl{}).controls, shared)),
              std::vector<std::string>{});
    EXPECT_EQ((Duplicates<StartupControl, ParameterDialogControl>(
                  TableOf(StartupControl{}).controls, shared)),
              std::vector<std::string>{});
    EXPECT_EQ(Duplicates<AreYouSureControl>(TableOf(AreYouSureControl{}).controls),
              std::vector<std::string>{});
    EXPECT_EQ(Duplicates<SystemStartControl>(TableOf(SystemStartControl{}).controls),
              std::vector<std::string>{});
    EXPECT_EQ(Duplicates<FolderControl>(TableOf(FolderControl{}).controls),
              std::vector<std::string>{});
}

// The panel is a window of its own laid into the main window: the id of its sensor "CFG" button
// is also that of the main window's label of head 2's left axis end, each found in its window.
TEST(ControlTables, AnIdOfThePanelAndOfTheMainWindowNamesOneControlInEach)
{
    EXPECT_STREQ(RowOf(PanelControl::SensorCfg).pchId,
                 RowOf(MainControl::Head2CrossTrackLeft).pchId);
    std::string strSavedHome;
    const auto home = testhome::EnterTestHome("nerio-tables", strSavedHome);
    {
        ConfigurationSettings settings = MakeDefaultSettings();
        settings.strEcIpAddress1 = "127.0.0.1";
        settings.strEcIpAddress2 = "127.0.0.1";
        settings.bConnectHead1 = 0;
        settings.bConnectHead2 = 0;
        Configuration configuration(nullptr, NativePath(CFG_FILE_PATH));
        ASSERT_TRUE(configuration.SaveConfiguration(settings, 0, 0, 0, 0));
        CCorvaneDlg::Options options;
        options.fnAllowConnect = [](bool, const std::string&, bool, const std::string&)
        { return false; };
        options.fnConfirmClose = [] { return true; };
        CCorvaneDlg mainWindow(options);
        mainWindow.InitDialog();
        EXPECT_TRUE(support::FindControl<QLabel>(mainWindow, MainControl::Head2CrossTrackLeft)
                        ->inherits("QLabel"));
        EXPECT_EQ(support::FindControl<QWidget>(mainWindow, MainControl::Head2CrossTrackLeft)
                      ->parentWidget(),
                  &mainWindow);
        EXPECT_NE(
            support::FindControl<QPushButton>(*mainWindow.GetControl(), PanelControl::SensorCfg),
            nullptr);
        ExpectEachIdOnce(TableOf(MainControl{}), mainWindow, Qt::FindDirectChildrenOnly);
        ExpectEachIdOnce(TableOf(PanelControl{}), *mainWindow.GetControl());
        mainWindow.Close(false);
    }
    testhome::LeaveTestHome(home, strSavedHome);
}

TEST(ControlTables, ThePanelHasEachControlOnceAsItsKind)
{
    ConsoleModel model;
    CountingToneOutput tone;
    ControlDlg panel(model, nullptr, PanelTiming(), &tone);
    ExpectEachIdOnce(TableOf(PanelControl{}), panel);
}

TEST(ControlTables, TheDialogsHaveEachControlOnceAsItsKind)
{
    ConfigurationSettings settings;
    settings.strEcIpAddress1 = "127.0.0.1";
    settings.strEcIpAddress2 = "127.0.0.1";
    const auto& shared = TableOf(ParameterDialogControl{});
    SensorParametersDlg sensor(settings, nullptr);
    ExpectEachIdOnce(TableOf(SensorControl{}), sensor);
    ExpectEachIdOnce(shared, sensor);
    GraphSelectionDlg graph(settings);
    ExpectEachIdOnce(TableOf(GraphControl{}), graph);
    ExpectEachIdOnce(shared, graph);
    ArchiveDlg archive(settings, nullptr);
    ExpectEachIdOnce(TableOf(ArchiveControl{}), archive);
    ExpectEachIdOnce(shared, archive);
    EcIpAddressDlg startup(settings);
    ExpectEachIdOnce(TableOf(StartupControl{}), startup);
    ExpectEachIdOnce(shared, startup);
    AreYouSureDlg areYouSure;
    ExpectEachIdOnce(TableOf(AreYouSureControl{}), areYouSure);
    SystemStartDlg systemStart;
    ExpectEachIdOnce(TableOf(SystemStartControl{}), systemStart);
    CFolderDialog folder(QStringLiteral("Folder"));
    ExpectEachIdOnce(TableOf(FolderControl{}), folder);
}

TEST(ControlTables, TheStatusWindowsHaveEachControlOnceAsItsKind)
{
    EcStatusDlg ecStatus(nullptr, 3600 * 1000);
    ecStatus.setAttribute(Qt::WA_DeleteOnClose, false);
    ExpectEachIdOnce(EcStatusColumn(1), ecStatus);
    ExpectEachIdOnce(EcStatusColumn(2), ecStatus);

    // A log of its own under the temporary folder (nothing is logged).
    StatusDlg status(std::make_unique<StatusLog>(
                         (std::filesystem::temp_directory_path() / "nerio-tables-log").string()),
                     3600 * 1000);
    ExpectEachIdOnce(TableOf(StatusWindowControl{}), status);
    SensorFault fault;
    fault.ShowFaults("Head 1: ", "");
    ASSERT_NE(fault.GetWindow(), nullptr);
    ExpectEachIdOnce(TableOf(SensorFaultControl{}), *fault.GetWindow());
    fault.HideIfShown();
}
