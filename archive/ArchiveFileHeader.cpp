/*
 * Converts the archive file header between its struct and its byte image, field by field at fixed
 * offsets. Encode and Decode mirror each other, so a field added or moved in one must change in
 * the other, or files will read back wrongly.
 */
#include "archive/ArchiveFileHeader.h"

#include "archive/ArchiveBytes.h"

#include <cstring>

using namespace ArchiveBytes;

// The caller's buffer must reach to the end of the last field. Numbers go low byte first, so
// 0x1234 is stored as 34 12; bytes outside the fields are left as they were.
void ArchiveFileHeader::Encode(uint8_t* pBytes) const
{
    PutU16(pBytes + OFFSET_ID, nId);
    PutU16(pBytes + OFFSET_MAGIC, nMagicNumber);
    PutU16(pBytes + OFFSET_VERSION, nVersion);
    PutU16(pBytes + OFFSET_SUB_VERSION, nSubVersion);
    PutF32(pBytes + OFFSET_AZ_START, fAzStart);
    PutF32(pBytes + OFFSET_AZ_END, fAzEnd);
    PutU16(pBytes + OFFSET_PULSES_PER_CROSS_TRACK, nPulsesPerCrossTrack);
    PutU8(pBytes + OFFSET_PULSES_PER_LOS, nPulsesPerLOS);
    PutU16(pBytes + OFFSET_SCAN_LINE_COUNT1, nScanLineCount1);
    PutU16(pBytes + OFFSET_SCAN_LINE_COUNT2, nScanLineCount2);
    // The calibration blocks are copied as raw bytes, without any byte-order conversion.
    std::memcpy(pBytes + OFFSET_CALIBRATION1, structNRCalibration1.data(), CALIBRATION_SIZE);
    std::memcpy(pBytes + OFFSET_CALIBRATION2, structNRCalibration2.data(), CALIBRATION_SIZE);
}

// Reads the values as they stand and checks none of them, neither the magic number nor the
// version, so judging the header is left to the caller.
ArchiveFileHeader ArchiveFileHeader::Decode(const uint8_t* pBytes)
{
    ArchiveFileHeader header;
    header.nId = GetU16(pBytes + OFFSET_ID);
    header.nMagicNumber = GetU16(pBytes + OFFSET_MAGIC);
    header.nVersion = GetU16(pBytes + OFFSET_VERSION);
    header.nSubVersion = GetU16(pBytes + OFFSET_SUB_VERSION);
    header.fAzStart = GetF32(pBytes + OFFSET_AZ_START);
    header.fAzEnd = GetF32(pBytes + OFFSET_AZ_END);
    header.nPulsesPerCrossTrack = GetU16(pBytes + OFFSET_PULSES_PER_CROSS_TRACK);
    header.nPulsesPerLOS = GetU8(pBytes + OFFSET_PULSES_PER_LOS);
    header.nScanLineCount1 = GetU16(pBytes + OFFSET_SCAN_LINE_COUNT1);
    header.nScanLineCount2 = GetU16(pBytes + OFFSET_SCAN_LINE_COUNT2);
    std::memcpy(header.structNRCalibration1.data(), pBytes + OFFSET_CALIBRATION1, CALIBRATION_SIZE);
    std::memcpy(header.structNRCalibration2.data(), pBytes + OFFSET_CALIBRATION2, CALIBRATION_SIZE);
    return header;
}
