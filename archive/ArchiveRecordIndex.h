#pragma once
// Where the records of one ".raa" file begin, as far as the file has been read: the start of
// one record in every stretch of STRIDE_BYTES of the file, and the point up to which every
// record is known (the extent). A reader that wants the first record reaching a byte position
// starts at the last known record start before it and reads on from there, instead of reading
// from the header: at most STRIDE_BYTES of records, plus the record that reaches the position.
//
// Records are learnt in file order only, each as it is read whole, so that a start in the index
// is always one that reading from the header would pass through. Memory: one 8-byte entry per
// STRIDE_BYTES of file at most (MaxEntries), 512 KiB for a file of 4 GiB.

#include <cstddef>
#include <cstdint>
#include <vector>

class ArchiveRecordIndex
{
public:
    static constexpr uint64_t STRIDE_BYTES = 64 * 1024;

    // Entries a file of nFileSize bytes can need at most.
    static constexpr size_t MaxEntries(uint64_t nFileSize)
    {
        return static_cast<size_t>(nFileSize / STRIDE_BYTES) + 1;
    }

    // A new file whose first record begins at nFirstRecord (where its header ends).
    void Reset(uint64_t nFirstRecord);

    // A whole record read from nStart to nEnd. Taken only where it continues the known records
    // (nStart at the extent); a record read again, or read beyond the extent, adds nothing.
    void NoteRecord(uint64_t nStart, uint64_t nEnd);
    // No whole record begins at nOffset (the file ends there, or the record there is cut short
    // or cannot be read): when nOffset is the extent, nothing is left to learn.
    void NoteNoRecordAt(uint64_t nOffset);

    // Where the reading for nTarget may start: the last record start in the index before
    // nTarget, or the first record when none is; beyond the extent, the start of the last
    // record known (so that the reading still finds it when the file ends right after it).
    uint64_t StartBefore(uint64_t nTarget) const;

    // Every record before this offset is known; a record begins here, or the file ends here.
    uint64_t GetExtent() const { return m_nExtent; }
    // The whole file is known: no record begins at the extent.
    bool IsComplete() const { return m_bComplete; }
    size_t GetEntryCount() const { return m_entries.size(); }

private:
    std::vector<uint64_t> m_entries; // record starts, ascending, each STRIDE_BYTES or more apart
    uint64_t m_nExtent = 0;
    uint64_t m_nLastStart = 0; // the start of the last record known (the first: none known)
    bool m_bComplete = false;
};
