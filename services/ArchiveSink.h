#pragma once
// The archive writer as the communication subsystem sees it. The writer and the channels are
// built beside each other on this library, so the subsystem reaches it through this interface;
// it may be absent (nullptr) in tests.

#include <cstdint>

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

    // The connection of head nHead is lost: its lines are not archived until ResumeHeadArchive,
    // and an open file stays open for the other head. bOtherHeadUp: the other head is
    // connected, so that it becomes the archive master at once when nHead was the master.
    virtual void SuspendHeadArchive(int nHead, bool bOtherHeadUp) = 0;

    // Head nHead is being connected again: its lines are archived again from the first one on;
    // when the master is a head whose connection is lost, nHead becomes the master.
    virtual void ResumeHeadArchive(int nHead) = 0;
};
