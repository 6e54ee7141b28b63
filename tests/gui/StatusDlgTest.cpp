/*
 * Checks that messages put into the status window's log reach its colour list with the right text,
 * colour, order and look. The fixture builds a window over a log in a fresh temporary folder and
 * gives it a drain interval of one minute, so a test decides with DrainNow when lines appear.
 * Messages therefore have to be logged before the drain, and the list read after it. The pixel
 * tests grab the list's viewport and look for a colour inside one line's rectangle. The last two
 * tests leave that window aside and use a bare list and a default-built dialog.
 */
#include "app/qt/StatusDlg.h"
#include "app/qt/CColorListBox.h"

#include <QImage>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{

namespace fs = std::filesystem;

// A status window whose log writes into a temporary folder, with a fixed clock.
class StatusDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the six X characters in place, so it needs a writable buffer;
        // afterwards the string holds the folder's real name.
        std::string strTemplate = (fs::temp_directory_path() / "nerio-status-XXXXXX").string();
        ASSERT_NE(::mkdtemp(strTemplate.data()), nullptr);
        m_folder = strTemplate;
    }
    void TearDown() override
    {
        // The dialog owns the log, so it has to go before the folder the log writes into is
        // removed.
        m_pDlg.reset();
        // With an error code remove_all does not throw, so a failed clean-up does not fail the
        // test.
        std::error_code ec;
        fs::remove_all(m_folder, ec);
    }

    // At 60000 ms the timer stays out of the way, so the counts that DrainNow returns are exact. A
    // second call would replace the window and invalidate the earlier reference.
    StatusDlg& Make(int nDrainMs = 60000)
    {
        auto pLog =
            std::make_unique<StatusLog>((m_folder / "Nerio_LOG").string(), []
                                        { return StatusLog::LocalTime{2026, 12, 17, 12, 55, 10}; });
        m_pDlg = std::make_unique<StatusDlg>(std::move(pLog), nDrainMs);
        m_pDlg->SetPosition(0, 0, 700, 115);
        return *m_pDlg;
    }

    // Pixels of one list line that are drawn in (about) the given colour.
    static int CountPixels(const QImage& image, const QRect& row, QColor color)
    {
        int nCount = 0;
        // QRect's bottom() and right() are the last pixels inside the rectangle, hence <= in both
        // loops.
        for (int y = row.top(); y <= row.bottom(); ++y)
            for (int x = row.left(); x <= row.right(); ++x)
            {
                const QColor pixel = image.pixelColor(x, y);
                // The tolerance admits slightly blended text edges but keeps the tested colours
                // apart: orange (255, 128, 0) and red (255, 0, 0) differ by 128 in green.
                if (std::abs(pixel.red() - color.red()) < 40 &&
                    std::abs(pixel.green() - color.green()) < 40 &&
                    std::abs(pixel.blue() - color.blue()) < 40)
                    ++nCount;
            }
        return nCount;
    }

    fs::path m_folder;
    std::unique_ptr<StatusDlg> m_pDlg;
};

TEST_F(StatusDlgTest, DrainShowsMessagesInOrderInTheirLevelColours)
{
    StatusDlg& dlg = Make();
    StatusLog& log = dlg.GetLog();
    log.LogMessage("socket", LogLevel::Sensor);
    log.LogMessage("info", LogLevel::Info);
    log.LogMessage("progress", LogLevel::Warning);
    log.LogMessage("error", LogLevel::Error);
    log.LogHeadMessage("hello", 1);
    log.LogHeadMessage("there", 2);
    log.LogMessage("file only", LogLevel::FileOnly);
    // The count covers all seven messages taken from the log, although the file-only one gets no
    // line and the list ends up with six.
    EXPECT_EQ(dlg.DrainNow(), 7);

    CColorListBox& list = dlg.GetList();
    ASSERT_EQ(list.count(), 6);
    const char* texts[] = {"Sensor: socket", "GUI: info",     "GUI: progress",
                           "GUI: error",     "Head 1: hello", "Head 2: there"};
    // The colours hold red in the lowest byte: 0x0080FF is red 0xFF, green 0x80, blue 0x00, which
    // ToColor turns into (255, 128, 0).
    const uint32_t colors[] = {0x000000, 0x000000, 0x0080FF, 0x0000FF, 0xF54564, 0x4FA023};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(list.item(i)->text().toStdString(), texts[i]);
        EXPECT_EQ(list.GetItemColor(i), colors[i]) << i;
    }
    EXPECT_EQ(CColorListBox::ToColor(0x0080FF), QColor(255, 128, 0));
    EXPECT_EQ(CColorListBox::ToColor(0xF54564), QColor(100, 69, 245));
    EXPECT_EQ(CColorListBox::ToColor(0x4FA023), QColor(35, 160, 79));
}

TEST_F(StatusDlgTest, TimerDrainsOnItsOwn)
{
    StatusDlg& dlg = Make(20);
    dlg.GetLog().LogMessage("from a timer", LogLevel::Info);
    // qWaitFor keeps the event loop running, which the drain timer needs to fire; a plain sleep
    // would leave the list empty.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dlg.GetList().count() == 1; }, 10000));
    EXPECT_EQ(dlg.GetList().item(0)->text(), QStringLiteral("GUI: from a timer"));
}

TEST_F(StatusDlgTest, ListKeepsTheNewest1024Lines)
{
    StatusDlg& dlg = Make();
    int nLogged = 0;
    while (nLogged < 1100)
    {
        for (int i = 0; i < 150 && nLogged < 1100; ++i, ++nLogged)
            dlg.GetLog().LogMessage("line " + std::to_string(nLogged), LogLevel::Info);
        // Drains until nothing is left, so the test does not depend on how many messages one call
        // takes, and checks the limit after each step.
        while (dlg.DrainNow() > 0)
            ASSERT_LE(dlg.GetList().count(), 1024);
        ASSERT_LE(dlg.GetList().count(), 1024);
    }
    CColorListBox& list = dlg.GetList();
    ASSERT_EQ(list.count(), 1024);
    EXPECT_EQ(list.item(0)->text(), QStringLiteral("GUI: line 76"));
    EXPECT_EQ(list.item(1023)->text(), QStringLiteral("GUI: line 1099"));
}

TEST_F(StatusDlgTest, LinesAre16PixelsInATenPointFont)
{
    StatusDlg& dlg = Make();
    for (int i = 0; i < 3; ++i)
        dlg.GetLog().LogMessage("row", LogLevel::Info);
    dlg.DrainNow();
    CColorListBox& list = dlg.GetList();
    EXPECT_EQ(list.font().pointSize(), 10);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(list.visualItemRect(list.item(i)).height(), 16) << i;
    // Equal to the line height, so there is no gap between lines.
    EXPECT_EQ(list.visualItemRect(list.item(1)).top() - list.visualItemRect(list.item(0)).top(),
              16);
}

TEST_F(StatusDlgTest, NewestLineIsSelectedButNoSelectionIsDrawn)
{
    StatusDlg& dlg = Make();
    dlg.GetLog().LogMessage("first", LogLevel::Error);
    dlg.GetLog().LogMessage("second", LogLevel::Error);
    dlg.DrainNow();
    CColorListBox& list = dlg.GetList();
    ASSERT_EQ(list.currentRow(), 1);
    ASSERT_TRUE(list.item(1)->isSelected());

    // The grab covers the viewport, the same coordinates visualItemRect uses, so the rectangles
    // can index the image directly.
    const QImage image = list.viewport()->grab().toImage();
    const QRect selectedRow = list.visualItemRect(list.item(1));
    const QColor highlight = list.palette().color(QPalette::Active, QPalette::Highlight);
    EXPECT_EQ(CountPixels(image, selectedRow, highlight), 0);
    // Both lines look alike: red text on the list's background.
    const QRect firstRow = list.visualItemRect(list.item(0));
    const int nRed0 = CountPixels(image, firstRow, QColor(255, 0, 0));
    const int nRed1 = CountPixels(image, selectedRow, QColor(255, 0, 0));
    EXPECT_GT(nRed0, 0);
    // The two texts differ in shape, so only the presence of red is compared, not the number of
    // pixels.
    EXPECT_EQ(nRed0 > 0, nRed1 > 0);
    const QColor base = list.palette().color(QPalette::Base);
    // Two pixels inside the right edge lies beyond the short text, so a filled selection bar would
    // show here.
    EXPECT_EQ(image.pixelColor(selectedRow.right() - 2, selectedRow.center().y()), base);
}

TEST_F(StatusDlgTest, EachLineIsDrawnInItsColour)
{
    StatusDlg& dlg = Make();
    dlg.GetLog().LogMessage("ORANGE ORANGE", LogLevel::Warning);
    dlg.GetLog().LogHeadMessage("BLUE BLUE BLUE", 1);
    dlg.DrainNow();
    CColorListBox& list = dlg.GetList();
    const QImage image = list.viewport()->grab().toImage();
    const QRect row0 = list.visualItemRect(list.item(0));
    const QRect row1 = list.visualItemRect(list.item(1));
    EXPECT_GT(CountPixels(image, row0, QColor(255, 128, 0)), 0);
    EXPECT_EQ(CountPixels(image, row0, QColor(100, 69, 245)), 0);
    EXPECT_GT(CountPixels(image, row1, QColor(100, 69, 245)), 0);
    EXPECT_EQ(CountPixels(image, row1, QColor(255, 128, 0)), 0);

    // A colour changed later is drawn at once.
    list.SetItemColor(0, 0x4FA023);
    // The first image is a snapshot, so the new colour can only be seen in a second grab.
    const QImage after = list.viewport()->grab().toImage();
    EXPECT_GT(CountPixels(after, row0, QColor(35, 160, 79)), 0);
    EXPECT_EQ(CountPixels(after, row0, QColor(255, 128, 0)), 0);
}

// Where a line's last drawn pixel lies, or -1.
static int LastInkColumn(const QImage& image, const QRect& row, QColor color)
{
    // Columns are searched from the right, so the first match is the rightmost one.
    for (int x = row.right(); x >= row.left(); --x)
        for (int y = row.top(); y <= row.bottom(); ++y)
        {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - color.red()) < 60 &&
                std::abs(pixel.green() - color.green()) < 60 &&
                std::abs(pixel.blue() - color.blue()) < 60)
                return x;
        }
    return -1;
}

TEST_F(StatusDlgTest, TabsAreExpanded)
{
    StatusDlg& dlg = Make();
    dlg.GetLog().LogMessage("\tX", LogLevel::Error);
    dlg.GetLog().LogMessage("X", LogLevel::Error);
    dlg.DrainNow();
    CColorListBox& list = dlg.GetList();
    const QImage image = list.viewport()->grab().toImage();
    const int nTabbed = LastInkColumn(image, list.visualItemRect(list.item(0)), QColor(255, 0, 0));
    const int nPlain = LastInkColumn(image, list.visualItemRect(list.item(1)), QColor(255, 0, 0));
    // Without this, a line with no ink would give -1 and the comparison below could pass for
    // nothing.
    ASSERT_GE(nPlain, 0);
    // "GUI: " then a tab: the X lands on a tab stop well right of where it follows "GUI: ".
    EXPECT_GT(nTabbed, nPlain + 10);
}

TEST_F(StatusDlgTest, ViewFollowsTheNewestLinesAndScrollsSidewaysTo500Pixels)
{
    StatusDlg& dlg = Make();
    for (int i = 0; i < 40; ++i)
        dlg.GetLog().LogMessage("line " + std::to_string(i), LogLevel::Info);
    dlg.DrainNow();
    CColorListBox& list = dlg.GetList();
    // The drain's last step put line (39 - 5) at the top, as far as the list can scroll.
    EXPECT_EQ(list.GetTopLine(), std::min(34, list.verticalScrollBar()->maximum()));
    // The check above would also pass if the scroll range were 0. At most seven 16-pixel lines fit
    // into 115 pixels, so 40 lines must scroll to 30 or beyond.
    EXPECT_GE(list.GetTopLine(), 30);
    EXPECT_EQ(list.GetHorizontalExtent(), 500);

    // A window narrower than the extent can be scrolled up to it.
    dlg.SetPosition(0, 0, 314, 115);
    QCoreApplication::processEvents();
    // Forces the layout now, so the scroll bar's range matches the new width before it is read.
    list.doItemsLayout();
    const int nViewport = list.viewport()->width();
    ASSERT_LT(nViewport, 500);
    EXPECT_EQ(list.horizontalScrollBar()->maximum(), 500 - nViewport);
}

TEST_F(StatusDlgTest, SetPositionPlacesWindowAndList)
{
    StatusDlg& dlg = Make();
    dlg.SetPosition(10, 766, 1708, 115);
    EXPECT_EQ(dlg.geometry(), QRect(10, 766, 1708, 115));
    EXPECT_TRUE(dlg.isVisible());
    // The list takes the full height but is 14 pixels narrower than the window: 1708 - 14 = 1694.
    EXPECT_EQ(dlg.GetList().geometry(), QRect(0, 0, 1694, 115));
    EXPECT_TRUE(dlg.GetList().isVisible());
}

TEST_F(StatusDlgTest, ListAddAndInsertReturnIndices)
{
    CColorListBox list;
    EXPECT_EQ(list.AddString("a", 1), 0);
    EXPECT_EQ(list.AddString("c", 3), 1);
    EXPECT_EQ(list.InsertString(1, "b", 2), 1);
    // An index beyond the end or below zero gives -1 and adds nothing, so the count stays at
    // three.
    EXPECT_EQ(list.InsertString(7, "x", 2), -1);
    EXPECT_EQ(list.InsertString(-1, "x", 2), -1);
    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(list.item(1)->text(), QStringLiteral("b"));
    EXPECT_EQ(list.GetItemColor(1), 2u);
    EXPECT_EQ(list.GetItemColor(2), 3u);
    // The insert moved "c" from index 1 to 2, and the current item moved with it.
    EXPECT_EQ(list.currentItem()->text(), QStringLiteral("c")); // the last appended line
}

TEST(StatusDlgDefault, CreatesTheOneLogUnderTheLogPath)
{
    const char* pchHome = std::getenv("HOME");
    // Copied at once, because the pointer from getenv may no longer be valid after setenv.
    const std::string strOldHome = pchHome != nullptr ? pchHome : "";
    ::setenv("HOME", "/nonexistent-nerio-home", 1);
    {
        StatusDlg dlg;
        EXPECT_EQ(dlg.GetDrainInterval(), 250);
        EXPECT_EQ(dlg.GetLog().GetLogPathPrefix(), "/nonexistent-nerio-home/OV/LOG/Nerio_LOG");
    }
    ::setenv("HOME", strOldHome.c_str(), 1);
}

} // namespace
