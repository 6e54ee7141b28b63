#pragma once
// The archive writer and replay reader as the communication subsystem sees them. They are
// built above the channels (the replay reader hands scan lines to the data channels), so the
// subsystem reaches them through these interfaces; either may be absent (nullptr) in tests.

#include <cstdint>
#include <string>

class NRScanLineData;

class ArchiveSink
{
public:
    virtual ~ArchiveSink() = default;

    // Data thread of head nHead (1 or 2), for every decoded scan line while that head's
    // archiving is enabled.
    virtual void ArchiveScanLine(int nHead, const NRScanLineData& scanLine) = 0;

    // Whether archiving is enabled for head nHead (the data channel's bArchiveEnabled).
    virtual bool IsArchiveEnabled(int nHead) const = 0;

    // Archiving on or off for both heads; off closes an open archive file with its counts.
    virtual void SetArchive(bool bEnable) = 0;

    // Suspend or resume archiving without closing the file.
    virtual void SuspendArchive(bool bSuspend) = 0;

    // The head (1 or 2) whose scan lines open and rotate archive files.
    virtual void SetArchiveMaster(int nHead) = 0;
};

class ReplayControl
{
public:
    virtual ~ReplayControl() = default;

    // Operation mode 0 Live, 1 stopped, 2 started, 3 resumed, 4 repositioned, and the replay file.
    virtual void SetReplayMode(int nMode, const std::string& strFile) = 0;

    // Reposition the replay at nPercent (0..100) of the file.
    virtual void SeekReplay(int nPercent) = 0;

    // Bytes of the replay file consumed so far, and whether the replay thread is idle.
    virtual uint64_t GetReplayPosition() const = 0;
    virtual bool IsReplayIdle() const = 0;
    virtual void ResetReplayedBytes() = 0;
};
