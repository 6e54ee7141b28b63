// The windows that show parts of the console's core: a display window of a core it does not own
// and the status window of a log it does not own. Both show what the core holds and, when they
// go, leave the core working and no longer reaching them.
#include "tests/display/DisplayTestSupport.h"

#include "app/StatusLog.h"
#include "app/qt/CColorListBox.h"
#include "app/qt/StatusDlg.h"
#include "display/qt/DisplayDlg.h"
#include "transport/Semaphore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

TEST(ConsoleWindowsTest, DisplayOfAnOutsideCoreShowsItsFramesAndLetsGoOfIt)
{
    Semaphore lock;
    DisplayCore core(2);
    RecordingAxisLabels labels;
    {
        DisplayDlg dlg(core, &lock, &labels);
        EXPECT_EQ(&dlg.GetCore(), &core);
        EXPECT_EQ(dlg.GetHead(), 2);
        dlg.ApplyGraphSettings(TestSettings(GraphType::Profile, GraphColor::Color));
        ASSERT_EQ(labels.m_calls.size(), 1u);
        EXPECT_EQ(core.GetGraphSettings().eGraphType, GraphType::Profile);
        dlg.PositionGraph(0, 0, 60, 40, true);
        const uint64_t nBefore = dlg.GetFrameExchange().GetSerial();
        {
            SemaphoreLock scope(lock);
            core.RedrawGraph();
        }
        EXPECT_GT(dlg.GetFrameExchange().GetSerial(), nBefore);
    }
    // The window has gone: the core still takes settings and draws, reaching neither the
    // window's frame hand-over nor its axis labels.
    SemaphoreLock scope(lock);
    core.ApplyGraphSettings(TestSettings(GraphType::Range));
    core.RedrawGraph();
    EXPECT_EQ(labels.m_calls.size(), 1u);
    EXPECT_EQ(core.GetGraphSettings().eGraphType, GraphType::Range);
}

TEST(ConsoleWindowsTest, StatusWindowOfAnOutsideLogDrainsItAndLeavesItWorking)
{
    const fs::path folder =
        fs::temp_directory_path() / ("nerio-console-windows-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    StatusLog log((folder / "Nerio_LOG").string());
    {
        StatusDlg dlg(log);
        EXPECT_EQ(&dlg.GetLog(), &log);
        log.LogMessage("shown", LogLevel::Info);
        EXPECT_EQ(dlg.DrainNow(), 1);
        ASSERT_EQ(dlg.GetList().count(), 1);
        EXPECT_EQ(dlg.GetList().item(0)->text().toStdString(), "GUI: shown");
    }
    log.LogMessage("after the window", LogLevel::Info);
    EXPECT_TRUE(log.IsMessagePending());
    EXPECT_FALSE(log.GetLogFileName().empty());
    fs::remove_all(folder);
}

} // namespace
