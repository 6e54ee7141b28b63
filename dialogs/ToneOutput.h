#pragma once
// Where the alarm beeper's tones go. An implementation plays a tone of nFrequencyHz for
// nDurationMs and returns when it has ended, or earlier once stopToken asks to stop.

#include <stop_token>

class ToneOutput
{
public:
    virtual ~ToneOutput() = default;
    virtual void PlayTone(int nFrequencyHz, int nDurationMs, std::stop_token stopToken) = 0;
};
