#pragma once
// Tones on the machine's sound device. The sound library is looked for when the program runs;
// without it, or without a device, each tone is a silent wait of the same length, so that the
// beeper keeps its timing and reports nothing.

#include "dialogs/ToneOutput.h"

#include <atomic>

class SystemToneOutput final : public ToneOutput
{
public:
    SystemToneOutput();
    ~SystemToneOutput() override;
    SystemToneOutput(const SystemToneOutput&) = delete;
    SystemToneOutput& operator=(const SystemToneOutput&) = delete;

    void PlayTone(int nFrequencyHz, int nDurationMs, std::stop_token stopToken) override;

    // Whether the last tone reached a sound device.
    bool IsAudible() const { return m_bAudible.load(); }

private:
    struct SoundLibrary;

    bool PlayOnDevice(int nFrequencyHz, int nDurationMs, const std::stop_token& stopToken);
    static void WaitSilently(int nDurationMs, const std::stop_token& stopToken);

    SoundLibrary* m_pLibrary = nullptr;
    std::atomic<bool> m_bAudible{false};
};
