#pragma once
// The audible alarm: the "Beep Thread" polls a beep request and, when it is set, sounds three
// short tones and one long one, then clears the request. A request raised while the pattern
// sounds is absorbed by that pattern.

#include "dialogs/ToneOutput.h"
#include "transport/WorkerThread.h"

#include <atomic>
#include <memory>

// Tone pattern and pacing of the beeper, in milliseconds; tests pass short ones.
struct BeepTiming
{
    int nFrequencyHz = 2100;
    int nShortToneMs = 250;
    int nShortToneCount = 3;
    int nLongToneMs = 900;
    int nPollMs = 100;     // sleep per pass of the thread
    int nStopWaitMs = 150; // grace period between clearing the run flag and ending the thread
};

class Beeper
{
public:
    // pOutput: where the tones go, not owned; nullptr uses the machine's sound device (silent
    // waits of the same length without one).
    explicit Beeper(ToneOutput* pOutput = nullptr, BeepTiming timing = BeepTiming());
    ~Beeper();
    Beeper(const Beeper&) = delete;
    Beeper& operator=(const Beeper&) = delete;
    Beeper(Beeper&&) = delete;
    Beeper& operator=(Beeper&&) = delete;

    // Starts the thread; false when it was already started or could not be created.
    bool Start();
    // Clears the run flag, waits the grace period and ends the thread. Safe to call twice.
    void Stop();

    void RequestBeep() { m_bBeepRequest.store(true); }
    bool IsBeepRequested() const { return m_bBeepRequest.load(); }
    bool IsRunning() const { return m_bRunning.load(); }
    // Number of whole patterns sounded since creation.
    int GetPatternCount() const { return m_nPatterns.load(); }

    static constexpr const char* THREAD_NAME = "Beep Thread";
    static constexpr int THREAD_PRIORITY = 6;

private:
    void ThreadBody();
    void SoundPattern();

    std::unique_ptr<ToneOutput> m_pOwnOutput;
    ToneOutput* m_pOutput = nullptr;
    BeepTiming m_timing;
    std::atomic<bool> m_bRunning{true};
    std::atomic<bool> m_bBeepRequest{false};
    std::atomic<int> m_nPatterns{0};
    WorkerThread m_thread;
};
