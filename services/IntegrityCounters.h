#pragma once
// Integrity counters of the scan lines of each head: what its data channel received,
// acknowledged, decoded and handed to the display, what the archive writer wrote, every line
// not archived with the reason, and the head's losses and reconnects. The data channels, the
// archive writer and the communication subsystem count where each event happens; anyone may
// read a snapshot from any thread. Reset starts a new session (going live).
//
// Per head, over a session without a reset in between:
//     lines received = decoded + dropped unrepresentable + dropped in replay
//     decoded        = archived + every archive drop (IsArchiveDrop)

#include <array>
#include <atomic>
#include <cstdint>

enum class IntegrityCount
{
    PacketsReceived,     // laser data packets received whole
    PacketsAcknowledged, // acknowledgements sent for them
    LinesReceived,       // scan lines in those packets, as their headers announce
    LinesDecoded,        // scan lines decoded into the record
    LinesShown,          // decoded lines handed to the head's display
    LinesArchived,       // records written to an archive file
    DropUnrepresentable, // received in a packet the record cannot hold: not decoded
    DropReplay,          // received while a file was replayed: not decoded
    DropArchiveOff,      // decoded while archiving was off for the head
    DropSuspended,       // decoded while archiving was suspended
    DropReplayFile,      // decoded while the archive slot held a replay file
    DropOverCapacity,    // a line the record cannot describe
    DropInvalidTime,     // time stamp not a real date and time
    DropNoFile,          // no file open and the head does not open files (no master yet)
    DropMisfit,          // L or P do not fit the open file's header
    DropLinkLost,        // decoded while the head's archiving was suspended after a loss
    DropOpenFailure,     // the file could not be opened (disk space, permission, folders)
    DropLowSpace,        // the open file was closed because the disk is nearly full
    DropWriteFailure,    // the write of the line failed
    Losses,              // connection losses handled by the head's manager
    Reconnects,          // communications established again after a loss
    COUNT
};

inline constexpr size_t INTEGRITY_COUNT_KINDS = static_cast<size_t>(IntegrityCount::COUNT);

// The short name of a counter ("decoded", "drop: invalid time", ...).
const char* IntegrityCountName(IntegrityCount eCount);
// A decoded line that was not archived, for this reason.
bool IsArchiveDrop(IntegrityCount eCount);
// A received line that was not decoded, for this reason.
bool IsDecodeDrop(IntegrityCount eCount);

// A snapshot of one head's counters.
struct HeadIntegrityCounters
{
    std::array<uint64_t, INTEGRITY_COUNT_KINDS> nValues{};

    uint64_t operator[](IntegrityCount eCount) const
    {
        return nValues[static_cast<size_t>(eCount)];
    }
    uint64_t& operator[](IntegrityCount eCount) { return nValues[static_cast<size_t>(eCount)]; }
    // Sum of the archive drops (every reason).
    uint64_t ArchiveDrops() const;
    // Sum of the decode drops.
    uint64_t DecodeDrops() const;
    // received == decoded + decode drops.
    bool IsDecodeBalanced() const;
};

class IntegrityCounters
{
public:
    IntegrityCounters() = default;
    IntegrityCounters(const IntegrityCounters&) = delete;
    IntegrityCounters& operator=(const IntegrityCounters&) = delete;

    // nHead 1 or 2 (any other value counts for head 2).
    void Add(int nHead, IntegrityCount eCount, uint64_t nAmount = 1)
    {
        Head(nHead)[static_cast<size_t>(eCount)].fetch_add(nAmount, std::memory_order_relaxed);
    }
    HeadIntegrityCounters Snapshot(int nHead) const;
    // Every counter of both heads to 0.
    void Reset();

private:
    using HeadValues = std::array<std::atomic<uint64_t>, INTEGRITY_COUNT_KINDS>;
    HeadValues& Head(int nHead) { return nHead == 1 ? m_head1 : m_head2; }
    const HeadValues& Head(int nHead) const { return nHead == 1 ? m_head1 : m_head2; }

    HeadValues m_head1{};
    HeadValues m_head2{};
};
