#pragma once
// Reads a ".raa" archive file record by record: the header, then each record's fixed part and
// its LOS blocks, with P taken from the header. The one reader of the format: the replay reader
// plays the slot's file through it, and the programs that look at an archive outside the
// console (the archive tool, the soak's ledger) open their files with it.
//
// No thread, no slot, no lock: the reader's owner serialises its use (the replay reader holds
// the archive lock). A reader opens its own file (Open) or reads one that stays its owner's
// (Attach, the slot's replay file). Memory stays the same whatever the file's size.
//
// Reading is byte for byte what the replay has always done with damaged, cut and foreign files:
// a header cut short gives the fields it holds (the rest zero); a record cut inside its fixed
// part gives the fields read (GetFixedPartBytesRead); a record cut inside its LOS blocks is not
// a record; a file whose header dimensions the scan-line record cannot take is read record by
// record but its records store no LOS.

#include "archive/ArchiveFile.h"
#include "archive/ArchiveFileHeader.h"
#include "archive/ArchiveScanLineRecord.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ArchiveRecordIndex;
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

    // SkipRecord passes over a record whose LOS blocks take at least this many bytes by reading
    // its fixed part alone, not the buffer-full of LOS blocks around it: the next record's fixed
    // part is read that way after such a record.
    static constexpr uint64_t SPARSE_SKIP_BYTES = 64 * 1024;

    ArchiveFileReader() = default;
    ArchiveFileReader(const ArchiveFileReader&) = delete;
    ArchiveFileReader& operator=(const ArchiveFileReader&) = delete;

    // Opens strNativePath for reading and reads its header.
    OpenResult Open(const std::string& strNativePath);
    // Reads file, which stays its owner's and must outlive the reading (until Detach, Open or
    // another Attach): its header from the file's position.
    OpenResult Attach(ArchiveFile& file);
    // Forgets the file (closing it when the reader opened it).
    void Detach();
    bool HasFile() const { return m_pFile != nullptr; }
    int GetOpenError() const { return m_nOpenError; }
    // The error number of the read that gave ReadError (0 when none failed).
    int GetReadError() const { return m_pFile ? m_pFile->GetLastError() : 0; }

    // The header; after ShortHeader, the fields of the bytes the file holds, the rest zero.
    const ArchiveFileHeader& GetHeader() const { return m_header; }
    // P of every LOS block of the file, from the header.
    uint32_t GetPointsPerLos() const { return m_header.nPulsesPerLOS; }
    uint64_t GetFileSize() const;
    uint64_t GetPosition() const;
    bool IsAtEnd() const { return m_pFile == nullptr || m_pFile->IsAtEnd(); }
    // Byte offset at which the record read last begins.
    uint64_t GetRecordOffset() const { return m_nRecordOffset; }
    // Bytes of the fixed part of the record read last that the file held: its whole 49 after
    // a whole fixed part, fewer when the file ends (or a read fails) inside it.
    size_t GetFixedPartBytesRead() const { return m_nFixedRead; }

    // Every record read or passed over whole from here on is noted in index (not owned; null:
    // none), and where no record can be read, that too.
    void SetIndex(ArchiveRecordIndex* pIndex) { m_pIndex = pIndex; }

    // Reads the fixed part of the next record; its LOS blocks follow with ReadLosBlock,
    // ReadScanLine or SkipLosBlocks (whatever is left of them is skipped by the next
    // ReadRecordStart). When the file ends inside the fixed part, record holds the fields
    // decoded from the bytes read, the rest zero.
    ReadResult ReadRecordStart(ArchiveScanLineRecord& record);
    // The next LOS block of the current record; Truncated when the file ends inside it.
    ReadResult ReadLosBlock(ArchiveLosBlock& block);
    // Passes over the LOS blocks of the current record not yet read.
    ReadResult SkipLosBlocks();
    // ReadRecordStart, then SkipLosBlocks: passes over the next record. After a large record
    // only the fixed part of the next one is read (SPARSE_SKIP_BYTES).
    ReadResult SkipRecord(ArchiveScanLineRecord& record);
    // Moves to nOffset, where a record begins (one read before, or one an index gives); the
    // current record's LOS blocks are forgotten. False when the platform refuses.
    bool SeekToRecord(uint64_t nOffset);

    // The LOS blocks of the record just started (ReadRecordStart), rebuilt into line: its LOS
    // count capped at the header's L, the time stamp as stored, angles, ranges, intensities and
    // both exit offsets, and the coordinates. Every LOS block of the record is read, also those
    // beyond the header's L and those of a file whose header dimensions the record cannot take
    // (whose lines store no LOS). Truncated (or ReadError) when the record is cut short: line
    // then holds part of it and is not to be shown.
    ReadResult ReadScanLine(const ArchiveScanLineRecord& record, NRScanLineData& line);

    // The LOS blocks of the record just started that ReadScanLine would use (at most the
    // header's L, none when the dimensions are not valid), read in one piece into bytes; the
    // rest of the record is skipped. nBlocks: how many blocks bytes holds. Truncated when the
    // file ends inside the record.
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
    OpenResult ReadHeader();
    ReadResult ReadExactly(void* pData, size_t nSize);
    ReadResult ReadFixedPart(ArchiveScanLineRecord& record, bool bSparse);
    ReadResult FailureOfShortRead() const;
    // The LOS of a record that a line rebuilt from it holds: its count capped at the header's L,
    // 0 when the header's dimensions are not valid.
    uint32_t UsedLos(const ArchiveScanLineRecord& record) const;
    // The current record has been read or passed over whole / could not be.
    void RecordDone();
    void NoRecord();

    std::unique_ptr<ArchiveFile> m_pOwnedFile; // the file Open opened
    ArchiveFile* m_pFile = nullptr;            // the file read: the own one or the attached one
    ArchiveFileHeader m_header;
    int m_nOpenError = 0;
    uint64_t m_nRecordOffset = 0;
    size_t m_nFixedRead = 0;
    uint32_t m_nLosLeft = 0; // LOS blocks of the current record not yet read
    bool m_bSparse = false;  // the record passed over last was large
    ArchiveRecordIndex* m_pIndex = nullptr;
    std::vector<uint8_t> m_runBytes; // ReadScanLine's LOS blocks, a run at a time
};
