// The fan-out of one head's scan lines: what a live line and a replayed line reach (clock,
// display, archive, counters), in which order and under which lock.

#include "comm/ScanLineFanOut.h"
#include "CommTestSupport.h"
#include "LaserFixtures.h"
#include "protocol/NRScanLineData.h"
#include "protocol/TimeStamp.h"

#include <gtest/gtest.h>

#include <memory>

using namespace commtest;

namespace
{

// A display that also notes how many clock reports came before each line it took.
class ClockProbingDisplay : public RecordingDisplay
{
public:
    ClockProbingDisplay(Semaphore* pLock, const FakeConsoleServices& services)
        : RecordingDisplay(pLock), m_services(services)
    {
    }
    void DisplayScanLine(uint16_t nIndex, const NRScanLineData* pData, bool bLast) override
    {
        m_timesBefore.push_back(m_services.GetTimeCount());
        RecordingDisplay::DisplayScanLine(nIndex, pData, bLast);
    }
    std::vector<size_t> m_timesBefore;

private:
    const FakeConsoleServices& m_services;
};

// An archive writer that notes whether the display lock was held when a line reached it.
class LockProbingSink : public FakeArchiveSink
{
public:
    explicit LockProbingSink(Semaphore& lock) : m_lock(lock) {}
    void ArchiveScanLine(int nHead, const NRScanLineData& scanLine) override
    {
        const bool bFree = m_lock.Wait(0);
        if (bFree)
            m_lock.Release();
        m_bLockHeldSeen = m_bLockHeldSeen || !bFree;
        FakeArchiveSink::ArchiveScanLine(nHead, scanLine);
    }
    bool m_bLockHeldSeen = false;

private:
    Semaphore& m_lock;
};

std::unique_ptr<NRScanLineData> LineAt(uint8_t nSecond)
{
    auto line = std::make_unique<NRScanLineData>();
    line->InitScanLineData();
    line->SetScanLineConfig(2, 1, -999.0f, -999.0f, -999.0f, -999.0);
    line->SetScanLineTimeStamp(TimeStamp::FromBytes(Stamp(nSecond).data()));
    return line;
}

struct LiveLineCase
{
    const char* pchName;
    bool bDisplay;      // the head has a display
    bool bSink;         // an archive writer is set
    bool bArchiveOn;    // it reports archiving on for the head
    uint64_t nShown;    // LinesShown after one line
    uint64_t nArchived; // lines the writer got
    uint64_t nDropOff;  // DropArchiveOff after one line
};

class ScanLineFanOutLiveTest : public ::testing::TestWithParam<LiveLineCase>
{
};

TEST_P(ScanLineFanOutLiveTest, LiveLineReachesClockDisplayArchiveAndCountersInOrder)
{
    const LiveLineCase& c = GetParam();
    FakeConsoleServices services;
    Semaphore displayLock;
    ClockProbingDisplay display(&displayLock, services);
    LockProbingSink sink(displayLock);
    sink.m_bEnabled2 = c.bArchiveOn;
    IntegrityCounters counters;
    ScanLineFanOut fanOut(services, 2, c.bDisplay ? &display : nullptr, &displayLock);
    fanOut.SetIntegrityCounters(&counters);
    fanOut.SetArchiveSink(c.bSink ? &sink : nullptr);

    fanOut.BeginLivePacket(3);
    fanOut.HandLiveLine(1, *LineAt(17), false);

    EXPECT_EQ(services.GetSeconds(2), std::vector<int>{17});
    EXPECT_EQ(fanOut.GetLastScanLineCount(), 3);
    EXPECT_EQ(fanOut.GetScanLineCount(), 1);
    const HeadIntegrityCounters head = counters.Snapshot(2);
    EXPECT_EQ(head[IntegrityCount::LinesDecoded], 1u);
    EXPECT_EQ(head[IntegrityCount::LinesShown], c.nShown);
    EXPECT_EQ(head[IntegrityCount::DropArchiveOff], c.nDropOff);
    EXPECT_EQ(counters.Snapshot(1)[IntegrityCount::LinesDecoded], 0u);
    EXPECT_EQ(sink.GetLines().size(), c.nArchived);
    EXPECT_FALSE(sink.m_bLockHeldSeen) << "the archive is reached after the display lock";
    if (c.bDisplay)
    {
        const auto lines = display.GetLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].nIndex, 1);
        EXPECT_FALSE(lines[0].bLast);
        EXPECT_TRUE(lines[0].bLockHeld);
        EXPECT_EQ(lines[0].nSecond, 17);
        EXPECT_EQ(display.m_timesBefore, std::vector<size_t>{1}) << "the clock comes first";
    }
    else
    {
        EXPECT_EQ(display.GetCount(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScanLineFanOutLiveTest,
    ::testing::Values(LiveLineCase{"ArchiveOnWithDisplay", true, true, true, 1, 1, 0},
                      LiveLineCase{"ArchiveOffWithDisplay", true, true, false, 1, 0, 1},
                      LiveLineCase{"NoWriter", true, false, false, 1, 0, 1},
                      LiveLineCase{"ArchiveOnWithoutDisplay", false, true, true, 0, 1, 0}),
    [](const ::testing::TestParamInfo<LiveLineCase>& testCase) { return testCase.param.pchName; });

// A replayed line goes to the same clock and display as a live one, under the same lock, last =
// true and indexed with the last live packet's line count; it is neither archived nor counted,
// and the count of lines since the last file close stays the live lines'.
TEST(ScanLineFanOutTest, ReplayedLineReachesTheLiveLinesClockAndDisplayOnly)
{
    FakeConsoleServices services;
    Semaphore displayLock;
    RecordingDisplay display(&displayLock);
    FakeArchiveSink sink;
    sink.m_bEnabled1 = true;
    IntegrityCounters counters;
    ScanLineFanOut fanOut(services, 1, &display, &displayLock);
    fanOut.SetIntegrityCounters(&counters);
    fanOut.SetArchiveSink(&sink);
    fanOut.BeginLivePacket(4);
    fanOut.HandLiveLine(3, *LineAt(10), true);
    const HeadIntegrityCounters before = counters.Snapshot(1);

    ReplayedLineSink& replay = fanOut;
    replay.SetReplay(true);
    EXPECT_TRUE(fanOut.IsReplayMode());
    replay.ShowReplayedScanLine(*LineAt(42));
    replay.RedrawDisplay();

    EXPECT_EQ(services.GetSeconds(1), (std::vector<int>{10, 42}));
    const auto lines = display.GetLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].nIndex, 4);
    EXPECT_TRUE(lines[1].bLast);
    EXPECT_TRUE(lines[1].bLockHeld);
    EXPECT_EQ(lines[1].nSecond, 42);
    EXPECT_EQ(lines[2].nIndex, 4);
    EXPECT_TRUE(lines[2].bLockHeld);
    EXPECT_EQ(lines[2].nSecond, -1) << "a redraw hands no record";
    EXPECT_EQ(sink.GetLines(), (std::vector<std::pair<int, int>>{{1, 10}}));
    const HeadIntegrityCounters after = counters.Snapshot(1);
    for (size_t i = 0; i < static_cast<size_t>(IntegrityCount::COUNT); ++i)
        EXPECT_EQ(after[static_cast<IntegrityCount>(i)], before[static_cast<IntegrityCount>(i)]);
    EXPECT_EQ(fanOut.GetScanLineCount(), 1);

    replay.SetReplay(false);
    EXPECT_FALSE(fanOut.IsReplayMode());
}

} // namespace
