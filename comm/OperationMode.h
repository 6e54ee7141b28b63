#pragma once
// The console's operation mode: Live, or one of the four states of a replay. The replay reader
// takes it as a plain number (ReplayControl::SetReplayMode), so the values are fixed.

#include <cstdint>

enum class OperationMode : int32_t
{
    Live = 0,
    Stopped = 1,     // replay selected, not running
    Started = 2,     // replay running from the start of the file
    Resumed = 3,     // replay running from where it stopped
    Repositioned = 4 // replay positioned by the slider, not running
};

// The mode a stored number names; as saving corrects a record, a number below 0 is Live and one
// above 4 a stopped replay.
inline constexpr OperationMode ToOperationMode(int32_t nMode)
{
    return nMode < 0   ? OperationMode::Live
           : nMode > 4 ? OperationMode::Stopped
                       : static_cast<OperationMode>(nMode);
}

inline constexpr int32_t ToNumber(OperationMode mode)
{
    return static_cast<int32_t>(mode);
}
