/*
 * Walks an archive file from its header through record after record, with m_nLosLeft as the state
 * that says how far into a record the file position is. ReadFixedPart starts a record and sets
 * that count; the LOS methods bring it back to 0, by reading or by skipping. A record passed whole
 * ends in RecordDone, and one that cannot be read ends in NoRecord; both pass the record's offset
 * on to the index, if one is set. RebuildScanLine stands apart from this: it works on bytes
 * already read and leaves the file alone.
 */
#include "archive/ArchiveFileReader.h"

#include "archive/ArchiveRecordIndex.h"
#include "archive/PosixArchiveFile.h"
#include "common/Constants.h"
#include "processing/BeamGeometry.h"
#include "protocol/NRLaserPktParmInfo.h"
#include "protocol/NRScanLineData.h"
#include "protocol/TimeStamp.h"

#include <algorithm>
#include <cstring>

namespace
{

// Room for one LOS block of any file: P is a byte, so at most 20 + 6 x 255 bytes.
constexpr size_t MAX_LOS_BLOCK_SIZE = ArchiveScanLineRecord::LosBlockSize(255);
// ReadScanLine reads the LOS blocks in runs of at most this many bytes (whole blocks)
constexpr size_t BLOCK_RUN_SIZE = 10 * MAX_LOS_BLOCK_SIZE;
// and of at most this many LOS, so that a run's values and coordinates stay in the first-level
// cache from the decoding to the coordinates.
constexpr uint32_t RUN_LOS = 128;

} // namespace

TimeStamp ArchiveFileReader::StoredTime(const ArchiveScanLineRecord& record)
{
    TimeStamp time;
    time.nYear = record.nYear;
    time.nMonth = record.nMonth;
    time.nDay = record.nDay;
    time.nDayOfYear = record.nDayOfYear;
    time.nHour = record.nHour;
    time.nMinute = record.nMinute;
    time.nSecond = record.nSecond;
    time.nNanoSec = record.nNanoSec;
    return time;
}

ArchiveFileReader::OpenResult ArchiveFileReader::Open(const std::string& strNativePath)
{
    // Comes first because it also zeroes m_nOpenError, which the open below then sets on failure.
    Detach();
    m_pOwnedFile = PosixArchiveFile::Open(strNativePath, "rb", m_nOpenError);
    if (!m_pOwnedFile)
    {
        return OpenResult::OpenFailed;
    }
    m_pFile = m_pOwnedFile.get();
    return ReadHeader();
}

ArchiveFileReader::OpenResult ArchiveFileReader::Attach(ArchiveFile& file)
{
    Detach();
    m_pFile = &file;
    return ReadHeader();
}

// The index pointer is kept, so records of the next file are noted in the same index until
// SetIndex changes it.
void ArchiveFileReader::Detach()
{
    m_pFile = nullptr;
    m_pOwnedFile.reset();
    m_header = ArchiveFileHeader();
    m_nOpenError = 0;
    m_nLosLeft = 0;
    m_nRecordOffset = 0;
    m_nFixedRead = 0;
    m_bSparse = false;
}

ArchiveFileReader::OpenResult ArchiveFileReader::ReadHeader()
{
    // A header cut short keeps the fields it holds; the rest reads as zero.
    uint8_t bytes[ArchiveFileHeader::SIZE] = {};
    const size_t nRead = m_pFile->Read(bytes, sizeof(bytes));
    m_header = ArchiveFileHeader::Decode(bytes);
    // The first record begins where the header read stopped: offset 923 for a whole header read
    // from the start of the file.
    m_nRecordOffset = m_pFile->GetPosition();
    // A read error inside the header gives ShortHeader too; GetReadError tells the two apart.
    return nRead < sizeof(bytes) ? OpenResult::ShortHeader : OpenResult::Opened;
}

uint64_t ArchiveFileReader::GetFileSize() const
{
    return m_pFile ? m_pFile->GetSize() : 0;
}

uint64_t ArchiveFileReader::GetPosition() const
{
    return m_pFile ? m_pFile->GetPosition() : 0;
}

bool ArchiveFileReader::HasValidDimensions() const
{
    return m_header.nPulsesPerCrossTrack != 0 && m_header.nPulsesPerLOS != 0 &&
           m_header.nPulsesPerCrossTrack <= MAX_LOS_PER_SCAN_LINE &&
           m_header.nPulsesPerLOS <= MAX_POINTS_PER_LOS;
}

// With valid dimensions and L = 500, a record of 620 LOS gives 500 and one of 80 gives 80.
uint32_t ArchiveFileReader::UsedLos(const ArchiveScanLineRecord& record) const
{
    const uint32_t nFileLos = m_header.nPulsesPerCrossTrack;
    return !HasValidDimensions()                       ? 0
           : record.nPulseCountThisScanLine < nFileLos ? record.nPulseCountThisScanLine
                                                       : nFileLos;
}

// Call it only when the position is at the record's end, since that position is noted as the end.
// A record without LOS can be reported twice, by ReadFixedPart and by the LOS method called after
// it; the index ignores the second, whose start is no longer its extent.
void ArchiveFileReader::RecordDone()
{
    if (m_pIndex)
    {
        m_pIndex->NoteRecord(m_nRecordOffset, m_pFile->GetPosition());
    }
}

void ArchiveFileReader::NoRecord()
{
    // Without this the next ReadFixedPart would first try to skip the rest of the broken record.
    m_nLosLeft = 0;
    if (m_pIndex)
    {
        m_pIndex->NoteNoRecordAt(m_nRecordOffset);
    }
}

// The byte count alone cannot tell a file cut short from a failed read; the file's error number
// does.
ArchiveFileReader::ReadResult ArchiveFileReader::FailureOfShortRead() const
{
    return m_pFile->GetLastError() != 0 ? ReadResult::ReadError : ReadResult::Truncated;
}

ArchiveFileReader::ReadResult ArchiveFileReader::ReadExactly(void* pData, size_t nSize)
{
    return m_pFile->Read(pData, nSize) == nSize ? ReadResult::Record : FailureOfShortRead();
}

bool ArchiveFileReader::SeekToRecord(uint64_t nOffset)
{
    if (!m_pFile)
    {
        return false;
    }
    // Blocks left over from the old record would otherwise be skipped from the new position.
    m_nLosLeft = 0;
    m_nRecordOffset = nOffset;
    return m_pFile->Seek(nOffset);
}

ArchiveFileReader::ReadResult ArchiveFileReader::ReadFixedPart(ArchiveScanLineRecord& record,
                                                               bool bSparse)
{
    m_nFixedRead = 0;
    if (!m_pFile)
    {
        return ReadResult::End;
    }
    // The previous record may have been read only in part. If its remaining blocks cannot be
    // passed over, that failure is returned here, with record untouched and m_nFixedRead 0.
    if (m_nLosLeft != 0)
    {
        const ReadResult result = SkipLosBlocks();
        if (result != ReadResult::Record)
        {
            return result;
        }
    }
    // Taken only after the skip above, whose RecordDone or NoRecord still needs the previous
    // record's offset.
    m_nRecordOffset = m_pFile->GetPosition();
    if (m_pFile->IsAtEnd())
    {
        NoRecord();
        return ReadResult::End;
    }
    uint8_t bytes[ArchiveScanLineRecord::FIXED_SIZE] = {};
    m_nFixedRead = bSparse ? m_pFile->ReadUnbuffered(bytes, sizeof(bytes))
                           : m_pFile->Read(bytes, sizeof(bytes));
    // Decoded before the length check, so that a cut record still gives the fields it holds; the
    // zeroed buffer supplies the rest.
    record = ArchiveScanLineRecord::Decode(bytes);
    if (m_nFixedRead < sizeof(bytes))
    {
        NoRecord();
        return FailureOfShortRead();
    }
    // Not capped at L: the file holds this many blocks, and all must be passed to reach the next
    // record.
    m_nLosLeft = record.nPulseCountThisScanLine;
    if (m_nLosLeft == 0)
    {
        RecordDone();
    }
    return ReadResult::Record;
}

ArchiveFileReader::ReadResult ArchiveFileReader::ReadRecordStart(ArchiveScanLineRecord& record)
{
    m_bSparse = false;
    return ReadFixedPart(record, false);
}

ArchiveFileReader::ReadResult ArchiveFileReader::ReadLosBlock(ArchiveLosBlock& block)
{
    // End here means that the record has no blocks left, not that the file has ended. It also
    // covers a reader without a file, whose count is 0.
    if (m_nLosLeft == 0)
    {
        return ReadResult::End;
    }
    // P is a byte: at most 20 + 6 x 255 bytes. The block of a file with more points than a LOS
    // can hold is read but not decoded.
    uint8_t bytes[MAX_LOS_BLOCK_SIZE];
    const uint32_t nPoints = GetPointsPerLos();
    const ReadResult result = ReadExactly(bytes, ArchiveScanLineRecord::LosBlockSize(nPoints));
    if (result != ReadResult::Record)
    {
        NoRecord();
        return result;
    }
    --m_nLosLeft;
    if (nPoints <= ArchiveLosBlock::MAX_POINTS)
    {
        block = ArchiveLosBlock::Decode(bytes, nPoints);
    }
    if (m_nLosLeft == 0)
    {
        RecordDone();
    }
    return ReadResult::Record;
}

ArchiveFileReader::ReadResult ArchiveFileReader::SkipLosBlocks()
{
    if (!m_pFile)
    {
        return ReadResult::End;
    }
    const uint64_t nBytes =
        static_cast<uint64_t>(m_nLosLeft) * ArchiveScanLineRecord::LosBlockSize(GetPointsPerLos());
    // Cleared before the skip, so that neither outcome leaves blocks to be skipped again.
    m_nLosLeft = 0;
    if (m_pFile->Skip(nBytes) != nBytes)
    {
        NoRecord();
        return FailureOfShortRead();
    }
    RecordDone();
    return ReadResult::Record;
}

ArchiveFileReader::ReadResult ArchiveFileReader::SkipRecord(ArchiveScanLineRecord& record)
{
    const ReadResult result = ReadFixedPart(record, m_bSparse);
    if (result != ReadResult::Record)
    {
        return result;
    }
    // Computed between the two calls, while m_nLosLeft still holds the whole record's count; it
    // decides how the next SkipRecord reads its fixed part. With P = 7 a block is 20 + 6 x 7 = 62
    // bytes, so 1058 LOS (65596 bytes) set it and 1057 (65534 bytes) do not.
    m_bSparse = static_cast<uint64_t>(m_nLosLeft) *
                    ArchiveScanLineRecord::LosBlockSize(GetPointsPerLos()) >=
                SPARSE_SKIP_BYTES;
    return SkipLosBlocks();
}

ArchiveFileReader::ReadResult ArchiveFileReader::ReadLosBytes(const ArchiveScanLineRecord& record,
                                                              std::vector<uint8_t>& bytes,
                                                              uint32_t& nBlocks)
{
    nBlocks = 0;
    const uint32_t nLos = UsedLos(record);
    // Blocks already taken with ReadLosBlock are gone from the file position, so no more than
    // those left can be read.
    const uint32_t nUsed = nLos < m_nLosLeft ? nLos : m_nLosLeft;
    const size_t nSize =
        static_cast<size_t>(nUsed) * ArchiveScanLineRecord::LosBlockSize(GetPointsPerLos());
    // The buffer only grows, so a caller can reuse it for many records; nBlocks, not its size,
    // tells how much of it is valid.
    if (bytes.size() < nSize)
    {
        bytes.resize(nSize);
    }
    if (nSize != 0)
    {
        const ReadResult result = ReadExactly(bytes.data(), nSize);
        if (result != ReadResult::Record)
        {
            NoRecord();
            return result;
        }
    }
    m_nLosLeft -= nUsed;
    // Set before the rest is skipped, so it can be non-zero although the result is Truncated;
    // check the result first.
    nBlocks = nUsed;
    return SkipLosBlocks();
}

// Reads no member but the header, so parallel calls need a line each and a reader that is not
// opened, attached or detached meanwhile.
void ArchiveFileReader::RebuildScanLine(const ArchiveScanLineRecord& record,
                                        const uint8_t* pLosBytes, uint32_t nBlocks,
                                        NRScanLineData& line) const
{
    const uint32_t nLos = UsedLos(record);
    const uint32_t nPoints = HasValidDimensions() ? GetPointsPerLos() : 0;
    // No geometry in all four values: only the dimensions change.
    line.SetScanLineConfig(static_cast<uint16_t>(nLos), static_cast<uint8_t>(nPoints),
                           NO_GEOMETRY_VALUE_F, NO_GEOMETRY_VALUE_F, NO_GEOMETRY_VALUE_F,
                           NO_GEOMETRY_VALUE_D);
    line.SetScanLineTimeStamp(StoredTime(record));
    // The coordinates are rebuilt once after the last LOS: the same result as storing both
    // offsets LOS by LOS.
    if (ArchiveLosBlocks::Decode(pLosBytes, 0, std::min(nBlocks, nLos), nPoints, line))
    {
        ComputeXYZ(line);
    }
}

ArchiveFileReader::ReadResult ArchiveFileReader::ReadScanLine(const ArchiveScanLineRecord& record,
                                                              NRScanLineData& line)
{
    const bool bValid = HasValidDimensions();
    const uint32_t nPoints = GetPointsPerLos();
    // No geometry in all four values: only the dimensions change.
    line.SetScanLineConfig(static_cast<uint16_t>(UsedLos(record)),
                           static_cast<uint8_t>(bValid ? nPoints : 0), NO_GEOMETRY_VALUE_F,
                           NO_GEOMETRY_VALUE_F, NO_GEOMETRY_VALUE_F, NO_GEOMETRY_VALUE_D);
    line.SetScanLineTimeStamp(StoredTime(record));
    if (!m_pFile)
    {
        return ReadResult::End;
    }

    // The LOS blocks are read in runs of whole blocks and decoded run by run; the coordinates
    // of each run are rebuilt while its values are still in the cache. LOS by LOS they are
    // those of one ComputeXYZ after the last LOS.
    const size_t nBlockSize = ArchiveScanLineRecord::LosBlockSize(nPoints);
    // With P = 7 the 15500 bytes would take 250 blocks, so RUN_LOS limits the run to 128; with P =
    // 255 a block is 1550 bytes and the run is 10. It is never 0, so the loop always advances.
    const uint32_t nRunLos = std::min(RUN_LOS, static_cast<uint32_t>(BLOCK_RUN_SIZE / nBlockSize));
    if (m_runBytes.size() < BLOCK_RUN_SIZE)
    {
        m_runBytes.resize(BLOCK_RUN_SIZE);
    }
    // Index of the first unread LOS: 300 in the record with 290 left starts at 10. The comparison
    // keeps the subtraction from wrapping.
    uint32_t nLos = record.nPulseCountThisScanLine > m_nLosLeft
                        ? record.nPulseCountThisScanLine - m_nLosLeft
                        : 0;
    while (m_nLosLeft > 0)
    {
        const uint32_t nRun = std::min(nRunLos, m_nLosLeft);
        const size_t nSize = nRun * nBlockSize;
        size_t nRead = 0;
        // The returned bytes last only until the next call on the file, so each run is decoded
        // before the next is read.
        const uint8_t* pBlocks = m_pFile->ReadInPlace(nSize, nRead);
        if (pBlocks == nullptr)
        {
            nRead = m_pFile->Read(m_runBytes.data(), nSize);
            pBlocks = m_runBytes.data();
        }
        // A block cut by the end of the file is dropped: 1000 bytes of 62-byte blocks give 16
        // whole ones.
        const uint32_t nWhole = static_cast<uint32_t>(nRead / nBlockSize);
        // With invalid dimensions the blocks are still read, to reach the record's end, but not
        // decoded.
        if (bValid && ArchiveLosBlocks::Decode(pBlocks, nLos, nWhole, nPoints, line))
        {
            ComputeXYZOfLos(line, nLos, nWhole);
        }
        if (nWhole < nRun)
        {
            NoRecord(); // the file ends inside this record
            return FailureOfShortRead();
        }
        nLos += nRun;
        m_nLosLeft -= nRun;
    }
    RecordDone();
    return ReadResult::Record;
}
