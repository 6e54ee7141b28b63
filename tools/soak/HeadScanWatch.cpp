/*
 * Turns samples and reconnect events into running totals, following at most one reconnect at a
 * time. A reconnect opens a wait, which a qualifying sample, another reconnect, a take-down or the
 * finish then closes. Events must be fed before the sample that follows them, because a reconnect
 * takes its line baseline from the last sample added.
 */
#include "tools/soak/HeadScanWatch.h"

#include <algorithm>

void HeadScanWatch::Reconnected(Clock::time_point tWhen)
{
    // Must come before m_tReconnect is overwritten, or the earlier wait would be measured from the
    // new reconnect.
    CloseWaiting(tWhen);
    ++m_nReconnects;
    m_bWaiting = true;
    m_tReconnect = tWhen;
    m_nLinesAtReconnect = m_nLastLinesSent;
}

void HeadScanWatch::TakenDown(Clock::time_point tWhen)
{
    CloseWaiting(tWhen);
}

void HeadScanWatch::CloseWaiting(Clock::time_point tWhen)
{
    if (!m_bWaiting)
        return;
    m_bWaiting = false;
    if (tWhen - m_tReconnect > m_resumeLimit)
        ++m_nLate;
    else
        ++m_nCutShort;
}

void HeadScanWatch::Add(const Sample& sample)
{
    if (m_nSamples == 0)
    {
        m_tFirstSample = sample.tTaken;
        m_tLastDecodeChange = sample.tTaken;
        m_nLastDecoded = sample.nLinesDecoded;
    }
    ++m_nSamples;
    // The idle time is set once: after 3 scanning samples the first idle one gives 3 + 1 == 4, a
    // second gives 4 against 5.
    if (sample.bScanning)
        ++m_nScanningSamples;
    else if (m_nScanningSamples + 1 == m_nSamples)
        m_firstIdleAfter = sample.tTaken - m_tFirstSample;

    if (sample.nLinesDecoded != m_nLastDecoded)
    {
        m_longestDecodeGap = std::max(m_longestDecodeGap, sample.tTaken - m_tLastDecodeChange);
        m_tLastDecodeChange = sample.tTaken;
        m_nLastDecoded = sample.nLinesDecoded;
    }
    m_nLastLinesSent = sample.nLinesSent;

    if (m_bWaiting && sample.bScanning && sample.nLinesSent > m_nLinesAtReconnect)
    {
        m_bWaiting = false;
        const Clock::duration waited = sample.tTaken - m_tReconnect;
        m_resumeTimes.push_back(waited);
        if (waited > m_resumeLimit)
            ++m_nLate;
    }
}

void HeadScanWatch::Finish(Clock::time_point tEnd)
{
    // Without samples m_tLastDecodeChange is still the clock's epoch, which would give a
    // meaningless gap.
    if (m_nSamples != 0)
        m_longestDecodeGap = std::max(m_longestDecodeGap, tEnd - m_tLastDecodeChange);
    if (!m_bWaiting)
        return;
    m_bWaiting = false;
    if (tEnd - m_tReconnect > m_resumeLimit)
        ++m_nLate;
    else
        ++m_nOpenAtEnd;
}

double HeadScanWatch::GetScanningShare() const
{
    return m_nSamples == 0
               ? 0.0
               : static_cast<double>(m_nScanningSamples) / static_cast<double>(m_nSamples);
}

HeadScanWatch::Spread HeadScanWatch::SpreadOf(std::vector<Clock::duration> durations)
{
    Spread spread;
    spread.nCount = durations.size();
    if (durations.empty())
        return spread;
    std::sort(durations.begin(), durations.end());
    const size_t nMiddle = durations.size() / 2;
    spread.min = durations.front();
    spread.max = durations.back();
    // An even count takes the midpoint of the middle two: 1, 2, 4, 8 s give 2 + (4 - 2) / 2 = 3 s.
    spread.median =
        durations.size() % 2 == 1
            ? durations[nMiddle]
            : durations[nMiddle - 1] + (durations[nMiddle] - durations[nMiddle - 1]) / 2;
    return spread;
}
