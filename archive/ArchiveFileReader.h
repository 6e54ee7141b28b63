#pragma once
// Reads a ".raa" archive file from the start to the end, record by record, for programs that
// look at an archive outside the console (the archive tool): the header, then each record's
// fixed part and its LOS blocks, with the layout the replay reader uses (P from the header).
// No thread, no slot, no lock: one reader owns its file. Memory stays the same whatever the
// file's size: a record is read one LOS block at a time.

#include "archive/ArchiveFile.h"
#include "archive/ArchiveFileHeader.h"
#include "archive/ArchiveScanLineRecord.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class NRScanLineData;
struct TimeStamp;

class ArchiveFileReader
{
public:
    enum class OpenResult
    {
        Opened,
        OpenFailed, // the file could not be opened (see GetOpenError)
        ShortHeader // the file ends inside the 923-byte header
    };

    enum class ReadResult
    {
        Record,    // a whole record was read
        End,       // the file ended exactly after the previous record
        Truncated, // the file ends inside this record
        ReadError  // the platform reported an error reading the file
    };

    ArchiveFileReader() = default;
    ArchiveFileReader(const ArchiveFileReader&) = delete;
    ArchiveFileReader& operator=(const ArchiveFileReader&) = delete;

    // Opens strNativePath for reading and reads its header.
    OpenResult Open(const std::string& strNativePath);
    int GetOpenError() const { return m_nOpenError; }
    // The error number of the read that gave ReadError (0 when none failed).
    int GetReadError() const { return m_pFile ? m_pFile->GetLastError() : 0; }

    const ArchiveFileHeader& GetHeader() const { return m_header; }
    // P of every LOS block of the file, from the header.
    uint32_t GetPointsPerLos() const { return m_header.nPulsesPerLOS; }
    uint64_t GetFileSize() const;
    uint64_t GetPosition() const;
    // Byte offset at which the record read last begins.
    uint64_t GetRecordOffset() const { return m_nRecordOffset; }

    // Reads the fixed part of the next record; its LOS blocks follow with ReadLosBlock or
    // SkipLosBlocks (whatever is left of them is skipped by the next ReadRecordStart).
    ReadResult ReadRecordStart(ArchiveScanLineRecord& record);
    // The next LOS block of the current record; Truncated when the file ends inside it.
    ReadResult ReadLosBlock(ArchiveLosBlock& block);
    // Passes over the LOS blocks of the current record not yet read.
    ReadResult SkipLosBlocks();

    // The LOS blocks of the record just started (ReadRecordStart) that a rebuilt line uses (at
    // most the header's L, none when the dimensions are not valid), read in one piece into
    // bytes; the rest of the record is skipped. nBlocks: how many blocks bytes holds. Truncated
    // when the file ends inside the record.
    ReadResult ReadLosBytes(const ArchiveScanLineRecord& record, std::vector<uint8_t>& bytes,
                            uint32_t& nBlocks);
    // Rebuilds line from a record and nBlocks LOS blocks of the file's P (ReadLosBytes) as the
    // replay reader rebuilds it: its LOS count capped at the header's L, the time stamp as
    // stored, angles, ranges, intensities and both exit offsets, then ComputeXYZ. A file whose
    // header dimensions the record cannot take stores no LOS. No file access, so that scan
    // lines can be rebuilt in parallel.
    void RebuildScanLine(const ArchiveScanLineRecord& record, const uint8_t* pLosBytes,
                         uint32_t nBlocks, NRScanLineData& line) const;

    // A record's time fields as a time stamp, as the replay stores them: the full year and the
    // month 1..12, which GetFullYear and the time display take as they are.
    static TimeStamp StoredTime(const ArchiveScanLineRecord& record);

    // True when the header's L and P are non-zero and within the capacity of a scan-line record.
    bool HasValidDimensions() const;

    // A point the head found no return for: it reports range and intensity 0 (the stored range
    // is then 0 less the in-scanner path, never above 0).
    static bool IsNoReturn(float fRange, uint16_t nIntensity)
    {
        return nIntensity == 0 && !(fRange > 0.0f);
    }

private:
    ReadResult ReadExactly(void* pData, size_t nSize);

    std::unique_ptr<ArchiveFile> m_pFile;
    ArchiveFileHeader m_header;
    int m_nOpenError = 0;
    uint64_t m_nRecordOffset = 0;
    uint32_t m_nLosLeft = 0; // LOS blocks of the current record not yet read
};
