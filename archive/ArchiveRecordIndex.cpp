/*
 * Keeps a thinned list of record starts, at least STRIDE_BYTES apart, covering the file without
 * gaps from the offset given to Reset, which must come first, up to m_nExtent, so that StartBefore
 * can give a nearby record start for a byte offset.
 */
#include "archive/ArchiveRecordIndex.h"

#include <algorithm>

void ArchiveRecordIndex::Reset(uint64_t nFirstRecord)
{
    m_entries.clear();
    m_entries.push_back(nFirstRecord);
    m_nExtent = nFirstRecord;
    m_nLastStart = nFirstRecord;
    m_bComplete = false;
}

void ArchiveRecordIndex::NoteRecord(uint64_t nStart, uint64_t nEnd)
{
    // Only a record that begins at the extent is taken, so records read again or reached by a seek
    // change nothing.
    if (m_entries.empty() || m_bComplete || nStart != m_nExtent || nEnd <= nStart)
    {
        return;
    }
    if (nStart - m_entries.back() >= STRIDE_BYTES)
    {
        m_entries.push_back(nStart);
    }
    m_nLastStart = nStart;
    m_nExtent = nEnd;
}

void ArchiveRecordIndex::NoteNoRecordAt(uint64_t nOffset)
{
    if (!m_entries.empty() && nOffset == m_nExtent)
    {
        m_bComplete = true;
    }
}

uint64_t ArchiveRecordIndex::StartBefore(uint64_t nTarget) const
{
    if (m_entries.empty())
    {
        return 0;
    }
    if (nTarget > m_nExtent)
    {
        return m_nLastStart;
    }
    // The first entry at or beyond the target; the one before it is the last one before.
    const auto it = std::lower_bound(m_entries.begin(), m_entries.end(), nTarget);
    return it == m_entries.begin() ? m_entries.front() : *(it - 1);
}
