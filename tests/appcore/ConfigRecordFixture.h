#pragma once
// The default configuration record, written by hand from the record's table of offsets and
// defaults: every byte not listed is zero.

#include "app/ConfigRecord.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace configtest
{

struct FixtureBytes
{
    std::size_t nOffset;
    std::string_view strHex; // byte pairs, little-endian as in the file
};

struct FixtureText
{
    std::size_t nOffset;
    std::string_view strText; // zero-terminated in its 256-byte field
};

inline constexpr FixtureBytes kDefaultBytes[] = {
    {0, "00001c42"},    // fScanWidth 39.0
    {4, "0000c03f"},    // fMinRange 1.5
    {8, "00002041"},    // fMaxRange 10.0
    {12, "0100"},       // nLaserPower 1
    {14, "f401"},       // nLosPerScanLine 500
    {16, "01"},         // nPointsPerLos 1
    {20, "00000000"},   // nOperationMode 0 (Live)
    {24, "02000000"},   // nGraphType 2 (profile)
    {28, "01000000"},   // nGraphAlignment 1 (vertical)
    {32, "01000000"},   // nGraphColor 1 (colour)
    {36, "03"},         // nProfilePointSize 3
    {40, "0000c03f"},   // fMinGraphRange 1.5
    {44, "00002041"},   // fMaxGraphRange 10.0
    {48, "00000000"},   // lower intensity 0 %
    {52, "64000000"},   // upper intensity 100 %
    {56, "0000a0c0"},   // fGraphLeft1 -5.0
    {60, "0000a040"},   // fGraphRight1 5.0
    {64, "0000a0c0"},   // fGraphLeft2 -5.0
    {68, "0000a040"},   // fGraphRight2 5.0
    {72, "00"},         // bEnableIntensityFilter 0
    {74, "0000"},       // nIntensityFilter 0
    {76, "01"},         // nProfilePointsPerLos 1
    {1614, "3c00"},     // nFileTime 60
    {1616, "0101"},     // bConnectHead1, bConnectHead2
    {1618, "00"},       // bPixelFill: always 0
    {1619, "01010100"}, // XY graph, auto connect, auto archive on; debug messages off
    {1623, "0101"},     // the two reserved flags
    {1625, "01"},       // nReplaySpeed 1 (1x)
};

inline constexpr FixtureText kDefaultTexts[] = {
    {77, "192.168.168.130"},
    {333, "192.168.168.131"},
    {589, "C:/Data"},
    {845, "JobName"},
    {1101, ""},
    {1357, ""},
};

inline uint8_t HexByte(std::string_view strHex, std::size_t i)
{
    auto Nibble = [](char ch) -> uint8_t
    { return static_cast<uint8_t>(ch <= '9' ? ch - '0' : ch - 'a' + 10); };
    return static_cast<uint8_t>(Nibble(strHex[2 * i]) << 4 | Nibble(strHex[2 * i + 1]));
}

inline ConfigRecordBytes DefaultRecordBytes()
{
    ConfigRecordBytes bytes{};
    for (const FixtureBytes& entry : kDefaultBytes)
        for (std::size_t i = 0; i < entry.strHex.size() / 2; ++i)
            bytes[entry.nOffset + i] = HexByte(entry.strHex, i);
    for (const FixtureText& entry : kDefaultTexts)
        std::memcpy(bytes.data() + entry.nOffset, entry.strText.data(), entry.strText.size());
    return bytes;
}

} // namespace configtest
