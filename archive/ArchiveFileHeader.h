#pragma once
// The 923-byte header that opens every ".raa" archive file: format ids, the scan width, the
// scan-line dimensions of the head that opened the file, both heads' scan-line counts (written
// when the file is closed with counts) and both heads' 450-byte calibration blocks.

#include "protocol/NRSensorCalibration.h"

#include <array>
#include <cstddef>
#include <cstdint>

struct ArchiveFileHeader
{
    static constexpr size_t SIZE = 923;
    static constexpr size_t CALIBRATION_SIZE = NR_CALIBRATION_SIZE;

    // Byte offsets of the fields; all values little-endian, floats IEEE 754 single precision.
    static constexpr size_t OFFSET_ID = 0;
    static constexpr size_t OFFSET_MAGIC = 2;
    static constexpr size_t OFFSET_VERSION = 4;
    static constexpr size_t OFFSET_SUB_VERSION = 6;
    static constexpr size_t OFFSET_AZ_START = 8;
    static constexpr size_t OFFSET_AZ_END = 12;
    static constexpr size_t OFFSET_PULSES_PER_CROSS_TRACK = 16;
    static constexpr size_t OFFSET_PULSES_PER_LOS = 18;
    static constexpr size_t OFFSET_SCAN_LINE_COUNT1 = 19;
    static constexpr size_t OFFSET_SCAN_LINE_COUNT2 = 21;
    static constexpr size_t OFFSET_CALIBRATION1 = 23;
    static constexpr size_t OFFSET_CALIBRATION2 = 473;
    static_assert(OFFSET_CALIBRATION2 + CALIBRATION_SIZE == SIZE);

    static constexpr uint16_t FILE_ID = 15687;      // bytes 71, 61
    static constexpr uint16_t MAGIC_NUMBER = 15624; // bytes 8, 61
    static constexpr uint16_t VERSION = 1;
    static constexpr uint16_t SUB_VERSION = 1;

    uint16_t nId = FILE_ID;
    uint16_t nMagicNumber = MAGIC_NUMBER;
    uint16_t nVersion = VERSION;
    uint16_t nSubVersion = SUB_VERSION;
    float fAzStart = 0.0f;             // degrees, minus the configured scan width
    float fAzEnd = 0.0f;               // degrees, plus the configured scan width
    uint16_t nPulsesPerCrossTrack = 0; // lines of sight per scan line, L
    uint8_t nPulsesPerLOS = 0;         // points per line of sight, P
    uint16_t nScanLineCount1 = 0;
    uint16_t nScanLineCount2 = 0;
    std::array<uint8_t, CALIBRATION_SIZE> structNRCalibration1{};
    std::array<uint8_t, CALIBRATION_SIZE> structNRCalibration2{};

    // Writes the 923-byte file image.
    void Encode(uint8_t* pBytes) const;
    // Reads the fields from a 923-byte file image.
    static ArchiveFileHeader Decode(const uint8_t* pBytes);
};
