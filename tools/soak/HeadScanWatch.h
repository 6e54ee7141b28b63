#pragma once
// The soak's account of one head's scanning while faults are injected. Samples taken every few
// tens of milliseconds give the share of the time the head scanned and the longest time the
// console decoded no line of it. Each reconnect of the head is followed until the head scans
// again: its simulator scanning and a line sent since the reconnect, so that a head that kept
// scanning through a lost data connection counts only once its lines flow again. A reconnect
// after which the head did not scan again within the limit is late.
//
// Not thread-safe: one thread feeds it, or its owner locks.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

class HeadScanWatch
{
public:
    using Clock = std::chrono::steady_clock;

    struct Sample
    {
        Clock::time_point tTaken;
        bool bScanning = false;     // the head's simulator says it scans
        uint64_t nLinesSent = 0;    // lines the head's simulators sent so far (never decreases)
        uint64_t nLinesDecoded = 0; // lines of the head the console decoded so far
    };

    // The smallest, middle and largest of a set of durations; all zero for an empty set.
    struct Spread
    {
        size_t nCount = 0;
        Clock::duration min{};
        Clock::duration median{};
        Clock::duration max{};
    };

    explicit HeadScanWatch(Clock::duration resumeLimit) : m_resumeLimit(resumeLimit) {}

    // The head's connections were established again at tWhen, after the last sample was taken:
    // the lines sent up to that sample were sent before the reconnect. A reconnect still
    // waiting is closed first (late when it waited longer than the limit, else cut short).
    void Reconnected(Clock::time_point tWhen);
    // The head was taken down on purpose at tWhen (its simulator stopped): a reconnect still
    // waiting ends there, late only when it had already waited longer than the limit.
    void TakenDown(Clock::time_point tWhen);
    // Samples in the order they were taken.
    void Add(const Sample& sample);
    // The end of the watch: a reconnect still waiting is late when it waited longer than the
    // limit by tEnd, otherwise it is left open; the decode gap runs up to tEnd.
    void Finish(Clock::time_point tEnd);

    size_t GetSamples() const { return m_nSamples; }
    size_t GetScanningSamples() const { return m_nScanningSamples; }
    // Scanning samples over all samples, 0 without samples.
    double GetScanningShare() const;
    // The time from the first sample to the first sample at which the head did not scan;
    // meaningful only when some sample found it idle.
    Clock::duration GetFirstIdleAfter() const { return m_firstIdleAfter; }
    // The longest time between two changes of the decoded count (from the first sample, and up
    // to the end once finished).
    Clock::duration GetLongestDecodeGap() const { return m_longestDecodeGap; }

    size_t GetReconnects() const { return m_nReconnects; }
    // The time from each reconnect to the first sample that found the head scanning again, in
    // the order of the reconnects; late ones included.
    const std::vector<Clock::duration>& GetResumeTimes() const { return m_resumeTimes; }
    Spread GetResumeSpread() const { return SpreadOf(m_resumeTimes); }
    // Reconnects after which the head did not scan again within the limit (measured or not).
    size_t GetLate() const { return m_nLate; }
    // Reconnects ended within the limit, before the head scanned again, by the head being taken
    // down or reconnected once more.
    size_t GetCutShort() const { return m_nCutShort; }
    // A reconnect still waiting, within the limit, when the watch finished.
    size_t GetOpenAtEnd() const { return m_nOpenAtEnd; }
    Clock::duration GetResumeLimit() const { return m_resumeLimit; }

    static Spread SpreadOf(std::vector<Clock::duration> durations);

private:
    // Ends the reconnect waiting at tWhen without the head scanning again.
    void CloseWaiting(Clock::time_point tWhen);

    const Clock::duration m_resumeLimit;

    size_t m_nSamples = 0;
    size_t m_nScanningSamples = 0;
    Clock::time_point m_tFirstSample{};
    Clock::duration m_firstIdleAfter{};

    uint64_t m_nLastDecoded = 0;
    Clock::time_point m_tLastDecodeChange{};
    Clock::duration m_longestDecodeGap{};
    uint64_t m_nLastLinesSent = 0;

    bool m_bWaiting = false;
    Clock::time_point m_tReconnect{};
    uint64_t m_nLinesAtReconnect = 0;

    size_t m_nReconnects = 0;
    std::vector<Clock::duration> m_resumeTimes;
    size_t m_nLate = 0;
    size_t m_nCutShort = 0;
    size_t m_nOpenAtEnd = 0;
};
