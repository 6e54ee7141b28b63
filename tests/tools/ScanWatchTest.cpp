// The soak's watch of a head's scanning while faults are injected: the share of samples that
// found it scanning, the longest time without a decoded line, and the time from each reconnect
// until the head scans again.

#include "tools/soak/HeadScanWatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using Clock = HeadScanWatch::Clock;
using std::chrono::milliseconds;

// Every first reconnect in the cases below is at 1000 ms, so this limit puts the border between in
// time and late at 3000 ms. No case lands exactly on that border.
constexpr milliseconds LIMIT{2000};

// Turns a plain millisecond count into a time point counted from the clock's epoch. The tests hand
// in all times this way, so nothing sleeps or reads the real clock and the expected durations can
// be compared exactly.
Clock::time_point At(int nMs)
{
    return Clock::time_point{} + milliseconds(nMs);
}

// The two line counts are adjacent and of the same type, so swapping them compiles without a
// warning. The decoded count comes last with a default because the reconnect cases do not use it.
HeadScanWatch::Sample MakeSample(int nMs, bool bScanning, uint64_t nLinesSent,
                                 uint64_t nLinesDecoded = 0)
{
    HeadScanWatch::Sample sample;
    sample.tTaken = At(nMs);
    sample.bScanning = bScanning;
    sample.nLinesSent = nLinesSent;
    sample.nLinesDecoded = nLinesDecoded;
    return sample;
}

TEST(ScanWatchTest, ShareAndDecodeGapFollowTheSamples)
{
    HeadScanWatch watch(LIMIT);
    // Every 50 ms; idle at 150 and 200 ms; no line decoded from 100 to 400 ms.
    const std::vector<std::pair<bool, uint64_t>> samples = {
        {true, 10}, {true, 20}, {true, 30}, {false, 30}, {false, 30},
        {true, 30}, {true, 30}, {true, 30}, {true, 40},  {true, 50}};
    // Sample i is taken at 50 * i ms, so the ten samples span 0 to 450 ms. The sent count stays 0,
    // as no reconnect is involved.
    for (size_t i = 0; i < samples.size(); ++i)
        watch.Add(MakeSample(static_cast<int>(50 * i), samples[i].first, 0, samples[i].second));

    EXPECT_EQ(watch.GetSamples(), 10u);
    EXPECT_EQ(watch.GetScanningSamples(), 8u);
    EXPECT_DOUBLE_EQ(watch.GetScanningShare(), 0.8);
    // The first idle sample has index 3: 3 * 50 = 150 ms.
    EXPECT_EQ(watch.GetFirstIdleAfter(), milliseconds(150));
    // The decoded count reaches 30 at index 2 (100 ms) and next rises at index 8 (400 ms), which
    // gives 300 ms. The idle samples in between do not interrupt the gap.
    EXPECT_EQ(watch.GetLongestDecodeGap(), milliseconds(300));

    // A head that decodes nothing after the last sample: the gap runs to the end.
    watch.Finish(At(450 + 500));
    // The count last rose at 450 ms and the watch ends at 950 ms, so this gap of 500 ms replaces
    // the earlier 300 ms.
    EXPECT_EQ(watch.GetLongestDecodeGap(), milliseconds(500));
}

// With no samples the share must be 0.0 rather than a division by zero, and the 1000 ms before the
// end must not count as a decode gap.
TEST(ScanWatchTest, WatchWithoutSamplesHasNoShare)
{
    HeadScanWatch watch(LIMIT);
    watch.Finish(At(1000));
    EXPECT_EQ(watch.GetScanningShare(), 0.0);
    EXPECT_EQ(watch.GetLongestDecodeGap(), Clock::duration{});
}

// One case of a head reconnected: what happened, in order, and what the watch must make of it.
struct ReconnectCase
{
    std::string strName;
    struct Step
    {
        enum class Kind
        {
            Sample,
            Reconnected,
            TakenDown
        } eKind;
        int nMs;
        // This and the line count are read for Sample steps alone; the defaults let the other
        // kinds be written as just a kind and a time.
        bool bScanning = false;
        // A running total, not the lines since the previous sample: a rise from 100 to 105 means
        // five lines were sent.
        uint64_t nLinesSent = 0;
    };
    // Played in the listed order without sorting, so the times must ascend.
    std::vector<Step> steps;
    int nFinishMs;
    // One entry for each reconnect after which the head came back, in order, even when it came
    // back late.
    std::vector<milliseconds> resumeTimes;
    // Can overlap with the resume times: a head back at 3100 ms after a reconnect at 1000 ms took
    // 2100 ms, so it is both measured and late.
    size_t nLate;
    // Reconnects ended within the limit by a take-down or by another reconnect, such as one at
    // 1000 ms followed by the next at 1400 ms.
    size_t nCutShort;
    // Reconnects still waiting at the end with the limit not yet passed: 600 ms when the watch
    // ends at 1600 ms. An end at 3100 ms makes the same wait late instead.
    size_t nOpenAtEnd;
};

using Kind = ReconnectCase::Step::Kind;

// Plays each case into its own watch and compares all outcomes. In the first case the head scans
// at 1100 ms, but its sent count is still 100; only the 105 at 1150 ms resolves the reconnect,
// hence 150 ms.
TEST(ScanWatchTest, ReconnectIsResolvedWhenTheHeadScansAndSendsAgain)
{
    const std::vector<ReconnectCase> cases = {
        {"a restarted head started again by the console",
         {{Kind::Sample, 950, false, 100},
          {Kind::Reconnected, 1000},
          {Kind::Sample, 1050, false, 100},
          {Kind::Sample, 1100, true, 100},
          {Kind::Sample, 1150, true, 105}},
         1200,
         {milliseconds(150)},
         0,
         0,
         0},
        // Scanning alone is not enough: its lines must flow on the new connection.
        {"a head that kept scanning counts once a line is sent",
         {{Kind::Sample, 950, true, 100},
          {Kind::Reconnected, 1000},
          {Kind::Sample, 1050, true, 100},
          {Kind::Sample, 1100, true, 110}},
         1200,
         {milliseconds(100)},
         0,
         0,
         0},
        // The lines counted before the reconnect are those of the last sample before it.
        {"a line sent before the first sample after the reconnect counts",
         {{Kind::Sample, 950, true, 100},
          {Kind::Reconnected, 1000},
          {Kind::Sample, 1050, true, 105}},
         1200,
         {milliseconds(50)},
         0,
         0,
         0},
        {"a head back after the limit is late and measured",
         {{Kind::Sample, 950, false, 100},
          {Kind::Reconnected, 1000},
          {Kind::Sample, 2000, false, 100},
          {Kind::Sample, 3100, true, 105}},
         3200,
         {milliseconds(2100)},
         1,
         0,
         0},
        {"a head never back by an end beyond the limit is late",
         {{Kind::Sample, 950, false, 100},
          {Kind::Reconnected, 1000},
          {Kind::Sample, 2900, false, 100}},
         3100,
         {},
         1,
         0,
         0},
        {"a head not back by an end within the limit is open",
         {{Kind::Sample, 950, false, 100},
          {Kind::Reconnected, 1000},
          {Kind::Sample, 1500, false, 100}},
         1600,
         {},
         0,
         0,
         1},
        {"taken down within the limit is cut short; the next reconnect is measured",
         {{Kind::Sample, 950, false, 100},
          {Kind::Reconnected, 1000},
          {Kind::TakenDown, 1500},
          {Kind::Sample, 1550, false, 100},
          {Kind::Reconnected, 2000},
          {Kind::Sample, 2050, false, 100},
          {Kind::Sample, 2300, true, 104}},
         2400,
         {milliseconds(300)},
         0,
         1,
         0},
        {"taken down after the limit is late",
         {{Kind::Sample, 950, false, 100},
          {Kind::Reconnected, 1000},
          {Kind::Sample, 2500, false, 100},
          {Kind::TakenDown, 3500}},
         4000,
         {},
         1,
         0,
         0},
        {"reconnected again within the limit: measured from the second reconnect",
         {{Kind::Sample, 950, false, 100},
          {Kind::Reconnected, 1000},
          {Kind::Sample, 1050, false, 100},
          {Kind::Reconnected, 1400},
          {Kind::Sample, 1500, true, 105}},
         1600,
         {milliseconds(100)},
         0,
         1,
         0},
        {"reconnected again after the limit: the first is late",
         {{Kind::Sample, 950, false, 100},
          {Kind::Reconnected, 1000},
          {Kind::Sample, 2000, false, 100},
          {Kind::Reconnected, 3100},
          {Kind::Sample, 3200, true, 105}},
         3300,
         {milliseconds(100)},
         1,
         0,
         0},
    };
    for (const ReconnectCase& testCase : cases)
    {
        // All cases share the same expectation lines, so a failure needs the name to show which
        // case it belongs to.
        SCOPED_TRACE(testCase.strName);
        HeadScanWatch watch(LIMIT);
        // Counted from the steps themselves, so the total covers every reconnect whatever became
        // of it.
        size_t nReconnects = 0;
        for (const ReconnectCase::Step& step : testCase.steps)
        {
            switch (step.eKind)
            {
            case Kind::Sample:
                watch.Add(MakeSample(step.nMs, step.bScanning, step.nLinesSent));
                break;
            case Kind::Reconnected:
                watch.Reconnected(At(step.nMs));
                ++nReconnects;
                break;
            case Kind::TakenDown:
                watch.TakenDown(At(step.nMs));
                break;
            }
        }
        // Has to follow the last step and precede the getters, since a reconnect still pending is
        // settled here as late or open.
        watch.Finish(At(testCase.nFinishMs));
        std::vector<milliseconds> times;
        // The clock's unit may be finer than a millisecond, which needs an explicit cast. Nothing
        // is lost, as all times fed in are whole milliseconds.
        for (const Clock::duration& time : watch.GetResumeTimes())
            times.push_back(std::chrono::duration_cast<milliseconds>(time));
        EXPECT_EQ(times, testCase.resumeTimes);
        EXPECT_EQ(watch.GetLate(), testCase.nLate);
        EXPECT_EQ(watch.GetCutShort(), testCase.nCutShort);
        EXPECT_EQ(watch.GetOpenAtEnd(), testCase.nOpenAtEnd);
        EXPECT_EQ(watch.GetReconnects(), nReconnects);
    }
}

TEST(ScanWatchTest, SpreadGivesSmallestMiddleAndLargest)
{
    // The values are given out of order, so the result cannot depend on the caller having sorted
    // them.
    const HeadScanWatch::Spread odd =
        HeadScanWatch::SpreadOf({milliseconds(300), milliseconds(100), milliseconds(200)});
    EXPECT_EQ(odd.nCount, 3u);
    EXPECT_EQ(odd.min, milliseconds(100));
    EXPECT_EQ(odd.median, milliseconds(200));
    EXPECT_EQ(odd.max, milliseconds(300));

    const HeadScanWatch::Spread even = HeadScanWatch::SpreadOf(
        {milliseconds(400), milliseconds(100), milliseconds(300), milliseconds(200)});
    // With an even count the median is the mean of the two middle values: (200 + 300) / 2 = 250
    // ms.
    EXPECT_EQ(even.median, milliseconds(250));
    EXPECT_EQ(even.min, milliseconds(100));
    EXPECT_EQ(even.max, milliseconds(400));

    // An empty list is valid input, as when no head came back, and gives zeros.
    const HeadScanWatch::Spread none = HeadScanWatch::SpreadOf({});
    EXPECT_EQ(none.nCount, 0u);
    EXPECT_EQ(none.max, Clock::duration{});
}

} // namespace
