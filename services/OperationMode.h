#pragma once
// The console's operation mode: Live, or one of the four states of a replay. The configuration
// file stores it as a number, so the values are fixed.

#include <cstdint>

enum class OperationMode : int32_t
{
    Live = 0,
    Stopped = 1,     // replay selected, not running
    Started = 2,     // replay running from the start of the file
    Resumed = 3,     // replay running from where it stopped
    Repositioned = 4 // replay positioned by the slider, not running
};

inline constexpr int32_t ToNumber(OperationMode mode)
{
    return static_cast<int32_t>(mode);
}

// The mode a stored number names; as saving corrects a record, a number below Live's is Live
// and one above Repositioned's a stopped replay.
inline constexpr OperationMode ToOperationMode(int32_t nMode)
{
    return nMode < ToNumber(OperationMode::Live)           ? OperationMode::Live
           : nMode > ToNumber(OperationMode::Repositioned) ? OperationMode::Stopped
                                                           : static_cast<OperationMode>(nMode);
}
