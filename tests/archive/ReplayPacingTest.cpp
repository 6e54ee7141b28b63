// Replay an operator can watch: the pace of the recorded time stamps at each speed, gaps
// skipped, waits that end at once on every change, the picture at the end and after STOP equal
// to the one a live intake of the same lines gives, seeking after the end, and stepping.

#include "ReplayFixture.h"
#include "archive/ArchiveScanLineRecord.h"
#include "archive/ReplayPacer.h"
#include "tests/display/DisplayTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iterator>

namespace
{

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Lines of alternating heads, nStepMs apart from 10:00:00, plus extra gaps after given lines.
std::vector<std::pair<int, TimeStamp>>
Timeline(size_t nLines, uint32_t nStepMs,
         const std::vector<std::pair<size_t, uint32_t>>& gapsAfter = {})
{
    std::vector<std::pair<int, TimeStamp>> lines;
    uint64_t nMs = 0;
    for (size_t i = 0; i < nLines; ++i)
    {
        const uint64_t nSeconds = nMs / 1000;
        lines.emplace_back(static_cast<int>(i % 2) + 1,
                           MakeTime(2026, 8, 9, 10, static_cast<int>(nSeconds / 60),
                                    static_cast<int>(nSeconds % 60),
                                    static_cast<uint32_t>(nMs % 1000) * 1000000u));
        nMs += nStepMs;
        for (const auto& [nAfter, nGapMs] : gapsAfter)
            if (nAfter == i)
                nMs += nGapMs;
    }
    return lines;
}

} // namespace

// A file of about N recorded seconds takes N x the time scale at 1x, and 1/factor of it at the
// faster speeds; Max is unpaced.
TEST_F(ReplayTest, PaceFollowsTheRecordedTimeAtEachSpeed)
{
    // 41 lines, 50 ms apart: 2 s recorded. A reader of its own, at a scale at which the
    // speeds can be told apart.
    WriteFile(Timeline(41, 50));
    const double fScale = 0.25; // 2 s recorded: 0.5 s at 1x
    ReplayReader paced(m_log, m_console, m_store, &m_fanOut1, &m_fanOut2,
                       ReplayTiming{20, 2, fScale});
    EXPECT_EQ(paced.GetReplaySpeed(), ReplaySpeed::X1); // the default
    m_reader.Stop();
    ASSERT_TRUE(paced.Start());
    struct Case
    {
        ReplaySpeed eSpeed;
        double fMinSeconds;
        double fMaxSeconds;
    };
    const Case cases[] = {{ReplaySpeed::X1, 0.5, 1.5},
                          {ReplaySpeed::X2, 0.25, 1.0},
                          {ReplaySpeed::X5, 0.1, 0.6},
                          {ReplaySpeed::X10, 0.05, 0.5},
                          {ReplaySpeed::Max, 0.0, 0.2}};
    size_t nEnds = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(ReplaySpeedFactor(c.eSpeed));
        paced.SetReplaySpeed(c.eSpeed);
        EXPECT_EQ(paced.GetReplaySpeed(), c.eSpeed);
        m_recorder.Clear();
        const auto start = Clock::now();
        paced.SetReplayMode(OperationMode::Started, m_strFile);
        ASSERT_TRUE(WaitFor([&] { return m_console.FinishedReplays().size() > nEnds; }));
        const double fSeconds = SecondsSince(start);
        ++nEnds;
        paced.SetReplayMode(OperationMode::Stopped, m_strFile);
        EXPECT_EQ(m_recorder.Count(), 41u);
        EXPECT_GE(fSeconds, c.fMinSeconds);
        EXPECT_LT(fSeconds, c.fMaxSeconds);
    }
    paced.Stop();
}

// Two heads scanning the same period are stored in runs, a packet of one head's lines after
// the other's: in file order each head's stamps step back at every run. A file plays in its
// recorded duration at every paced speed all the same, as does a file of one head.
TEST_F(ReplayTest, TwoHeadsStoredInRunsPlayInTheRecordedDuration)
{
    // 250 lines per head, 40 ms apart: 9.96 s recorded, 1 s at 1x at this scale.
    const double fScale = 0.1;
    const double fRecorded = 249 * 0.040;
    ReplayReader paced(m_log, m_console, m_store, &m_fanOut1, &m_fanOut2,
                       ReplayTiming{20, 2, fScale});
    m_reader.Stop();
    ASSERT_TRUE(paced.Start());
    struct Case
    {
        const char* pchFile;
        size_t nRun; // lines of one head stored together (0: head 1 only)
        ReplaySpeed eSpeed;
    };
    const Case cases[] = {{"runs of 4", 4, ReplaySpeed::X1}, {"runs of 4", 4, ReplaySpeed::X2},
                          {"runs of 4", 4, ReplaySpeed::X5}, {"runs of 1", 1, ReplaySpeed::X1},
                          {"one head", 0, ReplaySpeed::X1},  {"one head", 0, ReplaySpeed::X2}};
    size_t nEnds = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.pchFile) + " at " + std::to_string(ReplaySpeedFactor(c.eSpeed)));
        std::vector<std::pair<int, TimeStamp>> lines = HeadRuns(250, c.nRun == 0 ? 4 : c.nRun, 40);
        if (c.nRun == 0)
            std::erase_if(lines, [](const auto& line) { return line.first == 2; });
        WriteFile(lines);
        paced.SetReplaySpeed(c.eSpeed);
        m_recorder.Clear();
        const auto start = Clock::now();
        paced.SetReplayMode(OperationMode::Started, m_strFile);
        ASSERT_TRUE(WaitFor([&] { return m_console.FinishedReplays().size() > nEnds; }));
        const double fSeconds = SecondsSince(start);
        ++nEnds;
        paced.SetReplayMode(OperationMode::Stopped, m_strFile);
        EXPECT_EQ(m_recorder.Count(), lines.size());
        const double fExpected = fRecorded * fScale / ReplaySpeedFactor(c.eSpeed);
        // Within 2 %, and the time the thread takes to wake for the last line and the test to
        // see the end.
        EXPECT_GE(fSeconds, fExpected * 0.98);
        EXPECT_LT(fSeconds, fExpected * 1.02 + 0.03);
    }
    paced.Stop();
}

namespace
{

double MsAfter(Clock::time_point t0, Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(t - t0).count();
}

// Asks the pacer for the line's due time and shows it then, as the replay thread does.
void Show(ReplayPacer& pacer, int nHead, double fSeconds, ReplaySpeed eSpeed, Clock::time_point now)
{
    pacer.LineShown(nHead, fSeconds, pacer.GetDueTime(nHead, fSeconds, eSpeed, now));
}

} // namespace

// One head: a line is due its recorded interval after the line before it, divided by the
// speed; gaps beyond the limit and time going back are not waited out, and the pace goes on
// from the line after them; falling far behind restarts the pace; a new speed applies from now.
TEST(ReplayPacerTest, DueTimesOfOneHead)
{
    const auto ms = [](int n) { return std::chrono::milliseconds(n); };
    const auto t0 = Clock::now();
    struct Shown
    {
        double fSeconds;
        int nAtMs;
    };
    struct Case
    {
        const char* pchCase;
        std::vector<Shown> shown; // before it, at the same speed
        double fSeconds;          // the line asked for
        ReplaySpeed eSpeed;
        int nNowMs;
        int nDueMs;
    };
    const Case cases[] = {
        {"1x", {{100.0, 0}}, 100.5, ReplaySpeed::X1, 1, 500},
        {"2x", {{100.0, 0}}, 100.5, ReplaySpeed::X2, 1, 250},
        {"5x", {{100.0, 0}}, 100.5, ReplaySpeed::X5, 1, 100},
        {"10x", {{100.0, 0}}, 100.5, ReplaySpeed::X10, 1, 50},
        {"Max", {{100.0, 0}}, 100.5, ReplaySpeed::Max, 1, 1},
        {"the first line", {}, 100.0, ReplaySpeed::X1, 7, 7},
        {"at the gap limit", {{100.0, 0}}, 103.0, ReplaySpeed::X1, 0, 3000},
        {"a gap", {{100.0, 0}}, 103.5, ReplaySpeed::X1, 2, 2},
        {"backwards", {{100.0, 0}}, 99.0, ReplaySpeed::X1, 2, 2},
        {"late within a second: pace kept", {{100.0, 0}}, 100.5, ReplaySpeed::X1, 1400, 500},
        {"more than a second behind", {{100.0, 0}}, 100.5, ReplaySpeed::X1, 1600, 1600},
        {"on from the line after a gap",
         {{100.0, 0}, {160.0, 10}},
         160.5,
         ReplaySpeed::X1,
         20,
         510},
        {"on from the line after a step back",
         {{100.0, 0}, {90.0, 10}},
         90.5,
         ReplaySpeed::X1,
         20,
         510},
        {"the pace, not the display", {{100.0, 0}, {100.1, 130}}, 100.2, ReplaySpeed::X1, 140, 200},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pchCase);
        ReplayPacer pacer(1.0);
        for (const Shown& line : c.shown)
            Show(pacer, 1, line.fSeconds, c.eSpeed, t0 + ms(line.nAtMs));
        EXPECT_NEAR(MsAfter(t0, pacer.GetDueTime(1, c.fSeconds, c.eSpeed, t0 + ms(c.nNowMs))),
                    c.nDueMs, 1e-3);
    }

    // A new speed from now: 0.2 s of 1 s played at 1x, the remaining 0.8 s at 2x.
    ReplayPacer faster(1.0);
    Show(faster, 1, 100.0, ReplaySpeed::X1, t0);
    EXPECT_NEAR(MsAfter(t0, faster.GetDueTime(1, 101.0, ReplaySpeed::X2, t0 + ms(200))), 600, 1e-3);

    ReplayPacer restarted(1.0);
    Show(restarted, 1, 100.0, ReplaySpeed::X1, t0);
    restarted.Restart();
    EXPECT_NEAR(MsAfter(t0, restarted.GetDueTime(1, 100.5, ReplaySpeed::X1, t0 + ms(7))), 7, 1e-3);

    ReplayPacer scaled(0.01);
    Show(scaled, 1, 0.0, ReplaySpeed::X2, t0);
    EXPECT_NEAR(MsAfter(t0, scaled.GetDueTime(1, 2.0, ReplaySpeed::X2, t0)), 10, 1e-3);
}

namespace
{

struct PacedLine
{
    int nHead;
    size_t nLine;        // of its head
    double fSeconds;     // as stamped by the head
    double fLineSeconds; // where it lies on the recording's one time line
};

// Two heads (or one) scanning from 0 s, a line every 40 ms, stored as the archive writer stores
// packets: a run of nRun lines of head 1, then head 2's lines of the same period. Head 2's
// clock is fHead2Offset ahead; head 1's clock jumps by fHead1Jump from its line nJumpAt on;
// the recording of both heads is interrupted for fGap seconds after line nGapAt of each head.
struct Layout
{
    const char* pchName;
    size_t nLinesPerHead = 1500;
    size_t nRun = 4;
    int nHeads = 2;
    double fHead2Offset = 0.0;
    size_t nJumpAt = 0;
    double fHead1Jump = 0.0;
    size_t nGapAt = 0;
    double fGap = 0.0;
};

constexpr double LINE_STEP_S = 0.040;

std::vector<PacedLine> LinesOf(const Layout& layout)
{
    std::vector<PacedLine> lines;
    for (size_t nFirst = 0; nFirst < layout.nLinesPerHead; nFirst += layout.nRun)
        for (int nHead = 1; nHead <= layout.nHeads; ++nHead)
            for (size_t i = nFirst; i < std::min(nFirst + layout.nRun, layout.nLinesPerHead); ++i)
            {
                const double fLine = static_cast<double>(i) * LINE_STEP_S;
                const double fGap = layout.fGap != 0.0 && i > layout.nGapAt ? layout.fGap : 0.0;
                double fClock = fLine + fGap;
                if (nHead == 2)
                    fClock += layout.fHead2Offset;
                if (nHead == 1 && layout.fHead1Jump != 0.0 && i >= layout.nJumpAt)
                    fClock += layout.fHead1Jump;
                lines.push_back({nHead, i, fClock, fLine});
            }
    return lines;
}

// Plays the lines in file order as the replay thread does, on a clock of its own: each line
// waits until it is due, then takes the display's time to show. Returns the wall seconds after
// the first line at which each line was shown.
std::vector<double> PlayLines(const std::vector<PacedLine>& lines,
                              const std::function<ReplaySpeed(size_t)>& speedOfLine,
                              const std::function<double(size_t)>& displaySecondsOfLine = nullptr)
{
    ReplayPacer pacer(1.0);
    const auto t0 = Clock::now();
    auto now = t0;
    std::vector<double> shownAt;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        const auto due = pacer.GetDueTime(lines[i].nHead, lines[i].fSeconds, speedOfLine(i), now);
        now = std::max(now, due);
        pacer.LineShown(lines[i].nHead, lines[i].fSeconds, due);
        shownAt.push_back(std::chrono::duration<double>(now - t0).count());
        if (displaySecondsOfLine)
            now += std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(displaySecondsOfLine(i)));
    }
    return shownAt;
}

} // namespace

// A file of two heads plays in its recorded duration at every paced speed, whatever the
// heads' clocks do: each line is shown no earlier than its place on the recording's time line
// and no later than one packet of the other head after it (the file order allows no less), so
// a head's clock stepping back or ahead neither stalls nor hurries the other head.
TEST(ReplayPacerTest, EachHeadIsPacedOnItsOwnTimeLine)
{
    const Layout layouts[] = {
        {"one head", 1500, 4, 1},
        {"two heads, runs of 4"},
        {"two heads, runs of 1", 1500, 1},
        {"two heads, runs of 16", 1500, 16},
        {"two heads, packets longer than a late line may be", 1500, 40},
        {"head 2 ten minutes ahead", 1500, 4, 2, 600.0},
        {"head 2 ten minutes behind", 1500, 4, 2, -600.0},
        {"head 1 steps back 10 s", 1500, 4, 2, 0.0, 750, -10.0},
        {"head 1 steps back 0.5 s", 1500, 4, 2, 0.0, 750, -0.5},
        {"head 1 jumps 10 s ahead", 1500, 4, 2, 0.0, 750, 10.0},
        {"both interrupted for 60 s", 1500, 4, 2, 0.0, 0, 0.0, 750, 60.0},
    };
    for (const Layout& layout : layouts)
    {
        const std::vector<PacedLine> lines = LinesOf(layout);
        const double fRecorded = static_cast<double>(layout.nLinesPerHead - 1) * LINE_STEP_S;
        for (ReplaySpeed eSpeed :
             {ReplaySpeed::X1, ReplaySpeed::X2, ReplaySpeed::X5, ReplaySpeed::X10})
        {
            SCOPED_TRACE(std::string(layout.pchName) + " at " +
                         std::to_string(ReplaySpeedFactor(eSpeed)));
            const double fFactor = ReplaySpeedFactor(eSpeed);
            const std::vector<double> shownAt = PlayLines(lines, [&](size_t) { return eSpeed; });
            const double fExpected = fRecorded / fFactor;
            EXPECT_NEAR(shownAt.back(), fExpected, 0.02 * fExpected);
            // A head's line may wait behind the other head's packet, and a head whose clock
            // left the time line rejoins it one packet late at most.
            const double fPacket = static_cast<double>(layout.nRun) * LINE_STEP_S / fFactor;
            // The interval across a clock's change is not known: from there on a line may
            // come one line's interval early.
            const size_t nChange = layout.fHead1Jump != 0.0 ? layout.nJumpAt
                                   : layout.fGap != 0.0     ? layout.nGapAt + 1
                                                            : layout.nLinesPerHead;
            for (size_t i = 0; i < lines.size(); ++i)
            {
                const double fOnLine = lines[i].fLineSeconds / fFactor;
                const double fEarly = lines[i].nLine >= nChange ? LINE_STEP_S / fFactor : 0.0;
                ASSERT_GE(shownAt[i], fOnLine - fEarly - 1e-4) << "line " << i;
                ASSERT_LE(shownAt[i], fOnLine + fPacket + 1e-4) << "line " << i;
            }
        }
    }
}

// A new speed applies to the rest of the file at once, for both heads; Max and back starts
// the pace again from the line then.
TEST(ReplayPacerTest, SpeedChangeAppliesToTheRestOfTheFile)
{
    const std::vector<PacedLine> lines = LinesOf({"two heads"});
    const size_t nHalf = lines.size() / 2;
    const double fRecorded = 1499 * LINE_STEP_S;
    struct Case
    {
        ReplaySpeed eFirst;
        ReplaySpeed eSecond;
        double fSeconds; // for the whole file
    };
    const Case cases[] = {{ReplaySpeed::X1, ReplaySpeed::X2, fRecorded / 2 + fRecorded / 4},
                          {ReplaySpeed::X10, ReplaySpeed::X1, fRecorded / 20 + fRecorded / 2},
                          {ReplaySpeed::Max, ReplaySpeed::X2, fRecorded / 4}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(ReplaySpeedFactor(c.eFirst)) + " then " +
                     std::to_string(ReplaySpeedFactor(c.eSecond)));
        const std::vector<double> shownAt =
            PlayLines(lines, [&](size_t i) { return i < nHalf ? c.eFirst : c.eSecond; });
        EXPECT_NEAR(shownAt.back(), c.fSeconds, 0.02 * c.fSeconds);
    }
}

// Displays slower than the recording: the replay goes at their pace, both heads together, and
// does not race to catch up once they are fast again.
TEST(ReplayPacerTest, FallingBehindMovesTheTimeLineForBothHeads)
{
    const std::vector<PacedLine> lines = LinesOf({"two heads"});
    const size_t nSlow = lines.size() / 2;
    // 40 ms per line in the first half: half the recorded pace of two heads.
    const std::vector<double> shownAt = PlayLines(
        lines, [](size_t) { return ReplaySpeed::X1; },
        [&](size_t i) { return i < nSlow ? LINE_STEP_S : 0.0; });
    // Once the pace is taken up again (after at most a second shown at once), the lines of both
    // heads keep their places on one moved time line, within a packet.
    double fBehind = shownAt.back();
    double fBehindMost = 0.0;
    for (size_t i = lines.size() * 3 / 4; i < lines.size(); ++i)
    {
        fBehind = std::min(fBehind, shownAt[i] - lines[i].fLineSeconds);
        fBehindMost = std::max(fBehindMost, shownAt[i] - lines[i].fLineSeconds);
    }
    EXPECT_GT(fBehind, 10.0); // it went at the displays' pace
    EXPECT_LE(fBehindMost - fBehind, 4 * LINE_STEP_S + 1e-4);
    const double fRecorded = 1499 * LINE_STEP_S;
    EXPECT_NEAR(shownAt.back(), fRecorded + fBehind, 0.02 * fRecorded);
}

// The byte of a speed, as the settings would keep it; a zero byte is none.
TEST(ReplayPacerTest, SpeedBytes)
{
    for (int nValue = 0; nValue < 256; ++nValue)
    {
        const bool bSpeed =
            nValue == 1 || nValue == 2 || nValue == 5 || nValue == 10 || nValue == 255;
        EXPECT_EQ(IsReplaySpeed(static_cast<uint8_t>(nValue)), bSpeed) << nValue;
    }
    EXPECT_EQ(ReplaySpeedFactor(ReplaySpeed::Max), 0u);
    EXPECT_EQ(ReplaySpeedFactor(ReplaySpeed::X10), 10u);
    EXPECT_EQ(DEFAULT_REPLAY_SPEED, ReplaySpeed::X1);
}

TEST(ReplayPacerTest, RecordedSecondsOfReplayedStamps)
{
    // The replayed form: full year, month 1..12.
    const auto stamp = [](int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond)
    {
        TimeStamp t;
        t.nYear = static_cast<uint16_t>(nYear);
        t.nMonth = static_cast<uint8_t>(nMonth);
        t.nDay = static_cast<uint8_t>(nDay);
        t.nHour = static_cast<uint16_t>(nHour);
        t.nMinute = static_cast<uint8_t>(nMinute);
        t.nSecond = static_cast<uint8_t>(nSecond);
        t.nNanoSec = 0;
        return t;
    };
    const auto seconds = [](const TimeStamp& t) { return ReplayPacer::RecordedSeconds(t); };
    EXPECT_DOUBLE_EQ(seconds(stamp(2026, 1, 1, 0, 0, 0)) - seconds(stamp(2025, 12, 31, 23, 59, 59)),
                     1.0);
    EXPECT_DOUBLE_EQ(seconds(stamp(2024, 3, 1, 0, 0, 0)) - seconds(stamp(2024, 2, 28, 0, 0, 0)),
                     2 * 86400.0);
    EXPECT_DOUBLE_EQ(seconds(stamp(2026, 8, 9, 10, 1, 0)) - seconds(stamp(2026, 8, 9, 10, 0, 30)),
                     30.0);
    TimeStamp fraction = stamp(2026, 8, 9, 10, 0, 0);
    fraction.nNanoSec = 250000000u;
    EXPECT_DOUBLE_EQ(seconds(fraction) - seconds(stamp(2026, 8, 9, 10, 0, 0)), 0.25);
    // Stamps of no real date still give a finite number.
    EXPECT_TRUE(std::isfinite(seconds(stamp(65535, 255, 255, 65535, 255, 255))));
    EXPECT_TRUE(std::isfinite(seconds(stamp(0, 0, 0, 0, 0, 0))));
}

// A gap in the recording longer than the limit is skipped; a shorter one is waited out.
TEST_F(ReplayTest, GapsBeyondTheLimitAreSkipped)
{
    // 10 lines 100 ms apart with 60 s after line 3 and 2 s after line 6: about 2.9 s paced.
    WriteFile(Timeline(10, 100, {{3, 60000}, {6, 2000}}));
    const double fScale = 0.2;
    ReplayReader paced(m_log, m_console, m_store, &m_fanOut1, &m_fanOut2,
                       ReplayTiming{20, 2, fScale});
    m_reader.Stop();
    ASSERT_TRUE(paced.Start());
    const auto start = Clock::now();
    paced.SetReplayMode(OperationMode::Started, m_strFile);
    ASSERT_TRUE(WaitFor([&] { return !m_console.FinishedReplays().empty(); }));
    const double fSeconds = SecondsSince(start);
    EXPECT_EQ(m_recorder.Count(), 10u);
    EXPECT_GE(fSeconds, (0.8 + 2.0) * fScale);
    EXPECT_LT(fSeconds, 10.0 * fScale);
    paced.Stop();
}

// A line that is not due yet is given up at once for STOP, a step, a speed change, a seek and
// a shutdown, whatever the wait would have been.
TEST_F(ReplayTest, WaitsEndAtOnceOnEveryChange)
{
    // Two lines 2.9 s apart: a wait of 2.9 s at 1x in real time.
    WriteFile(Timeline(4, 2900));
    ReplayReader paced(m_log, m_console, m_store, &m_fanOut1, &m_fanOut2, ReplayTiming{20, 2, 1.0});
    m_reader.Stop();
    ASSERT_TRUE(paced.Start());
    const double fPrompt = 1.5; // seconds: well below the wait
    // The next line is awaited: nothing comes for a while.
    const auto awaited = [&](size_t nCount)
    {
        return WaitFor([&] { return m_recorder.Count() == nCount; }) &&
               !WaitFor([&] { return m_recorder.Count() > nCount; },
                        std::chrono::milliseconds(100));
    };

    paced.SetReplayMode(OperationMode::Started, m_strFile);
    ASSERT_TRUE(awaited(1));
    // STOP, then a step shows the awaited line at once.
    auto start = Clock::now();
    paced.SetReplayMode(OperationMode::Stopped, m_strFile);
    ASSERT_TRUE(paced.StepReplay());
    ASSERT_TRUE(WaitFor([&] { return paced.GetCompletedSteps() == 1; }));
    EXPECT_LT(SecondsSince(start), fPrompt);
    EXPECT_EQ(m_recorder.Count(), 3u); // the awaited head 2 line, then head 1's next

    // RESUME: the next line is shown at once.
    paced.SetReplayMode(OperationMode::Resumed, m_strFile);
    ASSERT_TRUE(WaitFor([&] { return m_recorder.Count() == 4; }));
    // The end of the file is reported just after its last line.
    EXPECT_TRUE(WaitFor([&] { return m_console.FinishedReplays().size() == 1u; }));
    EXPECT_LT(SecondsSince(start), fPrompt);

    // Max ends a wait under way.
    const size_t nEnds = m_console.FinishedReplays().size();
    paced.SetReplayMode(OperationMode::Started, m_strFile);
    ASSERT_TRUE(awaited(5));
    start = Clock::now();
    paced.SetReplaySpeed(ReplaySpeed::Max);
    ASSERT_TRUE(WaitFor([&] { return m_console.FinishedReplays().size() > nEnds; }));
    EXPECT_LT(SecondsSince(start), fPrompt);
    EXPECT_EQ(m_recorder.Count(), 8u);

    // A seek while a line is awaited: the line it lands on is shown at once.
    paced.SetReplaySpeed(ReplaySpeed::X1);
    paced.SetReplayMode(OperationMode::Started, m_strFile);
    ASSERT_TRUE(awaited(9));
    start = Clock::now();
    paced.SetReplayMode(OperationMode::Repositioned, m_strFile);
    paced.SetReplayMode(OperationMode::Stopped, m_strFile);
    paced.SeekReplay(60);
    ASSERT_TRUE(WaitFor([&] { return m_recorder.Count() == 10; }));
    EXPECT_LT(SecondsSince(start), fPrompt);

    // Shutdown while a line is awaited.
    paced.SetReplayMode(OperationMode::Resumed, m_strFile);
    ASSERT_TRUE(awaited(11));
    start = Clock::now();
    paced.Stop();
    EXPECT_LT(SecondsSince(start), fPrompt);
    EXPECT_EQ(m_recorder.Count(), 11u);
}

// After a seek past the end of a replay, RESUME plays on from the seek point, and its end is
// reported as the end of that replay.
TEST_F(ReplayTest, SeekAfterTheEndThenResumePlaysFromTheSeekPoint)
{
    const auto archived = WriteFile(Sequence({1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1}), 400, 5);
    Start(m_strFile);
    ASSERT_TRUE(WaitForEndAndStop());
    EXPECT_TRUE(m_reader.IsReplayIdle()); // the panel offers START
    m_recorder.Clear();

    m_reader.SetReplayMode(OperationMode::Repositioned, m_strFile);
    m_reader.SetReplayMode(OperationMode::Stopped, m_strFile);
    m_reader.SeekReplay(50);
    EXPECT_FALSE(m_reader.IsReplayIdle()); // the panel offers RESUME, at once
    ASSERT_TRUE(
        WaitFor([&] { return m_reader.GetCompletedSeeks() == m_reader.GetSeekRequests(); }));
    EXPECT_FALSE(m_reader.IsReplayIdle());
    EXPECT_TRUE(SlotHoldsReplayFile());
    ASSERT_TRUE(WaitFor([&] { return m_recorder.Count() == 1; })); // the line it lands on
    m_reader.SetReplayMode(OperationMode::Resumed, m_strFile);
    ASSERT_TRUE(WaitForEndAndStop(2));
    EXPECT_EQ(m_recorder.Lines(), std::vector<CapturedLine>(archived.begin() + 5, archived.end()));
    EXPECT_EQ(m_reader.GetReplayMode(), OperationMode::Stopped);
    EXPECT_TRUE(m_reader.IsReplayIdle());
}

// Each step plays the next line of each head, also when a second line of the first head comes
// before the other head's; that one is the first of the next step. A step outside STOP does
// nothing.
TEST_F(ReplayTest, StepPlaysOneLinePerHead)
{
    const auto archived = WriteFile(Sequence({1, 1, 2, 2, 1, 2}));
    EXPECT_FALSE(m_reader.StepReplay()); // live
    m_reader.SetReplayMode(OperationMode::Stopped, m_strFile);
    m_reader.SeekReplay(0); // opened and positioned before the first line
    // The archived lines shown after each step, in the order shown.
    const std::vector<std::vector<size_t>> shownAfterStep = {
        {0, 2}, {0, 2, 1, 3}, {0, 2, 1, 3, 4, 5}, {0, 2, 1, 3, 4, 5}};
    for (size_t nStep = 0; nStep < shownAfterStep.size(); ++nStep)
    {
        SCOPED_TRACE(nStep);
        ASSERT_TRUE(m_reader.StepReplay());
        ASSERT_TRUE(WaitFor([&] { return m_reader.GetCompletedSteps() == nStep + 1; }));
        std::vector<CapturedLine> expected;
        for (size_t nLine : shownAfterStep[nStep])
            expected.push_back(archived[nLine]);
        EXPECT_EQ(m_recorder.Lines(), expected);
    }
    // The last step reached the end: the file is finished, START is offered.
    ASSERT_TRUE(WaitFor([&] { return !SlotHoldsReplayFile(); }));
    EXPECT_TRUE(m_reader.IsReplayIdle());
    EXPECT_TRUE(m_reader.StepReplay());
    ASSERT_TRUE(WaitFor([&] { return m_reader.GetCompletedSteps() == 5; }));
    EXPECT_EQ(m_recorder.Count(), 6u);
    m_reader.SetReplayMode(OperationMode::Resumed, m_strFile);
    EXPECT_FALSE(m_reader.StepReplay());
}

namespace
{

std::vector<CapturedLine> LinesOfHead(const std::vector<CapturedLine>& lines, int nHead)
{
    std::vector<CapturedLine> ofHead;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(ofHead),
                 [&](const CapturedLine& line) { return line.nHead == nHead; });
    return ofHead;
}

std::vector<CapturedLine> FirstLines(const std::vector<CapturedLine>& lines, size_t nCount)
{
    return std::vector<CapturedLine>(
        lines.begin(), lines.begin() + static_cast<long>(std::min(nCount, lines.size())));
}

} // namespace

// Lines of both heads stored in runs (packets): each step shows exactly the next line of each
// head that has lines left, and RESUME after the steps plays every line not shown yet, none
// twice.
TEST_F(ReplayTest, StepShowsTheNextLineOfEachHeadWhenHeadsAreStoredInRuns)
{
    struct Case
    {
        const char* pchFile;
        size_t nRun;
        size_t nHead2Lines; // of the 10 lines per head
    };
    const Case cases[] = {{"runs of 4", 4, 10},
                          {"runs of 1", 1, 10},
                          {"head 2 ends early", 4, 5},
                          {"one head", 4, 0}};
    size_t nEnds = 0;
    uint64_t nSteps = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pchFile);
        std::vector<std::pair<int, TimeStamp>> lines = HeadRuns(10, c.nRun, 100);
        size_t nHead2 = 0;
        std::erase_if(lines, [&](const auto& line)
                      { return line.first == 2 && ++nHead2 > c.nHead2Lines; });
        const auto archived = WriteFile(lines);
        m_recorder.Clear();
        m_reader.SetReplayMode(OperationMode::Stopped, m_strFile);
        m_reader.SeekReplay(0);
        for (size_t nStep = 1; nStep <= 7; ++nStep)
        {
            SCOPED_TRACE(nStep);
            ASSERT_TRUE(m_reader.StepReplay());
            ASSERT_TRUE(WaitFor([&] { return m_reader.GetCompletedSteps() == nSteps + 1; }));
            ++nSteps;
            const auto shown = m_recorder.Lines();
            for (int nHead : {1, 2})
                EXPECT_EQ(LinesOfHead(shown, nHead),
                          FirstLines(LinesOfHead(archived, nHead), nStep))
                    << "head " << nHead;
        }
        m_reader.SetReplayMode(OperationMode::Resumed, m_strFile);
        ASSERT_TRUE(WaitForEndAndStop(++nEnds));
        for (int nHead : {1, 2})
            EXPECT_EQ(LinesOfHead(m_recorder.Lines(), nHead), LinesOfHead(archived, nHead))
                << "head " << nHead;
        EXPECT_EQ(m_reader.GetReplayPosition(), std::filesystem::file_size(m_strFile));
    }
}

// A seek after steps that showed lines ahead plays every line from the seek point again.
TEST_F(ReplayTest, SeekAfterStepsPlaysEveryLineFromTheSeekPoint)
{
    const auto archived = WriteFile(HeadRuns(8, 4, 100));
    m_reader.SetReplayMode(OperationMode::Stopped, m_strFile);
    m_reader.SeekReplay(0);
    for (uint64_t nStep = 1; nStep <= 2; ++nStep)
    {
        ASSERT_TRUE(m_reader.StepReplay());
        ASSERT_TRUE(WaitFor([&] { return m_reader.GetCompletedSteps() == nStep; }));
    }
    ASSERT_EQ(m_recorder.Count(), 4u);
    m_recorder.Clear();
    m_reader.SetReplayMode(OperationMode::Repositioned, m_strFile);
    m_reader.SetReplayMode(OperationMode::Stopped, m_strFile);
    m_reader.SeekReplay(0);
    m_reader.SetReplayMode(OperationMode::Resumed, m_strFile);
    ASSERT_TRUE(WaitForEndAndStop());
    EXPECT_EQ(m_recorder.Lines(), archived);
}

// A step looks for the other head's next line only so far ahead: beyond it the step shows the
// first head's line alone, and the other head's line comes later, once.
TEST_F(ReplayTest, StepLooksAheadOnlySoFar)
{
    // Records of 6 LOS of 3 points, 277 bytes each: head 2's line lies beyond 10 records, and
    // comes within reach from the second step on.
    const uint64_t nRecord = 49 + 6 * ArchiveScanLineRecord::LosBlockSize(3);
    ReplayTiming timing{20, 2, TIME_SCALE};
    timing.nStepLookaheadBytes = 10 * nRecord;
    ReplayReader nearReader(m_log, m_console, m_store, &m_fanOut1, &m_fanOut2, timing);
    m_reader.Stop();
    ASSERT_TRUE(nearReader.Start());
    std::vector<std::pair<int, TimeStamp>> lines;
    for (uint64_t i = 0; i < 11; ++i)
        lines.emplace_back(1, TimeAfterTen(i * 40));
    lines.emplace_back(2, TimeAfterTen(0));
    const auto archived = WriteFile(lines);
    nearReader.SetReplayMode(OperationMode::Stopped, m_strFile);
    nearReader.SeekReplay(0);
    ASSERT_TRUE(nearReader.StepReplay());
    ASSERT_TRUE(WaitFor([&] { return nearReader.GetCompletedSteps() == 1; }));
    EXPECT_EQ(m_recorder.Lines(), FirstLines(archived, 1));
    ASSERT_TRUE(nearReader.StepReplay());
    ASSERT_TRUE(WaitFor([&] { return nearReader.GetCompletedSteps() == 2; }));
    EXPECT_EQ(m_recorder.Lines(),
              (std::vector<CapturedLine>{archived[0], archived[1], archived[11]}));
    nearReader.SetReplayMode(OperationMode::Resumed, m_strFile);
    ASSERT_TRUE(WaitFor([&] { return m_console.FinishedReplays().size() == 1; }));
    nearReader.SetReplayMode(OperationMode::Stopped, m_strFile);
    EXPECT_EQ(LinesOfHead(m_recorder.Lines(), 1), LinesOfHead(archived, 1));
    EXPECT_EQ(LinesOfHead(m_recorder.Lines(), 2), LinesOfHead(archived, 2));
    nearReader.Stop();
}

namespace
{

// One head's display as the console has it (a display core), counting what it is handed.
class CountingDisplay final : public ScanLineIntake
{
public:
    CountingDisplay(uint8_t nHead, const GraphSettings& settings) : core(nHead)
    {
        core.SetFramePresenter(&presenter);
        PlaceAndSet(core, 96, 40, settings);
    }
    void DisplayScanLine(uint16_t nIndex, const NRScanLineData* pData, bool bLast) override
    {
        core.DisplayScanLine(nIndex, pData, bLast);
        (pData ? nLines : nRedraws).fetch_add(1);
    }
    DisplayCore core;
    RecordingPresenter presenter;
    std::atomic<int> nLines{0};
    std::atomic<int> nRedraws{0};
};

GraphSettings PictureSettings(GraphType eGraphType)
{
    GraphSettings settings = TestSettings(eGraphType, GraphColor::Color);
    settings.fMaxGraphRange = 40.0f;
    settings.nMaxIntensity = 27000;
    return settings;
}

// The frame a live intake of the lines gives: each line handed to the display as the data
// channel does, then drawn. With nPasses, the graph is set (cleared) and the lines handed over
// that many times, as a display that showed them before keeps its azimuth extremes.
DisplayFrame LivePicture(uint8_t nHead, const GraphSettings& settings,
                         const std::vector<const NRScanLineData*>& lines, int nPasses = 1)
{
    CountingDisplay live(nHead, settings);
    for (int nPass = 0; nPass < nPasses; ++nPass)
    {
        live.core.SetGraphSettings(settings);
        for (const NRScanLineData* pLine : lines)
            live.DisplayScanLine(0, pLine, true);
    }
    live.DisplayScanLine(0, nullptr, true);
    DisplayFrame frame;
    frame.CopyFrom(live.presenter.m_lastFrame);
    return frame;
}

bool SamePixels(const DisplayFrame& a, const DisplayFrame& b)
{
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() || a.IsEmpty())
        return false;
    return std::equal(a.GetBytes(), a.GetBytes() + a.GetWidth() * a.GetHeight() * 4, b.GetBytes());
}

// Both heads' displays behind real data channels, and the records of the file they replay.
class ReplayPictureTest : public ReplayTest
{
protected:
    // nLines lines, heads alternating, 100 ms apart; keeps every record.
    void WritePictureFile(size_t nLines)
    {
        FakeConsole writerConsole;
        writerConsole.m_strDataFolder = m_data.Str();
        writerConsole.m_strJobFolder = "Job1";
        ArchiveStore writerStore(writerConsole);
        ArchiveWriter writer(m_log, writerConsole, writerStore, m_calibrations,
                             [](const std::string&, uint64_t& n)
                             {
                                 n = 100000000000ull;
                                 return true;
                             });
        writer.SetArchiveMaster(1);
        writer.SetArchive(true);
        for (const auto& [nHead, time] : Timeline(nLines, 100))
        {
            m_records.push_back(
                MakeRandomScanLine(60, 3, time, 500 + static_cast<uint32_t>(m_records.size())));
            m_heads.push_back(nHead);
            writer.ArchiveScanLine(nHead, *m_records.back());
        }
        m_strFile = NativePath(writer.GetArchiveFile(1));
        writer.SetArchive(false);
    }
    std::vector<const NRScanLineData*> LinesOf(int nHead, size_t nCount) const
    {
        std::vector<const NRScanLineData*> lines;
        for (size_t i = 0; i < m_records.size() && lines.size() < nCount; ++i)
            if (m_heads[i] == nHead)
                lines.push_back(m_records[i].get());
        return lines;
    }

    std::vector<std::unique_ptr<NRScanLineData>> m_records;
    std::vector<int> m_heads;
    CountingDisplay m_display1{1, PictureSettings(GraphType::Range)};
    CountingDisplay m_display2{2, PictureSettings(GraphType::Intensity)};
    Semaphore m_lock1, m_lock2;
    ScanLineFanOut m_pictureFanOut1{m_console, 1, &m_display1, &m_lock1};
    ScanLineFanOut m_pictureFanOut2{m_console, 2, &m_display2, &m_lock2};
    ReplayReader m_pictureReader{m_log,
                                 m_console,
                                 m_store,
                                 &m_pictureFanOut1,
                                 &m_pictureFanOut2,
                                 ReplayTiming{20, 2, TIME_SCALE}};
};

} // namespace

// At the end of a replay both displays show every line played, pixel for pixel what a live
// intake of the same lines shows.
TEST_F(ReplayPictureTest, PictureAtTheEndEqualsTheLivePicture)
{
    WritePictureFile(40);
    m_reader.Stop();
    ASSERT_TRUE(m_pictureReader.Start());
    int nPasses = 0;
    for (ReplaySpeed eSpeed : {ReplaySpeed::X1, ReplaySpeed::Max})
    {
        SCOPED_TRACE(ReplaySpeedFactor(eSpeed));
        ++nPasses;
        const size_t nEnds = m_console.FinishedReplays().size();
        m_display1.nLines = 0;
        m_display2.nLines = 0;
        {
            SemaphoreLock lock(m_lock1);
            m_display1.core.SetGraphSettings(PictureSettings(GraphType::Range));
        }
        {
            SemaphoreLock lock(m_lock2);
            m_display2.core.SetGraphSettings(PictureSettings(GraphType::Intensity));
        }
        m_pictureReader.SetReplaySpeed(eSpeed);
        m_pictureReader.SetReplayMode(OperationMode::Started, m_strFile);
        ASSERT_TRUE(WaitFor([&] { return m_console.FinishedReplays().size() > nEnds; }));
        m_pictureReader.SetReplayMode(OperationMode::Stopped, m_strFile);
        EXPECT_EQ(m_display1.nLines.load(), 20);
        EXPECT_EQ(m_display2.nLines.load(), 20);
        SemaphoreLock lockFirst(m_lock1);
        SemaphoreLock lockSecond(m_lock2);
        EXPECT_TRUE(
            SamePixels(m_display1.presenter.m_lastFrame,
                       LivePicture(1, PictureSettings(GraphType::Range), LinesOf(1, 20), nPasses)));
        EXPECT_TRUE(SamePixels(
            m_display2.presenter.m_lastFrame,
            LivePicture(2, PictureSettings(GraphType::Intensity), LinesOf(2, 20), nPasses)));
        // Not the picture of one line fewer.
        EXPECT_FALSE(
            SamePixels(m_display1.presenter.m_lastFrame,
                       LivePicture(1, PictureSettings(GraphType::Range), LinesOf(1, 19), nPasses)));
    }
    m_pictureReader.Stop();
}

// STOP half-way: each display shows the lines played so far.
TEST_F(ReplayPictureTest, PictureAfterStopShowsTheLinesPlayedSoFar)
{
    WritePictureFile(200); // 20 s recorded: 0.2 s at the fixture's scale
    m_reader.Stop();
    ASSERT_TRUE(m_pictureReader.Start());
    m_pictureReader.SetReplayMode(OperationMode::Started, m_strFile);
    ASSERT_TRUE(
        WaitFor([&] { return m_display1.nLines.load() + m_display2.nLines.load() >= 100; }));
    const int nRedraws1 = m_display1.nRedraws.load();
    const int nRedraws2 = m_display2.nRedraws.load();
    m_pictureReader.SetReplayMode(OperationMode::Stopped, m_strFile);
    ASSERT_TRUE(WaitFor(
        [&] {
            return m_display1.nRedraws.load() > nRedraws1 && m_display2.nRedraws.load() > nRedraws2;
        }));
    ASSERT_TRUE(m_console.FinishedReplays().empty());
    const int nShown1 = m_display1.nLines.load();
    const int nShown2 = m_display2.nLines.load();
    EXPECT_LT(nShown1 + nShown2, 200);
    SemaphoreLock lockFirst(m_lock1);
    SemaphoreLock lockSecond(m_lock2);
    EXPECT_TRUE(SamePixels(m_display1.presenter.m_lastFrame,
                           LivePicture(1, PictureSettings(GraphType::Range),
                                       LinesOf(1, static_cast<size_t>(nShown1)))));
    EXPECT_TRUE(SamePixels(m_display2.presenter.m_lastFrame,
                           LivePicture(2, PictureSettings(GraphType::Intensity),
                                       LinesOf(2, static_cast<size_t>(nShown2)))));
}
