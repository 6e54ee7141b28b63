/*
 * Drives the sensor fault window through its public calls and checks the two list lines,
 * visibility and geometry it reports back. Each test builds its own SensorFault, so no window
 * carries over between them. The first ShowFaults creates the window; hiding, by OK or by
 * HideIfShown, keeps it for the next report.
 */
#include "app/qt/SensorFault.h"
#include "app/qt/WindowControls.h"
#include "tests/support/FindControl.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

// Hiding and setting lines must both work without a window, and neither may create one.
TEST(SensorFault, NoWindowBeforeTheFirstFault)
{
    SensorFault fault;
    EXPECT_FALSE(fault.HasWindow());
    fault.HideIfShown();
    fault.SetFaultLines("Head 1: ", "");
    EXPECT_FALSE(fault.HasWindow());
    EXPECT_FALSE(fault.IsShown());
}

TEST(SensorFault, FirstReportShowsTheTemplateTextThenTheLists)
{
    SensorFault fault;
    fault.ShowFaults("Head 1:   OCB TEMP  OCB HUMID    ", "");
    ASSERT_TRUE(fault.HasWindow());
    EXPECT_TRUE(fault.IsShown());
    // The lists reach the window from the next report on.
    EXPECT_EQ(fault.GetFaultLine(1), QStringLiteral("Fault List"));
    EXPECT_EQ(fault.GetFaultLine(2), QStringLiteral("Fault List"));
    fault.ShowFaults("Head 1:   OCB TEMP  OCB HUMID    ", "");
    EXPECT_EQ(fault.GetFaultLine(1), QStringLiteral("Head 1:   OCB TEMP  OCB HUMID    "));
    // An empty list replaces the template text too, leaving that line blank.
    EXPECT_EQ(fault.GetFaultLine(2), QStringLiteral(""));

    QDialog* pWindow = fault.GetWindow();
    EXPECT_EQ(pWindow->windowTitle(), QStringLiteral("Sensor Fault"));
    EXPECT_EQ(pWindow->geometry(), QRect(200, 200, 470, 220));
    // The warning stays above other windows, yet takes no activation when shown and blocks no
    // input elsewhere.
    EXPECT_TRUE(pWindow->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(pWindow->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(pWindow->isWindow());
    EXPECT_EQ(pWindow->parentWidget(), nullptr);
    EXPECT_FALSE(pWindow->isModal());
}

TEST(SensorFault, OkHidesAndTheNextReportShowsAgain)
{
    SensorFault fault;
    fault.ShowFaults("Head 1:   OCB TEMP     ", "");
    auto* pOk = support::FindControl<QPushButton>(*fault.GetWindow(), SensorFaultControl::Ok);
    ASSERT_NE(pOk, nullptr);
    EXPECT_EQ(pOk->text(), QStringLiteral("OK"));
    QTest::mouseClick(pOk, Qt::LeftButton);
    EXPECT_FALSE(fault.IsShown());
    // OK only hid the window, so this report's list shows at once, unlike the very first one.
    fault.ShowFaults("", "Head 2:       ELEC PB HUMID ");
    EXPECT_TRUE(fault.IsShown());
    EXPECT_EQ(fault.GetFaultLine(2), QStringLiteral("Head 2:       ELEC PB HUMID "));
    EXPECT_EQ(fault.GetWindow()->geometry(), QRect(200, 200, 470, 220));
}

TEST(SensorFault, HiddenWhenTheSystemStopsBeingReady)
{
    SensorFault fault;
    fault.ShowFaults("Head 1:   OCB TEMP     ", "");
    // Without this move the geometry check below could not tell that hiding restores the fixed
    // place.
    fault.GetWindow()->move(10, 10); // moved by the operator
    fault.HideIfShown();
    EXPECT_FALSE(fault.IsShown());
    EXPECT_TRUE(fault.HasWindow());
    EXPECT_EQ(fault.GetWindow()->geometry(), QRect(200, 200, 470, 220));
    fault.HideIfShown();
    EXPECT_FALSE(fault.IsShown());
}

TEST(SensorFault, FixedTextsAndLongLinesCut)
{
    SensorFault fault;
    // Empty lists still create the window, which the label search and SetFaultLines below need.
    fault.ShowFaults("", "");
    const QString strAll = [&]
    {
        QString strTexts;
        // The separator keeps a match from spanning two labels.
        for (const QLabel* pLabel : fault.GetWindow()->findChildren<QLabel*>())
            strTexts += pLabel->text() + "|";
        return strTexts;
    }();
    EXPECT_TRUE(strAll.contains("Warning - Sensor is in Fault"));
    EXPECT_TRUE(strAll.contains(
        "The following FAULT conditions have occured.  Please power down the sensor."));
    // Of 300 characters 255 remain, while the one-character line passes whole.
    fault.SetFaultLines(std::string(300, 'x'), "y");
    EXPECT_EQ(fault.GetFaultLine(1).size(), 255);
    EXPECT_EQ(fault.GetFaultLine(2), QStringLiteral("y"));
}

} // namespace
