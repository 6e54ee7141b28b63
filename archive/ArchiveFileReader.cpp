#include "archive/ArchiveFileReader.h"

#include "archive/PosixArchiveFile.h"
#include "common/Constants.h"
#include "processing/BeamGeometry.h"
#include "protocol/NRLaserPktParmInfo.h"
#include "protocol/NRScanLineData.h"
#include "protocol/TimeStamp.h"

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
    m_pFile = PosixArchiveFile::Open(strNativePath, "rb", m_nOpenError);
    m_header = ArchiveFileHeader();
    m_nLosLeft = 0;
    m_nRecordOffset = 0;
    if (!m_pFile)
    {
        return OpenResult::OpenFailed;
    }
    uint8_t bytes[ArchiveFileHeader::SIZE] = {};
    if (m_pFile->Read(bytes, sizeof(bytes)) < sizeof(bytes))
    {
        return OpenResult::ShortHeader;
    }
    m_header = ArchiveFileHeader::Decode(bytes);
    return OpenResult::Opened;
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

ArchiveFileReader::ReadResult ArchiveFileReader::ReadExactly(void* pData, size_t nSize)
{
    const size_t nRead = m_pFile->Read(pData, nSize);
    if (nRead == nSize)
    {
        return ReadResult::Record;
    }
    if (m_pFile->GetLastError() != 0)
    {
        return ReadResult::ReadError;
    }
    return ReadResult::Truncated;
}

ArchiveFileReader::ReadResult ArchiveFileReader::ReadRecordStart(ArchiveScanLineRecord& record)
{
    if (!m_pFile)
    {
        return ReadResult::End;
    }
    if (m_nLosLeft != 0)
    {
        const ReadResult result = SkipLosBlocks();
        if (result != ReadResult::Record)
        {
            return result;
        }
    }
    m_nRecordOffset = m_pFile->GetPosition();
    if (m_pFile->IsAtEnd())
    {
        return ReadResult::End;
    }
    uint8_t bytes[ArchiveScanLineRecord::FIXED_SIZE];
    const ReadResult result = ReadExactly(bytes, sizeof(bytes));
    if (result != ReadResult::Record)
    {
        return result;
    }
    record = ArchiveScanLineRecord::Decode(bytes);
    m_nLosLeft = record.nPulseCountThisScanLine;
    return ReadResult::Record;
}

ArchiveFileReader::ReadResult ArchiveFileReader::ReadLosBlock(ArchiveLosBlock& block)
{
    if (m_nLosLeft == 0)
    {
        return ReadResult::End;
    }
    // P is a byte: at most 20 + 6 x 255 bytes. The block of a file with more points than a LOS
    // can hold is read but not decoded.
    uint8_t bytes[ArchiveScanLineRecord::LosBlockSize(255)];
    const uint32_t nPoints = GetPointsPerLos();
    const ReadResult result = ReadExactly(bytes, ArchiveScanLineRecord::LosBlockSize(nPoints));
    if (result != ReadResult::Record)
    {
        m_nLosLeft = 0;
        return result;
    }
    --m_nLosLeft;
    if (nPoints <= ArchiveLosBlock::MAX_POINTS)
    {
        block = ArchiveLosBlock::Decode(bytes, nPoints);
    }
    return ReadResult::Record;
}

ArchiveFileReader::ReadResult ArchiveFileReader::SkipLosBlocks()
{
    const uint64_t nBytes =
        static_cast<uint64_t>(m_nLosLeft) * ArchiveScanLineRecord::LosBlockSize(GetPointsPerLos());
    m_nLosLeft = 0;
    if (m_pFile->Skip(nBytes) == nBytes)
    {
        return ReadResult::Record;
    }
    return m_pFile->GetLastError() != 0 ? ReadResult::ReadError : ReadResult::Truncated;
}

ArchiveFileReader::ReadResult ArchiveFileReader::ReadLosBytes(const ArchiveScanLineRecord& record,
                                                              std::vector<uint8_t>& bytes,
                                                              uint32_t& nBlocks)
{
    nBlocks = 0;
    const uint32_t nFileLos = m_header.nPulsesPerCrossTrack;
    const uint32_t nLos = !HasValidDimensions() ? 0
                          : record.nPulseCountThisScanLine < nFileLos
                              ? record.nPulseCountThisScanLine
                              : nFileLos;
    const uint32_t nUsed = nLos < m_nLosLeft ? nLos : m_nLosLeft;
    const size_t nSize =
        static_cast<size_t>(nUsed) * ArchiveScanLineRecord::LosBlockSize(GetPointsPerLos());
    if (bytes.size() < nSize)
    {
        bytes.resize(nSize);
    }
    if (nSize != 0)
    {
        const ReadResult result = ReadExactly(bytes.data(), nSize);
        if (result != ReadResult::Record)
        {
            m_nLosLeft = 0;
            return result;
        }
    }
    m_nLosLeft -= nUsed;
    nBlocks = nUsed;
    return m_nLosLeft == 0 ? ReadResult::Record : SkipLosBlocks();
}

void ArchiveFileReader::RebuildScanLine(const ArchiveScanLineRecord& record,
                                        const uint8_t* pLosBytes, uint32_t nBlocks,
                                        NRScanLineData& line) const
{
    const bool bValid = HasValidDimensions();
    const uint32_t nFileLos = m_header.nPulsesPerCrossTrack;
    const uint32_t nLos = !bValid ? 0
                          : record.nPulseCountThisScanLine < nFileLos
                              ? record.nPulseCountThisScanLine
                              : nFileLos;
    const uint32_t nPoints = bValid ? GetPointsPerLos() : 0;
    // No geometry in all four values: only the dimensions change.
    line.SetScanLineConfig(static_cast<uint16_t>(nLos), static_cast<uint8_t>(nPoints),
                           NO_GEOMETRY_VALUE_F, NO_GEOMETRY_VALUE_F, NO_GEOMETRY_VALUE_F,
                           NO_GEOMETRY_VALUE_D);
    line.SetScanLineTimeStamp(StoredTime(record));

    bool bStored = false;
    const size_t nBlockSize = ArchiveScanLineRecord::LosBlockSize(nPoints);
    for (uint32_t l = 0; l < nBlocks && l < nLos; ++l)
    {
        const ArchiveLosBlock block = ArchiveLosBlock::Decode(pLosBytes + l * nBlockSize, nPoints);
        // The elevation offset goes in directly and the coordinates are rebuilt once after the
        // last LOS: the same result as storing both offsets LOS by LOS.
        if (line.PutLosRecord(l, block.fCrossTrackAz, block.fForwardTrackEl, block.fRange,
                              block.nIntensity, block.fTimeOffset, &block.fCrossTrackAzOffset))
        {
            line.fForwardTrackElOffset[l] = block.fForwardTrackElOffset;
            bStored = true;
        }
    }
    if (bStored)
    {
        ComputeXYZ(line);
    }
}
