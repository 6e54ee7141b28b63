// Replay an operator can watch: the pace of the recorded time stamps at each speed, gaps
// skipped, waits that end at once on every change, the picture at the end and after STOP equal
// to the one a live intake of the same lines gives, seeking after the end, and stepping.

#include "ReplayFixture.h"
#include "archive/ReplayPacer.h"
#include "tests/display/DisplayTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>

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
    ReplayReader paced(log, console, store, &channel1, &channel2, ReplayTiming{20, 2, fScale});
    EXPECT_EQ(paced.GetReplaySpeed(), ReplaySpeed::X1); // the default
    reader.Stop();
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
        recorder.Clear();
        const auto start = Clock::now();
        paced.SetReplayMode(2, strFile);
        ASSERT_TRUE(WaitFor([&] { return console.FinishedReplays().size() > nEnds; }));
        const double fSeconds = SecondsSince(start);
        ++nEnds;
        paced.SetReplayMode(1, strFile);
        EXPECT_EQ(recorder.Count(), 41u);
        EXPECT_GE(fSeconds, c.fMinSeconds);
        EXPECT_LT(fSeconds, c.fMaxSeconds);
    }
    paced.Stop();
}

// The pacer itself: intervals divided by the speed, counted from when the line before was due;
// gaps beyond the limit and time going back are not waited out; falling far behind restarts.
TEST(ReplayPacerTest, DueTimes)
{
    ReplayPacer pacer(1.0);
    const auto t0 = Clock::now();
    EXPECT_EQ(pacer.GetDueTime(100.0, ReplaySpeed::X1, t0), t0); // the first line: at once
    pacer.LineShown(100.0, t0);
    const auto ms = [](int n) { return std::chrono::milliseconds(n); };
    EXPECT_EQ(pacer.GetDueTime(100.5, ReplaySpeed::X1, t0 + ms(1)), t0 + ms(500));
    EXPECT_EQ(pacer.GetDueTime(100.5, ReplaySpeed::X5, t0 + ms(1)), t0 + ms(100));
    EXPECT_EQ(pacer.GetDueTime(100.5, ReplaySpeed::Max, t0 + ms(1)), t0 + ms(1));
    EXPECT_EQ(pacer.GetDueTime(103.0, ReplaySpeed::X1, t0), t0 + ms(3000));      // at the limit
    EXPECT_EQ(pacer.GetDueTime(103.5, ReplaySpeed::X1, t0 + ms(2)), t0 + ms(2)); // a gap
    EXPECT_EQ(pacer.GetDueTime(99.0, ReplaySpeed::X1, t0 + ms(2)), t0 + ms(2));  // backwards
    // Late, but within a second: the pace is kept, so the next line comes at once.
    EXPECT_EQ(pacer.GetDueTime(100.5, ReplaySpeed::X1, t0 + ms(1400)), t0 + ms(500));
    // More than a second behind: the pace starts again from now.
    EXPECT_EQ(pacer.GetDueTime(100.5, ReplaySpeed::X1, t0 + ms(1600)), t0 + ms(1600));
    pacer.Restart();
    EXPECT_EQ(pacer.GetDueTime(100.5, ReplaySpeed::X1, t0 + ms(7)), t0 + ms(7));

    ReplayPacer scaled(0.01);
    scaled.LineShown(0.0, t0);
    EXPECT_EQ(scaled.GetDueTime(2.0, ReplaySpeed::X2, t0), t0 + ms(10));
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
    ReplayReader paced(log, console, store, &channel1, &channel2, ReplayTiming{20, 2, fScale});
    reader.Stop();
    ASSERT_TRUE(paced.Start());
    const auto start = Clock::now();
    paced.SetReplayMode(2, strFile);
    ASSERT_TRUE(WaitFor([&] { return !console.FinishedReplays().empty(); }));
    const double fSeconds = SecondsSince(start);
    EXPECT_EQ(recorder.Count(), 10u);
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
    ReplayReader paced(log, console, store, &channel1, &channel2, ReplayTiming{20, 2, 1.0});
    reader.Stop();
    ASSERT_TRUE(paced.Start());
    const double fPrompt = 1.5; // seconds: well below the wait
    // The next line is awaited: nothing comes for a while.
    const auto awaited = [&](size_t nCount)
    {
        return WaitFor([&] { return recorder.Count() == nCount; }) &&
               !WaitFor([&] { return recorder.Count() > nCount; }, std::chrono::milliseconds(100));
    };

    paced.SetReplayMode(2, strFile);
    ASSERT_TRUE(awaited(1));
    // STOP, then a step shows the awaited line at once.
    auto start = Clock::now();
    paced.SetReplayMode(1, strFile);
    ASSERT_TRUE(paced.StepReplay());
    ASSERT_TRUE(WaitFor([&] { return paced.GetCompletedSteps() == 1; }));
    EXPECT_LT(SecondsSince(start), fPrompt);
    EXPECT_EQ(recorder.Count(), 3u); // the awaited head 2 line, then head 1's next

    // RESUME: the next line is shown at once.
    paced.SetReplayMode(3, strFile);
    ASSERT_TRUE(WaitFor([&] { return recorder.Count() == 4; }));
    // The end of the file is reported just after its last line.
    EXPECT_TRUE(WaitFor([&] { return console.FinishedReplays().size() == 1u; }));
    EXPECT_LT(SecondsSince(start), fPrompt);

    // Max ends a wait under way.
    const size_t nEnds = console.FinishedReplays().size();
    paced.SetReplayMode(2, strFile);
    ASSERT_TRUE(awaited(5));
    start = Clock::now();
    paced.SetReplaySpeed(ReplaySpeed::Max);
    ASSERT_TRUE(WaitFor([&] { return console.FinishedReplays().size() > nEnds; }));
    EXPECT_LT(SecondsSince(start), fPrompt);
    EXPECT_EQ(recorder.Count(), 8u);

    // A seek while a line is awaited: the line it lands on is shown at once.
    paced.SetReplaySpeed(ReplaySpeed::X1);
    paced.SetReplayMode(2, strFile);
    ASSERT_TRUE(awaited(9));
    start = Clock::now();
    paced.SetReplayMode(4, strFile);
    paced.SetReplayMode(1, strFile);
    paced.SeekReplay(60);
    ASSERT_TRUE(WaitFor([&] { return recorder.Count() == 10; }));
    EXPECT_LT(SecondsSince(start), fPrompt);

    // Shutdown while a line is awaited.
    paced.SetReplayMode(3, strFile);
    ASSERT_TRUE(awaited(11));
    start = Clock::now();
    paced.Stop();
    EXPECT_LT(SecondsSince(start), fPrompt);
    EXPECT_EQ(recorder.Count(), 11u);
}

// After a seek past the end of a replay, RESUME plays on from the seek point, and its end is
// reported as the end of that replay.
TEST_F(ReplayTest, SeekAfterTheEndThenResumePlaysFromTheSeekPoint)
{
    const auto archived = WriteFile(Sequence({1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1}), 400, 5);
    Start(strFile);
    ASSERT_TRUE(WaitForEndAndStop());
    EXPECT_TRUE(reader.IsReplayIdle()); // the panel offers START
    recorder.Clear();

    reader.SetReplayMode(4, strFile);
    reader.SetReplayMode(1, strFile);
    reader.SeekReplay(50);
    EXPECT_FALSE(reader.IsReplayIdle()); // the panel offers RESUME
    EXPECT_TRUE(SlotHoldsReplayFile());
    ASSERT_TRUE(WaitFor([&] { return recorder.Count() == 1; })); // the line it lands on
    reader.SetReplayMode(3, strFile);
    ASSERT_TRUE(WaitForEndAndStop(2));
    EXPECT_EQ(recorder.Lines(), std::vector<CapturedLine>(archived.begin() + 5, archived.end()));
    EXPECT_EQ(reader.GetReplayMode(), 1u);
    EXPECT_TRUE(reader.IsReplayIdle());
}

// Each step plays the next line of each head; a second line of the same head waits for the
// next step. A step outside STOP does nothing.
TEST_F(ReplayTest, StepPlaysOneLinePerHead)
{
    const auto archived = WriteFile(Sequence({1, 1, 2, 2, 1, 2}));
    EXPECT_FALSE(reader.StepReplay()); // live
    reader.SetReplayMode(1, strFile);
    reader.SeekReplay(0); // opened and positioned before the first line
    const std::vector<size_t> linesAfterStep = {1, 3, 5, 6};
    for (size_t nStep = 0; nStep < linesAfterStep.size(); ++nStep)
    {
        SCOPED_TRACE(nStep);
        ASSERT_TRUE(reader.StepReplay());
        ASSERT_TRUE(WaitFor([&] { return reader.GetCompletedSteps() == nStep + 1; }));
        EXPECT_EQ(
            recorder.Lines(),
            std::vector<CapturedLine>(archived.begin(),
                                      archived.begin() + static_cast<long>(linesAfterStep[nStep])));
    }
    // The last step reached the end: the file is finished, START is offered.
    ASSERT_TRUE(WaitFor([&] { return !SlotHoldsReplayFile(); }));
    EXPECT_TRUE(reader.IsReplayIdle());
    EXPECT_TRUE(reader.StepReplay());
    ASSERT_TRUE(WaitFor([&] { return reader.GetCompletedSteps() == 5; }));
    EXPECT_EQ(recorder.Count(), 6u);
    reader.SetReplayMode(3, strFile);
    EXPECT_FALSE(reader.StepReplay());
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

GraphSettings PictureSettings(uint8_t nGraphType)
{
    GraphSettings settings = TestSettings(nGraphType, 2);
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
    frame.CopyFrom(live.presenter.lastFrame);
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
        writerConsole.strDataFolder = data.Str();
        writerConsole.strJobFolder = "Job1";
        ArchiveStore writerStore(writerConsole);
        ArchiveWriter writer(log, writerConsole, writerStore, calibrations,
                             [](const std::string&, uint64_t& n)
                             {
                                 n = 100000000000ull;
                                 return true;
                             });
        writer.SetArchiveMaster(1);
        writer.SetArchive(true);
        for (const auto& [nHead, time] : Timeline(nLines, 100))
        {
            records.push_back(
                MakeRandomScanLine(60, 3, time, 500 + static_cast<uint32_t>(records.size())));
            heads.push_back(nHead);
            writer.ArchiveScanLine(nHead, *records.back());
        }
        strFile = NativePath(writer.GetArchiveFile(1));
        writer.SetArchive(false);
    }
    std::vector<const NRScanLineData*> LinesOf(int nHead, size_t nCount) const
    {
        std::vector<const NRScanLineData*> lines;
        for (size_t i = 0; i < records.size() && lines.size() < nCount; ++i)
            if (heads[i] == nHead)
                lines.push_back(records[i].get());
        return lines;
    }

    std::vector<std::unique_ptr<NRScanLineData>> records;
    std::vector<int> heads;
    CountingDisplay display1{1, PictureSettings(0)};
    CountingDisplay display2{2, PictureSettings(1)};
    Semaphore lock1, lock2;
    DataComm pictureChannel1{log, console, 2001, &display1, &lock1};
    DataComm pictureChannel2{log, console, 2002, &display2, &lock2};
    ReplayReader pictureReader{
        log, console, store, &pictureChannel1, &pictureChannel2, ReplayTiming{20, 2, TIME_SCALE}};
};

} // namespace

// At the end of a replay both displays show every line played, pixel for pixel what a live
// intake of the same lines shows.
TEST_F(ReplayPictureTest, PictureAtTheEndEqualsTheLivePicture)
{
    WritePictureFile(40);
    reader.Stop();
    ASSERT_TRUE(pictureReader.Start());
    int nPasses = 0;
    for (ReplaySpeed eSpeed : {ReplaySpeed::X1, ReplaySpeed::Max})
    {
        SCOPED_TRACE(ReplaySpeedFactor(eSpeed));
        ++nPasses;
        const size_t nEnds = console.FinishedReplays().size();
        display1.nLines = 0;
        display2.nLines = 0;
        {
            SemaphoreLock lock(lock1);
            display1.core.SetGraphSettings(PictureSettings(0));
        }
        {
            SemaphoreLock lock(lock2);
            display2.core.SetGraphSettings(PictureSettings(1));
        }
        pictureReader.SetReplaySpeed(eSpeed);
        pictureReader.SetReplayMode(2, strFile);
        ASSERT_TRUE(WaitFor([&] { return console.FinishedReplays().size() > nEnds; }));
        pictureReader.SetReplayMode(1, strFile);
        EXPECT_EQ(display1.nLines.load(), 20);
        EXPECT_EQ(display2.nLines.load(), 20);
        SemaphoreLock lockFirst(lock1);
        SemaphoreLock lockSecond(lock2);
        EXPECT_TRUE(SamePixels(display1.presenter.lastFrame,
                               LivePicture(1, PictureSettings(0), LinesOf(1, 20), nPasses)));
        EXPECT_TRUE(SamePixels(display2.presenter.lastFrame,
                               LivePicture(2, PictureSettings(1), LinesOf(2, 20), nPasses)));
        // Not the picture of one line fewer.
        EXPECT_FALSE(SamePixels(display1.presenter.lastFrame,
                                LivePicture(1, PictureSettings(0), LinesOf(1, 19), nPasses)));
    }
    pictureReader.Stop();
}

// STOP half-way: each display shows the lines played so far.
TEST_F(ReplayPictureTest, PictureAfterStopShowsTheLinesPlayedSoFar)
{
    WritePictureFile(200); // 20 s recorded: 0.2 s at the fixture's scale
    reader.Stop();
    ASSERT_TRUE(pictureReader.Start());
    pictureReader.SetReplayMode(2, strFile);
    ASSERT_TRUE(WaitFor([&] { return display1.nLines.load() + display2.nLines.load() >= 100; }));
    const int nRedraws1 = display1.nRedraws.load();
    const int nRedraws2 = display2.nRedraws.load();
    pictureReader.SetReplayMode(1, strFile);
    ASSERT_TRUE(WaitFor(
        [&]
        { return display1.nRedraws.load() > nRedraws1 && display2.nRedraws.load() > nRedraws2; }));
    ASSERT_TRUE(console.FinishedReplays().empty());
    const int nShown1 = display1.nLines.load();
    const int nShown2 = display2.nLines.load();
    EXPECT_LT(nShown1 + nShown2, 200);
    SemaphoreLock lockFirst(lock1);
    SemaphoreLock lockSecond(lock2);
    EXPECT_TRUE(
        SamePixels(display1.presenter.lastFrame,
                   LivePicture(1, PictureSettings(0), LinesOf(1, static_cast<size_t>(nShown1)))));
    EXPECT_TRUE(
        SamePixels(display2.presenter.lastFrame,
                   LivePicture(2, PictureSettings(1), LinesOf(2, static_cast<size_t>(nShown2)))));
}
