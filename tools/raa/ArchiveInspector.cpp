/*
 * Walks one archive file from header to last record and turns what it finds into a summary, then
 * into report text. Inspect opens the file, stops early if it can't be read or isn't an archive,
 * and otherwise reads record by record, collecting counts, LOS limits, times and inconsistencies.
 * When the loop ends, for whatever reason, the totals are compared with the header's counts.
 * Describe reads nothing from disk: it relies on the flags in the summary to know which parts were
 * filled. The two time functions are also used by the point export, so a change to them changes
 * its output.
 */
#include "tools/raa/ArchiveInspector.h"

#include "archive/ArchiveFileReader.h"
#include "archive/ArchiveScanLineRecord.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

// 16 MiB, or 16777216 bytes, must at least be read between two progress calls inside the loop.
constexpr uint64_t PROGRESS_STEP_BYTES = 16u << 20;
constexpr uint32_t COUNT_MODULUS = 65536; // the header's counts are 16 bits wide

// The arguments go through C varargs unconverted, so each must match its format letter: this is
// why callers cast uint64_t to unsigned long long and pass c_str(). Text beyond 511 characters is
// cut off.
std::string Format(const char* pchFormat, auto... args)
{
    char pchText[512];
    std::snprintf(pchText, sizeof(pchText), pchFormat, args...);
    return pchText;
}

std::string RecordTimeText(const ArchiveScanLineRecord& record)
{
    return FormatArchiveTime(record.nYear, record.nMonth, record.nDay, record.nHour, record.nMinute,
                             record.nSecond, record.nNanoSec);
}

int64_t RecordTimeNs(const ArchiveScanLineRecord& record)
{
    return ArchiveTimeNs(record.nYear, record.nMonth, record.nDay, record.nHour, record.nMinute,
                         record.nSecond, record.nNanoSec);
}

} // namespace

// Counts days since 1970-01-01, then adds the time of day without any time zone. Example:
// 1970-01-02 00:00:01 with 500000000 ns is 1 * 86400 + 1 = 86401 s, giving 86401500000000.
int64_t ArchiveTimeNs(int nFullYear, int nMonth1, int nDay, int nHour, int nMinute, int nSecond,
                      uint32_t nNanoSec)
{
    using namespace std::chrono;
    const sys_days day = year{nFullYear} / month{static_cast<unsigned>(nMonth1)} /
                         std::chrono::day{static_cast<unsigned>(nDay)};
    // The day count is widened before the multiplication, because the seconds would overflow 32
    // bits from January 2038 on.
    const int64_t nSeconds = static_cast<int64_t>(day.time_since_epoch().count()) * 86400 +
                             nHour * 3600 + nMinute * 60 + nSecond;
    return nSeconds * 1000000000 + nNanoSec;
}

// Each field is zero-padded so that texts line up: 5 ns gives ".000000005". The usual text has 29
// characters, well inside the buffer. The reports use a space as separator and the CSV export a
// 'T'.
std::string FormatArchiveTime(int nFullYear, int nMonth1, int nDay, int nHour, int nMinute,
                              int nSecond, uint32_t nNanoSec, char chSeparator)
{
    char pchText[64];
    std::snprintf(pchText, sizeof(pchText), "%04d-%02d-%02d%c%02d:%02d:%02d.%09u", nFullYear,
                  nMonth1, nDay, chSeparator, nHour, nMinute, nSecond, nNanoSec);
    return pchText;
}

ArchiveSummary ArchiveInspector::Inspect(const std::string& strPath, const Progress& progress)
{
    ArchiveSummary summary;
    ArchiveFileReader reader;
    switch (reader.Open(strPath))
    {
    case ArchiveFileReader::OpenResult::OpenFailed:
        // bOpened stays false, so Describe prints this fault without a size line.
        summary.faults.push_back("cannot open: " +
                                 std::string(std::strerror(reader.GetOpenError())));
        return summary;
    case ArchiveFileReader::OpenResult::ShortHeader:
        // bHeaderRead stays false, so Describe gives the size but none of the header's fields.
        summary.bOpened = true;
        summary.nFileSize = reader.GetFileSize();
        summary.faults.push_back(Format("file ends inside the header: %llu of %zu bytes",
                                        static_cast<unsigned long long>(summary.nFileSize),
                                        ArchiveFileHeader::SIZE));
        return summary;
    case ArchiveFileReader::OpenResult::Opened:
        break;
    }
    summary.bOpened = true;
    // Set before the id is checked, so that the report shows the header's fields even when they
    // turn out not to belong to an archive.
    summary.bHeaderRead = true;
    summary.nFileSize = reader.GetFileSize();
    const ArchiveFileHeader& header = reader.GetHeader();
    // A copy, since the summary outlives the reader that holds the header.
    summary.header = header;
    if (header.nId != ArchiveFileHeader::FILE_ID ||
        header.nMagicNumber != ArchiveFileHeader::MAGIC_NUMBER)
    {
        summary.faults.push_back(
            Format("not an archive file: id %u, magic number %u", header.nId, header.nMagicNumber));
        return summary;
    }
    // Another version is only a warning, and reading goes on with the same layout.
    if (header.nVersion != ArchiveFileHeader::VERSION ||
        header.nSubVersion != ArchiveFileHeader::SUB_VERSION)
    {
        summary.warnings.push_back(Format("format version %u.%u (expected %u.%u)", header.nVersion,
                                          header.nSubVersion, ArchiveFileHeader::VERSION,
                                          ArchiveFileHeader::SUB_VERSION));
    }
    // There is no return here: the loop below still runs, and its results join this fault in the
    // summary.
    if (!reader.HasValidDimensions())
    {
        summary.faults.push_back(Format("header gives %u LOS per scan line and %u points per "
                                        "LOS: no scan line can be replayed",
                                        header.nPulsesPerCrossTrack, header.nPulsesPerLOS));
    }

    ArchiveScanLineRecord record;
    ArchiveLosBlock block;
    // Keeps the index into block.fRange below MAX_POINTS. A larger count in the header becomes 0,
    // which turns off the range check while the blocks are still read.
    const uint32_t nPoints =
        header.nPulsesPerLOS <= ArchiveLosBlock::MAX_POINTS ? header.nPulsesPerLOS : 0;
    uint64_t nNonFinite = 0;
    uint64_t nRecord = 0;
    uint64_t nNextProgress = PROGRESS_STEP_BYTES;
    // Index 0 is head 1. The flag is needed because a stored time of 0 is a valid value and can't
    // mean "none yet".
    bool bHeadTime[2] = {};
    int64_t nHeadTimeNs[2] = {};
    uint64_t nBackwards = 0;
    uint64_t nLongerThanHeader = 0;
    for (;;)
    {
        // Every LOS block is read, so that a medium that fails inside the data is found.
        ArchiveFileReader::ReadResult result = reader.ReadRecordStart(record);
        // The record's own LOS count drives the loop, not the header's. The first block that fails
        // ends both loops through result, which the checks below then examine.
        for (uint32_t l = 0;
             result == ArchiveFileReader::ReadResult::Record && l < record.nPulseCountThisScanLine;
             ++l)
        {
            result = reader.ReadLosBlock(block);
            for (uint32_t p = 0; p < nPoints && result == ArchiveFileReader::ReadResult::Record;
                 ++p)
            {
                // Infinite values count as well as NaN. Points are counted as they are read, so
                // those of a record that later proves partial are included.
                nNonFinite += std::isfinite(block.fRange[p]) ? 0 : 1;
            }
        }
        // The exits come before the record is counted, so an incomplete record changes neither the
        // scan line counts nor the times.
        if (result == ArchiveFileReader::ReadResult::End)
        {
            break;
        }
        if (result == ArchiveFileReader::ReadResult::Truncated)
        {
            // With a file of 10000 bytes and a record starting at 9400, the message says 600
            // bytes.
            summary.faults.push_back(Format(
                "partial last record at offset %llu: %llu bytes, the file ends inside it",
                static_cast<unsigned long long>(reader.GetRecordOffset()),
                static_cast<unsigned long long>(summary.nFileSize - reader.GetRecordOffset())));
            break;
        }
        if (result == ArchiveFileReader::ReadResult::ReadError)
        {
            summary.faults.push_back(
                Format("read error at offset %llu",
                       static_cast<unsigned long long>(reader.GetRecordOffset())));
            break;
        }

        ++nRecord;
        const bool bKnownId = record.nRecordID == ArchiveScanLineRecord::RECORD_ID_HEAD1 ||
                              record.nRecordID == ArchiveScanLineRecord::RECORD_ID_HEAD2;
        if (!bKnownId)
        {
            // Only the first unknown id gets its own message, so a damaged file can't flood the
            // report; the total follows after the loop.
            if (summary.nUnknownIdRecords == 0)
            {
                summary.faults.push_back(
                    Format("unknown record id %u at offset %llu (record %llu)", record.nRecordID,
                           static_cast<unsigned long long>(reader.GetRecordOffset()),
                           static_cast<unsigned long long>(nRecord)));
            }
            ++summary.nUnknownIdRecords;
        }
        const int nHead = ArchiveScanLineRecord::HeadForRecordId(record.nRecordID);
        // The head number is used as an index here and below, so it must be 1 or 2 for unknown ids
        // too.
        ++summary.nRecords[nHead - 1];

        const uint64_t nLos = record.nPulseCountThisScanLine;
        // The minimum starts at 0, which no count could undercut, so the first record sets it. LOS
        // counts of 500, 480 and 510 give a minimum of 500, 480, 480.
        summary.nLosMin = nRecord == 1 || nLos < summary.nLosMin ? nLos : summary.nLosMin;
        summary.nLosMax = nLos > summary.nLosMax ? nLos : summary.nLosMax;
        if (nLos > header.nPulsesPerCrossTrack)
        {
            ++nLongerThanHeader;
        }

        const int64_t nTimeNs = RecordTimeNs(record);
        // First and last mean file order, not the earliest and latest stamp.
        if (!summary.bHaveTime)
        {
            summary.bHaveTime = true;
            summary.nFirstTimeNs = nTimeNs;
            summary.strFirstTime = RecordTimeText(record);
        }
        summary.nLastTimeNs = nTimeNs;
        summary.strLastTime = RecordTimeText(record);
        // Each head's clock is its own: time is compared within a head.
        if (bHeadTime[nHead - 1] && nTimeNs < nHeadTimeNs[nHead - 1])
        {
            if (nBackwards == 0)
            {
                summary.warnings.push_back(
                    Format("time goes backwards at offset %llu (record %llu, head %d): %s",
                           static_cast<unsigned long long>(reader.GetRecordOffset()),
                           static_cast<unsigned long long>(nRecord), nHead,
                           RecordTimeText(record).c_str()));
            }
            ++nBackwards;
        }
        bHeadTime[nHead - 1] = true;
        nHeadTimeNs[nHead - 1] = nTimeNs;

        if (progress && reader.GetPosition() >= nNextProgress)
        {
            progress(reader.GetPosition());
            // Counted from the position reached, so a record that crosses several steps causes one
            // call.
            nNextProgress = reader.GetPosition() + PROGRESS_STEP_BYTES;
        }
    }
    // Reports the final position, which also gives files shorter than one step a call.
    if (progress)
    {
        progress(reader.GetPosition());
    }

    if (summary.nUnknownIdRecords > 1)
    {
        summary.faults.push_back(
            Format("%llu records with an unknown id in all",
                   static_cast<unsigned long long>(summary.nUnknownIdRecords)));
    }
    if (nBackwards > 1)
    {
        summary.warnings.push_back(Format("time goes backwards %llu times in all",
                                          static_cast<unsigned long long>(nBackwards)));
    }
    if (nNonFinite > 0)
    {
        summary.warnings.push_back(Format("%llu points with a range that is not a number",
                                          static_cast<unsigned long long>(nNonFinite)));
    }
    if (nLongerThanHeader > 0)
    {
        summary.warnings.push_back(
            Format("%llu records hold more LOS than the header's %u (replay keeps the first %u)",
                   static_cast<unsigned long long>(nLongerThanHeader), header.nPulsesPerCrossTrack,
                   header.nPulsesPerCrossTrack));
    }
    const uint64_t nRecords = summary.nRecords[0] + summary.nRecords[1];
    // Both counts must be 0 to be taken as not filled in; a single 0 is compared like any other
    // count.
    if (header.nScanLineCount1 == 0 && header.nScanLineCount2 == 0)
    {
        if (nRecords > 0)
        {
            summary.warnings.push_back(
                "header counts are 0: the file was not closed with its counts");
        }
    }
    else if (header.nScanLineCount1 != summary.nRecords[0] % COUNT_MODULUS ||
             header.nScanLineCount2 != summary.nRecords[1] % COUNT_MODULUS)
    {
        // The comparison is modulo 65536: 70000 records match a header count of 4464. Records with
        // an unknown id were added to head 2, and a pass that stopped early counted fewer, so
        // either can lead here as well.
        summary.faults.push_back(Format(
            "header counts (head 1 %u, head 2 %u) differ from the records (head 1 %llu, head 2 "
            "%llu)",
            header.nScanLineCount1, header.nScanLineCount2,
            static_cast<unsigned long long>(summary.nRecords[0]),
            static_cast<unsigned long long>(summary.nRecords[1])));
    }
    return summary;
}

// Warnings and faults come last, in the order they were found.
std::string ArchiveInspector::Describe(const std::string& strPath, const ArchiveSummary& summary)
{
    std::string strText = strPath + ":\n";
    auto line = [&strText](const std::string& strLine) { strText += "  " + strLine + "\n"; };
    if (summary.bOpened)
    {
        line(Format("size: %llu bytes", static_cast<unsigned long long>(summary.nFileSize)));
    }
    if (summary.bHeaderRead)
    {
        const ArchiveFileHeader& h = summary.header;
        line(Format("header: id %u, magic number %u, version %u.%u", h.nId, h.nMagicNumber,
                    h.nVersion, h.nSubVersion));
        line(Format("azimuth: %g to %g degrees", static_cast<double>(h.fAzStart),
                    static_cast<double>(h.fAzEnd)));
        line(Format("LOS per scan line: %u", h.nPulsesPerCrossTrack));
        line(Format("points per LOS: %u", h.nPulsesPerLOS));
        line(Format("header counts: head 1 %u, head 2 %u", h.nScanLineCount1, h.nScanLineCount2));
        // One nonzero byte is enough for "present". The result is a string literal, so the pointer
        // stays valid for the %s in Format.
        const auto calibrated = [](const auto& block)
        {
            for (uint8_t nByte : block)
            {
                if (nByte != 0)
                {
                    return "present";
                }
            }
            return "none";
        };
        line(Format("calibration: head 1 %s, head 2 %s", calibrated(h.structNRCalibration1),
                    calibrated(h.structNRCalibration2)));
        line(Format("scan lines: head 1 %llu, head 2 %llu",
                    static_cast<unsigned long long>(summary.nRecords[0]),
                    static_cast<unsigned long long>(summary.nRecords[1])));
        // Without records the LOS limits are still their initial 0 and would mislead.
        if (summary.nRecords[0] + summary.nRecords[1] > 0)
        {
            line(Format("LOS per record: %llu to %llu",
                        static_cast<unsigned long long>(summary.nLosMin),
                        static_cast<unsigned long long>(summary.nLosMax)));
        }
        if (summary.bHaveTime)
        {
            line("first time: " + summary.strFirstTime);
            line("last time: " + summary.strLastTime);
            // The difference is signed and comes out negative if the last record's stamp precedes
            // the first's. 2500000000 ns prints as 2.500 s.
            line(Format("duration: %.3f s",
                        static_cast<double>(summary.nLastTimeNs - summary.nFirstTimeNs) / 1e9));
        }
    }
    for (const std::string& strWarning : summary.warnings)
    {
        line("WARNING: " + strWarning);
    }
    for (const std::string& strFault : summary.faults)
    {
        line("FAULT: " + strFault);
    }
    // Depends on faults alone, so this line can follow warnings.
    if (summary.faults.empty())
    {
        line("no faults");
    }
    return strText;
}
