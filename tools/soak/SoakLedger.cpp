/*
 * Checks that the scan lines a soak run decoded are accounted for in its archive files.
 * TallyArchiveFile reads one file and counts its records per head, AddFile sums such tallies and
 * collects their problems, and CompareHead sets a head's file records against the program's own
 * counters. Heads are numbered from 1, while the arrays holding their counts start at 0.
 */
#include "tools/soak/SoakLedger.h"

#include "archive/ArchiveFileReader.h"
#include "common/TextFormat.h"

// The record counts are cut to 16 bits before comparing, so a count past 65535 still matches a
// header that wrapped: 70000 records match a header count of 4464.
bool ArchiveFileTally::HasMatchingCounts() const
{
    return nHeaderCounts[0] == static_cast<uint16_t>(nRecords[0]) &&
           nHeaderCounts[1] == static_cast<uint16_t>(nRecords[1]);
}

ArchiveFileTally TallyArchiveFile(const std::string& strNativePath)
{
    ArchiveFileTally tally;
    ArchiveFileReader reader;
    switch (reader.Open(strNativePath))
    {
    case ArchiveFileReader::OpenResult::Opened:
        break;
    case ArchiveFileReader::OpenResult::OpenFailed:
        tally.strProblem = FormatText("cannot be opened (error %d)", reader.GetOpenError());
        return tally;
    case ArchiveFileReader::OpenResult::ShortHeader:
        tally.strProblem = "ends inside the header";
        return tally;
    }
    tally.nHeaderCounts = {reader.GetHeader().nScanLineCount1, reader.GetHeader().nScanLineCount2};
    ArchiveScanLineRecord record;
    for (;;)
    {
        const ArchiveFileReader::ReadResult eResult = reader.ReadRecordStart(record);
        if (eResult == ArchiveFileReader::ReadResult::Record)
        {
            // The blocks must be skipped to bring the reader to the next record's start. The
            // record is counted only afterwards, so one cut short inside its blocks is left out.
            if (reader.SkipLosBlocks() != ArchiveFileReader::ReadResult::Record)
            {
                tally.strProblem = "ends inside a record";
                return tally;
            }
            ++tally.nRecords[ArchiveScanLineRecord::HeadForRecordId(record.nRecordID) - 1];
            continue;
        }
        if (eResult == ArchiveFileReader::ReadResult::End)
            break;
        tally.strProblem = eResult == ArchiveFileReader::ReadResult::Truncated
                               ? "ends inside a record"
                               : "read error";
        return tally;
    }
    // Set once the end was reached cleanly. Differing counts are still reported as a problem
    // below, but the file remains readable.
    tally.bReadable = true;
    if (!tally.HasMatchingCounts())
    {
        tally.strProblem =
            FormatText("header counts %u/%u, records %llu/%llu", tally.nHeaderCounts[0],
                       tally.nHeaderCounts[1], static_cast<unsigned long long>(tally.nRecords[0]),
                       static_cast<unsigned long long>(tally.nRecords[1]));
    }
    return tally;
}

// Records of a file with a problem are added too: those read in full before the fault are in the
// file.
void SoakLedger::AddFile(const std::string& strName, const ArchiveFileTally& tally)
{
    ++m_nFiles;
    m_nRecords[0] += tally.nRecords[0];
    m_nRecords[1] += tally.nRecords[1];
    if (!tally.strProblem.empty())
        m_problems.push_back(strName + ": " + tally.strProblem);
}

// Adds its findings to lines and returns true only if both checks hold. With 1000 lines decoded
// and 10 dropped, the files must hold 990 records and the archived counter must say 990.
bool SoakLedger::CompareHead(int nHead, const HeadIntegrityCounters& counters,
                             uint64_t nFileRecords, std::vector<std::string>& lines)
{
    const uint64_t nDecoded = counters[IntegrityCount::LinesDecoded];
    const uint64_t nArchived = counters[IntegrityCount::LinesArchived];
    const uint64_t nDrops = counters.ArchiveDrops();
    const bool bBalanced = nDecoded == nFileRecords + nDrops;
    const bool bArchivedInFiles = nArchived == nFileRecords;
    lines.push_back(FormatText(
        "head %d: decoded %llu, in files %llu, counted drops %llu (%s); archived counter %llu (%s)",
        nHead, static_cast<unsigned long long>(nDecoded),
        static_cast<unsigned long long>(nFileRecords), static_cast<unsigned long long>(nDrops),
        bBalanced ? "balanced" : "MISMATCH", static_cast<unsigned long long>(nArchived),
        bArchivedInFiles ? "equals the files" : "MISMATCH"));
    // Names the drop counters that are not zero. Decode drops are listed as well, though the
    // balance above uses only ArchiveDrops.
    for (size_t i = 0; i < INTEGRITY_COUNT_KINDS; ++i)
    {
        const auto eCount = static_cast<IntegrityCount>(i);
        if ((IsArchiveDrop(eCount) || IsDecodeDrop(eCount)) && counters[eCount] != 0)
        {
            lines.push_back(FormatText("head %d:   %s: %llu", nHead, IntegrityCountName(eCount),
                                       static_cast<unsigned long long>(counters[eCount])));
        }
    }
    return bBalanced && bArchivedInFiles;
}
