// Byte layout of the ".raa" header, scan-line record and LOS block against fixtures written
// out by hand from the format tables.

#include "archive/ArchiveFileHeader.h"
#include "archive/ArchiveScanLineRecord.h"
#include "tests/support/HexBytes.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// ids, version 1.1, scan width 30 degrees, L = 2, P = 3, counts 10 and 7.
const char* HEADER_START_HEX = "47 3D | 08 3D | 01 00 | 01 00 | 00 00 F0 C1 | 00 00 F0 41 |"
                               "02 00 | 03 | 0A 00 | 07 00";

// Head 1, 7 March 2013 14:05:09.123456789, gain 3, digitiser 25 C, CTD 10.5 C, 35 psu,
// 100 dbar, index 1.25, window 2 .. 30 m, 2 LOS.
const char* RECORD_FIXED_HEX = "53 3D | DD 07 | 03 | 07 | 42 00 | 0E 00 | 05 | 09 | 15 CD 5B 07 |"
                               "03 | 00 00 C8 41 | 00 00 28 41 | 00 00 0C 42 | 00 00 C8 42 |"
                               "00 00 A0 3F | 00 00 00 40 | 00 00 F0 41 | 02 00 00 00";

// az -10, el 0.5, offsets 0.25 and -0.125 m, time offset 1, ranges 5, 6.5, 8 m,
// intensities 1000, 27000, 7.
const char* LOS_BLOCK_HEX = "00 00 20 C1 | 00 00 00 3F | 00 00 80 3E | 00 00 00 BE | 00 00 80 3F |"
                            "00 00 A0 40 | 00 00 D0 40 | 00 00 00 41 | E8 03 | 78 69 | 07 00";

// The record that RECORD_FIXED_HEX spells out, shared by the encoding and the decoding test, so a
// value changed here must change in the hex string too. Each float is a short binary fraction and
// therefore exact, which is why the tests can compare with plain equality.
ArchiveScanLineRecord FixtureRecord()
{
    ArchiveScanLineRecord record;
    record.nRecordID = ArchiveScanLineRecord::RECORD_ID_HEAD1;
    record.nYear = 2013;
    record.nMonth = 3;
    record.nDay = 7;
    // 7 March is day 31 + 28 + 7 = 66 in 2013, which is no leap year; the record stores it as a
    // field of its own, 42 00.
    record.nDayOfYear = 66;
    record.nHour = 14;
    record.nMinute = 5;
    record.nSecond = 9;
    record.nNanoSec = 123456789;
    record.gain = 3;
    record.fDigTemp_C = 25.0f;
    record.CTD_temperature_C = 10.5f;
    record.CTD_salinity_psu = 35.0f;
    record.CTD_pressure_dbar = 100.0f;
    record.fIndex = 1.25f;
    record.startProcessing_m = 2.0f;
    record.endProcessing_m = 30.0f;
    record.nPulseCountThisScanLine = 2;
    return record;
}

} // namespace

TEST(ArchiveFileHeader, EncodesFieldsAtTheirOffsets)
{
    ArchiveFileHeader header;
    header.fAzStart = -30.0f;
    header.fAzEnd = 30.0f;
    header.nPulsesPerCrossTrack = 2;
    header.nPulsesPerLOS = 3;
    header.nScanLineCount1 = 10;
    header.nScanLineCount2 = 7;
    for (size_t i = 0; i < ArchiveFileHeader::CALIBRATION_SIZE; ++i)
    {
        // The first area counts up from 0 and the second down from 0xFF, both wrapping modulo 256,
        // so areas that are swapped or shifted by a byte give other values at the positions
        // checked below.
        header.structNRCalibration1[i] = static_cast<uint8_t>(i);
        header.structNRCalibration2[i] = static_cast<uint8_t>(0xFF - i);
    }
    std::vector<uint8_t> bytes(ArchiveFileHeader::SIZE);
    header.Encode(bytes.data());

    const std::vector<uint8_t> expected = HexBytes(HEADER_START_HEX);
    // The fields before the calibration areas take 2 + 2 + 2 + 2 + 4 + 4 + 2 + 1 + 2 + 2 = 23
    // bytes, and the offsets below count from there.
    ASSERT_EQ(expected.size(), 23u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 23), expected);
    EXPECT_EQ(bytes[23], 0x00);
    EXPECT_EQ(bytes[23 + 449], 449 & 0xFF);
    // The second area starts at 23 + 450 = 473 and its last byte is 922. There 255 - 449 = -194,
    // which is 62 as a byte; the first area's last byte, at 472, is 449 - 256 = 193.
    EXPECT_EQ(bytes[473], 0xFF);
    EXPECT_EQ(bytes[922], static_cast<uint8_t>(0xFF - 449));
}

TEST(ArchiveFileHeader, DecodesAHandWrittenImage)
{
    std::vector<uint8_t> bytes = HexBytes(HEADER_START_HEX);
    // resize keeps the 23 written bytes and appends the filler up to the full size. The filler is
    // not zero, so calibration areas that were left zeroed instead of read would fail.
    bytes.resize(ArchiveFileHeader::SIZE, 0x5A);
    const ArchiveFileHeader header = ArchiveFileHeader::Decode(bytes.data());
    EXPECT_EQ(header.nId, 15687);
    EXPECT_EQ(header.nMagicNumber, 15624);
    EXPECT_EQ(header.nVersion, 1);
    EXPECT_EQ(header.nSubVersion, 1);
    EXPECT_EQ(header.fAzStart, -30.0f);
    EXPECT_EQ(header.fAzEnd, 30.0f);
    EXPECT_EQ(header.nPulsesPerCrossTrack, 2);
    EXPECT_EQ(header.nPulsesPerLOS, 3);
    EXPECT_EQ(header.nScanLineCount1, 10);
    EXPECT_EQ(header.nScanLineCount2, 7);
    EXPECT_EQ(header.structNRCalibration1[0], 0x5A);
    EXPECT_EQ(header.structNRCalibration2[449], 0x5A);
}

TEST(ArchiveScanLineRecord, EncodesTheFixedPartWithTheIndexAtOffset33)
{
    std::vector<uint8_t> bytes(ArchiveScanLineRecord::FIXED_SIZE);
    FixtureRecord().Encode(bytes.data());
    EXPECT_EQ(bytes, HexBytes(RECORD_FIXED_HEX));
    // The fields up to the nanoseconds take 16 bytes, the gain 1 and the two temperatures,
    // salinity and pressure 16, which puts the index at 33.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 33, bytes.begin() + 37),
              HexBytes("00 00 A0 3F"));
}

TEST(ArchiveScanLineRecord, DecodesTheFixedPart)
{
    const std::vector<uint8_t> bytes = HexBytes(RECORD_FIXED_HEX);
    const ArchiveScanLineRecord record = ArchiveScanLineRecord::Decode(bytes.data());
    const ArchiveScanLineRecord expected = FixtureRecord();
    EXPECT_EQ(record.nRecordID, expected.nRecordID);
    EXPECT_EQ(record.nYear, expected.nYear);
    EXPECT_EQ(record.nMonth, expected.nMonth);
    EXPECT_EQ(record.nDay, expected.nDay);
    EXPECT_EQ(record.nDayOfYear, expected.nDayOfYear);
    EXPECT_EQ(record.nHour, expected.nHour);
    EXPECT_EQ(record.nMinute, expected.nMinute);
    EXPECT_EQ(record.nSecond, expected.nSecond);
    EXPECT_EQ(record.nNanoSec, expected.nNanoSec);
    EXPECT_EQ(record.gain, expected.gain);
    EXPECT_EQ(record.fIndex, 1.25f);
    EXPECT_EQ(record.CTD_pressure_dbar, 100.0f);
    EXPECT_EQ(record.endProcessing_m, 30.0f);
    EXPECT_EQ(record.nPulseCountThisScanLine, 2u);
}

TEST(ArchiveLosBlock, EncodesFiveFloatsThenRangesThenIntensities)
{
    ArchiveLosBlock block;
    block.fCrossTrackAz = -10.0f;
    block.fForwardTrackEl = 0.5f;
    block.fCrossTrackAzOffset = 0.25f;
    block.fForwardTrackElOffset = -0.125f;
    block.fTimeOffset = 1.0f;
    block.fRange[0] = 5.0f;
    block.fRange[1] = 6.5f;
    block.fRange[2] = 8.0f;
    block.nIntensity[0] = 1000;
    block.nIntensity[1] = 27000;
    block.nIntensity[2] = 7;
    // Three points need 20 bytes for the five floats, 12 for the ranges and 6 for the 16-bit
    // intensities, 38 in all.
    std::vector<uint8_t> bytes(ArchiveScanLineRecord::LosBlockSize(3));
    block.Encode(bytes.data(), 3);
    EXPECT_EQ(bytes, HexBytes(LOS_BLOCK_HEX));

    // The temporary vector lives until the end of this statement, so its data() is valid for the
    // length of the Decode call but not beyond.
    const ArchiveLosBlock decoded = ArchiveLosBlock::Decode(HexBytes(LOS_BLOCK_HEX).data(), 3);
    EXPECT_EQ(decoded.fForwardTrackElOffset, -0.125f);
    EXPECT_EQ(decoded.fRange[1], 6.5f);
    EXPECT_EQ(decoded.nIntensity[1], 27000);
}

TEST(ArchiveScanLineRecord, SizesFollowFortyNinePlusLTimesTwentyPlusSixP)
{
    struct Case
    {
        uint32_t nLos;
        uint32_t nPoints;
        size_t nSize;
    };
    // Two LOS of three points give 49 + 2 x (20 + 18) = 125. Without LOS the 49 fixed bytes remain
    // whatever the point count, and without points each LOS still takes its 20 bytes: 49 + 10 x 20
    // = 249.
    const Case cases[] = {{2, 3, 125}, {1, 1, 75}, {0, 5, 49}, {2500, 5, 125049}, {10, 0, 249}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(ArchiveScanLineRecord::RecordSize(c.nLos, c.nPoints), c.nSize)
            << c.nLos << " x " << c.nPoints;
    }
}

TEST(ArchiveScanLineRecord, RecordIdsNameTheHeadAndAnyOtherIdIsHead2)
{
    uint8_t bytes[2];
    ArchiveScanLineRecord record;
    record.nRecordID = ArchiveScanLineRecord::RecordIdForHead(1);
    // Encode writes the whole fixed part, so the buffer needs FIXED_SIZE bytes although only the
    // id in the first two is compared.
    std::vector<uint8_t> fixed(ArchiveScanLineRecord::FIXED_SIZE);
    record.Encode(fixed.data());
    bytes[0] = fixed[0];
    bytes[1] = fixed[1];
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 2), HexBytes("53 3D"));
    record.nRecordID = ArchiveScanLineRecord::RecordIdForHead(2);
    record.Encode(fixed.data());
    EXPECT_EQ(std::vector<uint8_t>(fixed.begin(), fixed.begin() + 2), HexBytes("54 3D"));

    EXPECT_EQ(ArchiveScanLineRecord::HeadForRecordId(15699), 1);
    EXPECT_EQ(ArchiveScanLineRecord::HeadForRecordId(15700), 2);
    // Neither 0 nor the file header's id 15687 belongs to a scan-line record, yet both give head
    // 2: the result does not tell a caller that the id was unknown.
    EXPECT_EQ(ArchiveScanLineRecord::HeadForRecordId(0), 2);
    EXPECT_EQ(ArchiveScanLineRecord::HeadForRecordId(15687), 2);
}
