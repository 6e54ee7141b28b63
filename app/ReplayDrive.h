#pragma once
// The replay reader as the console model drives it for a seek: the console core passes each
// request on to the reader, so that moving the replay to another place needs no window.

#include "services/OperationMode.h"

#include <string>

class ReplayDrive
{
public:
    virtual ~ReplayDrive() = default;

    // The reader's mode for the file; returns the mode in force afterwards (a file that does not
    // open leaves the reader stopped).
    virtual OperationMode SetReplayMode(OperationMode mode, const std::string& strReplayFile) = 0;
    // The count of bytes replayed starts again at the file's start.
    virtual void ResetReplayedBytes() = 0;
    // The reader moves to nPercent of the file and shows the line it lands on.
    virtual void SeekReplay(int nPercent) = 0;
};
