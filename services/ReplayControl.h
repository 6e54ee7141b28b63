#pragma once
// The replay reader as the communication subsystem sees it. The reader and the channels are
// built beside each other on this library (the reader hands its lines to a ReplayedLineSink), so
// the subsystem reaches it through this interface; it may be absent (nullptr) in tests.

#include "services/OperationMode.h"

#include <cstdint>
#include <string>

class ReplayControl
{
public:
    virtual ~ReplayControl() = default;

    // The operation mode and the replay file. Returns the mode the reader is in afterwards: Live
    // when a replay's file did not open.
    virtual OperationMode SetReplayMode(OperationMode mode, const std::string& strFile) = 0;

    // Reposition the replay at nPercent (0..100) of the file.
    virtual void SeekReplay(int nPercent) = 0;

    // Bytes of the replay file consumed so far, and whether the replay thread is idle.
    virtual uint64_t GetReplayPosition() const = 0;
    virtual bool IsReplayIdle() const = 0;
    virtual void ResetReplayedBytes() = 0;
};
