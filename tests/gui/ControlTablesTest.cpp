// Every window's control table: no id names two controls of one window, no name two rows, and in
// a window as it is built each control of the table is the one widget that carries its id.

#include "app/ConsoleModel.h"
#include "app/qt/ControlDlg.h"
#include "app/qt/PanelControls.h"
#include "dialogs/ControlTable.h"
#include "tests/gui/ControlDlgTestSupport.h"
#include "tests/support/FindControl.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace
{

using support::ControlText;

// The names that two rows of a table carry ("name 7") and the ids that two rows of a window's
// tables carry ("id 1103"); rows without an id are captions nobody looks up.
template <typename... Names>
std::vector<std::string> Duplicates(std::span<const ControlSpec<Names>>... tables)
{
    std::vector<std::string> duplicates;
    std::map<std::string, int> ids;
    const auto count = [&](auto table)
    {
        std::set<std::size_t> names;
        for (const auto& spec : table)
        {
            if (*spec.pchId != '\0')
                ++ids[spec.pchId];
            const auto nName = static_cast<std::size_t>(spec.eName);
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

// Each row with an id is exactly one widget of the window, and of its kind.
template <typename Name> void ExpectEachIdOnce(const QWidget& window)
{
    for (const ControlSpec<Name>& spec : TableOf(Name{}).controls)
    {
        if (*spec.pchId == '\0')
            continue;
        const QList<QWidget*> widgets =
            window.findChildren<QWidget*>(QString::fromLatin1(spec.pchId));
        ASSERT_EQ(widgets.size(), 1) << ControlText(spec.eName);
        EXPECT_TRUE(widgets.front()->inherits(WidgetClassOf(spec.eKind)))
            << ControlText(spec.eName) << " is a " << widgets.front()->metaObject()->className();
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
    const ControlSpec<Sample> good[] = {{Sample::A, "10", ControlKind::Label, {}},
                                        {Sample::B, "", ControlKind::Label, {}},
                                        {Sample::C, "", ControlKind::Label, {}}};
    EXPECT_TRUE(Duplicates<Sample>(good).empty());
    const ControlSpec<Sample> sameId[] = {{Sample::A, "10", ControlKind::Label, {}},
                                          {Sample::B, "11", ControlKind::Label, {}},
                                          {Sample::C, "10", ControlKind::Label, {}}};
    EXPECT_EQ(Duplicates<Sample>(sameId), std::vector<std::string>{"id 10"});
    const ControlSpec<Sample> sameName[] = {{Sample::A, "10", ControlKind::Label, {}},
                                            {Sample::B, "11", ControlKind::Label, {}},
                                            {Sample::B, "12", ControlKind::Label, {}}};
    EXPECT_EQ(Duplicates<Sample>(sameName), std::vector<std::string>{"name 1"});
    // Two tables of one window count together.
    const ControlSpec<Sample> other[] = {{Sample::A, "11", ControlKind::Label, {}}};
    EXPECT_TRUE((Duplicates<Sample, Sample>(good, other).empty()));
    EXPECT_EQ((Duplicates<Sample, Sample>(sameId, other)),
              (std::vector<std::string>{"id 10", "id 11"}));
}

TEST(ControlTables, NoIdOrNameTwiceInOneWindow)
{
    EXPECT_EQ(Duplicates<PanelControl>(TableOf(PanelControl{}).controls),
              std::vector<std::string>{});
}

TEST(ControlTables, ThePanelHasEachControlOnceAsItsKind)
{
    ConsoleModel model;
    CountingToneOutput tone;
    ControlDlg panel(model, nullptr, PanelTiming(), &tone);
    EXPECT_EQ(panel.objectName(), QString::fromLatin1(TableOf(PanelControl{}).pchWindowId));
    ExpectEachIdOnce<PanelControl>(panel);
}
