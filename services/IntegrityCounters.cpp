/*
 * Names the counters, sorts the drop reasons into archive and decode drops, and copies or clears
 * the shared atomics. A reader takes a Snapshot of one head and sums on that plain copy, so its
 * totals hold still while other threads go on counting.
 */
#include "services/IntegrityCounters.h"

namespace
{

// The enum value is the index, so the entries keep the order of IntegrityCount; a kind inserted
// there needs its name at the same place here.
constexpr std::array<const char*, INTEGRITY_COUNT_KINDS> COUNT_NAMES = {
    "packets received",
    "packets acknowledged",
    "lines received",
    "lines decoded",
    "lines shown",
    "lines archived",
    "drop: unrepresentable packet",
    "drop: replay running",
    "drop: archiving off",
    "drop: archiving suspended",
    "drop: replay file in slot",
    "drop: beyond record capacity",
    "drop: invalid time stamp",
    "drop: no file open (master not set)",
    "drop: misfit with file",
    "drop: head link lost",
    "drop: file open failed",
    "drop: disk space low",
    "drop: write failure",
    "connection losses",
    "reconnects",
};

} // namespace

const char* IntegrityCountName(IntegrityCount eCount)
{
    const auto nIndex = static_cast<size_t>(eCount);
    return nIndex < COUNT_NAMES.size() ? COUNT_NAMES[nIndex] : "";
}

bool IsArchiveDrop(IntegrityCount eCount)
{
    // Relies on the enum order: an archive drop declared outside this range would be missing from
    // ArchiveDrops.
    return eCount >= IntegrityCount::DropArchiveOff && eCount <= IntegrityCount::DropWriteFailure;
}

bool IsDecodeDrop(IntegrityCount eCount)
{
    return eCount == IntegrityCount::DropUnrepresentable || eCount == IntegrityCount::DropReplay;
}

uint64_t HeadIntegrityCounters::ArchiveDrops() const
{
    uint64_t nSum = 0;
    for (size_t i = 0; i < INTEGRITY_COUNT_KINDS; ++i)
        if (IsArchiveDrop(static_cast<IntegrityCount>(i)))
            nSum += nValues[i];
    return nSum;
}

uint64_t HeadIntegrityCounters::DecodeDrops() const
{
    uint64_t nSum = 0;
    for (size_t i = 0; i < INTEGRITY_COUNT_KINDS; ++i)
        if (IsDecodeDrop(static_cast<IntegrityCount>(i)))
            nSum += nValues[i];
    return nSum;
}

bool HeadIntegrityCounters::IsDecodeBalanced() const
{
    return (*this)[IntegrityCount::LinesReceived] ==
           (*this)[IntegrityCount::LinesDecoded] + DecodeDrops();
}

HeadIntegrityCounters IntegrityCounters::Snapshot(int nHead) const
{
    HeadIntegrityCounters snapshot;
    const HeadValues& values = Head(nHead);
    // Each value is loaded on its own, so an event counted during the loop may show in one counter
    // and not yet in a related one.
    for (size_t i = 0; i < INTEGRITY_COUNT_KINDS; ++i)
        snapshot.nValues[i] = values[i].load(std::memory_order_relaxed);
    return snapshot;
}

void IntegrityCounters::Reset()
{
    for (HeadValues* pValues : {&m_head1, &m_head2})
        for (std::atomic<uint64_t>& value : *pValues)
            value.store(0, std::memory_order_relaxed);
}
