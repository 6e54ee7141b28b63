// The one reader of ".raa" files on hand-made files: what a header or a record cut short gives,
// which the replay has always relied on.

#include "archive/ArchiveFileReader.h"
#include "ArchiveTestSupport.h"
#include "archive/ArchiveRecordIndex.h"
#include "protocol/NRScanLineData.h"
#include "tests/support/HexBytes.h"

#include <gtest/gtest.h>

namespace
{

// ids, version 1.1, scan width 30 degrees, L = 2, P = 3, counts 10 and 7; calibrations zero.
std::vector<uint8_t> Header()
{
    std::vector<uint8_t> bytes = HexBytes("47 3D | 08 3D | 01 00 | 01 00 | 00 00 F0 C1 |"
                                          "00 00 F0 41 | 02 00 | 03 | 0A 00 | 07 00");
    bytes.resize(923, 0);
    return bytes;
}

// Head 2, 7 March 2013 14:05:09.123456789, gain 3, the ancillary values zero, no LOS.
const char* RECORD_HEX = "54 3D | DD 07 | 03 | 07 | 42 00 | 0E 00 | 05 | 09 | 15 CD 5B 07 | 03 |"
                         "00000000 00000000 00000000 00000000 00000000 00000000 00000000 |"
                         "00 00 00 00";

class ArchiveFileReaderTest : public ::testing::Test
{
protected:
    std::string Write(const std::vector<uint8_t>& bytes)
    {
        const auto path = folder.Path() / ("f" + std::to_string(nFiles++) + ".raa");
        WriteFileBytes(path, bytes);
        return path.string();
    }

    TempFolder folder;
    int nFiles = 0;
};

} // namespace

// A header cut short gives the fields it holds, the rest zero: a file cut after its dimensions
// still names them (the replay then reports it as a valid file that holds no line).
TEST_F(ArchiveFileReaderTest, HeaderCutShortGivesTheFieldsItHolds)
{
    struct Case
    {
        size_t nLength;
        uint16_t nLos;
        uint8_t nPoints;
        uint16_t nCount1;
    };
    const Case cases[] = {{6, 0, 0, 0},  {16, 0, 0, 0},  {18, 2, 0, 0},
                          {19, 2, 3, 0}, {21, 2, 3, 10}, {922, 2, 3, 10}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.nLength);
        std::vector<uint8_t> bytes = Header();
        bytes.resize(c.nLength);
        ArchiveFileReader reader;
        ASSERT_EQ(reader.Open(Write(bytes)), ArchiveFileReader::OpenResult::ShortHeader);
        EXPECT_EQ(reader.GetHeader().nId, 15687);
        EXPECT_EQ(reader.GetHeader().nSubVersion, c.nLength >= 8 ? 1 : 0);
        EXPECT_EQ(reader.GetHeader().nPulsesPerCrossTrack, c.nLos);
        EXPECT_EQ(reader.GetHeader().nPulsesPerLOS, c.nPoints);
        EXPECT_EQ(reader.GetHeader().nScanLineCount1, c.nCount1);
        EXPECT_EQ(reader.GetPosition(), c.nLength);
        ArchiveScanLineRecord record;
        EXPECT_EQ(reader.ReadRecordStart(record), ArchiveFileReader::ReadResult::End);
    }
}

// A record cut inside its fixed part is no record, but the fields the file holds are decoded:
// the head once its id is there, the time once all 14 bytes of it are.
TEST_F(ArchiveFileReaderTest, RecordCutInsideItsFixedPartGivesTheBytesRead)
{
    for (size_t nCut : {1u, 2u, 12u, 16u, 48u})
    {
        SCOPED_TRACE(nCut);
        std::vector<uint8_t> bytes = Header();
        const std::vector<uint8_t> record = HexBytes(RECORD_HEX);
        bytes.insert(bytes.end(), record.begin(), record.begin() + static_cast<long>(nCut));
        ArchiveFileReader reader;
        ASSERT_EQ(reader.Open(Write(bytes)), ArchiveFileReader::OpenResult::Opened);
        ArchiveScanLineRecord read;
        EXPECT_EQ(reader.ReadRecordStart(read), ArchiveFileReader::ReadResult::Truncated);
        EXPECT_EQ(reader.GetFixedPartBytesRead(), nCut);
        EXPECT_EQ(reader.GetRecordOffset(), 923u);
        EXPECT_EQ(reader.GetPosition(), bytes.size());
        EXPECT_EQ(read.nRecordID, nCut >= 2 ? 15700 : 0x54);
        EXPECT_EQ(read.nYear, nCut >= 4 ? 2013 : nCut == 3 ? 0xDD : 0);
        EXPECT_EQ(read.nNanoSec, nCut >= 16 ? 123456789u : 0u);
        EXPECT_EQ(read.gain, nCut > 16 ? 3 : 0);
    }
    // Whole, for comparison.
    std::vector<uint8_t> bytes = Header();
    const std::vector<uint8_t> record = HexBytes(RECORD_HEX);
    bytes.insert(bytes.end(), record.begin(), record.end());
    ArchiveFileReader reader;
    ASSERT_EQ(reader.Open(Write(bytes)), ArchiveFileReader::OpenResult::Opened);
    ArchiveScanLineRecord read;
    ASSERT_EQ(reader.ReadRecordStart(read), ArchiveFileReader::ReadResult::Record);
    EXPECT_EQ(reader.GetFixedPartBytesRead(), 49u);
    EXPECT_EQ(read.gain, 3);
    EXPECT_EQ(ArchiveFileReader::StoredTime(read).GetFullYear(), 2013);
    EXPECT_EQ(reader.ReadRecordStart(read), ArchiveFileReader::ReadResult::End);
}

// Record starts are learnt in file order only, one per stretch of the stride at most, and a
// lookup gives the last one before the target (the extent beyond it).
TEST(ArchiveRecordIndex, KeepsOneStartPerStrideInFileOrder)
{
    constexpr uint64_t STRIDE = ArchiveRecordIndex::STRIDE_BYTES;
    ArchiveRecordIndex index;
    index.Reset(923);
    // Records of a third of the stride: every third one starts an entry.
    const uint64_t nRecord = STRIDE / 3 + 1;
    std::vector<uint64_t> starts;
    for (uint64_t nStart = 923; nStart < 923 + 30 * nRecord; nStart += nRecord)
    {
        starts.push_back(nStart);
        index.NoteRecord(nStart, nStart + nRecord);
        index.NoteRecord(nStart, nStart + nRecord); // read again: nothing new
    }
    const uint64_t nEnd = starts.back() + nRecord;
    EXPECT_EQ(index.GetExtent(), nEnd);
    EXPECT_FALSE(index.IsComplete());
    EXPECT_EQ(index.GetEntryCount(), 10u);
    EXPECT_LE(index.GetEntryCount(), ArchiveRecordIndex::MaxEntries(nEnd));
    // A record beyond the extent is not learnt.
    index.NoteRecord(nEnd + 1, nEnd + 2);
    EXPECT_EQ(index.GetExtent(), nEnd);

    struct Case
    {
        uint64_t nTarget;
        uint64_t nStart;
    };
    const Case cases[] = {{0, 923},
                          {923, 923},
                          {924, 923},
                          {starts[3], starts[0]},
                          {starts[3] + 1, starts[3]},
                          {starts[29], starts[27]},
                          {nEnd, starts[27]},
                          {nEnd + 1, starts[29]}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.nTarget);
        EXPECT_EQ(index.StartBefore(c.nTarget), c.nStart);
        // Never more than a stride of records, and the record reaching the target, to read.
        if (c.nTarget > 923)
        {
            EXPECT_LT(std::min(c.nTarget, nEnd) - c.nStart, STRIDE + nRecord);
        }
    }

    index.NoteNoRecordAt(nEnd - 1); // not at the extent: says nothing
    EXPECT_FALSE(index.IsComplete());
    index.NoteNoRecordAt(nEnd);
    EXPECT_TRUE(index.IsComplete());
    index.NoteRecord(nEnd, nEnd + nRecord);
    EXPECT_EQ(index.GetExtent(), nEnd);
}

// The reader keeps an index as it reads, whichever way a record is read, and reading again
// from an earlier record adds nothing.
TEST_F(ArchiveFileReaderTest, ReadingKeepsTheIndexInFileOrder)
{
    // Records of 6 LOS of 3 points (277 bytes) and one without LOS, the last one cut short.
    std::vector<uint8_t> bytes = Header();
    std::vector<uint8_t> record = HexBytes(RECORD_HEX);
    ArchiveBytes::PutU32(&record[45], 6);
    record.resize(49 + 6 * 38, 0x11);
    std::vector<uint64_t> starts;
    for (int i = 0; i < 300; ++i)
    {
        starts.push_back(bytes.size());
        if (i == 150)
        {
            const std::vector<uint8_t> empty = HexBytes(RECORD_HEX);
            bytes.insert(bytes.end(), empty.begin(), empty.end());
            continue;
        }
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    const uint64_t nCut = starts.back();
    bytes.resize(bytes.size() - 10);
    std::vector<uint8_t> header6 = bytes;
    ArchiveBytes::PutU16(&header6[16], 6);
    ArchiveFileReader reader;
    ASSERT_EQ(reader.Open(Write(header6)), ArchiveFileReader::OpenResult::Opened);
    ArchiveRecordIndex index;
    index.Reset(reader.GetPosition());
    reader.SetIndex(&index);
    ArchiveScanLineRecord read;
    auto pLine = std::make_unique<NRScanLineData>();
    ArchiveLosBlock block;
    for (size_t i = 0; i + 1 < starts.size(); ++i)
    {
        ASSERT_EQ(reader.ReadRecordStart(read), ArchiveFileReader::ReadResult::Record) << i;
        ASSERT_EQ(reader.GetRecordOffset(), starts[i]);
        switch (i % 4)
        {
        case 0:
            ASSERT_EQ(reader.ReadScanLine(read, *pLine), ArchiveFileReader::ReadResult::Record);
            break;
        case 1:
            ASSERT_EQ(reader.SkipLosBlocks(), ArchiveFileReader::ReadResult::Record);
            break;
        case 2:
            while (reader.ReadLosBlock(block) == ArchiveFileReader::ReadResult::Record)
            {
            }
            break;
        default:
            break; // the next ReadRecordStart passes over the LOS blocks
        }
        if (i == 100)
        {
            // Back to an earlier record and on again.
            ASSERT_TRUE(reader.SeekToRecord(starts[40]));
            for (size_t j = 40; j <= 100; ++j)
                ASSERT_EQ(reader.SkipRecord(read), ArchiveFileReader::ReadResult::Record);
        }
    }
    EXPECT_EQ(index.GetExtent(), nCut);
    EXPECT_FALSE(index.IsComplete());
    EXPECT_EQ(reader.SkipRecord(read), ArchiveFileReader::ReadResult::Truncated);
    EXPECT_TRUE(index.IsComplete());
    for (uint64_t nTarget : {starts[1], starts[150] + 1, starts[151], nCut, nCut + 5})
    {
        SCOPED_TRACE(nTarget);
        const uint64_t nStart = index.StartBefore(nTarget);
        EXPECT_TRUE(std::find(starts.begin(), starts.end(), nStart) != starts.end());
        EXPECT_LT(nStart, nTarget);
        EXPECT_LE(nTarget - nStart, ArchiveRecordIndex::STRIDE_BYTES + record.size());
    }
}
