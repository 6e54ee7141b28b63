#include "app/StatusDrain.h"
#include "app/StatusLog.h"
#include "tests/support/StatusLines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using support::StatusLines;

namespace
{

// The file side is not looked at here: the day files go to a folder that does not exist.
constexpr const char* NO_FOLDER = "/nonexistent-status-drain-folder/Nerio_LOG";

// Records every list operation the drain makes, in order.
class RecordingList : public StatusListTarget
{
public:
    int GetLineCount() const override { return m_nLines; }
    void DeleteFirstLine() override
    {
        m_vecCalls.push_back("delete");
        if (m_nLines > 0)
            --m_nLines;
    }
    int AddLine(std::string_view strText, uint32_t nColor) override
    {
        m_vecCalls.push_back("add " + std::string(strText) + " " + std::to_string(nColor));
        return m_nLines++;
    }
    void SetTopLine(int nLine) override { m_vecCalls.push_back("top " + std::to_string(nLine)); }
    void SetHorizontalExtent(int nPixels) override
    {
        m_vecCalls.push_back("extent " + std::to_string(nPixels));
    }

    int m_nLines = 0;
    std::vector<std::string> m_vecCalls;
};

TEST(StatusDrainTest, EachMessageIsAppendedScrolledAndGivenTheExtent)
{
    StatusLog log(NO_FOLDER);
    log.LogMessage("first", LogLevel::Warning);
    log.LogMessage("second", LogLevel::Error);
    RecordingList list;
    EXPECT_EQ(StatusDrain(&log).Drain(list), 2);
    EXPECT_THAT(list.m_vecCalls,
                testing::ElementsAre("add GUI: first 33023", "top 0", "extent 500",
                                     "add GUI: second 255", "top 0", "extent 500"));
}

// The top line is five above the count before the append, so the newest lines stay in view.
TEST(StatusDrainTest, TopLineFollowsTheNewestLines)
{
    StatusLog log(NO_FOLDER);
    StatusLines list;
    StatusDrain drain(&log, StatusDrain::MAX_LINES, 1000);
    struct Case
    {
        int nMessages;
        int nTopLine;
    };
    // Cumulative: after 3 lines the top is 0; after 6, max(5 - 5, 0); after 20, 19 - 5.
    const Case cases[] = {{3, 0}, {3, 0}, {14, 14}, {100, 114}};
    for (const Case& c : cases)
    {
        for (int i = 0; i < c.nMessages; ++i)
            log.LogMessage("line", LogLevel::Info);
        drain.Drain(list);
        EXPECT_EQ(list.GetTopLine(), c.nTopLine) << list.GetLineCount() << " lines";
        EXPECT_EQ(list.GetHorizontalExtent(), 500);
    }
}

// The 1025th line removes the first; the list never holds more than 1024.
TEST(StatusDrainTest, ListKeepsTheNewest1024Lines)
{
    StatusLog log(NO_FOLDER);
    StatusLines list;
    StatusDrain drain(&log, StatusDrain::MAX_LINES, 1000);
    int nNext = 0;
    auto logBatch = [&](int nCount)
    {
        for (int i = 0; i < nCount; ++i)
            log.LogMessage(std::to_string(nNext++), LogLevel::Info);
        drain.Drain(list);
        EXPECT_LE(list.GetLineCount(), 1024);
    };
    for (int nBatch = 0; nBatch < 5; ++nBatch)
        logBatch(200);
    logBatch(24);
    ASSERT_EQ(list.GetLineCount(), 1024);
    EXPECT_EQ(list.GetLines().front().strText, "GUI: 0");
    logBatch(1);
    ASSERT_EQ(list.GetLineCount(), 1024);
    EXPECT_EQ(list.GetLines().front().strText, "GUI: 1");
    EXPECT_EQ(list.GetLines().back().strText, "GUI: 1024");
    EXPECT_EQ(list.GetTopLine(), 1024 - 5);
}

TEST(StatusDrainTest, FileOnlyLevelIsTakenButNotShown)
{
    StatusLog log(NO_FOLDER);
    log.LogMessage("hidden", LogLevel::FileOnly);
    RecordingList list;
    EXPECT_EQ(StatusDrain(&log).Drain(list), 1);
    EXPECT_THAT(list.m_vecCalls, testing::ElementsAre("top 0", "extent 500"));
    EXPECT_FALSE(log.IsMessagePending());
}

// At the limit the oldest line goes first, even when the new message is not shown.
TEST(StatusDrainTest, FullListDropsItsOldestLineBeforeEachMessage)
{
    StatusLog log(NO_FOLDER);
    log.LogMessage("newest", LogLevel::Info);
    log.LogMessage("hidden", LogLevel::FileOnly);
    RecordingList list;
    list.m_nLines = 3;
    StatusDrain(&log, 3).Drain(list);
    EXPECT_THAT(list.m_vecCalls,
                testing::ElementsAre("delete", "add GUI: newest 0", "top 0", "extent 500", "delete",
                                     "top 0", "extent 500"));
}

// A list that refuses a line loses its oldest line and the refused message.
TEST(StatusDrainTest, RefusedLineDeletesTheOldestAndIsNotRetried)
{
    StatusLog log(NO_FOLDER);
    StatusLines list(2);
    StatusDrain drain(&log);
    for (const char* pch : {"a", "b", "c", "d"})
        log.LogMessage(pch, LogLevel::Info);
    EXPECT_EQ(drain.Drain(list), 4);
    // a, b fit; c is refused (a goes); d fits again.
    std::vector<std::string> texts;
    for (const StatusLines::Line& line : list.GetLines())
        texts.push_back(line.strText);
    EXPECT_THAT(texts, testing::ElementsAre("GUI: b", "GUI: d"));
    EXPECT_FALSE(log.IsMessagePending());
}

// A burst never holds the window for long: one tick moves at most its bound, the next tick the
// rest, in order.
TEST(StatusDrainTest, OneTickMovesAtMostItsBound)
{
    StatusLog log(NO_FOLDER);
    for (int i = 0; i < 100; ++i)
        log.LogMessage(std::to_string(i), LogLevel::Info);
    StatusLines list;
    StatusDrain drain(&log, StatusDrain::MAX_LINES, 64);
    EXPECT_EQ(drain.Drain(list), 64);
    EXPECT_EQ(list.GetLineCount(), 64);
    EXPECT_TRUE(log.IsMessagePending());
    EXPECT_EQ(drain.Drain(list), 36);
    EXPECT_EQ(list.GetLines().back().strText, "GUI: 99");
    EXPECT_FALSE(log.IsMessagePending());
    EXPECT_EQ(StatusDrain::MESSAGES_PER_DRAIN, 64);
}

TEST(StatusDrainTest, WithoutALogNothingHappens)
{
    RecordingList list;
    StatusDrain drain(nullptr);
    EXPECT_EQ(drain.Drain(list), 0);
    EXPECT_TRUE(list.m_vecCalls.empty());
}

TEST(StatusDrainTest, EmptyLogLeavesTheListAlone)
{
    StatusLog log(NO_FOLDER);
    RecordingList list;
    EXPECT_EQ(StatusDrain(&log).Drain(list), 0);
    EXPECT_TRUE(list.m_vecCalls.empty());
}

} // namespace
