/*
 * Runs the alarm tones on a worker thread that shares three atomics with its callers: the run
 * flag, the beep request and the pattern count. Nothing sets the run flag again once Stop has
 * cleared it, so a beeper serves for one start and stop.
 */
#include "dialogs/Beeper.h"

#include "dialogs/SystemToneOutput.h"

#include <chrono>
#include <thread>

Beeper::Beeper(ToneOutput* pOutput, BeepTiming timing)
    : m_timing(timing), m_thread(THREAD_NAME, THREAD_PRIORITY, WorkerThread::DEFAULT_STACK_SIZE)
{
    if (pOutput == nullptr)
    {
        m_pOwnOutput = std::make_unique<SystemToneOutput>();
        pOutput = m_pOwnOutput.get();
    }
    m_pOutput = pOutput;
}

Beeper::~Beeper()
{
    // The thread body uses this object's members, so it must end before they go.
    Stop();
}

bool Beeper::Start()
{
    return m_thread.Start([this] { ThreadBody(); });
}

void Beeper::Stop()
{
    if (!m_thread.IsStarted())
    {
        m_bRunning.store(false);
        return;
    }
    // The exchange makes only the call that clears the flag wait; a repeated Stop skips the sleep.
    if (m_bRunning.exchange(false))
    {
        // The loop looks at the run flag once per pass: give it that pass before ending it.
        std::this_thread::sleep_for(std::chrono::milliseconds(m_timing.nStopWaitMs));
    }
    m_thread.Terminate();
}

void Beeper::ThreadBody()
{
    while (m_bRunning.load() && !m_thread.IsStopRequested())
    {
        if (m_bBeepRequest.load())
        {
            SoundPattern();
            // Cleared only after the pattern, so a request raised meanwhile is absorbed.
            m_bBeepRequest.store(false);
        }
        m_thread.SleepUnlessStopped(static_cast<uint32_t>(m_timing.nPollMs));
    }
}

void Beeper::SoundPattern()
{
    const std::stop_token stopToken = m_thread.GetStopToken();
    for (int i = 0; i < m_timing.nShortToneCount && !stopToken.stop_requested(); ++i)
    {
        m_pOutput->PlayTone(m_timing.nFrequencyHz, m_timing.nShortToneMs, stopToken);
    }
    // A stop seen before the long tone skips it and leaves the pattern uncounted.
    if (!stopToken.stop_requested())
    {
        m_pOutput->PlayTone(m_timing.nFrequencyHz, m_timing.nLongToneMs, stopToken);
        m_nPatterns.fetch_add(1);
    }
}
